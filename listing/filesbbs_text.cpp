// The text of FILES.BBS as this program writes it.
#include "listing/filesbbs_text.h"

#include <algorithm>
#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/sort.h"
#include "platform/process.h"
#include "core/settings.h"
#include "core/text.h"

line_ends line_ends_of(std::string_view text) {
    bool crlf = false, lf = false;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        (at > 0 && text[at - 1] == '\r' ? crlf : lf) = true;
        if (crlf && lf) return ENDS_OWN;
    }
    return lf ? ENDS_LF : ENDS_CRLF;
}

// Each whole line of a text, without its end, and whether it ends in LF alone.
template <typename F>
void each_ended_line(std::string_view text, F f) {
    for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1) {
        bool cr = lf > at && text[lf - 1] == '\r';
        f(text.substr(at, lf - at - (cr ? 1 : 0)), !cr, at, lf);
    }
}

own_ends::own_ends(const std::string& base) {
    std::unordered_map<std::string_view, std::vector<bool>> all;
    each_ended_line(base, [&](std::string_view line, bool lf, size_t, size_t) { all[line].push_back(lf); });
    for (auto& [line, ends] : all)
        if (std::find(ends.begin(), ends.end(), true) != ends.end()) lf_alone_.emplace(std::string(line), std::move(ends));
}

void own_ends::restart(std::string_view taken) {
    used_.clear();
    count(taken);
}

void own_ends::count(std::string_view text) {
    each_ended_line(text, [&](std::string_view line, bool, size_t, size_t) {
        if (lf_alone_.count(std::string(line))) ++used_[std::string(line)];
    });
}

void own_ends::give(std::string& piece) {
    if (lf_alone_.empty()) return;
    std::string out;
    size_t copied = 0;
    each_ended_line(piece, [&](std::string_view line, bool lf, size_t, size_t end) {
        if (lf) return;
        std::string key(line);
        auto e = lf_alone_.find(key);
        if (e == lf_alone_.end()) return;
        size_t n = used_[key]++;
        if (n >= e->second.size() || !e->second[n]) return;
        // The CR before this line's LF goes.
        out.append(piece, copied, end - 1 - copied);
        copied = end;
    });
    if (copied == 0) return;
    out.append(piece, copied, std::string::npos);
    piece = std::move(out);
}

void append_dos_lines(std::string& out, const char* text, line_ends ends) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && ends != ENDS_LF) out += '\r';
        out += *p;
    }
}

void append_line_end(std::string& out, line_ends ends) { out += ends == ENDS_LF ? "\n" : "\r\n"; }

void append_entry_line(std::string& out, const char* name, const char* desc, const char* lead, line_ends ends) {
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
        // Without a description the name stands alone: trailing blanks
        // would not read back.
        if (desc && *desc) {
            if (n < 12) out.append(12 - n, ' ');
            out += ' ';
        }
    }
    if (desc) out += desc;
    append_line_end(out, ends);
}

size_t entry_line_room(const char* name, const char* lead) {
    size_t used;
    if (lead && *lead) {
        used = std::strlen(lead);
        char last = lead[used - 1];
        if (last != ' ' && last != '\t') ++used;
    } else {
        size_t n = std::strlen(name) + (name_needs_quotes(name) ? 2 : 0);
        used = std::max<size_t>(n, 12) + 1;
    }
    return used < size_t(MAX_FILESBBS_LINE) ? size_t(MAX_FILESBBS_LINE) - used : 0;
}

// The whole table's text in pieces of some 64 KiB: a large table is never
// held as one text beside the table and the text it was read from.  From
// entry `from` on (the header only with the first); *next, when given,
// holds the entry that follows each piece while it is handed on.
void whole_table_pieces(const text_sink& put, line_ends ends, tbl_count from, tbl_count* next, own_ends* own) {
    if (ends != ENDS_OWN) own = nullptr;
    const size_t piece = 64 * 1024;
    std::string out;
    out.reserve(piece + 4096);
    if (from == 0) append_dos_lines(out, filesbbs_header.c_str(), ends);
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
        append_entry_line(out, entry_name(filesbbs[i]), filesbbs[i].desc, filesbbs[i].lead, ends);
        append_dos_lines(out, filesbbs[i].extra, ends);
        if (out.size() >= piece) {
            if (own) own->give(out);
            if (next) *next = i + 1;
            if (!put(out)) return;
            out.clear();
        }
    }
    if (next) *next = num_filesbbs;
    if (own) own->give(out);
    if (!out.empty()) put(out);
}

// `known`: a start of the text already known to be the base's.  A start
// without an entry is never kept (the text from entry 0 on has the header).
same_start whole_table_against(const std::string& base, line_ends ends, same_start known, own_ends* own) {
    same_start r;
    if (known.entries > 0 && known.entries <= num_filesbbs && known.bytes <= base.size()) r = known;
    if (own) own->restart(std::string_view(base).substr(0, r.bytes));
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
        ends, r.entries, &next, own);
    r.whole = same && at == base.size();
    return r;
}

same_start known_starts::best() const {
    same_start b;
    for (const same_start& m : marks)
        if (m.entries > b.entries) b = m;
    return b;
}

void known_starts::add(const same_start& m) {
    if (m.entries > 0) marks.push_back(m);
}

void known_starts::changed_from(tbl_count first) {
    marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const same_start& m) { return m.entries > first; }),
                marks.end());
}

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

// Copies the target's lines with the one entry (and the lines that go with
// it) put in its place.  Lines other than the entry's own are kept as they
// stand.
std::string one_entry_text(const std::string& text, const std::string& n, const std::string& d,
                           const std::string& extra, const std::string& lead) {
    const line_ends ends = line_ends_of(text);
    std::string out;
    bool written = false, skipping = false;
    auto put_ours = [&] {
        append_entry_line(out, n.c_str(), d.c_str(), lead.c_str(), ends);
        append_dos_lines(out, extra.c_str(), ends);
        written = true;
    };
    // Lines other than the entry's own are copied byte for byte, each with
    // its own end (the last one given one, when something follows it).
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, name, desc;
    size_t start = c.pos;
    auto copy_line = [&] {
        out.append(text, start, c.pos - start);
        if (out.empty() || out.back() != '\n') append_line_end(out, ends);
    };
    for (; next_filesbbs_line(c, line, nullptr); start = c.pos) {
        if (!is_entry_line(line)) {
            if (!skipping) copy_line();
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
        copy_line();
    }
    if (!written) put_ours();
    return out;
}
