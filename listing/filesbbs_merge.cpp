// Merging this program's changes with another writer's.
#include "listing/filesbbs_merge.h"

#include <algorithm>
#include <functional>

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_text.h"
#include "listing/sort.h"
#include "core/text.h"

// Replays this program's changes over the text another writer left on disk. A full merge parses
// the base and disk texts into plain entries, pairs them with the table's rows by key, edits the
// disk's list and rebuilds the shared table from it; appended lines are instead added to the table
// as it stands. A key counts earlier entries of the same name, so a.zip after A.ZIP becomes
// "A.ZIP", a newline and 1. Each pass over entries therefore needs its own empty map and must
// start at the first entry.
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
            // Lines before the first entry go to the header, later ones to the entry last read.
            // The parser hands lines over without their ends, so the newline is put back.
            std::string& to = out.empty() ? header : out.back().extra;
            to += line;
            to += '\n';
        });
}

namespace {

// The entry desc_index points at, by key, to be found again after the
// table was rebuilt or rows were put in.
std::string pointed_key() {
    // An index outside the table gives an empty key, which point_again takes as no row.
    if (desc_index < 0 || desc_index >= num_filesbbs) return std::string();
    std::unordered_map<std::string, int> seen;
    std::string key;
    // The walk starts at row 0 although one key is wanted, because the number in it depends on the
    // rows of that name before it.
    for (tbl_count i = 0; i <= desc_index; ++i) key = entry_key(entry_name(filesbbs[i]), seen);
    return key;
}

void point_again(const std::string& key) {
    // Stays -1 when the row pointed at did not survive the merge.
    desc_index = -1;
    if (key.empty()) return;
    std::unordered_map<std::string, int> again;
    for (tbl_count i = 0; i < num_filesbbs; ++i)
        if (entry_key(entry_name(filesbbs[i]), again) == key) {
            desc_index = i;
            return;
        }
}

}  // namespace

int merge_with_disk(const std::string& base, const std::string& disk, const std::string& path, bool in_place,
                    const file_presence& there, std::vector<plain_entry>* dropped) {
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
    // Taken while the old rows still stand: the key is built from them, and the reset below clears
    // them.
    std::string pointed = pointed_key();
    bool conflict = false;
    // Marks the base entries that still have a row. One left unmarked counts further down as
    // removed by this program.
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
    // Decided before the table is touched, so a refusal leaves it whole. Entries this program
    // removed itself are not counted; 10 lost still merge, 11 are refused.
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
        // A row that still has its base description leaves the disk's word standing, even where
        // the disk removed or reworded the entry.
        if (bi != base_at.end() && b[bi->second].desc == desc) continue;  // not changed by us
        auto ti = disk_at.find(key);
        if (ti != disk_at.end()) {
            // Paired without regard to case: the disk's spelling stays.
            plain_entry& d = t[ti->second];
            // With base "A" and ours "B", a disk still at "A" takes "B" without a clash, and so
            // does one already at "B". A disk at "C" is a clash, and "B" still replaces it. An
            // entry missing from the base clashes whenever the two descriptions differ.
            if (d.desc != desc && (bi == base_at.end() || d.desc != b[bi->second].desc)) conflict = true;
            d.desc = desc;
            d.gone = false;
        } else {
            // Ours is new, or changed by us where the other writer removed it.
            plain_entry ours{entry_name(e), desc, e.extra ? e.extra : "", e.lead ? e.lead : "", false};
            // In the base but not on disk: the other writer removed what this program changed.
            // Without the file the change goes to *dropped, which must not be null here; with it
            // the entry returns as a clash.
            if (bi != base_at.end()) {
                if (!there(ours.name)) {
                    dropped->push_back(std::move(ours));
                    continue;
                }
                conflict = true;
            }
            // Growing the list may move its entries, but disk_at holds positions, not pointers, so
            // later lookups stay right.
            t.push_back(std::move(ours));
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
            // The removal stands even when the other writer reworded the entry meanwhile, but it
            // is reported as a clash.
            if (t[ti->second].desc != b[i].desc) conflict = true;
            // Marked, not erased: erasing would shift the positions held in disk_at.
            t[ti->second].gone = true;
        }
    }

    filesbbs_reset();
    filesbbs_header = disk_header;
    for (const plain_entry& d : t) {
        if (!d.gone) filesbbs_append(d.name, d.desc, d.extra, "Machine storage exhausted in getting FILESBBS DESC.", d.lead);
    }
    // Sorting comes before point_again, since desc_index is a row position and sorting changes
    // those.
    sort_filesbbs_table();
    point_again(pointed);
    return conflict ? MERGE_CLASH : MERGE_CLEAN;
}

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

tbl_count apply_appended(const std::string& base, const std::string& tail, const std::string& path) {
    // Starts past the last row and is lowered to the first row changed, so with nothing appended
    // it stays at the row count.
    tbl_count first = num_filesbbs;
    std::vector<plain_entry> added;
    std::string lead;
    parse_plain(tail, path, added, lead);
    std::string pointed = pointed_key();
    // Lines ahead of the first appended entry belong to whatever ended the base text.
    if (!lead.empty()) {
        std::string after = last_entry_name(base);
        int at = -1;
        // The search runs on after a match, so among rows of the same name the last one takes the
        // lines.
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
        // All the new rows are in the table before they are placed in one call, which is given
        // their number. The branch below places each row before the next is appended.
        first = std::min(first, tbl_count(place_last_filesbbs_rows(added.size())));
    } else {
        for (const plain_entry& e : added) {
            filesbbs_append(e.name, e.desc, e.extra, "Machine storage exhausted in getting FILESBBS DESC.", e.lead);
            first = std::min(first, tbl_count(place_last_filesbbs_row()));
        }
    }
    // Placing rows can shift the one desc_index pointed at, so it is looked up again by its key.
    point_again(pointed);
    return first;
}

std::string lines_lacking(const std::string& old, const std::string& now, const std::string* base, line_ends ends) {
    // Counts copies, not mere presence: a line standing twice in the old text and once in the new
    // uses up its one copy, and the second is returned as lacking.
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
            // Without a base the name alone decides, so an entry whose description differs is
            // still present. The lines under it are then judged one by one.
            if (!base && names.count(txt_upper(n))) return;
        }
        auto h = have.find(l);
        bool present = h != have.end() && h->second > 0;
        // Lines under a returning entry come back with it even if the same line stands elsewhere,
        // so its description is not torn apart; they use up no copy.
        if (present && !(with_entry && !entry)) {
            --h->second;
            return;
        }
        if (entry) with_entry = true;
        out += l;
        append_line_end(out, ends);
    });
    return out;
}
