// klist: lists of the board's files for people and programs.
//
//   klist [--format txt|json|html|atom] [--new DAYS | --since FILE] [--group N]
//         [--area N] [--title TEXT] [--base-url URL] [-o FILE | --split DIR]
//         [--version] [--help]
//
// Reads the profile beside it (and the area control file it names) as
// Kestrel does, reads every area as the listing does (the junk area left
// out), and writes one list: plain UTF-8 text, one JSON document, web
// pages (with their Atom feeds under --split), or an Atom feed of the new
// files.  It changes nothing on the board.  Exit 0 on success, 1 when an
// area could not be read (reported on the error stream and left out), 2 on
// a usage, profile or output error.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "klist/atom.h"
#include "klist/formats.h"
#include "klist/links.h"
#include "listing/filesbbs_read.h"
#include "core/area_files.h"
#include "listing/scan.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/hostfile.h"
#include "platform/process.h"
#include "startup/profile.h"
#include "startup/headless.h"
#include "ui/window.h"

namespace {

enum { EXIT_OK = 0, EXIT_AREA = 1, EXIT_USAGE_OR_PROFILE = 2 };

const char usage_text[] =
    "Usage: klist [--format txt|json|html|atom] [--new DAYS | --since FILE]\n"
    "             [--group N] [--area N] [--title TEXT] [--base-url URL]\n"
    "             [-o FILE | --split DIR] [--version] [--help]\n"
    "  Lists the files of the board of the KESTREL.PRO beside it; changes nothing.\n"
    "  --format   txt (UTF-8 text, the default), json, html (web pages), or atom\n"
    "             (a feed of new files; without --new or --since, the last 30 days)\n"
    "  --new      only files changed in the last DAYS days\n"
    "  --since    only files changed after FILE was\n"
    "  --group    only the areas of index group N (FILEIDEX_GROUP_N)\n"
    "  --area     only area N (its number, in any case)\n"
    "  --title    the board's name in titles and headings (in place of BOARD_NAME)\n"
    "  --base-url link each file in pages and feeds: URL, then the file's path\n"
    "             below its drive's root (an http, https, gopher or gemini URL)\n"
    "  -o         write to FILE instead of standard output\n"
    "  --split    html only: an index page and one page per area in DIR, each\n"
    "             with its Atom feed beside it (index.atom, area-N.atom)\n";

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "klist: %s\n%s", why.c_str(), usage_text);
    std::exit(EXIT_USAGE_OR_PROFILE);
}

struct command_line {
    list_options opt;
    std::string out, split;
    std::string title;     // --title, or empty
    std::string base_url;  // --base-url as links start with it, or empty
};

bool whole_number(const std::string& s, long max, long* value) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *value = std::atol(s.c_str());
    return *value <= max;
}

command_line read_command_line(int argc, char** argv) {
    command_line c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], value;
        bool has_value = false;
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            has_value = true;
        }
        auto take = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--version" && !has_value) {
            std::printf("klist version %s\n", KESTREL_VERSION);
            std::exit(EXIT_OK);
        } else if ((a == "--help" || a == "-h") && !has_value) {
            std::printf("%s", usage_text);
            std::exit(EXIT_OK);
        } else if (a == "--format") {
            c.opt.format = take();
            if (c.opt.format != "txt" && c.opt.format != "json" && c.opt.format != "html" && c.opt.format != "atom")
                usage_error("--format is txt, json, html or atom, not \"" + c.opt.format + "\"");
        } else if (a == "--new") {
            std::string v = take();
            if (!whole_number(v, 100000, &c.opt.new_days)) usage_error("--new takes a number of days, not \"" + v + "\"");
        } else if (a == "--since") {
            c.opt.since = take();
            if (c.opt.since.empty()) usage_error("--since needs a file");
        } else if (a == "--group") {
            std::string v = take();
            long g = 0;
            if (!whole_number(v, 9, &g) || g < 1) usage_error("--group takes a group number from 1 to 9, not \"" + v + "\"");
            c.opt.group = int(g);
        } else if (a == "--area") {
            c.opt.area = take();
            if (c.opt.area.empty()) usage_error("--area needs an area number");
        } else if (a == "--title") {
            c.title = take();
            if (c.title.empty()) usage_error("--title needs a text");
        } else if (a == "--base-url") {
            std::string v = take(), why;
            if (!read_base_url(v, c.base_url, why)) usage_error(why);
        } else if (a == "-o" || a == "--output") {
            c.out = take();
            if (c.out.empty()) usage_error("-o needs a file");
        } else if (a == "--split") {
            c.split = take();
            if (c.split.empty()) usage_error("--split needs a directory");
        } else {
            usage_error("unknown argument \"" + std::string(argv[i]) + "\"");
        }
    }
    if (c.opt.new_days >= 0 && !c.opt.since.empty()) usage_error("--new and --since cannot be given together");
    if (!c.split.empty() && c.opt.format != "html")
        usage_error("--split is for --format html (which writes the feeds beside the pages)");
    if (!c.split.empty() && !c.out.empty()) usage_error("-o and --split cannot be given together");
    return c;
}

// An area that cannot be read ends only itself: the exit hook of a fatal
// message brings the walk back here.
struct area_failed {};
[[noreturn]] void end_area(int) { throw area_failed{}; }

// The lines under an entry that go on with its description (as the
// screen shows them: listing/filesbbs_read's continuation_line), each
// without the blanks that end it.
void description_lines_below(const char* extra, std::vector<std::string_view>& out) {
    if (!extra) return;
    std::string_view rest(extra), text;
    while (!rest.empty()) {
        size_t e = rest.find('\n');
        std::string_view line = rest.substr(0, e);
        rest.remove_prefix(e == std::string_view::npos ? rest.size() : e + 1);
        if (!continuation_line(line, &text)) break;
        size_t end = text.find_last_not_of(" \t");
        if (end != std::string_view::npos) out.push_back(text.substr(0, end + 1));
    }
}

struct walk {
    const command_line& cmd;
    bool filtered = false;
    int64_t newer_than = 0;
    bool drive_segment = false;  // links name the drive: the board maps more than one
};

// Reads one area as the listing shows it; false with the reason when it
// cannot be read.
bool read_area(const walk& w, int a, list_area& area, std::string& why) {
    const filearea_entry& fa = filearea[a];
    area.number = txt_strip(fa.number, 'B', ' ');
    area.description = txt_strip(area_description(fa), 'T', ' ');
    std::string dir = txt_upper(fa.path);
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    area.path = dir;
    if (!set_listing_dir(dir)) {
        why = "its path is longer than " + std::to_string(MAX_DIR_PATH - 1) + " characters";
        return false;
    }
    cur_dir = txt_upper(cur_dir);
    std::string bare = cur_dir.size() > 3 ? cur_dir.substr(0, cur_dir.size() - 1) : cur_dir;
    dos_find f{};
    if (dos_stat(bare, &f) != 0) {
        why = "the directory does not exist";
        return false;
    }
    if (!(f.attrib & DA_DIREC)) {
        why = "it is not a directory";
        return false;
    }
    // Links: the directory's address once, each file's name as the host
    // spells it below.
    std::string dir_url, dir_host;
    if (!w.cmd.base_url.empty()) {
        std::vector<std::string> components;
        if (!dos_host_components(cur_dir, components, &dir_host)) {
            why = std::string("its directory cannot be reached: ") + dos_error_text();
            return false;
        }
        dir_url = directory_url(w.cmd.base_url, cur_dir[0], w.drive_segment, components);
    }
    proc_set_exit_hook(end_area);
    bool ok = true;
    try {
        // Under --new and --since an area without a new file needs no more
        // than the look at its directory.
        bool any = !w.filtered;
        if (w.filtered) {
            scan_directory();
            for (int r = 0; r < num_filelist && !any; ++r)
                any = filelist[r].state == FL_FILE && filelist[r].mtime_ns > w.newer_than &&
                      !area_own_file(row_file_name(r));
        }
        if (any) {
            // Files share the descriptions of similar siblings as the
            // listing shows them, but nothing is written: the sharing is
            // looked up below instead of stored.
            bool similar = EQUATE_SIMILAR_EXT;
            EQUATE_SIMILAR_EXT = false;
            bool never_ask = false;
            // The directory just looked at is not read again.
            if (w.filtered) load_scanned_listing();
            else load_listing(never_ask);
            EQUATE_SIMILAR_EXT = similar;
            area.files.reserve(size_t(num_filelist));
            area.lines.reserve(size_t(num_filelist));
            for (int r = 0; r < num_filelist; ++r) {
                const filelist_entry& e = filelist[r];
                bool missing = e.state == FL_NOT_IN_DIR;
                if (e.state != FL_FILE && e.state != FL_TAGGED && !missing) continue;
                if (w.filtered && (missing || e.mtime_ns <= w.newer_than)) continue;
                list_file lf;
                lf.name = row_file_name(r);
                if (!missing && area_own_file(lf.name)) continue;
                bool own = false;
                int d = find_description(r, lf.name, &own);
                if (missing && own && d >= 0) lf.name = filesbbs[d].name;
                lf.missing = missing;
                if (!missing && !dir_url.empty()) lf.href = file_url(dir_url, dos_host_spelling(dir_host, lf.name));
                lf.size = missing ? 0 : e.size;
                lf.mtime_ns = missing ? 0 : e.mtime_ns;
                lf.desc_at = uint32_t(area.lines.size());
                if (d >= 0) {
                    area.lines.push_back(filesbbs[d].desc);
                    description_lines_below(filesbbs[d].extra, area.lines);
                }
                lf.desc_lines = uint32_t(area.lines.size() - lf.desc_at);
                area.files.push_back(std::move(lf));
            }
        }
    } catch (const area_failed&) {
        ok = false;
        while (Pu_save.top >= 0) Pu_save.pop();
        std::string text;
        if (dos_read_all(cur_dir + "FILES.BBS", text, nullptr) != 0)
            why = std::string("its FILES.BBS cannot be read: ") + dos_error_text();
        else
            why = "a line of its FILES.BBS cannot be read (kcheck names it)";
    }
    proc_set_exit_hook(nullptr);
    return ok;
}

// A file name for an area's page: its number in lower case, other
// characters than letters, digits, "-" and "_" written as their code.
std::string page_name(const std::string& number, std::set<std::string>& taken) {
    std::string base = "area-";
    for (unsigned char c : number) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') base += char(c);
        else if (c >= 'A' && c <= 'Z') base += char(c - 'A' + 'a');
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            base += hex;
        }
    }
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    return name;
}

[[noreturn]] void output_failed(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "klist: cannot write %s: %s\n", path.c_str(), reason.c_str());
    std::exit(EXIT_USAGE_OR_PROFILE);
}

// A file written whole from its parts, or the run ends.
void write_whole(const std::string& path, std::initializer_list<std::string_view> parts) {
    host_output one;
    if (!host_output_open(one, path)) output_failed(path, one.reason);
    for (std::string_view p : parts) host_output_write(one, p);
    if (!host_output_close(one)) output_failed(path, one.reason);
}

// A document whose head is known only at its end (a page's table of
// contents, a feed's time): what follows the head waits in a temporary
// file beside the output (in memory where none can be had).
struct held_document {
    host_output& out;
    host_spool spool;
    std::vector<std::string> parts;
    explicit held_document(host_output& to) : out(to) { host_spool_open(spool, out); }
    void add(const std::string& text) {
        if (spool.fd >= 0) host_spool_write(spool, text);
        else parts.push_back(text);
    }
    void finish(const std::string& head) {
        host_output_write(out, head);
        if (spool.fd >= 0) host_output_append_spool(out, spool);
        for (const std::string& part : parts) host_output_write(out, part);
    }
};

// The Atom feeds of a run: where their ids come from, their title and
// author (the board's name), the files they hold.
struct feed_set {
    atom_source source;
    std::string title;       // UTF-8
    int64_t newer_than = 0;  // the files changed after this time
    int64_t generated = 0;
    // The head of a feed whose newest file is `newest` (none: INT64_MIN).
    std::string start(const std::string& id, const std::string& feed_title, const std::string& page,
                      int64_t newest) const {
        return atom_start({id, feed_title, title, page, newest == INT64_MIN ? generated : newest});
    }
};

const int64_t DAY_NS = int64_t(86400) * 1000000000;
// A feed without --new or --since holds the files of the last 30 days.
const int FEED_DAYS = 30;

// A start without a profile: the usage, and where to begin.
void show_the_way() {
    std::fputs(usage_text, stdout);
    print_model_profile_line();
    std::fflush(stdout);
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    command_line cmd = read_command_line(argc, argv);
    cmd.out = host_absolute(cmd.out);
    cmd.split = host_absolute(cmd.split);
    list_options& opt = cmd.opt;
    opt.generated_ns = now_ns();
    // Each area's tables and text are freed before the next area's are
    // made: the memory stays with the process rather than going back to
    // the system and being faulted in again, area after area.
    proc_keep_freed_memory();

    dos_init();
    // Questions while reading: go on.
    if (!open_headless({.argv0 = argv[0], .program = "klist", .failed_code = EXIT_USAGE_OR_PROFILE,
                        .no_profile = show_the_way}))
        return EXIT_USAGE_OR_PROFILE;
    sort_key = sort_name;

    if (opt.group && !index_groups[opt.group]) usage_error("FILEIDEX_GROUP_" + std::to_string(opt.group) + " is not in the profile");
    int only_area = -1;
    if (!opt.area.empty()) {
        for (int a = 0; a < num_filearea && only_area < 0; ++a)
            if (txt_upper(txt_strip(filearea[a].number, 'B', ' ')) == txt_upper(opt.area)) only_area = a;
        if (only_area < 0) usage_error("there is no area \"" + opt.area + "\"");
        if (is_junk_area(only_area))
            usage_error("area \"" + opt.area + "\" is the junk area, which is never listed");
    }
    bool html = opt.format == "html", json = opt.format == "json", atom = opt.format == "atom";
    bool split = !cmd.split.empty();
    walk w{cmd};
    if (opt.new_days >= 0) {
        w.filtered = true;
        w.newer_than = opt.generated_ns - int64_t(opt.new_days) * DAY_NS;
    } else if (!opt.since.empty()) {
        std::string why;
        if (!host_file_time(opt.since, &w.newer_than, &why)) usage_error("--since " + opt.since + ": " + why);
        w.filtered = true;
    } else if (atom) {
        w.filtered = true;
        w.newer_than = opt.generated_ns - FEED_DAYS * DAY_NS;
    }
    opt.newer_than_ns = w.newer_than;
    int drives = 0;
    std::string first_root;
    for (int d = 0; d < 26; ++d)
        if (dos_drive_mapped(d) && drives++ == 0) first_root = dos_drive_root(d);
    w.drive_segment = drives > 1;

    // The board's name: --title, else the profile's.
    std::string board = !cmd.title.empty() ? cmd.title : BOARD_NAME ? *BOARD_NAME : std::string();
    std::string title = board.empty() ? (w.filtered ? "New files" : "Files")
                                      : screen_text(board) + (w.filtered ? ": new files" : "");
    feed_set feeds;
    feeds.source = {proc_host_name(), first_root};
    feeds.title = board.empty() ? "Files" : utf8_from_board_text(board);
    feeds.newer_than = w.filtered ? w.newer_than : opt.generated_ns - FEED_DAYS * DAY_NS;
    feeds.generated = opt.generated_ns;
    std::string selection = only_area >= 0 ? "area " + txt_upper(txt_strip(filearea[only_area].number, 'B', ' '))
                            : opt.group    ? "group " + std::to_string(opt.group)
                                           : std::string();

    // The list, or under --split the pages' index (opened at the end) and
    // the feed of all areas beside it.
    host_output out, index_feed;
    std::string index_feed_path = cmd.split + "/index.atom";
    if (split) {
        std::string why;
        if (!host_make_dir(cmd.split, &why)) output_failed(cmd.split, why);
        if (!host_output_open(index_feed, index_feed_path)) output_failed(index_feed_path, index_feed.reason);
    } else if (!host_output_open(out, cmd.out)) {
        output_failed(cmd.out, out.reason);
    }

    int failed = 0;
    long files = 0, missing = 0;
    uint64_t bytes = 0;
    bool first = true;
    // One page of html, and a feed: the areas follow the table of contents
    // or the feed's head, which are known at the end.
    std::optional<held_document> held, held_feed;
    if ((html && !split) || atom) held.emplace(out);
    if (split) held_feed.emplace(index_feed);
    int64_t newest = INT64_MIN;     // the feed's newest file
    std::string text;               // an area's text, the buffer kept
    std::vector<html_toc_line> toc;
    std::set<std::string> pages;
    if (json) host_output_write(out, json_start(opt));
    for (int a = 0; a < num_filearea; ++a) {
        if (!*filearea[a].path) continue;
        if (is_junk_area(a)) continue;
        if (only_area >= 0 && a != only_area) continue;
        if (opt.group && !area_in_index_group(a, opt.group)) continue;
        list_area area;
        std::string why;
        if (!read_area(w, a, area, why)) {
            std::fprintf(stderr, "klist: area %s (%s) is left out: %s\n", area.number.c_str(), area.path.c_str(),
                         why.c_str());
            ++failed;
            continue;
        }
        if (w.filtered && area.files.empty()) continue;
        long area_files = 0;
        uint64_t area_bytes = 0;
        for (const list_file& f : area.files) {
            if (f.missing) ++missing;
            else ++area_files, area_bytes += f.size;
        }
        files += area_files;
        bytes += area_bytes;
        text.clear();
        if (json) {
            json_area(text, area, first);
            host_output_write(out, text);
        } else if (atom) {
            atom_entries(text, area, feeds.source, w.newer_than, &newest);
            held->add(text);
        } else if (html && !split) {
            std::string page = page_name(area.number, pages);
            toc.push_back({area.description, area.number, "#" + page, area_files, area_bytes});
            html_area(text, area, page, "");
            held->add(text);
        } else if (html) {
            // The area's page and its feed, and its entries in the feed of
            // all areas.
            std::string page = page_name(area.number, pages);
            toc.push_back({area.description, area.number, page + ".html", area_files, area_bytes});
            html_area(text, area, page, "index.html");
            write_whole(cmd.split + "/" + page + ".html",
                        {html_page_start(title + ": " + screen_text(area.description), opt, page + ".atom"), text,
                         html_page_end()});
            text.clear();
            int64_t area_newest = INT64_MIN;
            atom_entries(text, area, feeds.source, feeds.newer_than, &area_newest);
            held_feed->add(text);
            newest = std::max(newest, area_newest);
            std::string feed_title = feeds.title + ": " + utf8_from_board_text(area.description);
            write_whole(cmd.split + "/" + page + ".atom",
                        {feeds.start(atom_feed_id(feeds.source, "area " + area.number), feed_title, page + ".html",
                                     area_newest),
                         text, atom_end()});
        } else {
            host_output_write(out, txt_area(area));
        }
        first = false;
    }
    std::string target = split ? cmd.split + "/index.html" : cmd.out.empty() ? "standard output" : cmd.out;
    if (json) {
        host_output_write(out, json_end());
    } else if (atom) {
        held->finish(feeds.start(atom_feed_id(feeds.source, selection), feeds.title, "", newest));
        host_output_write(out, atom_end());
    } else if (html) {
        if (split && !host_output_open(out, target)) output_failed(target, out.reason);
        std::string head = html_page_start(title, opt, split ? "index.atom" : "") + html_toc(toc, files, bytes);
        if (held) held->finish(head);
        else host_output_write(out, head);
        host_output_write(out, html_page_end());
    } else {
        host_output_write(out, txt_total(files, missing, bytes));
    }
    if (split) {
        held_feed->finish(feeds.start(atom_feed_id(feeds.source, selection), feeds.title, "index.html", newest));
        host_output_write(index_feed, atom_end());
        if (!host_output_close(index_feed)) output_failed(index_feed_path, index_feed.reason);
    }
    if (!host_output_close(out)) output_failed(target, out.reason);
    std::fflush(stderr);
    return failed ? EXIT_AREA : EXIT_OK;
}
