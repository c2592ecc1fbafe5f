// Runs a real program on a pseudo-terminal and keeps its screen in an
// in-process virtual terminal, so that tests can read characters and colours.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct VTerm;
struct VTermScreen;

struct vterm_run {
    pid_t pid = -1;
    int fd = -1;
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    int rows = 25, cols = 80;
    int status = -1;  // wait status once the program ended
    bool cursor_visible = true;
};

// Starts argv[0] with the given environment additions (NAME=value).
bool vt_start(vterm_run& r, const std::vector<std::string>& argv, int rows, int cols,
              const std::vector<std::string>& env = {}, const std::string& cwd = "");
// Reads what the program wrote for up to `ms` milliseconds.
void vt_pump(vterm_run& r, int ms);
// Pumps until the screen holds `text` or `ms` pass.
bool vt_wait_text(vterm_run& r, const std::string& text, int ms = 5000);
void vt_send(vterm_run& r, const std::string& bytes);
// Feeds bytes read by the caller to the virtual terminal.
void vt_feed(vterm_run& r, const char* bytes, size_t n);
std::string vt_row(vterm_run& r, int row);        // 1-based, UTF-8
std::string vt_screen(vterm_run& r);
char32_t vt_char(vterm_run& r, int row, int col);  // 1-based
// The cell's colours as a BIOS attribute (background * 16 + foreground).
int vt_attr(vterm_run& r, int row, int col);
// Whether the cell is shown in reverse video.
bool vt_reverse(vterm_run& r, int row, int col);
// Gives the terminal a new size (the program gets SIGWINCH).
void vt_resize(vterm_run& r, int rows, int cols);
// Waits for the program to end; returns its exit code, 128 + signal, or -1.
int vt_finish(vterm_run& r, int ms = 5000);
void vt_free(vterm_run& r);
