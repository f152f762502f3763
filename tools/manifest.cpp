#include "tools/manifest.h"

#include "archive/format.h"
#include "installer/contract.h"
#include "scrambler/patch.h"
#include "tools/cli.h"
#include "tools/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A payload role: the entry-name field of the settings that follows its
// entry name, or a name fixed by the installer (fieldSize 0).
struct PayloadRole {
    const char* role;
    const char* defaultName;
    std::size_t fieldOffset;
    std::size_t fieldSize;
};

#define ROLE(role, name, field) {role, name, offsetof(InstallerSettings, field), sizeof(InstallerSettings::field)}

// In the order the installer file stores the entries.
const PayloadRole PAYLOAD_ROLES[] = {
    ROLE("saver", DEFAULT_MAIN_ENTRY, MainEntryName),
    ROLE("data", DEFAULT_DATA_ENTRY, DataEntryName),
    ROLE("data2", DEFAULT_SECOND_DATA_ENTRY, SecondDataEntryName),
    ROLE("extra", DEFAULT_EXTRA_ENTRY, ExtraEntryName),
    ROLE("helper", DEFAULT_HELPER_ENTRY, HelperDllEntryName),
    {"stub", ENTRY_STUB, 0, 0},
    {"projector", ENTRY_PROJECTOR, 0, 0},
    {"swfterm", ENTRY_SWFTERM, 0, 0},
    {"readme", ENTRY_README, 0, 0},
};

#undef ROLE

constexpr std::size_t ENTRY_NAME_LIMIT = ENTRY_NAME_SIZE;

constexpr char FINISH_COMMAND_KEY[] = "FinishCommand";
constexpr char CODE_PAGE_KEY[] = "CodePage";

struct Setting {
    std::string value;
    int line = 0;
};

struct ManifestText {
    int settingsLine = 0;  // the [settings] header, 0 when absent
    int payloadLine = 0;
    int signingLine = 0;
    int programLine = 0;
    std::map<std::string, Setting> settings;
    std::map<std::string, Setting> payload;
    std::map<std::string, Setting> signing;
    std::map<std::string, Setting> program;
};

// The keys of [program] besides the texts of VERSION_TEXT_KEYS.
constexpr const char* PROGRAM_ICON_KEY = "Icon";
constexpr const char* PROGRAM_VERSION_KEYS[] = {"FileVersion", "ProductVersion"};

bool KnownSigningKey(const std::string& key)
{
    for (const char* known : {"cert", "key", "pkcs12", "password-file", "password-env", "timestamp"})
        if (key == known)
            return true;
    return false;
}

bool KnownProgramKey(const std::string& key)
{
    if (key == PROGRAM_ICON_KEY)
        return true;
    for (const char* known : VERSION_TEXT_KEYS)
        if (key == known)
            return true;
    for (const char* known : PROGRAM_VERSION_KEYS)
        if (key == known)
            return true;
    return false;
}

// Every message about a manifest, errors and warnings, kept with its line
// so that they can be given in the order of the lines.
class Problems {
public:
    explicit Problems(std::string file) : file_(std::move(file)) {}

    void Add(int line, const std::string& field, const std::string& what) { Note(line, field, what, false); }

    // A setting that does nothing, or likely not what the author meant:
    // the installer is still built (unless the build is strict).
    void Warn(int line, const std::string& field, const std::string& what) { Note(line, field, what, true); }

    // Errors and warnings in the order of their lines. A warning on a line
    // that has an error is left out: it would judge a value that was not
    // taken.
    ManifestReport Report() const
    {
        std::vector<Message> sorted;
        for (const Message& m : messages_) {
            bool lineHasError = std::any_of(messages_.begin(), messages_.end(),
                                            [&](const Message& other) { return !other.warning && other.line == m.line; });
            if (!m.warning || !lineHasError)
                sorted.push_back(m);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Message& a, const Message& b) { return a.line < b.line; });
        ManifestReport report;
        for (const Message& m : sorted) {
            report.lines.push_back(m.text);
            (m.warning ? report.warnings : report.errors) += 1;
        }
        return report;
    }

private:
    struct Message {
        int line;
        bool warning;
        std::string text;
    };

    void Note(int line, const std::string& field, const std::string& what, bool warning)
    {
        messages_.push_back(Message{line, warning,
                                    file_ + ":" + std::to_string(line) + ": " + field + ": " +
                                        (warning ? "warning: " : "") + what});
    }

    std::string file_;
    std::vector<Message> messages_;
};

int LineOf(const std::map<std::string, Setting>& section, const std::string& key, int fallback)
{
    auto found = section.find(key);
    return found == section.end() ? fallback : found->second.line;
}

std::string Trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A field the author sets in [settings]: every field but the entry names,
// which follow [payload]'s entry names.
const SettingsField* FindField(const std::string& name)
{
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (name == field.name && field.kind != SettingsFieldKind::EntryName)
            return &field;
    }
    return nullptr;
}

const PayloadRole* FindRole(const std::string& role)
{
    for (const PayloadRole& r : PAYLOAD_ROLES) {
        if (role == r.role)
            return &r;
    }
    return nullptr;
}

bool KnownPayloadKey(const std::string& key)
{
    std::size_t dot = key.find('.');
    std::string role = key.substr(0, dot);
    if (FindRole(role) == nullptr)
        return false;
    if (dot == std::string::npos)
        return true;
    std::string option = key.substr(dot + 1);
    return option == "name" || option == "storage";
}

// Splits the file into its two sections, noting unknown sections and keys,
// lines that are not "key = value" and keys given twice.
void ParseText(std::istream& in, ManifestText& text, Problems& problems)
{
    std::string raw;
    int lineNumber = 0;
    std::string section;
    std::map<std::string, Setting>* target = nullptr;
    while (std::getline(in, raw)) {
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                problems.Add(lineNumber, line, "a section header must end with ']'");
                target = nullptr;
                section.clear();
                continue;
            }
            section = Trim(line.substr(1, line.size() - 2));
            int* headerLine = section == "settings" ? &text.settingsLine
                              : section == "payload" ? &text.payloadLine
                              : section == "signing" ? &text.signingLine
                              : section == "program" ? &text.programLine
                                                     : nullptr;
            if (headerLine == nullptr) {
                problems.Add(lineNumber, "[" + section + "]",
                             "unknown section (the sections are [settings], [payload], [program] and [signing])");
                target = nullptr;
            } else {
                // A section may be opened again; its keys continue it.
                if (*headerLine == 0)
                    *headerLine = lineNumber;
                target = section == "settings"  ? &text.settings
                         : section == "payload" ? &text.payload
                         : section == "program" ? &text.program
                                                : &text.signing;
            }
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            problems.Add(lineNumber, line, "not a 'key = value' line");
            continue;
        }
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        // A value that starts and ends with a double quote loses those two:
        // that keeps spaces at its ends. FinishCommand keeps its quotes as
        // written, since Windows reads them in a command line
        // ("C:\Program Files\X\Player.exe" /go). Any other quote is part of
        // the text.
        if (key != FINISH_COMMAND_KEY && value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.empty()) {
            problems.Add(lineNumber, "(no key)", "a line must start with a key before '='");
            continue;
        }
        if (section.empty()) {
            problems.Add(lineNumber, key, "key outside a section ([settings] or [payload] must come first)");
            continue;
        }
        if (target == nullptr)
            continue;  // inside a section already reported
        bool known = target == &text.settings  ? (FindField(key) != nullptr || key == "Target" || key == CODE_PAGE_KEY)
                     : target == &text.payload ? KnownPayloadKey(key)
                     : target == &text.program ? KnownProgramKey(key)
                                               : KnownSigningKey(key);
        if (!known) {
            problems.Add(lineNumber, key, "unknown key in [" + section + "]");
            continue;
        }
        auto found = target->find(key);
        if (found != target->end()) {
            problems.Add(lineNumber, key,
                         "given twice (first at line " + std::to_string(found->second.line) + ")");
            continue;
        }
        (*target)[key] = Setting{value, lineNumber};
    }
}

// Parses a decimal or 0x hexadecimal number in [0, most].
bool ParseNumber(const std::string& text, std::int64_t most, std::int64_t& value)
{
    if (text.empty())
        return false;
    int base = 10;
    std::size_t at = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    std::int64_t v = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = (c >= '0' && c <= '9')                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0)
            return false;
        v = v * base + digit;
        if (v > most)
            return false;
    }
    value = v;
    return true;
}

std::string FieldText(const InstallerSettings& settings, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&settings) + offset);
}

void StoreText(InstallerSettings& settings, std::size_t offset, const std::string& text)
{
    std::memcpy(reinterpret_cast<char*>(&settings) + offset, text.data(), text.size());
}

// Why Windows would not create a file of that name, or empty when it
// would. The installer passes its names to the ANSI file functions, which
// refuse the characters below outright, open a device instead of a file
// for a device name (with any extension), and drop dots and spaces at the
// end of a name, so the file would be found under another name.
std::string WindowsNameProblem(const std::string& name)
{
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20)
            return "holds the control character " + DescribeCharacter(c) +
                   ", which Windows does not allow in a file name";
        if (std::strchr("<>:\"/\\|?*", c) != nullptr)
            return std::string("holds '") + ch +
                   "', which Windows does not allow in a file name (none of < > : \" / \\ | ? *)";
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return "ends in a dot or a space, which Windows drops: the file would be written under another name";
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    bool numbered = base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
                    base[3] >= '1' && base[3] <= '9';
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || numbered)
        return "is a device name of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without "
               "an extension): Windows would open the device, not a file";
    return {};
}

// The settings fields, each by its kind. Texts and names are turned from
// the manifest's UTF-8 into the code page first, so that their limits
// count the bytes the installer holds.
void ReadSettings(const ManifestText& text, Manifest& manifest, Problems& problems)
{
    auto* record = reinterpret_cast<std::uint8_t*>(&manifest.settings);
    const CodePage* page = FindCodePage(DEFAULT_CODE_PAGE);
    if (auto given = text.settings.find(CODE_PAGE_KEY); given != text.settings.end()) {
        std::int64_t number = 0;
        page = ParseNumber(given->second.value, 0xFFFF, number) ? FindCodePage(static_cast<std::uint32_t>(number))
                                                                 : nullptr;
        if (page == nullptr)
            problems.Add(given->second.line, CODE_PAGE_KEY,
                         "'" + given->second.value + "' is not a code page saverpack has a table for (" +
                             SupportedCodePages() + ")");
    }
    if (page != nullptr) {
        manifest.codePage = page->number;
        StampCodePage(manifest.settings, page->number);
    }
    for (const auto& [key, setting] : text.settings) {
        const std::string& value = setting.value;
        if (key == CODE_PAGE_KEY)
            continue;
        if (key == "Target") {
            if (value == "x86")
                manifest.target = InstallerTarget::X86;
            else if (value == "x64")
                manifest.target = InstallerTarget::X64;
            else
                problems.Add(setting.line, key, "'" + value + "' is not x86 or x64");
            continue;
        }
        const SettingsField& field = *FindField(key);
        switch (field.kind) {
        case SettingsFieldKind::EntryName:
            break;
        case SettingsFieldKind::FileName:
            if (!value.empty() && !IsPlainFileName(value.data(), value.size())) {
                problems.Add(setting.line, key,
                             "'" + value + "' is not a plain file name (no folder, no drive, not only dots: "
                             "the installer puts it in the Windows or temporary directory)");
                break;
            }
            if (std::string why = WindowsNameProblem(value); !why.empty()) {
                problems.Add(setting.line, key, "'" + value + "' " + why);
                break;
            }
            [[fallthrough]];
        case SettingsFieldKind::Text: {
            if (page == nullptr)
                break;  // the code page is reported; the texts cannot be judged
            std::string bytes;
            char32_t refused = 0;
            if (!Utf8ToCodePage(value, *page, bytes, refused)) {
                problems.Add(setting.line, key,
                             "'" + value + "' holds " + DescribeCharacter(refused) + ", which code page " +
                                 std::to_string(page->number) + " (" + page->name +
                                 ") cannot hold; choose another CodePage or another character");
                break;
            }
            if (bytes.size() > field.size - 1) {
                bool ascii = bytes.size() == value.size();
                problems.Add(setting.line, key,
                             "'" + value + "' takes " + std::to_string(bytes.size()) + " bytes" +
                                 (ascii ? std::string() : " in code page " + std::to_string(page->number)) +
                                 "; the field holds at most " + std::to_string(field.size - 1) + " bytes");
                break;
            }
            StoreText(manifest.settings, field.offset, bytes);
            break;
        }
        case SettingsFieldKind::Flag:
            if (value == "yes" || value == "no")
                record[field.offset] = value == "yes" ? 1 : 0;
            else
                problems.Add(setting.line, key, "'" + value + "' is not yes or no");
            break;
        case SettingsFieldKind::Action: {
            bool found = false;
            for (std::uint8_t i = 0; i < FINISH_ACTION_COUNT; ++i) {
                if (value == FINISH_ACTION_WORDS[i]) {
                    record[field.offset] = i;
                    found = true;
                }
            }
            if (!found)
                problems.Add(setting.line, key, "'" + value + "' is not none, run, start or readme");
            break;
        }
        case SettingsFieldKind::Byte: {
            std::int64_t number = 0;
            if (ParseNumber(value, 255, number))
                record[field.offset] = static_cast<std::uint8_t>(number);
            else
                problems.Add(setting.line, key, "'" + value + "' is not a number from 0 to 255 (decimal or 0x hex)");
            break;
        }
        case SettingsFieldKind::Count: {
            std::int64_t number = 0;
            if (ParseNumber(value, 0x7FFFFFFF, number)) {
                manifest.settings.ProgressTotal = static_cast<std::int32_t>(number);
                manifest.progressTotalGiven = true;
            } else {
                problems.Add(setting.line, key,
                             "'" + value + "' is not a number from 0 to 2147483647 (decimal or 0x hex)");
            }
            break;
        }
        }
    }
}

// Whether the file at path can be read: it opens and is a regular file.
std::string UnreadableReason(const fs::path& path, std::int64_t& size)
{
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return "no such file";
    if (!fs::is_regular_file(status))
        return "not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::strerror(errno);
    char probe;
    in.read(&probe, 1);
    if (in.bad())
        return "cannot be read";
    auto length = fs::file_size(path, error);
    if (error)
        return error.message();
    if (length >= 0x7FFFFFFF)
        return "2 GB or larger";
    size = static_cast<std::int64_t>(length);
    return {};
}

void ReadPayload(const ManifestText& text, const fs::path& folder, Manifest& manifest, Problems& problems)
{
    // Options for roles that have no file are mistakes too.
    for (const auto& [key, setting] : text.payload) {
        std::size_t dot = key.find('.');
        if (dot != std::string::npos && text.payload.count(key.substr(0, dot)) == 0)
            problems.Add(setting.line, key, "there is no '" + key.substr(0, dot) + "' file to apply it to");
    }
    std::vector<std::pair<std::string, int>> namesTaken = {{INSTALLER_ENTRY_NAME, 0}};
    for (const PayloadRole& role : PAYLOAD_ROLES) {
        auto file = text.payload.find(role.role);
        if (file == text.payload.end())
            continue;
        PayloadEntry entry;
        entry.role = role.role;
        entry.entryName = role.defaultName;
        int nameLine = file->second.line;
        if (file->second.value.empty()) {
            problems.Add(file->second.line, role.role, "no file named");
        } else {
            fs::path path = fs::path(file->second.value);
            if (path.is_relative())
                path = folder / path;
            entry.path = path.string();
            std::string reason = UnreadableReason(path, entry.size);
            if (!reason.empty())
                problems.Add(file->second.line, role.role, "'" + entry.path + "': " + reason);
        }
        auto name = text.payload.find(std::string(role.role) + ".name");
        if (name != text.payload.end()) {
            nameLine = name->second.line;
            const std::string& value = name->second.value;
            if (role.fieldSize == 0) {
                problems.Add(name->second.line, name->first,
                             std::string("the installer looks for this entry as ") + role.defaultName +
                                 "; its name cannot be changed");
            } else if (value.empty()) {
                problems.Add(name->second.line, name->first, "an entry name cannot be empty");
            } else {
                std::size_t most = role.fieldSize - 1 < ENTRY_NAME_LIMIT ? role.fieldSize - 1 : ENTRY_NAME_LIMIT;
                bool visibleAscii = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
                if (!visibleAscii)
                    problems.Add(name->second.line, name->first,
                                 "'" + value + "' is not an entry name: entry names are ASCII letters, digits "
                                               "and punctuation, without spaces");
                else if (value.size() > most)
                    problems.Add(name->second.line, name->first,
                                 "'" + value + "' takes " + std::to_string(value.size()) +
                                     " bytes; this entry name holds at most " + std::to_string(most) + " bytes");
                else
                    entry.entryName = value;
            }
        }
        for (const auto& [taken, line] : namesTaken) {
            if (SameNameNoCase(taken, entry.entryName)) {
                problems.Add(nameLine, std::string(role.role) + ".name",
                             "entry name '" + entry.entryName + "' is already used" +
                                 (line == 0 ? std::string(" by the installer program itself")
                                            : " (line " + std::to_string(line) + ")"));
            }
        }
        namesTaken.emplace_back(entry.entryName, nameLine);
        auto storage = text.payload.find(std::string(role.role) + ".storage");
        if (storage != text.payload.end()) {
            const std::string& value = storage->second.value;
            std::int64_t key = 0;
            if (value == "compressed") {
                entry.storage = EntryStorage::Compressed;
            } else if (value == "stored") {
                entry.storage = EntryStorage::Stored;
            } else if (value.rfind("xor:", 0) == 0 && ParseNumber(value.substr(4), 255, key) && key > 0) {
                entry.storage = EntryStorage::Xor;
                entry.xorKey = static_cast<std::uint8_t>(key);
            } else {
                problems.Add(storage->second.line, storage->first,
                             "'" + value + "' is not compressed, stored or xor:K with K from 1 to 255");
            }
        }
        if (role.fieldSize != 0)
            StoreText(manifest.settings, role.fieldOffset, entry.entryName.substr(0, role.fieldSize - 1));
        manifest.entries.push_back(entry);
    }
    // The same file twice with the same storage is stored once.
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        PayloadEntry& later = manifest.entries[i];
        for (std::size_t j = 0; j < i && later.aliasOf.empty(); ++j) {
            const PayloadEntry& earlier = manifest.entries[j];
            std::error_code error;
            if (!earlier.aliasOf.empty() || earlier.storage != later.storage || earlier.xorKey != later.xorKey)
                continue;
            if (!later.path.empty() && !earlier.path.empty() && fs::equivalent(earlier.path, later.path, error))
                later.aliasOf = earlier.entryName;
        }
    }
}

const PayloadEntry* FindEntryOfRole(const Manifest& manifest, const std::string& role)
{
    for (const PayloadEntry& entry : manifest.entries) {
        if (entry.role == role)
            return &entry;
    }
    return nullptr;
}

// [signing]: the certificate and key files, or a PKCS#12 file holding both
// (relative to the manifest's folder), where the key's password comes from
// (a file, or an environment variable), and the timestamp server, all
// checked before anything is built.
void ReadSigning(const ManifestText& text, const fs::path& folder, Manifest& manifest,
                 Problems& problems)
{
    if (text.signingLine == 0)
        return;
    manifest.sign = true;
    SigningKeys& keys = manifest.signing;
    auto file = [&](const char* key, const char* what, std::string& path, bool required) {
        auto found = text.signing.find(key);
        if (found == text.signing.end() || found->second.value.empty()) {
            if (required) {
                int line = found == text.signing.end() ? text.signingLine : found->second.line;
                problems.Add(line, key, std::string("missing: signing needs ") + what);
            }
            return;
        }
        fs::path resolved = fs::path(found->second.value);
        if (resolved.is_relative())
            resolved = folder / resolved;
        path = resolved.string();
        std::int64_t size = 0;
        std::string reason = UnreadableReason(resolved, size);
        if (!reason.empty())
            problems.Add(found->second.line, key, "'" + path + "': " + reason);
    };
    int pkcs12Line = LineOf(text.signing, "pkcs12", 0);
    if (pkcs12Line != 0) {
        for (const char* key : {"cert", "key"}) {
            if (int line = LineOf(text.signing, key, 0); line != 0)
                problems.Add(line, key, "give a pkcs12 file (line " + std::to_string(pkcs12Line) +
                                            "), or cert and key, not both");
        }
        file("pkcs12", "the PKCS#12 file", keys.pkcs12, true);
    } else {
        file("cert", "the certificate", keys.cert, true);
        file("key", "the private key", keys.key, true);
    }
    file("password-file", "", keys.passwordFile, false);
    if (auto env = text.signing.find("password-env"); env != text.signing.end()) {
        if (LineOf(text.signing, "password-file", 0) != 0)
            problems.Add(env->second.line, "password-env", "give password-file or password-env, not both");
        else if (env->second.value.empty() || std::getenv(env->second.value.c_str()) == nullptr)
            problems.Add(env->second.line, "password-env",
                         "the environment variable '" + env->second.value + "' is not set");
        else
            keys.passwordEnv = env->second.value;
    }
    auto timestamp = text.signing.find("timestamp");
    if (timestamp != text.signing.end()) {
        const std::string& url = timestamp->second.value;
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
            problems.Add(timestamp->second.line, "timestamp",
                         "'" + url + "' is not an http:// or https:// address of a timestamp server");
        else
            manifest.signing.timestamp = url;
    }
}

// [program]: the icon file, read and checked whole, and the version
// information's texts and numbers.
void ReadProgram(const ManifestText& text, const fs::path& folder, Manifest& manifest, Problems& problems)
{
    ProgramIdentity& program = manifest.program;
    if (auto icon = text.program.find(PROGRAM_ICON_KEY); icon != text.program.end()) {
        fs::path path = fs::path(icon->second.value);
        if (path.is_relative())
            path = folder / path;
        std::int64_t size = 0;
        std::string reason = icon->second.value.empty() ? "no file given" : UnreadableReason(path, size);
        if (reason.empty() && size > 1 << 20)
            reason = "larger than 1 MB";
        if (reason.empty()) {
            std::ifstream in(path, std::ios::binary);
            program.icon.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof())
                reason = "read failed";
            else
                reason = IconFileProblem(program.icon);
        }
        if (!reason.empty()) {
            problems.Add(icon->second.line, PROGRAM_ICON_KEY, "'" + path.string() + "': " + reason);
            program.icon.clear();
        }
    }
    for (const char* key : VERSION_TEXT_KEYS) {
        auto found = text.program.find(key);
        if (found == text.program.end())
            continue;
        std::string reason = VersionTextProblem(found->second.value);
        if (!reason.empty())
            problems.Add(found->second.line, key, reason);
        else
            program.texts.emplace_back(key, found->second.value);
    }
    struct Number {
        const char* key;
        bool* given;
        VersionNumber* version;
    } numbers[] = {{"FileVersion", &program.hasFileVersion, &program.fileVersion},
                   {"ProductVersion", &program.hasProductVersion, &program.productVersion}};
    for (const Number& number : numbers) {
        auto found = text.program.find(number.key);
        if (found == text.program.end())
            continue;
        *number.given = ParseVersionNumber(found->second.value, *number.version);
        if (!*number.given)
            problems.Add(found->second.line, number.key,
                         "'" + found->second.value + "' is not four numbers of 0 to 65535 (such as 1.2.0.0)");
    }
}

// Whether the program at path holds the patch marker with room after it
// for the patch record that the installer writes there.
bool HasRoomForPatch(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const PatchMarkerBytes marker = PatchMarker();
    std::size_t at = data.find(std::string(marker.begin(), marker.end()));
    return at != std::string::npos && at + PATCH_MARKER_SIZE + std::size_t{PATCH_RECORD_SIZE} <= data.size();
}

// The machine field of the PE header of the program at path: 0 when the
// file is no PE program.
std::uint16_t ProgramMachine(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[0x40] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 'M' || head[1] != 'Z')
        return 0;
    std::uint32_t at = static_cast<std::uint32_t>(head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16) |
                       static_cast<std::uint32_t>(head[0x3F]) << 24;
    std::uint8_t pe[6] = {};
    if (!in.seekg(at) || !in.read(reinterpret_cast<char*>(pe), sizeof pe) || pe[0] != 'P' || pe[1] != 'E' ||
        pe[2] != 0 || pe[3] != 0)
        return 0;
    return static_cast<std::uint16_t>(pe[4] | pe[5] << 8);
}

bool StartsWithMz(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;

// Settings that the installer reads only together with another: given
// alone they do nothing, which is rarely what the author meant. Each is a
// warning on the line of the setting that does nothing.
void CheckSettingsThatDoNothing(const ManifestText& text, const Manifest& manifest, Problems& problems)
{
    const InstallerSettings& s = manifest.settings;
    auto given = [&](const char* key) { return LineOf(text.settings, key, 0); };
    const char* action = FINISH_ACTION_WORDS[s.FinishAction < FINISH_ACTION_COUNT ? s.FinishAction : 0];
    if (s.ProgressText[0] != '\0' && s.ShowProgress == 0)
        problems.Warn(given("ProgressText"), "ProgressText",
                      "shown only with ShowProgress = yes; as it is, the installer opens no progress dialog");
    if (s.ShowProgress != 0 && s.ProgressText[0] == '\0')
        problems.Warn(given("ShowProgress"), "ShowProgress",
                      "the progress dialog opens only with a ProgressText; as it is, the installer opens none");
    if (s.FinishCommand[0] != '\0' && s.FinishAction != FINISH_RUN_COMMAND)
        problems.Warn(given(FINISH_COMMAND_KEY), FINISH_COMMAND_KEY,
                      std::string("run only with FinishAction = run (the action is ") + action + ")");
    if (s.FinishAction != FINISH_OPEN_README) {
        if (int line = LineOf(text.payload, "readme", 0); line != 0)
            problems.Warn(line, "readme",
                          std::string("the installer writes and opens the README only with FinishAction = readme "
                                      "(the action is ") + action + "); it is carried for nothing");
        if (int line = given("ReadmeFileName"); line != 0 && s.ReadmeFileName[0] != '\0')
            problems.Warn(line, "ReadmeFileName",
                          std::string("used only with FinishAction = readme (the action is ") + action + ")");
    }
    if (text.payload.count("swfterm") != 0 && text.payload.count("stub") == 0)
        problems.Warn(LineOf(text.payload, "swfterm", 0), "swfterm",
                      "the installer appends SWFTERM only after a STUB; without a stub it is carried for nothing");
    if (s.PatchSwitch != 0) {
        for (const char* key : {"PatchValueA", "PatchValueB"}) {
            if (given(key) != 0)
                problems.Warn(given(key), key, "used only to patch the screensaver, and PatchSwitch = yes copies it "
                                               "unpatched");
        }
    } else if (s.PatchValueA < s.PatchValueB) {
        problems.Warn(given("PatchValueA") != 0 ? given("PatchValueA") : given("PatchValueB"), "PatchValueA",
                      std::to_string(s.PatchValueA) + " is below PatchValueB (" + std::to_string(s.PatchValueB) +
                          "): the byte wraps, and the patch record gets (A - B) mod 256 = " +
                          std::to_string((s.PatchValueA - s.PatchValueB) & 0xFF));
    }
    const PayloadEntry* saver = FindEntryOfRole(manifest, "saver");
    if (saver == nullptr || saver->path.empty() || !fs::is_regular_file(saver->path))
        return;
    int saverLine = LineOf(text.payload, "saver", 0);
    std::uint16_t machine = ProgramMachine(saver->path);
    if (!StartsWithMz(saver->path)) {
        problems.Warn(saverLine, "saver",
                      "'" + saver->path + "' is not a Windows program (it does not start with \"MZ\"): Windows "
                                          "could not start the installed screensaver");
    } else if (machine == MACHINE_AMD64 && manifest.target == InstallerTarget::X86) {
        problems.Warn(saverLine, "saver",
                      "'" + saver->path + "' is a 64-bit (x64) program in an x86 installer: the installer runs on "
                                          "32-bit Windows, where the screensaver cannot (set Target = x64)");
    } else if (machine == MACHINE_I386 && manifest.target == InstallerTarget::X64) {
        problems.Warn(saverLine, "saver",
                      "'" + saver->path + "' is a 32-bit (x86) program in an x64 installer: it runs, but an x86 "
                                          "installer would also reach 32-bit Windows (set Target = x86)");
    }
}

// What the installer needs for the manifest to make a working installer.
void CheckConsistency(const ManifestText& text, const Manifest& manifest, Problems& problems)
{
    const InstallerSettings& s = manifest.settings;
    int settingsLine = text.settingsLine != 0 ? text.settingsLine : 1;
    int payloadLine = text.payloadLine != 0 ? text.payloadLine : 1;
    auto saver = text.settings.find("SaverFileName");
    std::string saverName = FieldText(s, offsetof(InstallerSettings, SaverFileName));
    int saverLine = LineOf(text.settings, "SaverFileName", settingsLine);
    if (saver == text.settings.end()) {
        problems.Add(settingsLine, "SaverFileName", "missing: the installer needs the screensaver's file name");
    } else if (!saver->second.value.empty() && saverName.empty()) {
        // Refused already, for what it holds.
    } else if (saverName.size() < 5) {
        problems.Add(saverLine, "SaverFileName",
                     "'" + saver->second.value +
                         "' is too short: the installer cuts a four-character extension such as .scr from "
                         "it, and a name must remain");
    } else if (saverName[saverName.size() - 4] != '.') {
        problems.Add(saverLine, "SaverFileName",
                     "'" + saver->second.value +
                         "' does not end in a four-character extension such as .scr: the installer cuts the "
                         "last four characters off for its window captions");
    } else if (!SameNameNoCase(saverName.substr(saverName.size() - 4), ".scr")) {
        problems.Warn(saverLine, "SaverFileName",
                      "'" + saver->second.value + "' does not end in .scr: Windows lists only .scr files as "
                                                  "screensavers");
    }
    if (FindEntryOfRole(manifest, "saver") == nullptr && text.payload.count("saver") == 0)
        problems.Add(payloadLine, "saver", "missing: the installer needs the screensaver program");
    if (FindEntryOfRole(manifest, "projector") == nullptr && text.payload.count("projector") == 0)
        problems.Add(payloadLine, "projector",
                     "missing: the installer always writes the player file from the PROJECTOR entry");
    struct Needs {
        const char* role;
        const char* field;
    } needs[] = {
        {"projector", "ProjectorFileName"},
        {"extra", "ExtraFileName"},
        {"helper", "HelperDllName"},
    };
    for (const Needs& need : needs) {
        const SettingsField& field = *FindField(need.field);
        if (text.payload.count(need.role) != 0 && FieldText(s, field.offset).empty() &&
            LineOf(text.settings, need.field, 0) == 0) {
            problems.Add(LineOf(text.payload, need.role, payloadLine), need.field,
                         std::string("missing: the ") + need.role + " file needs a file name to be written under");
        }
    }
    if (text.payload.count("stub") != 0 && text.payload.count("swfterm") == 0)
        problems.Add(LineOf(text.payload, "stub", payloadLine), "swfterm",
                     "missing: with a STUB the installer also appends the SWFTERM entry, and fails without it");
    const PayloadEntry* program = FindEntryOfRole(manifest, "saver");
    if (program != nullptr && s.PatchSwitch == 0 && std::filesystem::is_regular_file(program->path) && !HasRoomForPatch(program->path)) {
        problems.Add(LineOf(text.payload, "saver", payloadLine), "saver",
                     "'" + program->path +
                         "' has no patch marker (\"1ULG\" then \"2ULG\") followed by 20 bytes of room, and the installer "
                         "patches the program while it copies it (PatchSwitch = no); the installation would "
                         "fail (set PatchSwitch = yes to copy it unpatched)");
    }
    CheckSettingsThatDoNothing(text, manifest, problems);
    int actionLine = LineOf(text.settings, "FinishAction", settingsLine);
    if (s.FinishAction == FINISH_RUN_COMMAND && s.FinishCommand[0] == '\0')
        problems.Add(actionLine, "FinishAction", "'run' needs a FinishCommand");
    if (s.FinishAction == FINISH_OPEN_README) {
        if (text.payload.count("readme") == 0)
            problems.Add(actionLine, "FinishAction", "'readme' needs a readme file in [payload]");
        if (s.ReadmeFileName[0] == '\0' && LineOf(text.settings, "ReadmeFileName", 0) == 0)
            problems.Add(actionLine, "FinishAction", "'readme' needs a ReadmeFileName");
    }
}

}  // namespace

std::int64_t CountProgressBytes(const Manifest& manifest)
{
    const InstallerSettings& s = manifest.settings;
    std::int64_t total = 0;
    for (const PayloadEntry& entry : manifest.entries) {
        bool restored = entry.role != "readme" || s.FinishAction == FINISH_OPEN_README;
        // A second data entry that is an alias of the first gets a second
        // record for the same data: nothing is decompressed.
        if (entry.role == "data2" && !entry.aliasOf.empty() && FindEntryOfRole(manifest, "data") != nullptr &&
            entry.aliasOf == FindEntryOfRole(manifest, "data")->entryName)
            restored = false;
        if (restored && entry.storage == EntryStorage::Compressed)
            total += entry.size;
    }
    return total;
}

bool ReadManifest(const std::string& path, Manifest& manifest, ManifestReport& report)
{
    manifest = Manifest{};
    report = ManifestReport{};
    auto refuse = [&](const std::string& line) {
        report.lines.push_back(line);
        report.errors = 1;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuse(path + ": cannot open: " + std::strerror(errno));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return refuse(path + ": read failed");
    if (content.rfind("\xEF\xBB\xBF", 0) == 0)
        content.erase(0, 3);
    // A binary file given by mistake is refused whole: its lines would
    // only make a screenful of noise.
    std::size_t bad = content.find('\0');
    bool binary = bad != std::string::npos;
    if (!binary)
        bad = FindBadUtf8(content);
    if (bad != std::string::npos) {
        int line = 1 + static_cast<int>(std::count(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
        return refuse(path + ":" + std::to_string(line) + ": " +
                      (binary ? "not a manifest: the file holds NUL bytes (a binary file?); a manifest is UTF-8 text"
                              : "not UTF-8 text: save the manifest as UTF-8 (the installer's texts are turned "
                                "into its CodePage from there)"));
    }
    Problems problems(path);
    ManifestText text;
    std::istringstream lines(content);
    ParseText(lines, text, problems);
    fs::path folder = fs::path(path).parent_path();
    ReadSettings(text, manifest, problems);
    ReadPayload(text, folder, manifest, problems);
    ReadProgram(text, folder, manifest, problems);
    ReadSigning(text, folder, manifest, problems);
    CheckConsistency(text, manifest, problems);
    if (!manifest.progressTotalGiven) {
        std::int64_t total = CountProgressBytes(manifest);
        if (total > 0x7FFFFFFF)
            problems.Add(text.payloadLine != 0 ? text.payloadLine : 1, "ProgressTotal",
                         "the payload restores to more than 2 GB");
        else
            manifest.settings.ProgressTotal = static_cast<std::int32_t>(total);
    }
    report = problems.Report();
    return report.errors == 0;
}
