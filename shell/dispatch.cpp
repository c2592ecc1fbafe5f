// Action dispatch.
#include "shell/dispatch.h"
#include "core/text.h"

#include <cstdio>
#include <cstring>

#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/executor.h"
#include "ops/outside.h"
#include "platform/build.h"
#include "platform/dosfile.h"
#include "platform/process.h"
#include "platform/keymap.h"
#include "shell/areapick.h"
#include "shell/editor.h"
#include "shell/help.h"
#include "shell/history_view.h"
#include "shell/mainscreen.h"
#include "shell/panes.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "tools/dupes.h"
#include "tools/search.h"

namespace {

// Turns a key into an action code and carries that action out on the current listing.
// action_for_key searches the two key tables, and dispatch_action switches on the code it is
// given. Actions on tagged files go through run_on_tagged, which repeats the single-file operation
// for each tagged row. The listing, the current row and the current directory are shared state,
// and an action that needs the listing read again says so through the reload flag instead of
// reading it itself.
struct key_action {
    int key, code;
};

// Keys compared as they come: upper and lower case mean different actions.
const key_action exact_keys[] = {
    {'C', act_count_files}, {'I', act_disinherit},  {'B', act_bogus_global}, {'F', act_find_global},
    {'D', act_find_duplicates}, {'b', act_gif_to_both_highlighted}, {'f', act_select_area},
    {'d', act_file_id_highlighted}, {'c', 0}, {'i', 0}, {KEY_BIOS_CTRL('B'), act_bogus_local},
};

// Keys compared after upper-casing, and extended keys.
const key_action keys[] = {
    {'E', act_erase_highlighted},      {KEY_BIOS_CTRL('E'), act_erase_tagged},
    {'V', act_move_highlighted},       {'N', act_new_directory},
    {KEY_BIOS_ALT_BACKSLASH, act_disk_space}, {KEY_BIOS_CTRL('D'), act_shell},
    {KEY_BIOS_ALT('C'), act_copy_description}, {'K', act_picture_size_highlighted},
    {KEY_BIOS_CTRL('F'), act_find_local}, {KEY_BIOS_ALT('K'), act_picture_size_tagged},
    {KEY_BIOS_ALT('D'), act_file_id_tagged}, {KEY_BIOS_ALT('I'), act_inherit},
    {'M', act_mixed_case_highlighted}, {KEY_BIOS_ALT('M'), act_mixed_case_tagged},
    {'Q', act_quality_highlighted},    {KEY_BIOS_ALT('Q'), act_quality_tagged},
    {KEY_BIOS_ALT('S'), act_sort_filesbbs}, {KEY_BIOS_ALT_ENTER, act_browse},
    {'W', act_who_uploaded},           {KEY_BIOS_CTRL('V'), act_move_tagged},
    {KEY_BIOS_ENTER, act_view},        {KEY_BIOS_CTRL('J'), act_edit_description},
    {'R', act_refresh},                {KEY_BIOS_F1, act_help},
    {KEY_BIOS_ALT('T'), act_tag_all},  {KEY_BIOS_ALT('U'), act_untag_all},
    {'A', act_auto_compress_highlighted}, {KEY_BIOS_ALT('A'), act_auto_compress_tagged},
    {'J', act_gif_to_jpg_highlighted}, {KEY_BIOS_ALT('J'), act_gif_to_jpg_tagged},
    {'G', act_jpg_to_gif_highlighted}, {KEY_BIOS_ALT('G'), act_jpg_to_gif_tagged},
    {KEY_BIOS_ALT('B'), act_gif_to_both_tagged}, {'H', act_jpg_to_gif_compress_highlighted},
    {KEY_BIOS_ALT('H'), act_jpg_to_gif_compress_tagged}, {'L', act_gif_compress_highlighted},
    {KEY_BIOS_ALT('L'), act_gif_compress_tagged}, {'S', act_sort_directory},
    {KEY_BIOS_CTRL('T'), act_touch},   {KEY_BIOS_ALT('0'), act_user_func_0},
};

// The table's codes are the ones the keys have always had.
static_assert(KEY_BIOS_ALT('Q') == 0x1000 && KEY_BIOS_ALT('A') == 0x1E00 && KEY_BIOS_ALT('M') == 0x3200 &&
              KEY_BIOS_ALT('0') == 0x8100 && KEY_BIOS_ALT('1') == 0x7800 && KEY_BIOS_CTRL('J') == 10);

// An empty listing or a row outside it gives false, so callers can index filelist with cur_row
// after this test.
bool has_rows() { return num_filelist > 0 && cur_row >= 0 && cur_row < num_filelist; }

// The actions that take the highlighted file for a download: erase, move,
// and those that describe it.  The area's own files are refused them.
bool takes_a_download(int code) {
    switch (code) {
    case act_erase_highlighted:
    case act_move_highlighted:
    case act_edit_description:
    case act_file_id_highlighted:
    case act_picture_size_highlighted:
    case act_mixed_case_highlighted:
    case act_quality_highlighted: return true;
    default: return false;
    }
}

// Only marks the rows; the callers redraw the file pane afterwards.
void tag_from(int first) {
    for (int i = first; i < num_filelist; ++i) tag_row(i);
}

// Builds the new path from cur_dir, which is expected to end in a backslash, and leaves it to
// set_location to accept or refuse it.
void enter_directory(bool& reload) {
    std::string name = row_file_name(cur_row);
    std::string d = cur_dir;
    if (name == "..") {
        // Back to the parent: cut after the backslash or colon before the last part.
        for (int i = int(d.size()) - 2; i >= 0; --i) {
            if (d[size_t(i)] == ':') {
                d = d.substr(0, size_t(i) + 1) + "\\";
                break;
            }
            if (d[size_t(i)] == '\\') {
                d = d.substr(0, size_t(i) + 1);
                break;
            }
        }
    } else {
        d += name + "\\";
    }
    // A path too long to hold is refused; the listing stays as it is.
    reload = set_location(d, "*.*");
    // The old row numbers mean nothing in another directory, but they must survive a refused path
    // because the old listing stays on screen.
    if (reload) cur_row = top_row = 0;
}

// Works in two steps: it remembers the highlighted row's description, then lets the operator tag
// rows and writes that text to each of them.
void copy_description() {
    if (!has_rows()) return;
    std::string name = row_file_name(cur_row), full = std::string(cur_dir) + name;
    // The description the latest lookup found; a row without one has
    // nothing to give, so the action is refused.
    bool own = false;
    int index = find_description(cur_row, name, &own);
    if (index < 0) {
        error_box(EB_NOTE, "There is no description to copy for:\n%s", shown_name(full).c_str());
        return;
    }
    // Kept as a copy, so the loop below does not depend on the index or the entry staying the same
    // while descriptions are being set.
    std::string kept = filesbbs[index].desc;
    show_help_line(HELP_COPY);
    error_box(EB_NOTE,
              "Copy Description - This function will copy the description of file:\n%s\nto other files.  You must "
              "now tag files that you want the\ndescription copied to.  Hit <ENTER> when done tagging.",
              shown_name(full).c_str());
    // Only Enter starts the copying. After another key no description is changed, and the tags
    // stay as they are.
    int key = pane_take_keys(PANE_FILE, true);
    if (key == KEY_BIOS_ENTER) {
        error_box(EB_QUIET, "Copying description to other files...please wait");
        {
            // One deferred_rewrite spans the whole loop and is flushed once after it, not once for
            // each file.
            deferred_rewrite once;
            for (int i = 0; i < num_filelist; ++i) {
                if (filelist[i].state != FL_TAGGED) continue;
                // Each row gets a fresh copy, so a change made to the argument for one row cannot
                // reach the next.
                std::string text = kept;
                set_description(i, text, 1);
                untag_row(i);
            }
            once.flush();
        }
        msg_box("", "", MB_CLOSE);
    }
    show_help_line(HELP_MAIN);
}

void who_uploaded() {
    if (!has_rows()) return;
    std::string name = row_file_name(cur_row), entry;
    if (find_upload_entry(name, entry)) {
        // Brings the entry to exactly 70 characters: one of 50 gains 20 blanks, and one of 90
        // loses its last 20.
        entry.resize(70, ' ');
        error_box(EB_NOTE, "File:\n%s\n\nUPLOAD LOG file entry:\n%s", shown_name(name).c_str(), entry.c_str());
    } else {
        error_box(EB_NOTE, "Could not find any entry in UPLOAD LOG file for:\n%s", shown_name(name).c_str());
    }
}

// The manual beside the program; else the one that came with the programs
// (the package's documentation directory, or the build tree).
void help() {
    const char* title = "The Kestrel On-line Help";
    // Opened only to learn whether the file is there; it is closed at once because show_help_file
    // takes the path, not the open file.
    if (dos_file* f = dos_fopen(help_path, "rb")) {
        dos_fclose(f);
        show_help_file(help_path, title);
        return;
    }
    std::string shipped = proc_shipped_doc("KESTREL.DOC");
    if (!shipped.empty()) {
        show_help_file(shipped, title, HELP_SHIPPED);
        return;
    }
    error_box(EB_NOTE, "Could not open help file:\n  %s", help_path.c_str());
}

}  // namespace

// The exact table is searched first, and a hit there ends the search even when its code is 0, as
// for 'c' and 'i'. Other keys are upper-cased and looked up in the second table.
int action_for_key(int key) {
    for (const auto& k : exact_keys)
        if (k.key == key) return k.code;
    int k = ascii_upper(key);
    // Alt+1 to Alt+9 are consecutive in the high byte. Key 0x7A00 is 0x200 above Alt+1 (0x7800),
    // which shifts down to 2 and gives act_user_func_0 + 3. Alt+0 is 0x8100, outside this range,
    // so it has its own entry in the table.
    if (k >= KEY_BIOS_ALT('1') && k <= KEY_BIOS_ALT('9')) return act_user_func_0 + 1 + ((k - KEY_BIOS_ALT('1')) >> 8);
    for (const auto& e : keys)
        if (e.key == k) return e.code;
    return 0;
}

// Expects the single-file code, such as act_erase_highlighted, and not the tagged one, because the
// code goes straight to run_operation for each row.
void run_on_tagged(int code, bool untag) {
    // The count is taken before the first operation and tested along with the live one. Rows added
    // during the run are not visited, and the loop still stops in time if the list gets shorter.
    int last = num_filelist;
    bool any = false;
    {
        deferred_rewrite once;
        for (int i = 0; i < last && i < num_filelist; ++i) {
            if (filelist[i].state != FL_TAGGED) continue;
            // Remembered here because the tags may be gone by the time the loop ends.
            any = true;
            run_operation(code, i, false);
            if (untag) untag_row(i);
        }
        // Flushed while still inside the block, before a message box or a redraw can follow.
        once.flush();
    }
    if (!any)
        msg_box("No files were tagged for processing.\nUse the <SPACE> to tag files", "Hit <Enter> to continue", MB_WAIT);
    else if (untag)
        redraw_screen(false);
}

// Most actions leave reload untouched, so the caller must give it a value first. The user
// functions and the refusal of area files are settled before the switch.
void dispatch_action(int code, bool& reload) {
    // Relies on the ten user function codes being consecutive; the subtraction below then gives a
    // number from 0 to 9.
    if (code >= act_user_func_0 && code <= act_user_func_9) {
        run_user_function(code - act_user_func_0, cur_row);
        return;
    }
    // Tested before the switch, so a refused file never gets as far as the erase question or the
    // choice of a destination.
    if (takes_a_download(code) && refuse_area_file(cur_row)) return;
    switch (code) {
    case act_erase_highlighted:
        // The question for a single file depends on this setting, while erasing tagged files
        // always asks. Any key but Y or y cancels.
        if (CONFIRM_ERASE) {
            int k = msg_box("Are you sure you want to erase this file?", "Hit 'Y' or 'N'", MB_WAIT);
            if (k != 'Y' && k != 'y') return;
        }
        if (has_rows()) run_operation(act_erase_highlighted, cur_row, false);
        return;
    case act_erase_tagged: {
        int k = msg_box("Are you sure you want to erase all tagged files?", "Hit 'Y' or 'N'", MB_WAIT);
        if (k != 'Y' && k != 'y') return;
        msg_box("Erasing tagged files (please wait)...", "", MB_OPEN);
        // The tags are not cleared here, and with untag false run_on_tagged does not redraw the
        // screen either.
        run_on_tagged(act_erase_highlighted, false);
        msg_box("", "", MB_CLOSE);
        return;
    }
    case act_move_highlighted:
        // A negative result means no destination was chosen, and nothing is moved.
        if (pick_destination() >= 0 && has_rows()) run_operation(act_move_highlighted, cur_row, false);
        return;
    case act_move_tagged:
        // The destination is asked for once and then serves every tagged file.
        if (pick_destination() >= 0) {
            msg_box("Moving tagged files (please wait)...", "", MB_OPEN);
            run_on_tagged(act_move_highlighted, false);
            msg_box("", "", MB_CLOSE);
        }
        return;
    case act_new_directory: {
        // The input box starts with the current directory and filespec, so the operator can edit
        // them instead of typing a whole path.
        std::string answer = std::string(cur_dir) + filespec;
        msg_box(std::string("Enter new directory:\n") + field_marker, "", MB_INPUT, 70, answer);
        // When the answer is not accepted, reload becomes false and the present listing stays.
        reload = set_listing_dir(answer);
        return;
    }
    case act_disk_space: show_disk_statistics(cur_dir[0]); return;
    case act_select_area:
        // Only ever raises the flag; a cancelled pick leaves the caller's value alone.
        if (area_pick()) reload = true;
        return;
    case act_shell: {
        int err = 0;
        run_outside_command(BUILD_DOS ? "COMMAND.COM" : "CMD.EXE", &err);
        redraw_screen(false);
        return;
    }
    case act_copy_description: copy_description(); return;
    case act_picture_size_highlighted:
        if (has_rows()) run_operation(act_picture_size_highlighted, cur_row, false);
        return;
    case act_find_local: search_areas(SEARCH_LOCAL, ""); return;
    case act_picture_size_tagged: run_on_tagged(act_picture_size_highlighted, false); return;
    case act_file_id_highlighted:
        if (has_rows()) run_operation(act_file_id_highlighted, cur_row, true);
        return;
    case act_file_id_tagged: run_on_tagged(act_file_id_highlighted, true); return;
    case act_inherit:
        msg_box("Inheritting files not in FILES.BBS (please wait)...", "", MB_OPEN);
        inherit_all();
        msg_box("", "", MB_CLOSE);
        return;
    case act_disinherit:
        if (has_rows()) disinherit_row(cur_row);
        return;
    case act_mixed_case_highlighted:
    case act_quality_highlighted:
    case act_browse:
    case act_gif_to_jpg_highlighted:
    case act_jpg_to_gif_highlighted:
    case act_gif_compress_highlighted:
        // These cases share one call, so it passes on the code it was given. A constant here would
        // run the same operation for all of them.
        if (has_rows()) run_operation(code, cur_row, true);
        return;
    case act_mixed_case_tagged: run_on_tagged(act_mixed_case_highlighted, true); return;
    case act_quality_tagged: run_on_tagged(act_quality_highlighted, true); return;
    case act_sort_filesbbs: UPDATE_THIS_FILESBBS(); return;
    case act_who_uploaded: who_uploaded(); return;
    // A negative cur_row is taken as the first row, so tagging never starts before the list.
    case act_tag_to_bottom: tag_from(cur_row < 0 ? 0 : cur_row); pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, true); return;
    case act_view:
        if (!has_rows()) return;
        // Enter on a directory row changes the listing to that directory; on other rows it views
        // the file.
        if (filelist[cur_row].state == FL_DIR) enter_directory(reload);
        else run_operation(act_view, cur_row, true);
        return;
    case act_edit_description:
        if (has_rows()) show_description(cur_row, true);
        return;
    case act_refresh: reload = true; return;
    case act_help: help(); return;
    case act_tag_all: tag_from(0); pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, true); return;
    case act_untag_all:
        // Goes over all rows without testing their state, so untag_row is also called for rows
        // that carry no tag.
        for (int i = 0; i < num_filelist; ++i) untag_row(i);
        pane_draw(PANE_FILE, cur_row, PANE_KEEP, true, true);
        return;
    case act_auto_compress_highlighted:
        if (has_rows()) run_operation(code, cur_row, true);
        redraw_screen(false);
        return;
    case act_auto_compress_tagged: run_on_tagged(act_auto_compress_highlighted, true); return;
    case act_gif_to_jpg_tagged: run_on_tagged(act_gif_to_jpg_highlighted, true); return;
    case act_jpg_to_gif_tagged: run_on_tagged(act_jpg_to_gif_highlighted, true); return;
    case act_find_global: {
        // The search name starts as the highlighted name up to its first dot: GAME.ZIP gives GAME,
        // and A.B.C gives A. An empty listing gives an empty name.
        std::string name = has_rows() ? row_file_name(cur_row) : std::string();
        size_t dot = name.find('.');
        if (dot != std::string::npos) name.resize(dot);
        search_areas(SEARCH_GLOBAL, name);
        redraw_screen(false);
        return;
    }
    case act_gif_to_both_highlighted:
    case act_jpg_to_gif_compress_highlighted:
        if (has_rows()) run_operation(code, cur_row, false);
        redraw_screen(false);
        return;
    case act_gif_to_both_tagged: run_on_tagged(act_gif_to_both_highlighted, true); return;
    case act_bogus_global:
        search_areas(SEARCH_BOGUS_GLOBAL, "");
        redraw_screen(false);
        return;
    case act_bogus_local: search_areas(SEARCH_BOGUS_LOCAL, ""); return;
    case act_jpg_to_gif_compress_tagged: run_on_tagged(act_jpg_to_gif_compress_highlighted, true); return;
    case act_find_duplicates:
        find_duplicates();
        redraw_screen(false);
        return;
    case act_gif_compress_tagged: run_on_tagged(act_gif_compress_highlighted, true); return;
    case act_sort_directory:
        // Redrawn only when the dialog reports true; otherwise the pane keeps its present order
        // and position.
        if (sort_dialog()) pane_draw(PANE_FILE, cur_row, PANE_JUMP, true, true);
        return;
    case act_count_files:
        search_areas(SEARCH_COUNT, "");
        redraw_screen(false);
        return;
    case act_history:
        show_history();
        redraw_screen(false);
        return;
    case act_touch:
        // Directories and rows in other states are passed over; a tagged row still counts as a
        // file.
        if (has_rows() && (filelist[cur_row].state == FL_FILE || filelist[cur_row].state == FL_TAGGED))
            touch_file(std::string(cur_dir) + row_file_name(cur_row));
        return;
    default:
        // A code without a case ends here, so a caller must not pass on the 0 that action_for_key
        // returns for a key without an action.
        fatal_box("Programming error:  Undefined action state");
    }
}
