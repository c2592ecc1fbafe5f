// Fresh start-up state for tests of the readers and start-up.
#pragma once

#include "listing/tables.h"
#include "platform/console.h"
#include "startup/settings.h"
#include "startup/startup.h"
#include "test_util.h"

inline void fresh_startup(int rows = 25) {
    con_open_scripted(rows);
    derive_geometry(rows);
    settings_colour_defaults();
    derive_attributes();
    settings_defaults();
    RELATIVE_PATH.clear();
    tables_init();
    defer_update = false;
    opt_file_desc = opt_picture_size = opt_inherit = opt_sort = opt_all_subdirs = opt_all_files = false;
    index_group = 0;
    out_dir.clear();
}
