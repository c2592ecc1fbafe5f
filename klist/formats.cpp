// The lists klist writes: plain text, JSON and web pages.
#include "klist/formats.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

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

std::string html_escape_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string iso_local_time(int64_t ns) {
    local_parts p = local_of(seconds_of(ns));
    long off = p.offset < 0 ? -p.offset : p.offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    return buf;
}

std::string local_date(int64_t ns) {
    local_parts p = local_of(seconds_of(ns));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::string shown_text(const std::string& board_text) {
    std::string u = utf8_from_board_text(board_text);
    bool plain = true;
    for (unsigned char c : u)
        if (c < 0x20 || c == 0x7F) {
            plain = false;
            break;
        }
    if (plain) return u;
    std::string out;
    out.reserve(u.size() + 16);
    for (unsigned char c : u) {
        if (c < 0x20 || c == 0x7F) out += cp437_utf8(c);
        else out += char(c);
    }
    return out;
}

std::string txt_area(const list_area& area) {
    std::string out = shown_text(area.description) + "  (area " + shown_text(area.number) + ")\n" + rule + "\n";
    long files = 0, missing = 0;
    uint64_t bytes = 0;
    for (const list_file& f : area.files) {
        std::string name = shown_text(f.name);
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
        for (const std::string& d : f.desc) {
            for (const std::string& line : wrap(shown_text(d), LINE_W - DESC_AT)) {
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

std::string json_area(const list_area& area, bool first) {
    json files = json::array();
    for (const list_file& f : area.files) {
        json desc = json::array();
        for (const std::string& d : f.desc) desc.push_back(utf8_from_board_text(d));
        json file = json::object();
        file["name"] = utf8_from_board_text(f.name);
        file["size"] = f.missing ? json(nullptr) : json(f.size);
        file["date"] = f.missing ? json(nullptr) : json(iso_local_time(f.mtime_ns));
        file["description"] = std::move(desc);
        file["missing"] = f.missing;
        files.push_back(std::move(file));
    }
    json a = json::object();
    a["number"] = utf8_from_board_text(area.number);
    a["description"] = utf8_from_board_text(area.description);
    a["path"] = utf8_from_board_text(area.path);
    a["files"] = std::move(files);
    return (first ? "" : ",") + a.dump() + "\n";
}

std::string json_end() { return "]}\n"; }

std::string html_text(const std::string& board_text) { return html_escape_utf8(shown_text(board_text)); }

std::string html_page_start(const std::string& title, const list_options& opt) {
    std::string t = html_escape_utf8(title);
    std::string when = iso_local_time(opt.generated_ns);
    std::string sub = "Made " + when.substr(0, 10) + " " + when.substr(11, 5);
    if (opt.new_days >= 0 || !opt.since.empty()) {
        std::string since = iso_local_time(opt.newer_than_ns);
        sub += "; files new since " + since.substr(0, 10) + " " + since.substr(11, 5);
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + t + "</title>\n"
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

std::string html_area(const list_area& area, const std::string& id, const std::string& back_href) {
    std::string out = "<section id=\"" + html_escape_utf8(id) + "\">\n<h2>" + html_text(area.description) + " (" +
                      html_text(area.number) + ")</h2>\n";
    out += "<table>\n<thead><tr><th>Name</th><th>Size</th><th>Date</th><th>Description</th></tr></thead>\n<tbody>\n";
    long files = 0, missing = 0;
    uint64_t bytes = 0;
    for (const list_file& f : area.files) {
        out += f.missing ? "<tr class=\"m\"><td class=\"n\">" : "<tr><td class=\"n\">";
        out += html_text(f.name);
        out += "</td><td class=\"s\">";
        out += f.missing ? "missing" : std::to_string(f.size);
        out += "</td><td class=\"t\">";
        if (!f.missing) out += local_date(f.mtime_ns);
        out += "</td><td class=\"d\">";
        for (size_t i = 0; i < f.desc.size(); ++i) {
            if (i) out += '\n';
            out += html_text(f.desc[i]);
        }
        out += "</td></tr>\n";
        if (f.missing) ++missing;
        else ++files, bytes += f.size;
    }
    out += "</tbody>\n</table>\n<p>" + count_text(files, missing, bytes) + "</p>\n";
    if (!back_href.empty()) out += "<p><a href=\"" + html_escape_utf8(back_href) + "\">All areas</a></p>\n";
    return out + "</section>\n";
}

std::string html_page_end() { return "</body>\n</html>\n"; }
