/*
 * Runs a program on a pseudo-terminal and feeds what it writes into a libvterm screen, which tests
 * then query cell by cell. vt_start must succeed first, since the other calls use the descriptor,
 * process and terminal it stores in the vterm_run. The screen changes only when bytes are pumped
 * or fed in, so a query shows the state as of the last pump. vt_finish collects the exit status,
 * and vt_free releases everything and resets the struct.
 */
#include "vterm_harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/cp437.h"

namespace {

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* r = static_cast<vterm_run*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) r->cursor_visible = val->boolean;
    return 0;
}

// Terminal replies, such as a cursor position report, go back to the program as if typed. libvterm
// calls this while it parses input, so a query is answered only during a pump or feed.
void answer(const char* s, size_t len, void* user) {
    auto* r = static_cast<vterm_run*>(user);
    ssize_t w = write(r->fd, s, len);
    (void)w;
}

}  // namespace

bool vt_start(vterm_run& r, const std::vector<std::string>& argv, int rows, int cols,
              const std::vector<std::string>& env, const std::string& cwd) {
    r.rows = rows;
    r.cols = cols;
    struct winsize ws {};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    r.pid = forkpty(&r.fd, nullptr, nullptr, &ws);
    if (r.pid < 0) return false;
    if (r.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        for (auto& e : env) putenv(strdup(e.c_str()));
        // The change of directory comes before execv, so a relative argv[0] is resolved from cwd.
        // Exit codes 126 and 127 reach the caller through vt_finish, not through vt_start's
        // result.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    r.vt = vterm_new(rows, cols);
    vterm_set_utf8(r.vt, 1);
    vterm_output_set_callback(r.vt, answer, &r);
    r.vs = vterm_obtain_screen(r.vt);
    // libvterm keeps this pointer and &r, so the table is static and r must stay at one address
    // until vt_free.
    static VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c;
        std::memset(&c, 0, sizeof c);
        c.settermprop = on_termprop;
        return c;
    }();
    vterm_screen_set_callbacks(r.vs, &callbacks, &r);
    vterm_screen_enable_altscreen(r.vs, 1);
    vterm_screen_reset(r.vs, 1);
    return true;
}

void vt_pump(vterm_run& r, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        // A negative timeout would make poll wait forever. At 0 the loop still drains whatever is
        // ready, which is why vt_pump(r, 0) is useful.
        if (left < 0) left = 0;
        struct pollfd p {r.fd, POLLIN, 0};
        int n = poll(&p, 1, int(left));
        if (n > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t got = read(r.fd, buf, sizeof buf);
            if (got > 0) {
                vterm_input_write(r.vt, buf, size_t(got));
                continue;
            }
        }
        if (n > 0 && (p.revents & (POLLHUP | POLLERR))) return;
        if (left == 0) return;
    }
}

bool vt_wait_text(vterm_run& r, const std::string& text, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (vt_screen(r).find(text) != std::string::npos) return true;
        vt_pump(r, 20);
    }
    // The last pump may have brought the text just as time ran out.
    return vt_screen(r).find(text) != std::string::npos;
}

void vt_feed(vterm_run& r, const char* bytes, size_t n) { vterm_input_write(r.vt, bytes, n); }

void vt_send(vterm_run& r, const std::string& bytes) {
    ssize_t w = write(r.fd, bytes.data(), bytes.size());
    (void)w;
}

char32_t vt_char(vterm_run& r, int row, int col) {
    VTermScreenCell cell;
    VTermPos pos{row - 1, col - 1};
    if (!vterm_screen_get_cell(r.vs, pos, &cell)) return 0;
    // A cell never written holds 0 and reads as a space; 0 is returned only for a position off the
    // screen.
    return cell.chars[0] ? cell.chars[0] : U' ';
}

std::string vt_row(vterm_run& r, int row) {
    std::string s;
    for (int c = 1; c <= r.cols; ++c) s += utf8_encode(vt_char(r, row, c));
    return s;
}

std::string vt_screen(vterm_run& r) {
    std::string s;
    for (int row = 1; row <= r.rows; ++row) s += vt_row(r, row) + "\n";
    return s;
}

// Red on blue is 1 on 4 here, so to_dos gives 4 on 1 and the result is 1 * 16 + 4 = 20, or 28 with
// bold. Reverse video swaps the two first, giving 65. Default and RGB colours count as 7 on 0; a
// position off the screen gives -1.
int vt_attr(vterm_run& r, int row, int col) {
    VTermScreenCell cell;
    VTermPos pos{row - 1, col - 1};
    if (!vterm_screen_get_cell(r.vs, pos, &cell)) return -1;
    // curses colour order back to the BIOS order
    static const int to_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    auto idx = [](const VTermColor& c, int dflt) {
        if (!VTERM_COLOR_IS_INDEXED(&c) || VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return dflt;
        return int(c.indexed.idx);
    };
    int fg = idx(cell.fg, 7), bg = idx(cell.bg, 0);
    if (cell.attrs.reverse) std::swap(fg, bg);
    int f = to_dos[fg & 7] | (fg >= 8 || cell.attrs.bold ? 8 : 0);
    int b = to_dos[bg & 7];
    return b * 16 + f;
}

bool vt_reverse(vterm_run& r, int row, int col) {
    VTermScreenCell cell;
    VTermPos pos{row - 1, col - 1};
    return vterm_screen_get_cell(r.vs, pos, &cell) && cell.attrs.reverse;
}

void vt_resize(vterm_run& r, int rows, int cols) {
    // Output already waiting was laid out for the old size, so it is parsed before the change.
    vt_pump(r, 0);
    r.rows = rows;
    r.cols = cols;
    vterm_set_size(r.vt, rows, cols);
    struct winsize ws {};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    ioctl(r.fd, TIOCSWINSZ, &ws);
}

int vt_finish(vterm_run& r, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (r.status < 0 && std::chrono::steady_clock::now() < end) {
        int st;
        pid_t p = waitpid(r.pid, &st, WNOHANG);
        if (p == r.pid) {
            r.status = st;
            break;
        }
        // Pumping while waiting keeps the program from blocking on a full terminal buffer.
        vt_pump(r, 20);
    }
    if (r.status < 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &r.status, 0);
        return -1;
    }
    vt_pump(r, 0);
    if (WIFEXITED(r.status)) return WEXITSTATUS(r.status);
    return 128 + WTERMSIG(r.status);
}

void vt_free(vterm_run& r) {
    // A status of 0 or more means the process was already reaped, and its pid may belong to
    // another by now.
    if (r.pid > 0 && r.status < 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &r.status, 0);
    }
    if (r.fd >= 0) close(r.fd);
    if (r.vt) vterm_free(r.vt);
    r = vterm_run{};
}
