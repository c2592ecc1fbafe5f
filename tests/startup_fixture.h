// Fresh start-up state for tests of the readers and start-up.
#pragma once

#include <cstdio>

#include "core/tables.h"
#include "listing/sort.h"
#include "platform/console.h"
#include "core/settings.h"
#include "batch/batch.h"
#include "startup/colours.h"
#include "startup/headless.h"
#include "startup/startup.h"
#include "test_util.h"

// In a death test: the screen goes to the error stream at every key read,
// so that the test can match the message the program ended with.
inline void screen_to_stderr() {
    con_script_on_read([] {
        for (int r = 1; r <= con_rows(); ++r) std::fprintf(stderr, "%s\n", con_row_text(r).c_str());
    });
}

inline void fresh_startup(int rows = 25) {
    open_headless({.rows = rows});
    sort_reset();
    batch_options_reset();
}
