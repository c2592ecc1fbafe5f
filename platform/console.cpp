// The console: one cell model, shown on a terminal or kept for tests.
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>

#include "platform/console_term.h"
#include "platform/text_format.h"

namespace {

// Keeps one screen of cells, a cursor and an attribute in memory, and passes them to whichever
// back end is open. Writing calls change only the cells; con_flush hands them to the terminal, and
// reading a key there flushes once no typed-ahead key is left. Scripted keys come from a queue,
// headless ones from lines of standard input. An opening call must come first, as it sets the back
// end and the row count that the bounds checks use. Resizes are noted during key reads and change
// the rows only when a caller asks for them.
enum { BACKEND_NONE, BACKEND_TERMINAL, BACKEND_SCRIPTED, BACKEND_HEADLESS };

int backend = BACKEND_NONE;
int rows = CON_STD_ROWS;
int start_rows = CON_STD_ROWS;
// Sized for the largest screen; only the first rows * CON_COLS cells are in use.
con_cell cells[CON_MAX_ROWS * CON_COLS];
int cur_x = 1, cur_y = 1;
int shape = CUR_UNDERLINE;
uint8_t text_attr = 0x07;

std::deque<int> script;
int script_shift = 0;
std::function<void()> on_empty, on_read;
std::vector<con_tone> tones;
// One key read ahead by con_kbhit and not yet taken, or -1. con_getkey must hand it out before
// reading further, or keys would change order.
int pending_key = -1;
int resized_rows = 0;  // the rows of a resize not yet taken

// A key from the terminal; a resize is noted and reading goes on, unless
// the reader wants resizes.
int terminal_key(bool wait, con_keys_wanted wanted) {
    for (;;) {
        int k = term_read_key(wait);
        if (k != TERM_RESIZED) return k;
        resized_rows = term_rows();
        if (wanted == KEYS_AND_RESIZES) return k;
        // The resize stays in resized_rows for a later reader, and this poll reports no key.
        if (!wait) return -1;
    }
}

// A resize noted is taken: the cells are laid out anew by the caller.
bool take_resize() {
    int r = resized_rows;
    resized_rows = 0;
    // Zero, meaning nothing noted, falls below the minimum and ends here too. The note is already
    // cleared, so a resize that changes nothing is not looked at again.
    if (r < CON_MIN_ROWS || r == rows) return false;
    rows = start_rows = r;
    for (auto& c : cells) c = con_cell{' ', 0x07};
    cur_x = cur_y = 1;
    return true;
}

// Turns positions counted from 1 into an index: row 2, column 1 is cell 80. There is no range
// check, so callers test with inside() or use the cursor, which is kept on the screen.
con_cell& at(int row, int col) { return cells[(row - 1) * CON_COLS + (col - 1)]; }

bool inside(int col, int row) { return col >= 1 && col <= CON_COLS && row >= 1 && row <= rows; }

}  // namespace

bool con_open_terminal(std::string* why) {
    int r = 0;
    // On failure the back end, cells and cursor stay as they were.
    if (!term_open(why, &r)) return false;
    backend = BACKEND_TERMINAL;
    rows = start_rows = r;
    std::memset(cells, 0, sizeof cells);
    cur_x = cur_y = 1;
    pending_key = -1;
    resized_rows = 0;
    return true;
}

// Resets the script, hooks, tones and screen, so keys and hooks must be set after this call. The
// row count is clamped to 24 to 50.
void con_open_scripted(int r) {
    backend = BACKEND_SCRIPTED;
    rows = start_rows = r < CON_MIN_ROWS ? CON_MIN_ROWS : (r > CON_MAX_ROWS ? CON_MAX_ROWS : r);
    for (auto& c : cells) c = con_cell{' ', 0x07};
    cur_x = cur_y = 1;
    shape = CUR_UNDERLINE;
    text_attr = 0x07;
    script.clear();
    script_shift = 0;
    on_empty = nullptr;
    on_read = nullptr;
    tones.clear();
    pending_key = -1;
}

void con_open_headless() {
    con_open_scripted(CON_STD_ROWS);
    // Must follow the call above, which sets the scripted back end.
    backend = BACKEND_HEADLESS;
}

bool con_is_headless() { return backend == BACKEND_HEADLESS; }

bool con_getline(std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        // Set for a newline too, so an empty line still counts as read; only end of input with
        // nothing before it gives false.
        any = true;
        if (c == '\n') break;
        // Bytes past 4096 are read and dropped, so the next call starts at the next line.
        if (c != '\r' && line.size() < 4096) line += char(c);
    }
    return any;
}

void con_close() {
    if (backend == BACKEND_TERMINAL) term_close();
    backend = BACKEND_NONE;
}

bool con_is_open() { return backend != BACKEND_NONE; }
bool con_is_scripted() { return backend == BACKEND_SCRIPTED; }

int con_rows() { return rows; }
int con_cols() { return CON_COLS; }

int con_get_mode() { return start_rows > 25 ? CON_MODE_C4350 : CON_MODE_C80; }

void con_set_mode(int) {
    // The terminal keeps its size; setting the mode homes the cursor and
    // resets the attribute as the BIOS does.
    text_attr = 0x07;
    cur_x = cur_y = 1;
}

uint8_t con_get_attr() { return text_attr; }
void con_set_attr(uint8_t a) { text_attr = a; }

void con_clear(uint8_t a) {
    for (int i = 0; i < rows * CON_COLS; ++i) cells[i] = con_cell{' ', a};
    cur_x = cur_y = 1;
}

void con_gotoxy(int col, int row) {
    // A position off the screen leaves the cursor where it was, which keeps at() within range for
    // the writers.
    if (!inside(col, row)) return;
    cur_x = col;
    cur_y = row;
}

int con_wherex() { return cur_x; }
int con_wherey() { return cur_y; }
void con_cursor(int s) { shape = s; }
int con_cursor_shape() { return shape; }

void con_putch(uint8_t ch) {
    switch (ch) {
    case '\r': cur_x = 1; return;
    // The column is kept, so text needs "\r\n" to start a new line; con_tty_puts returns to column
    // 1 by itself.
    case '\n': if (cur_y < rows) ++cur_y; return;
    case '\a': con_sound(800, 100); return;
    default: break;
    }
    at(cur_y, cur_x) = con_cell{ch, text_attr};
    // In the last cell neither branch applies, and the next character overwrites it.
    if (cur_x < CON_COLS) {
        ++cur_x;
    } else if (cur_y < rows) {
        cur_x = 1;
        ++cur_y;
    }
}

void con_puts(const char* s) {
    while (*s) con_putch(static_cast<uint8_t>(*s++));
}

void con_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vprintf(fmt, ap);
    va_end(ap);
    con_puts(text.c_str());
}

namespace {
void scroll_up(uint8_t attr) {
    // Source and target overlap, hence memmove. With 25 rows, 24 * 80 = 1920 cells move up.
    std::memmove(cells, cells + CON_COLS, size_t(rows - 1) * CON_COLS * sizeof(con_cell));
    for (int c = 1; c <= CON_COLS; ++c) at(rows, c) = con_cell{' ', attr};
}
}  // namespace

void con_tty_puts(const char* s, uint8_t attr) {
    for (; *s; ++s) {
        unsigned char ch = static_cast<unsigned char>(*s);
        if (ch == '\r') {
            cur_x = 1;
        } else if (ch == '\n') {
            cur_x = 1;
            if (cur_y < rows) ++cur_y;
            else scroll_up(attr);
        } else if (ch == '\a') {
            con_sound(800, 100);
        } else {
            at(cur_y, cur_x) = con_cell{ch, attr};
            // The wrap happens as soon as column 80 is filled, so a "\n" after exactly 80
            // characters leaves an empty row.
            if (++cur_x > CON_COLS) {
                cur_x = 1;
                if (cur_y < rows) ++cur_y;
                else scroll_up(attr);
            }
        }
    }
}

void con_clear_row(uint8_t attr) {
    for (int c = 1; c <= CON_COLS; ++c) at(cur_y, c) = con_cell{' ', attr};
    cur_x = 1;
}

// src advances for clipped cells too, so a rectangle partly off the screen keeps its columns
// aligned.
void con_puttext(int left, int top, int right, int bottom, const con_cell* src) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, ++src)
            if (inside(c, r)) at(r, c) = *src;
}

// dst must hold the whole rectangle, since positions off the screen are filled with blanks.
void con_gettext(int left, int top, int right, int bottom, con_cell* dst) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, ++dst) *dst = inside(c, r) ? at(r, c) : con_cell{' ', 0x07};
}

void con_flush() {
    if (backend == BACKEND_TERMINAL) term_show(cells, rows, cur_x, cur_y, shape);
}

bool con_kbhit() {
    if (backend == BACKEND_SCRIPTED) return !script.empty();
    if (backend != BACKEND_TERMINAL) return false;
    if (pending_key >= 0) return true;
    // Brings the screen up to date, so a loop that only polls for keys still shows its progress.
    con_flush();
    pending_key = terminal_key(false, KEYS_ONLY);
    return pending_key >= 0;
}

int con_peekkey() {
    // On a terminal this call also fills pending_key, which is returned below and left in place.
    if (!con_kbhit()) return -1;
    return backend == BACKEND_SCRIPTED ? script.front() : pending_key;
}

int con_getkey(con_keys_wanted wanted) {
    if (backend == BACKEND_SCRIPTED) {
        // The refill hook runs before on_read, and the queue is tested again after both, since
        // either may add keys.
        if (script.empty() && on_empty) on_empty();
        if (on_read) on_read();
        if (script.empty()) return 27;
        int k = script.front();
        script.pop_front();
        return k;
    }
    if (backend == BACKEND_HEADLESS) {
        std::string line;
        if (!con_getline(line)) return 27;
        // Only the first character counts; the rest of the line is gone. The cast keeps bytes from
        // 0x80 up from becoming negative.
        return line.empty() ? 13 : static_cast<uint8_t>(line[0]);
    }
    if (backend != BACKEND_TERMINAL) return 27;
    // Picks up a resize noted earlier by a KEYS_ONLY read or a poll.
    if (wanted == KEYS_AND_RESIZES && take_resize()) return CON_KEY_RESIZED;
    if (pending_key >= 0) {
        int k = pending_key;
        pending_key = -1;
        return k;
    }
    // Keys typed ahead are taken before the screen is brought up to date:
    // the terminal gets only the screen the last of them leaves.
    for (;;) {
        int ahead = terminal_key(false, wanted);
        if (ahead >= 0) return ahead;
        // A resize that take_resize refuses matches no exit, so polling goes on.
        if (ahead == TERM_RESIZED && take_resize()) return CON_KEY_RESIZED;
        if (ahead == -1) break;
    }
    con_flush();
    for (;;) {
        int k = terminal_key(true, wanted);
        if (k != TERM_RESIZED) return k;
        if (take_resize()) return CON_KEY_RESIZED;
    }
}

int con_shift_state() { return backend == BACKEND_SCRIPTED ? script_shift : 0; }

void con_sound(int hz, int ms) {
    if (backend == BACKEND_SCRIPTED) tones.push_back(con_tone{hz, ms});
    else if (backend == BACKEND_TERMINAL) term_beep();
}

void con_delay(int ms) {
    if (backend != BACKEND_TERMINAL || ms <= 0) return;
    // Shows what was written before the pause, not after it.
    con_flush();
    // Splits the time as timespec needs it: 1500 ms is 1 s and 500000000 ns.
    struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void con_suspend() {
    if (backend == BACKEND_TERMINAL) term_suspend();
}

void con_resume() {
    // The next flush sends every cell again, because term_resume discards its record of what was
    // shown.
    if (backend == BACKEND_TERMINAL) term_resume();
}

void con_script_keys(const std::vector<int>& keys) {
    for (int k : keys) script.push_back(k);
}
void con_script_key(int key) { script.push_back(key); }
size_t con_script_pending() { return script.size(); }
void con_script_shift(int state) { script_shift = state; }
void con_script_on_empty(std::function<void()> fn) { on_empty = std::move(fn); }
void con_script_on_read(std::function<void()> fn) { on_read = std::move(fn); }
const std::vector<con_tone>& con_script_tones() { return tones; }

// Takes the row first, while inside() takes the column first. Off the screen it gives a zero cell,
// which con_row_text adds as a NUL byte.
con_cell con_cell_at(int row, int col) { return inside(col, row) ? at(row, col) : con_cell{0, 0}; }

std::string con_row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += char(con_cell_at(row, c).ch);
    return s;
}

void con_mono_reverse(uint8_t attr) { term_mono_reverse(attr, true); }

void con_mono_reverse_clear() {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int a = 0; a < 256; ++a) term_mono_reverse(uint8_t(a), false);
}
