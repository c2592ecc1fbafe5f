// Operations on one file of the listing.
#pragma once

#include <string>

// The command line of a template for a file: $F name, $P directory, $D drive,
// $N base name, $E extension, $O nothing; without any of them the path is
// appended (after a blank when `blank_before_path`).
std::string expand_command_template(const std::string& tmpl, const std::string& full, bool blank_before_path);
// Runs operation `code` (an action code) on listing row `row`.
void run_operation(int code, int row, bool redraw);
// Runs user function n on listing row `row`.
void run_user_function(int n, int row);
