// Resource numbers of the window and message suites' resource scripts
// (read by the resource compiler too: preprocessor definitions only).
#pragma once

#define TEST_ICON 300
#define PROGRESS_TEMPLATE 400
#define BUTTON_TEMPLATE 401
#define EXTENDED_TEMPLATE 402
#define PLAIN_TEMPLATE 500
#define ITEM_ICON 10
#define ITEM_TEXT 11
#define ITEM_BAR 12
#define ITEM_OK 1
