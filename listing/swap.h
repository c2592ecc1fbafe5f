// The DOS build's memory swapper: the three tables leave memory while an
// outside program runs (SWAP_MODE DISK or XMS) and come back afterwards.
// Between the two the table pointers are null: any use stops the program
// at once instead of reading freed memory.
#pragma once

#include <string>

void swap_out();
void swap_in();
// The swap file of this process: in the program's home, named for the
// process ("KS" and six hex digits, ".SWP"); empty before the first swap_out.
std::string swap_file_path();
// Whether the tables are out of memory now.
bool swap_tables_out();
