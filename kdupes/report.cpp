// kdupes' reports on standard output.
#include "kdupes/report.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/tables.h"
#include "core/text.h"
#include "kdupes/messages.h"
#include "kdupes/threads.h"
#include "listing/filesbbs_read.h"
#include "platform/cp437.h"

namespace {

// Turns the found groups into JSON or plain text on standard output and gives the program's exit
// code. report first lists every name of every group member in one flat order, and descriptions_of
// fetches a description for each place in that list, with several threads reading one directory's
// FILES.BBS each. The output loops then walk groups, members and names in the same order and take
// the descriptions by a running index. An unreadable FILES.BBS leaves its descriptions empty and
// sets had_error, which turns the exit code into 2.
void append_hex(std::string& s, const unsigned char* b, size_t n) {
    static const char* digits = "0123456789abcdef";
    // The high half of the byte comes first: 0x3f gives "3f".
    for (size_t i = 0; i < n; ++i) s += digits[b[i] >> 4], s += digits[b[i] & 15];
}

// The first line of the description of each name the report shows (in
// the order of `shown`), from the FILES.BBS of its directory, read only for
// those directories.
std::vector<std::string> descriptions_of(dupes_board& b, const std::vector<uint32_t>& shown) {
    std::vector<std::string> out(shown.size());
    std::vector<char> found(shown.size());  // written by several threads: no packed bits
    // A name to look up, in upper case so that the match ignores ASCII case. up has no closing NUL
    // when all 12 bytes are used, so it is read through name() with len.
    struct wanted_name {
        uint32_t dir;
        uint8_t len;
        char up[12];
        uint32_t place;  // in shown
        std::string_view name() const { return {up, len}; }
    };
    std::vector<wanted_name> wanted;
    wanted.reserve(shown.size());
    for (size_t k = 0; k < shown.size(); ++k) {
        const scan_entry& n = b.names[shown[k]];
        // A longer name would not fit in up; it is still reported, with an empty description.
        if (n.name_len > 12) continue;
        wanted_name w{n.tag, uint8_t(n.name_len), {}, uint32_t(k)};
        std::string_view s = b.name_of(n);
        for (size_t i = 0; i < s.size(); ++i) w.up[i] = ascii_upper(s[i]);
        wanted.push_back(w);
    }
    // Directory first, so that each directory's names form one run, then name, so that the run can
    // be searched by halves.
    std::sort(wanted.begin(), wanted.end(), [](const wanted_name& x, const wanted_name& y) {
        return x.dir != y.dir ? x.dir < y.dir : x.name() != y.name() ? x.name() < y.name() : x.place < y.place;
    });
    // Each directory's FILES.BBS is read by one of several threads.
    std::vector<std::pair<size_t, size_t>> by_dir;  // ranges of wanted
    // Directories 3, 3, 5 give the ranges [0,2) and [2,3).
    for (size_t from = 0; from < wanted.size();) {
        size_t to = from + 1;
        while (to < wanted.size() && wanted[to].dir == wanted[from].dir) ++to;
        by_dir.emplace_back(from, to);
        from = to;
    }
    // One slot for each directory, so that threads record errors without sharing a string; the
    // notes and had_error wait for the loop after the threads.
    std::vector<std::string> failed(by_dir.size());
    struct scratch {
        std::string text, spare, line, name, desc;
    };
    size_t threads = worker_count(by_dir.size());
    std::vector<scratch> scratches(threads);
    // t picks the thread's own buffers, r the directory. A place in shown belongs to one
    // directory's range only, so no two threads write the same element of out or found.
    in_threads(by_dir.size(), threads, [&](size_t t, size_t r) {
        scratch& s = scratches[t];
        auto first = wanted.begin() + long(by_dir[r].first), last = wanted.begin() + long(by_dir[r].second);
        const walked_dir& dir = b.dirs[first->dir];
        // A directory without a FILES.BBS is no error: its names keep empty descriptions.
        if (dir.filesbbs.empty()) return;
        if (scan_read_whole(dir.host, dir.filesbbs, s.text) != 0) {
            failed[r] = scan_error_text();
            return;
        }
        filesbbs_cursor c = filesbbs_lines(s.text);
        std::string_view view, more;
        std::vector<size_t> described;  // the places the entry above describes
        while (next_filesbbs_view(c, view, s.spare)) {
            // The lines below an entry that go on with its description.
            if (!described.empty() && continuation_line(view, &more)) {
                size_t end = more.find_last_not_of(" \t");
                // A blank continuation adds nothing, but described stays, so that a further
                // continuation line still joins the entry.
                if (end == std::string_view::npos) continue;
                for (size_t p : described) {
                    // Lines are joined by one space: "Tool" and then "for DOS" give "Tool for
                    // DOS". An empty description gets no leading space.
                    if (!out[p].empty()) out[p] += ' ';
                    out[p].append(more.substr(0, end + 1));
                }
                continue;
            }
            // Any other line ends the entry above, so the continuations of an entry nobody wants,
            // or of a repeated one, are not added to an earlier description.
            described.clear();
            size_t end = view.find_first_of(" \t");
            if (end == std::string_view::npos) end = view.size();
            // Longer than any wanted name, and than up_buf; zero means an empty line or one that
            // starts with a blank.
            if (end > 12 || end == 0) continue;
            char up_buf[12];
            for (size_t i = 0; i < end; ++i) up_buf[i] = ascii_upper(view[i]);
            std::string_view up(up_buf, end);
            // Finds the first of the equal names, as the range is sorted by name within its one
            // directory.
            auto at = std::lower_bound(first, last, up, [](const wanted_name& w, std::string_view u) { return w.name() < u; });
            if (at == last || at->name() != up || !is_entry_line(view)) continue;
            s.line.assign(view);
            split_entry_line(s.line, s.name, s.desc);
            std::string& desc = s.desc;
            while (!desc.empty() && std::isspace(static_cast<unsigned char>(desc.back()))) desc.pop_back();
            // Names that differ only in case are equal here, and each gets the description.
            for (; at != last && at->name() == up; ++at)
                if (!found[at->place]) {  // the first entry of a name describes it
                    found[at->place] = true;
                    out[at->place] = desc;
                    described.push_back(at->place);
                }
        }
    });
    for (size_t r = 0; r < by_dir.size(); ++r)
        if (!failed[r].empty()) {
            const walked_dir& dir = b.dirs[wanted[by_dir[r].first].dir];
            note("area %s: %s cannot be read: %s", area_number(dir.area).c_str(), dir.filesbbs.c_str(), failed[r].c_str());
            b.had_error = true;
        }
    return out;
}

}  // namespace

// b is not const because descriptions_of may set had_error; main also reads it after this call, to
// choose whether write_cache keeps old records.
int report(bool json, dupes_board& b, const hash_cache& c, const dupe_groups& found, const hasher& h, size_t cached) {
    const std::vector<group>& groups = found.groups;
    const std::vector<uint32_t>& members = found.members;
    const table<board_file>& files = b.files;
    // Indexes into b.names, a file's names side by side.
    std::vector<uint32_t> shown;
    for (const group& g : groups)
        for (uint32_t m = g.from; m < g.to; ++m) {
            const board_file& f = files[members[m]];
            for (uint32_t k = 0; k < f.count; ++k) shown.push_back(f.first + k);
        }
    std::vector<std::string> descs = descriptions_of(b, shown);
    // Both output loops must step this once for each name, in the order shown was filled; a name
    // skipped without a step would shift every later description.
    size_t place = 0;  // of the next name in `shown`, as the loops below go
    size_t copy_groups = 0, extra_copies = 0;
    uint64_t extra_bytes = 0;
    // A group of one member is a single file under several names: it is listed but not counted as
    // copies. Three members of 1000 bytes count as 2 extra files and 2000 bytes.
    for (const group& g : groups)
        if (g.to - g.from > 1) {
            ++copy_groups;
            extra_copies += g.to - g.from - 1;
            extra_bytes += uint64_t(b.size_of(files[members[g.from]])) * (g.to - g.from - 1);
        }
    if (json) {
        nlohmann::json out_groups = nlohmann::json::array();
        for (const group& g : groups) {
            const board_file& first = files[members[g.from]];
            nlohmann::json jfiles = nlohmann::json::array();
            for (uint32_t m = g.from; m < g.to; ++m) {
                const board_file& f = files[members[m]];
                nlohmann::json jf, links = nlohmann::json::array();
                for (uint32_t k = 0; k < f.count; ++k) {
                    const scan_entry& n = b.names[f.first + k];
                    // dump() throws on text that is not valid UTF-8, so every board string is
                    // converted first.
                    nlohmann::json jn = {{"area", utf8_from_board_text(area_number(b.area_of(n)))},
                                         {"name", utf8_from_board_text(b.name_of(n))},
                                         {"description", utf8_from_board_text(descs[place++])}};
                    // The first name becomes the file's own object, the others go into its
                    // "links", which is an empty array when there are none.
                    if (k == 0) jf = std::move(jn);
                    else links.push_back(std::move(jn));
                }
                jf["links"] = std::move(links);
                jfiles.push_back(std::move(jf));
            }
            std::string sha;
            append_hex(sha, sha_of(c, first), 32);
            out_groups.push_back({{"size", b.size_of(first)}, {"sha256", sha}, {"files", std::move(jfiles)}});
        }
        nlohmann::json doc = {
            {"groups", std::move(out_groups)},
            {"copies", {{"groups", copy_groups}, {"files", extra_copies}, {"bytes", extra_bytes}}},
            {"files", files.size()},
            {"read", {{"files", h.files_read}, {"bytes", h.bytes_read}}},
            {"cached_files", cached},
        };
        std::string text = doc.dump();
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (!groups.empty()) {
        // An empty string marks an area whose number has not been converted yet.
        std::vector<std::string> area_text(static_cast<size_t>(num_filearea));  // each area's number as shown, once
        std::string text;
        for (const group& g : groups) {
            const board_file& first = files[members[g.from]];
            text += std::to_string(b.size_of(first));
            text += " bytes, SHA-256 ";
            append_hex(text, sha_of(c, first), 32);
            text += '\n';
            for (uint32_t m = g.from; m < g.to; ++m) {
                const board_file& f = files[members[m]];
                for (uint32_t k = 0; k < f.count; ++k) {
                    const scan_entry& n = b.names[f.first + k];
                    std::string& area = area_text[size_t(b.area_of(n))];
                    if (area.empty()) area = shown_text(area_number(b.area_of(n)));
                    text += "  ";
                    text += area;
                    text += '\t';
                    append_shown(text, b.name_of(n));
                    text += '\t';
                    if (k == 0) append_shown(text, descs[place]);
                    else text += "(a link to the file above)";
                    ++place;
                    text += '\n';
                }
            }
            text += '\n';
            // Checked after a whole group, so the text can pass 64 KiB before it is written out.
            if (text.size() > 65536) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                text.clear();
            }
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        // With link groups alone this prints zeros; with no groups at all the text report prints
        // nothing, while JSON still gives a document.
        std::printf("%zu group%s of copies: %zu file%s beyond the first of each, %" PRIu64 " bytes\n", copy_groups,
                    copy_groups == 1 ? "" : "s", extra_copies, extra_copies == 1 ? "" : "s", extra_bytes);
    }
    std::fflush(stdout);
    // An error outranks copies: 2 is returned even when groups were found and printed.
    if (b.had_error) return 2;
    return copy_groups ? 1 : 0;
}

