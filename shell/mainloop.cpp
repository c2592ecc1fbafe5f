// The main loop (a first frame until the listing screen takes its place).
#include "shell/mainloop.h"

#include <cstring>

#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/keycodes.h"
#include "shell/window.h"
#include "startup/startup.h"

// Draws a single frame and then waits for keys: one shows the key codes, Alt-X leaves at once, and
// Esc leaves only after Y or y.
void build_menus() {}

namespace {

void draw_frame() {
    con_set_attr(attr_inactive);
    con_clear(attr_inactive);
    con_cursor(CUR_HIDDEN);
    con_gotoxy(1, 1);
    con_putch(0xC9);
    std::string title = "Kestrel version " KESTREL_VERSION;
    // 78 columns lie between the corners. Halving rounds down and the loop behind the title fills
    // up to column 80, so a title of 21 characters gets 28 line cells before it and 29 after.
    int pad = (78 - int(title.size())) / 2;
    for (int i = 0; i < pad; ++i) con_putch(0xCD);
    con_puts(title.c_str());
    while (con_wherex() < 80) con_putch(0xCD);
    con_putch(0xBB);
    for (int r = 2; r < screen_rows; ++r) {
        con_gotoxy(1, r);
        con_putch(0xBA);
        con_gotoxy(80, r);
        con_putch(0xBA);
    }
    con_gotoxy(1, screen_rows);
    con_putch(0xC8);
    for (int c = 2; c < 80; ++c) con_putch(0xCD);
    con_putch(0xBC);
    con_gotoxy(4, 3);
    con_puts("Alt+- shows key codes.  Esc ends.");
}

}  // namespace

void main_loop() {
    draw_frame();
    for (;;) {
        int key = con_getkey();
        if (key == KEY_BIOS_ALT_X) return;
        if (key == KEY_BIOS_ESC) {
            int answer = msg_box("Are you sure you want to Exit?", "Hit 'Y' or 'N'", MB_WAIT);
            if (answer == 'Y' || answer == 'y') return;
        }
        if (key == KEY_BIOS_ALT_MINUS) show_key_codes();
    }
}
