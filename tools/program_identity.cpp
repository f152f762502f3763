#include "tools/program_identity.h"

#include "base/bytes.h"
#include "installer/resource.h"
#include "tools/pe_resources.h"

#include <cstring>

namespace {

constexpr std::uint16_t VERSION_LANGUAGE = 0x0409;  // US English
constexpr std::uint16_t UNICODE_CODE_PAGE = 1200;
constexpr char STRING_TABLE_KEY[] = "040904B0";
constexpr std::size_t ICON_HEADER = 6, ICON_ENTRY = 16, GROUP_ENTRY = 14;
constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void Add16(ByteVector& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Add32(ByteVector& b, std::uint32_t v)
{
    Add16(b, v);
    Add16(b, v >> 16);
}
void Pad4(ByteVector& b)
{
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// UTF-8 to UTF-16; false on a byte sequence that is not UTF-8.
bool Utf16(const std::string& text, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (more == 9 || more > text.size() - i - 1)
            return false;
        code = more == 0 ? c : c & (0x3F >> more);
        for (std::size_t k = 1; k <= more; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += more + 1;
    }
    return true;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

void AddText(ByteVector& b, const std::u16string& text)
{
    for (char16_t c : text)
        Add16(b, c);
    Add16(b, 0);
}

// One block of the version information: its length, its value's length
// (in bytes for binary values, in UTF-16 units with the terminator for
// texts), its kind (1 text, 0 binary), its key, its value and its
// children, each 4-byte aligned.
ByteVector Block(const char* key, const ByteVector& value, std::uint32_t valueLength, bool text,
                 const std::vector<ByteVector>& children)
{
    ByteVector b;
    Add16(b, 0);
    Add16(b, valueLength);
    Add16(b, text ? 1 : 0);
    std::u16string wide;
    Utf16(key, wide);
    AddText(b, wide);
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const ByteVector& child : children) {
        Pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    b[0] = static_cast<std::uint8_t>(b.size());
    b[1] = static_cast<std::uint8_t>(b.size() >> 8);
    return b;
}

ByteVector TextBlock(const char* key, const std::string& text)
{
    std::u16string wide;
    Utf16(text, wide);
    ByteVector value;
    AddText(value, wide);
    return Block(key, value, static_cast<std::uint32_t>(wide.size() + 1), true, {});
}

std::string VersionText(const VersionNumber& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

ByteVector VersionResource(const ProgramIdentity& identity)
{
    const VersionNumber& file = identity.hasFileVersion ? identity.fileVersion : identity.productVersion;
    const VersionNumber& product = identity.hasProductVersion ? identity.productVersion : file;
    ByteVector fixed;
    Add32(fixed, 0xFEEF04BD);  // the signature
    Add32(fixed, 0x00010000);  // the structure's version
    Add32(fixed, static_cast<std::uint32_t>(file[0]) << 16 | file[1]);
    Add32(fixed, static_cast<std::uint32_t>(file[2]) << 16 | file[3]);
    Add32(fixed, static_cast<std::uint32_t>(product[0]) << 16 | product[1]);
    Add32(fixed, static_cast<std::uint32_t>(product[2]) << 16 | product[3]);
    Add32(fixed, 0x3F);     // the flags that are meaningful
    Add32(fixed, 0);        // no flag: a release build
    Add32(fixed, 0x40004);  // for 32-bit Windows NT
    Add32(fixed, 1);        // a program
    Add32(fixed, 0);
    Add32(fixed, 0);
    Add32(fixed, 0);

    std::vector<ByteVector> strings;
    for (const auto& [key, text] : identity.texts)
        strings.push_back(TextBlock(key.c_str(), text));
    if (identity.hasFileVersion || identity.hasProductVersion) {
        strings.push_back(TextBlock("FileVersion", VersionText(file)));
        strings.push_back(TextBlock("ProductVersion", VersionText(product)));
    }
    ByteVector table = Block(STRING_TABLE_KEY, {}, 0, true, strings);
    ByteVector stringInfo = Block("StringFileInfo", {}, 0, true, {table});
    ByteVector translation;
    Add16(translation, VERSION_LANGUAGE);
    Add16(translation, UNICODE_CODE_PAGE);
    ByteVector var = Block("Translation", translation, 4, false, {});
    ByteVector varInfo = Block("VarFileInfo", {}, 0, true, {var});
    return Block("VS_VERSION_INFO", fixed, static_cast<std::uint32_t>(fixed.size()), false, {stringInfo, varInfo});
}

// Reads a block at offset within end: its key, where its value and its
// children start, and where it ends. False when it does not fit.
struct BlockView {
    std::u16string key;
    std::size_t value = 0, valueLength = 0, children = 0, end = 0;
    bool text = false;
};
bool ReadBlock(const ByteVector& b, std::size_t at, std::size_t limit, BlockView& view)
{
    if (at + 6 > limit)
        return false;
    std::size_t length = ReadLe16(&b[at]);
    if (length < 6 || at + length > limit)
        return false;
    view.end = at + length;
    view.valueLength = ReadLe16(&b[at + 2]);
    view.text = ReadLe16(&b[at + 4]) == 1;
    view.key.clear();
    std::size_t p = at + 6;
    for (; p + 2 <= view.end && ReadLe16(&b[p]) != 0; p += 2)
        view.key.push_back(static_cast<char16_t>(ReadLe16(&b[p])));
    p += 2;
    view.value = (p + 3) & ~std::size_t{3};
    std::size_t valueBytes = view.text ? view.valueLength * 2 : view.valueLength;
    view.children = (view.value + valueBytes + 3) & ~std::size_t{3};
    return view.value + valueBytes <= view.end;
}

}  // namespace

std::string IconFileProblem(const ByteVector& file)
{
    if (file.size() < ICON_HEADER || ReadLe16(&file[0]) != 0 || ReadLe16(&file[2]) != 1)
        return "not an icon file (.ico)";
    std::size_t count = ReadLe16(&file[4]);
    if (count == 0)
        return "an icon file without images";
    if (ICON_HEADER + count * ICON_ENTRY > file.size())
        return "its list of images is cut";
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = ICON_HEADER + i * ICON_ENTRY;
        std::uint32_t size = ReadLe32(&file[entry + 8]);
        std::uint32_t offset = ReadLe32(&file[entry + 12]);
        if (offset > file.size() || size > file.size() - offset || size < 40)
            return "image " + std::to_string(i + 1) + " lies outside the file";
        bool png = std::memcmp(&file[offset], PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
        if (!png && ReadLe32(&file[offset]) != 40)
            return "image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG image";
    }
    return "";
}

bool ParseVersionNumber(const std::string& text, VersionNumber& version)
{
    std::size_t part = 0;
    std::size_t i = 0;
    while (part < 4) {
        std::size_t start = i;
        std::uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5)
            value = value * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        if (i == start || value > 0xFFFF)
            return false;
        version[part++] = static_cast<std::uint16_t>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

std::string VersionTextProblem(const std::string& text)
{
    std::u16string wide;
    if (!Utf16(text, wide))
        return "not UTF-8 text";
    if (wide.size() > VERSION_TEXT_LIMIT)
        return "longer than " + std::to_string(VERSION_TEXT_LIMIT) + " characters (" + std::to_string(wide.size()) +
               ")";
    for (char16_t c : wide)
        if (c < 0x20 || c == 0x7F)
            return "holds a control character";
    return "";
}

void WriteProgramIdentity(ByteVector& image, const ProgramIdentity& identity, const std::string& what)
{
    if (identity.Empty())
        return;
    ResourceTable table = ReadResources(image, what);
    if (!identity.icon.empty()) {
        // The program's icon group and its images go; the author's take
        // their place, numbered from 1, in the group's language.
        std::uint16_t language = 0;
        for (auto it = table.begin(); it != table.end();) {
            if (it->first.type == RESOURCE_GROUP_ICON && it->first.name == INSTALLER_ICON) {
                language = it->first.language;
                const ByteVector& group = it->second;
                for (std::size_t i = 0; group.size() >= 6 && i < ReadLe16(&group[4]); ++i) {
                    std::size_t entry = 6 + i * GROUP_ENTRY;
                    if (entry + GROUP_ENTRY <= group.size())
                        for (auto image = table.begin(); image != table.end();)
                            image = image->first.type == RESOURCE_ICON && image->first.name == ReadLe16(&group[entry + 12])
                                        ? table.erase(image)
                                        : std::next(image);
                }
                it = table.erase(it);
            } else {
                ++it;
            }
        }
        const ByteVector& file = identity.icon;
        std::size_t count = ReadLe16(&file[4]);
        std::uint16_t next = 1;
        ByteVector group;
        Add16(group, 0);
        Add16(group, 1);
        Add16(group, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t entry = ICON_HEADER + i * ICON_ENTRY;
            while (table.count({RESOURCE_ICON, next, language}) != 0)
                ++next;
            std::uint32_t size = ReadLe32(&file[entry + 8]);
            std::uint32_t offset = ReadLe32(&file[entry + 12]);
            table[{RESOURCE_ICON, next, language}] = ByteVector(file.begin() + offset, file.begin() + offset + size);
            group.insert(group.end(), file.begin() + static_cast<std::ptrdiff_t>(entry),
                         file.begin() + static_cast<std::ptrdiff_t>(entry + 12));
            Add16(group, next++);
        }
        table[{RESOURCE_GROUP_ICON, INSTALLER_ICON, language}] = group;
    }
    if (identity.HasVersion()) {
        for (auto it = table.begin(); it != table.end();)
            it = it->first.type == RESOURCE_VERSION ? table.erase(it) : std::next(it);
        table[{RESOURCE_VERSION, 1, VERSION_LANGUAGE}] = VersionResource(identity);
    }
    WriteResources(image, table, what);
}

ProgramIdentityLines DescribeProgramIdentity(const ByteVector& image, const std::string& what)
{
    ProgramIdentityLines lines;
    ResourceTable table = ReadResources(image, what);
    for (const auto& [key, bytes] : table) {
        if (key.type == RESOURCE_VERSION) {
            BlockView root;
            if (!ReadBlock(bytes, 0, bytes.size(), root) || root.valueLength < 52)
                continue;
            auto number = [&](std::size_t at) {
                return std::to_string(ReadLe32(&bytes[at]) >> 16) + "." + std::to_string(ReadLe32(&bytes[at]) & 0xFFFF) + "." +
                       std::to_string(ReadLe32(&bytes[at + 4]) >> 16) + "." + std::to_string(ReadLe32(&bytes[at + 4]) & 0xFFFF);
            };
            lines.version.push_back("file version " + number(root.value + 8));
            lines.version.push_back("product version " + number(root.value + 16));
            // StringFileInfo, its tables, their texts.
            BlockView info;
            for (std::size_t at = root.children; ReadBlock(bytes, at, root.end, info);
                 at = (info.end + 3) & ~std::size_t{3}) {
                if (info.key != u"StringFileInfo")
                    continue;
                BlockView table;
                for (std::size_t t = info.children; ReadBlock(bytes, t, info.end, table);
                     t = (table.end + 3) & ~std::size_t{3}) {
                    BlockView text;
                    for (std::size_t s = table.children; ReadBlock(bytes, s, table.end, text);
                         s = (text.end + 3) & ~std::size_t{3}) {
                        std::u16string value;
                        for (std::size_t v = text.value; v + 2 <= text.end && ReadLe16(&bytes[v]) != 0; v += 2)
                            value.push_back(static_cast<char16_t>(ReadLe16(&bytes[v])));
                        lines.version.push_back(Utf8(text.key) + " \"" + Utf8(value) + "\"");
                    }
                }
            }
        } else if (key.type == RESOURCE_GROUP_ICON && key.name == INSTALLER_ICON) {
            for (std::size_t i = 0; bytes.size() >= 6 && i < ReadLe16(&bytes[4]); ++i) {
                std::size_t entry = 6 + i * GROUP_ENTRY;
                if (entry + GROUP_ENTRY > bytes.size())
                    break;
                auto side = [](std::uint8_t v) { return v == 0 ? 256 : int{v}; };
                auto found = table.find({RESOURCE_ICON, static_cast<std::uint16_t>(ReadLe16(&bytes[entry + 12])), key.language});
                bool png = found != table.end() && found->second.size() >= 8 &&
                           std::memcmp(found->second.data(), PNG_SIGNATURE, 8) == 0;
                lines.icon.push_back(std::to_string(side(bytes[entry])) + " x " + std::to_string(side(bytes[entry + 1])) +
                                     (png ? ", PNG" : ", " + std::to_string(ReadLe16(&bytes[entry + 6])) + " bits"));
            }
        }
    }
    return lines;
}
