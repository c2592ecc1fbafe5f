// Storing descriptions into the listing's rows: the row's entry found or
// made, its text stored in the table, and the rewrite of FILES.BBS that
// follows (at once, or held back by a deferred_rewrite).
#pragma once

#include <string>

enum { SD_PLAIN = 0, SD_EDIT = 1, SD_REWORK = 2 };

// Stores a new description for a listing row (the text may be changed: it
// is cut, and a quality mark is taken off and put back).  False when the
// file cannot have an entry: one of the area's own files (core/area_files.h),
// or a name that starts with "-" (it reads back as a comment; the operator
// has been told why).  With `similar` false the row
// neither takes nor gives the description of files of the same name with a
// similar extension (EQUATE_SIMILAR_EXT).
bool set_description(int row, std::string& text, int mode, bool similar = true);
// The same for a row whose name (row_file_name) the operation took already.
bool set_description(int row, const std::string& name, std::string& text, int mode, bool similar = true);
// A picture's old bracket tag kept in front of a new text.
std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active);
