// The main screen: frame, panes, description area and key-help line.
#pragma once

enum { HELP_MAIN = 0, HELP_ALT = 1, HELP_CTRL = 2, HELP_EDIT = 3, HELP_AREA = 4, HELP_COPY = 5, HELP_SHIFT = 6 };

extern int area_top_row;
extern bool reload_listing;

// Clears and draws the whole main screen; with `jump` the file pane places
// its highlight by the jump rule, otherwise it keeps its first row.
void redraw_screen(bool jump);
void show_help_line(int variant);
