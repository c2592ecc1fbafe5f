// The text-mode console: a screen of 80 columns and 24 to 50 rows, each cell
// a code page 437 character and a colour attribute (background * 16 +
// foreground), and a keyboard that gives BIOS key codes (the character, or
// the scan code * 256 for an extended key).
//
// Two back ends: a real terminal (through ncursesw) and a scripted console
// for tests (keys in from a list, cells out).  Rows and columns count from 1.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct con_cell {
    uint8_t ch;
    uint8_t attr;
    bool operator==(const con_cell& o) const { return ch == o.ch && attr == o.attr; }
};

// A terminal of 24 rows works (the file pane shows one row fewer); 25 is the
// usual size and that of the scripted console.
enum { CON_COLS = 80, CON_MIN_ROWS = 24, CON_STD_ROWS = 25, CON_MAX_ROWS = 50 };

// Text modes as the BIOS numbers them; C4350 stands for every mode with more
// than 25 rows.
enum { CON_MODE_C80 = 3, CON_MODE_C4350 = 64 };

enum { CUR_HIDDEN = 0, CUR_UNDERLINE = 1, CUR_BLOCK = 2 };

// Shift state bits as the BIOS keyboard service gives them.
enum { KS_RSHIFT = 0x01, KS_LSHIFT = 0x02, KS_CTRL = 0x04, KS_ALT = 0x08 };

// Exit code when the terminal is too small or is no terminal at all.
enum { CON_EXIT_NO_TERMINAL = 3 };

// Opens the real terminal.  Returns false with a reason when standard input
// or output is no terminal or the terminal is smaller than 80x25.
bool con_open_terminal(std::string* why);
// Opens the scripted console with the given number of rows.
void con_open_scripted(int rows);
// Opens a console without a terminal (batch runs from cron): the cells are
// kept but shown nowhere; a key is the first character of a line of standard
// input (Enter for an empty line), and the end of input reads as Esc.
void con_open_headless();
bool con_is_headless();
// Headless: reads one line of standard input; false at its end.
bool con_getline(std::string& line);
// Puts the terminal back as it was (also done at exit and on fatal signals).
void con_close();
bool con_is_open();
bool con_is_scripted();

int con_rows();
int con_cols();
int con_get_mode();
void con_set_mode(int mode);
uint8_t con_get_attr();
void con_set_attr(uint8_t attr);
void con_clear(uint8_t attr);                 // also homes the cursor
void con_gotoxy(int col, int row);
int con_wherex();
int con_wherey();
void con_cursor(int shape);
int con_cursor_shape();

// Writing at the cursor in the current attribute.  "\r" returns to column 1,
// "\n" moves down a row, "\a" sounds the bell; nothing scrolls, and writing
// the last cell leaves the cursor there.
void con_putch(uint8_t ch);
void con_puts(const char* s);
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writing as a teletype does, for the scrolling reports: "\r" returns to
// column 1, "\n" starts the next row, and past the last row the screen
// scrolls up one row (the new row blank in the attribute).
void con_tty_puts(const char* s, uint8_t attr);
// Blanks the cursor's row in the attribute and returns to column 1.
void con_clear_row(uint8_t attr);

// Rectangles of cells, left/top/right/bottom inclusive, row by row.
void con_puttext(int left, int top, int right, int bottom, const con_cell* cells);
void con_gettext(int left, int top, int right, int bottom, con_cell* cells);

bool con_kbhit();
// The terminal's resizes come as a key to the loop that lays the screen out
// again: with KEYS_AND_RESIZES, a resize to a size that works (80x24 or
// more) with another number of rows gives CON_KEY_RESIZED, and con_rows()
// the new count.  A loop that reads KEYS_ONLY leaves it for that one; its
// screen shows as it was, as far as the rows hold it.
enum con_keys_wanted { KEYS_ONLY, KEYS_AND_RESIZES };
enum { CON_KEY_RESIZED = 0xFE00 };
int con_getkey(con_keys_wanted wanted = KEYS_ONLY);
// The key con_getkey would give now, left for it; -1 when none is waiting.
int con_peekkey();
int con_shift_state();
void con_sound(int hz, int ms);
void con_delay(int ms);
// Sends what changed to the terminal (done before every key read).
void con_flush();
// On a terminal without colours, or with NO_COLOR set, cells of the marked
// attributes show in reverse video and all others plain (the highlight bar
// and the input field are marked); clear takes every mark off.
void con_mono_reverse(uint8_t attr);
void con_mono_reverse_clear();

// Around an outside program: leave the screen to it, then take it back
// (the caller redraws).
void con_suspend();
void con_resume();

// --- Scripted console (tests) ---------------------------------------------
void con_script_keys(const std::vector<int>& keys);
void con_script_key(int key);
size_t con_script_pending();
void con_script_shift(int state);
// Called when a key is read and none is left; it may queue more keys.  When
// the queue is still empty afterwards the read gives Esc.
void con_script_on_empty(std::function<void()> fn);
// Called before each key is taken (the screen as the operator would see it).
void con_script_on_read(std::function<void()> fn);
con_cell con_cell_at(int row, int col);
std::string con_row_text(int row, int from = 1, int to = CON_COLS);
struct con_tone {
    int hz, ms;
};
const std::vector<con_tone>& con_script_tones();
