#include "tools/try/pictures.h"

#include "installer/contract.h"
#include "platform/process.h"
#include "tools/cli.h"
#include "tools/try/text_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char WINE_FONTS[] = "/usr/share/wine/fonts";
constexpr char SCREEN_SIZE[] = "1024x768x24";
constexpr int DISPLAY_START_SECONDS = 10;
// A box is drawn by the installer's thread once it is shown; the driver
// sees it first.
constexpr auto BOX_DRAW_TIME = std::chrono::milliseconds(300);
constexpr auto REQUEST_POLL = std::chrono::milliseconds(20);
// A control not yet drawn shows the window's background alone; drawn, it
// shows at least this many pixels of other colours (a text, an icon, a
// bar's edge), however short its text.
constexpr std::size_t DRAWN_PIXELS = 16;

// Starts argv[0] (found on PATH) with its outputs thrown away and, when
// channel is not -1, that descriptor given to it as descriptor 3. Returns
// its process id, 0 when it did not start.
pid_t Start(const std::vector<std::string>& argv, int channel = -1)
{
    std::string path = FindProgram(argv[0]);
    if (path.empty())
        return 0;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (channel >= 0)
        posix_spawn_file_actions_adddup2(&actions, channel, 3);
    pid_t child = 0;
    int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : 0;
}

int WaitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a box shows, for its picture's name: a question (Yes and No), the
// damaged file's message, or the run's last message, named by the outcome.
std::string BoxKind(const std::string& event, bool last, TryOutcome outcome)
{
    if (event.find(" buttons=yes") != std::string::npos)
        return "question";
    if (event.find(std::string(" text=\"") + DAMAGED_FILE_TEXT + "\" ") != std::string::npos)
        return "damaged";
    if (last && outcome == TryOutcome::Installed)
        return "done";
    if (last && outcome == TryOutcome::Failed)
        return "failed";
    return "message";
}

struct Place {
    long left = 0, top = 0, right = 0, bottom = 0;
};

// Whether the picture of window (rows of its width in pixels, 3 bytes
// each) shows each of its controls drawn: at least DRAWN_PIXELS of a
// control's pixels differ from its corner's colour.
bool LooksDrawn(const std::string& pixels, const Place& window, const std::vector<Place>& controls)
{
    long width = window.right - window.left;
    long height = window.bottom - window.top;
    if (pixels.size() < static_cast<std::size_t>(width * height * 3))
        return false;
    auto at = [&](long x, long y) {
        return pixels.substr(static_cast<std::size_t>(((y - window.top) * width + (x - window.left)) * 3), 3);
    };
    for (const Place& control : controls) {
        long left = std::max(control.left, window.left), right = std::min(control.right, window.right);
        long top = std::max(control.top, window.top), bottom = std::min(control.bottom, window.bottom);
        if (right <= left || bottom <= top)
            continue;
        const std::string corner = at(left, top);
        std::size_t drawn = 0;
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x)
                drawn += at(x, y) != corner ? 1 : 0;
        if (drawn < DRAWN_PIXELS)
            return false;
    }
    return true;
}

}  // namespace

void CheckPictureTools()
{
    if (FindProgram("Xvfb").empty())
        throw ToolError{"try", "--screenshots needs Xvfb, a virtual X display, and it is not installed "
                               "(apt-get install xvfb)"};
    if (FindProgram("import").empty())
        throw ToolError{"try", "--screenshots needs ImageMagick's import to take the pictures, and it is not "
                               "installed (apt-get install imagemagick)"};
    std::error_code error;
    if (!fs::is_directory(WINE_FONTS, error) || fs::is_empty(WINE_FONTS, error))
        throw ToolError{"try", std::string("--screenshots needs Windows fonts for Wine in ") + WINE_FONTS +
                                   ", and there are none (apt-get install fonts-wine)"};
}

void PreparePrefixForPictures(const fs::path& prefix)
{
    // The template prefix draws with the null driver; this copy draws on
    // the display.
    fs::path userRegistry = prefix / "user.reg";
    std::string text = ReadText(userRegistry);
    const std::string null = "\"Graphics\"=\"null\"";
    std::size_t at = text.find(null);
    if (at == std::string::npos)
        throw ToolError{"try", "the prefix's graphics driver cannot be set in " + userRegistry.string()};
    text.replace(at, null.size(), "\"Graphics\"=\"x11\"");
    // Without a window manager on the display, Wine draws the windows'
    // frames and captions itself, as Windows does.
    text += "\n[Software\\\\Wine\\\\X11 Driver]\n\"Decorated\"=\"N\"\n\"Managed\"=\"N\"\n";
    std::ofstream(userRegistry, std::ios::binary) << text;
    // Wine does not read the fonts from their installed place.
    fs::path fonts = prefix / "drive_c" / "windows" / "Fonts";
    std::error_code error;
    fs::create_directories(fonts, error);
    for (const auto& font : fs::directory_iterator(WINE_FONTS, error))
        fs::copy_file(font.path(), fonts / font.path().filename(), fs::copy_options::overwrite_existing, error);
}

PictureTaker::PictureTaker(const fs::path& requests, const fs::path& folder) : requests_(requests), folder_(folder)
{
    std::error_code error;
    fs::create_directories(requests_, error);
    fs::create_directories(folder_, error);
    if (!fs::is_directory(folder_, error))
        throw ToolError{folder_.string(), "cannot make the folder for the pictures"};
    // Pictures of an earlier run would mix with this run's.
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 7 && std::isdigit(static_cast<unsigned char>(name[0])) &&
            std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' && entry.path().extension() == ".png")
            fs::remove(entry.path(), error);
    }
    // Xvfb picks a free display and writes its number to descriptor 3.
    // Only the copy given to Xvfb as descriptor 3 outlives its start.
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        throw ToolError{"try", "cannot start Xvfb: " + DescribeErrno()};
    server_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", SCREEN_SIZE, "-nolisten", "tcp", "-br"}, channel[1]);
    close(channel[1]);
    std::string number;
    pollfd wait{channel[0], POLLIN, 0};
    while (server_ != 0 && poll(&wait, 1, DISPLAY_START_SECONDS * 1000) > 0) {
        char c = 0;
        if (read(channel[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(channel[0]);
    if (number.empty()) {
        if (server_ != 0) {
            kill(server_, SIGTERM);
            WaitForChild(server_);
        }
        throw ToolError{"try", "Xvfb did not start a virtual display"};
    }
    display_ = ":" + number;
    watcher_ = std::thread([this]() { Watch(); });
}

PictureTaker::~PictureTaker()
{
    stop_ = true;
    if (watcher_.joinable())
        watcher_.join();
    kill(server_, SIGTERM);
    WaitForChild(server_);
}

void PictureTaker::Watch()
{
    while (!stop_) {
        std::error_code error;
        std::vector<fs::path> wanted;
        for (const auto& entry : fs::directory_iterator(requests_, error))
            if (entry.path().extension() == ".want")
                wanted.push_back(entry.path());
        std::sort(wanted.begin(), wanted.end());
        for (const fs::path& request : wanted)
            TakeOne(request);
        std::this_thread::sleep_for(REQUEST_POLL);
    }
}

void PictureTaker::TakeOne(const fs::path& request)
{
    std::ifstream in(request);
    Place window;
    std::string kind;
    in >> window.left >> window.top >> window.right >> window.bottom >> kind;
    std::vector<Place> controls;
    for (Place control; in >> control.left >> control.top >> control.right >> control.bottom;)
        controls.push_back(control);
    in.close();
    const long left = window.left, top = window.top, right = window.right, bottom = window.bottom;
    Taken taken{request.stem().string(), kind, false};
    std::error_code error;
    if (kind == "box")
        std::this_thread::sleep_for(BOX_DRAW_TIME);
    if (right > left && bottom > top) {
        std::string crop = std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" +
                           std::to_string(std::max(0L, left)) + "+" + std::to_string(std::max(0L, top));
        auto import = [&](const std::string& output) {
            pid_t child = Start({"import", "-display", display_, "-window", "root", "-crop", crop, "+repage",
                                 "-depth", "8", output});
            return child != 0 && WaitForChild(child) == 0;
        };
        // The installer is suspended while its dialog's picture is taken:
        // a dialog not yet on the screen is asked for again.
        if (kind == "dialog") {
            fs::path raw = requests_ / (taken.number + ".rgb");
            bool drawn = import("RGB:" + raw.string()) && LooksDrawn(ReadText(raw), window, controls);
            fs::remove(raw, error);
            if (!drawn) {
                std::ofstream(requests_ / (taken.number + ".undrawn")).close();
                fs::remove(request, error);
                return;
            }
        }
        fs::path picture = folder_ / (taken.number + ".png");
        taken.saved = import("PNG24:" + picture.string()) && fs::exists(picture);
    }
    taken_.push_back(taken);
    fs::remove(request, error);
}

void PictureTaker::Finish(TryReport& report)
{
    stop_ = true;
    if (watcher_.joinable())
        watcher_.join();
    TryOutcome outcome = OutcomeOf(report);
    std::vector<std::string> boxes;
    std::size_t dialogs = 0;
    for (const std::string& event : report.events) {
        if (event.rfind("box ", 0) == 0)
            boxes.push_back(event);
        else if (event.rfind("dialog title=", 0) == 0)
            ++dialogs;
    }
    std::size_t box = 0;
    std::size_t dialog = 0;
    for (const Taken& taken : taken_) {
        std::string kind = "progress";
        if (taken.kind == "box") {
            kind = box < boxes.size() ? BoxKind(boxes[box], box + 1 == boxes.size(), outcome) : "message";
            ++box;
        } else {
            ++dialog;
        }
        if (!taken.saved) {
            report.pictureFaults.push_back("picture " + taken.number + " (" + kind + "): import took none");
            continue;
        }
        std::string name = taken.number + "-" + kind + ".png";
        std::error_code error;
        fs::rename(folder_ / (taken.number + ".png"), folder_ / name, error);
        report.pictures.push_back((folder_ / name).string());
    }
    if (box < boxes.size())
        report.pictureFaults.push_back(std::to_string(boxes.size()) + " boxes shown, " + std::to_string(box) +
                                       " asked for a picture");
    if (dialog < dialogs)
        report.pictureFaults.push_back("the progress dialog closed before its picture could be taken");
}
