// Answers the message boxes a suite shows, on either Win32.
//
// Under Windows a box waits for a person: a second thread finds it by its
// caption (FindWindowA("#32770", caption)) and presses the button, as a
// person would; a box that never comes fails the case. On hostwin the sandbox's script answers boxes in order:
// the answers go to machine.ini's Answers= list.
#pragma once

#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace boxes {

#if defined(_WIN32)

struct Pending {
    const char* caption;
    int button;
    DWORD suiteThread;
};

inline Pending Next{nullptr, 0, 0};
inline HANDLE Presser = nullptr;
// How long the presser looks for its box before it gives up: far beyond
// the tenth of a second a box takes to appear, so that only a box that
// never comes (or comes with another caption) ends the wait.
constexpr DWORD PRESS_WAIT_MS = 30000;
constexpr DWORD PRESS_POLL_MS = 10;
constexpr DWORD PRESS_GAVE_UP = 1;

// Closes every dialog box the suite's thread shows, with the first button
// it has, so that a suite whose box was not answered goes on to its next
// case instead of waiting for a person.
inline BOOL CALLBACK CloseBox(HWND window, LPARAM)
{
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") != 0)
        return TRUE;
    for (int id : {IDOK, IDCANCEL, IDNO, IDYES, IDABORT, IDRETRY, IDIGNORE}) {
        if (HWND button = GetDlgItem(window, id)) {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            break;
        }
    }
    return TRUE;
}

inline DWORD WINAPI PressWhenShown(LPVOID)
{
    for (DWORD waited = 0; waited < PRESS_WAIT_MS; waited += PRESS_POLL_MS) {
        HWND box = FindWindowA("#32770", Next.caption);
        HWND button = box != nullptr ? GetDlgItem(box, Next.button) : nullptr;
        if (button != nullptr && IsWindowVisible(box)) {
            // The press is posted to the box's own queue, behind whatever
            // was posted before the box came up: the box's loop dispatches
            // those first, as it would before a person's click, and no
            // guess at how long that takes is needed.
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(Next.button, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return 0;
        }
        Sleep(PRESS_POLL_MS);
    }
    EnumThreadWindows(Next.suiteThread, CloseBox, 0);
    return PRESS_GAVE_UP;
}

// Presses button (IDYES...) on the next box titled caption.
inline void AnswerNextBox(const char* caption, int button, const char*)
{
    Next = Pending{caption, button, GetCurrentThreadId()};
    Presser = CreateThread(nullptr, 0, PressWhenShown, nullptr, 0, nullptr);
}

// Waits until the box was answered; a box the presser never found fails
// the case (the presser has closed whatever box stood in its place).
inline void Answered()
{
    if (Presser == nullptr)
        return;
    DWORD result = WaitForSingleObject(Presser, PRESS_WAIT_MS + 5000);
    DWORD code = PRESS_GAVE_UP;
    if (result != WAIT_OBJECT_0 || !GetExitCodeThread(Presser, &code))
        code = PRESS_GAVE_UP;
    CloseHandle(Presser);
    Presser = nullptr;
    if (code != 0) {
        std::printf("    no box \"%s\" came up within %lu ms to be answered\n", Next.caption,
                    static_cast<unsigned long>(PRESS_WAIT_MS));
        check::CaseFailed = true;
    }
}

#else

inline std::string Script;

inline void AnswerNextBox(const char*, int, const char* answer)
{
    Script += Script.empty() ? answer : std::string(",") + answer;
    const char* sandbox = std::getenv("HOSTWIN_SANDBOX");
    if (sandbox == nullptr)
        return;
    std::string path = std::string(sandbox) + "/machine.ini";
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fprintf(file, "[Machine]\nAnswers=%s\n", Script.c_str());
        std::fclose(file);
    }
}

inline void Answered()
{
}

#endif

}  // namespace boxes
