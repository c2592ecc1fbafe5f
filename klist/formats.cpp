// The lists klist writes: plain text, JSON and web pages.
#include "klist/formats.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/charset.h"
#include "platform/cp437.h"

namespace {

using json = nlohmann::ordered_json;

// The local time of a second, its fields and its offset from UTC.  The
// host's conversion runs once per quarter of an hour that the files' times
// fall in (offsets change only at such boundaries), not once per file.
struct local_parts {
    int year, month, day, hour, minute, second;
    long offset;  // seconds east of UTC
};

local_parts local_of(int64_t secs) {
    static int64_t bucket = INT64_MIN;
    static struct tm base;
    int64_t start = secs >= 0 ? secs / 900 * 900 : -((-secs + 899) / 900) * 900;
    if (start != bucket) {
        time_t t = time_t(start);
        if (!localtime_r(&t, &base)) base = tm{};
        bucket = start;
    }
    int64_t of_day = base.tm_hour * 3600 + base.tm_min * 60 + base.tm_sec + (secs - start);
    if (of_day >= 86400) {  // past midnight: the host converts this one itself
        time_t t = time_t(secs);
        struct tm one{};
        localtime_r(&t, &one);
        return {one.tm_year + 1900, one.tm_mon + 1, one.tm_mday, one.tm_hour, one.tm_min, one.tm_sec, one.tm_gmtoff};
    }
    return {base.tm_year + 1900, base.tm_mon + 1,  base.tm_mday, int(of_day / 3600),
            int(of_day / 60 % 60), int(of_day % 60), base.tm_gmtoff};
}

int64_t seconds_of(int64_t ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); }

// Width of the text in characters (code points of UTF-8).
size_t characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Byte offset after `count` characters of s from byte `from`.
size_t advance(const std::string& s, size_t from, size_t count) {
    size_t i = from;
    while (i < s.size() && count) {
        ++i;
        while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
        --count;
    }
    return i;
}

std::string trimmed_end(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Lines of at most `width` characters: broken after the last blank that
// fits, or in the middle of a word longer than the line.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (true) {
        size_t end = advance(text, at, width);
        if (end >= text.size()) {
            lines.push_back(trimmed_end(text.substr(at)));
            break;
        }
        size_t cut = end, next = end;
        if (text[end] != ' ') {
            size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at) cut = next = blank;
        }
        while (next < text.size() && text[next] == ' ') ++next;
        lines.push_back(trimmed_end(text.substr(at, cut - at)));
        at = next;
        if (at >= text.size()) break;
    }
    return lines;
}

std::string count_text(long files, long missing, uint64_t bytes) {
    std::string s = std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(bytes) +
                    (bytes == 1 ? " byte" : " bytes");
    if (missing) s += ", " + std::to_string(missing) + " missing";
    return s;
}

const std::string rule(79, '-');

// Columns of an entry: the name (12), the size (10, right-aligned), the
// date (10), then the description from column 36.
const size_t NAME_W = 12, SIZE_W = 10, DESC_AT = 36, LINE_W = 79;

std::string pad_left(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

// What becomes of each byte below 0x80 in shown text: kept (0), a control
// byte shown as its glyph (1), or, in HTML, a character written as its
// reference (2).
struct ascii_roles {
    uint8_t text[128], html[128];
    ascii_roles() {
        for (int c = 0; c < 128; ++c) text[c] = html[c] = c < 0x20 || c == 0x7F ? 1 : 0;
        for (char c : {'&', '<', '>', '"', '\''}) html[uint8_t(c)] = 2;
    }
};
const ascii_roles roles;

const char* html_reference(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";
    }
}

// Appends board text as screen_text gives it, escaped for HTML as well when
// `html`: plain runs are copied whole, one pass over the bytes.
void append_shown(std::string& out, std::string_view s, bool html) {
    const uint8_t* role = html ? roles.html : roles.text;
    size_t i = 0, n = s.size();
    while (i < n) {
        size_t run = i;
        while (run < n && uint8_t(s[run]) < 0x80 && !role[uint8_t(s[run])]) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i == n) break;
        uint8_t c = uint8_t(s[i]);
        if (c < 0x80) {
            if (role[c] == 1) append_cp437_utf8(out, c);
            else out += html_reference(char(c));
            ++i;
            continue;
        }
        char32_t cp;
        size_t len = utf8_sequence(s.substr(i), &cp);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            append_cp437_utf8(out, c);
            ++i;
        }
    }
}

std::string html_escape_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        if (uint8_t(c) < 0x80 && roles.html[uint8_t(c)] == 2) out += html_reference(c);
        else out += c;
    }
    return out;
}

char* two_digits(char* p, long v) {
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
    return p + 2;
}

// The date as YYYY-MM-DD at p; the end of the text.
char* put_date(char* p, const local_parts& t) {
    if (t.year < 0 || t.year > 9999) return p + std::snprintf(p, 32, "%04d-%02d-%02d", t.year, t.month, t.day);
    p = two_digits(p, t.year / 100);
    p = two_digits(p, t.year % 100);
    *p++ = '-';
    p = two_digits(p, t.month);
    *p++ = '-';
    return two_digits(p, t.day);
}

// The local time with its offset ("2026-12-16T03:00:00+01:00") at p, which
// has room for 64 characters; the end of the text.
char* put_iso(char* p, int64_t ns) {
    local_parts t = local_of(seconds_of(ns));
    long off = t.offset < 0 ? -t.offset : t.offset;
    if (off / 3600 > 99) {
        return p + std::snprintf(p, 64, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second, t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    }
    p = put_date(p, t);
    *p++ = 'T';
    p = two_digits(p, t.hour);
    *p++ = ':';
    p = two_digits(p, t.minute);
    *p++ = ':';
    p = two_digits(p, t.second);
    *p++ = t.offset < 0 ? '-' : '+';
    p = two_digits(p, off / 3600);
    *p++ = ':';
    return two_digits(p, off / 60 % 60);
}

void append_date(std::string& out, int64_t ns) {
    char buf[32];
    out.append(buf, size_t(put_date(buf, local_of(seconds_of(ns))) - buf));
}

void append_number(std::string& out, uint64_t v) {
    char buf[24];
    out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// JSON values written one at a time into a text that the caller writes the
// document's brackets and keys into between them: no tree of the whole
// area is built.  Texts that need escaping and numbers are written by the
// library's serializer.
struct json_values {
    std::string& into;
    nlohmann::detail::serializer<json> out;
    json text = json::string_t(), number = json::number_unsigned_t(0);
    explicit json_values(std::string& to) : into(to), out(nlohmann::detail::output_adapter<char, std::string>(to), ' ') {}
    // Board text, as UTF-8: bytes that are no well-formed UTF-8 read as
    // code page 437.  Text without a quote, backslash or control character
    // is written quoted as it is, which is what the serializer would write.
    void board_text(std::string_view bytes) {
        auto& t = text.get_ref<json::string_t&>();
        t.clear();
        append_utf8_from_board_text(t, bytes);
        for (char c : t)
            if (uint8_t(c) < 0x20 || c == '"' || c == '\\') return out.dump(text, false, false, 0);
        into += '"';
        into += t;
        into += '"';
    }
    // A time as iso_local_time gives it (digits and punctuation only).
    void time(int64_t ns) {
        char buf[66];
        buf[0] = '"';
        char* end = put_iso(buf + 1, ns);
        *end++ = '"';
        into.append(buf, size_t(end - buf));
    }
    void unsigned_number(uint64_t v) {
        number.get_ref<json::number_unsigned_t&>() = v;
        out.dump(number, false, false, 0);
    }
};

}  // namespace

std::string iso_local_time(int64_t ns) {
    char buf[64];
    return std::string(buf, put_iso(buf, ns));
}

std::string local_date(int64_t ns) {
    std::string s;
    append_date(s, ns);
    return s;
}

std::string screen_text(std::string_view board_text) {
    std::string out;
    out.reserve(board_text.size());
    append_shown(out, board_text, false);
    return out;
}

std::string txt_area(const list_area& area) {
    std::string out = screen_text(area.description) + "  (area " + screen_text(area.number) + ")\n" + rule + "\n";
    long files = 0, missing = 0;
    uint64_t bytes = 0;
    for (const list_file& f : area.files) {
        std::string name = screen_text(f.name);
        std::string columns = pad_left(f.missing ? "missing" : std::to_string(f.size), SIZE_W) + " " +
                              (f.missing ? std::string(10, ' ') : local_date(f.mtime_ns)) + "  ";
        std::string lead;
        if (characters(name) > NAME_W) {
            // A long name has its own line; the columns follow below it.
            out += name + "\n";
            lead = std::string(NAME_W + 1, ' ') + columns;
        } else {
            lead = name + std::string(NAME_W + 1 - characters(name), ' ') + columns;
        }
        bool first = true;
        for (std::string_view d : area.desc(f)) {
            for (const std::string& line : wrap(screen_text(d), LINE_W - DESC_AT)) {
                out += trimmed_end((first ? lead : std::string(DESC_AT, ' ')) + line);
                out += '\n';
                first = false;
            }
        }
        if (first) out += trimmed_end(lead) + "\n";
        if (f.missing) ++missing;
        else ++files, bytes += f.size;
    }
    out += rule + "\n" + count_text(files, missing, bytes) + "\n\n";
    return out;
}

std::string txt_total(long files, long missing, uint64_t bytes) {
    return "Total: " + count_text(files, missing, bytes) + "\n";
}

std::string json_start(const list_options& opt) {
    json options = json::object();
    options["format"] = opt.format;
    options["new"] = opt.new_days >= 0 ? json(opt.new_days) : json(nullptr);
    options["since"] = opt.since.empty() ? json(nullptr) : json(utf8_from_board_text(opt.since));
    options["group"] = opt.group ? json(opt.group) : json(nullptr);
    options["area"] = opt.area.empty() ? json(nullptr) : json(utf8_from_board_text(opt.area));
    options["newer_than"] = opt.new_days >= 0 || !opt.since.empty() ? json(iso_local_time(opt.newer_than_ns)) : json(nullptr);
    json head = json::object();
    head["generated"] = iso_local_time(opt.generated_ns);
    head["options"] = std::move(options);
    std::string s = head.dump();
    s.pop_back();  // the closing brace: the areas follow
    return s + ",\"areas\":[\n";
}

void json_area(std::string& out, const list_area& area, bool first) {
    json_values v(out);
    out += first ? "{\"number\":" : ",{\"number\":";
    v.board_text(area.number);
    out += ",\"description\":";
    v.board_text(area.description);
    out += ",\"path\":";
    v.board_text(area.path);
    out += ",\"files\":[";
    for (size_t i = 0; i < area.files.size(); ++i) {
        const list_file& f = area.files[i];
        out += i ? ",{\"name\":" : "{\"name\":";
        v.board_text(f.name);
        out += ",\"size\":";
        if (f.missing) out += "null";
        else v.unsigned_number(f.size);
        out += ",\"date\":";
        if (f.missing) out += "null";
        else v.time(f.mtime_ns);
        out += ",\"description\":[";
        bool next = false;
        for (std::string_view d : area.desc(f)) {
            if (next) out += ',';
            v.board_text(d);
            next = true;
        }
        out += f.missing ? "],\"missing\":true}" : "],\"missing\":false}";
    }
    out += "]}\n";
}

std::string json_end() { return "]}\n"; }

std::string html_text(std::string_view board_text) {
    std::string out;
    out.reserve(board_text.size());
    append_shown(out, board_text, true);
    return out;
}

std::string html_page_start(const std::string& title, const list_options& opt, const std::string& feed_href) {
    std::string t = html_escape_utf8(title);
    std::string when = iso_local_time(opt.generated_ns);
    std::string sub = "Made " + when.substr(0, 10) + " " + when.substr(11, 5);
    if (opt.new_days >= 0 || !opt.since.empty()) {
        std::string since = iso_local_time(opt.newer_than_ns);
        sub += "; files new since " + since.substr(0, 10) + " " + since.substr(11, 5);
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + t + "</title>\n" +
           (feed_href.empty() ? std::string()
                              : "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"" + t + "\" href=\"" +
                                    html_escape_utf8(feed_href) + "\">\n") +
           "<style>\n"
           "body{font-family:system-ui,sans-serif;margin:0 auto;padding:0 .75em;max-width:70em;line-height:1.35;"
           "color:#222;background:#fff}\n"
           "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em}\n"
           "table{border-collapse:collapse;width:100%}\n"
           "th,td{text-align:left;vertical-align:top;padding:.25em .5em;border-bottom:1px solid #ddd}\n"
           "td.n{font-weight:600;white-space:nowrap}td.s{text-align:right;white-space:nowrap}"
           "td.t{white-space:nowrap}\n"
           "td.d{font-family:ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere}\n"
           "tr.m td{color:#888}\n"
           "nav li{margin:.2em 0}\n"
           "@media (max-width:40em){thead{display:none}tr{display:block;border-bottom:1px solid #ccc;padding:.4em 0}"
           "td{display:inline-block;border:0;padding:.1em .4em}td.d{display:block}}\n"
           "</style>\n</head>\n<body>\n<h1>" + t + "</h1>\n<p>" + html_escape_utf8(sub) + "</p>\n";
}

std::string html_toc(const std::vector<html_toc_line>& lines, long files, uint64_t bytes) {
    std::string out = "<nav>\n<h2>Areas</h2>\n<ul>\n";
    for (const html_toc_line& l : lines)
        out += "<li><a href=\"" + html_escape_utf8(l.href) + "\">" + html_text(l.description) + "</a> (" +
               html_text(l.number) + "): " + count_text(l.files, 0, l.bytes) + "</li>\n";
    out += "</ul>\n<p>Total: " + count_text(files, 0, bytes) + "</p>\n</nav>\n";
    return out;
}

void html_area(std::string& out, const list_area& area, const std::string& id, const std::string& back_href) {
    out += "<section id=\"" + html_escape_utf8(id) + "\">\n<h2>" + html_text(area.description) + " (" +
           html_text(area.number) + ")</h2>\n";
    // Room for the rows at once: the markup, the size and the date take
    // under 128 bytes a row, the texts grow by a quarter at most but rarely.
    size_t room = 256;
    for (const list_file& f : area.files) {
        room += 128 + f.name.size() + f.href.size();
        for (std::string_view d : area.desc(f)) room += d.size() + d.size() / 4 + 1;
    }
    out.reserve(out.size() + room);
    out += "<table>\n<thead><tr><th>Name</th><th>Size</th><th>Date</th><th>Description</th></tr></thead>\n<tbody>\n";
    long files = 0, missing = 0;
    uint64_t bytes = 0;
    for (const list_file& f : area.files) {
        out += f.missing ? "<tr class=\"m\"><td class=\"n\">" : "<tr><td class=\"n\">";
        if (!f.href.empty()) {
            out += "<a href=\"";
            out += html_escape_utf8(f.href);
            out += "\">";
            append_shown(out, f.name, true);
            out += "</a>";
        } else {
            append_shown(out, f.name, true);
        }
        out += "</td><td class=\"s\">";
        if (f.missing) out += "missing";
        else append_number(out, f.size);
        out += "</td><td class=\"t\">";
        if (!f.missing) append_date(out, f.mtime_ns);
        out += "</td><td class=\"d\">";
        bool next = false;
        for (std::string_view d : area.desc(f)) {
            if (next) out += '\n';
            append_shown(out, d, true);
            next = true;
        }
        out += "</td></tr>\n";
        if (f.missing) ++missing;
        else ++files, bytes += f.size;
    }
    out += "</tbody>\n</table>\n<p>" + count_text(files, missing, bytes) + "</p>\n";
    if (!back_href.empty()) out += "<p><a href=\"" + html_escape_utf8(back_href) + "\">All areas</a></p>\n";
    out += "</section>\n";
}

std::string html_page_end() { return "</body>\n</html>\n"; }
