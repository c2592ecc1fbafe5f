// One-line input field of a prompt window.
#pragma once

#include <string>

// Edits `buffer` in a field of `len` cells whose first cell is at `col`,
// `row`, until Enter or Esc (Esc gives the text back as it was).  On return
// the buffer holds the result with leading and trailing blanks removed.
// The text is in encoding `cs` (CS_CP437 or CS_UTF8 of platform/charset):
// a typed character it cannot hold is refused with a beep.
void edit_field(std::string& buffer, int len, int col, int row, int cs = 0);
