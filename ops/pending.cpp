// Operations whose full form is still to come: each says so in a note
// window and changes nothing.
#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/executor.h"
#include "platform/dosfs.h"
#include "shell/window.h"
#include "tools/dupes.h"
#include "tools/search.h"

namespace {
void not_yet() { error_box(EB_NOTE, "This function is not available yet."); }
}  // namespace

void run_operation(int, int, bool) { not_yet(); }
void run_user_function(int, int) { not_yet(); }
int pick_destination() {
    not_yet();
    return -1;
}
bool find_upload_entry(const std::string&, std::string&) { return false; }
void inherit_all() { not_yet(); }
void disinherit_row(int) { not_yet(); }
void show_disk_statistics(char) { not_yet(); }
void search_areas(int, const std::string&) { not_yet(); }
void find_duplicates() { not_yet(); }

void touch_file(const std::string& path) {
    uint16_t d, t;
    dos_now(&d, &t);
    dos_set_ftime(path, d, t);
}
