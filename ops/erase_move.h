// Erasing and moving files, and the logs.
#pragma once

#include <string>

// The destination area picked for a move, or -1.
int pick_destination();
// The upload log's line for a file; false when there is none.
bool find_upload_entry(const std::string& name, std::string& entry);
// Sets a file's date and time to now.
void touch_file(const std::string& path);
