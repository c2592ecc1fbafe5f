// The board's history in the shell.
#include "shell/history_view.h"

#include <string>
#include <vector>

#include "core/settings.h"
#include "listing/history.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/help.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

// One row of the list: when, what, how much.
std::string run_row(const run_record& r) {
    area_counts total = run_counts(r);
    std::string when = r.started.size() >= 16 ? r.started.substr(0, 16) : r.started;
    std::string what = text_cells(r.command, guess_charset(r.command));
    // The padding below is an unsigned subtraction and needs at most 30 cells here. A command of
    // 40 cells becomes 27 and the mark 0xAF, 28 in all, and gets 2 blanks; one of 10 gets 20.
    if (what.size() > 28) what = what.substr(0, 27) + char(0xAF);
    // The blank after "area" makes it as wide as "areas".
    std::string row = when + "  " + what + std::string(30 - what.size(), ' ') + std::to_string(r.areas.size()) +
                      (r.areas.size() == 1 ? " area " : " areas") + "  +" + std::to_string(total.added) + " ~" +
                      std::to_string(total.changed) + " -" + std::to_string(total.removed);
    if (r.ended.empty()) row += " (did not end)";
    return row;
}

}  // namespace

// Reads the records from the end of the id list, lists one row for each and lets Enter open the
// changes of the chosen one. Records that cannot be read are passed over and do not count towards
// the limit; with none left a note is shown in place of the list.
void show_history() {
    std::string home = history_home_of(profile_path);
    std::vector<std::string> ids = home.empty() ? std::vector<std::string>{} : history_runs(home);
    std::vector<run_record> runs;
    // 25 screen rows allow 17 runs; 10 or fewer allow 2.
    const size_t most = size_t(screen_rows > 10 ? screen_rows - 8 : 2);
    for (auto it = ids.rbegin(); it != ids.rend() && runs.size() < most; ++it) {
        run_record r;
        if (read_run_record(home, *it, r)) runs.push_back(std::move(r));
    }
    if (runs.empty()) {
        error_box(EB_NOTE, "The board's history holds no runs yet.\n\nEach run that changes a FILES.BBS keeps a "
                           "record in\nHISTORY beside KESTREL.PRO (HISTORY_DAYS in the profile).");
        return;
    }
    std::string text;
    for (size_t i = 0; i < runs.size(); ++i) text += (i ? "\n" : "") + run_row(runs[i]);
    const char* hint = "Enter=Show changes  ESC=Quit  (khistory undo takes a run back)";
    int sel = 0, n = int(runs.size());
    msg_box(text, hint, MB_LIST, sel, 3, 3);
    for (;;) {
        msg_box(text, hint, MB_LIST_REDRAW, sel, 3, 3);
        int key = con_getkey();
        if (key == KEY_BIOS_ESC) break;
        if (key == KEY_BIOS_UP && sel > 0) --sel;
        if (key == KEY_BIOS_DOWN && sel < n - 1) ++sel;
        if (key == KEY_BIOS_ENTER) {
            const run_record& r = runs[size_t(sel)];
            // The viewer puts back the screen it covered when it ends, so the list stands again
            // for the next redraw.
            show_text(run_changes_text(home, r, [](std::string_view line, int cs) { return text_cells(line, cs); }),
                      " History: " + r.id + " ");
        }
    }
    msg_box("", "", MB_CLOSE);
}
