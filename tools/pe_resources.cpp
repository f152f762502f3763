#include "tools/pe_resources.h"

#include "base/bytes.h"
#include "tools/cli.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::uint32_t DIRECTORY_RESOURCE = 2;
constexpr std::uint32_t DIRECTORY_RELOCATIONS = 5;
constexpr std::uint32_t SUBDIRECTORY = 0x80000000;

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

struct Section {
    std::size_t header = 0;  // where its header lies in the image
    std::uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0;
    char name[9] = {};
};

// Where the headers say things are.
struct PeLayout {
    std::size_t optional = 0;    // the optional header
    std::size_t directories = 0; // the data directories
    std::uint32_t directoryCount = 0;
    std::uint32_t sectionAlignment = 0, fileAlignment = 0;
    std::vector<Section> sections;
};

PeLayout ReadLayout(const ByteVector& image, const std::string& what)
{
    auto damaged = [&](const char* why) { return ToolError{what, std::string("not a PE program: ") + why}; };
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z')
        throw damaged("no MZ header");
    std::size_t pe = ReadLe32(&image[0x3C]);
    if (pe > image.size() - 24 || std::memcmp(&image[pe], "PE\0\0", 4) != 0)
        throw damaged("no PE header");
    PeLayout layout;
    std::size_t sectionCount = ReadLe16(&image[pe + 6]);
    std::size_t optionalSize = ReadLe16(&image[pe + 20]);
    layout.optional = pe + 24;
    if (layout.optional + optionalSize > image.size() || optionalSize < 96)
        throw damaged("its optional header is cut");
    bool wide = ReadLe16(&image[layout.optional]) == 0x20B;
    layout.directories = layout.optional + (wide ? 112 : 96);
    layout.directoryCount = ReadLe32(&image[layout.directories - 4]);
    if (layout.directories + 8 * std::size_t{layout.directoryCount} > layout.optional + optionalSize)
        throw damaged("its data directories are cut");
    layout.sectionAlignment = ReadLe32(&image[layout.optional + 32]);
    layout.fileAlignment = ReadLe32(&image[layout.optional + 36]);
    if (layout.sectionAlignment == 0 || layout.fileAlignment == 0)
        throw damaged("no alignment");
    std::size_t table = layout.optional + optionalSize;
    if (table + sectionCount * SECTION_HEADER_SIZE > image.size())
        throw damaged("its section table is cut");
    for (std::size_t i = 0; i < sectionCount; ++i) {
        Section s;
        s.header = table + i * SECTION_HEADER_SIZE;
        std::memcpy(s.name, &image[s.header], 8);
        s.virtualSize = ReadLe32(&image[s.header + 8]);
        s.rva = ReadLe32(&image[s.header + 12]);
        s.rawSize = ReadLe32(&image[s.header + 16]);
        s.rawOffset = ReadLe32(&image[s.header + 20]);
        if (s.rawOffset > image.size() || s.rawSize > image.size() - s.rawOffset)
            throw damaged("a section lies past the end of the file");
        layout.sections.push_back(s);
    }
    return layout;
}

std::uint32_t DirectoryRva(const ByteVector& image, const PeLayout& layout, std::uint32_t index)
{
    return index < layout.directoryCount ? ReadLe32(&image[layout.directories + 8 * index]) : 0;
}

const Section* SectionAt(const PeLayout& layout, std::uint32_t rva)
{
    for (const Section& s : layout.sections)
        if (rva >= s.rva && rva < s.rva + std::max(s.virtualSize, s.rawSize))
            return &s;
    return nullptr;
}

// Reads the tree of the resource section.
class TreeReader {
public:
    TreeReader(const ByteVector& image, const Section& section, std::uint32_t rootRva, const std::string& what)
        : image_(image), section_(section), root_(rootRva - section.rva), what_(what)
    {
    }

    void Read(ResourceTable& table)
    {
        ForEach(root_, [&](std::uint32_t type, std::uint32_t types) {
            ForEach(types, [&](std::uint32_t name, std::uint32_t names) {
                ForEach(names, [&](std::uint32_t language, std::uint32_t leaf) {
                    Need(leaf, 16);
                    std::uint32_t dataRva = ReadLe32(&image_[At(leaf)]);
                    std::uint32_t size = ReadLe32(&image_[At(leaf) + 4]);
                    if (dataRva < section_.rva)
                        throw Damaged();
                    std::uint32_t offset = dataRva - section_.rva;
                    Need(offset, size);
                    std::size_t from = At(offset);
                    table[{static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(name),
                           static_cast<std::uint16_t>(language)}] =
                        ByteVector(image_.begin() + static_cast<std::ptrdiff_t>(from),
                                   image_.begin() + static_cast<std::ptrdiff_t>(from + size));
                }, false);
            }, true);
        }, true);
    }

private:
    ToolError Damaged() const { return ToolError{what_, "its resource tree is damaged"}; }

    std::size_t At(std::uint32_t offset) const { return section_.rawOffset + std::size_t{offset}; }

    void Need(std::uint32_t offset, std::uint32_t bytes) const
    {
        if (offset > section_.rawSize || bytes > section_.rawSize - offset)
            throw Damaged();
    }

    // Calls visit(id, offset) for every entry of the directory at offset;
    // subdirectories when deeper, leaves otherwise.
    template <typename Visit>
    void ForEach(std::uint32_t offset, Visit visit, bool deeper)
    {
        if (++depth_ > 3)
            throw Damaged();
        Need(offset, 16);
        std::uint32_t named = ReadLe16(&image_[At(offset) + 12]);
        std::uint32_t numbered = ReadLe16(&image_[At(offset) + 14]);
        if (named != 0)
            throw ToolError{what_, "its resources have names; only numbered ones can be rewritten"};
        Need(offset + 16, 8 * numbered);
        for (std::uint32_t i = 0; i < numbered; ++i) {
            std::size_t entry = At(offset + 16 + 8 * i);
            std::uint32_t id = ReadLe32(&image_[entry]);
            std::uint32_t target = ReadLe32(&image_[entry + 4]);
            if (id > 0xFFFF || ((target & SUBDIRECTORY) != 0) != deeper)
                throw Damaged();
            visit(id, target & ~SUBDIRECTORY);
        }
        --depth_;
    }

    const ByteVector& image_;
    const Section& section_;
    std::uint32_t root_;
    const std::string& what_;
    int depth_ = 0;
};

// A resource section holding table, its tree's data entries pointing at
// RVAs from base on.
ByteVector BuildSection(const ResourceTable& table, std::uint32_t base)
{
    // Types, their names, their languages, in ascending order (the map's).
    std::map<std::uint16_t, std::map<std::uint16_t, std::vector<const ResourceTable::value_type*>>> tree;
    for (const auto& item : table)
        tree[item.first.type][item.first.name].push_back(&item);
    std::size_t directories = 16 + 8 * tree.size();
    for (const auto& [type, names] : tree) {
        directories += 16 + 8 * names.size();
        for (const auto& [name, languages] : names)
            directories += 16 + 8 * languages.size();
    }
    std::size_t dataEntries = directories;
    std::size_t blobs = dataEntries + 16 * table.size();
    std::size_t total = blobs;
    for (const auto& item : table)
        total = AlignUp(static_cast<std::uint32_t>(total), 4) + item.second.size();
    ByteVector out(total, 0);

    std::size_t next = 0;  // the next directory
    std::size_t entry = dataEntries;
    std::size_t blob = blobs;
    auto directory = [&](std::size_t count) {
        std::size_t at = next;
        WriteLe16(&out[at + 14], static_cast<std::uint32_t>(count));
        next += 16 + 8 * count;
        return at;
    };
    // Entry index of the directory at: its id and what it points to.
    auto point = [&](std::size_t at, std::size_t index, std::uint32_t id, std::uint32_t target) {
        WriteLe32(&out[at + 16 + 8 * index], id);
        WriteLe32(&out[at + 16 + 8 * index + 4], target);
    };
    std::size_t root = directory(tree.size());
    std::size_t t = 0;
    for (const auto& [type, names] : tree) {
        std::size_t typeDirectory = directory(names.size());
        point(root, t++, type, static_cast<std::uint32_t>(typeDirectory) | SUBDIRECTORY);
        std::size_t n = 0;
        for (const auto& [name, languages] : names) {
            std::size_t nameDirectory = directory(languages.size());
            point(typeDirectory, n++, name, static_cast<std::uint32_t>(nameDirectory) | SUBDIRECTORY);
            std::size_t l = 0;
            for (const auto* item : languages) {
                point(nameDirectory, l++, item->first.language, static_cast<std::uint32_t>(entry));
                blob = AlignUp(static_cast<std::uint32_t>(blob), 4);
                WriteLe32(&out[entry], base + static_cast<std::uint32_t>(blob));
                WriteLe32(&out[entry + 4], static_cast<std::uint32_t>(item->second.size()));
                std::copy(item->second.begin(), item->second.end(), out.begin() + static_cast<std::ptrdiff_t>(blob));
                blob += item->second.size();
                entry += 16;
            }
        }
    }
    return out;
}

}  // namespace

ResourceTable ReadResources(const ByteVector& image, const std::string& what)
{
    PeLayout layout = ReadLayout(image, what);
    std::uint32_t rva = DirectoryRva(image, layout, DIRECTORY_RESOURCE);
    const Section* section = rva == 0 ? nullptr : SectionAt(layout, rva);
    if (section == nullptr)
        throw ToolError{what, "has no resources"};
    ResourceTable table;
    TreeReader(image, *section, rva, what).Read(table);
    return table;
}

void WriteResources(ByteVector& image, const ResourceTable& table, const std::string& what)
{
    PeLayout layout = ReadLayout(image, what);
    std::uint32_t rva = DirectoryRva(image, layout, DIRECTORY_RESOURCE);
    const Section* found = rva == 0 ? nullptr : SectionAt(layout, rva);
    if (found == nullptr || found->rva != rva)
        throw ToolError{what, "has no resource section of its own"};
    const Section resources = *found;
    std::uint32_t relocations = DirectoryRva(image, layout, DIRECTORY_RELOCATIONS);
    for (const Section& s : layout.sections) {
        bool after = s.rva > resources.rva || s.rawOffset > resources.rawOffset;
        if (after && !(relocations != 0 && s.rva == relocations))
            throw ToolError{what, std::string("its section ") + s.name +
                                      " follows the resources, and only the relocations can be moved"};
    }

    ByteVector section = BuildSection(table, resources.rva);
    if (section.size() > 0x7FFFFFFF)
        throw ToolError{what, "too large once its resources are written"};
    auto contentSize = static_cast<std::uint32_t>(section.size());
    std::uint32_t rawSize = AlignUp(contentSize, layout.fileAlignment);
    section.resize(rawSize, 0);
    std::uint32_t virtualEnd = AlignUp(resources.rva + contentSize, layout.sectionAlignment);
    std::int64_t rawShift = std::int64_t{rawSize} - resources.rawSize;

    // The file: what comes before the resources, the new section, then the
    // sections after it, each where its new header puts it.
    ByteVector out(image.begin(), image.begin() + resources.rawOffset);
    out.insert(out.end(), section.begin(), section.end());
    std::uint32_t nextVirtual = virtualEnd;
    std::int64_t sizeChange = rawShift;
    for (const Section& s : layout.sections) {
        if (s.header == resources.header)
            continue;
        if (s.rva < resources.rva)
            continue;
        std::uint32_t newRva = nextVirtual;
        std::uint32_t newOffset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
        WriteLe32(&out[s.header + 12], newRva);
        WriteLe32(&out[s.header + 20], s.rawSize == 0 ? 0 : newOffset);
        WriteLe32(&out[layout.directories + 8 * DIRECTORY_RELOCATIONS], newRva);
        nextVirtual = AlignUp(newRva + std::max(s.virtualSize, 1u), layout.sectionAlignment);
    }
    // What followed the last section stays after it.
    std::size_t end = resources.rawOffset + std::size_t{resources.rawSize};
    for (const Section& s : layout.sections)
        end = std::max(end, std::size_t{s.rawOffset} + s.rawSize);
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(end), image.end());

    WriteLe32(&out[resources.header + 8], contentSize);
    WriteLe32(&out[resources.header + 16], rawSize);
    WriteLe32(&out[layout.directories + 8 * DIRECTORY_RESOURCE + 4], contentSize);
    WriteLe32(&out[layout.optional + 56], nextVirtual);  // SizeOfImage
    std::int64_t initialised = std::int64_t{ReadLe32(&out[layout.optional + 8])} + sizeChange;
    if (initialised < 0 || initialised > 0x7FFFFFFF || out.size() > 0x7FFFFFFF)
        throw ToolError{what, "too large once its resources are written"};
    WriteLe32(&out[layout.optional + 8], static_cast<std::uint32_t>(initialised));
    WriteLe32(&out[layout.optional + 64], 0);  // the checksum no longer holds; 0: not checked
    image = std::move(out);
}
