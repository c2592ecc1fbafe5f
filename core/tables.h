// The three tables the program works on: the file areas, the rows of the
// listing on the screen, and the entries of the current area's FILES.BBS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/build.h"

// Counts and capacities: 16-bit in the DOS build, 32-bit in the OS/2 build.
#if defined(KESTREL_BUILD_DOS)
using tbl_count = int16_t;
#else
using tbl_count = int32_t;
#endif

enum : uint8_t { FL_DIR = 0, FL_FILE = 1, FL_TAGGED = 2, FL_MOVED = 3, FL_NOT_IN_DIR = 4 };

enum {
    FILELIST_ALLOC = 1724,     // rows allocated at a time
    FILESBBS_ALLOC = 1724,
    FILEAREA_ALLOC = 50,
    DOS_MAX_FILELIST = 1723,   // the DOS build's limits
    DOS_MAX_FILESBBS = 1723,
    MAX_FILEAREA = 1024,
    ROW_TEXT_LEN = 36,
    MAX_DIR_PATH = 81,         // 80 characters of drive and path, and the trailing backslash
};

struct filearea_entry {
    char desc[41];  // the description's first 40 bytes, as the screen and FILEIDEX.LST show it
    char number[10];
    char* path;   // heap, owned by the row; never null in a row of the table
    char* whole_desc;  // heap, owned by the row: the whole description when desc
                       // holds only its start; else null
};

struct filelist_entry {
    char text[ROW_TEXT_LEN + 1];
    uint8_t state;
    // What the row's columns show in short: the DOS date and time (the year
    // whole) and the size in bytes, for the date and size orders.
    uint16_t date, time;
    uint64_t size;
    int64_t mtime_ns;  // the file's modification time to the nanosecond (0: no file; the
                       // swapper does not keep it: only the file lists read it)
    // A long name (platform/dosnames.h) in full, the row's columns 1-12
    // showing its start; null for rows whose name the columns hold.
    const char* long_name;
};

struct filesbbs_entry {
    char name[13];  // the name as written (a longer one: its first 12 characters)
    const char* long_name;  // a name longer than 12 in full, else null; see entry_name
    char* desc;   // heap, owned by the row; never null in a row of the table:
                  // the description, after any download counter and size/date columns
    char* extra;  // heap, owned by the row: the comment and continuation lines
                  // that follow the entry in the file, each ending in "\n"; or null
    char* lead;   // heap, owned by the row: the line's text before the description
                  // (the name, quoted or not, blanks, counter, columns) as it stands,
                  // when it is not the name padded to 12 columns and one blank; or null
};

extern filearea_entry* filearea;
extern tbl_count max_filearea, num_filearea;
extern filelist_entry* filelist;
extern tbl_count max_filelist, num_filelist;
extern filesbbs_entry* filesbbs;
extern tbl_count max_filesbbs, num_filesbbs;

// Current-area values.
extern int cur_area;
// The listed directory (drive, path, trailing backslash), its pattern, and
// its FILES.BBS: set together by set_location, which refuses a directory
// path longer than MAX_DIR_PATH instead of cutting it.
extern std::string cur_dir;
extern std::string filespec;
extern std::string filesbbs_path;
extern int tagged_count;
extern int sort_key;
extern bool defer_update;
extern bool update_pending;
extern bool long_line_warned;
extern int desc_index;
// The highlighted listing row and the first one shown (the main screen's).
extern int cur_row;
extern int top_row;

// Column 13 of a FL_NOT_IN_DIR row whose FILES.BBS name is no DOS 8.3 name:
// columns 1-12 then hold the name as written, and it names no file.
#define ROW_RAW_NAME_MARK '\xAF'
// Column 13 of a row whose long name is longer than columns 1-12 show.
#define ROW_LONG_NAME_MARK '\x10'

// The pseudo-area for a directory typed in by the operator.
#define PSEUDO_AREA_DESC "<User-specified directory>"
#define PSEUDO_AREA_NUMBER "zzzz9876"

// Whether `area` (an index of filearea, or -1) is the junk area that
// JUNK_FILEAREA names: moves replace files there and leave a placeholder,
// and runs and lists over all areas pass it by.  Area numbers are kept in
// upper case, as the setting is; the pseudo-area's lower-case number never
// matches it.
bool is_junk_area(int area);

// An area's description in full (the file lists show it whole).
const char* area_description(const filearea_entry& area);

// Makes `dir` (with its trailing backslash) and `spec` the listed location.
// A directory path longer than MAX_DIR_PATH characters is refused with a
// message naming it; false then, and nothing changes.
bool set_location(const std::string& dir, const std::string& spec);
// Turns a file specification into cur_dir and filespec; false (with a
// message) when its directory path is too long, and nothing changes.
bool set_listing_dir(const std::string& spec);

// Creates filearea with its first 50 zeroed rows (fatal when there is no
// memory); the other tables start absent with counts of -1, and every other
// value declared here is as at start.
void tables_init();
// Grows filearea by 50 rows in place; false when there is no memory.
bool filearea_grow();
void filesbbs_add_row();
// Writes a row at num_filesbbs (heap copies of the description and of the
// lines that go with it, none when empty) and counts it; no memory for a
// string is fatal with `no_memory`.
// `lead`: what stands before the description in the line (see
// filesbbs_entry), empty for the name padded to 12 columns and one blank.
void filesbbs_append(std::string_view name, std::string_view desc, std::string_view extra,
                     const char* no_memory = "Machine storage exhausted in getting FILESBBS DESC.",
                     std::string_view lead = std::string_view());
// A heap copy of `text` (with its NUL) for a table to own; no memory is
// fatal with `no_memory`.
char* heap_text(std::string_view text, const char* no_memory);
// Frees the strings a filesbbs row owns and nulls them.
void filesbbs_free_row(filesbbs_entry& e);
// Room for `bytes` bytes of row strings, NULs included, in one block that
// filesbbs_append takes its copies from while it lasts (a large FILES.BBS
// then costs no allocation per row); the block goes with the table.  False
// when there is no memory for it.
bool filesbbs_text_room(size_t bytes);
// Frees one string a filesbbs row owns (one in that block is left to it).
void filesbbs_free_text(char* text);
// Frees the table, the strings its rows own and the block (filesbbs null).
void filesbbs_free_table();
void filelist_add_row();
// Tags a file row (FL_FILE) or untags a tagged one; tagged_count follows.
// Other rows, and the area's own files (core/area_files.h), are left as
// they are.  False when the row was not changed.
bool tag_row(int row);
bool untag_row(int row);
// A row leaves the listing's files (moved, erased): untagged first.
void set_row_state(int row, uint8_t state);
// Makes room for `rows` rows at once where the tables have no fixed steps
// (the OS/2 build); the DOS build grows by its steps as rows come.
void filelist_reserve(size_t rows);
void filesbbs_reserve(size_t rows);
void filesbbs_delete_row();
// Empties filesbbs: a table of 1724 rows when there is none (always in the
// DOS build); otherwise the rows it has and its string block stay for the
// next area, emptied.
void filesbbs_reset();
// Empties filelist the same way.
void filelist_reset();
// The 7 columns of a row's size: bytes up to 9,999,999, then kilobytes
// with a K, then megabytes with an M (each rounded up), so that every size
// fits.
std::string size_column(uint64_t size);
struct dos_find;
// A row's date, time and size columns and values from the file's entry
// (a directory has no size).
void row_put_stamp(filelist_entry& row, const dos_find& f, bool as_dir);

// A long name kept for the rest of the run: rows and entries point at it,
// so copies of rows never outlive their names.
const char* intern_name(std::string_view name);
// The name of a FILES.BBS entry in full.
inline const char* entry_name(const filesbbs_entry& e) { return e.long_name ? e.long_name : e.name; }

// The file name of a listing row, read back from its text (its long name).
std::string row_file_name(int row);
std::string row_file_name(const filelist_entry& e);
// The name a new FILES.BBS entry for a row's file is written with: as the
// host spells the file in cur_dir (the row's name when there is no file).
std::string row_entry_name(int row);
// The same for a row whose name (row_file_name) the operation took already.
std::string row_entry_name(int row, const std::string& name);

// Test hook: make the next allocation of a table fail.
void tables_fail_next_alloc(bool fail);
