// The resources of a PE program, read and rewritten on any host.
//
// A program's resources are a tree in its resource section: types, then
// names, then languages, each leaf a block of bytes. ReadResources reads
// the tree into a table; WriteResources builds a new resource section from
// a table and puts it in place of the old one, which may make it longer or
// shorter: the sections after it move, and the headers follow them (the
// image size, the size of initialised data, the data directories that
// point into moved sections). Only sections whose bytes do not depend on
// where they lie may follow the resource section (the base relocations),
// since nothing else could be moved without being relinked.
//
// Only numeric types, names and languages are kept: the installer
// program's resources have no others, and a table is refused when the
// program carries a named one.
#pragma once

#include "tools/cli.h"

#include <cstdint>
#include <map>
#include <tuple>

// Resource types that the tools write.
constexpr std::uint16_t RESOURCE_ICON = 3;
constexpr std::uint16_t RESOURCE_GROUP_ICON = 14;
constexpr std::uint16_t RESOURCE_VERSION = 16;
constexpr std::uint16_t RESOURCE_MANIFEST = 24;

struct ResourceKey {
    std::uint16_t type = 0;
    std::uint16_t name = 0;
    std::uint16_t language = 0;

    friend bool operator<(const ResourceKey& a, const ResourceKey& b)
    {
        return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    }
};

using ResourceTable = std::map<ResourceKey, ByteVector>;

// The resources of the program image (what names it in errors). Throws
// ToolError when the image is no PE program, has no resource section, or
// its tree is damaged or holds a named entry.
ResourceTable ReadResources(const ByteVector& image, const std::string& what);

// Replaces the image's resource section with one that holds table. Throws
// ToolError when a section other than the base relocations follows the
// resource section, or the result would not fit the image's limits.
void WriteResources(ByteVector& image, const ResourceTable& table, const std::string& what);
