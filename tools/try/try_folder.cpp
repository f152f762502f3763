#include "tools/try/try_folder.h"

#include "platform/tool_stdio.h"
#include "tools/cli.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string TryFolder(const std::string& keep, const std::string& what)
{
    std::error_code error;
    if (!keep.empty()) {
        fs::path folder = fs::absolute(keep);
        if (fs::exists(folder) && !fs::is_empty(folder, error))
            throw ToolError{keep, "exists and is not empty: --keep needs a new folder for the " + what};
        return folder.string();
    }
    std::string pattern = (fs::temp_directory_path() / "saverpack-try-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw ToolError{"try", "cannot make a temporary folder: " + DescribeErrno()};
    return buffer.data();
}

void StopWhenInterrupted()
{
    if (int signal = HeldInterrupt(); signal != 0)
        throw TryInterrupted{signal};
}
