// The fuzzy duplicate finder.
#include "tools/dupes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "listing/filesbbs_read.h"
#include "core/tables.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"
#include "tools/search.h"

namespace {

struct dupe_node {
    int area;
    std::string name;
    std::string sort_key;
};

// The codes read in the first phase.  A name has a duplicate when its code
// occurs at least twice in its bucket: the first phase gathers every
// (code << 8 | bucket), and keeps, sorted, those that occur twice or more.
struct dupe_table {
    std::vector<uint32_t> seen;    // the first phase: every slot read
    std::vector<uint32_t> shared;  // slots read at least twice, sorted
    void settle() {
        std::sort(seen.begin(), seen.end());
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i] == seen[i - 1] && (shared.empty() || shared.back() != seen[i])) shared.push_back(seen[i]);
        seen = std::vector<uint32_t>();
    }
    bool is_shared(uint32_t slot) const { return std::binary_search(shared.begin(), shared.end(), slot); }
};

bool is_junk(int area) { return JUNK_FILEAREA == filearea[area].number; }

// Reads one area's FILES.BBS in collect (true) or check (false) mode.
void area_pass(int area, bool collect, dupe_table& table, std::vector<dupe_node>& list) {
    std::string path = std::string(filearea[area].path) + "FILES.BBS";
    std::string text;
    if (dos_read_all(path, text, nullptr) != 0) {
        screen_print(15, "\n\nCAUTION:  Could not open %s\n", path.c_str());
        return;
    }
    filesbbs_cursor lines = filesbbs_lines(text);
    std::string line;
    while (next_filesbbs_line(lines, line, nullptr)) {
        // Names come from entries only: header, comment and continuation
        // lines (and lines of nothing but white space) name no file.
        if (!is_entry_line(line)) continue;
        if (std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            continue;
        const char* p = line.c_str();
        size_t n = std::strcspn(p, " \t");
        if (n == 0 || n >= 13) continue;
        std::string name(p, n);
        int kind = 0;
        std::string sort_key;
        uint32_t h = dupe_fingerprint(name, &kind, collect ? nullptr : &sort_key);
        uint32_t slot = ((h >> 10) << 8) | (h & 0xFF);
        if (collect) table.seen.push_back(slot);
        else if (table.is_shared(slot)) list.push_back(dupe_node{area, name, sort_key});
    }
}

// Runs one phase over every area; false when a key stopped it.
bool phase(bool collect, dupe_table& table, std::vector<dupe_node>& list) {
    for (int a = 0; a < num_filearea - 1; ++a) {
        if (!is_junk(a)) area_pass(a, collect, table, list);
        if (con_kbhit()) return false;
    }
    return true;
}

}  // namespace

std::string dupe_key(const std::string& name, int* kind, std::string* sort_key) {
    // The characters a name's key leaves out.
    static const auto ignored = [] {
        std::array<bool, 256> t{};
        for (const char* p = "_-=!@#$&"; *p; ++p) t[static_cast<unsigned char>(*p)] = true;
        return t;
    }();
    std::string key;
    size_t dot_place = std::string::npos;
    for (char c : name) {
        if (c == '.') {
            if (dot_place == std::string::npos) dot_place = key.size();
            continue;
        }
        if (ignored[static_cast<unsigned char>(c)]) continue;
        key += ascii_upper(c);
    }
    *kind = 0;
    if (EQUATE_SIMILAR_EXT && dot_place != std::string::npos && dot_place < key.size()) {
        std::string ext = key.substr(dot_place);
        if (PICVIEWER_EXT && PICVIEWER_EXT->find(ext) != std::string::npos) *kind = 1;
        else if (ARCHIVER_EXT && ARCHIVER_EXT->find(ext) != std::string::npos) *kind = 2;
        if (*kind) key.resize(dot_place);
    }
    if (sort_key) *sort_key = key + (*kind == 1 ? "!" : *kind == 2 ? "@" : "");
    return key;
}

uint32_t dupe_fingerprint(const std::string& name, int* kind, std::string* sort_key) {
    std::string key = dupe_key(name, kind, sort_key);
    uint32_t h = 0;
    for (size_t i = key.size(); i-- > 0;)
        h = (h << 4) ^ uint32_t(int32_t(static_cast<signed char>(key[i])));
    if (*kind == 1) h ^= 0xFFFF8000u;
    if ((h & 0xFFFFFF00u) == 0) h = 0x00123400u;
    h ^= (h & 0x300u) << 17;
    return h;
}

void find_duplicates() {
    std::string out_name;
    msg_box(std::string("Enter filename where you want the results (leave blank for screen):\n") + field_marker, "",
            MB_INPUT, 70, out_name);
    out_name = txt_upper(out_name);
    bool to_screen = out_name.empty() || out_name[0] == ' ';
    dos_file* out = nullptr;
    if (!to_screen) {
        out = dos_fopen(out_name, "w");
        if (!out) {
            error_box(EB_NOTE, "Could not open file:\n%s", out_name.c_str());
            return;
        }
    }
    con_clear(15);
    con_cursor(CUR_HIDDEN);
    dupe_table table;
    std::vector<dupe_node> list;
    auto phase_line = [](int n) { screen_print(15, "Searching for duplicate files - Phase %d of 3.  Hit 'S' key to stop.\n", n); };
    phase_line(1);
    bool done = phase(true, table, list);
    table.settle();
    phase_line(2);
    if (done) done = phase(false, table, list);
    if (!done) con_getkey();
    phase_line(3);
    // DUPE_LIST order: by sort key, and among equal keys the name found last first.
    std::reverse(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(), [](const dupe_node& a, const dupe_node& b) {
        return std::strcmp(a.sort_key.c_str(), b.sort_key.c_str()) < 0;
    });

    int counter = 2;
    bool go_on = false, stop = false;
    long groups = 0;
    auto write = [&](const std::string& text) {
        if (out) {
            dos_fputs(text.c_str(), out);
        } else {
            screen_print(15, "%s", text.c_str());
            if (text.find('\n') != std::string::npos && more_prompt(counter, go_on)) stop = true;
        }
    };
    auto line_of = [](const dupe_node& n) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%-14s %s <FILEAREA=%5s>\n", n.name.c_str(), filearea[n.area].desc,
                      filearea[n.area].number);
        return std::string(buf);
    };
    const dupe_node* previous = nullptr;
    bool new_group = true;
    for (const dupe_node& node : list) {
        if (stop) break;
        if (!previous || node.sort_key != previous->sort_key) {
            new_group = true;
        } else {
            if (new_group) {
                write("\n");
                write(line_of(*previous));
                ++groups;
                new_group = false;
            }
            write(line_of(node));
        }
        previous = &node;
    }
    char total[64];
    std::snprintf(total, sizeof total, "\nTotal duplicate groups=%ld\n", groups);
    if (out) {
        dos_fputs(total, out);
        dos_fclose(out);
    } else {
        screen_print(15, "%s", total);
        screen_print(9, "\r\nHit any key to return...");
        con_getkey();
    }
}
