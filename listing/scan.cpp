// Directory scan and merge.
#include "listing/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "listing/sort.h"
#include "core/area_files.h"
#include "core/tables.h"
#include "platform/dosfs.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

bool listing_missing_rows = true;

namespace {

// Copies at most `room` characters of `text` to `out`.
void put_left(char* out, const char* text, size_t len, size_t room) { std::memcpy(out, text, std::min(len, room)); }

void add_row(const dos_find& f, bool as_dir, const char* name) {
    // The row is built in place, blank to its end: the name in columns 0-13,
    // then "MM-DD-YY HH:MM " and the size column.
    filelist_entry& row = filelist[num_filelist];
    char* t = row.text;
    std::memset(t, ' ', ROW_TEXT_LEN);
    t[ROW_TEXT_LEN] = 0;
    size_t len = std::strlen(name);
    row.long_name = nullptr;
    if (dos_is_long_name(std::string_view(name, len))) {
        // As much of the name as columns 1-12 hold, and the mark when cut.
        put_left(t + 1, name, len, 12);
        if (len > 12) t[13] = ROW_LONG_NAME_MARK;
        row.long_name = intern_name(std::string_view(name, len));
        if (as_dir) {
            t[1] = '<';
            put_left(t + 2, name, len, 11);
            if (len < 12) t[2 + len] = '>';
            if (len <= 11) t[13] = ' ';
        }
    } else if (as_dir) {
        // " <name>", as much of it as columns 0-13 hold
        t[1] = '<';
        put_left(t + 2, name, len, 12);
        if (len < 12) t[2 + len] = '>';
    } else {
        const char* dot = static_cast<const char*>(std::memchr(name, '.', len));
        size_t base = dot ? size_t(dot - name) : len;
        put_left(t + 1, name, base, 8);
        t[9] = '.';
        if (dot) put_left(t + 10, dot + 1, len - base - 1, 3);
    }
    row_put_stamp(row, f, as_dir);
    row.state = as_dir ? FL_DIR : FL_FILE;
    filelist_add_row();
}


// The probe row of a FILES.BBS name: " ", the base up to column 8, ".", the
// rest, in upper case as the listing shows names.  A name that is no DOS
// 8.3 name gets no probe: it can only be a row of its own, its name as
// written in columns 1-12 and the mark in column 13.
bool probe_row(const char* name, filelist_entry& e) {
    e = filelist_entry{};
    e.state = FL_FILE;
    size_t len = std::strlen(name);
    if (dos_is_long_name(std::string_view(name, len))) {
        std::memset(e.text, ' ', 13);
        put_left(e.text + 1, name, len, 12);
        if (len > 12) e.text[13] = ROW_LONG_NAME_MARK;
        e.long_name = name;
        return true;
    }
    if (!dos_name_fits(std::string_view(name, len), nullptr)) {
        std::memset(e.text, ' ', 13);
        put_left(e.text + 1, name, len, 12);
        e.text[13] = ROW_RAW_NAME_MARK;
        // Cut to twelve on the row, the whole name is kept.
        if (len > 12) e.long_name = name;
        return false;
    }
    // A DOS name: at most eight before the dot and three after it.
    const char* dot = static_cast<const char*>(std::memchr(name, '.', len));
    size_t base = dot ? size_t(dot - name) : len;
    char* t = e.text;
    std::memset(t, ' ', 9);
    for (size_t i = 0; i < base && i < 8; ++i) t[1 + i] = ascii_upper(name[i]);
    t[9] = '.';
    if (dot)
        for (size_t i = 0; i < len - base - 1 && 10 + i < ROW_TEXT_LEN; ++i) t[10 + i] = ascii_upper(dot[1 + i]);
    return true;
}

// Bisection in the first `rows` rows of filelist (sorted by name) for a row
// equal to `probe`.
int find_in_listing(const filelist_entry& probe, int rows) {
    int lo = 0, hi = rows - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare_rows(filelist[mid], probe, sort_name);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// Bisection in filesbbs for the first entry of a name.
int find_entry(const std::string& name) {
    int lo = 0, hi = num_filesbbs;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (compare_names(entry_name(filesbbs[mid]), name.c_str()) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo < num_filesbbs && compare_names(entry_name(filesbbs[lo]), name.c_str()) == 0 ? lo : -1;
}

bool ends_with_quality(const char* desc) {
    size_t n = desc ? std::strlen(desc) : 0;
    return QUALITY_FILE && n && desc[n - 1] == QUALITY_FILE;
}

void merge() {
    // Files borrow the descriptions of similar siblings first.
    {
        deferred_rewrite once;
        for (int i = 0; i < num_filelist; ++i) share_similar_description(i);
        once.flush();
    }

    sort_rows(sort_name);
    // Rows of missing files sort after the directory's rows (all but a name
    // starting with character 255), so an entry's file is looked for among
    // the directory's rows only.
    int dir_rows = num_filelist;
    if (listing_missing_rows) filelist_reserve(size_t(num_filelist) + size_t(num_filesbbs));
    // The entries are in name order, their texts in the file's: those a few
    // entries on are fetched while this one is looked at.
    const int ahead = 12;
    for (int e = 0; e < num_filesbbs; ++e) {
        if (e + ahead < num_filesbbs) {
            __builtin_prefetch(filesbbs[e + ahead].desc);
            if (filesbbs[e + ahead].long_name) __builtin_prefetch(filesbbs[e + ahead].long_name);
        }
        filelist_entry probe;
        bool dos_name = probe_row(entry_name(filesbbs[e]), probe);
        bool mark = ends_with_quality(filesbbs[e].desc);
        int found = dos_name ? find_in_listing(probe, dir_rows) : -1;
        if (found >= 0) {
            if (mark) filelist[found].text[0] = QUALITY_FILE;
            continue;
        }
        if (!listing_missing_rows) continue;
        // The probe's columns 0-13, then the note, blank to the row's end.
        static const char note[] = "<<<NOT IN DIR LIST>>>";
        filelist_entry missing{};
        size_t n = strnlen(probe.text, 14);
        std::memcpy(missing.text, probe.text, n);
        std::memset(missing.text + n, ' ', ROW_TEXT_LEN - n);
        std::memcpy(missing.text + 14, note, sizeof note - 1);
        missing.text[ROW_TEXT_LEN] = 0;
        missing.state = FL_NOT_IN_DIR;
        // The entry's own long name is kept already; a short one is kept here.
        const char* entry_long = filesbbs[e].long_name;
        missing.long_name = !probe.long_name ? nullptr
                            : probe.long_name == entry_long ? entry_long
                                                            : intern_name(probe.long_name);
        if (mark) missing.text[0] = QUALITY_FILE;
        // Its place: after the last row that does not compare greater.
        int at = num_filelist;
        while (at > 0 && compare_rows(filelist[at - 1], missing, sort_name) > 0) --at;
        if (at < dir_rows) ++dir_rows;
        filelist_add_row();  // makes room for one more row
        std::memmove(filelist + at + 1, filelist + at, size_t(num_filelist - 1 - at) * sizeof(filelist_entry));
        filelist[at] = missing;
    }
}

}  // namespace

void listing_add_entry(const dos_find& f) { add_row(f, (f.attrib & DA_DIREC) != 0, f.name); }

bool word_in_list(const std::string& word, const std::string& list) {
    for (int i = 1, n = txt_words(list); i <= n; ++i)
        if (txt_word(list, i) == word) return true;
    return false;
}

bool scan_directory() {
    filelist_reset();
    dos_find f{};
    // The ".." row has the stamp of the parent's first entry, its "." (the
    // parent itself): one look at the parent, not a read of all of it.
    bool root = cur_dir.size() <= 3;
    if (!root && dos_stat(std::string(cur_dir) + "..", &f) == 0 && (f.attrib & DA_DIREC)) add_row(f, true, "..");
    bool found = false;
    for (int r = dos_findfirst(std::string(cur_dir) + filespec, DA_DIREC, &f); r == 0; r = dos_findnext(&f)) {
        found = true;
        if (f.name[0] == '.' || (!(f.attrib & DA_DIREC) && area_lock_file(f.name))) continue;
        add_row(f, (f.attrib & DA_DIREC) != 0, f.name);
    }
    dos_findclose(&f);
    if (!found) num_filelist = 0;
    return found;
}

void load_listing(bool& may_ask, bool* declined) {
    tagged_count = 0;
    if (declined) *declined = false;
    scan_directory();
    if (num_filelist == 0 && may_ask) {
        std::string offered = std::string(cur_dir) + filespec, answer = offered;
        msg_box(std::string("Could not find any files matching file spec:\n") + cur_dir + filespec +
                    "\n\nPlease enter a new file spec:\n" + field_marker,
                "", MB_INPUT, 70, answer);
        if (answer == offered && declined) {
            *declined = true;
        } else {
            set_listing_dir(answer);
            may_ask = false;
        }
    }
    load_scanned_listing();
}

void load_scanned_listing() {
    tagged_count = 0;
    std::string dir = cur_dir;
    if (dir.size() >= 2 && dir[1] == ':') dos_set_drive(txt_upper(dir)[0] - 'A');
    std::string change = dir;
    if (change.size() > 3 && change.back() == '\\') change.pop_back();
    dos_chdir(change);
    read_filesbbs(dir);
    sort_listing();
}

void read_filesbbs(const std::string& dir) {
    if (read_filesbbs_entries(dir)) merge();
    // A FILES.BBS that could not be read: the area is listed empty, so that
    // nothing is done to its files without their descriptions.
    else if (filesbbs_refused) num_filelist = 0;
}

int find_description(int row, bool* own, bool similar) {
    const filelist_entry& r = filelist[row];
    if (r.state == FL_DIR || r.state == FL_MOVED) {
        *own = false;
        return -1;
    }
    return find_description(row, row_file_name(r), own, similar);
}

int find_description(int row, const std::string& name, bool* own, bool similar) {
    *own = false;
    const filelist_entry& r = filelist[row];
    if (r.state == FL_DIR || r.state == FL_MOVED) return -1;
    int i = find_entry(name);
    if (i >= 0) {
        *own = true;
        return i;
    }
    size_t dot = name.rfind('.');
    if (!EQUATE_SIMILAR_EXT || !similar || dot == std::string::npos || dot + 1 == name.size()) return -1;
    std::string base = name.substr(0, dot + 1), ext = name.substr(dot + 1);
    const opt_text* list = nullptr;
    if (ext_listed(name, PICVIEWER_EXT)) list = &PICVIEWER_EXT;
    else if (ext_listed(name, ARCHIVER_EXT)) list = &ARCHIVER_EXT;
    if (!list) return -1;
    for (int w = 1, n = txt_words(**list); w <= n; ++w) {
        int j = find_entry(base + txt_word(**list, w));
        if (j >= 0) return j;
    }
    return -1;
}

void share_similar_description(int row) {
    if (!EQUATE_SIMILAR_EXT) return;
    bool own = false;
    std::string name = row_file_name(row);
    int sibling = find_description(row, name, &own);
    if (sibling < 0 || own) return;
    if (area_own_file(name) || !describable_name(name)) return;
    filesbbs_append(row_entry_name(row, name), filesbbs[sibling].desc, "");
    place_last_filesbbs_row();
    if (defer_update) update_pending = true;
    else UPDATE_THIS_FILESBBS();
}
