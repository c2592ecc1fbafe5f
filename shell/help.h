// The help viewer: the manual, KESTREL.DOC, in a full-screen window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum { HELP_MAX_LINES = 2700, EXIT_HELP = 69 };
// Where a help file lies: a DOS path on the board's drives, or the host path
// of the manual that came with the programs (which may lie on no drive).
enum help_place { HELP_ON_DRIVES, HELP_SHIPPED };

struct HELPME {
    std::string file_name;
    std::string title;
    int left = 1, top = 1, right = 80, bottom = 25;
    uint8_t text_attr = 0x30, frame_attr = 0x31;
    std::vector<char*> lines;   // null entries are page breaks
    long top_line = -1;

    void load(const std::string& file, const std::string& window_title, int l, int t, int r, int b, int text_colour,
              int frame_colour, int background, help_place place = HELP_ON_DRIVES);
    // Text of this program's own (code page 437 cells, lines ended by
    // "\n") in place of a file.
    void load_text(const std::string& text, const std::string& window_title, int l, int t, int r, int b,
                   int text_colour, int frame_colour, int background);
    void run();
    ~HELPME();

  private:
    // The window's title, place and colours; the text shown from its top.
    void place_window(const std::string& window_title, int l, int t, int r, int b, int text_colour, int frame_colour,
                      int background);
};

// Shows a help file over the whole screen with the given title.
void show_help_file(const std::string& path, const std::string& title, help_place place = HELP_ON_DRIVES);
// Shows text of this program's own (code page 437 cells) in the viewer.
void show_text(const std::string& text, const std::string& title);
// Forgets the search text that runs of the viewer share (a fresh start).
void help_forget_search();
