// The main screen and the main loop.
#include "shell/mainscreen.h"

#include <cstdio>
#include <cstring>

#include "listing/filesbbs_write.h"
#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "ops/erase_move.h"
#include "core/tables.h"
#include "platform/build.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "platform/process.h"
#include "shell/areapick.h"
#include "shell/dispatch.h"
#include "shell/editor.h"
#include "shell/keycodes.h"
#include "shell/mainloop.h"
#include "shell/menus.h"
#include "shell/panes.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

// Draws the main screen and runs the session's key loop. While reload_listing is set, the loop
// loads the listing and redraws the screen; then it takes a key from the file pane and hands its
// action, directly or through the menus, to dispatch_action. The action gets reload_listing by
// reference and can so ask for a new load. A FILES.BBS save that fails on the way is caught by
// guarded and becomes such a reload, so the session goes on.
int area_top_row = 0;
bool reload_listing = false;

namespace {

// Indexed by the HELP_ values of mainscreen.h, so the order must follow them. Octal 340 and 341
// are the bytes 0xE0 and 0xE1, which show_help_line takes as colour switches and not as text.
const char* const help_texts[] = {
    "\340Enter=\341View  \341Mo\340v\341e  \340E\341rase \340S\341ort \340F=\341New area  \340K=\341Pic size  "
    "\340SPC=\341Tag  \340F1=\341Help \340F10=\341Menu",
    "\340Enter=\341Browse \340C\341opy desc  \340A\341uto pic  \340I\341nherit \340T\341ag all  \340U\341ntag all  "
    "\340Num=\341User func",
    "\340Enter=\341Edit Desc   \341Mo\340v\341e tagged   \340E\341rase tagged   \340T\341ouch   \340F\341ind local    "
    "\340D\341OS  \340Q\341uit",
    " \341Editing keys: \340\021\304\341, \340\304\020\341, \340\030\341, \340\031\341, \340PGUP\341, \340PGDN\341, "
    "\340END\341, \340HOME \341- \340ESC \341Undo \340Enter \341Save",
    " \340Enter=\341Select filearea   \340ESC=\341Return",
    " \341Hit \340<ENTER>\341 when done tagging to copy description or \340<ESC>\341 to quit",
    "\340F\341ind global   \341Dis\340I\341nherit   \340C\341ount files   \340D\341uplicate search   \340B\341ogus desc "
    "global",
};

// Takes the row first, while con_gotoxy wants the column first.
void put(int row, int col, uint8_t ch) {
    con_gotoxy(col, row);
    con_putch(ch);
}

void draw_frame() {
    con_set_attr(attr_inactive);
    // Row 1: corners and the centred title.
    std::string title = "Kestrel version " KESTREL_VERSION;
    int before = (78 - int(title.size())) / 2;
    con_gotoxy(1, 1);
    con_putch(0xC9);
    for (int i = 0; i < before; ++i) con_putch(0xCD);
    con_puts(title.c_str());
    while (con_wherex() < 80) con_putch(0xCD);
    con_putch(0xBB);
    for (int r = 2; r < screen_rows; ++r) {
        // The left pane ends at row list_rows + 3 with a rule over columns 2 to 38, so this row
        // gets joining pieces in columns 1 and 39 but a plain edge at 80.
        bool status = r == list_rows + 3;
        put(r, 1, r == 2 || status ? 0xC7 : 0xBA);
        put(r, 39, r == 2 ? 0xC2 : (status ? 0xB4 : 0xB3));
        put(r, 80, r == 2 ? 0xB6 : 0xBA);
    }
    con_gotoxy(2, list_rows + 3);
    for (int c = 2; c <= 38; ++c) con_putch(0xC4);
    con_gotoxy(40, 2);
    for (int c = 40; c <= 79; ++c) con_putch(0xC4);
    con_gotoxy(54, 2);
    con_puts("File Areas");
    // Only the corners: show_help_line fills columns 2 to 79 of the last row.
    put(screen_rows, 1, 0xC8);
    put(screen_rows, 80, 0xBC);
    // Row 2, left: the directory and pattern.
    std::string where = std::string(cur_dir) + filespec;
    // Columns 2 to 38 hold 37 cells. A longer path loses its front, so its end with the pattern
    // stays in view: 50 characters drop the first 13.
    if (where.size() <= 37) where += std::string(37 - where.size(), char(0xC4));
    else where = where.substr(where.size() - 37);
    con_gotoxy(2, 2);
    con_puts(where.c_str());
}

}  // namespace

void show_help_line(int variant) {
    con_cell cells[78];
    const char* t = help_texts[variant < 0 || variant > 6 ? 0 : variant];
    uint8_t attr = 0x74;
    int n = 0;
    // Read as unsigned char, since a signed 0xE0 would be negative and match neither switch.
    // Switches take no cell, so n counts just the shown characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p && n < 78; ++p) {
        if (*p == 0xE0) attr = 0x74;
        else if (*p == 0xE1) attr = 0x70;
        else cells[n++] = con_cell{*p, attr};
    }
    while (n < 78) cells[n++] = con_cell{' ', 0x70};
    con_puttext(2, screen_rows, 79, screen_rows, cells);
}

void redraw_screen(bool jump) {
    con_set_mode(start_mode);
    con_set_attr(attr_inactive);
    con_clear(attr_inactive);
    con_cursor(CUR_HIDDEN);
    draw_frame();
    pane_draw(PANE_FILE, cur_row, jump ? PANE_JUMP : PANE_KEEP, true, true);
    pane_draw(PANE_AREA, cur_area, jump ? PANE_JUMP : PANE_KEEP, false, false);
    if (num_filelist > 0) show_description(cur_row, false);
    else clear_description_area();
    show_help_line(HELP_MAIN);
}

namespace {

// Runs one step of the loop; a FILES.BBS write that could not be saved (the
// operator was told) has the area read again.
template <typename F>
void guarded(F step) {
    try {
        step();
    } catch (const filesbbs_not_saved&) {
        // The throw cut the step short, so what it left pending and on Pu_save is dropped before
        // the area is read again.
        update_pending = false;
        while (Pu_save.top >= 0) Pu_save.pop();
        reload_listing = true;
    }
}

}  // namespace

void install_shell_hooks() {
    set_repaint_hook(redraw_screen);
    set_area_chooser({choose_move_area, area_pick_done});
}

void main_loop() {
    // While this object lives, a failed FILES.BBS write throws filesbbs_not_saved, which guarded
    // catches. The destructor puts the former setting back on each return from the loop.
    struct not_saved_shown {
        bool was = filesbbs_failure_throws;
        not_saved_shown() { filesbbs_failure_throws = true; }
        ~not_saved_shown() { filesbbs_failure_throws = was; }
    } shown;
    // No line of a FILES.BBS ends the session: its area is listed empty.
    struct refusing {
        bool saved = filesbbs_refuse_areas;
        refusing() { filesbbs_refuse_areas = true; }
        ~refusing() { filesbbs_refuse_areas = saved; }
    } refuse;
    // -1 stands for no listing yet, so the first load starts at the top and remembers no row to go
    // back to.
    cur_row = -1;
    top_row = 0;
    reload_listing = true;
    bool demo_note_shown = false;
    // The place of the listing on the screen: a new place starts at its top,
    // the same place loaded again keeps the highlight on its file.
    std::string shown_dir, shown_spec;
    filelist_entry left_row{};  // the highlight of the listing left behind
    bool going_back = false;
    for (;;) {
        while (reload_listing) {
            // One letter case, so the comparison with shown_dir holds however the directory was
            // typed.
            cur_dir = txt_upper(cur_dir);
            bool same_place = cur_dir == shown_dir && filespec == shown_spec;
            if (going_back) {
                saved_row = left_row;
                going_back = false;
            } else if (cur_row == -1 || !same_place) {
                // On the way to a new place the highlighted row is kept before the load replaces
                // the list.
                if (cur_row >= 0 && cur_row < num_filelist) left_row = filelist[cur_row];
                std::memset(&saved_row, 0, sizeof saved_row);
                std::memset(saved_row.text, ' ', ROW_TEXT_LEN);
                cur_row = top_row = 0;
            } else if (cur_row < num_filelist) {
                saved_row = filelist[cur_row];
            }
            msg_box(std::string("Creating new directory list for:\n") + cur_dir + filespec, "", MB_OPEN);
            bool may_ask = true, declined = false;
            bool loaded = false;
            guarded([&] {
                load_listing(may_ask, &declined);
                loaded = true;
            });
            // guarded caught a failed save: the area is read again.
            if (!loaded) continue;
            msg_box("", "", MB_CLOSE);
            if (!may_ask) continue;  // a new pattern was given: load again
            // Only with an earlier listing of another place to return to; otherwise the empty
            // listing is shown. going_back then has the next pass take the highlight from
            // left_row.
            if (declined && !shown_dir.empty() && !same_place) {
                // Esc on a place with nothing in it: back to the listing before.
                set_location(shown_dir, shown_spec);
                going_back = true;
                continue;
            }
            shown_dir = cur_dir;
            shown_spec = filespec;
            redraw_screen(true);
            // Cleared last, so each continue above goes round and loads again.
            reload_listing = false;
        }
        if (demo_mode && !demo_note_shown) {
            demo_note_shown = true;
            error_box(EB_NOTE,
                      "This is the demonstration mode of Kestrel.\n\nKestrel is set up through its profile, "
                      "KESTREL.PRO, beside the program.\nIn demonstration mode the areas come from its *FILEAREA "
                      "lines,\nand the settings that need the board's own files (the area\ncontrol file and the "
                      "upload log) are switched off.\n\nPress f to pick a file area, F1 for help, F10 for the menus.");
        }
        int key = pane_take_keys(PANE_FILE, false, KEYS_AND_RESIZES);
        if (key == CON_KEY_RESIZED) {
            // The terminal's new size, as if the session had started at it.
            derive_geometry(con_rows());
            redraw_screen(false);
            continue;
        }
        if (key == KEY_BIOS_ESC) {
            int answer = msg_box("Are you sure you want to Exit?", "Hit 'Y' or 'N'", MB_WAIT);
            if (answer == 'Y' || answer == 'y') return;
            continue;
        }
        if (key == KEY_BIOS_ALT_X) return;
        if (key == KEY_BIOS_F10 || key == '/') {
            // 0 means the menus were left without a choice.
            int code = run_menus();
            if (code == act_exit) return;
            if (code) guarded([&] { dispatch_action(code, reload_listing); });
            continue;
        }
        if (key == KEY_BIOS_ALT_MINUS) {
            show_key_codes();
            continue;
        }
        if (key == KEY_BIOS_ALT_EQUALS) {
            // In other builds the key does nothing.
            if (BUILD_DOS) {
                error_box(EB_NOTE, "Free memory=%ld", proc_free_memory());
            }
            continue;
        }
        int code = action_for_key(key);
        // An action that sets reload_listing has the listing loaded at the top of the next pass.
        if (code) guarded([&] { dispatch_action(code, reload_listing); });
    }
}
