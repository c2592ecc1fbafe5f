// The listing: the current directory merged with its FILES.BBS.
#pragma once

#include <string>

// Scans, reads, merges and sorts; with `may_ask` set the operator is asked
// for another pattern when nothing matches (the flag is then cleared and the
// caller loads again).  When the operator leaves that question with Esc (or
// gives the same pattern back) the flag stays set and *declined is set.
void load_listing(bool& may_ask, bool* declined = nullptr);
// The rest of load_listing after scan_directory: FILES.BBS read and merged
// into the rows the scan made, in the current order.
void load_scanned_listing();
// Whether the listing gets rows for FILES.BBS entries whose files are not
// there (on; a run that looks at no such rows, a batch sort alone, turns it
// off, and a large FILES.BBS then costs no rows).
extern bool listing_missing_rows;
// Rebuilds filelist from cur_dir and filespec; whether the search found anything.
bool scan_directory();
// Reads FILES.BBS of `dir` and merges it into the listing.
void read_filesbbs(const std::string& dir);
// The filesbbs index of a row's description, or -1; `own` tells whether it
// is the row's own entry rather than a similar-extension sibling's (looked
// for only with EQUATE_SIMILAR_EXT on and `similar`).
int find_description(int row, bool* own, bool similar = true);
// The same for a row whose name (row_file_name) the operation took already.
int find_description(int row, const std::string& name, bool* own, bool similar = true);
// Gives the row's file its own entry copied from a similar one.
void share_similar_description(int row);
// Appends a listing row for a directory entry (the scan's row builder).
struct dos_find;
void listing_add_entry(const dos_find& f);
// Whether a word occurs in a list of blank-separated words.
bool word_in_list(const std::string& word, const std::string& list);
