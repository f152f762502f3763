// Answers the message boxes a suite shows, on either Win32.
//
// Under Windows a box waits for a person: a second thread finds it by its
// caption (FindWindowA("#32770", caption)) and presses the button, as a
// person would. On hostwin the sandbox's script answers boxes in order:
// the answers go to machine.ini's Answers= list.
#pragma once

#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace boxes {

#if defined(_WIN32)

struct Pending {
    const char* caption;
    int button;
};

inline Pending Next{nullptr, 0};
inline HANDLE Presser = nullptr;

inline DWORD WINAPI PressWhenShown(LPVOID)
{
    for (int tries = 0; tries < 500; ++tries) {
        HWND box = FindWindowA("#32770", Next.caption);
        HWND button = box != nullptr ? GetDlgItem(box, Next.button) : nullptr;
        if (button != nullptr && IsWindowVisible(box)) {
            // A person reads the box first: what waited in the queue is
            // dispatched by then. (A message the box's loop takes after
            // the press is dropped, as the loop has ended.)
            Sleep(200);
            SendMessageA(button, BM_CLICK, 0, 0);
            return 0;
        }
        Sleep(10);
    }
    return 1;
}

// Presses button (IDYES...) on the next box titled caption.
inline void AnswerNextBox(const char* caption, int button, const char*)
{
    Next = Pending{caption, button};
    Presser = CreateThread(nullptr, 0, PressWhenShown, nullptr, 0, nullptr);
}

// Waits until the box was answered.
inline void Answered()
{
    if (Presser != nullptr) {
        WaitForSingleObject(Presser, 10000);
        CloseHandle(Presser);
        Presser = nullptr;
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
