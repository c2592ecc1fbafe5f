// kdupes' lines on the error stream, and board text made fit for the
// terminal.
#include "kdupes/messages.h"

#include <cstdarg>
#include <cstdio>

#include "core/text.h"
#include "platform/cp437.h"

void note(const char* fmt, ...) {
    std::fputs("kdupes: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

std::string shown_text(std::string_view s) { return escape_control_bytes(utf8_from_board_text(s)); }

void append_shown(std::string& out, std::string_view s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7e) {  // printable ASCII stands as it is
            out += shown_text(s);
            return;
        }
    out += s;
}
