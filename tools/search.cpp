// Searching, counting and the bogus-description scan.
#include "tools/search.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

namespace {

std::string search_text;  // kept in upper case for the whole run

// The first position where the text holds search_text, letters compared in
// upper case; npos when it does not.
size_t match(const std::string& line) {
    return txt_upper(line).find(search_text);
}

int read_key() {
    int k = con_getkey();
    return k;
}

}  // namespace

void screen_print(uint8_t attr, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    con_tty_puts(buf, attr);
}

bool is_bogus(const std::string& desc) {
    if (txt_words(desc) == 0) return true;
    std::string d = txt_strip(txt_strip(desc, 'B', ' '), 'B', '\t');
    if (txt_words(desc) == 1 && !d.empty() && d.front() == '[' && d.back() == ']') return true;
    return desc.find("POST") != std::string::npos;
}

bool more_prompt(int& counter, bool& go_on) {
    ++counter;
    if (counter < screen_rows - 1 || go_on) return false;
    screen_print(12, "\rMore (<SPACE>=continue, 'S'=stop, 'G'=go continuously)?\r");
    int key = read_key();
    con_clear_row(15);
    key = ascii_upper(key);
    if (key == 'G') {
        go_on = true;
        return false;
    }
    if (key == 'S') return true;
    counter = 0;
    return false;
}

bool print_match_line(const std::string& line, size_t start, size_t length, int& counter, bool& go_on) {
    screen_print(7, "\r\n");
    bool stop = more_prompt(counter, go_on);
    size_t i = 0, col = 0;
    auto in_range = [&](size_t k) { return length && k >= start && k < start + length; };
    // The name, up to and with its first blank.
    for (; i < line.size(); ++i) {
        char c[2] = {line[i], 0};
        con_tty_puts(c, in_range(i) ? 32 : 2);
        ++col;
        if (line[i] == ' ') {
            ++i;
            break;
        }
    }
    while (col < 13) {
        con_tty_puts(" ", 7);
        ++col;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    for (; i < line.size(); ++i) {
        if (col >= 80) {
            screen_print(7, "\r\n");
            if (more_prompt(counter, go_on)) stop = true;
            con_tty_puts("             ", 7);
            col = 13;
        }
        char c[2] = {line[i], 0};
        con_tty_puts(c, in_range(i) ? 112 : 7);
        ++col;
    }
    return stop;
}

void search_areas(int mode, const std::string& default_text) {
    if (mode == SEARCH_COUNT || mode == SEARCH_BOGUS_GLOBAL || mode == SEARCH_BOGUS_LOCAL) {
        search_text.clear();
    } else {
        if (mode == SEARCH_GLOBAL) search_text = default_text;
        std::string answer = search_text;
        msg_box(std::string("Enter string (filename or description) to search for:\n") + field_marker, "", MB_INPUT, 50,
                answer);
        search_text = txt_upper(answer);
        if (search_text.empty()) return;
    }
    if (mode == SEARCH_LOCAL || mode == SEARCH_BOGUS_LOCAL) {
        for (int row = cur_row + 1; row < num_filelist; ++row) {
            bool own = false;
            int d = -1;
            if (mode == SEARCH_LOCAL) {
                d = find_description(row, &own);
                std::string text = row_file_name(row) + " " + (d >= 0 ? filesbbs[d].desc : "");
                if (match(text) == std::string::npos) continue;
            } else {
                uint8_t s = filelist[row].state;
                if (s != FL_FILE && s != FL_TAGGED) continue;
                const char* t = filelist[row].text + 1;
                if (std::strncmp(t, "FILES ", 6) == 0 || std::strncmp(t, "DIR ", 4) == 0) continue;
                d = find_description(row, &own);
                if (d >= 0 && !is_bogus(filesbbs[d].desc)) continue;
            }
            cur_row = top_row = row;
            return;
        }
        error_box(EB_NOTE, mode == SEARCH_LOCAL ? "String not found." : "No more bogus descriptions in this filearea.");
        return;
    }

    // The global modes print a report on a cleared screen.
    con_clear(15);
    con_cursor(CUR_HIDDEN);
    if (mode == SEARCH_BOGUS_GLOBAL) screen_print(15, "Searching for bogus file descriptions.");
    else if (mode == SEARCH_COUNT) screen_print(15, "Counting files on BBS.");
    else screen_print(15, "Searching for string:  \"%s\"", search_text.c_str());
    screen_print(15, "  Hit 'S' key to stop.\n\n");
    int counter = 2;
    bool go_on = false, stop = false, any_match = false;
    long total = 0;
    bool printed = false;
    for (int a = 0; a < num_filearea - 1 && !stop; ++a) {
        if (printed) {
            screen_print(15, "\r\n");
            if (more_prompt(counter, go_on)) break;
            screen_print(15, "\r\n");
            if (more_prompt(counter, go_on)) break;
        } else {
            con_clear_row(15);
        }
        printed = false;
        screen_print(14, "\r%s <FILEAREA=%5s>:   ", filearea[a].desc, filearea[a].number);
        if (con_kbhit()) {
            int k = con_getkey();
            if (k == 'S' || k == 's') break;
        }
        std::string path = std::string(filearea[a].path) + "FILES.BBS";
        std::string text;
        if (dos_read_all(path, text, nullptr) != 0) {
            screen_print(15, "\n\nCAUTION:  Could not open %s\n", path.c_str());
            counter += 2;
            if (more_prompt(counter, go_on)) break;
            continue;
        }
        long count = 0;
        filesbbs_cursor lines = filesbbs_lines(text);
        std::string line;
        entry_line e;
        while (!stop && next_filesbbs_line(lines, line, nullptr)) {
            // Entries count; comment and title lines are no files.  The
            // description is the text after the counter and columns.
            bool entry = parse_entry_line(line, e);
            if (entry) {
                ++count;
                ++total;
            }
            if (mode == SEARCH_BOGUS_GLOBAL) {
                if (entry && is_bogus(line.substr(e.desc_at))) {
                    printed = true;
                    stop = print_match_line(line, 0, 0, counter, go_on);
                }
            } else if (mode == SEARCH_GLOBAL) {
                // The name and the description of an entry; the text of a
                // continuation line; never a comment or title line.
                size_t at = std::string::npos;
                if (entry) {
                    size_t name_end = e.quoted ? e.name.size() + 2 : e.name.size();
                    at = match(line.substr(0, name_end));
                    if (at == std::string::npos) {
                        at = match(line.substr(e.desc_at));
                        if (at != std::string::npos) at += e.desc_at;
                    }
                } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                    at = match(line);
                }
                if (at != std::string::npos) {
                    printed = any_match = true;
                    stop = print_match_line(line, at, search_text.size(), counter, go_on);
                }
            }
        }
        if (mode == SEARCH_COUNT) {
            screen_print(15, "%5ld\n", count);
            if (more_prompt(counter, go_on)) stop = true;
        }
    }
    if (mode == SEARCH_COUNT) screen_print(15, "\nTotal files: %5ld\n", total);
    if (mode == SEARCH_GLOBAL && !any_match) screen_print(15, "\n\nNo matches found in any filearea.");
    screen_print(9, "\r\n\r\nHit any key to return...");
    con_getkey();
}
