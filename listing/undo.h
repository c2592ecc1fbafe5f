// Taking back what a run of the history changed in one FILES.BBS, applied
// to the text as it stands now: an entry the run added goes, an entry it
// changed gets its old lines back, an entry it removed comes back where it
// stood, and the order of a sort is taken back.  What others did since
// stays: an entry changed again after the run is left as it is, lines other
// writers added stay where they are, an entry whose file is gone does not
// come back.  Each such entry is named.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "listing/history.h"

struct undo_result {
    std::string text;                   // the text with the run's changes taken back
    std::vector<std::string> kept;      // what could not be taken back, one line each
};
// `now`: the file's text; `before`: the copy the run kept ("" when none);
// `files`: the run's "Moved:" and "Erased:" lines; `exists` tells whether a
// file of the area (by its name) is there.
undo_result undo_area(const std::string& now, const area_record& area, const std::string& before,
                      const std::vector<std::string>& files, const std::function<bool(const std::string&)>& exists);
