// Windows, message boxes and the error front end.
#include "ui/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/text_format.h"
#include "ui/field.h"
#include "ui/screen.h"

// Draws message, input and list windows over the console and puts back what they covered.
// msg_box() is the way in: draw() saves the cells below on this stack, composes frame, text and
// shadow, and writes them in one go. Closing serves the top of the stack, so windows have to close
// in the reverse order of opening. The error functions build on msg_box() and decide whether the
// program goes on. Without a terminal, waiting and input boxes become lines on stderr with answers
// read from the console layer.
save_stack Pu_save;

// top is the index of the newest saved window; -1 means there is none.
save_stack::save_stack() : buf{}, col{}, width{}, row{}, height{}, top(-1) {}

// Reserves room for w * h cells and records their place; the caller fills in the cells. A full
// stack and a failed allocation both return false and leave the stack as it was. On success the
// stack owns the buffer until pop().
bool save_stack::push(int column, int w, int r, int h) {
    con_cell* b = top + 1 < SAVE_SLOTS ? new (std::nothrow) con_cell[size_t(w * h)] : nullptr;
    if (!b) {
        std::fputs("Could not obtain storage in 'Pu_save'\n", stderr);
        return false;
    }
    ++top;
    buf[top] = b;
    col[top] = uint8_t(column);
    width[top] = uint8_t(w);
    row[top] = uint8_t(r);
    height[top] = uint8_t(h);
    return true;
}

// Frees the newest buffer without drawing it, so put_back_top() has to run first. An empty stack
// is left alone.
void save_stack::pop() {
    if (top < 0) return;
    delete[] buf[top];
    buf[top] = nullptr;
    --top;
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // The newline is tested first, since it lies below 32 and would otherwise come out as a
        // code page 437 symbol.
        if (c == '\n') out += '\n';
        else if (c == uint8_t(field_marker)) continue;
        else if (c < 32 || c >= 127) out += cp437_utf8(c);
        else out += char(c);
    }
    return out;
}

std::string shown_name(const std::string& name) {
    std::string cells = name_cells(name);
    if (name.find(' ') == std::string::npos) return cells;
    return "\"" + cells + "\"";
}

namespace {

// Field cell of the latest window drawn.
int field_col = 0, field_row = 0;

void put_back_top() {
    int t = Pu_save.top;
    if (t < 0) return;
    con_puttext(Pu_save.col[t], Pu_save.row[t], Pu_save.col[t] + Pu_save.width[t] - 1,
                Pu_save.row[t] + Pu_save.height[t] - 1, Pu_save.buf[t]);
}

// A window is at most 80 columns wide: a line longer than its interior can
// hold (a long path) keeps its end, cut from the left, with a mark in its
// first column.
std::string fit_to_screen(const std::string& text) {
    std::string out;
    size_t at = 0;
    // The end itself is still a valid start, so an empty text, or the empty line after a final
    // newline, passes once before end + 1 ends the loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string line = text.substr(at, end - at);
        // A line that ends in a newline counts one column more in the
        // window's width; the interior of an 80-column window has 77.
        size_t room = ended ? 76 : 77;
        // A line of 90 bytes with a newline becomes the mark and its last 75 bytes, 76 in all;
        // window_size() adds 1 for the newline and 3 for frame and shadow, which makes 80. A line
        // with the field marker stays whole, as the cut could remove the marker.
        if (line.size() > room && line.find(field_marker) == std::string::npos)
            line = std::string(1, char(window_cut_mark)) + line.substr(line.size() - (room - 1));
        out += line;
        if (ended) out += '\n';
        at = end + 1;
    }
    return out;
}

// Draws a window; `selected` >= 0 highlights that text row.
void draw(const std::string& text_in, const std::string& hint, int mode, int field_len, int selected, int column,
          int row) {
    std::string text = fit_to_screen(text_in);
    int width, height;
    window_size(text, hint, field_len, &width, &height);
    int left, top;
    if (mode == MB_LIST || mode == MB_LIST_REDRAW) {
        // A list that would pass the right edge is moved left: column 60 and width 30 give 50.
        left = column + width >= 80 ? 80 - width : column;
        top = row;
    } else {
        // Centred, counting from 1: a width of 57 starts at column 12, a width of 80 at column 1.
        left = (80 - width) / 2 + 1;
        top = (screen_rows - height) / 2 + 1;
    }
    // A redraw keeps the cells saved at the first drawing, as reading the screen again would save
    // the list itself. It indexes them by its own width, so it needs the same size and place as
    // that drawing.
    if (mode != MB_LIST_REDRAW) {
        // Without the saved cells the window could not be taken off again, so its text goes to
        // stderr and the program ends.
        if (!Pu_save.push(left, width, top, height)) {
            std::fprintf(stderr, "%s\n", printable(text).c_str());
            proc_exit(EXIT_NO_WINDOW_MEMORY);
        }
        con_gettext(left, top, left + width - 1, top + height - 1, Pu_save.buf[Pu_save.top]);
    }
    const con_cell* saved = Pu_save.top >= 0 ? Pu_save.buf[Pu_save.top] : nullptr;
    std::vector<con_cell> cells(size_t(width * height));
    auto under = [&](int i, int j) { return saved ? saved[i * width + j] : con_cell{' ', 0x07}; };
    size_t tp = 0;
    bool text_done = false;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            con_cell& c = cells[size_t(i * width + j)];
            c.attr = attr_popup;
            // The shadow lies one column right of the frame and one row below it. These two
            // corners belong to neither and show what was there before.
            if ((i == 0 && j == width - 1) || (i == height - 1 && j == 0)) {
                c = under(i, j);
            } else if (j == width - 1 || i == height - 1) {
                c = con_cell{under(i, j).ch, attr_shadow};
            } else if (i == 0) {
                c.ch = j == 0 ? 0xDA : (j == width - 2 ? 0xBF : 0xC4);
            } else if (i == height - 2) {
                // The hint is written into the bottom frame line from column 1. window_size() made
                // the interior at least as wide as the hint, so it stops short of the corner.
                if (j == 0) c.ch = 0xC0;
                else if (j == width - 2) c.ch = 0xD9;
                else c.ch = size_t(j) <= hint.size() ? uint8_t(hint[size_t(j - 1)]) : 0xC4;
            } else if (j == 0 || j == width - 2) {
                c.ch = 0xB3;
            } else {
                c.ch = ' ';
                // selected counts text rows from 0, while row 0 of the window is the frame.
                if (selected >= 0 && i == selected + 1) c.attr = attr_popup_rev;
                if (!text_done && tp < text.size() && text[tp] != '\n') {
                    // The marker's cell stays blank; its place is kept for edit_field(), which
                    // draws the field there.
                    if (text[tp] == field_marker) {
                        field_col = left + j;
                        field_row = top + i;
                    } else {
                        c.ch = uint8_t(text[tp]);
                    }
                    ++tp;
                }
            }
        }
        // Next interior row: pass over the line's newline.
        if (i >= 1 && i < height - 2) {
            // The cells stop at a newline without taking it, which leaves the rest of the row
            // blank; here it is passed once, so the next row starts with the next line.
            if (tp < text.size() && text[tp] == '\n') ++tp;
            else if (tp >= text.size()) text_done = true;
        }
    }
    con_puttext(left, top, left + width - 1, top + height - 1, cells.data());
}

// Without a terminal the log shows the question and what was taken for its
// answer (a line of standard input; its end is a key that is not Y).
int read_headless_answer(const std::string& text, const std::string& hint) {
    std::fprintf(stderr, "%s\n", printable(text).c_str());
    int key = con_getkey();
    if (!hint.empty()) {
        std::string taken;
        // The hint decides how the key is logged. The EB_ASK hint of error_box() holds 'Y' in
        // quotes, so a key other than Y or y is logged as N, which is also how error_box() takes
        // it.
        bool yes_no = hint.find("'Y'") != std::string::npos || hint.find("(Y or N)") != std::string::npos;
        if (yes_no) taken = key == 'y' || key == 'Y' ? "Y" : "N";
        else if (key == 13) taken = "Enter";
        else if (key == 27) taken = "Esc";
        else if (key > 32 && key < 127) taken = std::string(1, char(key));
        else taken = "key " + std::to_string(key);
        std::fprintf(stderr, "(no terminal: answered %s)\n", taken.c_str());
    }
    std::fflush(stderr);
    return key;
}

const char* fatal_ending = "\nAborting program...";

}  // namespace

// The width is the widest line or the hint, plus two frame sides and the shadow; the height is the
// newlines plus the first text row, two frame rows and the shadow. The marker counts as field_len
// cells. A prompt of 53 characters and a newline, above a field of 50, gives 57 by 5.
void window_size(const std::string& text, const std::string& hint, int field_len, int* width, int* height) {
    int widest = int(hint.size()), len = 0, lines = 0;
    for (char c : text) {
        if (c == '\n') {
            widest = std::max(widest, len + 1);
            len = 0;
            ++lines;
        } else {
            len += c == field_marker ? field_len : 1;
        }
    }
    widest = std::max(widest, len);
    *width = widest + 3;
    *height = lines + 4;
}

// MB_WAIT is complete in itself and returns the key. MB_OPEN leaves the window and its saved cells
// in place until an MB_CLOSE; a close with nothing saved does nothing.
int msg_box(const std::string& text, const std::string& hint, int mode) {
    switch (mode) {
    case MB_WAIT: {
        if (con_is_headless()) return read_headless_answer(text, hint);
        draw(text, hint, mode, 0, -1, 0, 0);
        int key = con_getkey();
        put_back_top();
        Pu_save.pop();
        return key;
    }
    case MB_OPEN:
        draw(text, hint, mode, 0, -1, 0, 0);
        // A "please wait" window is seen while the work goes on, not at the
        // next key read.
        con_flush();
        return 0;
    case MB_CLOSE:
        put_back_top();
        Pu_save.pop();
        return 0;
    default:
        return 0;
    }
}

int msg_box(const std::string& text, const std::string& hint, int mode, int field_len, std::string& buffer, int cs) {
    if (mode != MB_INPUT) return msg_box(text, hint, mode);
    if (con_is_headless()) {
        std::fprintf(stderr, "%s\n", printable(text).c_str());
        std::fflush(stderr);
        std::string answer;
        // When no line can be read, the buffer keeps the text it came with, so the offered default
        // becomes the answer.
        if (con_getline(answer)) {
            // The line comes in the terminal's encoding (UTF-8 when its bytes are).
            buffer = text_convert(answer, guess_charset(answer), cs);
            size_t keep = 0;
            for (int n = 0; n < field_len && keep < buffer.size(); ++n) {
                char32_t c;
                // The field length counts characters, not bytes: in UTF-8 with a length of 3,
                // "éabc" keeps 4 bytes. Where no sequence is recognised, one byte counts as a
                // character.
                size_t len = cs == CS_UTF8 ? utf8_sequence(std::string_view(buffer).substr(keep), &c) : 1;
                keep += len ? len : 1;
            }
            buffer.resize(keep);
        }
        size_t b = buffer.find_first_not_of(' '), e = buffer.find_last_not_of(' ');
        buffer = b == std::string::npos ? std::string() : buffer.substr(b, e - b + 1);
        return 0;
    }
    // draw() sets these when it meets the marker and edit_field() then reads them, so the order of
    // these steps matters.
    field_col = field_row = 0;
    draw(text, hint, mode, field_len, -1, 0, 0);
    edit_field(buffer, field_len, field_col, field_row, cs);
    put_back_top();
    Pu_save.pop();
    return 0;
}

// Returns at once and leaves the window open: MB_LIST_REDRAW moves the highlight, MB_CLOSE takes
// the window off.
int msg_box(const std::string& text, const std::string& hint, int mode, int selected, int column, int row) {
    if (mode != MB_LIST && mode != MB_LIST_REDRAW) return msg_box(text, hint, mode);
    draw(text, hint, mode, 0, selected, column, row);
    return 0;
}

void restore_console() {
    con_set_mode(start_mode);
    con_set_attr(start_attr);
    con_clear(start_attr);
    con_cursor(CUR_UNDERLINE);
}

// Keeps the pointer and not a copy, so the text has to live as long as a fatal box may use it.
// Null brings back the default ending.
void error_box_fatal_ending(const char* text) { fatal_ending = text ? text : "\nAborting program..."; }

namespace {
// The box comes before restore_console(), which clears the screen and would wipe the message
// before it was read.
[[noreturn]] void end_fatally(std::string text) {
    text += fatal_ending;
    msg_box(text, "Hit <Enter> to continue", MB_WAIT);
    restore_console();
    proc_exit(EXIT_FATAL);
}
}  // namespace

void fatal_box(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vprintf(fmt, ap);
    va_end(ap);
    end_fatally(text);
}

bool operator_sees_screen() { return con_is_open() && !con_is_headless() && !con_is_scripted(); }

void note_to_operator(const std::string& text) {
    if (operator_sees_screen()) {
        // The text goes through "%s" because error_box() takes a format; a percent sign in the
        // text would otherwise be read as a conversion.
        error_box(EB_NOTE, "%s", text.c_str());
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

int error_box(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vprintf(fmt, ap);
    va_end(ap);
    switch (level) {
    case EB_QUIET:
        // This window stays open after the return, and the caller takes it off with MB_CLOSE.
        return msg_box(text, "", MB_OPEN);
    case EB_FATAL:
        // end_fatally() does not return, so control cannot run on into EB_ASK.
        end_fatally(text);
    case EB_ASK: {
        int key = msg_box(text, "Hit 'Y' to continue or 'N' to exit", MB_WAIT);
        // Only Y or y returns to the caller. Other keys, Enter and Esc included, end the program
        // without the fatal ending text.
        if (key == 'Y' || key == 'y') return key;
        restore_console();
        proc_exit(EXIT_FATAL);
    }
    default:
        return msg_box(text, "Hit <Enter> to continue", MB_WAIT);
    }
}
