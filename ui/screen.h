// The screen's geometry and colours, the console as it was at start, and
// the repaint the shell installs for the layers below it.
#pragma once

#include <cstdint>

extern int start_mode;      // text mode at start
extern uint8_t start_attr;  // text attribute at start
extern uint8_t screen_rows;
extern int16_t area_rows, desc_rows, desc_top, list_rows;
extern uint8_t attr_active, attr_inactive, attr_bar, attr_popup, attr_popup_rev, attr_shadow;

// Geometry from the number of rows (cut to 50).
void derive_geometry(int rows);

// Repaints the main screen through the repaint the shell installs (nothing
// without a shell, as in batch runs); `jump` as the shell's redraw_screen.
// Operations call it after an outside program or a change the screen must
// show.
void screen_repaint(bool jump);
void set_repaint_hook(void (*repaint)(bool jump));
