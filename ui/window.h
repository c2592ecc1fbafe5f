// Windows: a single-line frame with a shadow, saving the cells beneath it;
// messages, questions and prompts, and the error front end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

enum { MB_WAIT = 0, MB_OPEN = 1, MB_CLOSE = 2, MB_INPUT = 3, MB_LIST = 4, MB_LIST_REDRAW = 5 };
enum { EB_QUIET = 0, EB_NOTE = 1, EB_FATAL = 3, EB_ASK = 4 };

// Marks the place of an input field in a window's text.
constexpr char field_marker = '\373';
// Stands first in a window's line that was cut from the left to fit the
// screen (a left-pointing triangle).
constexpr uint8_t window_cut_mark = 0x11;

enum { SAVE_SLOTS = 10, EXIT_FATAL = 14, EXIT_NO_WINDOW_MEMORY = 65 };

struct save_stack {
    con_cell* buf[SAVE_SLOTS];
    uint8_t col[SAVE_SLOTS], width[SAVE_SLOTS], row[SAVE_SLOTS], height[SAVE_SLOTS];
    int16_t top;
    save_stack();
    bool push(int column, int w, int r, int h);
    void pop();
};
extern save_stack Pu_save;

// Modes MB_WAIT, MB_OPEN, MB_CLOSE.
int msg_box(const std::string& text, const std::string& hint, int mode);
// Mode MB_INPUT: edits `buffer` in a field of `field_len` cells; the text
// is in encoding `cs` (CS_CP437 or CS_UTF8 of platform/charset).
int msg_box(const std::string& text, const std::string& hint, int mode, int field_len, std::string& buffer,
            int cs = 0);
// Modes MB_LIST and MB_LIST_REDRAW: row `selected` of the text highlighted,
// the window placed at `column`, `row`.
int msg_box(const std::string& text, const std::string& hint, int mode, int selected, int column, int row);

// Formats a message (at most 1500 characters) and shows it at a level.
int error_box(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Whether an operator watches the screen (a session on a terminal, not a
// batch run, a tool or a script).
bool operator_sees_screen();
// A note for whoever reads the run: a window a key closes in a session on
// the screen, else a line on the error stream (the log of a batch run).
void note_to_operator(const std::string& text);
// The fatal level: the message, then the end of the program (of the area,
// in a batch run over all areas).
[[noreturn]] void fatal_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// What a fatal message says follows it: "\nAborting program..." unless set
// otherwise (the batch driver, which goes on with the next area).
void error_box_fatal_ending(const char* text);

// A window's text as the error stream shows it without a terminal: code
// page 437 characters as UTF-8, control bytes as their glyphs.
std::string printable(const std::string& s);
// A host file name or path as windows and logs show it: its characters as
// screen cells (a UTF-8 name shows its letters), in double quotes when it
// holds a blank, so that the reader sees where a long name begins and ends.
std::string shown_name(const std::string& name);

// Start-up text mode and attribute back, screen cleared, cursor shown.
void restore_console();

// Window geometry (exposed for the menus): width and height from the text.
void window_size(const std::string& text, const std::string& hint, int field_len, int* width, int* height);
