// Merging with other writers: this program's changes since the text it
// last read or wrote, applied to what another writer left on disk.  In
// memory: the texts come in as strings, the result is the filesbbs table.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/filesbbs_text.h"
#include "core/tables.h"

// One entry as plain strings.
struct plain_entry {
    std::string name, desc, extra, lead;
    bool gone = false;
};

// Entries are matched by their name without regard to case (as files are)
// and the how-many-th entry of that name they are, in file order.
std::string entry_key(const std::string& name, std::unordered_map<std::string, int>& seen);
// A FILES.BBS text's entries, and the lines before the first in `header`.
void parse_plain(const std::string& text, const std::string& path, std::vector<plain_entry>& out,
                 std::string& header);

// A merge that another writer's change would make: more than this many of
// the entries this program kept gone, by a change made in place, is taken
// for a file still being written, not for the other writer's word.
enum { MOST_REMOVED_IN_PLACE = 10 };
enum { MERGE_CLEAN = 0, MERGE_CLASH = 1, MERGE_REFUSED = -1 };

// Whether an entry's file (its name) is in the area.
using file_presence = std::function<bool(const std::string& name)>;

// Applies this program's changes since `base` (the text it last read or
// wrote) to `disk` (the text there now) and makes the result the table.
// Returns MERGE_CLASH when both changed one entry, MERGE_REFUSED (the table
// untouched) when `in_place` and the disk lost more entries than it may.
// An entry this program changed that the other writer removed comes back
// with the change while its file is there; when the file is gone too (a
// tosser replaced it), the other writer's word stands: the change goes into
// *dropped, as this program had the entry, and not into the table.
int merge_with_disk(const std::string& base, const std::string& disk, const std::string& path, bool in_place,
                    const file_presence& there, std::vector<plain_entry>* dropped);

// The first word of the last entry line of `text`, or empty.
std::string last_entry_name(const std::string& text);

// Whole lines another writer appended after `base`: their entries join the
// table, lines that are not entries stay under the entry they follow.
// Returns the first row whose text it changed (0 for the header).
tbl_count apply_appended(const std::string& base, const std::string& tail, const std::string& path);

// Lines of `old` that stand neither in `base` nor in `now`, each ending as
// `ends` says: what another writer put into a file while it was replaced, when
// it did more than append.  With no base, entries are counted present when
// `now` has an entry of that name (a killed run's leftover: the old text
// it replaced is not known).
std::string lines_lacking(const std::string& old, const std::string& now, const std::string* base, line_ends ends);
