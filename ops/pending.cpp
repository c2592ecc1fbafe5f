// Cross-area tools whose full form is still to come: each says so in a note
// window and changes nothing.
#include "shell/window.h"
#include "tools/dupes.h"
#include "tools/search.h"

namespace {
void not_yet() { error_box(EB_NOTE, "This function is not available yet."); }
}  // namespace

void search_areas(int, const std::string&) { not_yet(); }
void find_duplicates() { not_yet(); }
