// One-line input field.
#include "shell/field.h"

#include <vector>

#include "platform/console.h"
#include "platform/keymap.h"
#include "startup/startup.h"

// Edits buf in place on one screen row until Enter or Esc, redrawing all len cells and then acting
// on one key per pass. A blank is added behind the text so that the cursor has a cell to stand on
// after the last character. Both exits trim the outer blanks, even from the text that Esc
// restores, and an all-blank field comes back empty.
void edit_field(std::string& buf, int len, int col, int row) {
    // A width below 1 would give cells a wrong or huge size.
    if (len < 1) len = 1;
    const std::string copy = buf;
    buf += ' ';
    if (int(buf.size()) > len) buf.resize(size_t(len));
    int cx = col, pos = 0;
    const int last = col + len - 1;
    std::vector<con_cell> cells(static_cast<size_t>(len));
    for (;;) {
        for (int k = 0; k < len; ++k)
            cells[size_t(k)] = con_cell{k < int(buf.size()) ? uint8_t(buf[size_t(k)]) : uint8_t(' '), attr_popup_rev};
        con_puttext(col, row, last, row, cells.data());
        con_gotoxy(cx, row);
        con_cursor(CUR_BLOCK);
        int key = con_getkey();
        con_cursor(CUR_HIDDEN);
        int size = int(buf.size());
        if (key == KEY_BIOS_ENTER) break;
        if (key == KEY_BIOS_ESC) {
            buf = copy;
            break;
        }
        if (key >= 32 && key <= 126) {
            buf.insert(size_t(pos), 1, char(key));
            ++pos;
            if (cx < last) ++cx;
            if (int(buf.size()) > len) buf.resize(size_t(len));
            if (pos > int(buf.size())) pos = int(buf.size());
        } else if (key == KEY_BIOS_DEL) {
            // The last character, as a rule the added blank, cannot be deleted.
            if (pos < size - 1) buf.erase(size_t(pos), 1);
        } else if (key == 8) {
            if (cx > col && pos > 0) {
                buf.erase(size_t(pos - 1), 1);
                --pos;
                --cx;
            }
        } else if (key == KEY_BIOS_LEFT) {
            if (cx > col && pos > 0) {
                --cx;
                --pos;
            }
        } else if (key == KEY_BIOS_RIGHT) {
            if (cx < last) {
                // Past the end of the text a blank is added, so Right can walk on to the field's
                // last column.
                if (pos >= size - 1) buf += ' ';
                ++cx;
                ++pos;
            }
        } else if (key == KEY_BIOS_HOME) {
            cx = col;
            pos = 0;
        } else if (key == KEY_BIOS_END) {
            // With "abc" the buffer is "abc ", so End goes to position 3, the blank after c.
            pos = size > 0 ? size - 1 : 0;
            cx = col + pos > last ? last : col + pos;
        } else if (key == KEY_BIOS_CTRL_END || key == 5) {
            buf.resize(size_t(pos));
            buf += ' ';
        }
    }
    size_t b = buf.find_first_not_of(' '), e = buf.find_last_not_of(' ');
    buf = b == std::string::npos ? std::string() : buf.substr(b, e - b + 1);
}
