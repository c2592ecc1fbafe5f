// One-line input field of a prompt window.
#pragma once

#include <string>

// Edits `buffer` in a field of `len` cells whose first cell is at `col`,
// `row`, until Enter or Esc (Esc gives the text back as it was).  On return
// the buffer holds the result with leading and trailing blanks removed.
void edit_field(std::string& buffer, int len, int col, int row);
