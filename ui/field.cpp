// One-line input field.
#include "ui/field.h"

#include <algorithm>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "ui/screen.h"

void edit_field(std::string& text, int len, int col, int row, int cs) {
    if (len < 1) len = 1;
    // Edited as characters, one cell each; written back in the encoding.
    std::u32string buf = text_decode(text, cs);
    const std::u32string copy = buf;
    buf += ' ';
    // A text given longer than the field is kept whole and scrolls in it;
    // otherwise the text is held to the field's length, as typing is.
    const int limit = int(copy.size()) > len ? int(copy.size()) + 1 : len;
    const bool scrolls = limit > len;
    if (int(buf.size()) > limit) buf.resize(size_t(limit));
    int pos = 0, first = 0;  // insertion position; the text's index in the field's first cell
    std::vector<con_cell> cells(static_cast<size_t>(len));
    for (;;) {
        if (scrolls) {
            if (pos < first) first = pos;
            if (pos > first + len - 1) first = pos - len + 1;
        }
        for (int k = 0; k < len; ++k) {
            int i = first + k;
            cells[size_t(k)] = con_cell{i < int(buf.size()) ? char_cell(buf[size_t(i)]) : uint8_t(' '), attr_popup_rev};
        }
        con_puttext(col, row, col + len - 1, row, cells.data());
        con_gotoxy(col + std::min(pos - first, len - 1), row);
        con_cursor(CUR_BLOCK);
        int key = con_getkey();
        con_cursor(CUR_HIDDEN);
        int size = int(buf.size());
        if (key == KEY_BIOS_ENTER) break;
        if (key == KEY_BIOS_ESC) {
            buf = copy;
            break;
        }
        if (char32_t ch = key_char(key)) {
            std::string bytes;
            if (!char_encode(ch, cs, bytes)) {
                con_sound(500, 300);  // the encoding has no such character
                continue;
            }
            buf.insert(size_t(pos), 1, ch);
            ++pos;
            if (int(buf.size()) > limit) buf.resize(size_t(limit));
            if (pos > int(buf.size())) pos = int(buf.size());
        } else if (key == KEY_BIOS_DEL) {
            if (pos < size - 1) buf.erase(size_t(pos), 1);
        } else if (key == 8) {
            if (pos > 0) {
                buf.erase(size_t(pos - 1), 1);
                --pos;
            }
        } else if (key == KEY_BIOS_LEFT) {
            if (pos > 0) --pos;
        } else if (key == KEY_BIOS_RIGHT) {
            if (pos < limit - 1) {
                if (pos >= size - 1) buf += ' ';
                ++pos;
            }
        } else if (key == KEY_BIOS_HOME) {
            pos = 0;
        } else if (key == KEY_BIOS_END) {
            pos = size > 0 ? size - 1 : 0;
        } else if (key == KEY_BIOS_CTRL_END || key == 5) {
            buf.resize(size_t(pos));
            buf += U' ';
            if (int(buf.size()) > limit) buf.resize(size_t(limit));
        }
    }
    size_t b = buf.find_first_not_of(U' '), e = buf.find_last_not_of(U' ');
    text = b == std::u32string::npos ? std::string() : text_encode(buf.substr(b, e - b + 1), cs);
}
