// Description tools: inherit, dis-inherit, disk statistics.
#pragma once

void inherit_all();
void disinherit_row(int row);
void show_disk_statistics(char drive_letter);

#include <string>

// A description written in mixed case.
std::string mixed_case_text(const std::string& s);
void mixed_case_description(int row);
void toggle_quality_mark(int row);
