// Reading FILES.BBS into the filesbbs table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesafe.h"

struct filesbbs_entry;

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

// The encoding of the current FILES.BBS, CS_CP437 or CS_UTF8: the one the
// CHARSET setting names, or under AUTO the one its bytes read as (ASCII
// alone reads as code page 437).
int filesbbs_charset();
// Text in encoding `cs` was stored in the current FILES.BBS: one that held
// ASCII alone takes that encoding.
void filesbbs_charset_taken(int cs);
// The encoding of any FILES.BBS, from its bytes and the CHARSET setting.
int filesbbs_charset_of(std::string_view text);
// The encoding a text of encoding `from` is written in when it goes into the
// FILES.BBS of these bytes: that file's own, except that one of ASCII alone
// takes the text's own under AUTO.
int filesbbs_charset_taking(std::string_view text, int from);
// The same for the current FILES.BBS.
int filesbbs_charset_taking(int from);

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

// One line of FILES.BBS read as an entry.  What stands before the
// description (the name, in double quotes or not, the blanks after it, a
// download counter "[000]", size and date columns) is the line's lead, kept
// as it stands; the description is the text after it.
struct entry_line {
    static constexpr size_t none = size_t(-1);
    std::string name;       // as written, without the quotes of a quoted name
    bool quoted = false;    // written as "name"
    size_t desc_at = 0;     // where the description starts: the lead is line[0, desc_at)
    size_t counter_at = none, counter_len = 0;  // "[000]", brackets included
    size_t size_at = none, size_len = 0;        // the size column's digits
    size_t date_at = none, date_len = 0;        // the date column, "MM-DD-YY" or alike
    // The listing form an upload processor writes: the date, time, size
    // and the word "Bytes" ("MM/DD/YYYY HH:MM PM  SIZE Bytes"), the
    // description usually on the lines below.
    bool bytes_form = false;
};
// Reads a line (without its end) as an entry; false for a line that is no
// entry: empty or white space alone, starting with a blank, a tab or "-", or
// (unless it is a quoted name) a first word that starts with ";" or holds
// a character no DOS name may hold (" * + , / : < = > ? [ \ ] | or a control
// byte).  Such lines are headers, comments and continuation lines.
bool parse_entry_line(const std::string& line, entry_line& e);
// Whether a line is an entry (as parse_entry_line).
bool is_entry_line(std::string_view line);
// The name of an entry line (one is_entry_line takes), without the quotes
// of a quoted name: a view into the line.
std::string_view entry_line_name(std::string_view line);
// The name an entry keeps in the table: at most 12 characters, or the whole
// name where long names are files of the listing (see filesbbs_entry).
std::string table_name(const std::string& name);
// A line under an entry that goes on with its description: one that starts
// with blanks or a tab, or whose first mark (after any blanks) is "|", "+"
// or ">"; not an empty line, a ";" comment or a rule ("-----", "=====",
// "*****": one mark, three or more times).  Its text is what follows the
// blanks, and the mark with one blank after it.
bool continuation_line(std::string_view line, std::string_view* text = nullptr);
// The text of the continuation lines right under an entry (the start of its
// `extra`, up to the first line that is none), each without its line end.
std::vector<std::string> continuation_lines(const char* extra);
// An entry's whole description: the line's text, then each continuation
// line's, joined by `join`.
std::string whole_description(const filesbbs_entry& e, const char* join);
// The first line of an entry's description: the line's text, or where that
// holds nothing but blanks, its first continuation line.
std::string first_description_line(const filesbbs_entry& e);

// Whether a name is written in double quotes: it holds a blank, starts with
// ";" or holds a character that readers take for a comment mark.
bool name_needs_quotes(std::string_view name);
// Whether a file of this name can have a FILES.BBS entry: a line that
// starts with "-" reads back as a comment, and the name alone must fit
// MAX_FILESBBS_LINE.
bool describable_name(const std::string& name);

// How long a change another writer made must stay as it is to be taken
// (ms): a last line without its end is not read as a line until then, and
// a change that is not an append is not merged.
extern int filesbbs_settle_ms;
// Whether the file was last written at least the settling time ago.
bool filesbbs_settled(const dos_file_id& id);
// The lead the table keeps for a parsed line: empty for a plain entry (a
// name the listing shows as a file, quoted only when it needs it, without
// counter or columns), which is written as the name (quoted where needed)
// padded to 12 columns and one blank; anything else is kept as it stands.
std::string lead_to_keep(const std::string& line, const entry_line& e);

// What the entries of one FILES.BBS use, for entries added to it.
enum { DATE_MDY = 0, DATE_DMY = 1, DATE_YMD = 2 };
struct filesbbs_dialect {
    int entries = 0;
    int counters = 0, counter_digits = 0;  // entries with a counter; the widest counter
    int columns = 0;                       // entries with size and date columns
    int quoted = 0;                        // quoted names
    bool day_first = false, year_first = false;  // a date field says so
    std::string model;                     // the line of the first entry with columns
    entry_line model_form;                 // ... read
    std::string counter_model;             // the line of the first entry with a counter
    entry_line counter_form;
    // At least half of the entries, and at least two, have it.
    bool uses_counters() const { return counters >= 2 && counters * 2 >= entries; }
    bool uses_columns() const { return columns >= 2 && columns * 2 >= entries; }
    int date_order() const { return year_first ? DATE_YMD : day_first ? DATE_DMY : DATE_MDY; }
};
// Counts one entry line into a dialect.
void dialect_add(filesbbs_dialect& d, const std::string& line, const entry_line& e);
// The dialect of the current FILES.BBS, as read.
extern filesbbs_dialect filesbbs_area_dialect;
// The lead of a new entry in an area of this dialect: a zero counter and
// the file's size, DOS date and time in the area's form; empty when the area uses
// neither (the name padded to 12 columns and one blank then).
std::string new_entry_lead(const filesbbs_dialect& d, const std::string& name, uint64_t size, uint16_t dos_date,
                           uint16_t dos_time);

// The descriptions of a directory's DESCRIPT.ION (the form other file
// managers keep: `name description` or `"long name" description`, the
// description ending at an optional 0x04 byte, application data after it):
// each name as written, in file order, with its description cut to the
// description limit and without control characters (imported_text).  False
// when there is none.  It is only ever read.
struct descript_entry {
    std::string name, desc;
};
bool read_descript_ion(const std::string& dir, std::vector<descript_entry>& out);

struct filesbbs_entry;
// The text of an entry's line after its name and the blanks that follow:
// the counter and columns as they stand, then the description.
std::string text_after_name(const filesbbs_entry& e);

// Whether a description says nothing: empty or blank, or a placeholder
// that tossers leave ("Description not available" and its kin).
bool placeholder_description(const std::string& desc);

// Parses FILES.BBS text: `entry` gets each entry (its table name, the
// description after the line checks and the cut, and the lead to keep, see
// lead_to_keep), `other` each line that is not an entry, as it stands;
// `dialect`, when given, counts the entries in.
void parse_filesbbs_text(
    const std::string& text, const std::string& path,
    const std::function<void(const std::string& name, const std::string& desc, const std::string& lead)>& entry,
    const std::function<void(const std::string& line)>& other, filesbbs_dialect* dialect = nullptr);

// A FILES.BBS line that cannot be read refuses its area instead of ending
// the program (the shell sets it): the area is read as empty, with a note
// giving the reason, and its FILES.BBS is never written.  A batch run fails
// the area as before.
extern bool filesbbs_refuse_areas;
// Whether the current area's FILES.BBS was refused at its last read.
extern bool filesbbs_refused;
// What is thrown, under filesbbs_refuse_areas, for a line that cannot be read.
struct filesbbs_refusal {
    std::string reason;
};

// The line check: trailing white space goes; a line longer than
// MAX_FILESBBS_LINE is cut after one warning per run; a line that was
// longer than 1026 characters is fatal (refused, see above).
void check_filesbbs_line(std::string& line, bool too_long, const std::string& path, int lineno);
// Cuts a description to MAX_FILESBBS_LINE - 13 characters, ending in "...".
void cut_description(std::string& text);
// Splits an entry line into its name (without the quotes of a quoted name)
// and its description (after the blanks, counter and columns that follow).
void split_entry_line(const std::string& line, std::string& name, std::string& desc);
