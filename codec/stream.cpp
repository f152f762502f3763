// The framed block stream.
//
// READING. A read fills the input buffer from its start: 10 bytes for the
// size block of a decompression, 10240 bytes otherwise. When decompressing,
// every read is checked as one RC block (magic, 6 <= length <= bytes read,
// checksum over the payload) and its payload is handed to the decoder; when
// compressing, the chunks read are the plain source bytes.
//
// End of a compressed stream. Every block after the size block is exactly
// 10240 bytes long except the last one, which is shorter (only its header
// when the code bytes filled the block before it). So a data block whose
// length field is below 10240 is the last block: its payload is handed out
// and then the input ends, without another read; a header-only last block
// ends the input at once. Only a block's own payload is handed to the
// decoder, never the bytes that the same read brought after it, so whatever
// follows the stream in its file (another entry, the directory) never
// reaches the decoder and can never fail the stream. The decoder's bit
// reader looks up to two bytes past its last code bit; past the last block
// it gets -1, which it takes as 0 bits. A decoder that asks for a third byte
// past the last block has run out of code bits before its size: the stream
// is damaged (a declared size larger than its code, say), and it fails
// there instead of decoding on over zero bits. A stream whose decoder
// reaches its size before the header-only last block is simply never read
// to its end.
//
// TRAFFIC. Byte reads and writes that start no block operation are counted,
// and every 1024th calls YieldHook. The codec takes most bytes straight from
// byte windows over the two buffers (see codec/lzhuf.h); a window never
// reaches a byte whose transfer would start a block operation, nor, while a
// YieldHook is set, the 1024th counted one, so those always come through
// ReadStreamByte and WriteStreamByte, which first count what the windows
// handed over since they were opened ("settle"), then do the byte one at a
// time as below, then open new windows. YieldHook is thus called at exactly
// the transfers where a byte-by-byte stream calls it.
#include "codec/stream.h"

#include "base/bytes.h"
#include "base/in_register.h"
#include "base/leaves_out.h"
#include "base/text.h"
#include "codec/lzhuf.h"

#include <cstddef>
#include <cstring>

ProgressHookFn ProgressHook = nullptr;
YieldHookFn YieldHook = nullptr;
BlockReadHookFn BlockReadHook = nullptr;
StreamDecoderFn StreamDecoder = BUILD_HAS_INITIALISED_DATA ? LzhufDecode : nullptr;
StreamSetup StreamSetupNow = {};
std::uint32_t StreamBytesWritten = 0;
std::uint32_t StreamBytesOffered = 0;
StreamFailure StreamReason = {};

namespace {

constexpr std::int32_t INPUT_BUFFER_SIZE = 16384;
// The bytes a decoder may ask for past the last block (see above).
constexpr std::int32_t LOOK_AHEAD = 2;

// The codec's slots while a stream runs (after Stream).
std::int16_t ReadStreamByte();
void WriteStreamByte(std::int32_t b);
#if !defined(SAVERPACK_DECODE_ONLY)
std::uint32_t WriteStreamSize();
#endif
std::uint32_t ReadStreamSize();

// The stream in hand: its state, which a stream sets whole when it starts,
// and the procedures that work on it, as one record whose procedures reach
// its fields through one register (Current, below). Fields at fixed
// addresses would cost the 32-bit installer 4 bytes of address and a
// relocation at each of their 170 uses.
struct Stream {
#if defined(SAVERPACK_DECODE_ONLY)
    // A build that only restores entries (the installer program): every
    // step that compresses folds away.
    static constexpr bool Compressing = false;
#else
    bool Compressing;
#endif
    HANDLE SourceFile;
    void* DestinationFile;

    std::int32_t ReadPosition;
    std::int32_t EndMark;
    std::int32_t ReadSize;

    std::int32_t WritePosition;
    std::int32_t WriteLimit;

    bool InputEnded;
    bool StreamFailed;
    // Set by a write to the destination file that came up short.
    bool WriteStopped;
    bool LastBlockRead;
    // Bytes asked for past the last block of a decompression; the third fails.
    std::int32_t ReadsPastEnd;
    std::int32_t RemainingInput;
    std::int32_t TrafficCounter;
    // Bytes the codec took from and put into the windows in this stream, to
    // share the budget of the next windows in the same proportion.
    std::uint32_t WindowInBytes;
    std::uint32_t WindowOutBytes;
    // The size written into (compressing) or read from (decompressing) the
    // size block.
    std::uint32_t DeclaredSize;
    // Source bytes read in this stream, where the last read started, and where
    // the last block that passed its check ends: the offsets of the failure
    // reason. (A read may bring bytes after the last block, which are not code.)
    std::uint32_t SourceOffset;
    std::uint32_t BlockOffset;
    std::uint32_t CodeEnd;
    // Room left at the setup's memory destination.
    std::uint32_t MemoryRoom;
    // Last, so that the fields above lie within a byte's reach of the
    // record's start.
    std::uint8_t InputBuffer[INPUT_BUFFER_SIZE];
    std::uint8_t OutputBuffer[BLOCK_SIZE];

    // Counts the bytes the codec took from or put into the windows since they
    // were opened, and moves the read and write positions past them. While a
    // YieldHook is set the windows never hold a 1024th counted transfer, so no
    // yield falls due here; without one the count just goes on modulo 1024.
    void SettleWindows()
    {
        const CodecRunState& run = *InRegister(&CodecRun);
        if (run.inNext != nullptr) {
            auto used = static_cast<std::int32_t>(run.inNext - (InputBuffer + ReadPosition));
            ReadPosition += used;
            TrafficCounter += used;
            WindowInBytes += static_cast<std::uint32_t>(used);
        }
        if (run.outNext != nullptr) {
            auto used = static_cast<std::int32_t>(run.outNext - (OutputBuffer + WritePosition));
            WritePosition += used;
            TrafficCounter += used;
            WindowOutBytes += static_cast<std::uint32_t>(used);
        }
        TrafficCounter %= YIELD_INTERVAL;
    }

    // Opens windows over the bytes that may be transferred without starting a
    // block operation and, while a YieldHook is set, without counting to the
    // next yield: input up to the end mark (none once the input has ended or
    // failed), output up to the byte before the limit. The counted transfers
    // left before the next yield are shared between them as suits the codec's
    // side that is running (below).
    // How large the windows are is never seen outside: only the transfers that
    // fall due outside them are.
    void OpenWindows()
    {
        std::int32_t in = (InputEnded || StreamFailed) ? 0 : EndMark - ReadPosition;
        std::int32_t out = WriteLimit - 1 - WritePosition;
        // Without a YieldHook nobody is called at a yield, and nothing
        // outside the codec runs while it works inside the windows (so
        // nothing can set a hook meanwhile): the windows reach as far as the
        // buffers allow.
        if (YieldHook != nullptr) {
            std::int32_t budget = YIELD_INTERVAL - 1 - TrafficCounter;
            // The encoder takes input bytes ahead of its coder only as long as
            // the output window has room for the code its items may write
            // meanwhile (up to 21 bits per byte taken ahead), so compressing
            // gives the input window three eighths of the budget, which keeps
            // the output window roomy until the input window is used up.
            std::int32_t inShare = Compressing ? budget * 3 / 8 : budget / 4;
            if (!Compressing && WindowInBytes + WindowOutBytes >= 4096) {
                // How many code bytes a decoded byte takes depends on the data,
                // so the shares follow what the windows have carried so far, the
                // input getting an eighth more (measured a little better than
                // the plain proportion). Windows that run out together need
                // fewer slot calls, and each slot call ends a run of fast items
                // in the decoder. The counts are halved until the product fits
                // 32 bits (the budget is below 2^10), which keeps the proportion
                // and needs no 64-bit division (a library helper the installer
                // does not link).
                std::uint32_t inBytes = WindowInBytes >> 1;
                std::uint32_t all = inBytes + (WindowOutBytes >> 1);
                while (all >= 1u << 22) {
                    inBytes >>= 1;
                    all >>= 1;
                }
                inShare = static_cast<std::int32_t>(static_cast<std::uint32_t>(budget) * inBytes / all);
                inShare += inShare / 8;
            }
            if (in > inShare)
                in = inShare;
            if (in < 0)
                in = 0;
            if (out > budget - in)
                out = budget - in;
        }
        CodecRunState& run = *InRegister(&CodecRun);
        run.inNext = InputBuffer + ReadPosition;
        run.inEnd = run.inNext + (in > 0 ? in : 0);
        run.outNext = OutputBuffer + WritePosition;
        run.outEnd = run.outNext + (out > 0 ? out : 0);
    }

    void CountTransfer()
    {
        if (++TrafficCounter == YIELD_INTERVAL) {
            TrafficCounter = 0;
            CallYieldHook();
        }
    }

    // At most once a block or every 1024 transfers: one call, not the
    // test and the call at every place.
    [[gnu::noinline]] static void CallYieldHook()
    {
        if (YieldHook != nullptr)
            YieldHook();
    }

    // Every failure of a stream passes through here: keeps the reason unless
    // the stream has already failed (the first failure is the cause, and what
    // follows from it is not), and stops the input. The installer's copy keeps
    // no reason (SAVERPACK_NO_FAILURE_REASONS, archive/module.h). Out of
    // line: a failure is rare, and each place that fails makes one call.
    [[gnu::noinline]] void FailStream([[maybe_unused]] StreamFailureKind kind,
                                      [[maybe_unused]] std::uint32_t offset,
                                      [[maybe_unused]] std::uint32_t got,
                                      [[maybe_unused]] std::uint32_t length)
    {
#if !defined(SAVERPACK_NO_FAILURE_REASONS)
        if (!StreamFailed)
            StreamReason = StreamFailure{kind, offset, got, length};
#endif
        StreamFailed = true;
        RemainingInput = 0;
        DecodeTarget = 0;
    }

    // The sum of the bytes, a machine word at a time (8 bytes, or 4 on a
    // 32-bit machine, where 64-bit arithmetic would take pairs of
    // instructions): each word's bytes are added in pairs into 16-bit
    // lanes (at most 510 a word per lane), and the lanes are gathered into
    // the sum before 128 words could make one overflow. Only the sum modulo
    // 65536 counts, and the order of the additions does not change it.
    static std::uint16_t BlockChecksum(const std::uint8_t* bytes, std::int32_t count)
    {
        using Word = std::uintptr_t;
        constexpr std::int32_t WORD_BYTES = sizeof(Word);
        constexpr Word LOW_BYTES = static_cast<Word>(0x00FF00FF00FF00FFu);
        std::uint32_t sum = CHECKSUM_SEED;
        std::int32_t i = 0;
        while (count - i >= WORD_BYTES) {
            Word lanes = 0;
            const std::int32_t words = (count - i) / WORD_BYTES < 128 ? (count - i) / WORD_BYTES : 128;
            for (std::int32_t k = 0; k < words; ++k, i += WORD_BYTES) {
                Word v;
                std::memcpy(&v, bytes + i, sizeof v);
                lanes += (v & LOW_BYTES) + ((v >> 8) & LOW_BYTES);
            }
            for (int lane = 0; lane < 8 * WORD_BYTES; lane += 16)
                sum += static_cast<std::uint32_t>((lanes >> lane) & 0xFFFF);
        }
        for (; i < count; ++i)
            sum += bytes[i];
        return static_cast<std::uint16_t>(sum);
    }

    // The block check of a decompression, in the order of its conditions: the
    // first one that a read breaks is its reason.
    StreamFailureKind BlockFault(std::int32_t n, bool unread, std::int32_t length)
    {
        if (n == 0)
            return unread ? STREAM_FAIL_READ : STREAM_FAIL_ENDED;
        if (n < BLOCK_HEADER_SIZE)
            return STREAM_FAIL_CUT_SHORT;
        if (ReadLe16(InputBuffer) != RC_MAGIC)
            return STREAM_FAIL_BAD_MAGIC;
        // A length beyond a whole read could never have arrived: the field is
        // wrong, not the read.
        if (length < BLOCK_HEADER_SIZE || length > ReadSize)
            return STREAM_FAIL_BAD_LENGTH;
        if (length > n)
            return STREAM_FAIL_CUT_SHORT;
        std::uint16_t sum = BlockChecksum(InputBuffer + BLOCK_HEADER_SIZE, length - BLOCK_HEADER_SIZE);
        if (sum != ReadLe16(InputBuffer + 2))
            return STREAM_FAIL_CHECKSUM;
        return STREAM_FAIL_NONE;
    }

    // The block length of the read just made, when it passes the check; -1
    // when it does not, after failing the stream (before the yield hook, so
    // that an abort from the hook is not taken for the cause).
    std::int32_t CheckStreamBlock(std::int32_t n, bool unread)
    {
        std::int32_t length = n;
        bool ok = true;
        if (!Compressing) {
            length = n >= BLOCK_HEADER_SIZE ? ReadLe16(InputBuffer + 4) : 0;
            StreamFailureKind fault = BlockFault(n, unread, length);
            ok = fault == STREAM_FAIL_NONE;
            if (!ok)
                FailStream(fault, BlockOffset, static_cast<std::uint32_t>(n),
                           static_cast<std::uint32_t>(length));
        }
        CallYieldHook();
        return ok ? length : -1;
    }

    void ReadStreamBlock()
    {
        if (!Compressing && LastBlockRead) {
            InputEnded = true;
            return;
        }
        if (RemainingInput <= 0) {
            InputEnded = true;
            return;
        }
        DWORD got = 0;
        bool unread = !ReadFile(SourceFile, InputBuffer, static_cast<DWORD>(ReadSize), &got, nullptr) ||
                      got > static_cast<DWORD>(ReadSize);
        if (unread)
            got = 0;
        auto n = static_cast<std::int32_t>(got);
        BlockOffset = SourceOffset;
        SourceOffset += static_cast<std::uint32_t>(n);
        // Only a compression is given a key (TransferData): a build that
        // never compresses reads its input as it is.
        if (BUILD_COMPRESSES && StreamSetupNow.xorKey != 0)
            XorBytes(InputBuffer, n, StreamSetupNow.xorKey);
        ReadPosition = 0;
        EndMark = n;
        if (Compressing) {
            if (n > RemainingInput)
                EndMark = RemainingInput;
            RemainingInput -= n;
        }
        // Only a compression's input is plain (a decompression turns the
        // switch off at its start).
        if (Compressing && StreamSetupNow.hookOnInput && StreamSetupNow.dataHook != nullptr)
            StreamSetupNow.hookOnInput = StreamSetupNow.dataHook(InputBuffer, n) != 0;
        if (BlockReadHook != nullptr)
            BlockReadHook(n);
        std::int32_t length = CheckStreamBlock(n, unread);
        // A read that fails its check has already failed the stream.
        if (length >= 0 && n == 0) {
            RemainingInput = 0;
            InputEnded = true;
        }
        if (!Compressing) {
            ReadPosition = BLOCK_HEADER_SIZE;
            if (length >= 0) {
                EndMark = length;
                CodeEnd = BlockOffset + static_cast<std::uint32_t>(length);
                if (ReadSize == BLOCK_SIZE && length < BLOCK_SIZE) {
                    LastBlockRead = true;
                    if (length == BLOCK_HEADER_SIZE)
                        InputEnded = true;
                }
            }
        }
    }

    // One byte read: a read position at the end mark reads the
    // next block (not counted), any other read counts.
    std::int16_t ReadByteNow()
    {
        if (ReadPosition >= EndMark)
            ReadStreamBlock();
        else
            CountTransfer();
        if (InputEnded && !StreamFailed && !Compressing && ++ReadsPastEnd > LOOK_AHEAD)
            FailStream(STREAM_FAIL_CODE_ENDS, CodeEnd, 0, DeclaredSize);
        if (InputEnded || StreamFailed)
            return -1;
        return InputBuffer[ReadPosition++];
    }

    void WriteStreamBlock()
    {
        // After a write that came up short nothing more goes out: the
        // destination is cut, and the bytes after the gap would be wrong.
        if (WriteStopped)
            return;
        if (Compressing) {
            WriteLe16(OutputBuffer, RC_MAGIC);
            WriteLe16(OutputBuffer + 4, static_cast<std::uint32_t>(WritePosition));
            WriteLe16(OutputBuffer + 2,
                      BlockChecksum(OutputBuffer + BLOCK_HEADER_SIZE, WritePosition - BLOCK_HEADER_SIZE));
        }
        CallYieldHook();
        std::int32_t n = WritePosition;
        if (StreamSetupNow.hookOnOutput && StreamSetupNow.dataHook != nullptr)
            StreamSetupNow.hookOnOutput = StreamSetupNow.dataHook(OutputBuffer, n) != 0;
        StreamBytesOffered += static_cast<std::uint32_t>(n);
        if (BUILD_HAS_MEMORY_ENDS && StreamSetupNow.memoryDestination != nullptr) {
            // The memory destination takes no more than its room; the rest of
            // the block is dropped as a short write would drop it.
            std::uint32_t take =
                static_cast<std::uint32_t>(n) < MemoryRoom ? static_cast<std::uint32_t>(n) : MemoryRoom;
            std::memcpy(StreamSetupNow.memoryDestination, OutputBuffer, take);
            StreamSetupNow.memoryDestination += take;
            MemoryRoom -= take;
            n = static_cast<std::int32_t>(take);
        } else {
            DWORD put = 0;
            if (!WriteFile(static_cast<HANDLE>(DestinationFile), OutputBuffer, static_cast<DWORD>(n), &put,
                           nullptr) &&
                put > static_cast<DWORD>(n))
                put = 0;
            std::int32_t offered = n;
            n = put > static_cast<DWORD>(n) ? n : static_cast<std::int32_t>(put);
            // The first write that comes up short fails the stream and stops
            // it: no more input is read, nothing more decoded or written.
            if (n < offered) {
                auto took = static_cast<std::uint32_t>(n);
                FailStream(STREAM_FAIL_WRITE, StreamBytesWritten + took, took, static_cast<std::uint32_t>(offered));
                WriteStopped = true;
            }
        }
        StreamBytesWritten += static_cast<std::uint32_t>(n);
        if (ProgressHook != nullptr)
            ProgressHook(n);
    }

    // One byte written: the byte that reaches the limit sends
    // the block (not counted), any other write counts.
    void WriteByteNow(std::int32_t b)
    {
        OutputBuffer[WritePosition++] = static_cast<std::uint8_t>(b);
        if (WritePosition >= WriteLimit) {
            WriteStreamBlock();
            WritePosition = Compressing ? BLOCK_HEADER_SIZE : 0;
        } else {
            CountTransfer();
        }
    }

    // The codec's four slots (ReadStreamByte and the others, below, call
    // these).

    std::int16_t ReadByteSlot()
    {
        SettleWindows();
        std::int16_t b = ReadByteNow();
        OpenWindows();
        return b;
    }

    void WriteByteSlot(std::int32_t b)
    {
        SettleWindows();
        WriteByteNow(b);
        OpenWindows();
    }

#if !defined(SAVERPACK_DECODE_ONLY)
    // The fourth size byte reaches the limit of 10 and so goes out as the size
    // block; data blocks then take 10240 bytes.
    std::uint32_t WriteSizeSlot()
    {
        SettleWindows();
        for (int shift = 0; shift < 32; shift += 8)
            WriteByteNow(static_cast<std::int32_t>((DeclaredSize >> shift) & 0xFF));
        WriteLimit = BLOCK_SIZE;
        OpenWindows();
        return DeclaredSize;
    }
#endif

    std::uint32_t ReadSizeSlot()
    {
        SettleWindows();
        std::uint32_t size = 0;
        for (int shift = 0; shift < 32; shift += 8)
            size |= static_cast<std::uint32_t>(ReadByteNow() & 0xFF) << shift;
        if (StreamFailed)
            size = 0;
        DeclaredSize = size;
        ReadSize = BLOCK_SIZE;
        OpenWindows();
        return size;
    }

    void StartStream([[maybe_unused]] bool compressing, HANDLE source, void* destination)
    {
        ResetCodecState();
        CodecReadByte = ReadStreamByte;
        CodecWriteByte = WriteStreamByte;
        CodecReadSize = ReadStreamSize;
        // Every field before the buffers starts as zero (false, none), but
        // those set here and by Compress and Decompress.
        std::memset(this, 0, offsetof(Stream, InputBuffer));
#if !defined(SAVERPACK_DECODE_ONLY)
        CodecWriteSize = WriteStreamSize;
        Compressing = compressing;
#endif
        SourceFile = source;
        DestinationFile = destination;
        StreamBytesWritten = 0;
        StreamBytesOffered = 0;
        // A build that keeps no reasons never writes it (FailStream).
#if !defined(SAVERPACK_NO_FAILURE_REASONS)
        StreamReason = StreamFailure{};
#endif
        bool toMemory = BUILD_HAS_MEMORY_ENDS && StreamSetupNow.memoryDestination != nullptr;
        MemoryRoom = toMemory ? StreamSetupNow.memoryLimit : 0;
    }

    int EndStream()
    {
        SettleWindows();
        WriteStreamBlock();
        // The windows empty (and the codec's state with them: the next
        // stream starts it afresh).
        ResetCodecState();
        StreamSetupNow = StreamSetup{};
        return StreamFailed ? 0 : 1;
    }

#if !defined(SAVERPACK_DECODE_ONLY)
    int Compress(HANDLE source, void* destination, std::int32_t size)
    {
        StartStream(true, source, destination);
        RemainingInput = size;
        DeclaredSize = static_cast<std::uint32_t>(size);
        WritePosition = BLOCK_HEADER_SIZE;
        WriteLimit = SIZE_BLOCK_SIZE;
        ReadSize = BLOCK_SIZE;
        StreamSetupNow.hookOnOutput = false;
        OpenWindows();
        LzhufEncode();
        return EndStream();
    }
#endif

    int Decompress(HANDLE source, void* destination)
    {
        StartStream(false, source, destination);
        RemainingInput = 0x7FFFFFFF;
        WritePosition = 0;
        WriteLimit = BLOCK_SIZE;
        ReadSize = SIZE_BLOCK_SIZE;
        StreamSetupNow.hookOnInput = false;
        OpenWindows();
        (BUILD_HAS_INITIALISED_DATA ? StreamDecoder : LzhufDecode)();
        return EndStream();
    }

    void Abort()
    {
        InputEnded = true;
        FailStream(STREAM_FAIL_ABORTED, SourceOffset, 0, 0);
        CodecInEnd = CodecInNext;
    }
};

Stream TheStream;

// The stream's record, through a register: the compiler may not take the
// address for a constant, so every field is reached from one register that
// holds it, not from an address of its own.
Stream& Current()
{
    return *InRegister(&TheStream);
}

std::int16_t ReadStreamByte()
{
    return Current().ReadByteSlot();
}

void WriteStreamByte(std::int32_t b)
{
    Current().WriteByteSlot(b);
}

#if !defined(SAVERPACK_DECODE_ONLY)
std::uint32_t WriteStreamSize()
{
    return Current().WriteSizeSlot();
}
#endif

std::uint32_t ReadStreamSize()
{
    return Current().ReadSizeSlot();
}

}  // namespace

#if defined(SAVERPACK_DECODE_ONLY)
// Nothing to compress with: the stream fails at once.
int CompressStream(HANDLE, void*, std::int32_t)
{
    return 0;
}
#else
int CompressStream(HANDLE source, void* destination, std::int32_t size)
{
    return Current().Compress(source, destination, size);
}
#endif

int DecompressStream(HANDLE source, void* destination)
{
    return Current().Decompress(source, destination);
}

void SetUpStream(const StreamSetup& setup)
{
    StreamSetupNow = setup;
}

void ResetStreamModule()
{
    StreamSetupNow = StreamSetup{};
    ProgressHook = nullptr;
    YieldHook = nullptr;
    BlockReadHook = nullptr;
    StreamDecoder = LzhufDecode;
    StreamBytesWritten = 0;
    StreamBytesOffered = 0;
    StreamReason = StreamFailure{};
}

void AbortStream()
{
    Current().Abort();
}

namespace {

void SayBlock(TextLine& line, const StreamFailure& reason)
{
    Say(line, reason.offset == 0 ? "the size block at offset " : "the block at offset ");
    SayNumber(line, reason.offset);
}

}  // namespace

std::int32_t StreamFailureText(const StreamFailure& reason, char* text, std::int32_t room)
{
    TextLine line{text, room, 0};
    Say(line, "");
    switch (reason.kind) {
    case STREAM_FAIL_NONE:
        Say(line, "no failure");
        break;
    case STREAM_FAIL_ENDED:
        Say(line, "the stream ends at offset ");
        SayNumber(line, reason.offset);
        Say(line, " before its last block");
        break;
    case STREAM_FAIL_READ:
        Say(line, "the stream could not be read at offset ");
        SayNumber(line, reason.offset);
        break;
    case STREAM_FAIL_CUT_SHORT:
        SayBlock(line, reason);
        Say(line, " is cut short (");
        SayNumber(line, reason.got);
        if (reason.got >= static_cast<std::uint32_t>(BLOCK_HEADER_SIZE)) {
            Say(line, " of ");
            SayNumber(line, reason.length);
        }
        Say(line, " bytes)");
        break;
    case STREAM_FAIL_BAD_MAGIC:
        Say(line, "no block at offset ");
        SayNumber(line, reason.offset);
        Say(line, " (no \"RC\" mark)");
        break;
    case STREAM_FAIL_BAD_LENGTH:
        SayBlock(line, reason);
        Say(line, " has a bad length (");
        SayNumber(line, reason.length);
        Say(line, ")");
        break;
    case STREAM_FAIL_CHECKSUM:
        SayBlock(line, reason);
        Say(line, " fails its checksum");
        break;
    case STREAM_FAIL_CODE_ENDS:
        Say(line, "the code ends at offset ");
        SayNumber(line, reason.offset);
        Say(line, " before the declared length (");
        SayNumber(line, reason.length);
        Say(line, " bytes)");
        break;
    case STREAM_FAIL_ABORTED:
        Say(line, "the stream was stopped from a hook after ");
        SayNumber(line, reason.offset);
        Say(line, " bytes of input");
        break;
    case STREAM_FAIL_WRITE:
        Say(line, "a write came up short at offset ");
        SayNumber(line, reason.offset);
        Say(line, " of the destination (");
        SayNumber(line, reason.got);
        Say(line, " of ");
        SayNumber(line, reason.length);
        Say(line, " bytes)");
        break;
    default:
        Say(line, "an unknown failure");
        break;
    }
    return line.used;
}
