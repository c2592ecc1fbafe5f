// FILEIDEX.LST: the index of the board's files.
#pragma once

#include <string>

struct dos_file;

struct index_report {
    dos_file* file = nullptr;
    int count = 0;
    std::string line, out;  // an entry's lines as they are made
};

void index_open(index_report& r);
void index_area_heading(index_report& r, int area);
void index_entry(index_report& r, int row);
void index_close(index_report& r);
