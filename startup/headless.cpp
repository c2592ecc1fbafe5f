// A board opened without a screen.
#include "startup/headless.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "core/tables.h"
#include "ops/erase_move.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "startup/areactl.h"
#include "startup/colours.h"
#include "startup/profile.h"
#include "ui/screen.h"

namespace {

// Brings up the scripted console, colours, settings and tables for a program without a screen,
// then reads the profile and the area control file if argv0 is given. The defaults come first
// because the files only overwrite what they name. While the files are read, an exit hook turns a
// fatal error into the caller's failed_code, which is kept here because the hook is a plain
// function.
int failed_code = 2;

// A fatal error of the profile or the area file ends the program with the
// program's own code, its message out.
[[noreturn]] void reading_failed(int) {
    // _Exit flushes no streams, so the message would be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed_code);
}

}  // namespace

bool open_headless(const headless_start& start, std::string* home_out) {
    con_open_scripted(start.rows);
    derive_geometry(start.rows);
    settings_colour_defaults();
    derive_attributes();
    settings_defaults();
    tables_init();
    set_repaint_hook(nullptr);
    set_area_chooser({nullptr, nullptr});
    if (!start.argv0) return true;

    con_script_on_empty([] { con_script_key('y'); });
    failed_code = start.failed_code;
    proc_set_exit_hook(reading_failed);
    std::string home = proc_exe_dir(start.argv0);
    if (home.empty()) {
        std::fprintf(stderr, "%s: its directory lies on no drive of KESTREL_DRIVES\n", start.program);
        return false;
    }
    profile_path = home + "KESTREL.PRO";
    read_profile(profile_path, false, start.no_profile);
    if (AREACTL) {
        bool left = start.if_areactl_missing == AREACTL_MISSING_LEFT_UNREAD && !dos_exists(*AREACTL);
        if (!left) read_area_control(*AREACTL);
    }
    // From here on proc_exit no longer ends in failed_code.
    proc_set_exit_hook(nullptr);
    if (home_out) *home_out = home;
    return true;
}
