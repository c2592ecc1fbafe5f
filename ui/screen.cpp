// The screen's geometry and colours.
#include "ui/screen.h"

#include "platform/console.h"

// Holds the sizes and colours that windows and reports draw with, and passes repaint requests to
// an installed function.
int start_mode = CON_MODE_C80;
uint8_t start_attr = 0x07;
uint8_t screen_rows = 25;
int16_t area_rows, desc_rows, desc_top, list_rows;
uint8_t attr_active, attr_inactive, attr_bar, attr_popup, attr_popup_rev, attr_shadow = 8;

namespace {
void (*repaint_hook)(bool) = nullptr;
}  // namespace

// With 25 rows, area_rows is 22, desc_rows 8, desc_top 17 and list_rows 13; from 43 rows on,
// desc_rows is 12.
void derive_geometry(int rows) {
    if (rows > 50) rows = 50;
    screen_rows = uint8_t(rows);
    area_rows = int16_t(screen_rows - 3);
    desc_rows = screen_rows < 43 ? 8 : 12;
    desc_top = int16_t(screen_rows - desc_rows);
    list_rows = int16_t(desc_top - 4);
}

void screen_repaint(bool jump) {
    if (repaint_hook) repaint_hook(jump);
}

void set_repaint_hook(void (*repaint)(bool jump)) { repaint_hook = repaint; }
