// Shared start of the benchmarks: drive C: over the work directory, the
// scripted console, settings at their defaults, no FILES.BAK copies.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "listing/tables.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "startup/settings.h"
#include "startup/startup.h"

inline bool bench_start(const std::string& root) {
    setenv("KESTREL_DRIVES", ("C=" + root).c_str(), 1);
    if (chdir(root.c_str()) != 0) return false;
    dos_init();
    con_open_scripted(25);
    derive_geometry(25);
    settings_colour_defaults();
    derive_attributes();
    settings_defaults();
    BACKUP_FILESBBS = false;
    tables_init();
    return true;
}
