// saverpack compress / decompress: a file to or from a framed block stream
// of LZHUF code, through the transfer engine as the archive code uses it.
#include "archive/transfer.h"
#include "base/bytes.h"
#include "codec/stream.h"
#include "platform/tool_stdio.h"
#include "platform/win32.h"
#include "tools/commands.h"
#include "tools/file_handle.h"
#include "tools/output.h"

#include <cstdio>

namespace {

// The progress bar of the one transfer, redrawn from the stream's
// ProgressHook. When compressing, the stream reports the framed bytes it
// writes, which say nothing of how far the source is, so the bar follows
// the source bytes that BlockReadHook reports.
TerminalProgress Bar;
bool CountReads = false;

void OnProgress(std::int32_t bytes)
{
    if (!CountReads)
        Bar.done += bytes;
    DrawProgress(Bar);
}

void OnBlockRead(std::int32_t bytes)
{
    if (CountReads)
        Bar.done += bytes;
}

// Sets the hooks for one transfer and takes them down again, also when the
// command fails.
struct StreamHooks {
    StreamHooks(const char* verb, double total, bool countReads)
    {
        Bar = StartProgress(verb, total);
        CountReads = countReads;
        ProgressHook = Bar.shown ? OnProgress : nullptr;
        BlockReadHook = OnBlockRead;
    }
    ~StreamHooks()
    {
        ProgressHook = nullptr;
        BlockReadHook = nullptr;
        ClearProgress(Bar);
    }
};

std::int32_t SourceSize(HANDLE file, const std::string& name)
{
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (high != 0 || size > 0x7FFFFFFF)
        throw ToolError{name, "the file is too large (2 GiB at most)"};
    return static_cast<std::int32_t>(size);
}

// The size a stream declares in its size block, for the progress bar only
// (the stream reads it again); 0 when there is no whole size block.
double DeclaredSize(HANDLE file)
{
    std::uint8_t head[SIZE_BLOCK_SIZE] = {};
    DWORD got = 0;
    if (!ReadFile(file, head, SIZE_BLOCK_SIZE, &got, nullptr))
        got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return got == static_cast<DWORD>(SIZE_BLOCK_SIZE) ? ReadLe32(head + BLOCK_HEADER_SIZE) : 0;
}

int RunStream(Args& args, bool compress)
{
    bool force = TakeForce(args);
    ExpectOperands(args, 2, 2);
    const std::string& inPath = args[0];
    const std::string& outPath = args[1];
    InputFile input(inPath);
    FileHandle32 in(OpenForReading(input.Path(), inPath));
    std::int32_t size = SourceSize(in.value, inPath);
    double total = compress ? size : DeclaredSize(in.value);
    OutputFile output(outPath, compress ? OutputData::Binary : OutputData::Restored, force);
    HANDLE out = output.Open();

    std::int32_t moved = compress ? size : 0;
    int result;
    {
        StreamHooks hooks(compress ? "compressing" : "decompressing", total, compress);
        result = TransferData(in.value, out, moved, compress ? XFER_COMPRESS : XFER_DECOMPRESS);
    }
    // A write that came up short is reported as what it is, in the
    // system's words, not as damage of the input.
    if (StreamBytesWritten != StreamBytesOffered || (!result && ArchiveReason.kind == ARCHIVE_FAIL_WRITE))
        throw ToolError{output.Way() == OutputWay::Standard ? "standard output" : outPath,
                        SystemErrorText(GetLastError())};
    if (!result && compress)
        throw ToolError{inPath, "compression stopped"};
    if (!result) {
        char why[200];
        StreamFailureText(StreamReason, why, sizeof why);
        throw ToolError{inPath, std::string("damaged compressed stream: ") + why};
    }
    in.Close();
    output.Commit();
    return 0;
}

}  // namespace

int RunCompress(Args& args)
{
    return RunStream(args, true);
}

int RunDecompress(Args& args)
{
    return RunStream(args, false);
}
