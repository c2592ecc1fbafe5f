// List panes.
#include "shell/panes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/area_files.h"
#include "core/tables.h"
#include "platform/build.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/editor.h"
#include "shell/mainscreen.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

// Draws the two lists and turns keys into moves of the highlight. A pane's globals are copied into
// a list_pane, the drawing code works on that copy, and store_back writes only the top and current
// rows back. pane_take_keys reads a key and hands pane_draw a target row and a mode, then
// describes the pane afresh, because its own copy is stale after each draw. Both panes share this
// path and differ in their table, the tag column and the status line.
list_pane describe(int pane) {
    if (pane == PANE_FILE)
        return list_pane{2, 3, 37, list_rows, tbl_count(std::max<int>(num_filelist, 0)), tbl_count(top_row),
                         tbl_count(cur_row), true};
    return list_pane{40, 3, 40, area_rows, tbl_count(num_filearea), tbl_count(area_top_row), tbl_count(cur_area), false};
}

void store_back(int pane, const list_pane& p) {
    if (pane == PANE_FILE) {
        top_row = p.top;
        cur_row = p.current;
    } else {
        area_top_row = p.top;
        cur_area = p.current;
    }
}

// The cells of one table row.
void row_cells(int pane, const list_pane& p, int index, uint8_t attr, con_cell* out) {
    // Blanks go in first, so a short text wipes what stood there before and a row past the end of
    // the list comes out empty.
    for (int c = 0; c < p.width; ++c) out[c] = con_cell{' ', attr};
    if (index < 0 || index >= p.count) return;
    const char* text;
    int c = 0;
    if (pane == PANE_FILE) {
        out[c++].ch = filelist[index].state == FL_TAGGED ? 0x0F : ' ';
        text = filelist[index].text;
    } else {
        text = filearea[index].desc;
    }
    // Lives outside the branches because text may point into it until the last loop has copied the
    // cells.
    std::string cells;
    const char* long_name = pane == PANE_FILE && filelist[index].state != FL_DIR ? filelist[index].long_name : nullptr;
    if (long_name && std::any_of(long_name, long_name + std::strlen(long_name),
                                 [](char ch) { return static_cast<uint8_t>(ch) >= 0x80; })) {
        // A long name in UTF-8: its first twelve characters, one cell each,
        // so that the date and size columns stay where they are.
        std::string name = name_cells(long_name);
        cells = text;
        // The name takes cells 1 to 12 of the row's text and the mark cell 13, so that text must
        // have at least 14 characters. A name of 20 cells shows its first 12 and the mark; one of
        // exactly 12 gets a blank there.
        for (size_t i = 0; i < 12; ++i) cells[1 + i] = i < name.size() ? name[i] : ' ';
        cells[13] = name.size() > 12 ? char(ROW_LONG_NAME_MARK) : ' ';
        text = cells.c_str();
    } else {
        for (const char* t = text; *t; ++t)
            if (static_cast<uint8_t>(*t) >= 0x80) {
                // Other text in UTF-8 shows one cell per character.
                cells = name_cells(text);
                text = cells.c_str();
                break;
            }
    }
    for (; c < p.width && *text; ++c, ++text) out[c].ch = static_cast<uint8_t>(*text);
}

void status_line(const list_pane& p, uint8_t attr) {
    // Counts of 6 and 7 digits take their room from the line between them.
    char left[32], right[48];
    std::snprintf(left, sizeof left, "Tagged:%5d", tagged_count);
    std::snprintf(right, sizeof right, "%5ld of%5ld", long(p.current) + 1, long(p.count));
    std::string line = left;
    // A highlighted long name is shown in the place of the count of tagged
    // files; one too long to leave room for the position takes the whole
    // line but its last cell, cut from the left with the mark when longer.
    bool position = true;
    if (p.tag_column && p.current >= 0 && p.current < num_filelist && filelist[p.current].long_name) {
        std::string n = name_cells(filelist[p.current].long_name);
        // With a position of 13 cells, such as "    1 of  100", a name of up to 23 cells stands
        // beside it. One of 24 to 36 cells is shown alone, and one of 40 becomes the mark and its
        // last 35 cells.
        const size_t beside = 37 - std::strlen(right) - 1, whole = 36;
        position = n.size() <= beside;
        line = n.size() > whole ? char(window_cut_mark) + n.substr(n.size() - whole + 1) : n;
    }
    size_t used = line.size() + (position ? std::strlen(right) : 0);
    // Fills up to 37 cells, with at least one fill cell between the two parts: 12 cells of count
    // and 13 of position leave 12 to fill.
    line.append(used < 37 ? 37 - used : 1, '\304');
    if (position) line += right;
    con_cell cells[37];
    for (int i = 0; i < 37; ++i)
        cells[i] = con_cell{static_cast<uint8_t>(i < int(line.size()) ? line[size_t(i)] : ' '), attr};
    con_puttext(p.column, p.row + p.height, p.column + 36, p.row + p.height, cells);
}

}  // namespace

void pane_draw(int pane, int target, int mode, bool highlight, bool active) {
    list_pane p = describe(pane);
    uint8_t normal = active ? attr_active : attr_inactive;
    // An empty list gives target 0, not -1; row_cells then draws that row blank because the index
    // is not below the count.
    target = std::max(0, std::min(target, p.count - 1));
    bool all = true;
    int old = p.current;
    if (mode == PANE_JUMP) {
        // The target becomes the top row unless that would leave room below the last one. With 100
        // rows and a height of 20, target 95 gives top 80 and the highlight stays on 95.
        p.top = tbl_count(std::max(0, std::min(target, int(p.count) - p.height)));
    } else if (mode == PANE_MOVE) {
        if (target < p.top) p.top = tbl_count(target);
        else if (target > p.top + p.height - 1) p.top = tbl_count(target - p.height + 1);
        else all = false;
    }
    con_cell cells[CON_MAX_ROWS * 40];
    if (all) {
        for (int i = 0; i < p.height; ++i) {
            int index = p.top + i;
            row_cells(pane, p, index, highlight && index == target ? attr_bar : normal, cells + i * p.width);
        }
        con_puttext(p.column, p.row, p.column + p.width - 1, p.row + p.height - 1, cells);
    } else {
        // Without scrolling only two rows change. The old one is drawn first, so that the bar
        // survives when the old and the new row are the same.
        if (old >= p.top && old < p.top + p.height) {
            row_cells(pane, p, old, normal, cells);
            con_puttext(p.column, p.row + old - p.top, p.column + p.width - 1, p.row + old - p.top, cells);
        }
        row_cells(pane, p, target, highlight ? attr_bar : normal, cells);
        con_puttext(p.column, p.row + target - p.top, p.column + p.width - 1, p.row + target - p.top, cells);
    }
    // Set before the status line is drawn, which reads the position and the long name from p.
    p.current = tbl_count(target);
    if (pane == PANE_FILE) status_line(p, normal);
    store_back(pane, p);
}

bool refuse_area_file(int row) {
    if (row < 0 || row >= num_filelist || filelist[row].state == FL_DIR || filelist[row].state == FL_MOVED) return false;
    std::string name = row_file_name(row);
    if (!area_own_file(name)) return false;
    refuse_area_file_named(row_entry_name(row, name));
    return true;
}

int pane_take_keys(int pane, bool tagging, con_keys_wanted wanted) {
    list_pane p = describe(pane);
    pane_draw(pane, p.current, PANE_KEEP, true, true);
    for (;;) {
        p = describe(pane);
        if (pane == PANE_FILE && p.count > 0) show_description(p.current, false);
        bool shift_help = BUILD_DOS && pane == PANE_FILE && !tagging;
        if (shift_help) {
            // Held Shift, Ctrl or Alt shows the keys they lead to.
            int s = con_shift_state();
            show_help_line(s & (KS_LSHIFT | KS_RSHIFT) ? HELP_SHIFT : s & KS_CTRL ? HELP_CTRL : s & KS_ALT ? HELP_ALT
                                                                                                          : HELP_MAIN);
        }
        int key = con_getkey(wanted);
        if (shift_help) show_help_line(HELP_MAIN);
        switch (key) {
        case KEY_BIOS_UP: pane_draw(pane, p.current - 1, PANE_MOVE, true, true); break;
        case KEY_BIOS_DOWN: pane_draw(pane, p.current + 1, PANE_MOVE, true, true); break;
        // The target is a whole pane above the top row, not above the highlight, so the highlight
        // lands on the new top row.
        case KEY_BIOS_PGUP: pane_draw(pane, p.top - p.height, PANE_JUMP, true, true); break;
        case KEY_BIOS_PGDN: pane_draw(pane, p.top + p.height, PANE_JUMP, true, true); break;
        case KEY_BIOS_CTRL_HOME:
        case KEY_BIOS_CTRL_PGUP: pane_draw(pane, 0, PANE_JUMP, true, true); break;
        case KEY_BIOS_CTRL_END:
        case KEY_BIOS_CTRL_PGDN: pane_draw(pane, p.count - 1, PANE_JUMP, true, true); break;
        case ' ':
            if (pane != PANE_FILE) return key;
            // A refused row keeps the highlight where it is; after tagging or untagging it moves
            // down one, so repeated blanks work through the list.
            if (p.count > 0 && refuse_area_file(p.current)) break;
            if (p.count > 0) {
                // The key is a toggle: a row that tag_row does not take is untagged instead.
                if (!tag_row(p.current)) untag_row(p.current);
            }
            pane_draw(pane, p.current + 1, PANE_MOVE, true, true);
            break;
        default:
            return key;
        }
    }
}
