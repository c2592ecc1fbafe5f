// kdupes' lines on the error stream, and board text made fit for the
// terminal.
#pragma once

#include <string>
#include <string_view>

// "kdupes: " and the text, a line on the error stream.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Board text for the terminal: UTF-8, and control bytes of uploaders'
// names and descriptions never raw.
std::string shown_text(std::string_view s);
// Appends `s` as shown_text gives it (printable ASCII as it stands).
void append_shown(std::string& out, std::string_view s);
