// Undo of one area's changes.
#include "listing/undo.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"

namespace {

// Keeps the separator, so a bare name can be appended: "C:\BBS\FILES.BBS" gives "C:\BBS\". With
// neither a backslash nor a colon, npos + 1 wraps to 0 and the result is empty.
std::string directory_of(const std::string& path) { return path.substr(0, path.find_last_of("\\:") + 1); }

// The run's moves: which file of this area went where, and from where.
struct move_note {
    std::string from, to;
};
// Cuts "Moved: C:\A\X.ZIP to D:\B\X.ZIP" into its two paths: 7 is the length of "Moved: " and 4
// that of " to ". Lines of another form are passed over, the erasures among them.
std::vector<move_note> moves_of(const std::vector<std::string>& files) {
    std::vector<move_note> out;
    for (const std::string& f : files) {
        if (f.rfind("Moved: ", 0) != 0) continue;
        size_t to = f.find(" to ", 7);
        if (to == std::string::npos) continue;
        out.push_back({f.substr(7, to - 7), f.substr(to + 4)});
    }
    return out;
}

bool same_path(const std::string& a, const std::string& b) { return txt_upper(a) == txt_upper(b); }

}  // namespace

undo_result undo_area(const std::string& now, const area_record& area, const std::string& before,
                      const std::vector<std::string>& files, const std::function<bool(const std::string&)>& exists) {
    undo_result r;
    const std::string dir = directory_of(area.target);
    std::vector<entry_block> blocks = entry_blocks(now);
    // Removed blocks are only marked here, so the indexes that find() returns stay good through
    // the whole loop over the changes.
    std::vector<bool> gone(blocks.size(), false);
    auto find = [&](const std::string& name) {
        std::string key = txt_upper(name);
        for (size_t i = 0; i < blocks.size(); ++i)
            if (!gone[i] && blocks[i].key == key) return long(i);
        return -1L;
    };
    const std::vector<move_note> moves = moves_of(files);
    auto moved_from_here = [&](const std::string& name) -> const move_note* {
        for (const move_note& m : moves)
            if (same_path(m.from, dir + name)) return &m;
        return nullptr;
    };
    auto moved_here = [&](const std::string& name) -> const move_note* {
        for (const move_note& m : moves)
            if (same_path(m.to, dir + name)) return &m;
        return nullptr;
    };
    auto kept = [&](const std::string& name, const std::string& why) { r.kept.push_back(dir + name + " " + why); };
    // Blocks the run removed, to go back in after the entry that stood
    // before them in the copy.
    std::vector<entry_block> before_blocks = entry_blocks(before);
    std::vector<std::pair<std::string, std::string>> returning;  // (key of the block before, text)
    for (const entry_change& c : area.changes) {
        long at = find(c.name);
        switch (c.kind) {
        case ENTRY_ADDED:
            if (at < 0) break;
            // Only an entry that still reads exactly as the run left it may be taken out; a later
            // edit by somebody else wins.
            if (block_lines(blocks[size_t(at)].text) != c.new_lines) {
                // The file came here by a move and is not back at its source, so it still needs
                // its entry here.
                kept(c.name, "changed since; kept");
            } else if (const move_note* m = moved_here(c.name); m && !exists(m->from)) {
                kept(c.name, "was moved here from " + m->from + "; kept");
            } else {
                gone[size_t(at)] = true;
            }
            break;
        case ENTRY_CHANGED:
            if (at < 0) {
                kept(c.name, "removed since; not brought back");
            } else if (block_lines(blocks[size_t(at)].text) != c.new_lines) {
                kept(c.name, "changed since; kept");
            } else {
                blocks[size_t(at)].text = lines_text(c.old_lines);
            }
            break;
        case ENTRY_REMOVED: {
            if (at >= 0) {
                kept(c.name, "added again since; kept");
                break;
            }
            const move_note* m = moved_from_here(c.name);
            // A block without a name has no file to look for and may always return.
            bool back = c.name.empty() || exists(dir + c.name);
            if (!back) {
                kept(c.name, m ? "was moved to " + m->to + "; not brought back" : "is gone; not brought back");
                break;
            }
            // Where it stood: after the entry before it in the copy.
            std::string after_key;
            // The key of the block just before this one in the copy is remembered. With A, B, C in
            // the copy, a removed B gets "A"; a removed A gets the empty key, which means the top.
            // A name the copy lacks ends up with the key of the copy's last block.
            std::string key = txt_upper(c.name);
            for (size_t i = 0; i < before_blocks.size(); ++i) {
                if (before_blocks[i].key == key) break;
                after_key = before_blocks[i].key;
            }
            returning.push_back({after_key, lines_text(c.old_lines)});
            break;
        }
        }
    }
    std::vector<entry_block> out;
    // Puts back the blocks waiting for this key. Clearing the text marks a block as placed, so
    // neither a second block with the same key nor the final pass inserts it again.
    auto place_returning = [&](const std::string& after_key) {
        for (auto& [k, text] : returning)
            if (k == after_key && !text.empty()) {
                std::vector<entry_block> b = entry_blocks(text);
                out.push_back(b.empty() ? entry_block{"", "", text} : b.front());
                text.clear();
            }
    };
    place_returning("");
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (gone[i]) continue;
        out.push_back(blocks[i]);
        // Called for surviving blocks only, not for returned ones. If B and C of A, B, C were
        // removed, B returns after A, while C waits for B and is appended by the loop below.
        place_returning(blocks[i].key);
    }
    // Those whose neighbour is gone too go at the end.
    for (auto& [k, text] : returning)
        if (!text.empty()) {
            std::vector<entry_block> b = entry_blocks(text);
            out.push_back(b.empty() ? entry_block{"", "", text} : b.front());
        }
    // The order of a sort: the copy's entries go back to the copy's order,
    // in the places they hold, when each is as the copy has it.
    if (area.counts.reordered) {
        std::unordered_map<std::string, size_t> in_before;
        // emplace keeps the first of two equal keys, so a later block of that key is compared with
        // the first one's text.
        for (size_t i = 0; i < before_blocks.size(); ++i) in_before.emplace(before_blocks[i].key, i);
        std::vector<size_t> slots;
        size_t found = 0;
        bool same = true;
        for (size_t i = 0; i < out.size(); ++i) {
            auto f = in_before.find(out[i].key);
            if (f == in_before.end()) continue;
            ++found;
            slots.push_back(i);
            if (out[i].text != before_blocks[f->second].text) same = false;
        }
        // Both tests together mean that slots has one place for each block of the copy, so the
        // index below stays in range. If the copy has A, B, C and the text now has C, X, A, B, the
        // slots are 0, 2 and 3 and the result is A, X, B, C: the newcomer X does not move.
        if (same && found == before_blocks.size()) {
            size_t s = 0;
            for (const entry_block& b : before_blocks) out[slots[s++]] = b;
        } else {
            r.kept.push_back(area.target + ": entries changed since the sort; their order stays");
        }
    }
    for (const entry_block& b : out) r.text += b.text;
    return r;
}
