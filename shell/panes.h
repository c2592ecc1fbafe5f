// The two list panes of the main screen: files on the left, areas on the right.
#pragma once

#include <cstdint>

#include "core/tables.h"
#include "platform/console.h"

enum { PANE_FILE = 0, PANE_AREA = 1 };
enum { PANE_MOVE = 0, PANE_KEEP = 1, PANE_JUMP = 2 };

// Positions and sizes on the screen are small; the row counts are the
// tables' own (16-bit in the DOS build, 32-bit in the OS/2 build).
struct list_pane {
    int16_t column, row, width, height;
    tbl_count count, top, current;
    bool tag_column;
};

// Draws a pane with its highlight moved to `target`.
void pane_draw(int pane, int target, int mode, bool highlight, bool active);
// Whether the row is one of the area's own files (FILES.BBS ...,
// core/area_files.h), which no key tags, erases, moves or describes: if so
// the operator hears the beep and is told why in a window any key closes.
bool refuse_area_file(int row);
// Lets the operator move in a pane (and tag in the file pane); returns the
// first key it does not use.  `tagging` is Copy Description's mode; the
// main loop, which lays the screen out again, takes resizes too.
int pane_take_keys(int pane, bool tagging, con_keys_wanted wanted = KEYS_ONLY);
