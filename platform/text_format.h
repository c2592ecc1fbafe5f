// printf-style formatting into a string that grows to hold the whole text.
#pragma once

#include <cstdarg>
#include <string>

// The text `fmt` makes of its arguments, however long: a message naming a
// long path or quoting a long line is never cut.
std::string text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_vprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
