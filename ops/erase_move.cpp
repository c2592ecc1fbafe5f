// Erasing and moving files, and the upload and junk logs.
#include "ops/erase_move.h"

#include "listing/history.h"

#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/history.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "core/copymove.h"
#include "platform/console.h"
#include "platform/charset.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// The destination of the moves that follow pick_destination.
int picked_area = -1;
std::string typed_destination;

// The file's line of the upload log, read 199 characters at a time.
bool upload_line(const std::string& key, std::string& found) {
    std::string log = FN_UL_LOG ? *FN_UL_LOG : std::string();
    dos_file* f = log.empty() ? nullptr : dos_fopen(log, "r");
    if (!f) {
        // Without FN_UL_LOG (demonstration mode passes it over) say so.
        error_box(EB_NOTE, "Upload log file does not exist:\n%s",
                  log.empty() ? "(FN_UL_LOG is not set in KESTREL.PRO)" : log.c_str());
        return false;
    }
    dos_file_ptr closer{f};
    char buf[200];
    while (dos_fgets(buf, sizeof buf, f)) {
        if (std::strstr(buf, key.c_str())) {
            found = buf;
            return true;
        }
    }
    return false;
}

}  // namespace

void mark_row_moved(int row) {
    set_row_state(row, FL_MOVED);
    filelist_entry& e = filelist[row];
    std::memcpy(e.text + 14, "[Moved/Deleted]       ", 22);
    e.text[0] = ' ';
}

void touch_file(const std::string& path) {
    dos_file* f = dos_fopen(path, "r+b");
    if (!f) return;
    dos_fclose(f);
    uint16_t d, t;
    dos_now(&d, &t);
    dos_set_ftime(path, d, t);
}

bool find_upload_entry(const std::string& name, std::string& entry) {
    std::string key = name;
    size_t dot = name.rfind('.');
    if (EQUATE_SIMILAR_EXT && dot != std::string::npos) key = name.substr(0, dot + 1);
    entry.clear();
    return upload_line(key, entry);
}

bool erase_row(int row, const std::string& full, int* err) {
    if (dos_remove(full) != 0) {
        *err = dos_errno;
        return false;
    }
    history_note_erased(full);
    bool own = false;
    desc_index = find_description(row, &own);
    if (own) filesbbs_delete_row();
    UPDATE_THIS_FILESBBS();
    mark_row_moved(row);
    return true;
}

namespace {
area_chooser chooser{nullptr, nullptr};
}  // namespace

void set_area_chooser(area_chooser c) { chooser = c; }

int pick_destination() {
    int key = chooser.choose ? chooser.choose() : 27;
    int result = -1;
    if (key == 13) {
        result = cur_area;
        if (cur_area == num_filearea - 1) {
            typed_destination = cur_dir;
            msg_box(std::string("Enter new directory (and/or) filespec (new FILES.BBS will not be updated):\n") +
                        field_marker,
                    "", MB_INPUT, 70, typed_destination);
            typed_destination = txt_upper(typed_destination);
        }
    }
    if (chooser.done) chooser.done();
    picked_area = result;
    return result;
}

namespace {

// Where a move of the row goes, by the destination picked last.
std::string move_destination(const std::string& name) {
    if (picked_area != num_filearea - 1) return std::string(filearea[picked_area].path) + name;
    size_t slash = typed_destination.find_last_of('\\');
    std::string last = slash == std::string::npos ? typed_destination : typed_destination.substr(slash + 1);
    if (last.find('.') != std::string::npos) return typed_destination;
    std::string dest = typed_destination;
    if (dest.empty() || dest.back() != '\\') dest += '\\';
    return dest + name;
}

// The junk area keeps an empty file of the name, and the upload log's line
// may go to the junk log.
void junk_after_move(const std::string& name, const std::string& dest) {
    dos_file* placeholder = dos_fopen(dest, "wb");
    if (!placeholder) {
        error_box(EB_NOTE, "Could not create dummy placeholder file:\n%s", shown_name(dest).c_str());
        return;
    }
    dos_fclose(placeholder);
    std::string entry;
    if (!find_upload_entry(name, entry)) {
        error_box(EB_NOTE, "CAUTION:  Could not find uploaded file:\n%s\nin your log file:\n%s",
                  shown_name(name).c_str(),
                  FN_UL_LOG ? FN_UL_LOG->c_str() : "");
        return;
    }
    // Keys typed ahead must not answer the question.
    while (con_kbhit()) con_getkey();
    std::string shown = entry;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    shown.resize(70, ' ');
    int key = msg_box("Upload log file entry is:\n" + shown, "Do you wish to add this to the Junk Log file? (Y or N)",
                      MB_WAIT);
    if (key != 'Y' && key != 'y') return;
    std::string log = FN_JUNK_LOG ? *FN_JUNK_LOG : std::string();
    dos_file* f = log.empty() ? nullptr : dos_fopen(log, "a");
    if (!f) {
        error_box(EB_ASK, "WARNING:  Could not open Junk Log file:\n%s", log.c_str());
        return;
    }
    bool ok = dos_fputs(entry.c_str(), f) == 0;
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) error_box(EB_ASK, "WARNING:  Could not write to Junk Log file:\n%s", log.c_str());
}

// Moves the file of that name from cur_dir; true when it was moved.
bool move_named(const std::string& name, bool touch) {
    std::string source = std::string(cur_dir) + name, dest = move_destination(name);
    int mode = is_junk_area(picked_area) ? CM_MOVE_REPLACE : CM_MOVE_ASK;
    if (copy_move_file(source, dest, mode) != CM_OK) return false;
    history_note_moved(source, dest);
    if (touch) touch_file(dest);
    return true;
}
}  // namespace

void move_operation(int row) {
    if (picked_area < 0 || picked_area >= num_filearea) return;
    std::string name = row_file_name(row);
    if (!move_named(name, TOUCH_ON_MOVE)) return;
    bool own = false;
    desc_index = find_description(row, name, &own);
    std::string desc = desc_index >= 0 ? filesbbs[desc_index].desc : "";
    // The comment and continuation lines of the entry go with it.
    std::string extra = own && filesbbs[desc_index].extra ? filesbbs[desc_index].extra : "";
    std::string dest = move_destination(name);
    // Its counter and columns go with it as they stand.
    std::string lead = own && filesbbs[desc_index].lead ? filesbbs[desc_index].lead : "";
    // The entry is spelled as the file now is in the destination.
    std::string entry_name = name, spelled;
    if (dos_host_name(std::string(filearea[picked_area].path) + name, spelled) && txt_upper(spelled) == txt_upper(name))
        entry_name = spelled;
    if (picked_area != num_filearea - 1) {
        std::string target = std::string(filearea[picked_area].path) + "FILES.BBS", why;
        // The entry goes in the encoding of the FILES.BBS it goes into.
        std::string there;
        load_filesbbs_text(target, there, nullptr);
        const int from = filesbbs_charset(), to = filesbbs_charset_taking(there, from);
        int missing = 0;
        desc = text_convert(desc, from, to, &missing);
        extra = text_convert(extra, from, to, &missing);
        cut_description(desc);  // UTF-8 may take more bytes than code page 437 did
        if (missing)
            error_box(EB_NOTE,
                      "Characters that code page 437 does not have\nwere written as '?' in the description of:\n%s",
                      shown_name(name).c_str());
        if (!put_filesbbs_entry(target, filesbbs_put{entry_name, desc, extra, lead}, why)) {
            // The description stays with its file: the file goes back.
            std::string from = dest, to = std::string(cur_dir) + name;
            bool back = copy_move_file(from, to, CM_MOVE_KEEP) == CM_OK;
            if (back) history_note_moved(from, to);
            if (back)
                error_box(EB_NOTE, "%s was not moved: its description could not be written to\n%s:\n%s",
                          shown_name(name).c_str(), txt_upper(target).c_str(), why.c_str());
            else
                error_box(EB_NOTE, "%s could not be moved back from\n%s\nafter its description could not be written "
                          "to\n%s:\n%s",
                          shown_name(name).c_str(), shown_name(from).c_str(), txt_upper(target).c_str(), why.c_str());
            return;
        }
    }
    if (is_junk_area(picked_area)) junk_after_move(name, dest);
    if (own) {
        desc_index = find_description(row, name, &own);
        if (own) filesbbs_delete_row();
    }
    UPDATE_THIS_FILESBBS();
    mark_row_moved(row);
}
