// Writing FILES.BBS through KESTREL$.TMP, and storing descriptions.
#include "listing/filesbbs_write.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "core/copymove.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

long filesbbs_update_count = 0;
int filesbbs_lock_wait_ms = 10000;

namespace {

// The temporary file being written; removed if the program ends meanwhile,
// so that a failed write leaves nothing behind but the old FILES.BBS.
std::string writing_tmp;
dos_file* writing_file = nullptr;
int writing_slot = -1;

void remove_unfinished_tmp() {
    if (writing_file) {
        dos_fclose(writing_file);
        writing_file = nullptr;
    }
    if (!writing_tmp.empty()) {
        dos_remove(writing_tmp);
        writing_tmp.clear();
    }
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

// Text with "\n" line ends as it goes to disk (CR LF).
void append_dos_lines(std::string& out, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
}

// An entry's line: what stood before its description as it stood, or the
// name padded to 12 columns and one blank, then the description.
void append_entry_line(std::string& out, const char* name, const char* desc, const char* lead) {
    if (lead && *lead) {
        out += lead;
        // One blank between a lead that had no description and a new one.
        char last = lead[std::strlen(lead) - 1];
        if (desc && *desc && last != ' ' && last != '\t') out += ' ';
    } else {
        size_t n = std::strlen(name);
        // Quoted where needed, so that it reads back as the same entry.
        if (name_needs_quotes(name)) {
            out += '"';
            out += name;
            out += '"';
            n += 2;
        } else {
            out += name;
        }
        if (n < 12) out.append(12 - n, ' ');
        out += ' ';
    }
    if (desc) out += desc;
    out += "\r\n";
}

// Text handed on piece by piece, in order; the receiver returns false when
// it wants no more.
using text_sink = std::function<bool(std::string_view)>;
using text_source = std::function<void(const text_sink&)>;

// The whole table's text in pieces of some 64 KiB: a large table is never
// held as one text beside the table and the text it was read from.  From
// entry `from` on (the header only with the first); *next, when given,
// holds the entry that follows each piece while it is handed on.
void whole_table_pieces(const text_sink& put, tbl_count from = 0, tbl_count* next = nullptr) {
    const size_t piece = 64 * 1024;
    std::string out;
    out.reserve(piece + 4096);
    if (from == 0) append_dos_lines(out, filesbbs_header.c_str());
    // After a sort the rows' texts lie all over memory: those a few rows on
    // are fetched while this one is copied.
    const tbl_count ahead = 12;
    for (tbl_count i = from; i < num_filesbbs; ++i) {
        if (i + ahead < num_filesbbs) {
            const filesbbs_entry& later = filesbbs[i + ahead];
            __builtin_prefetch(later.desc);
            if (later.lead) __builtin_prefetch(later.lead);
            if (later.long_name) __builtin_prefetch(later.long_name);
        }
        append_entry_line(out, entry_name(filesbbs[i]), filesbbs[i].desc, filesbbs[i].lead);
        append_dos_lines(out, filesbbs[i].extra);
        if (out.size() >= piece) {
            if (next) *next = i + 1;
            if (!put(out)) return;
            out.clear();
        }
    }
    if (next) *next = num_filesbbs;
    if (!out.empty()) put(out);
}

// How much of the whole table's text is the start of `base`, in whole
// pieces: `bytes` of text, up to entry `entries`.
struct same_start {
    size_t bytes = 0;
    tbl_count entries = 0;
    bool whole = false;  // the text is `base`, byte for byte
};

// `known`: a start of the text already known to be the base's.  A start
// without an entry is never kept (the text from entry 0 on has the header).
same_start whole_table_against(const std::string& base, same_start known = same_start{}) {
    same_start r;
    if (known.entries > 0 && known.entries <= num_filesbbs && known.bytes <= base.size()) r = known;
    size_t at = r.bytes;
    tbl_count next = r.entries;
    bool same = true;
    whole_table_pieces(
        [&](std::string_view p) {
            same = p.size() <= base.size() - at && std::string_view(base).substr(at, p.size()) == p;
            if (same) {
                at += p.size();
                if (next > 0) {
                    r.bytes = at;
                    r.entries = next;
                }
            }
            return same;
        },
        r.entries, &next);
    r.whole = same && at == base.size();
    return r;
}

// Starts of the table's text known to be the base's, while the rows before
// them stay as they are.
struct known_starts {
    std::vector<same_start> marks;
    same_start best() const {
        same_start b;
        for (const same_start& m : marks)
            if (m.entries > b.entries) b = m;
        return b;
    }
    void add(const same_start& m) {
        if (m.entries > 0) marks.push_back(m);
    }
    // Rows from `first` on changed.
    void changed_from(tbl_count first) {
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const same_start& m) { return m.entries > first; }),
                    marks.end());
    }
    void clear() { marks.clear(); }
};

// A source's text whole, `size` bytes long when known (0: not known).
std::string source_text(const text_source& source, size_t size) {
    std::string out;
    if (size) {
        out.reserve(size);
        proc_large_buffer(out.data(), out.capacity());
    }
    source([&](std::string_view p) {
        out += p;
        return true;
    });
    return out;
}

// The length and hash of each piece of a text as it was written: enough to
// tell whether the file still holds that text, without the text itself.
struct piece_sum {
    size_t size;
    size_t hash;
};
using piece_sums = std::vector<piece_sum>;

// A source that notes its pieces' sums as they pass (`sums` made anew each
// time it runs).
text_source summed(const text_source& source, piece_sums& sums) {
    return [&source, &sums](const text_sink& put) {
        sums.clear();
        source([&](std::string_view p) {
            sums.push_back({p.size(), std::hash<std::string_view>{}(p)});
            return put(p);
        });
    };
}

// Whether `text` is, piece by piece, the text whose sums these are.
bool matches_sums(const std::string& text, const piece_sums& sums) {
    size_t at = 0;
    for (const piece_sum& s : sums) {
        if (s.size > text.size() - at) return false;
        if (std::hash<std::string_view>{}(std::string_view(text).substr(at, s.size)) != s.hash) return false;
        at += s.size;
    }
    return at == text.size();
}

// Whether a source's text is `text`, byte for byte (it stops at the first
// difference).
bool same_text(const text_source& source, const std::string& text) {
    size_t at = 0;
    bool same = true;
    source([&](std::string_view p) {
        same = p.size() <= text.size() - at && std::string_view(text).substr(at, p.size()) == p;
        at += p.size();
        return same;
    });
    return same && at == text.size();
}

// The directory's lock, taken before anything is looked at.  A KESTREL$.TMP
// found with the lock free was left by a writer that is gone; one found
// while another process keeps the lock belongs to a live writer, and the
// operator is asked as before.
struct dir_lock {
    dos_lock lock;
    ~dir_lock() { dos_unlock(&lock); }
};

void take_lock(const std::string& dir, const std::string& tmp, dir_lock& held) {
    if (dos_lock_dir(dir, filesbbs_lock_wait_ms, &held.lock) == 0) {
        if (dos_exists(tmp)) {
            std::fprintf(stderr, "Removed %s left by an interrupted run\n", tmp.c_str());
            std::fflush(stderr);
            dos_remove(tmp);
            if (dos_exists(tmp)) fatal_box("Could not erase %s", tmp.c_str());
        }
        return;
    }
    if (dos_exists(tmp)) {
        error_box(EB_ASK, "WARNING:  %s already exists.\n", tmp.c_str());
        dos_remove(tmp);
        if (dos_exists(tmp)) fatal_box("Could not erase %s", tmp.c_str());
    } else if (dos_errno == DOSERR_ACCESS_DENIED) {
        error_box(EB_ASK, "WARNING:  %s is being written by another process.\n", dir.c_str());
    }
}

// Writes `data` to the temporary file, on the disk before it returns; false
// when a write failed (the file is gone then).  The name is known to the
// signal handlers before the file exists: no moment is left in which a
// signal could leave it behind.
// A large text's pieces are written by a second thread while this one
// makes the next: making them (from rows spread over memory) and copying
// them into the file take about as long.  The disk is started on the data
// as it comes, so that the commit at the end has little left to wait for.
const size_t PIPE_FROM = 1 << 20;

struct piece_writer {
    dos_file* f;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> queue;
    std::vector<std::string> spare;
    size_t pending = 0;  // pieces handed on and not yet written
    bool closing = false, failed = false, alone = false;
    std::thread thread;

    explicit piece_writer(dos_file* file) : f(file) {}
    ~piece_writer() { finish(); }

    void run() {
        const size_t writeback_every = 8 << 20;
        size_t since = 0;
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                piece = std::move(queue.front());
                queue.pop_front();
            }
            cv.notify_all();
            bool ok = dos_fwrite(piece.data(), 1, piece.size(), f) == piece.size();
            since += piece.size();
            if (ok && since >= writeback_every) {
                dos_fstart_writeback(f);
                since = 0;
            }
            {
                std::lock_guard<std::mutex> lock(m);
                if (!ok) failed = true;
                --pending;
                piece.clear();
                // A piece that cannot be kept for reuse (memory ran out) goes.
                try {
                    spare.push_back(std::move(piece));
                } catch (const std::bad_alloc&) {
                }
            }
            cv.notify_all();
        }
    }

    // Writes a piece here, after those handed on: one too large to copy.
    bool write_now(std::string_view p) {
        if (thread.joinable()) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return pending == 0; });
            if (failed) return false;
        }
        return dos_fwrite(p.data(), 1, p.size(), f) == p.size();
    }

    // Hands a piece on; false once a write failed.
    bool put(std::string_view p) {
        if (alone) return dos_fwrite(p.data(), 1, p.size(), f) == p.size();
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                alone = true;
                return put(p);
            }
        }
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return queue.size() < 4 || failed; });
        if (failed) return false;
        std::string piece;
        if (!spare.empty()) {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece.assign(p);
        queue.push_back(std::move(piece));
        ++pending;
        lock.unlock();
        cv.notify_all();
        return true;
    }

    // Waits for the pieces handed on; false when a write failed.
    bool finish() {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m);
                closing = true;
            }
            cv.notify_all();
            thread.join();
        }
        return !failed;
    }
};

bool write_tmp(const std::string& tmp, const text_source& source, bool durable = true, size_t* written = nullptr) {
    writing_slot = proc_cleanup_add(tmp);
    dos_file* f = dos_fopen(tmp, "wb");
    if (!f) {
        proc_cleanup_drop(writing_slot);
        writing_slot = -1;
        fatal_box("Could not open %s\n", tmp.c_str());
    }
    writing_tmp = tmp;
    writing_file = f;
    bool ok = true;
    size_t total = 0;
    {
        piece_writer pipe(f);
        source([&](std::string_view p) {
            total += p.size();
            if (total <= PIPE_FROM || p.size() > PIPE_FROM) ok = pipe.write_now(p);
            else ok = pipe.put(p);
            return ok;
        });
        if (!pipe.finish()) ok = false;
    }
    if (written) *written = total;
    // The data must be on the disk before the new file takes the old one's name.
    if (ok && durable) ok = dos_fcommit(f) == 0;
    if (ok && !durable) dos_fstart_writeback(f);
    writing_file = nullptr;
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) remove_unfinished_tmp();
    return ok;
}

bool write_tmp(const std::string& tmp, const std::string& data, bool durable = true) {
    return write_tmp(tmp, [&](const text_sink& put) { put(data); }, durable);
}

// The temporary file has taken its place (or stays, on the operator's word).
void tmp_done() {
    writing_tmp.clear();
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

// --- Changes of other writers -------------------------------------------

// One entry as plain strings.
struct plain_entry {
    std::string name, desc, extra, lead;
    bool gone = false;
};

// Entries are matched by their name without regard to case (as files are)
// and the how-many-th entry of that name they are, in file order.
std::string entry_key(const std::string& name, std::unordered_map<std::string, int>& seen) {
    std::string upper = txt_upper(name);
    int n = seen[upper]++;
    return upper + '\n' + std::to_string(n);
}

void parse_plain(const std::string& text, const std::string& path, std::vector<plain_entry>& out,
                 std::string& header) {
    parse_filesbbs_text(
        text, path,
        [&](const std::string& name, const std::string& desc, const std::string& lead) {
            out.push_back({name, desc, "", lead, false});
        },
        [&](const std::string& line) {
            std::string& to = out.empty() ? header : out.back().extra;
            to += line;
            to += '\n';
        });
}

// The entry desc_index points at, by key, to be found again after the
// table was rebuilt or rows were put in.
std::string pointed_key() {
    if (desc_index < 0 || desc_index >= num_filesbbs) return std::string();
    std::unordered_map<std::string, int> seen;
    std::string key;
    for (tbl_count i = 0; i <= desc_index; ++i) key = entry_key(entry_name(filesbbs[i]), seen);
    return key;
}

void point_again(const std::string& key) {
    desc_index = -1;
    if (key.empty()) return;
    std::unordered_map<std::string, int> again;
    for (tbl_count i = 0; i < num_filesbbs; ++i)
        if (entry_key(entry_name(filesbbs[i]), again) == key) {
            desc_index = i;
            return;
        }
}

// A merge that another writer's change would make: more than this many of
// the entries this program kept gone, by a change made in place, is taken
// for a file still being written, not for the other writer's word.
enum { MOST_REMOVED_IN_PLACE = 10 };
enum { MERGE_CLEAN = 0, MERGE_CLASH = 1, MERGE_REFUSED = -1 };

// Applies this program's changes since `base` (the text it last read or
// wrote) to `disk` (the text there now) and makes the result the table.
// Returns MERGE_CLASH when both changed one entry, MERGE_REFUSED (the table
// untouched) when `in_place` and the disk lost more entries than it may.
int merge_with_disk(const std::string& base, const std::string& disk, const std::string& path, bool in_place) {
    std::vector<plain_entry> b, t;
    std::string base_header, disk_header;
    parse_plain(base, path, b, base_header);
    parse_plain(disk, path, t, disk_header);

    std::unordered_map<std::string, size_t> base_at, disk_at;
    {
        std::unordered_map<std::string, int> seen;
        for (size_t i = 0; i < b.size(); ++i) base_at[entry_key(b[i].name, seen)] = i;
    }
    {
        std::unordered_map<std::string, int> seen;
        for (size_t i = 0; i < t.size(); ++i) disk_at[entry_key(t[i].name, seen)] = i;
    }
    std::string pointed = pointed_key();
    bool conflict = false;
    std::vector<bool> base_kept(b.size(), false);
    std::vector<std::string> keys(size_t(std::max<tbl_count>(num_filesbbs, 0)));
    {
        std::unordered_map<std::string, int> seen;
        for (tbl_count i = 0; i < num_filesbbs; ++i) {
            keys[size_t(i)] = entry_key(entry_name(filesbbs[i]), seen);
            auto bi = base_at.find(keys[size_t(i)]);
            if (bi != base_at.end()) base_kept[bi->second] = true;
        }
    }
    if (in_place) {
        int lost = 0;
        std::unordered_map<std::string, int> seen;
        for (size_t i = 0; i < b.size(); ++i) {
            std::string key = entry_key(b[i].name, seen);
            if (base_kept[i] && !disk_at.count(key)) ++lost;
        }
        if (lost > MOST_REMOVED_IN_PLACE) return MERGE_REFUSED;
    }
    for (tbl_count i = 0; i < num_filesbbs; ++i) {
        const filesbbs_entry& e = filesbbs[i];
        const std::string& key = keys[size_t(i)];
        std::string desc = e.desc;
        auto bi = base_at.find(key);
        if (bi != base_at.end() && b[bi->second].desc == desc) continue;  // not changed by us
        auto ti = disk_at.find(key);
        if (ti != disk_at.end()) {
            // Paired without regard to case: the disk's spelling stays.
            plain_entry& d = t[ti->second];
            if (d.desc != desc && (bi == base_at.end() || d.desc != b[bi->second].desc)) conflict = true;
            d.desc = desc;
            d.gone = false;
        } else {
            // Ours is new, or changed by us where the other writer removed it.
            if (bi != base_at.end()) conflict = true;
            t.push_back({entry_name(e), desc, e.extra ? e.extra : "", e.lead ? e.lead : "", false});
        }
    }
    // Entries this program removed.
    {
        std::unordered_map<std::string, int> seen_base;
        for (size_t i = 0; i < b.size(); ++i) {
            std::string key = entry_key(b[i].name, seen_base);
            if (base_kept[i]) continue;
            auto ti = disk_at.find(key);
            if (ti == disk_at.end()) continue;
            if (t[ti->second].desc != b[i].desc) conflict = true;
            t[ti->second].gone = true;
        }
    }

    filesbbs_reset();
    filesbbs_header = disk_header;
    for (const plain_entry& d : t) {
        if (!d.gone) filesbbs_append(d.name, d.desc, d.extra, "Machine storage exhausted in getting FILESBBS DESC.", d.lead);
    }
    sort_filesbbs_table();
    point_again(pointed);
    return conflict ? MERGE_CLASH : MERGE_CLEAN;
}

// The first word of the last entry line of `text`, or empty.
std::string last_entry_name(const std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = text.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        while (!line.empty() && line[0] == '\x1A') line.erase(0, 1);
        if (is_entry_line(line)) {
            std::string name, desc;
            split_entry_line(line, name, desc);
            return name;
        }
        end = start;
    }
    return std::string();
}

// Whole lines another writer appended after `base`: their entries join the
// table, lines that are not entries stay under the entry they follow.
// Returns the first row whose text it changed (0 for the header).
tbl_count apply_appended(const std::string& base, const std::string& tail, const std::string& path) {
    tbl_count first = num_filesbbs;
    std::vector<plain_entry> added;
    std::string lead;
    parse_plain(tail, path, added, lead);
    std::string pointed = pointed_key();
    if (!lead.empty()) {
        std::string after = last_entry_name(base);
        int at = -1;
        for (tbl_count i = 0; !after.empty() && i < num_filesbbs; ++i)
            if (txt_upper(entry_name(filesbbs[i])) == txt_upper(after)) at = i;
        first = at < 0 ? 0 : at;
        if (at < 0) {
            filesbbs_header += lead;
        } else {
            std::string extra = filesbbs[at].extra ? filesbbs[at].extra : "";
            extra += lead;
            char* copy = heap_text(extra, "Machine storage exhausted in getting FILESBBS DESC.");
            filesbbs_free_text(filesbbs[at].extra);
            filesbbs[at].extra = copy;
        }
    }
    if (added.size() > 16) {
        for (const plain_entry& e : added)
            filesbbs_append(e.name, e.desc, e.extra, "Machine storage exhausted in getting FILESBBS DESC.", e.lead);
        first = std::min(first, tbl_count(place_last_filesbbs_rows(added.size())));
    } else {
        for (const plain_entry& e : added) {
            filesbbs_append(e.name, e.desc, e.extra, "Machine storage exhausted in getting FILESBBS DESC.", e.lead);
            first = std::min(first, tbl_count(place_last_filesbbs_row()));
        }
    }
    point_again(pointed);
    return first;
}

// The line ends that text mode gives a line written without one.
bool ends_in_line_end(const std::string& s) { return !s.empty() && s.back() == '\n'; }

[[noreturn]] void end_busy(const std::string& target);

}  // namespace

bool filesbbs_failure_throws = false;
int filesbbs_busy_wait_ms = 10000;
int filesbbs_settle_ms = 1000;

namespace {

using steady = std::chrono::steady_clock;

void nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long ms_since(steady::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count());
}

// Whether the file was last written at least the settling time ago.
bool settled_since(const dos_file_id& id) {
    int64_t now_ns = int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
    return id.exists && now_ns - id.mtime_ns >= int64_t(filesbbs_settle_ms) * 1000000;
}

// Lines of `old` that stand neither in `base` nor in `now`, each ending in
// CR LF: what another writer put into a file while it was replaced, when
// it did more than append.  With an empty base, entries are counted present
// when `now` has an entry of that name (a killed run's leftover: the old
// text it replaced is not known).
std::string lines_lacking(const std::string& old, const std::string& now, const std::string* base) {
    std::unordered_map<std::string, int> have;
    std::unordered_map<std::string, bool> names;
    auto each_line = [](const std::string& text, const std::function<void(const std::string&)>& f) {
        filesbbs_cursor c = filesbbs_lines(text);
        std::string line;
        while (next_filesbbs_line(c, line, nullptr)) f(line);
    };
    each_line(now, [&](const std::string& l) {
        ++have[l];
        if (is_entry_line(l)) {
            std::string n, d;
            split_entry_line(l, n, d);
            names[txt_upper(n)] = true;
        }
    });
    if (base) each_line(*base, [&](const std::string& l) { ++have[l]; });
    std::string out;
    bool with_entry = false;  // the lines under an entry that comes back
    each_line(old, [&](const std::string& l) {
        bool entry = is_entry_line(l);
        if (entry) {
            with_entry = false;
            std::string n, d;
            split_entry_line(l, n, d);
            if (!base && names.count(txt_upper(n))) return;
        }
        auto h = have.find(l);
        bool present = h != have.end() && h->second > 0;
        if (present && !(with_entry && !entry)) {
            --h->second;
            return;
        }
        if (entry) with_entry = true;
        out += l;
        out += "\r\n";
    });
    return out;
}

// Copies the target's lines with the one entry (and the lines that go with
// it) put in its place.  Lines other than the entry's own are kept as they
// stand.
std::string one_entry_text(const std::string& text, const std::string& n, const std::string& d,
                           const std::string& extra, const std::string& lead) {
    std::string out;
    bool written = false, skipping = false;
    auto put_ours = [&] {
        append_entry_line(out, n.c_str(), d.c_str(), lead.c_str());
        append_dos_lines(out, extra.c_str());
        written = true;
    };
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, name, desc;
    while (next_filesbbs_line(c, line, nullptr)) {
        if (!is_entry_line(line)) {
            if (!skipping) {
                out += line;
                out += "\r\n";
            }
            continue;
        }
        skipping = false;
        split_entry_line(line, name, desc);
        int cmp = compare_names(txt_upper(n).c_str(), txt_upper(table_name(name)).c_str());
        if (cmp == 0) {
            // The entry it replaces goes, with the lines that belong to it.
            if (!written) put_ours();
            skipping = true;
            continue;
        }
        if (cmp < 0 && !written) put_ours();
        out += line;
        out += "\r\n";
    }
    if (!written) put_ours();
    return out;
}

// What one write works on.  The whole-table write keeps its knowledge of
// the file in filesbbs_on_disk; the one-entry write in locals.
struct write_job {
    std::string target, dir, tmp;
    dos_target file;
    bool whole = true;
    std::string name, desc, extra, lead;  // the one entry
    std::string* base = nullptr;    // the bytes last read or written
    dos_file_id* base_id = nullptr;
    std::string reason;             // why the write failed
};

// A KESTREL$.OLD that a killed run left: the lines the current file lacks
// are appended to it, then it goes.
void merge_leftover(write_job& j) {
    std::string old_path = dos_leftover_old(j.file);
    if (old_path.empty()) return;
    std::string old, now;
    if (dos_read_host(old_path, old) != 0) return;  // unread: never removed
    dos_file_id oid;
    if (dos_target_read(j.file, now, &oid) != 0) {
        if (dos_errno != DOSERR_FILE_NOT_FOUND) return;
        now.clear();
    }
    dos_file_id nid = dos_target_identity(j.file);
    if (!(oid == nid) && nid.exists) return;  // changing under our hands: the next write takes it
    std::string lacking = lines_lacking(old, now, nullptr);
    if (!lacking.empty()) {
        if (!now.empty() && !ends_in_line_end(now)) lacking = "\r\n" + lacking;
        if (!nid.exists) {
            write_tmp(j.tmp, lacking);
            dos_file_id put;
            dos_old_file none;
            if (dos_replace_target(j.tmp, j.file, &put, &none) != 0) return;
            tmp_done();
            dos_old_close(none, false);
        } else if (dos_target_append(j.file, lacking) != 0) {
            return;
        }
    }
    std::fprintf(stderr, "Merged %s left by an interrupted run\n", old_path.c_str());
    std::fflush(stderr);
    dos_remove_host(old_path);
}

// FILES.BAK: the text that stood on disk, with FILES.BBS's mode and owner.
void write_backup_of(write_job& j, const std::string& text) {
    std::string bak = j.dir + "FILES.BAK";
    // Neither its data nor its name is waited for here: the disk is started
    // on them, and the replacement of FILES.BBS, which syncs the directory,
    // takes them to the disk before the new file's name.
    bool ok = write_tmp(j.tmp, text, false);
    if (ok) dos_take_owner_mode(j.tmp, j.file);
    if (ok && dos_replace_unsynced(j.tmp, bak) != 0) {
        remove_unfinished_tmp();
        ok = false;
    }
    if (!ok) fatal_box("Copy failed from:\n%sFILES.BBS\nto destination file:\n%s", j.dir.c_str(), bak.c_str());
    tmp_done();
}

enum { JOB_WRITTEN, JOB_NOTHING, JOB_FAILED };

// The file replaced is read once more: what was written into it while it
// was replaced (after its writers let go of it) is appended to the new
// file.  False when a writer kept it open past the bound (the link stays,
// for the next run to merge).
bool take_late_lines(write_job& j, dos_old_file& old, const std::string& base, const dos_file_id& base_id,
                     const text_source& written, const dos_file_id& put, size_t written_size,
                     steady::time_point deadline, bool* appended) {
    *appended = false;
    if (old.fd < 0) return true;
    while (dos_old_writers(old) == 1) {
        if (steady::now() > deadline) {
            dos_old_close(old, false);
            return false;
        }
        nap(10);
    }
    dos_file_id oid = dos_old_identity(old);
    if (oid == base_id) {
        dos_old_close(old, true);
        return true;
    }
    std::string late;
    // The text written, made again only where late lines need it.
    std::string written_text;
    int r = dos_old_read_after(old, base, late);
    if (r < 0) {
        dos_old_close(old, false);
        return false;
    }
    if (r == 0) {
        std::string all;
        dos_old_read_after(old, std::string(), all);
        written_text = source_text(written, 0);
        late = lines_lacking(all, written_text, &base);
    } else if (!base.empty() && !ends_in_line_end(base)) {
        // The base's last line was continued: the line whole.
        size_t start = base.rfind('\n');
        start = start == std::string::npos ? 0 : start + 1;
        late = base.substr(start) + late;
    }
    // What came into the new file meanwhile, after the text written, while
    // it is still the file put in place: a writer in the middle of a line
    // there has its line ended before anything is put after it.
    std::string after;
    dos_file_id nid;
    steady::time_point waited = steady::now();
    auto still_put = [&] {
        return nid.exists && nid.dev == put.dev && nid.ino == put.ino && nid.size >= int64_t(written_size);
    };
    while (!late.empty() && dos_target_read_range(j.file, written_size, SIZE_MAX, after, &nid) == 0 && still_put() &&
           !after.empty() && !ends_in_line_end(after) && !settled_since(nid) && ms_since(waited) < filesbbs_settle_ms)
        nap(1);
    if (!late.empty() && !ends_in_line_end(late)) late += "\r\n";
    if (!late.empty() && dos_target_append(j.file, late) != 0) {
        dos_old_close(old, false);
        return false;
    }
    *appended = !late.empty();
    dos_old_close(old, true);
    return true;
}

// Whether another writer has appended to the file, within the settling
// time, the start of a line without its end: a writer that appends a line
// in pieces, opening the file for each.  Its line is not to go half into
// the file replaced and half into the new one.
bool ends_mid_line(write_job& j, const std::string& base) {
    std::string tail;
    const dos_file_id& was = *j.base_id;
    dos_file_id id = dos_target_identity(j.file);
    // Only what follows the base in the same file is looked at: any other
    // change is the loop's to take once it has settled.
    if (id == was || !id.exists || !was.exists || id.dev != was.dev || id.ino != was.ino ||
        id.size <= int64_t(base.size()))
        return false;
    if (dos_target_read_range(j.file, base.size(), SIZE_MAX, tail, &id) != 0 || tail.empty()) return false;
    return !ends_in_line_end(tail) && !settled_since(id);
}

int run_job(write_job& j) {
    std::string& base = *j.base;
    dos_file_id& base_id = *j.base_id;
    steady::time_point deadline = steady::now() + std::chrono::milliseconds(filesbbs_busy_wait_ms);
    bool clash = false, other_change = false, backup_taken = false;
    int late_rounds = 0;
    dos_file_id last_seen = base_id;
    steady::time_point last_change = steady::now();
    known_starts known, written_known;
    auto busy = [&] {
        j.reason = "FILES.BBS is being written by another program";
        return JOB_FAILED;
    };
    for (;;) {
        if (steady::now() > deadline) return busy();
        dos_file_id cur = dos_target_identity(j.file);
        if (!(cur == last_seen)) {
            last_seen = cur;
            last_change = steady::now();
        }
        bool grew = false;
        if (!(cur == base_id)) {
            bool same_file = cur.exists && base_id.exists && cur.dev == base_id.dev && cur.ino == base_id.ino;
            if (same_file && cur.size >= int64_t(base.size())) {
                std::string tail;
                dos_file_id rid;
                int r = dos_target_read_after(j.file, base, tail, &rid);
                if (r < 0) {
                    if (dos_errno == DOSERR_FILE_NOT_FOUND) continue;
                    fatal_box("Could not read %s:\n%s", j.target.c_str(), dos_error_text());
                }
                if (r == 1) {
                    // It only grew: another writer's appended lines, merged
                    // at once, and the write goes on (what is appended while
                    // it writes is taken from the old file after the
                    // replacement).  A last line still without its end is
                    // left to come with those, unless it has stayed so.
                    size_t whole_lines = tail.rfind('\n');
                    whole_lines = whole_lines == std::string::npos ? 0 : whole_lines + 1;
                    if (whole_lines < tail.size() && ms_since(last_change) < filesbbs_settle_ms)
                        tail.resize(whole_lines);
                    if (!tail.empty() && j.whole) {
                        if (!base.empty() && !ends_in_line_end(base)) {
                            // Its last line was continued: merged as a change.
                            if (merge_with_disk(base, base + tail, j.target, false) == MERGE_CLASH) clash = true;
                            known.clear();
                        } else {
                            known.changed_from(apply_appended(base, tail, j.target));
                        }
                    }
                    base += tail;
                    base_id = rid;
                    base_id.size = int64_t(base.size());
                    grew = true;
                }
            }
            if (!grew) {
                // A new file put in place by a rename is whole: the other
                // writer's word.  Any other change is taken once it has settled.
                bool renamed = cur.exists && !same_file;
                if (!renamed && ms_since(last_change) < filesbbs_settle_ms && !settled_since(cur)) {
                    nap(20);
                    continue;
                }
                known.clear();
                if (!cur.exists) {
                    // Removed meanwhile: what this program has is all there is.
                    base.clear();
                    base_id = cur;
                    continue;
                }
                std::string disk;
                dos_file_id did;
                if (dos_target_read(j.file, disk, &did) != 0) {
                    if (dos_errno == DOSERR_FILE_NOT_FOUND) continue;
                    fatal_box("Could not read %s:\n%s", j.target.c_str(), dos_error_text());
                }
                if (!(did == cur)) continue;
                if (j.whole) {
                    int m = merge_with_disk(base, disk, j.target, same_file);
                    if (m == MERGE_REFUSED) return busy();
                    if (m == MERGE_CLASH) clash = true;
                }
                other_change = true;
                base = std::move(disk);
                base_id = did;
                continue;
            }
        }
        // The whole table's text is made in pieces as it is compared and
        // written; the one entry's in one.
        std::string one;
        if (!j.whole) one = one_entry_text(base, j.name, j.desc, j.extra, j.lead);
        text_source out = [&](const text_sink& put) {
            if (j.whole) whole_table_pieces(put);
            else put(one);
        };
        // The whole table's text as far as it is the base's: written from
        // the base, and only the rest made again.
        same_start kept;
        bool same = j.whole ? (kept = whole_table_against(base, known.best())).whole : same_text(out, base);
        if (same && (base_id.exists || base.empty())) return JOB_NOTHING;
        known.add(kept);
        text_source to_write = [&](const text_sink& put) {
            if (!j.whole) {
                put(one);
                return;
            }
            // Where its pieces end is noted: the start of the next base.
            written_known.clear();
            size_t bytes = 0;
            if (kept.entries > 0) {
                if (!put(std::string_view(base).substr(0, kept.bytes))) return;
                bytes = kept.bytes;
                written_known.add(kept);
            }
            tbl_count next = kept.entries;
            whole_table_pieces(
                [&](std::string_view p) {
                    if (!put(p)) return false;
                    bytes += p.size();
                    written_known.add(same_start{bytes, next, false});
                    return true;
                },
                kept.entries, &next);
        };
        if (base_id.exists && dos_target_read_only(j.file)) {
            if (j.whole) fatal_box("Delete of destination file failed:\n%s", txt_upper(j.target).c_str());
            j.reason = "Delete of destination file failed:\n" + txt_upper(j.target);
            return JOB_FAILED;
        }
        // A writer that holds the file open, or is in the middle of a line,
        // is waited for.
        if (dos_target_writers(j.file) == 1 || ends_mid_line(j, base)) {
            nap(20);
            continue;
        }
        if (j.whole && base_id.exists && !backup_taken &&
            ((BACKUP_FILESBBS && (!filesbbs_on_disk.backed_up || other_change)) || clash)) {
            write_backup_of(j, base);
            filesbbs_on_disk.backed_up = true;
            backup_taken = true;
        }
        size_t out_size = 0;
        piece_sums sums;
        if (!write_tmp(j.tmp, j.whole ? summed(to_write, sums) : to_write, true, &out_size)) {
            if (j.whole) fatal_box("Error writing %s in UPDATE_THIS_FILESBBS\n", j.tmp.c_str());
            if (!j.whole) fatal_box("Error writing %s\n", j.tmp.c_str());
        }
        if (ends_mid_line(j, base)) {
            remove_unfinished_tmp();
            nap(2);
            continue;
        }
        // Changed in another way than by appending while the new text was
        // written: looked at again.  Appended lines are taken from the old
        // file after the replacement.
        dos_file_id now = dos_target_identity(j.file);
        bool grown = now.exists && base_id.exists && now.dev == base_id.dev && now.ino == base_id.ino &&
                     now.size >= base_id.size;
        if (!(now == base_id) && !grown) {
            remove_unfinished_tmp();
            continue;
        }
        dos_file_id put;
        dos_old_file old;
        if (dos_replace_target(j.tmp, j.file, &put, &old) != 0) {
            tmp_done();
            std::string from = txt_upper(j.tmp), to = txt_upper(j.target);
            if (!j.whole) {
                dos_remove(j.tmp);
                j.reason = "Rename of:\n" + from + " to:\n" + to + "\nfailed.";
                return JOB_FAILED;
            }
            error_box(EB_NOTE, "Rename failed from:\n%s\nto destination file:\n%s", from.c_str(), to.c_str());
            error_box(EB_ASK,
                      "Rename of:\n%s to:\n%s\nfailed with RC=%d.\nIf you continue, it may cause deletion of source "
                      "file.",
                      from.c_str(), to.c_str(), int(CM_RENAME_FAILED));
            return JOB_NOTHING;
        }
        tmp_done();
        std::string old_base = std::move(base);
        base.clear();
        dos_file_id old_id = base_id;
        base_id = put;
        bool appended = false;
        bool late_taken = take_late_lines(j, old, old_base, old_id, out, put, out_size, deadline, &appended);
        // The text written is the base from now on, in the old one's place,
        // so that the two are never held together: read back from the file
        // where it still stands there as written, else made again.
        if (j.whole) {
            base = std::move(old_base);
            if (dos_target_read_range(j.file, 0, out_size, base, nullptr) != 0 || !matches_sums(base, sums)) {
                std::string().swap(base);
                base = source_text(out, out_size);
            }
            known = written_known;
        } else {
            base = std::move(one);
        }
        if (!late_taken) return busy();
        // Lines that came in at the last moment stand at the end of the new
        // file; one more round puts them in their place.  Whatever comes in
        // during that round stays at the end, so that a writer that never
        // pauses cannot keep this one going.
        if (appended && j.whole && ++late_rounds < 2) continue;
        return JOB_WRITTEN;
    }
}

[[noreturn]] void end_busy(const std::string& target) {
    if (filesbbs_failure_throws) {
        error_box(EB_NOTE, "FILES.BBS is being written by another program:\n%s\nThe change was not saved; the area "
                           "is read again.",
                  target.c_str());
        throw filesbbs_not_saved{};
    }
    fatal_box("FILES.BBS is being written by another program:\n%s", target.c_str());
}

bool prepare_job(write_job& j, const std::string& target, dir_lock& held) {
    j.target = target;
    j.dir = directory_of(target);
    j.tmp = j.dir + "KESTREL$.TMP";
    take_lock(j.dir, j.tmp, held);
    if (!dos_resolve_target(target, &j.file)) {
        j.reason = "Could not find the directory of " + target;
        return false;
    }
    merge_leftover(j);
    return true;
}

void write_whole(const std::string& target) {
    write_job j;
    dir_lock held;
    if (!prepare_job(j, target, held)) fatal_box("Could not open %s\n", target.c_str());
    filesbbs_disk_state& known = filesbbs_on_disk;
    if (known.path != target) {
        // Never loaded through the reader (a table built by hand): what is
        // on disk now is what the table was made from.
        known = filesbbs_disk_state{};
        known.path = target;
        if (dos_target_read(j.file, known.text, &known.id) != 0) {
            if (dos_errno != DOSERR_FILE_NOT_FOUND) fatal_box("Could not read %s:\n%s", target.c_str(), dos_error_text());
            known.text.clear();
            known.id = dos_file_id{};
        }
    }
    j.base = &known.text;
    j.base_id = &known.id;
    int done;
    try {
        done = run_job(j);
    } catch (const filesbbs_refusal& r) {
        error_box(EB_NOTE, "%s\n\nAnother program changed this FILES.BBS; it is left as it was.", r.reason.c_str());
        return;
    }
    if (done == JOB_FAILED) {
        if (j.reason.rfind("FILES.BBS is being written", 0) == 0) end_busy(target);
        fatal_box("%s", j.reason.c_str());
    }
}

bool write_one(const std::string& target, const std::string& name, const std::string& desc,
               const std::string& extra, const std::string& lead, std::string* why) {
    write_job j;
    dir_lock held;
    j.whole = false;
    j.name = name;
    j.desc = desc;
    j.extra = extra;
    j.lead = lead;
    std::string base;
    dos_file_id base_id;
    j.base = &base;
    j.base_id = &base_id;
    bool ok = prepare_job(j, target, held);
    if (ok && dos_target_read(j.file, base, &base_id) != 0) {
        base.clear();
        base_id = dos_file_id{};
        if (dos_errno != DOSERR_FILE_NOT_FOUND) {
            j.reason = std::string("Could not read ") + target + ":\n" + dos_error_text();
            ok = false;
        }
    }
    if (ok && run_job(j) == JOB_FAILED) ok = false;
    if (!ok && why) *why = j.reason;
    return ok;
}

// Cuts a description so that its line, after a lead longer than the
// 13 columns of a plain entry, still fits MAX_FILESBBS_LINE.
void cut_after_lead(std::string& t, const char* lead) {
    size_t used = lead ? std::strlen(lead) : 0;
    if (used <= 13) {
        cut_description(t);
        return;
    }
    size_t limit = used + 4 < size_t(MAX_FILESBBS_LINE) ? size_t(MAX_FILESBBS_LINE) - used : 4;
    if (t.size() <= limit) return;
    t.resize(limit);
    t.replace(limit - 3, 3, "...");
}

void store(int index, const std::string& text) {
    std::string t = text;
    cut_after_lead(t, filesbbs[index].lead);
    char* copy = heap_text(t, "Machine storage exhausted in getting FILELIST DESC.");
    filesbbs_free_text(filesbbs[index].desc);
    filesbbs[index].desc = copy;
}

std::string extension_of(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Where the tag of a description ends: just after its first "]", when at
// most 16 characters come before that "]"; 0 when there is no such tag.
size_t tag_end(const std::string& s) {
    size_t close = s.find(']');
    return close != std::string::npos && close <= 16 ? close + 1 : 0;
}

}  // namespace

bool UPDATE_THIS_FILESBBS(const std::string& target, const std::string& name, const std::string& desc,
                          const std::string& extra, const std::string& lead, std::string* why) {
    static bool cleanup_registered = (std::atexit(remove_unfinished_tmp), true);
    (void)cleanup_registered;
    ++filesbbs_update_count;
    if (target != filesbbs_path) return write_one(target, name, desc, extra, lead, why);
    // A FILES.BBS that could not be read is never written.
    if (filesbbs_refused) return true;
    write_whole(target);
    return true;
}

deferred_rewrite::deferred_rewrite() : saved(defer_update) { defer_update = true; }
deferred_rewrite::~deferred_rewrite() { defer_update = saved; }
void deferred_rewrite::flush() {
    if (update_pending) UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
    update_pending = false;
}

bool describable_name(const std::string& name) { return !name.empty() && name[0] != '-'; }

std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active) {
    if (!active) return new_desc;
    std::string ext = extension_of(file);
    if (ext.empty() || !ext_listed(file, PICVIEWER_EXT)) return new_desc;
    if (old_desc.empty() || old_desc[0] != '[') return new_desc;
    size_t old_end = tag_end(old_desc);
    if (!old_end) return new_desc;
    size_t new_end = tag_end(new_desc);
    if (!new_end) return new_desc;
    return old_desc.substr(0, old_end) + new_desc.substr(new_end);
}

bool set_description(int row, std::string& text, int mode, bool similar) {
    std::string n = row_file_name(row);
    if (!describable_name(n)) {
        error_box(EB_NOTE, "%s cannot be described in FILES.BBS:\na line that starts with \"-\" is a comment line.",
                  n.c_str());
        return false;
    }
    // One rewrite for the entry and its siblings, at the end.
    bool saved_defer = defer_update, saved_pending = update_pending;
    defer_update = true;
    update_pending = false;
    bool own = false;
    desc_index = find_description(row, &own, similar);
    if (desc_index < 0) {
        // In an area whose entries carry counters or size and date columns,
        // a new one gets them too.
        std::string entry = row_entry_name(row);
        std::string lead = new_entry_lead(filesbbs_area_dialect, entry, filelist[row].size, filelist[row].date);
        cut_after_lead(text, lead.c_str());
        filesbbs_append(entry, text, "", "Machine storage exhausted in getting FILELIST DESC.", lead);
        place_last_filesbbs_row();
        update_pending = true;
        desc_index = find_description(row, &own, similar);
    } else {
        std::string old = filesbbs[desc_index].desc;
        store(desc_index, keep_picture_tag(old, text, n, mode == SD_EDIT));
        update_pending = true;
    }
    // The quality mark shows in column 0 and stays with this file alone.
    bool marked = QUALITY_FILE && !text.empty() && text.back() == QUALITY_FILE;
    filelist[row].text[0] = marked ? QUALITY_FILE : ' ';
    if (marked) {
        text.pop_back();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    }
    if (EQUATE_SIMILAR_EXT && similar && desc_index >= 0) {
        size_t dot = n.rfind('.');
        std::string base = dot == std::string::npos ? n : n.substr(0, dot);
        std::string ext = extension_of(n);
        auto similar = [&](const char* other) {
            const char* odot = std::strrchr(other, '.');
            size_t olen = odot ? size_t(odot - other) : std::strlen(other);
            if (olen != base.size() || std::strncmp(other, base.c_str(), olen) != 0) return false;
            if (dot == std::string::npos || !odot) return false;
            std::string oext = odot + 1;
            return (ext_listed(n, PICVIEWER_EXT) && ext_listed(other, PICVIEWER_EXT)) ||
                   (ext_listed(n, ARCHIVER_EXT) && ext_listed(other, ARCHIVER_EXT));
        };
        auto give = [&](int i) {
            std::string old = filesbbs[i].desc;
            store(i, keep_picture_tag(old, text, n, mode == SD_EDIT || mode == SD_REWORK));
        };
        for (int i = desc_index + 1; i < num_filesbbs && similar(entry_name(filesbbs[i])); ++i) give(i);
        for (int i = desc_index - 1; i >= 0 && similar(entry_name(filesbbs[i])); --i) give(i);
    }
    if (marked) text += std::string(" ") + QUALITY_FILE;
    defer_update = saved_defer;
    if (saved_defer) {
        update_pending = true;
    } else {
        update_pending = saved_pending;
        UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
        desc_index = find_description(row, &own, similar);
    }
    return true;
}
