// Resource numbers of the installer program, shared by the resource script
// (installer.rc, which reads only preprocessor definitions) and the code.
#pragma once

#define INSTALLER_ICON 200            // the program's icon: window class, dialog, message boxes
#define PROGRESS_DIALOG 1010          // the progress dialog's template
#define PROGRESS_BAR 1000             // its progress bar, in kilobytes
#define PROGRESS_TEXT 1001            // its static text, set to ProgressText
#define PROGRESS_ICON 200             // its icon control
