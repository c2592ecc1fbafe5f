// Description tools: inherit, dis-inherit, disk statistics.
#pragma once

void inherit_all();
void disinherit_row(int row);
void show_disk_statistics(char drive_letter);
