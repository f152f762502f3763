// What user32's reset needs of the message boxes.
#pragma once

// The next box takes the script's first answer again.
void ResetMessageBoxes();
