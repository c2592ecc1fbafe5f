// Ordering the listing and FILES.BBS.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/settings.h"
#include "core/tables.h"


// The highlighted row as it was before a reload or re-sort.
extern filelist_entry saved_row;
// No row remembered, as at start.
void sort_reset();

// Negative, zero or positive in the order `order` (one of the sort_ values).
int compare_rows(const filelist_entry& a, const filelist_entry& b, int order);
// FILES.BBS entries by name, byte order without regard to case (entries of
// one name keep their order in the file).
int compare_rows(const filesbbs_entry& a, const filesbbs_entry& b);
int compare_names(const char* a, const char* b);

// Sorts filelist in the order `order`.
void sort_rows(int order);
// Sorts filelist under sort_key and puts cur_row on saved_row.
void sort_listing();
// Sorts filesbbs by name.
void sort_filesbbs_table();
// The order that puts `count` names as
// compare_names orders them, equal names keeping theirs; empty when they are
// in that order already.
std::vector<uint32_t> name_order_of(size_t count, const std::function<const char*(size_t)>& name);
// Puts the row just appended to filesbbs (the last) in its place by name;
// returns that place.
size_t place_last_filesbbs_row();
// The same for the last `count` rows, in one pass over the table: each
// goes after the rows of its name before it, in the order they came.
// Returns the first place an added row took.
size_t place_last_filesbbs_rows(size_t count);
// The operator's sort dialog; true when the listing was re-sorted.
bool sort_dialog();
