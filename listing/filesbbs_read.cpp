// Reading FILES.BBS.
#include "listing/filesbbs_read.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "listing/sort.h"
#include "core/tables.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "ui/window.h"
#include "core/settings.h"

std::string filesbbs_header;
filesbbs_disk_state filesbbs_on_disk;

namespace {

// The longest line the format allows, before its newline.
enum { PHYSICAL_LINE = 1026 };

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool load_filesbbs_text(const std::string& path, std::string& text, dos_file_id* id) {
    if (dos_read_all(path, text, id) == 0) return true;
    if (dos_errno == DOSERR_FILE_NOT_FOUND) return false;
    // Never taken for a missing file: it would be replaced by an empty one.
    fatal_box("Could not read %s:\n%s", path.c_str(), dos_error_text());
}

filesbbs_cursor filesbbs_lines(const std::string& text) {
    filesbbs_cursor c;
    c.text = &text;
    size_t end = text.size();
    size_t tail = end;
    while (tail > 0) {
        char b = text[tail - 1];
        if (b != 0x1A && b != ' ' && b != '\t' && b != '\r' && b != '\n') break;
        --tail;
    }
    size_t z = text.find('\x1A', tail);
    c.end = z == std::string::npos ? end : z;
    return c;
}

bool next_filesbbs_line(filesbbs_cursor& c, std::string& line, bool* ended) {
    if (c.pos >= c.end) return false;
    const std::string& t = *c.text;
    const char* start = t.data() + c.pos;
    const void* nl = std::memchr(start, '\n', c.end - c.pos);
    size_t len = nl ? size_t(static_cast<const char*>(nl) - start) : c.end - c.pos;
    c.pos += len + (nl ? 1 : 0);
    if (nl && len > 0 && start[len - 1] == '\r') --len;
    line.assign(start, len);
    if (std::memchr(start, 0, len))
        for (char& ch : line)
            if (ch == 0) ch = ' ';
    // An end-of-file mark of old that text was later appended after: at
    // the start of a line, or with only the line end after it, it is no
    // part of the line.
    if (len && (start[0] == '\x1A' || start[len - 1] == '\x1A')) {
        size_t lead = line.find_first_not_of('\x1A');
        if (lead == std::string::npos) line.clear();
        else line = line.substr(lead, line.find_last_not_of('\x1A') + 1 - lead);
    }
    if (ended) *ended = nl != nullptr;
    return true;
}

bool next_filesbbs_view(filesbbs_cursor& c, std::string_view& line, std::string& scratch) {
    if (c.pos >= c.end) return false;
    const char* start = c.text->data() + c.pos;
    const void* nl = std::memchr(start, '\n', c.end - c.pos);
    size_t len = nl ? size_t(static_cast<const char*>(nl) - start) : c.end - c.pos;
    c.pos += len + (nl ? 1 : 0);
    if (nl && len > 0 && start[len - 1] == '\r') --len;
    line = std::string_view(start, len);
    if (std::memchr(start, 0, len)) {
        scratch.assign(start, len);
        std::replace(scratch.begin(), scratch.end(), '\0', ' ');
        line = scratch;
    }
    return true;
}

bool is_entry_line(std::string_view line) {
    return !line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '-';
}

void cut_description(std::string& text) {
    size_t limit = size_t(MAX_FILESBBS_LINE - 13);
    if (text.size() <= limit) return;
    text.resize(limit);
    text.replace(limit - 3, 3, "...");
}

void check_filesbbs_line(std::string& line, bool too_long, const std::string& path, int lineno) {
    if (too_long) fatal_box("Warning:  line %d was way too long reading %s", lineno, path.c_str());
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.size() > size_t(MAX_FILESBBS_LINE)) {
        if (!long_line_warned) {
            error_box(EB_ASK,
                      "Warning:  line %d was too long reading %s\nThe parameter MAX_FILESBBS_LINE allows you to "
                      "change this max size.\nIf you select 'Yes', all subsequent long lines will be truncated.\n"
                      "Selecting 'No' aborts the program.",
                      lineno, path.c_str());
            long_line_warned = true;
        }
        line.resize(size_t(MAX_FILESBBS_LINE - 1));
        line.replace(line.size() - 3, 3, "...");
    }
}

void split_entry_line(const std::string& line, std::string& name, std::string& desc) {
    size_t i = 0;
    while (i < line.size() && !blank_or_tab(line[i])) ++i;
    name.assign(line, 0, i);
    while (i < line.size() && blank_or_tab(line[i])) ++i;
    desc.assign(line, i);
}

void parse_filesbbs_text(const std::string& text, const std::string& path,
                         const std::function<void(const std::string& name, const std::string& desc)>& entry,
                         const std::function<void(const std::string& line)>& other) {
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, name, desc;
    int lineno = 0;
    bool ended = false;
    while (next_filesbbs_line(c, line, &ended)) {
        ++lineno;
        if (!is_entry_line(line)) {
            other(line);
            continue;
        }
        // Only white space (a form feed, a vertical tab): no entry; kept as it stands.
        if (std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
            other(line);
            continue;
        }
        check_filesbbs_line(line, line.size() > PHYSICAL_LINE, path, lineno);
        split_entry_line(line, name, desc);
        if (name.size() > 12)
            fatal_box("Filename is too long: %s\nreading: %s\n", name.substr(0, 12).c_str(), path.c_str());
        cut_description(desc);
        entry(name, desc);
    }
}

bool read_filesbbs_entries(const std::string& dir) {
    filesbbs_reset();
    filesbbs_header.clear();
    filesbbs_path = dir + "FILES.BBS";
    std::string path = filesbbs_path;
    filesbbs_on_disk = filesbbs_disk_state{};
    filesbbs_on_disk.path = path;
    if (!load_filesbbs_text(path, filesbbs_on_disk.text, &filesbbs_on_disk.id)) return false;
    // The entries are gathered first and stored in name order, so that the
    // descriptions lie in memory in the order the table is used in.
    struct gathered {
        char name[13];
        size_t desc_at, desc_len, extra_len;  // the extra lines follow the description
    };
    const std::string& text = filesbbs_on_disk.text;
    std::vector<gathered> found;
    found.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string store;
    store.reserve(text.size());
    proc_large_buffer(found.data(), found.capacity() * sizeof(gathered));
    proc_large_buffer(store.data(), store.capacity());
    parse_filesbbs_text(
        filesbbs_on_disk.text, path,
        [&](const std::string& name, const std::string& desc) {
            gathered g{};
            std::memcpy(g.name, name.data(), std::min<size_t>(name.size(), 12));
            g.desc_at = store.size();
            g.desc_len = desc.size();
            store += desc;
            found.push_back(g);
        },
        [&](const std::string& line) {
            if (found.empty()) {
                filesbbs_header += line;
                filesbbs_header += '\n';
                return;
            }
            store += line;
            store += '\n';
            found.back().extra_len += line.size() + 1;
        });
    filesbbs_reserve(found.size());
    std::vector<uint32_t> order = name_order_of(found.size(), [&](size_t i) { return found[i].name; });
    for (size_t k = 0; k < found.size(); ++k) {
        const gathered& g = found[order.empty() ? k : order[k]];
        filesbbs_append(g.name, std::string_view(store).substr(g.desc_at, g.desc_len),
                        std::string_view(store).substr(g.desc_at + g.desc_len, g.extra_len));
    }
    return true;
}
