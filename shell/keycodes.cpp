// The key-code display.
#include "shell/keycodes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"

void show_key_codes(uint8_t attr) {
    const char* hint = "Hit ESC to exit";
    int width = 21, height = 5;
    int left = (CON_COLS - width) / 2 + 1, top = (con_rows() - height) / 2 + 1;
    int right = left + width - 1, bottom = top + height - 1;
    std::vector<con_cell> saved(size_t(width * height));
    con_gettext(left, top, right, bottom, saved.data());
    int old_shape = con_cursor_shape();
    con_cursor(CUR_HIDDEN);

    std::vector<con_cell> box(size_t(width * height), con_cell{' ', attr});
    auto put = [&](int r, int c, uint8_t ch) { box[size_t(r * width + c)].ch = ch; };
    for (int c = 1; c < width - 1; ++c) {
        put(0, c, 0xC4);
        put(height - 1, c, 0xC4);
    }
    for (int r = 1; r < height - 1; ++r) {
        put(r, 0, 0xB3);
        put(r, width - 1, 0xB3);
    }
    put(0, 0, 0xDA);
    put(0, width - 1, 0xBF);
    put(height - 1, 0, 0xC0);
    put(height - 1, width - 1, 0xD9);
    int hc = (width - int(std::strlen(hint))) / 2;
    for (int i = 0; hint[i]; ++i) put(height - 1, hc + i, uint8_t(hint[i]));

    int key = 0;
    do {
        char text[16];
        std::snprintf(text, sizeof text, "%x", unsigned(key));
        for (int c = 1; c < width - 1; ++c) put(2, c, ' ');
        int tc = (width - int(std::strlen(text))) / 2;
        for (int i = 0; text[i]; ++i) put(2, tc + i, uint8_t(text[i]));
        con_puttext(left, top, right, bottom, box.data());
        key = con_getkey();
    } while (key != 27);

    con_puttext(left, top, right, bottom, saved.data());
    con_cursor(old_shape);
}
