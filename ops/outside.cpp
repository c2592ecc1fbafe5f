// Running outside programs with the screen handed over to them.
#include "ops/outside.h"

#include "core/settings.h"
#include "core/tables.h"
#include "listing/swap.h"
#include "platform/build.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "platform/process.h"
#include "ui/window.h"

namespace {

// Esc typed while an unpacker runs.  Another key is left for what follows
// (and Esc behind it is not seen).  A test's scripted keys are all left.
bool esc_pressed() {
    if (con_is_scripted() || con_peekkey() != KEY_BIOS_ESC) return false;
    con_getkey();
    return true;
}

}  // namespace

bool run_outside_command(const std::string& line, int* err, bool detached) {
    restore_console();
    con_flush();
    con_suspend();
    if (BUILD_DOS) swap_out();
    bool failed = detached ? proc_run_detached(line, err, 0, false, nullptr) : proc_run_command(line, err);
    if (BUILD_DOS) swap_in();
    con_resume();
    return failed;
}

bool run_unpacker(const std::string& line, const std::string& name, int* err) {
    if (defer_update || con_is_headless()) {
        // A batch run: what the unpacker says goes to the run's error
        // stream.  The terminal is not taken over for it (only handed back
        // when a message window took it).
        con_suspend();
        if (BUILD_DOS) swap_out();
        bool failed = proc_run_detached(line, err, UNPACK_TIME_LIMIT, false, nullptr);
        if (BUILD_DOS) swap_in();
        con_resume();
        return failed;
    }
    msg_box("Unpacking " + name + " (Esc cancels)...", "", MB_OPEN);
    if (BUILD_DOS) swap_out();
    bool failed = proc_run_detached(line, err, UNPACK_TIME_LIMIT, true, esc_pressed);
    if (BUILD_DOS) swap_in();
    msg_box("", "", MB_CLOSE);
    return failed;
}
