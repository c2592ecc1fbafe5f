// The board's history: each run that changes a FILES.BBS (a batch run, a
// session in the shell, an undo) keeps a record in HISTORY/ in Kestrel's
// home, one directory a run ("20261218-031500-4711": its start and its
// process), holding RUN.TXT and, for each area it changed, the FILES.BBS
// as it was before the run's first change to it.
//
// RUN.TXT is appended to as the run goes, each part before the change it
// describes is made, so that a run killed mid-way leaves a record (without
// its "Ended:" line) that says so:
//
//   Kestrel history record
//   Program: KESTREL2
//   Command: KESTREL2 -E -R
//   User: sysop
//   Started: 2026-12-18 03:15:00
//   Area: C:\GAMES\FILES.BBS           the changes from the copy kept so far;
//   Before: 0001.BBS                   a later part for the same area
//   Counts: 1 added, 1 changed, 0 removed, order kept   stands for it whole
//   Added: NEW.ZIP
//   +NEW.ZIP      A new thing          the entry's lines as they stand in the
//   Changed: DOOM.ZIP                  file ("+" new, "-" old), each without
//   -DOOM.ZIP     Old text             its LF (a CR kept); an entry's lines
//   +DOOM.ZIP     New text             are its own line and the comment and
//   End area                           continuation lines under it
//   Moved: C:\GAMES\X.ZIP to C:\UTIL\X.ZIP
//   Erased: C:\GAMES\Y.ZIP
//   Dropped: C:\GAMES\FILES.BBS        changes not made: entries another
//   -OLD.ZIP      Our new text         writer removed with their files
//   Ended: 2026-12-18 03:15:09
//
// An entry is named by its name as the table keeps it, in upper case; the
// lines above the first entry are the entry of no name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct history_setup {
    std::string home;     // Kestrel's home on the host
    int days = 30;        // records older than this go at the start; 0: no history
    bool required = false;  // the profile names HISTORY_DAYS: a change that cannot be
                            // recorded is not made
    std::string program, command;
};
// Starts the run's history: older records are pruned and the writer tells
// the history of each change before it is made.  The record itself is made
// at the first change.
void history_begin(const history_setup& s);
// A file the run moved ("Moved: FROM to TO") or erased ("Erased: PATH").
void history_note_moved(const std::string& from, const std::string& to);
void history_note_erased(const std::string& path);
// The end of the run: "Ended:" and the time.
void history_finish();
// The run's record ("" when none is kept).
std::string history_run_id();

struct area_counts {
    int added = 0, changed = 0, removed = 0;
    bool reordered = false;
};
// What the run changed in a FILES.BBS so far (false without a history, or
// when the area was not changed).
bool history_counts(const std::string& target, area_counts& counts);

// The record's part for one area: the changes from `before` to `after`
// (the text in pieces, as the writer makes it), and their counts.
std::string changes_part(const std::string& target, const std::string& before_file, const std::string& before,
                         const std::function<void(const std::function<bool(std::string_view)>&)>& after,
                         area_counts& counts);

// --- Reading records ---------------------------------------------------
enum entry_change_kind { ENTRY_ADDED, ENTRY_CHANGED, ENTRY_REMOVED };
struct entry_change {
    entry_change_kind kind;
    std::string name;
    std::vector<std::string> old_lines, new_lines;  // without LF, a CR kept
};
struct area_record {
    std::string target;       // DOS path of the FILES.BBS
    std::string before_file;  // the copy in the run's directory ("" none)
    area_counts counts;
    std::vector<entry_change> changes;
};
struct run_record {
    std::string id, program, command, user, started, ended;  // ended "": did not end
    std::vector<area_record> areas;                          // the last part of each area
    std::vector<std::string> files;                          // "Moved: ..." and "Erased: ..."
};
bool parse_run_record(const std::string& text, run_record& r);
// The runs of the history in `home`, oldest first, and one run's record.
std::vector<std::string> history_runs(const std::string& home);
bool read_run_record(const std::string& home, const std::string& id, run_record& r);
std::string history_file_path(const std::string& home, const std::string& id, const std::string& name);

// The FILES.BBS an area had before the run's first change to it, as the
// run kept it ("" when it kept none).
std::string run_copy(const std::string& home, const run_record& r, const area_record& a);
// The text after the run, from the copy and the changes (an entry added
// goes where its name sorts among the others).
std::string text_after_run(const std::string& before, const area_record& a);
// What a run changed, for a person: the run, then for each area its counts
// and a unified diff from the copy to the text after the run, then the
// files moved and erased.  Each line of a FILES.BBS goes through `shown`
// with the file's encoding.
using board_line_shower = std::function<std::string(std::string_view line, int cs)>;
std::string run_changes_text(const std::string& home, const run_record& r, const board_line_shower& shown);
// Kestrel's home on the host, from the profile's DOS path ("" when it lies
// on no drive).
std::string history_home_of(const std::string& profile_path);

// --- The entries of a FILES.BBS text -----------------------------------
// A text as entries: the lines above the first entry (the entry of no
// name), then each entry line with the lines under it; each block's text
// with its line ends.
struct entry_block {
    std::string key;   // the name in upper case, and "#2", "#3" for a name met again
    std::string name;  // as the table keeps it
    std::string text;
};
std::vector<entry_block> entry_blocks(const std::string& text);
// A block's lines without their LF, and such lines as a block's text.
std::vector<std::string> block_lines(const std::string& text);
std::string lines_text(const std::vector<std::string>& lines);
// What a run changed in all its areas.
area_counts run_counts(const run_record& r);
// A program's command line as its record names it: the program's name and
// the arguments (quoted when they hold a blank), control bytes as '?'.
std::string history_command_line(int argc, char** argv);
