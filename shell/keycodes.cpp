// The key-code display.
#include "shell/keycodes.h"

#include <cstdio>

#include "ui/window.h"

// Each box shows the code that the one before returned; Esc, 27, ends it.
void show_key_codes() {
    int key = 0;
    do {
        char text[16];
        std::snprintf(text, sizeof text, "%x", unsigned(key));
        key = msg_box(text, "Hit ESC to exit", MB_WAIT);
    } while (key != 27);
}
