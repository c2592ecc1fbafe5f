// The temporary file a FILES.BBS is written to before it takes the old
// one's place.  Its name is known to the clean-up before the file exists,
// so that a program that ends or is killed meanwhile leaves nothing behind
// but the old file.
#pragma once

#include <cstddef>
#include <string>

#include "listing/filesbbs_text.h"
#include "platform/filesafe.h"

// Whether the written file must be on the disk before write_tmp returns,
// or the disk only started on it (a rename that syncs its directory takes
// it there later).
enum tmp_sync { TMP_ON_DISK, TMP_STARTED };
enum tmp_result { TMP_WRITTEN, TMP_NOT_OPENED, TMP_NOT_WRITTEN };

// Writes a source's text to the target's temporary file; on a failure the
// file is gone.  *written, when given, receives the bytes handed on.
tmp_result write_tmp(const dos_target& t, const text_source& source, tmp_sync sync, size_t* written = nullptr);
tmp_result write_tmp(const dos_target& t, const std::string& data, tmp_sync sync);
// Removes the temporary file being written (also what the clean-up at the
// program's end does).
void remove_unfinished_tmp();
// The temporary file has taken its place (or stays, on the operator's word).
void tmp_done();
// Removes an unfinished temporary file when the program ends.
void install_tmp_cleanup();
