// Reading FILES.BBS.
#include "listing/filesbbs_read.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "listing/sort.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "platform/dosfs.h"
#include "platform/dosnames.h"
#include "platform/process.h"
#include "platform/text_format.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

std::string filesbbs_header;
filesbbs_disk_state filesbbs_on_disk;
int filesbbs_settle_ms = 1000;

bool filesbbs_settled(const dos_file_id& id) {
    int64_t now_ns = int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
    return id.exists && now_ns - id.mtime_ns >= int64_t(filesbbs_settle_ms) * 1000000;
}
bool filesbbs_refuse_areas = false;
bool filesbbs_refused = false;

namespace {

// The longest line the format allows, before its newline.
enum { PHYSICAL_LINE = 1026 };

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

int current_kind = TK_ASCII;  // what the current FILES.BBS's bytes are

int forced_charset() { return CHARSET == CHARSET_UTF8 ? CS_UTF8 : CHARSET == CHARSET_CP437 ? CS_CP437 : -1; }

}  // namespace

int filesbbs_charset() {
    int forced = forced_charset();
    if (forced >= 0) return forced;
    return current_kind == TK_UTF8 ? CS_UTF8 : CS_CP437;
}

void filesbbs_charset_taken(int cs) {
    if (current_kind == TK_ASCII) current_kind = cs == CS_UTF8 ? TK_UTF8 : TK_CP437;
}

int filesbbs_charset_of(std::string_view text) {
    int forced = forced_charset();
    return forced >= 0 ? forced : guess_charset(text);
}

int filesbbs_charset_taking(int from) {
    int forced = forced_charset();
    if (forced >= 0) return forced;
    return current_kind == TK_ASCII ? from : filesbbs_charset();
}

int filesbbs_charset_taking(std::string_view text, int from) {
    int forced = forced_charset();
    if (forced >= 0) return forced;
    int kind = text_kind(text);
    return kind == TK_ASCII ? from : kind == TK_UTF8 ? CS_UTF8 : CS_CP437;
}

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
    // Old end-of-file marks at either end, as next_filesbbs_line.
    while (len && start[len - 1] == '\x1A') --len;
    while (len && start[0] == '\x1A') ++start, --len;
    line = std::string_view(start, len);
    if (std::memchr(start, 0, len)) {
        scratch.assign(start, len);
        std::replace(scratch.begin(), scratch.end(), '\0', ' ');
        line = scratch;
    }
    return true;
}

namespace {

// Characters no DOS name may hold; a first word with one of them (or a
// control byte) is no file name but a title, rule or comment.
struct name_char_table {
    bool no[256] = {};
    constexpr name_char_table() {
        for (int c = 0; c < 0x20; ++c) no[c] = true;
        no[0x7F] = true;
        for (const char* p = "\"*+,/:<=>?[\\]|"; *p; ++p) no[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr name_char_table name_chars;

bool no_name_char(unsigned char c) { return name_chars.no[c]; }

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && blank_or_tab(s[i])) ++i;
    return i;
}

bool ends_word(const std::string& s, size_t i) { return i >= s.size() || blank_or_tab(s[i]); }

bool digit(char c) { return c >= '0' && c <= '9'; }

// "[0]" to "[00000]" at `i`, followed by a blank or the end: its length.
size_t counter_at(const std::string& s, size_t i) {
    if (i >= s.size() || s[i] != '[') return 0;
    size_t j = i + 1;
    while (j < s.size() && digit(s[j]) && j - i <= 5) ++j;
    if (j == i + 1 || j >= s.size() || s[j] != ']' || !ends_word(s, j + 1)) return 0;
    return j + 1 - i;
}

int two(const std::string& s, size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); }

// A date "NN-NN-NN" (or with "/") at `i`, followed by a blank or the end,
// that is a date in one of the orders month-day-year, day-month-year,
// year-month-day.
bool date_at(const std::string& s, size_t i) {
    if (i + 8 > s.size() || !ends_word(s, i + 8)) return false;
    char sep = s[i + 2];
    if ((sep != '-' && sep != '/') || s[i + 5] != sep) return false;
    for (size_t k : {0, 1, 3, 4, 6, 7})
        if (!digit(s[i + k])) return false;
    int a = two(s, i), b = two(s, i + 3), c = two(s, i + 6);
    auto month = [](int m) { return m >= 1 && m <= 12; };
    auto day = [](int d) { return d >= 1 && d <= 31; };
    return (month(a) && day(b)) || (day(a) && month(b)) || (month(b) && day(c));
}

// Size and date columns at `i`: the size's digits, blanks, the date.
bool columns_at(const std::string& s, size_t i, size_t* size_len, size_t* date_start) {
    size_t j = i;
    while (j < s.size() && digit(s[j]) && j - i < 12) ++j;
    if (j == i || !ends_word(s, j) || j >= s.size()) return false;
    size_t k = skip_blanks(s, j);
    if (!date_at(s, k)) return false;
    *size_len = j - i;
    *date_start = k;
    return true;
}

// The columns an upload processor writes in a listing form, at `i`:
// "MM/DD/YYYY HH:MM AM  SIZE Bytes" (AM or PM in any case, "Bytes" too).
// The date's start is `i`; *size_start and *size_len the size's digits,
// *end where the word "Bytes" ends.
bool bytes_form_at(const std::string& s, size_t i, size_t* size_start, size_t* size_len, size_t* end) {
    if (i + 10 > s.size() || !ends_word(s, i + 10)) return false;
    char sep = s[i + 2];
    if ((sep != '/' && sep != '-') || s[i + 5] != sep) return false;
    for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!digit(s[i + k])) return false;
    int mo = two(s, i), dd = two(s, i + 3);
    if (mo < 1 || mo > 12 || dd < 1 || dd > 31) return false;
    size_t t = skip_blanks(s, i + 10);
    if (t + 5 > s.size() || !digit(s[t]) || !digit(s[t + 1]) || s[t + 2] != ':' || !digit(s[t + 3]) ||
        !digit(s[t + 4]) || !ends_word(s, t + 5))
        return false;
    size_t m = skip_blanks(s, t + 5);
    if (m + 2 > s.size() || !ends_word(s, m + 2) || (ascii_upper(s[m]) != 'A' && ascii_upper(s[m]) != 'P') ||
        ascii_upper(s[m + 1]) != 'M')
        return false;
    size_t z = skip_blanks(s, m + 2), j = z;
    while (j < s.size() && digit(s[j]) && j - z < 12) ++j;
    if (j == z || !ends_word(s, j)) return false;
    size_t b = skip_blanks(s, j);
    if (b + 5 > s.size() || !ends_word(s, b + 5)) return false;
    for (size_t k = 0; k < 5; ++k)
        if (ascii_upper(s[b + k]) != "BYTES"[k]) return false;
    *size_start = z;
    *size_len = j - z;
    *end = b + 5;
    return true;
}

}  // namespace

namespace {
// Where the closing quote of a quoted name stands, or npos where the line
// starts with no quoted name: one that ends its word and holds more than
// blanks and no control byte.
size_t quoted_name_end(std::string_view line) {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos || close == 1) return std::string_view::npos;
    if (close + 1 < line.size() && !blank_or_tab(line[close + 1])) return std::string_view::npos;
    if (line.find_first_not_of(' ', 1) >= close) return std::string_view::npos;
    for (size_t k = 1; k < close; ++k)
        if (static_cast<unsigned char>(line[k]) < 0x20) return std::string_view::npos;
    return close;
}
}  // namespace

bool parse_entry_line(const std::string& line, entry_line& e) {
    // The name's buffer serves again: a reader parses line after line.
    std::string name = std::move(e.name);
    e = entry_line{};
    name.clear();
    e.name = std::move(name);
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '-') return false;
    // Only white space (a form feed, a vertical tab): no entry.
    if (std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return false;
    size_t i = 0;
    if (line[0] == '"') {
        size_t close = quoted_name_end(line);
        if (close == std::string::npos) return false;
        e.name.assign(line, 1, close - 1);
        e.quoted = true;
        i = close + 1;
    } else {
        if (line[0] == ';') return false;
        while (i < line.size() && !blank_or_tab(line[i])) {
            if (no_name_char(static_cast<unsigned char>(line[i]))) return false;
            ++i;
        }
        e.name.assign(line, 0, i);
    }
    i = skip_blanks(line, i);
    // A download counter and size/date columns, in either order.
    for (int round = 0; round < 2; ++round) {
        size_t n, d;
        if (e.counter_at == entry_line::none && (n = counter_at(line, i)) != 0) {
            e.counter_at = i;
            e.counter_len = n;
            i = skip_blanks(line, i + n);
        } else if (e.size_at == entry_line::none && columns_at(line, i, &n, &d)) {
            e.size_at = i;
            e.size_len = n;
            e.date_at = d;
            e.date_len = 8;
            i = skip_blanks(line, d + 8);
        } else if (size_t end; e.size_at == entry_line::none && bytes_form_at(line, i, &n, &d, &end)) {
            // The date first, the size after the time: the listing form.
            e.date_at = i;
            e.date_len = 10;
            e.size_at = n;
            e.size_len = d;
            e.bytes_form = true;
            i = skip_blanks(line, end);
        } else {
            break;
        }
    }
    e.desc_at = i;
    return true;
}

bool continuation_line(std::string_view line, std::string_view* text) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) return false;
    char c = line[at];
    bool marked = c == '|' || c == '+' || c == '>';
    if (at == 0 && !marked) return false;
    if (c == ';') return false;
    // A rule: one mark, three times or more, and nothing else.
    size_t end = line.find_last_not_of(" \t");
    std::string_view body = line.substr(at, end + 1 - at);
    if (body.size() >= 3 && body.find_first_not_of(c) == std::string_view::npos &&
        std::strchr("-=*_~#+|>", c) != nullptr)
        return false;
    if (marked) {
        ++at;
        if (at < line.size() && line[at] == ' ') ++at;
    }
    if (text) *text = line.substr(at);
    return true;
}

std::vector<std::string> continuation_lines(const char* extra) {
    std::vector<std::string> out;
    if (!extra) return out;
    std::string_view rest(extra);
    while (!rest.empty()) {
        size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf), text;
        if (!continuation_line(line, &text)) break;
        out.emplace_back(text);
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return out;
}

std::string whole_description(const filesbbs_entry& e, const char* join) {
    std::string out = e.desc ? e.desc : "";
    for (const std::string& l : continuation_lines(e.extra)) {
        if (!out.empty()) out += join;
        out += l;
    }
    return out;
}

std::string first_description_line(const filesbbs_entry& e) {
    std::string own = e.desc ? e.desc : "";
    if (own.find_first_not_of(" \t") != std::string::npos) return own;
    std::vector<std::string> more = continuation_lines(e.extra);
    return more.empty() ? own : more.front();
}

std::string table_name(const std::string& name) {
    if (dos_long_names()) return name;
    // Cut to 12 without the blanks that end it; a quoted name whose first 12
    // are blanks keeps them, as it names no DOS file either way.
    std::string n = name.substr(0, 12);
    size_t end = n.find_last_not_of(' ');
    if (end != std::string::npos) n.resize(end + 1);
    return n;
}

bool describable_name(const std::string& name) {
    if (name.empty() || name[0] == '-') return false;
    // Its line, the name alone, must fit.
    return name.size() + (name_needs_quotes(name) ? 2 : 0) <= size_t(MAX_FILESBBS_LINE);
}

bool name_needs_quotes(std::string_view name) {
    if (name.empty()) return false;
    bool marks = name[0] == ';';
    for (char c : name) {
        switch (c) {
        case '"':
            return false;
        case ' ': case '\t': case '*': case '+': case ',': case '/': case ':': case '<': case '=': case '>':
        case '?': case '[': case '\\': case ']': case '|':
            marks = true;
            break;
        default:
            break;
        }
    }
    return marks;
}

namespace {
bool ascii_dos_name(const std::string& name) {
    for (unsigned char c : name)
        if (c > 127) return false;
    return dos_name_fits(name, nullptr);
}
}  // namespace

std::string lead_to_keep(const std::string& line, const entry_line& e) {
    // A plain entry (a DOS name of plain ASCII, not in quotes, no counter
    // or columns) is written in the form of this program; anything else (a
    // long name, a name with bytes above 127) keeps its lead, so that its
    // line stays as it stood while its entry is not changed.
    if (!e.quoted && e.counter_at == entry_line::none && e.size_at == entry_line::none && ascii_dos_name(e.name))
        return std::string();
    return line.substr(0, e.desc_at);
}

filesbbs_dialect filesbbs_area_dialect;

bool read_descript_ion(const std::string& dir, std::vector<descript_entry>& out) {
    out.clear();
    std::string text;
    if (dos_read_all(dir + "DESCRIPT.ION", text, nullptr) != 0) return false;
    const int cs = guess_charset(text);
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line;
    while (next_filesbbs_line(c, line, nullptr)) {
        descript_entry d;
        size_t i = 0;
        if (!line.empty() && line[0] == '"') {
            size_t close = line.find('"', 1);
            if (close == std::string::npos || close == 1) continue;
            d.name.assign(line, 1, close - 1);
            i = close + 1;
        } else {
            while (i < line.size() && !blank_or_tab(line[i])) ++i;
            d.name.assign(line, 0, i);
        }
        if (d.name.empty()) continue;
        i = skip_blanks(line, i);
        size_t end = line.find('\x04', i);
        // Written by another program: no control character of it is kept.
        std::string_view desc = std::string_view(line).substr(i, end == std::string::npos ? std::string::npos : end - i);
        d.desc = imported_text(desc, cs);
        while (!d.desc.empty() && std::isspace(static_cast<unsigned char>(d.desc.back()))) d.desc.pop_back();
        cut_description(d.desc);
        out.push_back(std::move(d));
    }
    return true;
}

std::string_view entry_line_name(std::string_view line) {
    if (!line.empty() && line[0] == '"') {
        size_t close = quoted_name_end(line);
        if (close != std::string_view::npos) return line.substr(1, close - 1);
    }
    size_t i = 0;
    while (i < line.size() && !blank_or_tab(line[i])) ++i;
    return line.substr(0, i);
}

bool is_entry_line(std::string_view line) {
    // As parse_entry_line, without building the entry.
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '-' || line[0] == ';') return false;
    if (line[0] == '"') {
        return quoted_name_end(line) != std::string_view::npos;
    }
    // White space other than blanks and tabs is a control byte.
    for (size_t i = 0; i < line.size() && !blank_or_tab(line[i]); ++i)
        if (no_name_char(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

std::string text_after_name(const filesbbs_entry& e) {
    if (!e.lead) return e.desc;
    std::string lead = e.lead;
    entry_line form;
    size_t after = 0;
    if (parse_entry_line(lead + "x", form)) {
        after = form.quoted ? form.name.size() + 2 : form.name.size();
        after = skip_blanks(lead, after);
    }
    return lead.substr(std::min(after, lead.size())) + e.desc;
}

bool placeholder_description(const std::string& desc) {
    size_t b = desc.find_first_not_of(" \t"), e = desc.find_last_not_of(" \t");
    if (b == std::string::npos) return true;
    std::string d = desc.substr(b, e - b + 1);
    for (const char* p : {"Description not avaliable", "Description not available", "No description available",
                          "No ID File Found For This Archive File."})
        if (d == p) return true;
    return false;
}

void dialect_add(filesbbs_dialect& d, const std::string& line, const entry_line& e) {
    ++d.entries;
    if (e.quoted) ++d.quoted;
    if (e.counter_at != entry_line::none) {
        if (d.counters++ == 0) {
            d.counter_model = line.substr(0, e.desc_at);
            d.counter_form = e;
        }
        d.counter_digits = std::max(d.counter_digits, int(e.counter_len) - 2);
    }
    if (e.size_at != entry_line::none) {
        if (d.columns++ == 0) {
            d.model = line.substr(0, e.desc_at);
            d.model_form = e;
        }
        int a = two(line, e.date_at);
        // A first field that can only be a day, or only a year.
        if (a > 12 && a <= 31) d.day_first = true;
        if (a > 31) d.year_first = true;
    }
}

std::string new_entry_lead(const filesbbs_dialect& d, const std::string& name, uint64_t size, uint16_t dos_date,
                           uint16_t dos_time) {
    bool counter = d.uses_counters(), columns = d.uses_columns();
    if (!counter && !columns) return std::string();
    // The model line: the first with columns (or with a counter); its
    // blanks, widths and alignment are copied.
    const std::string& m = columns ? d.model : d.counter_model;
    const entry_line& f = columns ? d.model_form : d.counter_form;
    const size_t none = entry_line::none;
    std::string out = name;
    auto blanks_to = [&](size_t col) { out.append(out.size() < col ? col - out.size() : 1, ' '); };
    auto blanks = [&](size_t from, size_t to) { out.append(to > from ? to - from : 1, ' '); };
    if (columns && f.bytes_form) {
        // The listing form, its fields where the model has them: the date
        // with the year whole, the time of day with AM or PM, the size
        // ending where the model's does, "Bytes".
        int y = ((dos_date >> 9) & 0x7F) + 1980, mo = (dos_date >> 5) & 0x0F, dd = dos_date & 0x1F;
        int h = dos_time >> 11, mi = (dos_time >> 5) & 0x3F;
        if (d.date_order() == DATE_DMY) std::swap(mo, dd);
        blanks_to(f.date_at);
        size_t time_at = skip_blanks(m, f.date_at + 10), half_at = skip_blanks(m, time_at + 5);
        size_t bytes_at = skip_blanks(m, f.size_at + f.size_len);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", mo % 100, m[f.date_at + 2], dd % 100, m[f.date_at + 2], y);
        out += buf;
        blanks(f.date_at + 10, time_at);
        std::snprintf(buf, sizeof buf, "%02d:%02d", h % 12 == 0 ? 12 : h % 12, mi % 60);
        out += buf;
        blanks(time_at + 5, half_at);
        out += h >= 12 ? "PM" : "AM";
        std::string digits = std::to_string(size);
        size_t model_end = f.size_at + f.size_len;
        blanks_to(model_end > digits.size() ? model_end - digits.size() : 0);
        out += digits;
        blanks(model_end, bytes_at);
        out += "Bytes";
        blanks(bytes_at + 5, f.desc_at);
        return out;
    }
    std::string zero = "[" + std::string(size_t(std::max(d.counter_digits, 1)), '0') + "]";
    bool model_counter = f.counter_at != none;
    bool counter_first = counter && (!columns || !model_counter || f.counter_at < f.size_at);
    if (counter_first) {
        blanks_to(model_counter ? f.counter_at : 13);
        out += zero;
        if (!columns) {
            blanks(f.counter_at + f.counter_len, f.desc_at);
            return out;
        }
    }
    std::string digits = std::to_string(size);
    size_t model_end = f.size_at + f.size_len;
    // Right-aligned when the model's size has more than one blank before it
    // (a padded column); else it starts where the model's does.
    bool right = f.size_at >= 2 && m[f.size_at - 1] == ' ' && m[f.size_at - 2] == ' ';
    if (right) blanks_to(model_end > digits.size() ? model_end - digits.size() : 0);
    else blanks_to(f.size_at);
    out += digits;
    blanks(model_end, f.date_at);
    int y = ((dos_date >> 9) & 0x7F) + 1980, mo = (dos_date >> 5) & 0x0F, dd = dos_date & 0x1F;
    char sep = m[f.date_at + 2];
    int first = mo, second = dd, third = y % 100;
    if (d.date_order() == DATE_DMY) first = dd, second = mo;
    if (d.date_order() == DATE_YMD) first = y % 100, second = mo, third = dd;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", first % 100, sep, second % 100, sep, third % 100);
    out += buf;
    size_t date_end = f.date_at + f.date_len;
    if (counter && !counter_first) {
        blanks(date_end, f.counter_at);
        out += zero;
        blanks(f.counter_at + f.counter_len, f.desc_at);
    } else {
        blanks(date_end, f.desc_at);
    }
    return out;
}

void cut_description(std::string& text) {
    size_t limit = size_t(MAX_FILESBBS_LINE - 13);
    if (text.size() <= limit) return;
    // Never inside a UTF-8 sequence: the "..." may come a character sooner.
    text.resize(utf8_cut_point(text, limit - 3));
    text += "...";
}

void check_filesbbs_line(std::string& line, bool too_long, const std::string& path, int lineno) {
    if (too_long) {
        if (!filesbbs_refuse_areas) fatal_box("Warning:  line %d was way too long reading %s", lineno, path.c_str());
        throw filesbbs_refusal{text_printf("Warning:  line %d was way too long reading %s", lineno, path.c_str())};
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.size() > size_t(MAX_FILESBBS_LINE)) {
        if (!long_line_warned && filesbbs_refuse_areas) {
            // N refuses this area only.
            std::string text =
                text_printf("Warning:  line %d was too long reading %s\nThe parameter MAX_FILESBBS_LINE allows you to "
                            "change this max size.\nIf you select 'Yes', all subsequent long lines will be truncated.\n"
                            "Selecting 'No' lists this area empty.",
                            lineno, path.c_str());
            int key = msg_box(text, "Hit 'Y' to continue or 'N' to list this area empty", MB_WAIT);
            if (key != 'Y' && key != 'y')
                throw filesbbs_refusal{
                    text_printf("Line %d of %s is longer than MAX_FILESBBS_LINE.", lineno, path.c_str())};
            long_line_warned = true;
        }
        if (!long_line_warned) {
            error_box(EB_ASK,
                      "Warning:  line %d was too long reading %s\nThe parameter MAX_FILESBBS_LINE allows you to "
                      "change this max size.\nIf you select 'Yes', all subsequent long lines will be truncated.\n"
                      "Selecting 'No' aborts the program.",
                      lineno, path.c_str());
            long_line_warned = true;
        }
        line.resize(utf8_cut_point(line, size_t(MAX_FILESBBS_LINE - 4)));
        line += "...";
    }
}

void split_entry_line(const std::string& line, std::string& name, std::string& desc) {
    entry_line e;
    if (parse_entry_line(line, e)) {
        name = e.name;
        desc.assign(line, e.desc_at);
        return;
    }
    size_t i = 0;
    // A name in double quotes may hold blanks.
    size_t close = line.size() > 2 && line[0] == '"' ? line.find('"', 2) : std::string::npos;
    if (close != std::string::npos && (close + 1 == line.size() || blank_or_tab(line[close + 1]))) {
        name.assign(line, 1, close - 1);
        i = close + 1;
    } else {
        while (i < line.size() && !blank_or_tab(line[i])) ++i;
        name.assign(line, 0, i);
    }
    while (i < line.size() && blank_or_tab(line[i])) ++i;
    desc.assign(line, i);
}

void parse_filesbbs_text(
    const std::string& text, const std::string& path,
    const std::function<void(const std::string& name, const std::string& desc, const std::string& lead)>& entry,
    const std::function<void(const std::string& line)>& other, filesbbs_dialect* dialect) {
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, desc, lead;
    entry_line e;
    int lineno = 0;
    bool ended = false;
    while (next_filesbbs_line(c, line, &ended)) {
        ++lineno;
        if (!parse_entry_line(line, e)) {
            other(line);
            continue;
        }
        size_t blanks_at = line.find_last_not_of(" \t") + 1;
        std::string blanks = line.substr(blanks_at);
        // Most lines are neither too long nor end in white space: the
        // check would leave them as they are.
        bool checked_changes = line.size() > size_t(MAX_FILESBBS_LINE) || line.size() > PHYSICAL_LINE ||
                               std::isspace(static_cast<unsigned char>(line.back()));
        if (checked_changes) {
            std::string uncut = line;
            entry_line whole = e;
            check_filesbbs_line(line, line.size() > PHYSICAL_LINE, path, lineno);
            if (!parse_entry_line(line, e) || e.name != whole.name || e.desc_at != whole.desc_at) {
                // The cut reached into the name or the columns before the
                // description: those stay whole, and the description goes.
                e = whole;
                line = uncut.substr(0, whole.desc_at);
            }
        }
        desc.assign(line, e.desc_at);
        cut_description(desc);
        lead = lead_to_keep(line, e);
        // A kept lead without a description keeps the blanks that ended its
        // line, so that an unchanged entry is written back as it stood.
        if (!lead.empty() && desc.empty() && line.size() == blanks_at) lead += blanks;
        if (dialect) dialect_add(*dialect, line, e);
        if (dos_long_names()) entry(e.name, desc, lead);  // the name whole: no copy
        else entry(table_name(e.name), desc, lead);
    }
}

namespace {
void read_entries(const std::string& path);
}  // namespace

bool read_filesbbs_entries(const std::string& dir) {
    filesbbs_reset();
    filesbbs_header.clear();
    filesbbs_path = dir + "FILES.BBS";
    std::string path = filesbbs_path;
    // The buffer of the last area's text is kept for this one's, as the
    // tables keep their rows.
    std::string text = std::move(filesbbs_on_disk.text);
    filesbbs_on_disk = filesbbs_disk_state{};
    filesbbs_on_disk.path = path;
    filesbbs_on_disk.text = std::move(text);
    filesbbs_area_dialect = filesbbs_dialect{};
    filesbbs_refused = false;
    current_kind = TK_ASCII;
    if (!load_filesbbs_text(path, filesbbs_on_disk.text, &filesbbs_on_disk.id)) return false;
    // A last line another writer is still in the middle of is not read
    // yet: what was read is the text up to it, and the write takes the
    // line once it has ended (or stayed so for the settling time).
    std::string& read = filesbbs_on_disk.text;
    if (!read.empty() && read.back() != '\n' && !filesbbs_settled(filesbbs_on_disk.id)) {
        size_t whole = read.rfind('\n');
        read.resize(whole == std::string::npos ? 0 : whole + 1);
        filesbbs_on_disk.id.size = int64_t(read.size());
    }
    current_kind = text_kind(filesbbs_on_disk.text);
    try {
        read_entries(path);
    } catch (const filesbbs_refusal& r) {
        filesbbs_reset();
        filesbbs_header.clear();
        filesbbs_area_dialect = filesbbs_dialect{};
        filesbbs_refused = true;
        error_box(EB_NOTE, "%s\n\nThis area is listed empty; its FILES.BBS is left as it was.", r.reason.c_str());
        return false;
    }
    return true;
}

namespace {

void read_entries(const std::string& path) {
    // The rows are made as the lines come, each with the lines that follow
    // its entry, then put in name order where they stand: no second copy of
    // the text is held beside the one kept as the merge base.
    const std::string& text = filesbbs_on_disk.text;
    size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    filesbbs_reserve(lines);
    // A row's strings are never longer than the lines they come from, and
    // take at most three NULs besides (its description, lead and lines).
    // No room for them: what was read goes, as when any other allocation fails.
    if (!filesbbs_text_room(text.size() + 3 * lines)) throw std::bad_alloc();
    std::string name, desc, lead, extra;
    bool pending = false;
    auto flush = [&] {
        if (pending) filesbbs_append(name, desc, extra, "Machine storage exhausted in getting FILESBBS DESC.", lead);
        pending = false;
    };
    parse_filesbbs_text(
        text, path,
        [&](const std::string& n, const std::string& d, const std::string& l) {
            flush();
            name = n;
            desc = d;
            lead = l;
            extra.clear();
            pending = true;
        },
        [&](const std::string& line) {
            std::string& to = pending ? extra : filesbbs_header;
            to += line;
            to += '\n';
        },
        &filesbbs_area_dialect);
    flush();
    sort_filesbbs_table();
}

}  // namespace
