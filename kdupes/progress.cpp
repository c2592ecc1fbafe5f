// kdupes' progress line on a terminal.
#include "kdupes/progress.h"

#include <cinttypes>
#include <cstdio>

#include "platform/filescan.h"

// Draws and erases one line on stderr in place; clear acts only once show has drawn.
void progress::show(bool force) {
    if (!on) return;
    int64_t now = scan_steady_ns();
    if (!force && shown && now - last_ns < 100000000) return;  // ten times a second at most
    last_ns = now;
    shown = true;
    // Done megabytes round down and the total up, so one byte in all reads "0 of 1 MB".
    std::fprintf(stderr, "\rkdupes: %" PRIu64 " of %" PRIu64 " files, %" PRIu64 " of %" PRIu64 " MB hashed\033[K",
                 files_done, files_total, bytes_done >> 20, (bytes_total + (1 << 20) - 1) >> 20);
    std::fflush(stderr);
}

void progress::clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}
