#include "tools/try/prefix_cache.h"

#include "tools/cli.h"
#include "tools/try/try_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path CacheFolder()
{
    if (const char* chosen = std::getenv("SAVERPACK_TRY_CACHE"); chosen != nullptr && *chosen != 0)
        return chosen;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0)
        return fs::path(cache) / "saverpack";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return fs::path(home) / ".cache" / "saverpack";
    return fs::temp_directory_path() / "saverpack-cache";
}

// Makes the prefix anew. Wine's first start (wineboot) sets it up; the
// settings follow with Wine's reg, and ending the server writes them to
// the prefix's files. A setting that fails leaves the rest undone, and
// the prefix is marked whole all the same, as its runs still show what
// the installer did.
void MakePrefix(const Wine& wine, const fs::path& prefix)
{
    std::error_code ignored;
    fs::remove_all(prefix, ignored);
    RunProgramWith(WineStart(wine, prefix, "-all", {"wineboot", "-i"}));
    RunWineServer(prefix, "-w");
    StopWhenInterrupted();
    const std::vector<std::vector<std::string>> settings = {
        {"reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f"},
        {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "ScreenSaveActive", "/d", "0", "/f"},
        {"reg", "add", "HKCR\\.txt", "/ve", "/d", "txtfile", "/f"},
        {"reg", "add", "HKCR\\txtfile\\shell\\open\\command", "/ve", "/t", "REG_EXPAND_SZ", "/d",
         "%SystemRoot%\\system32\\notepad.exe %1", "/f"},
    };
    bool set = true;
    for (const std::vector<std::string>& setting : settings) {
        set = set && RunProgramWith(WineStart(wine, prefix, "-all", setting)) == 0;
        StopWhenInterrupted();
    }
    if (set)
        RunWineServer(prefix, "-k");
    RunWineServer(prefix, "-w");
    // Runs use copies of the template, each with a server of its own.
    RemoveServerFolder(prefix);
    std::ofstream(prefix / PREFIX_READY).close();
}

}  // namespace

void ClearPrefixCache()
{
    fs::path cache = CacheFolder();
    std::error_code error;
    if (!fs::is_directory(cache, error)) {
        Printf("saverpack try: no prefix cache in %s\n", cache.string().c_str());
        return;
    }
    std::uintmax_t freed = 0;
    for (const char* name : {"wine-x86", "wine-x64"}) {
        fs::path prefix = cache / name;
        if (!fs::exists(prefix, error))
            continue;
        std::error_code removeError;
        WithFileLock(prefix.string() + ".lock", [&]() {
            for (const auto& entry : fs::recursive_directory_iterator(prefix, error))
                if (!entry.is_symlink(error) && entry.is_regular_file(error))
                    freed += entry.file_size(error);
            RunWineServer(prefix, "-k");
            RunWineServer(prefix, "-w");
            RemoveServerFolder(prefix);
            fs::remove_all(prefix, removeError);
        });
        if (removeError)
            throw ToolError{prefix.string(), "cannot remove: " + removeError.message()};
        fs::remove(prefix.string() + ".lock", error);
    }
    // The folder itself goes too when nothing else is kept in it.
    fs::remove(cache, error);
    Printf("saverpack try: removed the prefix cache in %s (%ju MB)\n", cache.string().c_str(),
           freed / (1024 * 1024));
}

fs::path TemplatePrefix(const Wine& wine)
{
    fs::path cache = CacheFolder();
    std::error_code error;
    fs::create_directories(cache, error);
    if (error)
        throw ToolError{cache.string(), "cannot make the cache folder: " + error.message()};
    fs::path prefix = cache / (wine.target == InstallerTarget::X64 ? "wine-x64" : "wine-x86");
    fs::path ready = prefix / PREFIX_READY;
    if (fs::exists(ready))
        return prefix;
    std::fprintf(stderr, "saverpack: try: making a %s prefix in %s (once, about half a minute)\n",
                 wine.name.c_str(), prefix.string().c_str());
    // Another run may have made it while this one waited for the lock.
    // An interrupt leaves no half-made prefix, nor its server.
    WithFileLock(prefix.string() + ".lock", [&]() {
        if (fs::exists(ready))
            return;
        try {
            MakePrefix(wine, prefix);
        } catch (const TryInterrupted&) {
            RunWineServer(prefix, "-k");
            RunWineServer(prefix, "-w");
            RemoveServerFolder(prefix);
            std::error_code ignored;
            fs::remove_all(prefix, ignored);
            throw;
        }
    });
    if (!fs::exists(ready))
        throw ToolError{"try", "could not make a Wine prefix in " + prefix.string()};
    return prefix;
}
