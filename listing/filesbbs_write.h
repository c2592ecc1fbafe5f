// Writing FILES.BBS: the whole table of the listed area, or one entry put
// into another area's file.
#pragma once

#include <functional>
#include <string>

#include "listing/filesbbs_text.h"

// Rewrites the listed area's FILES.BBS (filesbbs_path) from the whole
// filesbbs table.
//
// Other programs write FILES.BBS too.  The rewrite holds the directory's
// lock; when the current FILES.BBS changed on disk since this program last
// read or wrote it, the file is read again and only this program's own
// changes are applied to what is there now.  A rewrite that would change
// nothing writes nothing.
//
// A file that only grew since is merged from where it was; any other change
// is taken once it has stayed as it is for filesbbs_settle_ms; a writer that
// holds the file open is waited for.  All of it within filesbbs_busy_wait_ms:
// after that the area's write fails with "FILES.BBS is being written by
// another program" and the file is left to the other writer.
//
// A failure ends the program (or in a batch run the area); in the shell
// (filesbbs_failure_throws) it says the change was not saved and throws
// filesbbs_not_saved, for the area to be read again.
void UPDATE_THIS_FILESBBS();
struct filesbbs_not_saved {};
extern bool filesbbs_failure_throws;

// Rewrites `target` (a DOS path) with what `edit` makes of its text as it
// stands then (under the lock, other writers waited for, as for one entry):
// nothing is written when the edit changes nothing.  False with the reason
// in `why` when it could not be written; never ends the program.
using text_edit = std::function<std::string(const std::string& now)>;
bool edit_filesbbs(const std::string& target, const text_edit& edit, std::string& why);

// Who is told of each change to a FILES.BBS before it is made (a
// replacement, or the lines of a killed run's leftover put back): the
// board's history, which may refuse a change it cannot record, or a dry
// run, which takes every change as made and touches nothing on disk (no
// lock, no temporary file, no FILES.BAK, no leftover merged or removed).
enum change_witness_kind { WITNESS_RECORDS, WITNESS_PRETENDS };
struct filesbbs_change {
    const std::string& target;  // DOS path
    const std::string& before;  // the text that stands
    bool existed;               // false: there is no file yet
    const text_source& after;   // the text that will
    const std::string& dropped;  // changes not made: entries another writer removed with their
                                 // files meanwhile, as this program had them (their lines)
};
struct change_witness {
    change_witness_kind kind = WITNESS_RECORDS;
    // False, with the reason: the change is not made and the write fails.
    std::function<bool(const filesbbs_change&, std::string& why)> told;
};
// One witness at a time; an empty `told` removes it.
void install_change_witness(change_witness w);
bool changes_pretended();

// One entry for another area's FILES.BBS: its name and description, the
// lines that go with it (each ending in "\n"), and what stands before the
// description in its line (the entry's counter and columns kept as they
// stood; empty for a plain entry).
struct filesbbs_put {
    std::string name, desc, extra, lead;
};
// Rewrites `target` (a DOS path) with the entry put in its place, under the
// same lock and with the same care for other writers as the whole table.
// False with the reason in `why` when it could not be written; the file is
// then as it was.  Never ends the program.
bool put_filesbbs_entry(const std::string& target, const filesbbs_put& entry, std::string& why);

// How long a write may take with other writers at work (ms).
extern int filesbbs_busy_wait_ms;
// Holds back the rewrites of the area's FILES.BBS while a loop changes many
// entries: flush() makes the one rewrite (when anything changed; within an
// outer guard it leaves that to the outer one), and the setting in force
// before comes back when the guard goes.
struct deferred_rewrite {
    bool saved;
    deferred_rewrite();
    ~deferred_rewrite();
    deferred_rewrite(const deferred_rewrite&) = delete;
    deferred_rewrite& operator=(const deferred_rewrite&) = delete;
    void flush();
};

// How many times FILES.BBS files were rewritten in this run (asked for),
// and how many were replaced (taken as replaced, in a dry run).
extern long filesbbs_update_count;
extern long filesbbs_replace_count;
// How long a rewrite waits for another process's lock on the directory
// before it asks (milliseconds).
extern int filesbbs_lock_wait_ms;
