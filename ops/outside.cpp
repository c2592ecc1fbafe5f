// Running outside programs with the screen handed over to them.
#include "ops/outside.h"

#include "listing/swap.h"
#include "platform/build.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/window.h"

bool run_outside_command(const std::string& line, int* err) {
    restore_console();
    con_flush();
    con_suspend();
    if (BUILD_DOS) swap_out();
    bool failed = proc_run_command(line, err);
    if (BUILD_DOS) swap_in();
    con_resume();
    return failed;
}
