// The help viewer.
#include "shell/help.h"
#include "core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/keymap.h"
#include "platform/process.h"
#include "ui/window.h"
#include "ui/screen.h"

namespace {

// Shared by every run of the viewer: at most 22 characters, upper case.
std::string search_text;

// Prints to stderr and ends the program with EXIT_HELP; load and copy_line go on without a further
// check because it does not come back.
[[noreturn]] void helpme_error(const char* what, const std::string& extra = "") {
    std::fprintf(stderr, "\n HELPME ERROR:  %s%s\n", what, extra.c_str());
    proc_exit(EXIT_HELP);
}

// Copies the terminator too, as run() walks each line up to it. The copy belongs to HELPME::lines
// until the destructor frees it.
char* copy_line(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (!p) helpme_error("Could not obtain storage for help file");
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Only the line is raised to upper case, so what must be upper case already. An empty what is
// found in each line, which makes a search without text step to the next line that is no page
// break.
bool contains_upper(const char* line, const std::string& what) {
    std::string up = line;
    for (auto& c : up)
        c = ascii_upper(c);
    return up.find(what) != std::string::npos;
}

}  // namespace

void HELPME::place_window(const std::string& window_title, int l, int t, int r, int b, int text_colour,
                          int frame_colour, int background) {
    title = window_title;
    left = l;
    top = t;
    right = r;
    bottom = b;
    // Background in the high four bits, foreground in the low: text 0, frame 1 and background 3
    // give 0x30 and 0x31.
    text_attr = uint8_t(text_colour + background * 16);
    frame_attr = uint8_t(frame_colour + background * 16);
    top_line = -1;
}

void HELPME::load(const std::string& file, const std::string& window_title, int l, int t, int r, int b,
                  int text_colour, int frame_colour, int background, help_place place) {
    file_name = file;
    place_window(window_title, l, t, r, b, text_colour, frame_colour, background);
    dos_file* f = place == HELP_SHIPPED ? dos_fopen_shipped(file) : dos_fopen(file, "rb");
    if (!f) helpme_error("Could not open help file: ", file);
    dos_file_ptr closer{f};
    // The two frame columns are taken off: columns 1 to 80 keep 78 characters a line.
    const size_t keep = size_t(right - left + 1 - 2);
    std::string line;
    int dropped = 0;
    size_t length = 0;
    for (;;) {
        int c = dos_fgetc(f);
        if (c == EOF || c == 0xFF) break;  // characters after the last line end are dropped
        if (c == 10) continue;
        if (c == 13 || c == 12) {
            if (lines.size() < HELP_MAX_LINES) lines.push_back(copy_line(line));
            // A form feed ends its line and adds a null entry, the page break that Alt-PgUp and
            // Alt-PgDn stop at.
            if (c == 12 && lines.size() < HELP_MAX_LINES) lines.push_back(nullptr);
            line.clear();
            dropped = 0;
            length = 0;
            continue;
        }
        if (c == ' ' && dropped < 6) {
            ++dropped;
            continue;
        }
        ++length;
        if (line.size() < keep) line += char(c);
    }
}

void HELPME::load_text(const std::string& text, const std::string& window_title, int l, int t, int r, int b,
                       int text_colour, int frame_colour, int background) {
    place_window(window_title, l, t, r, b, text_colour, frame_colour, background);
    const size_t keep = size_t(right - left + 1 - 2);
    // A line feed at the very end of the text adds no empty line after it: "a" and "b", each ended
    // by one, give two entries.
    for (size_t at = 0; at < text.size() && lines.size() < HELP_MAX_LINES;) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(copy_line(text.substr(at, std::min(lf - at, keep))));
        at = lf + 1;
    }
}

HELPME::~HELPME() {
    // Matches the malloc in copy_line; free does nothing with the null page breaks.
    for (char* p : lines) std::free(p);
}

// Saves the screen under the window, draws into cells and copies them out in one call per redraw,
// then turns each key into a new top_line. Esc, the one way out, puts back the screen and the
// cursor shape.
void HELPME::run() {
    int width = right - left + 1, height = bottom - top + 1;
    std::vector<con_cell> cells(size_t(width * height)), saved(size_t(width * height));
    con_gettext(left, top, right, bottom, saved.data());
    auto at = [&](int r, int c) -> con_cell& { return cells[size_t(r * width + c)]; };
    auto frame = [&] {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                bool edge_r = r == 0 || r == height - 1, edge_c = c == 0 || c == width - 1;
                uint8_t ch = ' ';
                if (edge_r && edge_c) ch = r == 0 ? (c == 0 ? 0xC9 : 0xBB) : (c == 0 ? 0xC8 : 0xBC);
                else if (edge_r) ch = 0xCD;
                else if (edge_c) ch = 0xBA;
                at(r, c) = con_cell{ch, edge_r || edge_c ? frame_attr : text_attr};
            }
        for (size_t i = 0; i < title.size() && 2 + int(i) < width - 1; ++i)
            at(0, 2 + int(i)).ch = static_cast<uint8_t>(title[i]);
        const char* hint = "PGUP=Prev  PGDN=Next  HOME=Top  END=Bot  CTRL-F=Find  CTRL-N=FNext  ESC=Quit";
        for (int i = 0; hint[i] && 2 + i < width - 1; ++i) at(height - 1, 2 + i).ch = static_cast<uint8_t>(hint[i]);
    };
    frame();
    long count = long(lines.size());
    int interior = height - 2;
    int old_shape = con_cursor_shape();
    con_cursor(CUR_HIDDEN);
    bool draw = true;
    for (;;) {
        if (top_line < 0) {
            top_line = 0;
            for (long i = 0; i < count; ++i)
                if (!lines[size_t(i)]) {
                    top_line = i;
                    break;
                }
        }
        if (draw) {
            for (int j = 1; j <= interior; ++j) {
                long e = top_line + j - 1;
                // Blanked first, so nothing of the former page shows behind a short line or below
                // the last one.
                for (int c = 1; c < width - 1; ++c) at(j, c) = con_cell{' ', text_attr};
                if (e < count && lines[size_t(e)]) {
                    const char* s = lines[size_t(e)];
                    for (int c = 1; *s && c < width - 1; ++c, ++s) at(j, c).ch = static_cast<uint8_t>(*s);
                }
            }
            con_puttext(left, top, right, bottom, cells.data());
        }
        int key = con_getkey();
        draw = true;
        auto search = [&](bool ask) {
            if (ask) {
                std::string text = search_text;
                msg_box(std::string("Enter string to search for:\n") + field_marker, "", MB_INPUT, 22, text);
                for (auto& c : text)
                    c = ascii_upper(c);
                search_text = text;
            }
            // Starting below the top line lets a repeated find move on to the next match. The
            // search does not wrap, and without a match top_line stays.
            for (long i = top_line + 1; i < count; ++i)
                if (lines[size_t(i)] && contains_upper(lines[size_t(i)], search_text)) {
                    top_line = i;
                    return;
                }
            error_box(EB_NOTE, "String not found!");
        };
        switch (key) {
        case KEY_BIOS_ESC:
            con_puttext(left, top, right, bottom, saved.data());
            con_cursor(old_shape);
            return;
        case KEY_BIOS_ENTER: break;
        case KEY_BIOS_UP: --top_line; break;
        case KEY_BIOS_DOWN: ++top_line; break;
        // One line of the old page stays in view: 25 rows leave 23 inside the frame, so a page
        // moves by 22.
        case KEY_BIOS_PGUP: top_line -= interior - 1; break;
        case KEY_BIOS_PGDN: top_line += interior - 1; break;
        case KEY_BIOS_HOME:
        case KEY_BIOS_CTRL_PGUP: top_line = 0; break;
        case KEY_BIOS_END:
        case KEY_BIOS_CTRL_PGDN: top_line = count - (interior + 1); break;
        case 6: search(true); break;
        case 14: search(false); break;
        case KEY_BIOS_ALT_PGUP: {
            long i = top_line - 1;
            while (i >= 0 && lines[size_t(i)]) --i;
            top_line = i < 0 ? 0 : i;
            break;
        }
        case KEY_BIOS_ALT_PGDN: {
            // Without a further page break i reaches count, which the limit below turns into the
            // last line.
            long i = top_line + 1;
            while (i < count && lines[size_t(i)]) ++i;
            top_line = i;
            break;
        }
        default: draw = false; continue;
        }
        // The upper limit comes first: with no lines it gives -1, which the lower one then raises
        // to 0.
        if (top_line > count - 1) top_line = count - 1;
        if (top_line < 0) top_line = 0;
    }
}

void help_forget_search() { search_text.clear(); }

// A new HELPME for each call opens at the start position again; only search_text lasts from one
// run to the next.
void show_help_file(const std::string& path, const std::string& title, help_place place) {
    HELPME h;
    h.load(path, title, 1, 1, 80, screen_rows, 0, 1, 3, place);
    h.run();
}

void show_text(const std::string& text, const std::string& title) {
    HELPME h;
    h.load_text(text, title, 1, 1, 80, screen_rows, 0, 1, 3);
    h.run();
}
