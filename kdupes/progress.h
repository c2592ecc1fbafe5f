// kdupes' progress line on a terminal: the files and megabytes hashed so
// far of those to hash.
#pragma once

#include <cstdint>

struct progress {
    bool on = false;  // the error stream is a terminal
    uint64_t files_total = 0, bytes_total = 0, files_done = 0, bytes_done = 0;
    int64_t last_ns = 0;
    bool shown = false;
    // The line again, ten times a second at most unless `force`.
    void show(bool force);
    // The line taken away, when it was shown.
    void clear();
};
