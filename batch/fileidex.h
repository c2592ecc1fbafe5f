// FILEIDEX.LST: the index of the board's files.
#pragma once

#include <string>

#include "core/report_file.h"

struct dos_file;

// Written to a temporary file that takes FILEIDEX.LST's place only when
// the run ends well: a run that fails leaves the old index as it was.
struct index_report {
    report_file report;
    dos_file* file = nullptr;
    int count = 0;
    std::string line, out;  // an entry's lines as they are made
};

void index_open(index_report& r);
void index_area_heading(index_report& r, int area);
void index_entry(index_report& r, int row);
// Finishes the index and puts it in place; false (said on the error
// stream, the old index as it was) when it could not be written.
bool index_close(index_report& r);
// Says on the error stream that the old FILEIDEX.LST stays.
void index_left_as_it_was();
