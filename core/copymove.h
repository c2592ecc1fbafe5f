// Copying and moving one file, with the program's checks and messages.
#pragma once

#include <string>

enum { CM_COPY_KEEP = 0, CM_COPY_REPLACE = 1, CM_COPY_ASK = 2, CM_MOVE_KEEP = 3, CM_MOVE_REPLACE = 4, CM_MOVE_ASK = 5 };
enum { CM_OK = 0, CM_EXISTS = 1, CM_NO_SOURCE = 2, CM_NO_DEST = 3, CM_SOURCE_KEPT = 4, CM_RENAME_FAILED = 5,
       CM_AREA_FILE = 6 };

// Both paths must be full paths (drive and colon); they are upper-cased in
// place (a long name at their end keeps its spelling).  A destination of the source's name
// (in any case) takes the name as the host spells the source, so that a
// file keeps its spelling.  A destination that is the source itself gives
// CM_EXISTS at once and leaves the file as it is.  Neither end may be one
// of an area's own files (FILES.BBS, DESCRIPT.ION ..., core/area_files.h),
// whatever the mode: CM_AREA_FILE, with a message, and nothing is touched.
int copy_move_file(std::string& source, std::string& dest, int mode);
