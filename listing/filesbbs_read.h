// Reading FILES.BBS into the filesbbs table.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/filesafe.h"

// The lines before the first entry of the current FILES.BBS, byte for byte,
// each ending in "\n".
extern std::string filesbbs_header;

// What this program last read or wrote of the current FILES.BBS, so that a
// rewrite can tell its own changes from those of other writers.
struct filesbbs_disk_state {
    std::string path;         // the FILES.BBS it belongs to
    dos_file_id id;           // its identity then (exists false: there was none)
    std::string text;         // its bytes then
    bool backed_up = false;   // FILES.BAK already holds the state before our first change
};
extern filesbbs_disk_state filesbbs_on_disk;

// Empties filesbbs, reads the entries of `dir`'s FILES.BBS (with the lines
// that are not entries kept with them) and sorts them by name.  `dir` ends in
// a backslash.  Returns false when there is no FILES.BBS; one that exists but
// cannot be read ends the program with the path and the reason.
bool read_filesbbs_entries(const std::string& dir);

// Reads a whole FILES.BBS.  False when it does not exist; a file that exists
// but cannot be read is fatal, naming the path and the reason.
bool load_filesbbs_text(const std::string& path, std::string& text, dos_file_id* id);

// Walks the lines of FILES.BBS text as text mode reads them: CR LF or LF ends
// a line; a 0x1A ends the text only where nothing but 0x1A, blanks and line
// ends follows it; a NUL byte reads as a blank; a 0x1A at the start or the
// end of a line is dropped.
struct filesbbs_cursor {
    const std::string* text;
    size_t pos = 0, end = 0;
};
filesbbs_cursor filesbbs_lines(const std::string& text);
// The next line, without its line end; `ended` tells whether it had one.
bool next_filesbbs_line(filesbbs_cursor& c, std::string& line, bool* ended);
// The same line as a view: into the text itself, or into `scratch` when the
// line holds a NUL byte (read as a blank).  Valid until the next call.
bool next_filesbbs_view(filesbbs_cursor& c, std::string_view& line, std::string& scratch);

// Whether a line is an entry: it names a file in its first word.  Empty
// lines and lines that start with a blank, a tab or "-" are headers,
// comments and continuation lines.
bool is_entry_line(std::string_view line);

// Parses FILES.BBS text: `entry` gets each entry (name, description, after
// the line checks and the cut), `other` each line that is not an entry, as
// it stands.
void parse_filesbbs_text(const std::string& text, const std::string& path,
                         const std::function<void(const std::string& name, const std::string& desc)>& entry,
                         const std::function<void(const std::string& line)>& other);

// The line check: trailing white space goes; a line longer than
// MAX_FILESBBS_LINE is cut after one warning per run; a line that was
// longer than 1026 characters is fatal.
void check_filesbbs_line(std::string& line, bool too_long, const std::string& path, int lineno);
// Cuts a description to MAX_FILESBBS_LINE - 13 characters, ending in "...".
void cut_description(std::string& text);
// Splits an entry line into its name (up to a blank, tab or the end) and its
// description (after the blanks and tabs that follow).
void split_entry_line(const std::string& line, std::string& name, std::string& desc);
