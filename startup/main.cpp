// Program entry.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "shell/keycodes.h"

int main(int, char**) {
    dos_init();
    std::string why;
    if (!con_open_terminal(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return CON_EXIT_NO_TERMINAL;
    }
    const uint8_t frame = 0x1E;
    con_clear(frame);
    con_cursor(CUR_HIDDEN);
    con_set_attr(frame);
    con_gotoxy(1, 1);
    con_putch(0xC9);
    const char* title = "Kestrel version 2.01";
    int pad = (78 - int(std::strlen(title))) / 2;
    for (int i = 0; i < pad; ++i) con_putch(0xCD);
    con_puts(title);
    while (con_wherex() < 80) con_putch(0xCD);
    con_putch(0xBB);
    for (int r = 2; r < con_rows(); ++r) {
        con_gotoxy(1, r);
        con_putch(0xBA);
        con_gotoxy(80, r);
        con_putch(0xBA);
    }
    con_gotoxy(1, con_rows());
    con_putch(0xC8);
    for (int c = 2; c < 80; ++c) con_putch(0xCD);
    con_putch(0xBC);
    con_gotoxy(4, 3);
    con_puts("Alt+- shows key codes.  Esc ends.");
    for (;;) {
        int key = con_getkey();
        if (key == 27) break;
        if (key == 0x8200) show_key_codes(0x30);
    }
    con_close();
    return 0;
}
