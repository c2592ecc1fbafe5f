// A report written whole or not at all (FILEIDEX.LST, the duplicate
// report): its text goes to a temporary file beside it, which takes the
// report's place only once complete, keeping the old one's mode and owner
// (and a symbolic link standing there).  A run that fails or is killed
// leaves the old report as it was.
#pragma once

#include <string>

struct dos_file;

// A report is written, or (a dry run) only shown: what would differ from
// the report that stands, printed as a unified diff on standard output.
enum report_kind { REPORT_WRITTEN, REPORT_SHOWN };

struct report_file {
    report_kind kind = REPORT_WRITTEN;
    std::string path;  // the report's DOS path
    std::string tmp;   // the temporary file beside it
    dos_file* file = nullptr;
    int cleanup_slot = -1;
};

// Opens the temporary file (one a killed run left is written over).  False,
// with dos_errno set, when it cannot be made.
bool report_open(report_file& r, const std::string& path);
// Finishes the temporary file and puts it in the report's place.  False when
// a write or the replacement failed: the temporary file is gone, the old
// report as it was.  A report only shown is compared and printed here.
bool report_commit(report_file& r);
// Drops an unfinished report; the old one stays.
void report_abandon(report_file& r);
