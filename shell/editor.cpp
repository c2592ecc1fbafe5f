// The description editor.
#include "shell/editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/mainscreen.h"
#include "shell/panes.h"
#include "core/settings.h"
#include "ui/screen.h"

namespace {

// Shows and edits a description as wrapped lines in a small area of the screen. The editor works
// on decoded characters, while the length limit is counted in encoded bytes. Each key changes the
// buffer, the cursor position or the view; follow then wraps the text again and scrolls until the
// cursor is visible, and draw paints the lines. show_description finds a row's text, runs
// edit_description on it and stores the result if it changed.
enum { LINE_WIDTH = 37 };

// A line may end after one of these characters, so the character itself stays on the line it
// closes.
bool is_break(char32_t c) { return c == ' ' || c == '-' || c == '/' || c == ')'; }

// The start is an index into buf, and a length of 0 marks a line with no text.
struct line {
    int start, len;
};

struct editor {
    std::u32string buf;  // the text's characters and one trailing blank
    int cs = CS_CP437;   // the encoding of the text on disk
    int view = 0;
    // Runs from 0 to length() - 1. The trailing blank is the last place, where typing adds to the
    // end of the text.
    int pos = 0;
    std::vector<line> lines;
    int cur_row = 0, cur_col = 0;
    uint8_t attr = 0;

    int length() const { return int(buf.size()); }

    // Must run after each change to buf, view or pos, because lines, cur_row and cur_col are all
    // worked out here. It always leaves desc_rows lines, the unused ones empty.
    void wrap() {
        lines.assign(size_t(desc_rows), line{length(), 0});
        int p = view;
        for (int r = 0; r < desc_rows; ++r) {
            if (p >= length()) {
                lines[size_t(r)] = line{length(), 0};
                continue;
            }
            int start = p, n = 0, after_break = -1;
            while (n < LINE_WIDTH && p < length()) {
                if (is_break(buf[size_t(p)])) after_break = p + 1;
                ++p;
                ++n;
            }
            // A full line with more text to come is cut back to just after its last break. With a
            // break at index 30 of the first line, that line keeps 31 characters and the next
            // starts at 31. Without a break it is cut at 37.
            if (n == LINE_WIDTH && p < length() && after_break > start) p = after_break;
            lines[size_t(r)] = line{start, p - start};
        }
        // These stay 0 when pos lies outside the shown lines, so they are right only once follow
        // has brought it into view.
        cur_row = cur_col = 0;
        for (int r = 0; r < desc_rows; ++r) {
            const line& l = lines[size_t(r)];
            if (l.len && pos >= l.start && pos < l.start + l.len) {
                cur_row = r;
                cur_col = pos - l.start;
            }
        }
    }
    // One past the last character shown; a value below length() means there is more text below.
    int shown_end() const {
        int end = view;
        for (const line& l : lines)
            if (l.len) end = l.start + l.len;
        return end;
    }
    int last_shown_row() const {
        int r = 0;
        for (int i = 0; i < desc_rows; ++i)
            if (lines[size_t(i)].len) r = i;
        return r;
    }
    void draw() {
        // All cells start blank, so a shorter line wipes out what was drawn there before.
        std::vector<con_cell> cells(size_t(desc_rows * LINE_WIDTH), con_cell{' ', attr});
        for (int r = 0; r < desc_rows; ++r)
            for (int c = 0; c < lines[size_t(r)].len; ++c)
                cells[size_t(r * LINE_WIDTH + c)].ch = char_cell(buf[size_t(lines[size_t(r)].start + c)]);
        con_puttext(2, desc_top, 2 + LINE_WIDTH - 1, desc_top + desc_rows - 1, cells.data());
    }
    // Shows the line before the view start.
    void scroll_back() {
        if (view == 0) return;
        int old = view;
        if (old - LINE_WIDTH <= 0) {
            view = 0;
            return;
        }
        view = old - LINE_WIDTH;
        // The first break in the 37 characters before the old view sets the new start. From view
        // 80 the search covers 43 to 79: a break at 50 moves the view to 51, but one at 79 would
        // show nothing new, so the view stays at 43.
        for (int i = old - LINE_WIDTH; i < old; ++i)
            if (is_break(buf[size_t(i)])) {
                if (i + 1 < old) view = i + 1;
                break;
            }
    }
    // Moves at least one character even when the first line is empty. The lines stay as they were
    // until the next wrap.
    void scroll_down() { view += std::max(1, lines[0].len); }
    // Keeps the cursor inside the shown lines.
    void follow() {
        wrap();
        // Each pass wraps again because the tests read the new lines; the guard ends the loop even
        // if the view stops moving.
        for (int guard = 0; pos < view && view > 0 && guard < 2000; ++guard) {
            scroll_back();
            wrap();
        }
        for (int guard = 0; pos >= shown_end() && shown_end() < length() && guard < 2000; ++guard) {
            scroll_down();
            wrap();
        }
    }
};

}  // namespace

void clear_description_area() {
    std::vector<con_cell> cells(size_t(desc_rows * LINE_WIDTH), con_cell{' ', attr_inactive});
    con_puttext(2, desc_top, 2 + LINE_WIDTH - 1, desc_top + desc_rows - 1, cells.data());
}

// With display_only the text is drawn once and left unchanged. Otherwise it is replaced on
// leaving, and the result tells whether it needs saving.
bool edit_description(std::string& text, bool display_only, bool active) {
    editor e;
    e.cs = filesbbs_charset();
    e.buf = text_decode(text, e.cs) + U" ";
    const std::u32string undo = e.buf;
    bool insert = true, changed = false;
    e.attr = active ? attr_active : attr_inactive;
    e.wrap();
    e.draw();
    if (display_only) return false;
    // A negative setting counts as 0, since the conversion to size_t would turn it into a huge
    // limit.
    const size_t limit = size_t(std::max(max_desc_len, 0));
    for (;;) {
        con_gotoxy(e.cur_col + 2, desc_top + e.cur_row);
        con_cursor(insert ? CUR_BLOCK : CUR_UNDERLINE);
        int key = con_getkey();
        con_cursor(CUR_HIDDEN);
        int last = e.length() - 1;  // the trailing blank
        // A reference into lines, so it describes the cursor's line only until the next wrap.
        const line& cl = e.lines[size_t(e.cur_row)];
        if (key == KEY_BIOS_ENTER) break;
        // Both keys bring back the first text and clear the changed flag; Esc also leaves the
        // editor, while Alt+Backspace goes on editing.
        if (key == KEY_BIOS_ESC || key == KEY_BIOS_ALT_BACKSPACE) {
            e.buf = undo;
            e.view = e.pos = 0;
            changed = false;
            e.wrap();
            e.draw();
            if (key == KEY_BIOS_ESC) break;
            continue;
        }
        if (char32_t ch = key_char(key)) {
            // The character goes in as the file's encoding writes it; one
            // that encoding cannot hold is refused with the beep.
            std::string bytes;
            if (!char_encode(ch, e.cs, bytes)) {
                con_sound(500, 300);
                continue;
            }
            changed = true;
            // The limit counts the bytes the text takes on disk.
            size_t used = 0;
            for (int i = 0; i < last; ++i) used += char_bytes(e.buf[size_t(i)], e.cs);
            if (!insert && e.pos < last) {
                // The replaced character's bytes are taken off first. With 100 bytes used and a
                // limit of 100, a one-byte character can replace another, but a two-byte one would
                // make 101 and is refused.
                if (used - char_bytes(e.buf[size_t(e.pos)], e.cs) + bytes.size() <= limit) e.buf[size_t(e.pos++)] = ch;
                else con_sound(500, 300);
            } else if (used + bytes.size() > limit) {
                // Full: the text's last characters make room for one typed
                // before them.
                int end = last;
                size_t freed = 0;
                // Characters are given up from the end, but none before the cursor. At a limit of
                // 10 with 10 bytes used, typing one byte in the middle drops a last character of
                // one byte. At the end of the text there is nothing to drop, so nothing goes in.
                while (used + bytes.size() - freed > limit && end > e.pos)
                    freed += char_bytes(e.buf[size_t(--end)], e.cs);
                if (used + bytes.size() - freed <= limit) {
                    e.buf.erase(size_t(end), size_t(last - end));
                    e.buf.insert(size_t(e.pos++), 1, ch);
                }
                con_sound(500, 300);
            } else {
                e.buf.insert(size_t(e.pos++), 1, ch);
            }
            e.wrap();
            // Column 36 is the last of the 37, so the view moves on before the cursor runs out of
            // the area.
            if (e.cur_col >= 36 && e.cur_row == e.last_shown_row() && e.shown_end() < e.length()) e.scroll_down();
        } else {
            switch (key) {
            case KEY_BIOS_INS: insert = !insert; break;
            case KEY_BIOS_LEFT:
                if (e.pos > 0) --e.pos;
                break;
            case KEY_BIOS_RIGHT:
                if (e.pos < last) ++e.pos;
                if (e.cur_row == e.last_shown_row() && e.cur_col >= 36 && e.shown_end() < e.length()) e.scroll_down();
                break;
            case KEY_BIOS_UP:
                if (e.cur_row > 0) {
                    const line& up = e.lines[size_t(e.cur_row - 1)];
                    // On a shorter line the cursor stops at its last character.
                    e.pos = up.start + std::min(e.cur_col, up.len - 1);
                } else if (e.view > 0) {
                    // Saved first, because wrap works out cur_col anew.
                    int col = e.cur_col;
                    e.scroll_back();
                    e.wrap();
                    const line& l0 = e.lines[0];
                    e.pos = l0.start + std::min(col, std::max(0, l0.len - 1));
                }
                break;
            case KEY_BIOS_DOWN:
                if (e.cur_row + 1 < desc_rows && e.lines[size_t(e.cur_row + 1)].len) {
                    const line& dn = e.lines[size_t(e.cur_row + 1)];
                    e.pos = dn.start + std::min(e.cur_col, dn.len - 1);
                } else if (e.cur_row == desc_rows - 1 && e.shown_end() < e.length()) {
                    // The cursor moves on by the length of the last line, which puts it in the
                    // text that scrolls into view.
                    int step = e.lines.back().len;
                    e.scroll_down();
                    e.pos = std::min(e.pos + step, last);
                }
                break;
            case KEY_BIOS_HOME: e.pos = cl.start; break;
            case KEY_BIOS_END: e.pos = cl.len ? cl.start + cl.len - 1 : e.pos; break;
            case KEY_BIOS_CTRL_LEFT: {
                int p = e.pos;
                // Steps left once, then over blanks, then to the start of the word. In "one two"
                // from index 4 it goes to 3, over the blank to 2, and ends at 0.
                if (p > 0) --p;
                while (p > 0 && e.buf[size_t(p)] == ' ') --p;
                while (p > 0 && e.buf[size_t(p - 1)] != ' ') --p;
                e.pos = p;
                break;
            }
            case KEY_BIOS_CTRL_RIGHT:
                while (e.pos < last && e.buf[size_t(e.pos)] != ' ') ++e.pos;
                while (e.pos < last && e.buf[size_t(e.pos)] == ' ') ++e.pos;
                break;
            case KEY_BIOS_DEL:
                if (e.pos < last) {
                    e.buf.erase(size_t(e.pos), 1);
                    changed = true;
                }
                break;
            case 8:
                if (e.pos > 0) {
                    e.buf.erase(size_t(--e.pos), 1);
                    changed = true;
                }
                break;
            case 23: {  // Ctrl+W
                int end = e.pos;
                while (end < last && e.buf[size_t(end)] != ' ') ++end;
                while (end < last && e.buf[size_t(end)] == ' ') ++end;
                // Removes from the cursor to the start of the next word; end never passes last, so
                // the trailing blank stays.
                e.buf.erase(size_t(e.pos), size_t(end - e.pos));
                changed = true;
                break;
            }
            case KEY_BIOS_CTRL_END:
            case 5:
                e.buf.resize(size_t(e.pos));
                // The cut took the trailing blank too, and the cursor needs it as its place at the
                // end.
                e.buf += ' ';
                changed = true;
                break;
            default:
                // A key without a meaning here changes nothing, so wrapping and drawing are
                // skipped.
                continue;
            }
        }
        e.follow();
        e.draw();
    }
    while (!e.buf.empty() && (e.buf.back() == ' ' || (e.buf.back() >= 9 && e.buf.back() <= 13))) e.buf.pop_back();
    // The added blank and other white space at the end were removed just above, so they are not
    // stored with the text.
    text = text_encode(e.buf, e.cs);
    return changed;
}

void show_description(int row, bool edit) {
    if (row < 0 || row >= num_filelist || filelist[row].state == FL_DIR || filelist[row].state == FL_MOVED) {
        clear_description_area();
        return;
    }
    bool own = false;
    // The index is kept in shared state, and a negative one means that the row has no entry.
    desc_index = find_description(row, &own);
    // The editor starts from the stored description alone: a row without
    // one starts empty, so that no marker the area shows is ever saved.
    std::string text = desc_index >= 0 ? filesbbs[desc_index].desc : std::string();
    if (!edit) {
        // The lines below the entry that go on with its description follow
        // its line's text.
        std::string shown = desc_index >= 0 ? whole_description(filesbbs[desc_index], " ")
                                            : std::string("<<<NOT IN FILES.BBS>>>");
        edit_description(shown, true, false);
        return;
    }
    show_help_line(HELP_EDIT);
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, false);
    if (edit_description(text, false, true)) {
        size_t n = text.size();
        // A quality mark typed right against the text is set off by a blank: with '*' as the mark,
        // "Game*" becomes "Game *". A mark setting of 0 turns this off.
        if (QUALITY_FILE && n >= 2 && text[n - 1] == QUALITY_FILE && text[n - 2] != ' ') {
            text[n - 1] = ' ';
            text += QUALITY_FILE;
        }
        // Comes after the blank is added, since that makes the text one byte longer, and before
        // the mark is looked for, so the row shows what is stored.
        cut_description(text);
        char& mark = filelist[row].text[0];
        bool ends = QUALITY_FILE && !text.empty() && text.back() == QUALITY_FILE;
        // Only a blank or the quality mark is replaced in the row's first column; another
        // character there is kept.
        if (mark == ' ' && ends) mark = QUALITY_FILE;
        else if (QUALITY_FILE && mark == QUALITY_FILE && !ends) mark = ' ';
        if (text_kind(text) != TK_ASCII) filesbbs_charset_taken(filesbbs_charset());
        set_description(row, text, SD_EDIT);
    }
    pane_draw(PANE_FILE, cur_row, PANE_KEEP, false, false);
    show_help_line(HELP_MAIN);
}
