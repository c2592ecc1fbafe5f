// Writing FILES.BBS, and storing descriptions.
#pragma once

#include <string>

enum { SD_PLAIN = 0, SD_EDIT = 1, SD_REWORK = 2 };

// Rewrites `target`: the whole filesbbs table when it is filesbbs_path,
// otherwise a copy of that file with the one entry `name`, `desc` put in,
// followed by `extra` (lines that go with the entry, each ending in "\n");
// `lead`, when given, is what stands before the description in its line
// (the entry's counter and columns kept as they stood).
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
// The whole-table write ends the program (or in a batch run the area) on a
// failure; in the shell (filesbbs_failure_throws) it says the change was not
// saved and throws filesbbs_not_saved, for the area to be read again.  The
// one-entry write returns false with the reason in *why, nothing changed.
bool UPDATE_THIS_FILESBBS(const std::string& target, const std::string& name, const std::string& desc,
                          const std::string& extra = std::string(), const std::string& lead = std::string(),
                          std::string* why = nullptr);
struct filesbbs_not_saved {};
extern bool filesbbs_failure_throws;
// How long a write may take with other writers at work, and how long a
// change that is not an append must stay as it is to be taken (ms).
extern int filesbbs_busy_wait_ms;
extern int filesbbs_settle_ms;
// Holds back the rewrites of the area's FILES.BBS while a loop changes many
// entries: flush() makes the one rewrite (when anything changed), and the
// setting in force before comes back when the guard goes.
struct deferred_rewrite {
    bool saved;
    deferred_rewrite();
    ~deferred_rewrite();
    deferred_rewrite(const deferred_rewrite&) = delete;
    deferred_rewrite& operator=(const deferred_rewrite&) = delete;
    void flush();
};
// Stores a new description for a listing row (the text may be changed: it
// is cut, and a quality mark is taken off and put back).  False when the
// file cannot have an entry (a name that starts with "-" reads back as a
// comment); the operator has been told why.  With `similar` false the row
// neither takes nor gives the description of files of the same name with a
// similar extension (EQUATE_SIMILAR_EXT).
bool set_description(int row, std::string& text, int mode, bool similar = true);
// A picture's old bracket tag kept in front of a new text.
std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active);
// Whether a file of this name can have a FILES.BBS entry.
bool describable_name(const std::string& name);

// How many times FILES.BBS files were rewritten in this run.
extern long filesbbs_update_count;
// How long a rewrite waits for another process's lock on the directory
// before it asks (milliseconds).
extern int filesbbs_lock_wait_ms;
