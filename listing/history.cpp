// The board's history: records of the changes each run makes.
#include "listing/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <unordered_map>

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/history_store.h"
#include "platform/process.h"
#include "core/text.h"
#include "core/text_diff.h"
#include "ui/window.h"
#include "platform/charset.h"

namespace {

std::string stamp(std::time_t t, const char* format) {
    char buf[32];
    std::strftime(buf, sizeof buf, format, std::localtime(&t));
    return buf;
}

// What the run keeps of each area it changed.
struct area_state {
    std::string before_file;  // the copy's name in the run's directory
    std::string before;       // its text, while this is the area last changed
    bool before_held = false;
    area_counts counts;
};

struct run_state {
    history_setup setup;
    bool on = false;        // a record is kept
    bool made = false;      // its directory and RUN.TXT are there
    bool said = false;      // "No history kept" was said
    std::string id, dir;
    std::time_t started = 0;
    unsigned mode = 0600;
    std::map<std::string, area_state> areas;
    std::string last_target;
};
run_state run;

std::string record_path() { return run.dir + "/RUN.TXT"; }

// The record's directory and its first lines, at the first change.
bool make_record(const std::string& target, std::string& why) {
    if (run.made) return true;
    std::string host;
    run.mode = dos_to_host(target, host, true) ? history_mode_of(host) : 0600;
    std::string reason;
    std::string head = "Kestrel history record\nProgram: " + run.setup.program + "\nCommand: " + run.setup.command +
                       "\nUser: " + history_user_name() + "\nStarted: " + stamp(run.started, "%Y-%m-%d %H:%M:%S") + "\n";
    if (history_make_run_dir(run.setup.home, run.id, &reason) && history_append(record_path(), head, run.mode, &reason)) {
        run.made = true;
        return true;
    }
    why = reason;
    return false;
}

// A record that cannot be kept: a run whose profile asks for the history
// fails the change; any other goes on without one, and says so once.
bool cannot_record(const std::string& reason, std::string& why) {
    if (run.setup.required) {
        why = "No history kept: " + reason + "\nThe change was not made.";
        return false;
    }
    if (!run.said) {
        note_to_operator("No history kept: " + reason);
        run.said = true;
    }
    run.on = false;
    return true;
}

void put_lines(std::string& out, char mark, const std::string& block) {
    for (const std::string& l : block_lines(block)) {
        out += mark;
        out += l;
        out += '\n';
    }
}

// The entries of a FILES.BBS text as sums: each entry (its line and the
// lines under it; the lines above the first entry are the entry of no
// name, key 0) by a hash of its name as the table keeps it, in upper case,
// and a hash of its bytes.  The text comes in pieces; `on_block` gets each
// block with its bytes: a view into the piece, or (a block that began in an
// earlier piece) into the walk's own copy.
struct entry_walk {
    struct block {
        uint64_t key, sum;
        std::string_view text;
        size_t at;  // where it starts in the whole text
    };
    std::function<void(const block&)> on_block;
    std::string carried;   // the open block's bytes outside the piece
    std::string partial;   // a line cut at the end of the last piece
    std::string_view piece;
    uint64_t key = 0;
    size_t at = 0, fed = 0, start = 0;  // the open block's start (whole text, piece); bytes before the piece
    bool open = false, here = false;    // a block is open; it began in this piece

    static uint64_t key_of(std::string_view entry) {
        std::string_view name = entry_line_name(entry);
        std::string cut;
        if (name.size() > 12) {
            cut = table_name(std::string(name));
            name = cut;
        }
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) {
            h ^= uint8_t(ascii_upper(char(c)));
            h *= 1099511628211ull;
        }
        return h | 1;
    }
    void put(std::string_view text) { on_block(block{key, std::hash<std::string_view>{}(text), text, at}); }
    // One whole line: `pos` its place in the piece, or npos for a line put
    // together from two pieces (`whole_at` its place in the whole text).
    void take_line(std::string_view line, size_t pos, size_t whole_at) {
        std::string_view bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
        bool entry = is_entry_line(bare);
        if (!entry && open) {
            if (!here) carried.append(line);
            return;
        }
        if (open) put(here ? piece.substr(start, pos - start) : std::string_view(carried));
        key = entry ? key_of(bare) : 0;
        at = whole_at;
        open = true;
        here = pos != std::string_view::npos;
        if (here) {
            start = pos;
            carried.clear();
        } else {
            carried.assign(line);
        }
    }
    void feed(std::string_view p) {
        piece = p;
        size_t pos = 0;
        if (!partial.empty()) {
            size_t lf = p.find('\n');
            if (lf == std::string_view::npos) {
                partial.append(p);
                fed += p.size();
                return;
            }
            std::string line = partial + std::string(p.substr(0, lf + 1));
            size_t whole_at = fed - partial.size();
            partial.clear();
            // Lines before this one in the piece: none, so the open block is carried.
            take_line(line, std::string_view::npos, whole_at);
            pos = lf + 1;
        }
        for (size_t lf; (lf = p.find('\n', pos)) != std::string_view::npos; pos = lf + 1)
            take_line(p.substr(pos, lf + 1 - pos), pos, fed + pos);
        if (open && here) {
            carried.assign(p.substr(start, pos - start));
            here = false;
        }
        partial.assign(p.substr(pos));
        fed += p.size();
    }
    void finish() {
        if (!partial.empty()) {
            std::string line = std::move(partial);
            partial.clear();
            take_line(line, std::string_view::npos, fed - line.size());
        }
        if (open) put(carried);
        carried.clear();
        open = here = false;
    }
};

// A text's entries as a set (two sums of their hashes, each mixed its own
// way, so that no two sets of entries a board holds come to the same
// sums) and in order (a hash of the sequence).
struct entry_set_sum {
    uint64_t count = 0, sum1 = 0, sum2 = 0, order = 0;
    static uint64_t mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
    void add(const entry_walk::block& k) {
        uint64_t h = mix(k.key ^ mix(k.sum + k.text.size()));
        ++count;
        sum1 += h;
        sum2 += mix(h ^ 0x9e3779b97f4a7c15ull);
        order = mix(order ^ h) + count;
    }
    bool same_entries(const entry_set_sum& o) const { return count == o.count && sum1 == o.sum1 && sum2 == o.sum2; }
};

entry_set_sum entry_set_of(std::string_view text) {
    entry_set_sum s;
    entry_walk w;
    w.on_block = [&](const entry_walk::block& k) { s.add(k); };
    w.feed(text);
    w.finish();
    return s;
}

std::string entry_name_of(std::string_view first_line, uint64_t key) {
    if (key == 0) return std::string();
    while (!first_line.empty() && (first_line.back() == '\r' || first_line.back() == '\n')) first_line.remove_suffix(1);
    return table_name(std::string(entry_line_name(first_line)));
}

}  // namespace

// The changes from `before` to `after`, as the record's part for the area:
// the entries are matched by their names' hashes, so that a list of a
// million entries costs two reads of its text and no copy of either.
std::string changes_part(const std::string& target, const std::string& before_file, const std::string& before,
                         const text_source& after, area_counts& counts) {
    auto part = [&](const std::string& body) {
        return "Area: " + target + "\nBefore: " + before_file + "\nCounts: " + std::to_string(counts.added) +
               " added, " + std::to_string(counts.changed) + " changed, " + std::to_string(counts.removed) +
               " removed, order " + (counts.reordered ? "changed" : "kept") + "\n" + body + "End area\n";
    };
    // The same entries, perhaps in another order (a sort), come out of two
    // walks that keep nothing: the texts' entries as a set and in order.
    // A text of an ordinary size is kept on the way, so that the walk that
    // finds its changes need not have it made again.
    const size_t keep_up_to = 4 << 20;
    entry_set_sum sb = entry_set_of(before), sa;
    std::string kept_text;
    bool keeping = true;
    {
        entry_walk w;
        w.on_block = [&](const entry_walk::block& k) { sa.add(k); };
        after([&](std::string_view piece) {
            w.feed(piece);
            if (keeping && kept_text.size() + piece.size() <= keep_up_to) {
                kept_text.append(piece);
            } else if (keeping) {
                keeping = false;
                std::string().swap(kept_text);
            }
            return true;
        });
        w.finish();
    }
    counts = area_counts{};
    if (sa.same_entries(sb)) {
        counts.reordered = sa.order != sb.order;
        return part("");
    }
    struct sum {
        uint64_t key, sum;
        uint32_t at, len;  // a list longer than 4 GiB is not read
    };
    std::vector<sum> b;
    entry_walk wb;
    wb.on_block = [&](const entry_walk::block& k) { b.push_back(sum{k.key, k.sum, uint32_t(k.at), uint32_t(k.text.size())}); };
    wb.feed(before);
    wb.finish();
    // The copy's entries by key, in a table of open addressing: a list in
    // another order (a sort) costs one look into memory an entry.
    size_t slots = 16;
    while (slots < b.size() * 2) slots *= 2;
    // A slot: the key's upper half, and 1 + the entry's place in `b` (0:
    // empty), so that a look at another name's slot reads nothing more.
    std::vector<uint64_t> table(slots, 0);
    for (size_t i = 0; i < b.size(); ++i) {
        size_t h = size_t(b[i].key) & (slots - 1);
        while (table[h]) h = (h + 1) & (slots - 1);
        table[h] = (b[i].key & 0xFFFFFFFF00000000ull) | uint64_t(i + 1);
    }
    std::vector<uint8_t> kept(b.size(), 0);
    std::string body;
    long last = -1;
    auto block_of = [&](size_t i) { return std::string_view(before).substr(b[i].at, b[i].len); };
    entry_walk wa;
    wa.on_block = [&](const entry_walk::block& k) {
        // The first entry of that name not yet matched, one of the same
        // bytes before any other.
        long found = -1;
        const uint64_t tag = k.key & 0xFFFFFFFF00000000ull;
        for (size_t h = size_t(k.key) & (slots - 1); table[h]; h = (h + 1) & (slots - 1)) {
            if ((table[h] & 0xFFFFFFFF00000000ull) != tag) continue;
            size_t i = size_t(table[h] & 0xFFFFFFFFull) - 1;
            if (b[i].key != k.key || kept[i]) continue;
            if (b[i].sum == k.sum) {
                if (found < 0 || b[size_t(found)].sum != k.sum || long(i) < found) found = long(i);
            } else if (found < 0 || (b[size_t(found)].sum != k.sum && long(i) < found)) {
                found = long(i);
            }
        }
        if (found < 0) {
            ++counts.added;
            body += "Added: " + entry_name_of(k.text.substr(0, k.text.find('\n')), k.key) + "\n";
            put_lines(body, '+', std::string(k.text));
            return;
        }
        kept[size_t(found)] = 1;
        if (found < last) counts.reordered = true;
        last = found;
        if (b[size_t(found)].sum == k.sum && b[size_t(found)].len == k.text.size()) return;
        ++counts.changed;
        body += "Changed: " + entry_name_of(k.text.substr(0, k.text.find('\n')), k.key) + "\n";
        put_lines(body, '-', std::string(block_of(size_t(found))));
        put_lines(body, '+', std::string(k.text));
    };
    if (keeping) {
        wa.feed(kept_text);
    } else {
        after([&](std::string_view piece) {
            wa.feed(piece);
            return true;
        });
    }
    wa.finish();
    for (size_t i = 0; i < b.size(); ++i) {
        if (kept[i]) continue;
        ++counts.removed;
        std::string_view text = block_of(i);
        body += "Removed: " + entry_name_of(text.substr(0, text.find('\n')), b[i].key) + "\n";
        put_lines(body, '-', std::string(text));
    }
    return part(body);
}

namespace {

bool told(const filesbbs_change& c, std::string& why) {
    auto [it, is_new] = run.areas.try_emplace(c.target);
    area_state& area = it->second;
    if (run.last_target != c.target) {
        // Only the area last changed keeps its copy in memory.
        if (auto last = run.areas.find(run.last_target); last != run.areas.end()) {
            std::string().swap(last->second.before);
            last->second.before_held = false;
        }
        run.last_target = c.target;
    }
    const std::string* before = &area.before;
    if (is_new) {
        before = &c.before;
        if (run.on) {
            std::string reason;
            char name[16];
            std::snprintf(name, sizeof name, "%04zu.BBS", run.areas.size());
            if (!make_record(c.target, reason)) {
                if (!cannot_record(reason, why)) {
                    run.areas.erase(it);
                    return false;
                }
            } else {
                std::string host;
                unsigned mode = dos_to_host(c.target, host, true) ? history_mode_of(host) : run.mode;
                if (!history_put(run.dir + "/" + name, c.before, mode, &reason)) {
                    if (!cannot_record(reason, why)) {
                        run.areas.erase(it);
                        return false;
                    }
                } else {
                    area.before_file = name;
                }
            }
        }
        // Held in memory only where no copy on disk can be read again.
        if (area.before_file.empty()) {
            area.before = c.before;
            area.before_held = true;
        }
    } else if (!area.before_held) {
        if (area.before_file.empty() || !history_read(run.dir + "/" + area.before_file, area.before))
            area.before = c.before;
        area.before_held = true;
    }
    std::string part = changes_part(c.target, area.before_file, *before, c.after, area.counts);
    if (!c.dropped.empty()) {
        // Changes another writer's removal undid: not in the list, kept here.
        part += "Dropped: " + c.target + "\n";
        put_lines(part, '-', c.dropped);
    }
    if (run.on && run.made) {
        std::string reason;
        if (!history_append(record_path(), part, run.mode, &reason) && !cannot_record(reason, why)) return false;
    }
    return true;
}

// A line of the record on its own (a file moved or erased), the record
// made for it when need be.
void note(const std::string& line, const std::string& path) {
    if (!run.on) return;
    std::string reason;
    std::string filesbbs = path.substr(0, path.find_last_of("\\:") + 1) + "FILES.BBS";
    if (!make_record(filesbbs, reason) || !history_append(record_path(), line + "\n", run.mode, &reason))
        cannot_record(reason, reason);
}

}  // namespace

void history_begin(const history_setup& s) {
    run = run_state{};
    run.setup = s;
    run.started = std::time(nullptr);
    run.id = stamp(run.started, "%Y%m%d-%H%M%S") + "-" + std::to_string(proc_id());
    run.dir = history_run_dir(s.home, run.id);
    run.on = s.days > 0 && !s.home.empty();
    if (run.on) {
        // Records older than the days kept go first.
        std::string oldest = stamp(run.started - std::time_t(s.days) * 86400, "%Y%m%d-%H%M%S");
        for (const std::string& id : history_run_ids(s.home))
            if (id.compare(0, 15, oldest) < 0) history_remove_run(s.home, id);
    }
    // Without a history nothing is told: a run costs what it did before.
    if (!run.on) return;
    change_witness w;
    w.kind = WITNESS_RECORDS;
    w.told = told;
    install_change_witness(w);
}

void history_note_moved(const std::string& from, const std::string& to) { note("Moved: " + from + " to " + to, from); }
void history_note_erased(const std::string& path) { note("Erased: " + path, path); }

void history_finish() {
    if (run.on && run.made) {
        std::string reason;
        history_append(record_path(), "Ended: " + stamp(std::time(nullptr), "%Y-%m-%d %H:%M:%S") + "\n", run.mode, &reason);
    }
    install_change_witness(change_witness{});
}

std::string history_run_id() { return run.on && run.made ? run.id : std::string(); }

bool history_counts(const std::string& target, area_counts& counts) {
    auto it = run.areas.find(target);
    if (it == run.areas.end()) return false;
    counts = it->second.counts;
    return true;
}

// --- Reading records -------------------------------------------------------

bool parse_run_record(const std::string& text, run_record& r) {
    r = run_record{};
    std::map<std::string, size_t> area_at;
    area_record cur;
    bool in_area = false;
    entry_change* change = nullptr;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) break;  // a line the killed run did not end
        std::string line = text.substr(at, lf - at);
        at = lf + 1;
        if (first) {
            if (line != "Kestrel history record") return false;
            first = false;
            continue;
        }
        auto value = [&](const char* key, std::string& to) {
            size_t n = std::char_traits<char>::length(key);
            if (line.compare(0, n, key) != 0) return false;
            to = line.substr(n);
            return true;
        };
        std::string v;
        if (in_area) {
            if (line == "End area") {
                auto f = area_at.find(cur.target);
                if (f == area_at.end()) {
                    area_at[cur.target] = r.areas.size();
                    r.areas.push_back(std::move(cur));
                } else {
                    r.areas[f->second] = std::move(cur);
                }
                cur = area_record{};
                in_area = false;
                change = nullptr;
            } else if (value("Before: ", cur.before_file)) {
            } else if (value("Counts: ", v)) {
                std::sscanf(v.c_str(), "%d added, %d changed, %d removed", &cur.counts.added, &cur.counts.changed,
                            &cur.counts.removed);
                cur.counts.reordered = v.find("order changed") != std::string::npos;
            } else if (value("Added: ", v) || value("Changed: ", v) || value("Removed: ", v)) {
                entry_change_kind k = line[0] == 'A' ? ENTRY_ADDED : line[0] == 'C' ? ENTRY_CHANGED : ENTRY_REMOVED;
                cur.changes.push_back(entry_change{k, v, {}, {}});
                change = &cur.changes.back();
            } else if (change && !line.empty() && (line[0] == '-' || line[0] == '+')) {
                (line[0] == '-' ? change->old_lines : change->new_lines).push_back(line.substr(1));
            }
            continue;
        }
        if (value("Program: ", r.program) || value("Command: ", r.command) || value("User: ", r.user) ||
            value("Started: ", r.started) || value("Ended: ", r.ended)) {
        } else if (value("Area: ", cur.target)) {
            in_area = true;
        } else if (line.rfind("Moved: ", 0) == 0 || line.rfind("Erased: ", 0) == 0) {
            r.files.push_back(line);
        }
    }
    return !first;
}

std::vector<std::string> history_runs(const std::string& home) { return history_run_ids(home); }

std::string history_file_path(const std::string& home, const std::string& id, const std::string& name) {
    return history_run_dir(home, id) + "/" + name;
}

bool read_run_record(const std::string& home, const std::string& id, run_record& r) {
    std::string text;
    if (!history_is_run_id(id)) return false;
    if (!history_read(history_file_path(home, id, "RUN.TXT"), text) || !parse_run_record(text, r)) return false;
    r.id = id;
    // What the record names is data: a copy is a file of the run's own, an
    // area a FILES.BBS.
    for (area_record& a : r.areas) {
        const std::string& b = a.before_file;
        bool copy = b.size() == 8 && b.compare(4, 4, ".BBS") == 0 &&
                    std::all_of(b.begin(), b.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
        if (!copy) a.before_file.clear();
    }
    r.areas.erase(std::remove_if(r.areas.begin(), r.areas.end(),
                                 [](const area_record& a) {
                                     return a.target.size() < 10 ||
                                            txt_upper(a.target.substr(a.target.size() - 10)) != "\\FILES.BBS";
                                 }),
                  r.areas.end());
    return true;
}

// --- Entries ---------------------------------------------------------------

std::vector<entry_block> entry_blocks(const std::string& text) {
    std::vector<entry_block> out;
    std::unordered_map<std::string, int> seen;
    entry_walk w;
    w.on_block = [&](const entry_walk::block& b) {
        std::string name = entry_name_of(b.text.substr(0, b.text.find('\n')), b.key);
        std::string key = txt_upper(name);
        if (int n = ++seen[key]; n > 1) key += "#" + std::to_string(n);
        out.push_back(entry_block{key, name, std::string(b.text)});
    };
    w.feed(text);
    w.finish();
    return out;
}

std::string lines_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

area_counts run_counts(const run_record& r) {
    area_counts total;
    for (const area_record& a : r.areas) {
        total.added += a.counts.added;
        total.changed += a.counts.changed;
        total.removed += a.counts.removed;
    }
    return total;
}

std::string history_command_line(int argc, char** argv) {
    std::string prog = argc > 0 ? argv[0] : "";
    std::string out = prog.substr(prog.find_last_of('/') + 1);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // One line of the record, whatever the arguments hold.
        for (char& c : a)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        out += " " + (a.find(' ') == std::string::npos ? a : "\"" + a + "\"");
    }
    return out;
}

std::vector<std::string> block_lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

// --- What a run changed, for a person ----------------------------------------

std::string run_copy(const std::string& home, const run_record& r, const area_record& a) {
    std::string text;
    if (!a.before_file.empty()) history_read(history_file_path(home, r.id, a.before_file), text);
    return text;
}

std::string text_after_run(const std::string& before, const area_record& a) {
    std::vector<entry_block> blocks = entry_blocks(before);
    for (const entry_change& c : a.changes) {
        std::string key = txt_upper(c.name);
        auto at = std::find_if(blocks.begin(), blocks.end(), [&](const entry_block& b) { return b.key == key; });
        if (c.kind == ENTRY_REMOVED && at != blocks.end()) {
            blocks.erase(at);
        } else if (c.kind == ENTRY_CHANGED && at != blocks.end()) {
            at->text = lines_text(c.new_lines);
        } else if (c.kind == ENTRY_ADDED) {
            auto place = std::find_if(blocks.begin(), blocks.end(),
                                      [&](const entry_block& b) { return !b.key.empty() && b.key > key; });
            blocks.insert(place, entry_block{key, c.name, lines_text(c.new_lines)});
        }
    }
    std::string out;
    for (const entry_block& b : blocks) out += b.text;
    return out;
}

std::string run_changes_text(const std::string& home, const run_record& r, const board_line_shower& shown) {
    std::string out = "Run " + r.id + ": " + shown(r.command, guess_charset(r.command)) + ", by " + r.user + ", started " + r.started +
                      ", " + (r.ended.empty() ? "did not end (killed, or still running)" : "ended " + r.ended) + "\n";
    for (const area_record& a : r.areas) {
        std::string before = run_copy(home, r, a);
        int cs = filesbbs_charset_of(before);
        out += a.target + ": " + std::to_string(a.counts.added) + " added, " + std::to_string(a.counts.changed) +
               " changed, " + std::to_string(a.counts.removed) + " removed" +
               (a.counts.reordered ? ", entries put in another order" : "") + "\n";
        out += unified_diff(before, text_after_run(before, a), a.target + " (before " + r.id + ")",
                            a.target + " (after " + r.id + ")",
                            [&](std::string_view line) { return shown(line, cs); });
    }
    for (const std::string& f : r.files) out += shown(f, guess_charset(f)) + "\n";
    return out;
}

std::string history_home_of(const std::string& profile_path) {
    std::string dir = profile_path.substr(0, profile_path.find_last_of("\\:") + 1), host;
    return dos_to_host(dir.empty() ? "." : dir, host, true) ? host : std::string();
}
