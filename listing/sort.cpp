// Ordering the listing and FILES.BBS.
#include "listing/sort.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "ui/window.h"
#include "core/settings.h"
#include "platform/process.h"

filelist_entry saved_row;

void sort_reset() { saved_row = filelist_entry{}; }

namespace {

// A comparison string: at most a prefix byte or two and 36 columns.
struct key {
    unsigned char b[48];
    int n = 0;
    void byte(unsigned char c) { b[n++] = c; }
    void cols(const filelist_entry& e, int from, int to) {
        for (int c = from; c <= to; ++c) {
            unsigned char ch = c < ROW_TEXT_LEN ? static_cast<unsigned char>(e.text[c]) : ' ';
            b[n++] = ch ? ch : ' ';
        }
    }
    void append(const key& k) {
        std::memcpy(b + n, k.b, size_t(k.n));
        n += k.n;
    }
};

int compare_keys(const key& x, const key& y) {
    int m = std::min(x.n, y.n);
    int r = std::memcmp(x.b, y.b, size_t(m));
    if (r) return r;
    return x.n - y.n;
}

// Columns 1-12; a long name's in upper case, as 8.3 names show.
void name_part(key& k, const filelist_entry& e) {
    k.cols(e, 1, 12);
    if (e.long_name)
        for (int i = k.n - 12; i < k.n; ++i) k.b[i] = static_cast<unsigned char>(ascii_upper(int(k.b[i])));
}

// The text after a long name's last dot, in upper case.
std::string long_ext(const filelist_entry& e) {
    const char* dot = std::strrchr(e.long_name, '.');
    std::string x = dot ? dot + 1 : "";
    for (auto& c : x) c = ascii_upper(c);
    return x;
}

// Rows whose keys are equal and that hold a long name go by the whole
// name (by the whole extension first in that order).
int long_tiebreak(const filelist_entry& a, const filelist_entry& b, int order) {
    if (!a.long_name && !b.long_name) return 0;
    if (order == sort_size) return 0;
    std::string na = row_file_name(a), nb = row_file_name(b);
    if (order == sort_ext) {
        auto ext = [](const filelist_entry& e, const std::string& n) {
            if (e.long_name) return long_ext(e);
            size_t dot = n.rfind('.');
            return dot == std::string::npos ? std::string() : n.substr(dot + 1);
        };
        if (int c = ext(a, na).compare(ext(b, nb))) return c;
    }
    return compare_names(na.c_str(), nb.c_str());
}

void name_key(key& k, const filelist_entry& e) {
    if (e.state == FL_DIR) k.byte(1);
    else if (e.state == FL_NOT_IN_DIR) k.byte(255);
    name_part(k, e);
}

// The full date and time, most significant byte first (DOS dates count the
// years from 1980, so 2003 comes after 1999).
void date_key(key& k, const filelist_entry& e) {
    k.byte(e.state == FL_NOT_IN_DIR ? 1 : 2);  // missing files below every date
    k.byte(static_cast<unsigned char>(e.date >> 8));
    k.byte(static_cast<unsigned char>(e.date & 0xFF));
    // To the minute, as the row shows it: files of one minute go by name.
    uint16_t minute = uint16_t(e.time & ~0x1Fu);
    k.byte(static_cast<unsigned char>(minute >> 8));
    k.byte(static_cast<unsigned char>(minute & 0xFF));
}

// The true size, most significant byte first.
void size_key(key& k, const filelist_entry& e) {
    k.byte(e.state == FL_NOT_IN_DIR ? 1 : 2);  // missing files below every size
    for (int shift = 56; shift >= 0; shift -= 8) k.byte(static_cast<unsigned char>(e.size >> shift));
}

}  // namespace

int compare_names(const char* a, const char* b) {
    // As the host mapping matches names: without regard to case.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x == y) {
            if (!x) return 0;
            continue;
        }
        x = static_cast<unsigned char>(ascii_upper(int(x)));
        y = static_cast<unsigned char>(ascii_upper(int(y)));
        if (x != y || !x) return int(x) - int(y);
    }
}

int compare_rows(const filesbbs_entry& a, const filesbbs_entry& b) { return compare_names(entry_name(a), entry_name(b)); }

namespace {

// One row's comparison string in an order: rows compare as their strings
// do.  Newest and largest come first, so the date and size bytes are turned
// over (255 - b); missing files still come after all others.
void row_key(key& k, const filelist_entry& e, int order) {
    switch (order) {
    case sort_ext:
        if (e.state == FL_NOT_IN_DIR) k.byte(255);
        if (e.long_name) {
            std::string x = long_ext(e);
            for (size_t i = 0; i < 3; ++i) k.byte(static_cast<unsigned char>(i < x.size() ? x[i] : ' '));
            name_part(k, e);
            k.n -= 3;
        } else {
            k.cols(e, 10, 12);
            k.cols(e, 1, 9);
        }
        break;
    case sort_date: {
        key d;
        date_key(d, e);
        for (int i = 0; i < d.n; ++i) k.byte(static_cast<unsigned char>(255 - d.b[i]));
        name_part(k, e);
        break;
    }
    case sort_size: {
        key z;
        size_key(z, e);
        for (int i = 0; i < z.n; ++i) k.byte(static_cast<unsigned char>(255 - z.b[i]));
        break;
    }
    case sort_quality:
        k.byte(QUALITY_FILE && e.text[0] == QUALITY_FILE ? 1 : 2);
        name_key(k, e);
        break;
    default:
        name_key(k, e);
        break;
    }
}

// A key of up to 19 bytes in three words, NUL-filled, most significant
// byte first, its length in the last byte: packed keys order as
// compare_keys orders the keys (on equal bytes the shorter first); rows of
// equal keys keep the listing's order.
struct packed_key {
    uint64_t w0, w1;
    uint32_t w2;
    uint32_t row;
    bool operator<(const packed_key& o) const {
        if (w0 != o.w0) return w0 < o.w0;
        if (w1 != o.w1) return w1 < o.w1;
        if (w2 != o.w2) return w2 < o.w2;
        return row < o.row;
    }
};

bool pack_key(const key& k, uint32_t row, packed_key& p) {
    if (k.n > 19) return false;
    unsigned char b[20] = {};
    std::memcpy(b, k.b, size_t(k.n));
    p.w0 = p.w1 = 0;
    for (int i = 0; i < 8; ++i) p.w0 = p.w0 << 8 | b[i];
    for (int i = 8; i < 16; ++i) p.w1 = p.w1 << 8 | b[i];
    p.w2 = uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | uint32_t(k.n);
    p.row = row;
    return true;
}

}  // namespace

int compare_rows(const filelist_entry& a, const filelist_entry& b, int order) {
    key x, y;
    row_key(x, a, order);
    row_key(y, b, order);
    int c = compare_keys(x, y);
    return c ? c : long_tiebreak(a, b, order);
}

void sort_rows(int order) {
    // A listing already in order (a reload, a merge that only added missing
    // files at the end) is left as it is: each row's key is made once while
    // looking, and the look ends at the first row out of order.
    const size_t n = num_filelist > 0 ? static_cast<size_t>(num_filelist) : 0;
    key prev, cur;
    bool in_order = true;
    for (size_t i = 0; i < n && in_order; ++i) {
        cur.n = 0;
        row_key(cur, filelist[i], order);
        in_order = i == 0 || compare_keys(prev, cur) < 0 ||
                   (compare_keys(prev, cur) == 0 && long_tiebreak(filelist[i - 1], filelist[i], order) <= 0);
        std::swap(prev, cur);
    }
    if (in_order) return;
    // Each row's key is made once, not at every comparison.  Short keys
    // (every order's key of an 8.3 row) are packed into three words, which
    // sort as the keys do without a comparison of bytes; long names, which
    // may need their whole name after an equal key, take the other way.
    std::vector<packed_key> packed(n);
    bool all_short = true;
    for (size_t i = 0; i < n && all_short; ++i) {
        key k;
        row_key(k, filelist[i], order);
        all_short = !filelist[i].long_name && pack_key(k, uint32_t(i), packed[i]);
    }
    std::vector<filelist_entry> sorted(n);
    if (all_short) {
        std::sort(packed.begin(), packed.end());
        for (size_t i = 0; i < n; ++i) sorted[i] = filelist[packed[i].row];
    } else {
        packed = std::vector<packed_key>();
        std::vector<key> keys(n);
        std::vector<int> rows(n);
        for (size_t i = 0; i < n; ++i) {
            row_key(keys[i], filelist[i], order);
            rows[i] = int(i);
        }
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            int c = compare_keys(keys[size_t(a)], keys[size_t(b)]);
            return (c ? c : long_tiebreak(filelist[a], filelist[b], order)) < 0;
        });
        for (size_t i = 0; i < n; ++i) sorted[i] = filelist[rows[i]];
    }
    std::copy(sorted.begin(), sorted.end(), filelist);
}

void sort_listing() {
    sort_rows(sort_key);
    cur_row = 0;
    // The remembered row is found again by its name (by its extension in
    // that order).
    int by = sort_key == sort_ext ? sort_ext : sort_name;
    for (int i = 0; i < num_filelist; ++i) {
        int c = compare_rows(filelist[i], saved_row, by);
        if (c == 0 || (c > 0 && (sort_key == sort_name || sort_key == sort_ext))) {
            cur_row = i;
            break;
        }
    }
}

namespace {

// A name as compare_names orders it: its first KEY_BYTES bytes in upper
// case, blank-filled with NULs, most significant first; 16 bytes in all,
// so that a million keys take 16 MB.
const int KEY_BYTES = 12;

struct name_order {
    uint64_t hi;
    uint32_t lo;
    uint32_t at_more;  // the entry's place in the file (entries of one name keep it)
                       // times two, plus one when the name goes on past the bytes held
    uint32_t at() const { return at_more >> 1; }
    bool more() const { return at_more & 1; }
};

name_order order_of(const char* name, uint32_t at) {
    unsigned char b[KEY_BYTES] = {};
    int i = 0;
    for (; i < KEY_BYTES && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        b[i] = static_cast<unsigned char>(ascii_upper(int(c)));
    }
    name_order k{0, 0, at << 1 | uint32_t(i == KEY_BYTES && name[i])};
    for (int i = 0; i < 8; ++i) k.hi = k.hi << 8 | b[i];
    for (int i = 8; i < KEY_BYTES; ++i) k.lo = k.lo << 8 | b[i];
    return k;
}

}  // namespace

namespace {

// Runs `first` on a second thread and `second` on this one, and waits for
// both; both here, one after the other, when no thread can be had.  What
// either throws (running out of memory) comes out here, after both ended.
template <class F, class G>
void run_two(const F& first, const G& second) {
    std::exception_ptr thrown;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                first();
            } catch (...) {
                thrown = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        first();
        second();
        return;
    }
    try {
        second();
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (thrown) std::rethrow_exception(thrown);
}

// Below this many names a second thread costs more than it saves.
const size_t TWO_THREADS_FROM = 1 << 16;

template <class Name>
std::vector<uint32_t> order_by_name(size_t count, const Name& name) {
    std::vector<name_order> keys;
    keys.reserve(count);
    proc_large_buffer(keys.data(), count * sizeof(name_order));
    keys.resize(count);
    auto less = [&](const name_order& a, const name_order& b) {
        if (a.hi != b.hi) return a.hi < b.hi;
        if (a.lo != b.lo) return a.lo < b.lo;
        // Both go on past bytes that are the same: the rest decides.
        if (a.more() && b.more())
            if (int c = compare_names(name(a.at()) + KEY_BYTES, name(b.at()) + KEY_BYTES)) return c < 0;
        if (a.more() != b.more()) return b.more();  // the shorter name first
        return a.at_more < b.at_more;                 // then the order of the file
    };
    const bool two = count >= TWO_THREADS_FROM && std::thread::hardware_concurrency() >= 2;
    const size_t half = count / 2;
    auto make_keys = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) keys[i] = order_of(name(i), uint32_t(i));
    };
    if (two) run_two([&] { make_keys(0, half); }, [&] { make_keys(half, count); });
    else make_keys(0, count);
    size_t sorted_part = count;  // how many lead in order
    for (size_t i = 1; i < count; ++i)
        if (less(keys[i], keys[i - 1])) {
            sorted_part = i;
            break;
        }
    std::vector<uint32_t> order;
    if (sorted_part == count) return order;
    // Keys [first, last) put in order.  They are sorted by their first
    // KEY_BYTES bytes; a run of names that share them and go on is keyed
    // again by its next KEY_BYTES and sorted on its own, and so on, so that
    // names with a long common start are not read again at every comparison.
    // The runs keyed again get their first bytes back at the end, for a
    // merge that compares whole keys.
    auto key_less = [](const name_order& a, const name_order& b) {
        if (a.hi != b.hi) return a.hi < b.hi;
        if (a.lo != b.lo) return a.lo < b.lo;
        if (a.more() != b.more()) return b.more();
        return a.at_more < b.at_more;
    };
    auto sort_range = [&](size_t first, size_t last) {
        struct run {
            size_t first, last, from;
        };
        std::vector<run> runs{{first, last, 0}}, keyed_again;
        while (!runs.empty()) {
            run r = runs.back();
            runs.pop_back();
            if (r.from)
                for (size_t i = r.first; i < r.last; ++i) keys[i] = order_of(name(keys[i].at()) + r.from, keys[i].at());
            std::sort(keys.begin() + std::ptrdiff_t(r.first), keys.begin() + std::ptrdiff_t(r.last), key_less);
            for (size_t i = r.first; i < r.last;) {
                size_t j = i + 1;
                while (j < r.last && keys[j].more() == keys[i].more() && keys[j].hi == keys[i].hi &&
                       keys[j].lo == keys[i].lo)
                    ++j;
                if (keys[i].more() && j - i > 1) {
                    runs.push_back({i, j, r.from + KEY_BYTES});
                    if (!r.from) keyed_again.push_back({i, j, KEY_BYTES});
                }
                i = j;
            }
        }
        for (const run& r : keyed_again)
            for (size_t i = r.first; i < r.last; ++i) keys[i] = order_of(name(keys[i].at()), keys[i].at());
    };
    order.resize(count);
    if (two && sorted_part < half) {
        // Each half sorted on its own thread, then merged into the order.
        run_two([&] { sort_range(0, half); }, [&] { sort_range(half, count); });
        size_t a = 0, b = half, k = 0;
        while (a < half && b < count) order[k++] = less(keys[b], keys[a]) ? keys[b++].at() : keys[a++].at();
        while (a < half) order[k++] = keys[a++].at();
        while (b < count) order[k++] = keys[b++].at();
        return order;
    }
    // A table in order but for rows added at its end (lines another writer
    // appended) has only those sorted, then merged in.
    sort_range(sorted_part, count);
    if (sorted_part > 0) std::inplace_merge(keys.begin(), keys.begin() + long(sorted_part), keys.end(), less);
    for (size_t i = 0; i < count; ++i) order[i] = keys[i].at();
    return order;
}

}  // namespace

std::vector<uint32_t> name_order_of(size_t count, const std::function<const char*(size_t)>& name) {
    return order_by_name(count, name);
}

void sort_filesbbs_table() {
    // Stable: entries of one name keep the order they had in the file.
    if (num_filesbbs < 2) return;
    const size_t n = static_cast<size_t>(num_filesbbs);
    std::vector<uint32_t> order = order_by_name(n, [](size_t i) { return entry_name(filesbbs[i]); });
    if (order.empty()) return;
    // The rows are moved where they stand, one cycle of the order at a time
    // (a place done is marked by pointing at itself): no second table.
    for (size_t i = 0; i < n; ++i) {
        if (order[i] == i) continue;
        filesbbs_entry first = filesbbs[i];
        size_t at = i;
        while (order[at] != i) {
            size_t from = order[at];
            filesbbs[at] = filesbbs[from];
            order[at] = uint32_t(at);
            at = from;
        }
        filesbbs[at] = first;
        order[at] = uint32_t(at);
    }
}

size_t place_last_filesbbs_row() {
    if (num_filesbbs < 2) return 0;
    filesbbs_entry last = filesbbs[num_filesbbs - 1];
    filesbbs_entry* at = std::upper_bound(filesbbs, filesbbs + num_filesbbs - 1, last,
                                          [](const filesbbs_entry& a, const filesbbs_entry& b) { return compare_rows(a, b) < 0; });
    std::memmove(at + 1, at, size_t(filesbbs + num_filesbbs - 1 - at) * sizeof(filesbbs_entry));
    *at = last;
    return size_t(at - filesbbs);
}

size_t place_last_filesbbs_rows(size_t count) {
    size_t n = size_t(std::max<tbl_count>(num_filesbbs, 0));
    if (count > n) count = n;
    if (count == 0) return n;
    if (n < 2) return 0;
    auto before = [](const filesbbs_entry& a, const filesbbs_entry& b) { return compare_rows(a, b) < 0; };
    std::vector<filesbbs_entry> added(filesbbs + (n - count), filesbbs + n);
    std::stable_sort(added.begin(), added.end(), before);
    // From the end: the rows that go after each added one move up once.
    size_t kept = n - count;  // rows [0, kept) not yet moved
    for (size_t j = count; j-- > 0;) {
        size_t at = size_t(std::upper_bound(filesbbs, filesbbs + kept, added[j], before) - filesbbs);
        std::memmove(filesbbs + at + j + 1, filesbbs + at, (kept - at) * sizeof(filesbbs_entry));
        filesbbs[at + j] = added[j];
        kept = at;
    }
    return kept;
}

bool sort_dialog() {
    for (;;) {
        int key = msg_box("Sort the directory list:\nN = Sort by name\nE = Sort by extension\nD = Sort by date\n"
                          "S = Sort by size\nQ = Sort by quality files\nESC = Exit sort",
                          "Hit a key: N, E, D, S, Q, ESC", MB_WAIT);
        if (key == 27) return false;
        int k = ascii_upper(key);
        int chosen = k == 'N' ? sort_name : k == 'E' ? sort_ext : k == 'D' ? sort_date : k == 'S' ? sort_size
                                                                                        : k == 'Q' ? sort_quality : -1;
        if (chosen < 0) continue;
        sort_key = chosen;
        if (cur_row >= 0 && cur_row < num_filelist) saved_row = filelist[cur_row];
        sort_listing();
        return true;
    }
}
