#include "tools/try/registry_file.h"

#include "tools/try/text_files.h"

#include <cstdlib>
#include <sstream>

namespace {

// The text of REGEDIT4 hex bytes ("48,00,69,00" for a multi-string of
// Windows' ANSI strings): each NUL but the last ends a part.
std::string TextOfHexBytes(const std::string& hex)
{
    std::string bytes;
    std::istringstream pairs(hex);
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
        std::size_t digits = pair.find_first_not_of(" \\");
        if (digits != std::string::npos)
            bytes += static_cast<char>(std::strtol(pair.c_str() + digits, nullptr, 16));
    }
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    for (char& c : bytes)
        c = c == '\0' ? '|' : c;
    return bytes;
}

}  // namespace

void ReadRegistryFile(const std::filesystem::path& path, const std::string& hive, RegistryKeys& keys)
{
    std::istringstream in(ReadText(path));
    std::string line;
    std::map<std::string, std::string>* key = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Hex data goes on over lines that end in a backslash.
        std::string more;
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
               std::getline(in, more)) {
            if (!more.empty() && more.back() == '\r')
                more.pop_back();
            line.pop_back();
            line += more;
        }
        if (!line.empty() && line[0] == '[') {
            std::size_t close = line.find("] ");
            if (close == std::string::npos)
                close = line.rfind(']');
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            std::string plain;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\')
                    ++i;
                plain += name[i];
            }
            plain = hive + plain;
            key = &keys[Lower(plain)];
            (*key)[KEY_NAME_SLOT] = plain;
            continue;
        }
        if (key == nullptr || line.empty() || (line[0] != '"' && line[0] != '@'))
            continue;
        std::size_t at = 0;
        std::string valueName = line[0] == '@' ? std::string() : ReadQuoted(line, at);
        if (line[0] == '@')
            at = 1;
        if (at >= line.size() || line[at] != '=')
            continue;
        ++at;
        if (line.compare(at, 7, "hex(2):") == 0 || line.compare(at, 7, "hex(7):") == 0) {
            (*key)[Lower(valueName)] = TextOfHexBytes(line.substr(at + 7));
            continue;
        }
        if (line.compare(at, 4, "str(") == 0) {
            at = line.find(':', at);
            if (at == std::string::npos)
                continue;
            ++at;
        }
        if (at < line.size() && line[at] == '"')
            (*key)[Lower(valueName)] = ReadQuoted(line, at);
    }
}

std::string RegistryValue(const RegistryKeys& keys, const std::string& key, const std::string& value)
{
    auto k = keys.find(Lower(key));
    if (k == keys.end())
        return {};
    auto v = k->second.find(Lower(value));
    return v == k->second.end() ? std::string() : v->second;
}
