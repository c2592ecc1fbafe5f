// Searching, counting and the bogus-description scan.
#include "tools/search.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfile.h"
#include "platform/text_format.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

namespace {

// Finds entries by text or by an empty-looking description, either in the file list on screen or
// across the FILES.BBS files of the areas, and also counts entries. search_areas() picks the path:
// the local modes move the cursor to the next hit, the others print a report through
// print_match_line() and more_prompt(). The pager's line counter and go-on flag belong to the
// report and are passed by reference, so headings, matches and wrapped rows share one page count.
// The search text outlives the call, until a count or a bogus scan clears it.
std::string search_text;       // kept in upper case (UTF-8) for the whole run
std::u32string search_chars;   // its characters

// A character as searches compare it: in upper case; a byte that was no
// UTF-8 as its code page 437 character.
char32_t folded(char32_t c) {
    // A stray byte is held as 0xDC00 plus its value, so 0xDC81 goes back to byte 0x81 before the
    // look-up.
    if (is_stray_byte(c)) c = cp437_to_unicode(uint8_t(c - 0xDC00));
    return char_upper(c);
}

// The first character where the text holds the search text, compared
// character by character in upper case; npos when it does not.
size_t match(const std::u32string& chars) {
    // An empty search text finds nothing; without this test the loop would report a hit at
    // character 0.
    if (search_chars.empty() || chars.size() < search_chars.size()) return std::u32string::npos;
    for (size_t at = 0; at + search_chars.size() <= chars.size(); ++at) {
        size_t k = 0;
        while (k < search_chars.size() && folded(chars[at + k]) == search_chars[k]) ++k;
        if (k == search_chars.size()) return at;
    }
    return std::u32string::npos;
}

// A quick look before the decoding: the line can only hold the text when it
// holds one of the ASCII letters or digits of the text in either case.
bool may_match(const std::string& line) {
    for (char32_t c : search_chars)
        if (c < 0x80) {
            // The search text is already in upper case, so only A to Z needs a second look, for
            // the small letter 32 codes higher. The first ASCII character alone decides; a text
            // without one leaves every line to match().
            char up = char(c), low = up >= 'A' && up <= 'Z' ? char(up + 32) : up;
            return line.find(up) != std::string::npos || (low != up && line.find(low) != std::string::npos);
        }
    return true;
}

void set_search_text(const std::string& utf8) {
    // Folding here lets match() compare these characters as they stand and fold only the line's
    // side. The prompt and the heading use search_text, the matching uses search_chars.
    search_text = text_folded(utf8, CS_UTF8);
    search_chars = text_decode(search_text, CS_UTF8);
}

int read_key() {
    int k = con_getkey();
    return k;
}

}  // namespace

void screen_print(uint8_t attr, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vprintf(fmt, ap);
    va_end(ap);
    con_tty_puts(text.c_str(), attr);
}

bool is_bogus(const std::string& desc) {
    if (txt_words(desc) == 0) return true;
    // The blanks around a tag go first, so that its brackets become the first and last characters:
    // "  [NEW] " is one word and turns into "[NEW]".
    std::string d = txt_strip(txt_strip(desc, 'B', ' '), 'B', '\t');
    if (txt_words(desc) == 1 && !d.empty() && d.front() == '[' && d.back() == ']') return true;
    // Found anywhere in the text, but only in capitals: "POSTER" counts as bogus, "post" does not.
    return desc.find("POST") != std::string::npos;
}

// Counts one printed line and asks when the page is full: on 25 rows the prompt comes as the
// counter reaches 24. 'G' silences it for the rest of the report, 'S' returns true, and another
// key starts a new page at 0.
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

// The index i runs over the characters of the source line, also across blanks that are skipped, so
// it stays comparable with the range. A stop from the pager is only passed back; the line is still
// printed to its end.
bool print_match_line(const std::string& bytes, size_t start, size_t length, int& counter, bool& go_on, int cs) {
    // One cell per character; the range counts characters.
    const std::string line = text_cells(bytes, cs);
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
    // The description starts at column 13: "README.TXT" and its blank take 11 cells and get two
    // more. A line that begins with a blank leaves the name loop at once and is padded to the same
    // column.
    while (col < 13) {
        con_tty_puts(" ", 7);
        ++col;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    for (; i < line.size(); ++i) {
        if (col >= 80) {
            screen_print(7, "\r\n");
            // A wrapped row is one more line for the pager. The flag is only set here, not
            // assigned, so an earlier stop is not lost to a later answer.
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
        // Only a global search starts from default_text; a local one offers what the last search
        // left. The prompt works in UTF-8, so the given text is converted first.
        if (mode == SEARCH_GLOBAL) set_search_text(text_convert(default_text, guess_charset(default_text), CS_UTF8));
        std::string answer = search_text;
        msg_box(std::string("Enter string (filename or description) to search for:\n") + field_marker, "", MB_INPUT, 50,
                answer, CS_UTF8);
        set_search_text(answer);
        // Esc in the field gives back the text that was offered, so the search then runs with
        // that; only an empty text ends it here.
        if (search_text.empty()) return;
    }
    if (mode == SEARCH_LOCAL || mode == SEARCH_BOGUS_LOCAL) {
        // Starting one row below the cursor makes a repeated call step on to the next hit. The
        // scan ends at the last row and does not wrap.
        for (int row = cur_row + 1; row < num_filelist; ++row) {
            bool own = false;
            int d = -1;
            if (mode == SEARCH_LOCAL) {
                std::string name = row_file_name(row);
                d = find_description(row, name, &own);
                // Name and description can be in different encodings, so each is decoded by itself
                // and they are joined as characters, with a blank to keep them apart.
                std::u32string text = text_decode(name, guess_charset(name)) + U" " +
                                      text_decode(d >= 0 ? whole_description(filesbbs[d], " ") : "", filesbbs_charset());
                if (match(text) == std::u32string::npos) continue;
            } else {
                uint8_t s = filelist[row].state;
                if (s != FL_FILE && s != FL_TAGGED) continue;
                const char* t = filelist[row].text + 1;
                if (std::strncmp(t, "FILES ", 6) == 0 || std::strncmp(t, "DIR ", 4) == 0) continue;
                d = find_description(row, &own);
                // A file without any description has a negative index and is a hit too; otherwise
                // the first description line alone is judged.
                if (d >= 0 && !is_bogus(first_description_line(filesbbs[d]))) continue;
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
    else screen_print(15, "Searching for string:  \"%s\"", text_cells(search_text, CS_UTF8).c_str());
    screen_print(15, "  Hit 'S' key to stop.\n\n");
    // The heading above ended in two line feeds, so two lines of the page are already used.
    int counter = 2;
    bool go_on = false, stop = false, any_match = false;
    long total = 0;
    bool printed = false;
    for (int a = 0; a < num_filearea - 1 && !stop; ++a) {
        // Matches stay on the screen and the next heading goes below them. An area that printed
        // none leaves just its heading, which is wiped and overwritten in place.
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
        // The keyboard is polled once per area without waiting; a key other than S is taken and
        // dropped.
        if (con_kbhit()) {
            int k = con_getkey();
            if (k == 'S' || k == 's') break;
        }
        std::string path = std::string(filearea[a].path) + "FILES.BBS";
        std::string text;
        if (dos_read_all(path, text, nullptr) != 0) {
            screen_print(15, "\n\nCAUTION:  Could not open %s\n", path.c_str());
            // The message holds three line feeds: two are added here, and more_prompt() counts the
            // third.
            counter += 2;
            if (more_prompt(counter, go_on)) break;
            continue;
        }
        long count = 0;
        const int cs = filesbbs_charset_of(text);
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
                // Each entry is judged by its own line, so continuation lines below it do not save
                // it from being reported.
                if (entry && is_bogus(line.substr(e.desc_at))) {
                    printed = true;
                    stop = print_match_line(line, 0, 0, counter, go_on, cs);
                }
            } else if (mode == SEARCH_GLOBAL) {
                // The name and the description of an entry; the text of a
                // continuation line; never a comment or title line.
                // Matched by character, in the file's encoding.
                if (!may_match(line)) continue;
                size_t at = std::u32string::npos;
                if (entry) {
                    // The parsed name comes without its quotes, which take two more bytes in the
                    // line: "MY FILE" has 7 bytes, but 9 with them.
                    size_t name_end = e.quoted ? e.name.size() + 2 : e.name.size();
                    at = match(text_decode(line.substr(0, name_end), cs));
                    if (at == std::u32string::npos) {
                        at = match(text_decode(line.substr(e.desc_at), cs));
                        // desc_at counts bytes while the highlight counts characters. In UTF-8,
                        // with desc_at 20 and one two-byte letter before it, the prefix has 19
                        // characters, so a hit at 4 is highlighted from 23.
                        if (at != std::u32string::npos) at += text_decode(line.substr(0, e.desc_at), cs).size();
                    }
                } else if (continuation_line(line)) {
                    at = match(text_decode(line, cs));
                }
                if (at != std::u32string::npos) {
                    printed = any_match = true;
                    stop = print_match_line(line, at, search_chars.size(), counter, go_on, cs);
                }
            }
        }
        if (mode == SEARCH_COUNT) {
            screen_print(15, "%5ld\n", count);
            if (more_prompt(counter, go_on)) stop = true;
        }
    }
    // After a stop the total covers only what was read up to then.
    if (mode == SEARCH_COUNT) screen_print(15, "\nTotal files: %5ld\n", total);
    if (mode == SEARCH_GLOBAL && !any_match) screen_print(15, "\n\nNo matches found in any filearea.");
    screen_print(9, "\r\n\r\nHit any key to return...");
    con_getkey();
}
