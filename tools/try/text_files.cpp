#include "tools/try/text_files.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

namespace {

// The lines of [section] of an INI text, without their line ends; the
// section's name is compared without regard to ASCII case.
std::vector<std::string> SectionLines(const std::string& text, const std::string& section)
{
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> lines;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            inside = Lower(line) == "[" + Lower(section) + "]";
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string IniValue(const std::string& text, const std::string& section, const std::string& key)
{
    for (const std::string& line : SectionLines(text, section)) {
        std::size_t equals = line.find('=');
        if (equals != std::string::npos && Lower(line.substr(0, equals)) == Lower(key))
            return line.substr(equals + 1);
    }
    return {};
}

std::string IniSection(const std::filesystem::path& path, const std::string& section)
{
    std::string lines;
    for (const std::string& line : SectionLines(ReadText(path), section)) {
        if (!line.empty())
            lines += "  " + line + "\n";
    }
    return lines;
}

std::string ReadQuoted(const std::string& text, std::size_t& at)
{
    std::string out;
    ++at;
    while (at < text.size() && text[at] != '"') {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
            char e = text[at++];
            switch (e) {
            case '0': out += '|'; break;
            case 'n': out += '\n'; break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (at < text.size() && digits < 4 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
                    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, text[at]), nullptr, 16));
                    ++at;
                    ++digits;
                }
                out += value < 0x80 ? static_cast<char>(value) : '?';
                break;
            }
            default: out += e; break;
            }
        } else {
            out += c;
        }
    }
    ++at;
    return out;
}
