#include "scrambler/scrambler.h"

#include "base/bytes.h"
#include "base/in_register.h"
#include "scrambler/pc1.h"

namespace {

Pc1State Scrambler{};

// The next mask byte, kept out of line: taken into the loop below it would
// leave the loop short of registers, and larger.
[[gnu::noinline]] std::uint8_t NextMask(Pc1State& state)
{
    return Pc1Mask(state);
}

}  // namespace

// Built in place, not copied in from Pc1Load's result.
void ScramblerReset(const char* key)
{
    Pc1LoadInto(Scrambler, key != nullptr ? key : DEFAULT_KEY);
}

// One loop for both directions: the mask is the same, and only the byte
// fed into the running key differs (always the plain one).
void ScrambleBytes(std::uint8_t* buffer, std::int32_t length, int direction)
{
    Pc1State& state = *InRegister(&Scrambler);
    for (std::int32_t i = 0; i < length; ++i) {
        std::uint8_t in = buffer[i];
        auto out = static_cast<std::uint8_t>(in ^ NextMask(state));
        Pc1Feed(state, direction != UNSCRAMBLE ? in : out);
        buffer[i] = out;
    }
}

int ReadParamBlock(std::uint8_t* block, std::int32_t room)
{
    for (int i = 0; i < 4; ++i) {
        if (block[i] != PARAM_BLOCK_MAGIC[i])
            return 0;
    }
    std::int32_t length = ReadLe32Signed(block + 4);
    if (length <= 0 || length > PARAM_BLOCK_MAX_LENGTH || length > room)
        return 0;
    ScramblerReset(nullptr);
    ScrambleBytes(block + PARAM_BLOCK_HEADER_SIZE, length, UNSCRAMBLE);
    return 1;
}
