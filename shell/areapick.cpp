// Picking a file area.
#include "shell/areapick.h"

#include <string>

#include "core/tables.h"
#include "platform/keymap.h"
#include "shell/mainscreen.h"
#include "shell/panes.h"
#include "ui/window.h"
#include "ui/screen.h"

// Lets the operator choose an area and, on Enter, turns the choice into a path for the listing.
// area_pick restores the pane and help line itself through area_pick_done; choose_move_area
// returns without doing so.
int area_pane_keys() {
    show_help_line(HELP_AREA);
    return pane_take_keys(PANE_AREA, false);
}

void area_pick_done() {
    pane_draw(PANE_AREA, cur_area, PANE_KEEP, false, false);
    show_help_line(HELP_MAIN);
}

int choose_move_area() {
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, false);
    return area_pane_keys();
}

bool area_pick() {
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, false);
    int key = area_pane_keys();
    bool picked = false;
    if (key == KEY_BIOS_ENTER) {
        std::string spec;
        // The last area stands for a typed directory, so its stored path is not used.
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
