// The fuzzy duplicate finder.
#include "tools/dupes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "listing/filesbbs_read.h"
#include "core/report_file.h"
#include "platform/filesafe.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dosnames.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"
#include "tools/search.h"

namespace {

// A folded name as its sort key orders it: the key's bytes, NUL-filled,
// most significant first in two words (a key of a name below 128 is at most
// 12 bytes and a mark; of a longer one, its first 16 bytes), so that keys
// compare as two integers in strcmp's order.
struct dupe_node {
    uint64_t hi, lo;
    uint32_t seq;   // the order the names were found in
    int32_t area;
    char name[13];  // as its FILES.BBS has it (a name of bytes below 128)
    int8_t cs;      // that file's encoding
    uint32_t wide;  // 0, or 1 + the index in wide_names of a longer name or one with bytes above 127
};

// Names with bytes above 127, whose keys may be longer than two words.
struct wide_name {
    std::string name, key;
};
std::vector<wide_name> wide_names;

// The whole key of a node whose first 16 bytes are equal to another's.
std::string full_key(const dupe_node& n) {
    if (n.wide) return wide_names[n.wide - 1].key;
    std::string k;
    for (int i = 56; i >= 0; i -= 8) k += char(n.hi >> i);
    for (int i = 56; i >= 0; i -= 8) k += char(n.lo >> i);
    return k.substr(0, k.find('\0'));
}

bool node_before(const dupe_node& a, const dupe_node& b) {
    // By key; among equal keys the name found last first.
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.wide || b.wide) {
        int c = full_key(a).compare(full_key(b));
        if (c != 0) return c < 0;
    }
    return a.seq > b.seq;
}

bool same_key(const dupe_node& a, const dupe_node& b) {
    return a.hi == b.hi && a.lo == b.lo && (!(a.wide || b.wide) || full_key(a) == full_key(b));
}

// Sorts 64-bit codes in place, a byte at a time from the lowest (a million
// codes take eight passes over them, not n log n comparisons); a byte that
// is the same in every code takes no pass.
void radix_sort(std::vector<uint64_t>& v) {
    std::vector<uint64_t> tmp(v.size());
    for (int shift = 0; shift < 64; shift += 8) {
        size_t count[257] = {};
        for (uint64_t x : v) ++count[((x >> shift) & 0xFF) + 1];
        if (!v.empty() && count[((v[0] >> shift) & 0xFF) + 1] == v.size()) continue;
        for (int i = 0; i < 256; ++i) count[i + 1] += count[i];
        for (uint64_t x : v) tmp[count[(x >> shift) & 0xFF]++] = x;
        v.swap(tmp);
    }
}

// The first phase gathers a code of every name's sort key; the second keeps
// the names whose code was gathered twice or more.  Names of one sort key
// have one code, so every group of the report is kept whole; a name kept by
// a clash of codes alone has no twin and is never reported.
struct dupe_table {
    std::vector<uint64_t> seen;    // the first phase: every code read
    std::vector<uint64_t> shared;  // codes read at least twice, sorted
    void settle() {
        radix_sort(seen);
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i] == seen[i - 1] && (shared.empty() || shared.back() != seen[i])) shared.push_back(seen[i]);
        seen = std::vector<uint64_t>();
    }
    bool is_shared(uint64_t code) const { return std::binary_search(shared.begin(), shared.end(), code); }
};

uint64_t code_of(uint64_t hi, uint64_t lo) {
    uint64_t h = hi * 0x9E3779B97F4A7C15ull ^ (lo + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

// The kinds of the extensions met in one search: a name's extension is
// looked up in the settings once, not for every name.
struct ext_cache {
    uint64_t tag[256] = {};
    int8_t kind[256] = {};
};

// The characters a name's key leaves out.
const std::array<bool, 256>& ignored_chars() {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (const char* p = "_-=!@#$&"; *p; ++p) t[static_cast<unsigned char>(*p)] = true;
        return t;
    }();
    return table;
}

bool in_setting(const opt_text& setting, const char* s, size_t n) {
    return setting && std::string_view(*setting).find(std::string_view(s, n)) != std::string_view::npos;
}

// The folded name of `n` bytes at `p` into `key` (room for n + 1 bytes):
// its length, and its kind in *kind.
int ext_kind(const char* ext, size_t n, ext_cache* cache) {
    auto lookup = [&] {
        return in_setting(PICVIEWER_EXT, ext, n) ? 1 : in_setting(ARCHIVER_EXT, ext, n) ? 2 : 0;
    };
    if (!cache || n > 8) return lookup();
    uint64_t tag = 0;
    std::memcpy(&tag, ext, n);  // no NUL in a name: the padding is unambiguous
    size_t slot = size_t((tag * 0x9E3779B97F4A7C15ull) >> 56);
    if (cache->tag[slot] != tag) {
        cache->tag[slot] = tag;
        cache->kind[slot] = int8_t(lookup());
    }
    return cache->kind[slot];
}

size_t fold_name(const char* p, size_t n, char* key, int* kind, ext_cache* cache = nullptr) {
    const std::array<bool, 256>& ignored = ignored_chars();
    size_t len = 0, dot_place = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '.') {
            if (dot_place == SIZE_MAX) dot_place = len;
            continue;
        }
        if (ignored[static_cast<unsigned char>(c)]) continue;
        key[len++] = static_cast<char>(ascii_upper(c));
    }
    *kind = 0;
    if (EQUATE_SIMILAR_EXT && dot_place != SIZE_MAX && dot_place < len) {
        *kind = ext_kind(key + dot_place, len - dot_place, cache);
        if (*kind) len = dot_place;
    }
    return len;
}

// A name's 32-bit fingerprint: bucket in the low 8 bits, code above bit 10.
uint32_t fingerprint_of(const char* key, size_t len, int kind) {
    uint32_t h = 0;
    for (size_t i = len; i-- > 0;) h = (h << 4) ^ uint32_t(int32_t(static_cast<signed char>(key[i])));
    if (kind == 1) h ^= 0xFFFF8000u;
    if ((h & 0xFFFFFF00u) == 0) h = 0x00123400u;
    h ^= (h & 0x300u) << 17;
    return h;
}

char kind_mark(int kind) { return kind == 1 ? '!' : kind == 2 ? '@' : 0; }

// Reads one area's FILES.BBS in collect (true) or check (false) mode.
void area_pass(int area, bool collect, dupe_table& table, std::vector<dupe_node>& list, ext_cache& cache) {
    std::string path = std::string(filearea[area].path) + "FILES.BBS";
    std::string text;
    if (dos_read_all(path, text, nullptr) != 0) {
        screen_print(15, "\n\nCAUTION:  Could not open %s\n", path.c_str());
        return;
    }
    int cs = -1;  // the file's encoding, looked at when a name needs it
    filesbbs_cursor lines = filesbbs_lines(text);
    std::string_view line;
    std::string scratch;
    char key[16];
    while (next_filesbbs_view(lines, line, scratch)) {
        // Names come from entries only: header, comment and continuation
        // lines (and lines of nothing but white space) name no file.
        if (!is_entry_line(line)) continue;
        const char* p = line.data();
        size_t n = 0;
        if (line[0] == '"') {
            // A quoted name: the name inside the quotes.
            ++p;
            n = line.find('"', 1) - 1;
        } else {
            while (n < line.size() && line[n] != ' ' && line[n] != '\t') ++n;
        }
        bool ascii = true;
        for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
        if (n == 0 || (ascii && n >= 13 && !dos_long_names())) continue;
        // An 8.3 name's key fits the node; a long name's goes beside it.
        bool short_name = ascii && n < 13;
        int kind = 0;
        unsigned char b[16] = {};
        std::string wide_key;
        if (short_name) {
            size_t len = fold_name(p, n, key, &kind, &cache);
            if (char mark = kind_mark(kind)) key[len++] = mark;
            std::memcpy(b, key, len);
        } else {
            // Compared by character, in upper case, whichever encoding the
            // file is in: at most 12 characters, unless long names are files.
            std::string_view name(p, n);
            std::string folded(name);
            if (!ascii) {
                if (cs < 0) cs = filesbbs_charset_of(text);
                if (text_length(name, cs) >= 13 && !dos_long_names()) continue;
                folded = text_folded(name, cs);
            }
            wide_key.assign(folded.size() + 1, '\0');
            wide_key.resize(fold_name(folded.data(), folded.size(), wide_key.data(), &kind, &cache));
            if (char mark = kind_mark(kind)) wide_key += mark;
            std::memcpy(b, wide_key.data(), std::min<size_t>(wide_key.size(), 16));
        }
        uint64_t hi = 0, lo = 0;
        for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
        for (int i = 8; i < 16; ++i) lo = lo << 8 | b[i];
        uint64_t code = code_of(hi, lo);
        if (wide_key.size() > 16) code ^= std::hash<std::string_view>()(std::string_view(wide_key).substr(16));
        if (collect) {
            table.seen.push_back(code);
        } else if (table.is_shared(code)) {
            dupe_node node{hi, lo, uint32_t(list.size()), int32_t(area), {}, int8_t(cs < 0 ? CS_CP437 : cs), 0};
            if (short_name) {
                std::memcpy(node.name, p, n);
            } else {
                wide_names.push_back({std::string(p, n), std::move(wide_key)});
                node.wide = uint32_t(wide_names.size());
            }
            list.push_back(node);
        }
    }
}

// Runs one phase over every area; false when a key stopped it.
bool phase(bool collect, dupe_table& table, std::vector<dupe_node>& list) {
    ext_cache cache;
    for (int a = 0; a < num_filearea - 1; ++a) {
        if (!is_junk_area(a)) area_pass(a, collect, table, list, cache);
        if (con_kbhit()) return false;
    }
    return true;
}

}  // namespace

std::string dupe_key(const std::string& name, int* kind, std::string* sort_key) {
    std::string key(name.size() + 1, '\0');
    key.resize(fold_name(name.data(), name.size(), key.data(), kind));
    if (sort_key) {
        *sort_key = key;
        if (char mark = kind_mark(*kind)) *sort_key += mark;
    }
    return key;
}

uint32_t dupe_fingerprint(const std::string& name, int* kind, std::string* sort_key) {
    std::string key = dupe_key(name, kind, sort_key);
    return fingerprint_of(key.data(), key.size(), *kind);
}

void find_duplicates() {
    std::string out_name;
    msg_box(std::string("Enter filename where you want the results (leave blank for screen):\n") + field_marker, "",
            MB_INPUT, 70, out_name);
    out_name = txt_upper(out_name);
    bool to_screen = out_name.empty() || out_name[0] == ' ';
    // The report takes the old one's place only when complete.
    report_file report;
    dos_file* out = nullptr;
    if (!to_screen) {
        if (!report_open(report, out_name)) {
            error_box(EB_NOTE, "Could not open file:\n%s", out_name.c_str());
            return;
        }
        out = report.file;
    }
    con_clear(15);
    con_cursor(CUR_HIDDEN);
    dupe_table table;
    std::vector<dupe_node> list;
    wide_names.clear();
    auto phase_line = [](int n) { screen_print(15, "Searching for duplicate files - Phase %d of 3.  Hit 'S' key to stop.\n", n); };
    phase_line(1);
    bool done = phase(true, table, list);
    table.settle();
    phase_line(2);
    if (done) done = phase(false, table, list);
    if (!done) con_getkey();
    phase_line(3);
    // By sort key, and among equal keys the name found last first.
    std::sort(list.begin(), list.end(), node_before);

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
    auto line_of = [&](const dupe_node& n) {
        std::string name = n.wide ? wide_names[n.wide - 1].name : std::string(n.name);
        // On the screen one cell per character; the file has the name as it stands.
        if (!out && n.wide) name = text_cells(name, n.cs);
        // A long name in full, quoted when it holds a blank.
        if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
        if (name.size() < 14) name.resize(14, ' ');
        char buf[128];
        std::snprintf(buf, sizeof buf, " %s <FILEAREA=%5s>\n", filearea[n.area].desc, filearea[n.area].number);
        return name + buf;
    };
    const dupe_node* previous = nullptr;
    bool new_group = true;
    for (const dupe_node& node : list) {
        if (stop) break;
        if (!previous || !same_key(node, *previous)) {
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
        if (!report_commit(report))
            error_box(EB_NOTE, "Could not write %s:\n%s\n%s left as it was", out_name.c_str(), dos_error_text(),
                      out_name.c_str());
    } else {
        screen_print(15, "%s", total);
        screen_print(9, "\r\nHit any key to return...");
        con_getkey();
    }
}
