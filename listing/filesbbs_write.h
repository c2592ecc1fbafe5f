// Writing FILES.BBS, and storing descriptions.
#pragma once

#include <string>

enum { SD_PLAIN = 0, SD_EDIT = 1, SD_REWORK = 2 };

// Rewrites `target`: the whole filesbbs table when it is filesbbs_path,
// otherwise a copy of that file with the one entry `name`, `desc` put in.
void UPDATE_THIS_FILESBBS(const std::string& target, const std::string& name, const std::string& desc);
// Stores a new description for a listing row (the text may be changed: it
// is cut, and a quality mark is taken off and put back).
void set_description(int row, std::string& text, int mode);
// A picture's old bracket tag kept in front of a new text.
std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active);

// How many times FILES.BBS files were rewritten in this run.
extern long filesbbs_update_count;
