// Picking a file area.
#include "shell/areapick.h"

#include <string>

#include "core/tables.h"
#include "ops/erase_move.h"
#include "platform/keymap.h"
#include "shell/mainscreen.h"
#include "shell/panes.h"
#include "ui/window.h"
#include "ui/screen.h"

int area_pane_keys() {
    show_help_line(HELP_AREA);
    return pane_take_keys(PANE_AREA, false);
}

void area_pick_done() {
    pane_draw(PANE_AREA, cur_area, PANE_KEEP, false, false);
    show_help_line(HELP_MAIN);
}

namespace {
// The move destination's choice, for the operations below the shell.
int choose_move_area() {
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, false);
    return area_pane_keys();
}
const bool chooser_installed = (set_area_chooser({choose_move_area, area_pick_done}), true);
}  // namespace

bool area_pick() {
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, false);
    int key = area_pane_keys();
    bool picked = false;
    if (key == KEY_BIOS_ENTER) {
        std::string spec;
        if (cur_area == num_filearea - 1) {
            spec = std::string(cur_dir) + filespec;
            msg_box(std::string("Enter new directory:\n") + field_marker, "", MB_INPUT, 70, spec);
        } else {
            spec = std::string(filearea[cur_area].path) + "*.*";
        }
        picked = set_listing_dir(spec);
    }
    area_pick_done();
    return picked;
}
