// The lists klist writes: plain text, JSON and web pages, from the files of
// the areas as read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One file of an area as the listing shows it.  Texts are the board's bytes
// as they stand (code page 437 or UTF-8); the writers convert them.
struct list_file {
    std::string name;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    bool missing = false;  // an entry whose file is not there
    std::string href;      // its address under --base-url (a file that is there), or empty
    // Its description, then its continuation lines: lines[desc_at] on.
    uint32_t desc_at = 0, desc_lines = 0;
};

struct list_area {
    std::string number, description, path;
    std::vector<list_file> files;
    // The files' description lines, views of the area's descriptions as
    // read: good until the next area is read.
    std::vector<std::string_view> lines;
    std::span<const std::string_view> desc(const list_file& f) const { return {lines.data() + f.desc_at, f.desc_lines}; }
};

// What was asked for, for the JSON document's "options" and the headings.
struct list_options {
    std::string format = "txt";
    long new_days = -1;           // --new, or -1
    std::string since;            // --since, or empty
    int group = 0;                // --group, or 0
    std::string area;             // --area, or empty
    int64_t newer_than_ns = 0;    // the time files must be later than (with --new or --since)
    int64_t generated_ns = 0;     // when the list was made
};

// Local time with its offset from UTC: "2026-12-16T03:00:00+01:00".
std::string iso_local_time(int64_t ns);
// The date alone: "2026-12-16".
std::string local_date(int64_t ns);

// Board text as UTF-8 for people: every byte that is no well-formed UTF-8
// read as code page 437, and control bytes shown as the screen shows them
// (the code page's glyphs), never sent raw.
std::string screen_text(std::string_view board_text);

// Plain text: per area a heading, one entry per file wrapped at 79
// characters, the area's count and size; the board's at the end.
std::string txt_area(const list_area& area);
std::string txt_total(long files, long missing, uint64_t bytes);

// JSON: the document's start (generated, options, the opening of "areas"),
// each area as one element (appended to `out`), and the end.
std::string json_start(const list_options& opt);
void json_area(std::string& out, const list_area& area, bool first);
std::string json_end();

// Web pages: self-contained HTML5 with a small style sheet.  One page is
// the head, a table of contents, the areas' sections and the end; --split
// gives an index page (the table of contents linking to the area pages) and
// a page per area.
struct html_toc_line {
    std::string description, number, href;
    long files = 0;
    uint64_t bytes = 0;
};
// `title` is UTF-8; `feed_href`, when not empty, links the page's Atom feed.
std::string html_page_start(const std::string& title, const list_options& opt, const std::string& feed_href = "");
std::string html_toc(const std::vector<html_toc_line>& lines, long files, uint64_t bytes);
// Appends an area's section to `out`; a file with an address is a link.
void html_area(std::string& out, const list_area& area, const std::string& id, const std::string& back_href);
std::string html_page_end();
// Text escaped for HTML (after conversion as screen_text).
std::string html_text(std::string_view board_text);
