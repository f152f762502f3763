#include "tools/manifest.h"

#include "archive/format.h"
#include "installer/contract.h"
#include "scrambler/patch.h"
#include "tools/cli.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

class Problems {
public:
    explicit Problems(std::string file) : file_(std::move(file)) {}

    void Add(int line, const std::string& field, const std::string& what)
    {
        lines_.push_back(file_ + ":" + std::to_string(line) + ": " + field + ": " + what);
    }

    std::vector<std::string>& Lines() { return lines_; }

private:
    std::string file_;
    std::vector<std::string> lines_;
};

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
        if (lineNumber == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0)
            raw.erase(0, 3);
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
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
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
        bool known = target == &text.settings  ? (FindField(key) != nullptr || key == "Target")
                     : target == &text.payload ? KnownPayloadKey(key)
                     : target == &text.program ? KnownProgramKey(key)
                                               : (key == "cert" || key == "key" || key == "timestamp");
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

// The settings fields, each by its kind.
void ReadSettings(const ManifestText& text, Manifest& manifest, Problems& problems)
{
    auto* record = reinterpret_cast<std::uint8_t*>(&manifest.settings);
    for (const auto& [key, setting] : text.settings) {
        const std::string& value = setting.value;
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
            [[fallthrough]];
        case SettingsFieldKind::Text:
            if (value.size() > field.size - 1) {
                problems.Add(setting.line, key,
                             "'" + value + "' has " + std::to_string(value.size()) +
                                 " characters; the field holds at most " + std::to_string(field.size - 1));
                break;
            }
            StoreText(manifest.settings, field.offset, value);
            break;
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
                if (value.size() > most)
                    problems.Add(name->second.line, name->first,
                                 "'" + value + "' has " + std::to_string(value.size()) +
                                     " characters; this entry name holds at most " + std::to_string(most));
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

// [signing]: the certificate and key files (relative to the manifest's
// folder) and the timestamp server, all checked before anything is built.
void ReadSigning(const ManifestText& text, const fs::path& folder, Manifest& manifest,
                 Problems& problems)
{
    if (text.signingLine == 0)
        return;
    manifest.sign = true;
    struct File {
        const char* key;
        const char* what;
        std::string* path;
    } files[] = {{"cert", "the certificate", &manifest.signing.cert},
                 {"key", "the private key", &manifest.signing.key}};
    for (const File& file : files) {
        auto found = text.signing.find(file.key);
        if (found == text.signing.end() || found->second.value.empty()) {
            int line = found == text.signing.end() ? text.signingLine : found->second.line;
            problems.Add(line, file.key, std::string("missing: signing needs ") + file.what);
            continue;
        }
        fs::path path = fs::path(found->second.value);
        if (path.is_relative())
            path = folder / path;
        *file.path = path.string();
        std::int64_t size = 0;
        std::string reason = UnreadableReason(path, size);
        if (!reason.empty())
            problems.Add(found->second.line, file.key, "'" + *file.path + "': " + reason);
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

int LineOf(const std::map<std::string, Setting>& section, const std::string& key, int fallback)
{
    auto found = section.find(key);
    return found == section.end() ? fallback : found->second.line;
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

// What the installer needs for the manifest to make a working installer.
void CheckConsistency(const ManifestText& text, const Manifest& manifest, Problems& problems)
{
    const InstallerSettings& s = manifest.settings;
    int settingsLine = text.settingsLine != 0 ? text.settingsLine : 1;
    int payloadLine = text.payloadLine != 0 ? text.payloadLine : 1;
    auto saver = text.settings.find("SaverFileName");
    std::string saverName = saver == text.settings.end() ? std::string() : saver->second.value;
    if (saver == text.settings.end()) {
        problems.Add(settingsLine, "SaverFileName", "missing: the installer needs the screensaver's file name");
    } else if (saverName.size() < 5 && saverName.find_first_of("\\/:") == std::string::npos) {
        problems.Add(LineOf(text.settings, "SaverFileName", settingsLine), "SaverFileName",
                     "'" + saverName +
                         "' is too short: the installer cuts a four-character extension such as .scr from "
                         "it, and a name must remain");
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

bool ReadManifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors)
{
    manifest = Manifest{};
    Problems problems(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(path + ": cannot open: " + std::strerror(errno));
        return false;
    }
    ManifestText text;
    ParseText(in, text, problems);
    if (in.bad()) {
        errors.push_back(path + ": read failed");
        return false;
    }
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
    errors = problems.Lines();
    return errors.empty();
}
