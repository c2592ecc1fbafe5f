// The area, listing and FILES.BBS tables.
#include "core/tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <functional>
#include <vector>

#include "core/area_files.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "ui/window.h"

filearea_entry* filearea = nullptr;
tbl_count max_filearea = 0, num_filearea = 0;
filelist_entry* filelist = nullptr;
tbl_count max_filelist = 0, num_filelist = -1;
filesbbs_entry* filesbbs = nullptr;
tbl_count max_filesbbs = 0, num_filesbbs = -1;

int cur_area = 0;
std::string cur_dir;
std::string filespec;
std::string filesbbs_path;
int tagged_count = 0;
int sort_key = 0;
bool defer_update = false;
bool update_pending = false;
bool long_line_warned = false;
int desc_index = -1;
int cur_row = -1;
int top_row = 0;

namespace {

bool fail_next = false;

// The tables are plain arrays of plain rows, grown with realloc.
template <typename T>
T* grow(T* old, size_t rows) {
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    return static_cast<T*>(std::realloc(old, rows * sizeof(T)));
}

// A fresh table of zeroed rows; no memory is fatal with the table's message.
template <typename T>
T* fresh_rows(size_t rows, const char* message) {
    T* p = grow<T>(nullptr, rows);
    if (!p) fatal_box("%s", message);
    std::memset(p, 0, rows * sizeof(T));
    return p;
}

}  // namespace

void tables_fail_next_alloc(bool fail) { fail_next = fail; }

namespace {
// How many rows a full table grows by: the fixed step in the DOS build; in
// the OS/2 build as many as it has, so that loading n rows costs O(n).
size_t growth(size_t capacity, size_t step) { return BUILD_DOS ? step : std::max(capacity, step); }

// Adds `more` zeroed rows to a table; no memory is fatal with `message`.
template <typename T>
void add_zeroed_rows(T*& table, tbl_count& max, size_t more, const char* message) {
    auto* bigger = grow(table, size_t(max) + more);
    if (!bigger) fatal_box("%s", message);
    proc_large_buffer(bigger + max, more * sizeof(T));
    std::memset(bigger + max, 0, more * sizeof(T));
    table = bigger;
    max = tbl_count(max + more);
}
}  // namespace

namespace {
// The block of row strings (see filesbbs_text_room): [text_block,
// text_block_end), filled up to text_block_next.
char* text_block = nullptr;
char* text_block_next = nullptr;
char* text_block_end = nullptr;

// One more than the highest count each table reached since it was emptied.
size_t filesbbs_reached = 0, filelist_reached = 0;

// A copy of `text` for a row: from the block while it has room, else
// from the heap.
char* row_text(std::string_view text, const char* no_memory) {
    if (size_t(text_block_end - text_block_next) <= text.size()) return heap_text(text, no_memory);
    char* p = text_block_next;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    text_block_next += text.size() + 1;
    return p;
}

void free_text_block() {
    std::free(text_block);
    text_block = text_block_next = text_block_end = nullptr;
}

// Frees filesbbs with every description it owns.
void free_filesbbs() {
    if (filesbbs) {
        for (tbl_count i = 0; i < max_filesbbs; ++i) filesbbs_free_row(filesbbs[i]);
        std::free(filesbbs);
        filesbbs = nullptr;
    }
    free_text_block();
}
}  // namespace

void filesbbs_free_table() { free_filesbbs(); }

bool filesbbs_text_room(size_t bytes) {
    if (BUILD_DOS || bytes == 0) return true;
    if (text_block) {
        // The strings of rows already made may lie in the block: it stays.
        // An empty one serves again when large enough.
        if (text_block_next != text_block || size_t(text_block_end - text_block) >= bytes) return true;
        free_text_block();
    }
    text_block = static_cast<char*>(std::malloc(bytes));
    if (!text_block) return false;
    // Read in name order, the strings are reached all over the block.
    proc_large_buffer(text_block, bytes);
    text_block_next = text_block;
    text_block_end = text_block + bytes;
    return true;
}

void filesbbs_free_text(char* text) {
    if (text && (text < text_block || text >= text_block_end)) std::free(text);
}

void tables_init() {
    if (filearea) {
        for (tbl_count i = 0; i < max_filearea; ++i) {
            std::free(filearea[i].path);
            std::free(filearea[i].whole_desc);
        }
        std::free(filearea);
        filearea = nullptr;
    }
    free_filesbbs();
    std::free(filelist);
    filearea = fresh_rows<filearea_entry>(FILEAREA_ALLOC, "Machine storage exhausted in getting FILEAREA.");
    max_filearea = FILEAREA_ALLOC;
    num_filearea = 0;
    num_filelist = -1;
    num_filesbbs = -1;
    filelist = nullptr;
    filesbbs = nullptr;
    filesbbs_reached = filelist_reached = 0;
    tagged_count = 0;
    cur_area = 0;
    long_line_warned = false;
    sort_key = 0;
    defer_update = update_pending = false;
    desc_index = -1;
    cur_row = -1;
    top_row = 0;
    cur_dir.clear();
    filespec.clear();
    filesbbs_path.clear();
}

bool filearea_grow() {
    auto* bigger = grow(filearea, size_t(max_filearea) + FILEAREA_ALLOC);
    if (!bigger) return false;
    std::memset(bigger + max_filearea, 0, FILEAREA_ALLOC * sizeof(filearea_entry));
    filearea = bigger;
    max_filearea = tbl_count(max_filearea + FILEAREA_ALLOC);
    return true;
}

void filesbbs_add_row() {
    ++num_filesbbs;
    filesbbs_reached = std::max(filesbbs_reached, size_t(num_filesbbs) + 1);
    if (BUILD_DOS && num_filesbbs >= DOS_MAX_FILESBBS)
        fatal_box("You have exceeded the maximum number of entries in FILES.BBS: %d", int(num_filesbbs));
    if (num_filesbbs >= max_filesbbs)
        add_zeroed_rows(filesbbs, max_filesbbs, growth(size_t(max_filesbbs), FILESBBS_ALLOC),
                        "Machine storage exhausted in getting FILESBBS.");
}

void filelist_add_row() {
    if (BUILD_DOS && num_filelist >= DOS_MAX_FILELIST)
        fatal_box("You have exceeded the maximum number of files per directory\nfor the DOS version of this program: %d",
                  int(DOS_MAX_FILELIST));
    ++num_filelist;
    filelist_reached = std::max(filelist_reached, size_t(num_filelist) + 1);
    if (num_filelist >= max_filelist)
        add_zeroed_rows(filelist, max_filelist, growth(size_t(max_filelist), FILELIST_ALLOC),
                        "Machine storage exhausted in getting FILELIST.");
}

bool tag_row(int row) {
    if (row < 0 || row >= num_filelist || filelist[row].state != FL_FILE) return false;
    if (area_own_file(row_file_name(row))) return false;
    filelist[row].state = FL_TAGGED;
    ++tagged_count;
    return true;
}

bool untag_row(int row) {
    if (row < 0 || row >= num_filelist || filelist[row].state != FL_TAGGED) return false;
    filelist[row].state = FL_FILE;
    --tagged_count;
    return true;
}

void set_row_state(int row, uint8_t state) {
    untag_row(row);
    filelist[row].state = state;
}

void filesbbs_reserve(size_t rows) {
    if (BUILD_DOS || rows < size_t(max_filesbbs)) return;
    add_zeroed_rows(filesbbs, max_filesbbs, rows + 1 - size_t(max_filesbbs),
                    "Machine storage exhausted in getting FILESBBS.");
}

void filelist_reserve(size_t rows) {
    if (BUILD_DOS || rows < size_t(max_filelist)) return;
    add_zeroed_rows(filelist, max_filelist, rows + 1 - size_t(max_filelist),
                    "Machine storage exhausted in getting FILELIST.");
}

char* heap_text(std::string_view text, const char* no_memory) {
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p) fatal_box("%s", no_memory);
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return p;
}

void filesbbs_append(std::string_view name, std::string_view desc, std::string_view extra, const char* no_memory,
                     std::string_view lead) {
    filesbbs_entry& row = filesbbs[num_filesbbs];
    size_t n = std::min(name.size(), sizeof row.name - 1);
    std::memcpy(row.name, name.data(), n);
    row.name[n] = 0;
    row.long_name = name.size() > n ? intern_name(name) : nullptr;
    row.desc = row_text(desc, no_memory);
    row.extra = extra.empty() ? nullptr : row_text(extra, no_memory);
    row.lead = lead.empty() ? nullptr : row_text(lead, no_memory);
    filesbbs_add_row();
}

void filesbbs_free_row(filesbbs_entry& e) {
    filesbbs_free_text(e.desc);
    filesbbs_free_text(e.extra);
    filesbbs_free_text(e.lead);
    e.desc = nullptr;
    e.extra = nullptr;
    e.lead = nullptr;
}

void filesbbs_delete_row() {
    if (desc_index < 0 || desc_index >= num_filesbbs) return;
    filesbbs_free_row(filesbbs[desc_index]);
    std::memmove(filesbbs + desc_index, filesbbs + desc_index + 1,
                 size_t(num_filesbbs - desc_index - 1) * sizeof(filesbbs_entry));
    --num_filesbbs;
    filesbbs[num_filesbbs].desc = nullptr;
    filesbbs[num_filesbbs].extra = nullptr;
    filesbbs[num_filesbbs].lead = nullptr;
    filesbbs[num_filesbbs].name[0] = 0;
    filesbbs[num_filesbbs].long_name = nullptr;
}

namespace {
// How many rows of a kept table may hold something: those its count
// reached, and the one past them that a row is built in before it counts.
size_t rows_used(tbl_count num, tbl_count max, size_t& reached) {
    reached = std::max(reached, size_t(std::max<tbl_count>(num, 0)) + 1);
    return std::min(reached, size_t(max));
}
}  // namespace

void filesbbs_reset() {
    if (BUILD_DOS || !filesbbs) {
        free_filesbbs();
        filesbbs = fresh_rows<filesbbs_entry>(FILESBBS_ALLOC, "Machine storage exhausted in getting FILESBBS.");
        max_filesbbs = FILESBBS_ALLOC;
    } else {
        // The rows and the string block stay for the next area: a long
        // session in areas of every size then reuses the same memory
        // instead of leaving the heap in pieces.
        size_t used = rows_used(num_filesbbs, max_filesbbs, filesbbs_reached);
        for (size_t i = 0; i < used; ++i) filesbbs_free_row(filesbbs[i]);
        std::memset(filesbbs, 0, used * sizeof(filesbbs_entry));
        text_block_next = text_block;
    }
    filesbbs_reached = 0;
    num_filesbbs = 0;
}

void filelist_reset() {
    if (BUILD_DOS || !filelist) {
        std::free(filelist);
        filelist = fresh_rows<filelist_entry>(FILELIST_ALLOC, "Machine storage exhausted in getting FILELIST.");
        max_filelist = FILELIST_ALLOC;
    } else {
        std::memset(filelist, 0, rows_used(num_filelist, max_filelist, filelist_reached) * sizeof(filelist_entry));
    }
    filelist_reached = 0;
    num_filelist = 0;
}

namespace {

// The kept long names: their bytes (each with its NUL) in blocks that are
// never moved or freed, in the order they came, and an open-addressed table
// of (hash, number) pairs that finds a name already kept, so that a name
// costs no allocation of its own and is found again by a probe or a few.
struct name_store {
    struct slot {
        uint32_t hash;
        uint32_t number;  // 1 + the name's place in `names`; 0: free
    };
    std::vector<slot> slots;
    struct kept_name {
        const char* text;
        size_t len;
    };
    std::vector<kept_name> names;
    char* block = nullptr;
    size_t block_left = 0;

    const char* keep(std::string_view name) {
        const size_t block_size = 256 * 1024;
        size_t need = name.size() + 1;
        if (need > block_left) {
            size_t n = std::max(need, block_size);
            block = static_cast<char*>(std::malloc(n));
            if (!block) throw std::bad_alloc();
            block_left = n;
        }
        char* at = block;
        std::memcpy(at, name.data(), name.size());
        at[name.size()] = 0;
        block += need;
        block_left -= need;
        return at;
    }

    void grow() {
        std::vector<slot> old(std::max<size_t>(slots.size() * 2, 1024));
        // Every probe lands somewhere else in the table.
        proc_large_buffer(old.data(), old.size() * sizeof(slot));
        old.swap(slots);
        size_t mask = slots.size() - 1;
        for (const slot& s : old) {
            if (!s.number) continue;
            size_t i = s.hash & mask;
            while (slots[i].number) i = (i + 1) & mask;
            slots[i] = s;
        }
    }

    const char* intern(std::string_view name) {
        if ((names.size() + 1) * 2 > slots.size()) grow();
        uint32_t h = uint32_t(std::hash<std::string_view>()(name));
        size_t mask = slots.size() - 1;
        size_t i = h & mask;
        for (; slots[i].number; i = (i + 1) & mask) {
            if (slots[i].hash != h) continue;
            const kept_name& k = names[slots[i].number - 1];
            if (k.len == name.size() && std::memcmp(k.text, name.data(), k.len) == 0) return k.text;
        }
        names.push_back({keep(name), name.size()});
        slots[i] = slot{h, uint32_t(names.size())};
        return names.back().text;
    }
};

}  // namespace

const char* intern_name(std::string_view name) {
    // Kept to the end of the run, never taken apart.
    static name_store& names = *new name_store;
    return names.intern(name);
}

std::string row_file_name(const filelist_entry& e) {
    if (e.long_name) return e.long_name;
    const char* t = e.text;
    std::string name;
    if (e.state == FL_DIR) {
        for (int c = 2; c <= 13 && t[c] && t[c] != '>'; ++c) name += t[c];
        return name;
    }
    if (e.state == FL_NOT_IN_DIR && t[13] == ROW_RAW_NAME_MARK) {
        // The name as written, blanks inside it too (a quoted name).
        for (int c = 1; c <= 12 && t[c]; ++c) name += t[c];
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    for (int c = 1; c <= 8 && t[c] && t[c] != ' ' && t[c] != '.'; ++c) name += t[c];
    std::string ext;
    for (int c = 10; c <= 12 && t[c] && t[c] != ' '; ++c) ext += t[c];
    if (!ext.empty()) name += "." + ext;
    return name;
}

std::string row_file_name(int row) { return row_file_name(filelist[row]); }

bool is_junk_area(int area) { return area >= 0 && area < num_filearea && JUNK_FILEAREA == filearea[area].number; }

const char* area_description(const filearea_entry& area) { return area.whole_desc ? area.whole_desc : area.desc; }

std::string row_entry_name(int row) { return row_entry_name(row, row_file_name(row)); }

std::string row_entry_name(int row, const std::string& name) {
    std::string spelled;
    if (filelist[row].state == FL_DIR || filelist[row].state == FL_NOT_IN_DIR) return name;
    if (!dos_host_name(cur_dir + name, spelled) || txt_upper(spelled) != txt_upper(name)) return name;
    return spelled;
}

bool set_location(const std::string& dir, const std::string& spec) {
    if (dir.size() > MAX_DIR_PATH) {
        error_box(EB_NOTE, "The directory path is longer than %d characters:\n%s", MAX_DIR_PATH - 1, dir.c_str());
        return false;
    }
    cur_dir = dir;
    filespec = spec;
    return true;
}

bool set_listing_dir(const std::string& spec_in) {
    std::string cwd = dos_getcurdir(0);
    char letter = char('A' + dos_get_drive());
    if (spec_in.empty()) {
        std::string d = std::string(1, letter) + ":\\" + cwd;
        if (!cwd.empty()) d += '\\';
        return set_location(d, "*.*");
    }
    std::string spec = spec_in;
    if (spec.find('.') == std::string::npos && spec.find('*') == std::string::npos && spec.back() != '\\')
        spec += "\\*.*";
    spec = txt_upper(spec);
    std::string drive, dir, name, ext;
    dos_splitpath(spec, &drive, &dir, &name, &ext);
    std::string d = drive.empty() ? std::string(1, letter) + ":" : drive;
    if (!dir.empty() && (spec[0] == '\\' || !drive.empty())) {
        d += dir;
    } else {
        d += "\\" + cwd;
        if (!cwd.empty()) d += '\\';
        d += dir;
    }
    return set_location(d, ext.empty() ? std::string("*.*") : name + ext);
}

std::string size_column(uint64_t size) {
    char buf[24];
    if (size <= 9999999u) {
        // right-aligned in seven columns
        std::memset(buf, ' ', 7);
        buf[7] = 0;
        int c = 6;
        do {
            buf[c--] = char('0' + size % 10);
            size /= 10;
        } while (size);
        return buf;
    }
    // Six digits and a unit are what the seven columns hold.
    const char units[] = "KMGT";
    uint64_t v = size;
    for (const char* u = units; *u; ++u) {
        v = (v + 1023) / 1024;
        if (v <= 999999u || !u[1]) {
            std::snprintf(buf, sizeof buf, "%6llu%c", (unsigned long long)v, *u);
            return buf;
        }
    }
    return buf;
}

namespace {

// Two digits of `v` (0 to 99) at `out`.
void put_two_digits(char* out, int v) {
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
}

}  // namespace

void row_put_stamp(filelist_entry& row, const dos_find& f, bool as_dir) {
    char* t = row.text;
    int y, mo, d, h, mi, s;
    dos_date_split(f.wr_date, &y, &mo, &d);
    dos_time_split(f.wr_time, &h, &mi, &s);
    char* stamp = t + 14;
    put_two_digits(stamp, mo);
    stamp[2] = '-';
    put_two_digits(stamp + 3, d);
    stamp[5] = '-';
    put_two_digits(stamp + 6, y % 100);
    put_two_digits(stamp + 9, h);
    stamp[11] = ':';
    put_two_digits(stamp + 12, mi);
    std::string size = size_column(f.size);
    std::memset(t + 29, ' ', ROW_TEXT_LEN - 29);
    std::memcpy(t + 29, size.data(), std::min<size_t>(size.size(), ROW_TEXT_LEN - 29));
    row.date = f.wr_date;
    row.time = f.wr_time;
    row.size = as_dir ? 0 : f.size;
    row.mtime_ns = f.mtime_ns;
}
