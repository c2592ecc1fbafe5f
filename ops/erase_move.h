// Erasing and moving files, and the logs.
#pragma once

#include <string>

// Deletes the row's file and its own entry; false (with the error number)
// when the file could not be deleted.
bool erase_row(int row, const std::string& full, int* err);
// The move of a row to the destination picked last, with both FILES.BBS.
void move_operation(int row);
// The row shows "[Moved/Deleted]" until the next reload.
void mark_row_moved(int row);
// The destination area picked for a move, or -1.
int pick_destination();
// How the operator picks an area: `choose` shows the areas and returns the
// key that ended the choice (Enter: cur_area is the one), `done` puts the
// screen back.  The shell installs them; without them nothing is picked.
struct area_chooser {
    int (*choose)();
    void (*done)();
};
void set_area_chooser(area_chooser chooser);
// The upload log's line for a file; false when there is none.
bool find_upload_entry(const std::string& name, std::string& entry);
// Sets a file's date and time to now.
void touch_file(const std::string& path);
