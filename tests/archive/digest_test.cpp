// The whole-file check (archive/digest.h): the CRC-32 itself, and
// InputArchiveIsWhole over archives built by the independent writer with
// the check's record filled in by an independent computation.
#include "archive/digest.h"
#include "tests/archive/archive_fixture.h"

#include <cstring>

namespace {

std::uint32_t Crc(const Bytes& bytes)
{
    return ~Crc32Update(0xFFFFFFFFu, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The CRC-32 bit by bit, straight from the polynomial.
std::uint32_t BitCrc(const Bytes& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// An archive of entries whose last record is the inline check, with its 4
// bytes set as the check defines them: the CRC-32 of the bytes before the
// directory and of the records, record 0 first, the check's data zeroed.
Bytes Sealed(const std::vector<glue_reference::NewEntry>& entries, int checkLength = 4)
{
    std::vector<glue_reference::NewEntry> all = entries;
    all.push_back({"CRC32", Bytes(static_cast<std::size_t>(checkLength), 0), 0, true});
    Bytes file = glue_reference::BuildArchive(all);
    auto records = *glue_reference::ReadDirectory(file);
    Bytes covered(file.begin(), file.end() - static_cast<std::ptrdiff_t>(40 * records.size()));
    for (std::size_t k = 0; k < records.size(); ++k) {
        glue_reference::RawRecord r = records[k].raw;
        if (k + 1 == records.size())
            std::fill(r.begin() + 23, r.begin() + 39, 0);  // the check's 16 data bytes
        covered.insert(covered.end(), r.begin(), r.end());
    }
    std::vector<glue_reference::RawRecord> raw;
    for (const auto& r : records)
        raw.push_back(r.raw);
    glue_reference::PutI32(&raw.back()[23], static_cast<std::int32_t>(BitCrc(covered)));
    Bytes data(file.begin(), file.end() - static_cast<std::ptrdiff_t>(40 * records.size()));
    return glue_reference::WithDirectory(data, raw, true);
}

const std::vector<glue_reference::NewEntry> ENTRIES = {
    {"PROGRAM", Pattern(3000, 1)}, {"DATA", Pattern(5000, 2), 0x5A}, {"NOTE", Bytes{1, 2, 3}, 0, true}};

}  // namespace

TEST(Crc32, IsTheStandardCrc32)
{
    const char* text = "123456789";
    Bytes nine(text, text + 9);
    EXPECT_EQ(Crc(nine), 0xCBF43926u);
    EXPECT_EQ(Crc({}), 0u);
    Bytes pattern = Pattern(70000, 3);
    EXPECT_EQ(Crc(pattern), BitCrc(pattern));
    // Continued over pieces, the same value.
    std::uint32_t running = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < pattern.size(); at += 999) {
        std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(999, pattern.size() - at));
        running = Crc32Update(running, pattern.data() + at, n);
    }
    EXPECT_EQ(~running, Crc(pattern));
}

TEST(Crc32, EveryOneByteChangeAndEverySwapChangesIt)
{
    Bytes data = Pattern(300, 4);
    const std::uint32_t original = Crc(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (int delta = 1; delta < 256; ++delta) {
            Bytes changed = data;
            changed[i] = static_cast<std::uint8_t>(changed[i] ^ delta);
            ASSERT_NE(Crc(changed), original) << "byte " << i << " ^ " << delta;
        }
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (std::size_t j = i + 1; j < data.size(); ++j) {
            if (data[i] == data[j])
                continue;
            Bytes swapped = data;
            std::swap(swapped[i], swapped[j]);
            ASSERT_NE(Crc(swapped), original) << i << " <-> " << j;
        }
    }
}

class DigestTest : public ArchiveTest {};

TEST_F(DigestTest, ASealedArchiveIsWholeAndEveryChangeIsFound)
{
    Bytes file = Sealed(ENTRIES);
    ASSERT_NE(OpenBytes(file), INVALID_HANDLE_VALUE);
    std::uint32_t digest = 0;
    ASSERT_EQ(InputArchiveDigest("CRC32", &digest), 1);
    auto records = *glue_reference::ReadDirectory(file);
    EXPECT_EQ(digest, static_cast<std::uint32_t>(glue_reference::GetI32(&records.back().raw[23])));
    EXPECT_EQ(InputArchiveIsWhole("CRC32"), 1);
    // The check reads the file once and leaves the archive usable.
    ASSERT_EQ(ExtractEntry("DATA", Path("data.out").c_str()), 1);
    EXPECT_EQ(Read("data.out"), Pattern(5000, 2));

    const std::size_t directory = file.size() - 40 * records.size();
    struct Case {
        const char* what;
        Bytes damaged;
    };
    std::vector<Case> cases;
    for (std::size_t at : {std::size_t{0}, std::size_t{1500}, std::size_t{4000}, directory - 1}) {
        Bytes flipped = file;
        flipped[at] ^= 0x20;
        cases.push_back({"a byte before the directory", flipped});
    }
    Bytes swapped = file;
    std::swap(swapped[100], swapped[2900]);
    cases.push_back({"two bytes swapped", swapped});
    auto bad = records;
    glue_reference::PutI32(&bad[1].raw[23], -1);
    std::vector<glue_reference::RawRecord> raw;
    for (const auto& r : bad)
        raw.push_back(r.raw);
    cases.push_back({"a negative stored size",
                     glue_reference::WithDirectory(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(directory)), raw, true)});
    raw[2][3] = 'M';  // NOTE renamed MOTE
    raw[1] = records[1].raw;
    cases.push_back({"a renamed inline record",
                     glue_reference::WithDirectory(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(directory)), raw, true)});
    cases.push_back({"cut by one record: a directory of another record's count", Bytes(file.begin(), file.end() - 40)});
    for (const Case& c : cases) {
        ResetArchiveModule();
        HANDLE input = OpenBytes(c.damaged, "damaged.glue");
        if (input == INVALID_HANDLE_VALUE)
            continue;  // no directory at all: damaged before any check
        EXPECT_EQ(InputArchiveIsWhole("CRC32"), 0) << c.what;
    }
}

TEST_F(DigestTest, ArchivesWithoutTheCheckAreReadAsBefore)
{
    ASSERT_NE(OpenBuilt(ENTRIES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveIsWhole("CRC32"), 1);
    // An ordinary entry of that name is no check either.
    ResetArchiveModule();
    ASSERT_NE(OpenBuilt({{"PROGRAM", Pattern(300, 1)}, {"CRC32", Pattern(40, 2)}}), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveIsWhole("CRC32"), 1);
    // A check that is not 4 bytes long is damaged.
    ResetArchiveModule();
    ASSERT_NE(OpenBytes(Sealed(ENTRIES, 3)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveIsWhole("CRC32"), 0);
    // No input: nothing to judge.
    ResetArchiveModule();
    EXPECT_EQ(InputArchiveIsWhole("CRC32"), 1);
}
