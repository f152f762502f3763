// Pictures of an installer's windows under Wine (try --screenshots=DIR), as
// a person would see them: the run gets a virtual X display of its own
// (Xvfb) and a prefix that draws on it with Windows fonts (the X11
// graphics driver, and fonts-wine's files in windows\Fonts, where Wine
// reads them); the end-to-end driver asks for a picture of each box before
// it answers it and of the progress dialog once it is drawn (E2E_PICTURES,
// tests/e2e/driver.cpp), and ImageMagick's import takes each from the
// display into a PNG file.
#pragma once

#include "tools/try/report.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Throws ToolError naming what pictures need and this machine lacks
// (Xvfb, ImageMagick's import, fonts-wine), and how to install it.
void CheckPictureTools();

// Makes a copy of the template prefix draw on a display: the X11 graphics
// driver in place of the null one, and Windows fonts.
void PreparePrefixForPictures(const std::filesystem::path& prefix);

class PictureTaker {
public:
    // Starts a virtual display and takes the pictures that the driver asks
    // for in the folder requests, into folder (made when missing; pictures
    // of an earlier run in it are removed). Throws ToolError when the
    // display does not start.
    PictureTaker(const std::filesystem::path& requests, const std::filesystem::path& folder);
    // Stops taking pictures and ends the display.
    ~PictureTaker();
    PictureTaker(const PictureTaker&) = delete;
    PictureTaker& operator=(const PictureTaker&) = delete;

    // The display, as DISPLAY names it (":N").
    std::string Display() const { return display_; }

    // Once the run has ended: stops taking pictures and names each after
    // what it shows, in the order shown (01-question.png, 02-progress.png,
    // 03-done.png) into report.pictures; a box or dialog shown without a
    // picture is named in report.pictureFaults.
    void Finish(TryReport& report);

private:
    struct Taken {
        std::string number;  // "01"
        std::string kind;    // "box" or "dialog"
        bool saved = false;
    };
    void Watch();
    void TakeOne(const std::filesystem::path& request);

    std::filesystem::path requests_;
    std::filesystem::path folder_;
    std::string display_;
    pid_t server_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<Taken> taken_;
    std::thread watcher_;
};
