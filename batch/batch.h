// The batch driver: the work of the command-line options, without the screen.
#pragma once

#include <string>

// The options of the run, from the command line.
extern bool opt_file_desc, opt_picture_size, opt_inherit, opt_sort, opt_all_subdirs, opt_all_files;
// --dry-run: the whole job is done and nothing written; what would change
// is printed (a unified diff of each FILES.BBS and of FILEIDEX.LST).
extern bool opt_dry_run;
extern int index_group;     // -L<n>: the group of areas indexed, 0 for all
extern std::string out_dir;  // -O: where reports and FILEIDEX.LST go
// The options as at start: none.
void batch_options_reset();

// Whether area `area` belongs to index group `group_number` (1 to 9: the
// areas FILEIDEX_GROUP_n names; 0: every area).
bool area_in_index_group(int area, int group_number);

// Runs the batch options; returns the exit code (14 when areas of a run
// over all areas failed; each was reported and left as it was).
int run_batch();
