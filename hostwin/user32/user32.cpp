// user32 as a whole: its reset, which makes the windows a process starts
// with, and the built-in classes with their procedures.
#include "hostwin/user32/user32.h"

#include "hostwin/core/module.h"
#include "hostwin/user32/controls.h"
#include "hostwin/user32/desktop.h"
#include "hostwin/user32/dialog.h"
#include "hostwin/user32/msgbox.h"
#include "hostwin/user32/queue.h"
#include "hostwin/user32/window_list.h"

namespace {

// COMCTL32.DLL's class registration: the progress bar class.
void RegisterCommonControlClasses(DWORD classes)
{
    if (classes & ICC_PROGRESS_CLASS)
        BuiltInClass("msctls_progress32", WindowKind::Progress, ProgressProcedure);
}

}  // namespace

void ResetUser32()
{
    ResetWindowList();
    ResetMessageQueues();
    ResetMessageBoxes();
    // The classes in a fixed order, so that a program's own classes get
    // the same atoms on every run.
    CreateDesktopWindow();
    BuiltInClass("#32770", WindowKind::Dialog, DialogProcedure);
    BuiltInClass("Static", WindowKind::Static, StaticProcedure);
    BuiltInClass("Button", WindowKind::Button, ButtonProcedure);
    CreateForeignWindows();
    RegisterCommonControls = RegisterCommonControlClasses;
}
