// The console on a real terminal, through ncursesw.
//
// ncurses gives us terminfo, the terminal's own key sequences and its modes;
// we keep a copy of what was last shown so that only changed cells are sent,
// and map every key through the one table in keymap.cpp.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/console_term.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/keymap.h"
#include "platform/process.h"

namespace {

SCREEN* term_screen = nullptr;
bool active = false;          // in program mode (not suspended)
bool have_termios = false;
struct termios saved_termios;
char exit_seq[256];           // rmcup, sgr0, cnorm: sent from signal handlers
size_t exit_seq_len = 0;
con_cell shown[CON_MAX_ROWS * CON_COLS];
bool shown_valid = false;
int shown_shape = -1;
int pushed_back = -1;         // a second Esc read while looking for Alt
int term_fd_in = 0, term_fd_out = 1;

// BIOS colour order to curses colour order.
const short dos_to_curses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
bool pair_ready[1 + 16 * 8];
bool use_colour = false;     // the terminal has colours and NO_COLOR is not set
bool mono_reverse[256];      // attributes shown in reverse video without colours

void restore_from_signal() {
    if (have_termios) tcsetattr(term_fd_in, TCSANOW, &saved_termios);
    if (exit_seq_len) {
        ssize_t w = write(term_fd_out, exit_seq, exit_seq_len);
        (void)w;
    }
}

// The rest of an escape sequence after ESC and `intro`, as far as it has
// come (bytes of one sequence arrive together; a short wait covers a split).
// False when nothing follows `intro`: it was Alt with that key.  Otherwise
// *code is the key, 0 for a sequence that names none.
bool read_sequence(char intro, int* code) {
    std::string seq = std::string("\x1b") + intro;
    auto next = [&](int ms, wint_t* w) {
        wtimeout(stdscr, ms);
        int r = wget_wch(stdscr, w);
        return r == OK;
    };
    wint_t w = 0;
    if (!next(0, &w) && !next(25, &w)) return false;
    *code = 0;
    if (intro == ']' || intro == 'P') {
        // OSC and DCS: up to BEL or ESC \ (String Terminator).
        for (int n = 0; n < 4096; ++n) {
            if (w == 7) break;
            if (w == 27) {
                next(25, &w);
                break;
            }
            if (!next(25, &w)) break;
        }
        return true;
    }
    seq += char(w);
    if (intro == 'O') {
        while (w >= '0' && w <= '9' && seq.size() < 8 && next(25, &w)) seq += char(w);
        *code = bios_key_from_sequence(seq);
        return true;
    }
    // CSI: parameter and intermediate bytes, then a final byte.  The Linux
    // console's F1 to F5 are ESC [ [ A to E.
    if (w == '[') {
        if (next(25, &w)) seq += char(w);
        *code = bios_key_from_sequence(seq);
        return true;
    }
    while (!(w >= 0x40 && w <= 0x7E) && seq.size() < 32 && next(25, &w)) seq += char(w);
    *code = bios_key_from_sequence(seq);
    return true;
}

void restore_if_attached() {
    if (term_screen) restore_from_signal();
}

void at_exit_restore() {
    if (term_screen && active) {
        endwin();
        active = false;
    }
}

void add_exit_string(const char* cap) {
    char* s = tigetstr(const_cast<char*>(cap));
    if (!s || s == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(s);
    if (exit_seq_len + n >= sizeof exit_seq) return;
    std::memcpy(exit_seq + exit_seq_len, s, n);
    exit_seq_len += n;
}

void install_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    std::atexit(at_exit_restore);
    proc_on_fatal_signal(restore_if_attached);
    proc_install_signal_handlers();
}

void set_modes() {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(40);
    use_colour = has_colors() && !std::getenv("NO_COLOR");
    if (use_colour) start_color();
    std::memset(pair_ready, 0, sizeof pair_ready);
    shown_valid = false;
    shown_shape = -1;
}

// Colour pair and video attributes for a BIOS attribute.
void colour_of(uint8_t a, short* pair, attr_t* attrs) {
    *attrs = A_NORMAL;
    *pair = 0;
    if (!use_colour) {
        // Without colours the frame and text are plain; only the attributes
        // that mark the highlight bar and the input field are reversed.
        if (mono_reverse[a]) *attrs |= A_REVERSE;
        return;
    }
    int fg = a & 15, bg = (a >> 4) & 7;
    short cfg = dos_to_curses[fg & 7];
    if (fg & 8) {
        if (COLORS >= 16) cfg = short(cfg + 8);
        else *attrs |= A_BOLD;
    }
    int idx = COLORS >= 16 ? 1 + fg * 8 + bg : 1 + (fg & 7) * 8 + bg;
    if (idx >= COLOR_PAIRS) return;
    if (!pair_ready[idx]) {
        init_pair(short(idx), cfg, dos_to_curses[bg]);
        pair_ready[idx] = true;
    }
    *pair = short(idx);
}

bool pending_open = false;

void open_common() {
    set_modes();
    exit_seq_len = 0;
    add_exit_string("rmcup");
    add_exit_string("sgr0");
    add_exit_string("cnorm");
    install_handlers();
    active = true;
}

// Takes the terminal over (once, on first use).
bool ensure_started() {
    if (term_screen) return true;
    if (!pending_open) return false;
    pending_open = false;
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    have_termios = tcgetattr(0, &saved_termios) == 0;
    term_fd_in = 0;
    term_fd_out = 1;
    std::fflush(stdout);
    std::fflush(stderr);
    term_screen = newterm(nullptr, stdout, stdin);
    if (!term_screen) {
        std::fputs("Kestrel cannot use this terminal.\n", stderr);
        std::exit(CON_EXIT_NO_TERMINAL);
    }
    open_common();
    return true;
}

}  // namespace

void term_mono_reverse(uint8_t attr, bool on) { mono_reverse[attr] = on; }

bool term_open(std::string* why, int* rows) {
    if (!isatty(0) || !isatty(1)) {
        if (why) *why = "Kestrel needs a terminal: its standard input and output are not one.";
        return false;
    }
    int err = 0;
    const char* type = std::getenv("TERM");
    if (setupterm(nullptr, 1, &err) != OK) {
        if (why) *why = std::string("Kestrel cannot use the terminal type '") + (type ? type : "") + "'.";
        return false;
    }
    int n_cols = tigetnum(const_cast<char*>("cols")), n_lines = tigetnum(const_cast<char*>("lines"));
    del_curterm(cur_term);
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        n_cols = ws.ws_col;
        n_lines = ws.ws_row;
    }
    if (n_cols < CON_COLS || n_lines < CON_MIN_ROWS) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "Kestrel needs a terminal of at least %d columns and %d rows; this one has %d columns and %d rows.",
                      CON_COLS, CON_MIN_ROWS, n_cols, n_lines);
        if (why) *why = buf;
        return false;
    }
    // The terminal is taken over when the screen is first shown, so that
    // whatever the program writes on its output streams before that (profile
    // errors, batch progress) stays on the operator's screen.
    pending_open = true;
    *rows = n_lines > CON_MAX_ROWS ? CON_MAX_ROWS : n_lines;
    return true;
}

static std::string locale_before_test;  // put back when the test's terminal closes

bool term_attach_for_test(FILE* in, FILE* out, const char* type) {
    const char* was = std::setlocale(LC_ALL, nullptr);
    locale_before_test = was ? was : "C";
    std::setlocale(LC_ALL, "C.UTF-8");
    term_screen = newterm(type, out, in);
    if (!term_screen) return false;
    have_termios = false;
    term_fd_in = fileno(in);
    term_fd_out = fileno(out);
    set_modes();
    active = true;
    pushed_back = -1;
    return true;
}

void term_close() {
    pending_open = false;
    if (!term_screen) return;
    if (active) endwin();
    active = false;
    delscreen(term_screen);
    term_screen = nullptr;
    if (!locale_before_test.empty()) {
        std::setlocale(LC_ALL, locale_before_test.c_str());
        locale_before_test.clear();
    }
}

namespace {

int shown_rows = 0, shown_col = 1, shown_row = 1, wanted_shape = CUR_HIDDEN;
bool too_small = false;  // the notice of the size needed is up

void put_cell(int r, int c, const con_cell& cell) {
    wchar_t wc[2] = {wchar_t(cp437_to_unicode(cell.ch)), 0};
    short pair;
    attr_t attrs;
    colour_of(cell.attr, &pair, &attrs);
    cchar_t cc;
    setcchar(&cc, wc, attrs, pair, nullptr);
    mvadd_wch(r, c, &cc);  // the bottom-right cell reports ERR but is drawn
}

// After a resize: the screen again at once (as much of it as the rows
// hold, until the program lays it out for them), or, in a terminal too
// small for any screen, one line saying what size it needs.
void repaint_after_resize() {
    too_small = COLS < CON_COLS || LINES < CON_MIN_ROWS;
    erase();
    if (too_small) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "Needs %dx%d; this is %dx%d", CON_COLS, int(CON_MIN_ROWS), COLS, LINES);
        attrset(A_NORMAL);
        mvaddnstr(0, 0, buf, COLS > 0 ? COLS : 1);
        curs_set(0);
        shown_shape = -1;
    } else {
        for (int r = 0; r < shown_rows && r < LINES; ++r)
            for (int c = 0; c < CON_COLS; ++c) put_cell(r, c, shown[r * CON_COLS + c]);
        curs_set(wanted_shape == CUR_HIDDEN ? 0 : 1);
        shown_shape = -1;
        move(shown_row - 1, shown_col - 1);
    }
    clearok(curscr, TRUE);
    refresh();
}

}  // namespace

int term_rows() { return LINES > CON_MAX_ROWS ? CON_MAX_ROWS : LINES; }

void term_show(const con_cell* cells, int rows, int cur_col, int cur_row, int shape) {
    if (!ensure_started() || !active) return;
    if (rows != shown_rows) {
        // Laid out for another number of rows: everything is sent again.
        shown_valid = false;
        if (!too_small) erase();
        clearok(curscr, TRUE);
    }
    shown_rows = rows;
    shown_col = cur_col;
    shown_row = cur_row;
    wanted_shape = shape;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < CON_COLS; ++c) {
            int i = r * CON_COLS + c;
            if (shown_valid && shown[i] == cells[i]) continue;
            shown[i] = cells[i];
            if (!too_small) put_cell(r, c, cells[i]);
        }
    }
    shown_valid = true;
    if (too_small) return;  // the notice stays until the terminal is large enough
    if (shape != shown_shape) {
        // cnorm first: under tmux and screen cvvis alone does not undo civis.
        curs_set(shape == CUR_HIDDEN ? 0 : 1);
        if (shape == CUR_BLOCK) curs_set(2);
        shown_shape = shape;
    }
    move(cur_row - 1, cur_col - 1);
    refresh();
}

namespace {

int read_key(bool wait) {
    if (pushed_back >= 0) {
        int k = pushed_back;
        pushed_back = -1;
        return k;
    }
    int failures = 0;
    for (;;) {
        wtimeout(stdscr, wait ? -1 : 0);
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) {
            if (!wait) return -1;
            // Input is gone (terminal hung up): end as on SIGHUP.
            if (++failures > 100) raise(SIGHUP);
            continue;
        }
        failures = 0;
        if (r == KEY_CODE_YES) {
            if (wc == KEY_RESIZE) {
                repaint_after_resize();
                if (!too_small && term_rows() != shown_rows) return TERM_RESIZED;
                continue;
            }
            int code = bios_key(true, keyname(int(wc)), 0, false);
            if (code) return code;
            if (!wait) return -1;
            continue;
        }
        if (wc == 27) {
            // Alt arrives as Esc followed at once by the key.
            wtimeout(stdscr, 0);
            wint_t w2 = 0;
            int r2 = wget_wch(stdscr, &w2);
            if (r2 == ERR) return 27;
            if (r2 == OK && w2 == 27) {
                pushed_back = 27;
                return 27;
            }
            if (r2 == OK && (w2 == '[' || w2 == 'O' || w2 == ']' || w2 == 'P')) {
                // A sequence the terminal description does not name: decoded
                // here, or dropped whole; never read as Alt and loose keys.
                int code = 0;
                if (read_sequence(char(w2), &code)) {
                    if (code) return code;
                    if (!wait) return -1;
                    continue;
                }
            }
            bool fn = r2 == KEY_CODE_YES;
            int code = bios_key(fn, fn ? keyname(int(w2)) : nullptr, unsigned(w2), true);
            if (code) return code;
            if (!wait) return -1;
            continue;
        }
        int code = bios_key(false, nullptr, unsigned(wc), false);
        if (code) return code;
        if (!wait) return -1;
    }
}

}  // namespace

int term_read_key(bool wait) {
    if (!ensure_started()) return wait ? 27 : -1;
    for (;;) {
        int key = read_key(wait);
        // While the notice hides the screen, no key acts on what cannot be
        // seen: each is dropped with a beep, and never comes back.  Alt+X
        // still ends the program.
        if (key == -1 || key == TERM_RESIZED || !too_small || key == KEY_BIOS_ALT_X) return key;
        beep();
        if (!wait) return -1;
    }
}

void term_beep() {
    if (ensure_started() && active) beep();
}

namespace {
void put_cap(const char* cap) {
    char* s = tigetstr(const_cast<char*>(cap));
    if (s && s != reinterpret_cast<char*>(-1)) putp(s);
}
}  // namespace

// An outside program runs on a clean screen of its own: the terminal's
// alternate screen, cleared, in the terminal's normal modes.  The normal
// screen the operator had before Kestrel stays as it was, and comes back
// at exit.
void term_suspend() {
    if (!term_screen || !active) return;
    def_prog_mode();
    put_cap("sgr0");
    put_cap("clear");
    put_cap("rmkx");
    put_cap("cnorm");
    std::fflush(stdout);
    reset_shell_mode();
    active = false;
}

void term_resume() {
    if (!term_screen || active) return;
    reset_prog_mode();
    put_cap("smkx");
    active = true;
    shown_valid = false;
    shown_shape = -1;
    clearok(curscr, TRUE);
}
