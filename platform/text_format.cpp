// printf-style formatting into a string that grows to hold the whole text.
#include "platform/text_format.h"

#include <cstdio>

std::string text_vprintf(const char* fmt, va_list ap) {
    // Most texts fit the first try; a longer one is formatted again at its length.
    char small[512];
    va_list again;
    va_copy(again, ap);
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (len < 0) {
        va_end(again);
        return out;
    }
    if (size_t(len) < sizeof small) {
        out.assign(small, size_t(len));
    } else {
        out.resize(size_t(len));
        std::vsnprintf(out.data(), size_t(len) + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string text_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = text_vprintf(fmt, ap);
    va_end(ap);
    return out;
}
