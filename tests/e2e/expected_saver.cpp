// Builds the screensaver file that an installation must leave, from the
// payloads alone, with the independent glue archive writer of
// tests/reference: the end-to-end cases compare the installed file with it
// byte for byte, under Wine and on the host. Nothing here comes from the
// system's archive, scrambler or patching code, so a fault they share
// cannot make the two files agree.
//
//   e2e_expected_saver OUTPUT [--patch=HEX] ITEM...
//
// Items, in the order the installer writes them:
//   NAME=FILE       an entry holding FILE's bytes, stored, key 0; the
//                   first one is the screensaver program
//   @NEW=EXISTING   a second record naming the data of EXISTING
//
// --patch=HEX: the bytes the installer writes over the program's patch
// marker (the header "3U3G", the record's length, the record); the first
// marker in the program takes them, and the program's record gives the
// marker's offset as its patch position. Without it the program is copied
// as it is.
//
// Exits 0 when OUTPUT was written, 1 with a message on stderr otherwise.
#include "tests/reference/glue_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using glue_reference::Bytes;
using glue_reference::RawRecord;

namespace {

int Fail(const std::string& why)
{
    std::fprintf(stderr, "e2e_expected_saver: %s\n", why.c_str());
    return 1;
}

bool ReadFile(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool ParseHex(const std::string& text, Bytes& out)
{
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        std::string pair = text.substr(i, 2);
        unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: e2e_expected_saver OUTPUT [--patch=HEX] ITEM...");
    Bytes patch;
    bool patched = false;
    Bytes file;
    std::vector<RawRecord> records;
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i) {
        std::string item = argv[i];
        if (item.rfind("--patch=", 0) == 0) {
            if (!ParseHex(item.substr(8), patch) || patch.empty())
                return Fail("bad patch bytes " + item);
            patched = true;
            continue;
        }
        std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq < 1)
            return Fail("bad item " + item);
        if (item[0] == '@') {
            std::string name = item.substr(1, eq - 1), existing = item.substr(eq + 1);
            std::size_t k = 0;
            while (k < names.size() && names[k] != existing)
                ++k;
            if (k == names.size())
                return Fail("no entry " + existing + " for the alias " + name);
            RawRecord r = records[k];
            std::fill(r.begin() + 3, r.begin() + 19, 0);
            for (std::size_t c = 0; c < name.size() && c < 16; ++c)
                r[3 + c] = static_cast<std::uint8_t>(name[c]);
            records.push_back(r);
            names.push_back(name);
            continue;
        }
        std::string name = item.substr(0, eq);
        Bytes data;
        if (!ReadFile(item.substr(eq + 1), data))
            return Fail("cannot read " + item.substr(eq + 1));
        std::int64_t position = -1;
        if (records.empty() && patched) {
            // "1ULG" then "2ULG", the second half's first byte read from
            // a volatile so that this program does not carry the 8 bytes.
            volatile char second = '2';
            const char marker[8] = {'1', 'U', 'L', 'G', second, 'U', 'L', 'G'};
            auto at = std::search(data.begin(), data.end(), marker, marker + 8);
            if (at == data.end())
                return Fail("the program holds no patch marker");
            position = at - data.begin();
            if (static_cast<std::size_t>(position) + patch.size() > data.size())
                return Fail("the patch runs past the program's end");
            std::copy(patch.begin(), patch.end(), at);
        }
        auto offset = static_cast<std::int64_t>(file.size());
        auto size = static_cast<std::int64_t>(data.size());
        file.insert(file.end(), data.begin(), data.end());
        records.push_back(glue_reference::MakeRecord(name, 0, 0, offset, size, size, position));
        names.push_back(name);
    }
    if (records.empty())
        return Fail("no entries");
    Bytes out = glue_reference::WithDirectory(file, records);
    std::ofstream o(argv[1], std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return o ? 0 : Fail(std::string("cannot write ") + argv[1]);
}
