// Unified diffs, the edit script worked out by dtl.
#include "core/text_diff.h"

#include <algorithm>
#include <dtl/dtl.hpp>
#include <vector>

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string_view without_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

enum edit_kind { KEPT, DROPPED, ADDED };
struct edit {
    edit_kind kind;
    size_t old_at, new_at;  // the line's place in each text (of the one it is in)
};

// Above this many cells of the edit graph, the changed middle is shown as
// dropped and added whole.
constexpr size_t most_cells = size_t(4) << 20;

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, const std::string& from_label,
                         const std::string& to_label, const line_shower& shown) {
    if (before == after) return std::string();
    std::vector<std::string_view> a = lines_of(before), b = lines_of(after);
    // The same start and end are kept as they are; the middle is worked out.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    std::vector<edit> edits;
    for (size_t i = 0; i < head; ++i) edits.push_back({KEPT, i, i});
    size_t am = a.size() - head - tail, bm = b.size() - head - tail;
    if (am * bm <= most_cells) {
        std::vector<std::string_view> ma(a.begin() + long(head), a.end() - long(tail)),
            mb(b.begin() + long(head), b.end() - long(tail));
        dtl::Diff<std::string_view, std::vector<std::string_view>> d(ma, mb);
        d.compose();
        // Within a run of changes the dropped lines come first.
        std::vector<edit> dropped, added;
        auto flush = [&] {
            edits.insert(edits.end(), dropped.begin(), dropped.end());
            edits.insert(edits.end(), added.begin(), added.end());
            dropped.clear();
            added.clear();
        };
        for (const auto& [line, info] : d.getSes().getSequence()) {
            size_t ai = size_t(info.beforeIdx) - 1 + head, bi = size_t(info.afterIdx) - 1 + head;
            if (info.type == dtl::SES_COMMON) {
                flush();
                edits.push_back({KEPT, ai, bi});
            } else if (info.type == dtl::SES_DELETE) {
                dropped.push_back({DROPPED, ai, 0});
            } else {
                added.push_back({ADDED, 0, bi});
            }
        }
        flush();
    } else {
        for (size_t i = 0; i < am; ++i) edits.push_back({DROPPED, head + i, 0});
        for (size_t i = 0; i < bm; ++i) edits.push_back({ADDED, 0, head + i});
    }
    for (size_t i = 0; i < tail; ++i) edits.push_back({KEPT, a.size() - tail + i, b.size() - tail + i});

    std::string out = "--- " + from_label + "\n+++ " + to_label + "\n";
    const size_t context = 3;
    size_t i = 0;
    size_t counted = 0, old_before = 0, new_before = 0;  // lines of each text before the hunk
    while (i < edits.size()) {
        // The next change, and the hunk around it: changes closer than twice
        // the context go into one.
        while (i < edits.size() && edits[i].kind == KEPT) ++i;
        if (i == edits.size()) break;
        size_t start = i >= context ? i - context : 0, end = i;
        for (size_t kept_run = 0; end < edits.size(); ++end) {
            kept_run = edits[end].kind == KEPT ? kept_run + 1 : 0;
            if (kept_run > 2 * context) break;
        }
        // Back to `context` lines after the last change.
        size_t last_change = end;
        while (last_change > start && edits[last_change - 1].kind == KEPT) --last_change;
        end = std::min(edits.size(), last_change + context);
        // Where the hunk starts in each text, and how many lines of each.
        size_t old_n = 0, new_n = 0, old_first = 0, new_first = 0;
        bool old_seen = false, new_seen = false;
        for (size_t k = start; k < end; ++k) {
            const edit& e = edits[k];
            if (e.kind != ADDED) {
                if (!old_seen) old_first = e.old_at, old_seen = true;
                ++old_n;
            }
            if (e.kind != DROPPED) {
                if (!new_seen) new_first = e.new_at, new_seen = true;
                ++new_n;
            }
        }
        // An empty side is numbered by the line before it, as diff does.
        auto place = [](bool seen, size_t first, size_t n, size_t before_line) {
            size_t at = seen ? first + 1 : before_line;
            return n == 1 ? std::to_string(at) : std::to_string(at) + "," + std::to_string(n);
        };
        for (; counted < start; ++counted) {
            if (edits[counted].kind != ADDED) old_before = edits[counted].old_at + 1;
            if (edits[counted].kind != DROPPED) new_before = edits[counted].new_at + 1;
        }
        out += "@@ -" + place(old_seen, old_first, old_n, old_before) + " +" + place(new_seen, new_first, new_n, new_before) +
               " @@\n";
        for (size_t k = start; k < end; ++k) {
            const edit& e = edits[k];
            std::string_view line = e.kind == ADDED ? b[e.new_at] : a[e.old_at];
            out += e.kind == KEPT ? ' ' : e.kind == DROPPED ? '-' : '+';
            out += shown(without_end(line));
            out += '\n';
        }
        i = end;
    }
    return out;
}
