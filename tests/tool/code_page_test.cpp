// The code page tables of tools/code_page.h, checked against characters
// of the published definitions and for being one-to-one: every defined
// byte turns into UTF-8 and back into itself, and the bytes left
// undefined are exactly the ones each definition leaves.
#include "tools/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Anchor {
    unsigned byte;
    char32_t character;
};

struct PageCase {
    std::uint32_t number;
    std::vector<unsigned> undefined;
    std::vector<Anchor> anchors;
};

const PageCase PAGES[] = {
    {1250, {0x81, 0x83, 0x88, 0x90, 0x98}, {{0x80, 0x20AC}, {0x8A, 0x0160}, {0xA3, 0x0141}, {0xB9, 0x0105}, {0xEA, 0x0119}, {0xFF, 0x02D9}}},
    {1251, {0x98}, {{0x80, 0x0402}, {0x88, 0x20AC}, {0xA8, 0x0401}, {0xC0, 0x0410}, {0xDF, 0x042F}, {0xFF, 0x044F}}},
    {1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, {{0x80, 0x20AC}, {0x96, 0x2013}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC9, 0x00C9}, {0xFF, 0x00FF}}},
    {437, {}, {{0x80, 0x00C7}, {0x94, 0x00F6}, {0x9B, 0x00A2}, {0xB0, 0x2591}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFF, 0x00A0}}},
    {850, {}, {{0x80, 0x00C7}, {0x9B, 0x00F8}, {0xB8, 0x00A9}, {0xD5, 0x0131}, {0xE1, 0x00DF}, {0xFF, 0x00A0}}},
};

std::string Utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(CodePage, EachTableHoldsThePublishedCharactersOneToOne)
{
    EXPECT_EQ(SupportedCodePages(), "1250, 1251, 1252, 437 and 850");
    for (const PageCase& c : PAGES) {
        SCOPED_TRACE(c.number);
        const CodePage* page = FindCodePage(c.number);
        ASSERT_NE(page, nullptr);
        for (const Anchor& anchor : c.anchors) {
            EXPECT_EQ(page->upper[anchor.byte - 0x80], anchor.character) << std::hex << anchor.byte;
            std::string bytes;
            char32_t refused = 0;
            ASSERT_TRUE(Utf8ToCodePage(Utf8Of(anchor.character), *page, bytes, refused));
            EXPECT_EQ(bytes, std::string(1, static_cast<char>(anchor.byte)));
        }
        for (unsigned b = 0; b < 256; ++b) {
            bool undefined = false;
            for (unsigned u : c.undefined)
                undefined = undefined || u == b;
            bool exact = true;
            std::string text = CodePageToUtf8(std::string(1, static_cast<char>(b)), *page, exact);
            EXPECT_EQ(exact, !undefined) << std::hex << b;
            if (undefined)
                continue;
            EXPECT_EQ(FindBadUtf8(text), std::string::npos) << std::hex << b;
            std::string back;
            char32_t refused = 0;
            ASSERT_TRUE(Utf8ToCodePage(text, *page, back, refused)) << std::hex << b;
            EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << std::hex << b;
        }
    }
    EXPECT_EQ(FindCodePage(65001), nullptr);
    EXPECT_EQ(FindCodePage(0), nullptr);
}

TEST(CodePage, TheStampNamesTheCodePageAndItsAbsenceMeansTheDefault)
{
    InstallerSettings settings{};
    EXPECT_EQ(StampedCodePage(settings), 0);
    EXPECT_EQ(RecordCodePage(settings).number, DEFAULT_CODE_PAGE);
    StampCodePage(settings, 1251);
    EXPECT_EQ(settings.reserved0[0], 'C');
    EXPECT_EQ(settings.reserved0[1], 'P');
    EXPECT_EQ(settings.reserved0[2], 0xE3);
    EXPECT_EQ(settings.reserved0[3], 0x04);
    EXPECT_EQ(StampedCodePage(settings), 1251);
    EXPECT_EQ(RecordCodePage(settings).number, 1251);
    StampCodePage(settings, 65001);
    EXPECT_EQ(StampedCodePage(settings), 65001);
    EXPECT_EQ(RecordCodePage(settings).number, DEFAULT_CODE_PAGE) << "no table: the default";
    settings.reserved0[0] = 'X';
    EXPECT_EQ(StampedCodePage(settings), 0) << "no stamp without its two letters";
}

TEST(CodePage, Utf8ThatIsNotWellFormedIsFound)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t bad;
    } cases[] = {
        {"ASCII", "plain", std::string::npos},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::string::npos},
        {"a lone continuation byte", "a\x80", 1},
        {"a cut sequence", "ab\xE2\x82", 2},
        {"an overlong slash", "\xC0\xAF", 0},
        {"an overlong three-byte form", "x\xE0\x80\xAF", 1},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"Latin-1", "\xC9" "conomiseur", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindBadUtf8(c.text), c.bad) << c.name;
    EXPECT_EQ(DescribeCharacter(0x041F), "'\xD0\x9F' (U+041F)");
    EXPECT_EQ(DescribeCharacter(0x09), "U+0009");
}

}  // namespace
