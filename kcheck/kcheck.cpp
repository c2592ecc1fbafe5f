// kcheck: a board checker that changes nothing.
//
//   kcheck [--json]
//   kcheck --areas HOSTDIR [--fidoconfig FILE]
//
// Reads the profile beside it (and the area control file it names) as Kestrel
// does, then looks at every area and reports, one line each, area, file and
// reason: FILES.BBS lines that would stop a run, entries whose file is
// missing and files without an entry, names that differ only in case, host
// names the listing hides, names that are no DOS file names, a missing or
// unreadable directory, leftover temporary, scratch and swap files, a
// first line read as an entry for no file (a title), DESCRIPT.ION lines
// naming missing files, entries written more than once, an area on a
// network mount whose locks stay on this machine, a FILES.LCK that cannot
// be made or opened for writing.  What the profile
// names is checked too, one line each, "profile", keyword and reason: files
// a run would open that are missing, the junk area's directory, index
// groups naming no area, archives whose unpacker is not set.  Each area's
// dialect (counters, size/date columns, quoted names, DESCRIPT.ION) and
// file system (from /proc/self/mountinfo, or the file KCHECK_MOUNTINFO
// names) are information lines that do not change the exit code.  Exit 0
// when nothing was found, 1 when something was, 2 on a usage or profile
// error.  --json gives the same findings as JSON lines.  --areas needs no
// profile: it prints the FILEAREA lines of the board's directories below
// HOSTDIR (kcheck/areas).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kcheck/areas.h"
#include "listing/filesbbs_read.h"
#include "ops/file_id.h"
#include "core/area_files.h"
#include "core/tables.h"
#include "platform/area_lock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/hostfile.h"
#include "platform/mounts.h"
#include "platform/process.h"
#include "startup/profile.h"
#include "core/settings.h"
#include "startup/headless.h"
#include "core/text.h"

namespace {

struct finding {
    std::string area, file, reason;  // of a profile finding: "profile", the keyword, the reason
    bool profile = false;
};
std::vector<finding> found;

// What kcheck tells of each area beside its findings (the dialect of its
// lines, its file system): information only.  The text line is the area,
// the directory and "key: text"; JSON has `value` under the key, or the
// text when there is no value.
struct information {
    std::string area, dir, key, text;
    nlohmann::ordered_json value;
};
std::vector<information> informed;

void note(const std::string& area, const std::string& file, const std::string& reason) {
    found.push_back({area, file, reason});
}

void note_profile(const std::string& keyword, const std::string& reason) {
    found.push_back({"profile", keyword, reason, true});
}

// Control bytes of uploaders' names (C0, DEL, C1) never reach the terminal raw.
std::string visible(const std::string& s) { return escape_control_bytes(s); }

// A file the profile names that a run would open.
void check_named_file(const char* keyword, const opt_text& path, const std::string& what) {
    if (path && !path->empty() && !dos_exists(*path)) note_profile(keyword, *path + ": " + what + " does not exist");
}

// "a, b and c"
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// Archives of the area whose unpacker keyword the profile lacks: -D and -E
// stop at a ZIP, ARJ or LZH one, and read no FILE_ID.DIZ from the others.
void check_unpackers(const std::string& number, const std::map<std::string, std::string>& files) {
    struct kind {
        std::vector<std::string> exts;
        std::string first;
        bool stops = false;
    };
    std::map<std::string, kind> lacking;  // keyword -> what the area holds of it
    for (auto& [up, listed] : files) {
        size_t dot = up.find_last_of('.');
        archive_unpacker u;
        if (dot == std::string::npos || !unpacker_of(up.substr(dot + 1), u)) continue;
        if (*u.keyword && !(*u.keyword)->empty()) continue;
        kind& k = lacking[u.key_name];
        std::string ext = up.substr(dot + 1);
        if (k.first.empty()) k.first = listed;
        if (std::find(k.exts.begin(), k.exts.end(), ext) == k.exts.end()) k.exts.push_back(ext);
        k.stops = u.keyword != &FN_ARCHIVE;
    }
    for (auto& [keyword, k] : lacking)
        note_profile(keyword, "area " + number + " holds " + joined(k.exts) + " archives (" + visible(k.first) +
                                  (k.stops ? "), and -D and -E stop at them: " : "), and their FILE_ID.DIZ is never read: ") +
                                  keyword + " is not set");
}

// Entries written more than once (in any spelling): one line per name,
// naming the lines of FILES.BBS that hold it.
struct entry_lines {
    std::string first;                              // as first written
    std::vector<std::pair<int, std::string>> seen;  // line number, spelling
};
void check_repeated_entries(const std::string& number, const std::vector<entry_lines>& names) {
    for (auto& n : names) {
        if (n.seen.size() < 2) continue;
        std::vector<std::string> lines;
        std::string other;  // a spelling that differs from the first
        for (auto& [line, spelling] : n.seen) {
            lines.push_back(std::to_string(line));
            if (other.empty() && spelling != n.first) other = spelling;
        }
        std::string where = " (FILES.BBS lines " + joined(lines) + ")";
        if (!other.empty())
            note(number, other, "differs only in case from the entry " + n.first + where);
        else
            note(number, n.first, "an entry written " + std::to_string(n.seen.size()) + " times" + where);
    }
}

// With EQUATE_SIMILAR_EXT the listing gives a file the entry of a file of
// the same name with a similar extension (both pictures, or both archives).
bool similar_entry(const std::string& file, const std::map<std::string, std::string>& entries) {
    size_t dot = file.find('.');
    if (!EQUATE_SIMILAR_EXT || dot == std::string::npos || dot + 1 == file.size()) return false;
    std::string base = file.substr(0, dot + 1), ext = file.substr(dot + 1);
    const opt_text* list = nullptr;
    if (PICVIEWER_EXT && PICVIEWER_EXT->find(ext) != std::string::npos) list = &PICVIEWER_EXT;
    else if (ARCHIVER_EXT && ARCHIVER_EXT->find(ext) != std::string::npos) list = &ARCHIVER_EXT;
    if (!list) return false;
    for (int w = 1, n = txt_words(**list); w <= n; ++w)
        if (entries.count(base + txt_word(**list, w))) return true;
    return false;
}

// The host's mounts, read once, at the first area: from the file
// KCHECK_MOUNTINFO names, else the kernel's list.  Null when they cannot
// be read (said once; the areas' file systems are then not told).
const std::vector<mount_info>* host_mounts() {
    static std::vector<mount_info> mounts;
    static int state = 0;  // 0 not read yet, 1 read, -1 unreadable
    if (state == 0) {
        const char* named = std::getenv("KCHECK_MOUNTINFO");
        std::string path = named && *named ? named : "/proc/self/mountinfo", reason;
        state = read_mounts(path, mounts, &reason) ? 1 : -1;
        if (state < 0)
            std::fprintf(stderr, "kcheck: %s: %s: the areas' file systems are not told\n", path.c_str(),
                         reason.c_str());
    }
    return state > 0 ? &mounts : nullptr;
}

// The file system of an area's directory, and whether the lock Kestrel
// takes there reaches the other machines that share it.  Writers on other
// machines are beyond what this one can see (the check for a FILES.BBS
// held open looks at this machine's processes), so on a network mount they
// must take the area's lock; where the lock stays on this machine even
// that does not help, and that is a finding.
void check_file_system(const std::string& number, const std::string& dir, const std::string& host_dir) {
    const std::vector<mount_info>* mounts = host_mounts();
    const mount_info* m = mounts ? mount_of(*mounts, host_real_path(host_dir)) : nullptr;
    if (!m) return;
    mount_locks locks = locks_of(*m);
    std::string what = locks.reach == lock_reach::local    ? "local"
                       : locks.reach == lock_reach::server ? "locks reach the server"
                                                           : locks.why + ": locks stay on this machine";
    nlohmann::ordered_json value = {{"type", utf8_from_board_text(m->type)}, {"locks", lock_reach_name(locks.reach)}};
    if (!locks.why.empty()) value["why"] = locks.why;
    informed.push_back({number, dir, "filesystem", m->type + " (" + what + ")", value});
    if (locks.reach == lock_reach::server)
        informed.push_back({number, dir, "network",
                            "writers on other machines cannot be seen from here: each must hold the area's lock "
                            "(klock) while it writes FILES.BBS",
                            {}});
    else if (locks.reach == lock_reach::this_machine)
        note(number, dir,
             locks.why + ": a lock taken here does not reach the other machines, and their writers of FILES.BBS "
                         "cannot be seen from here");
}

// FILES.LCK, looked at as the lock would use it and never made: where it
// cannot be made or opened for writing, every writer takes the directory's
// lock alone, which keeps out only this machine's programs.
void check_lock_file(const std::string& number, const std::string& dir, const std::string& host_dir) {
    std::string why;
    if (!area_lock_usable(host_dir, &why))
        note(number, dir + AREA_LOCK_NAME, "cannot be used (" + why + "): the area is locked on this machine only");
}

void check_area(int area) {
    std::string number = txt_strip(filearea[area].number, 'B', ' '), dir = filearea[area].path;
    if (dir.empty()) return;
    dir = txt_upper(dir);
    if (dir.back() != '\\') dir += '\\';
    std::string bare = dir.size() > 3 ? dir.substr(0, dir.size() - 1) : dir;
    dos_find f{};
    if (dos_stat(bare, &f) != 0) {
        note(number, dir, "the directory does not exist");
        return;
    }
    if (!(f.attrib & DA_DIREC)) {
        note(number, dir, "not a directory");
        return;
    }
    if (std::string host; dos_to_host(bare, host, true)) {
        check_file_system(number, dir, host);
        check_lock_file(number, dir, host);
    }
    // The files the listing shows.
    std::map<std::string, std::string> files;  // upper case -> as listed
    for (int r = dos_findfirst(dir + "*.*", DA_DIREC, &f); r == 0; r = dos_findnext(&f))
        if (!(f.attrib & DA_DIREC)) files[txt_upper(f.name)] = f.name;
    dos_findclose(&f);
    std::string hidden;
    if (dos_unfit_names(dir, hidden)) {
        size_t i = 0;
        while (i < hidden.size()) {
            size_t e = hidden.find('\n', i);
            if (e == std::string::npos) e = hidden.size();
            std::string host = hidden.substr(i, e - i);
            // A case twin comes as "name (same DOS name as NAME)".
            const std::string twin = " (same DOS name as ";
            size_t at = host.rfind(twin);
            if (at != std::string::npos && host.back() == ')')
                note(number, host.substr(0, at),
                     "a host name the listing hides (a case twin of " +
                         host.substr(at + twin.size(), host.size() - at - twin.size() - 1) + ")");
            else
                note(number, host, "a host name the listing hides (no DOS 8.3 name)");
            i = e + 1;
        }
    } else {
        note(number, dir, "the directory cannot be read");
        return;
    }
    if (files.count("KESTREL$.TMP")) note(number, dir + "KESTREL$.TMP", "left by an interrupted run");
    if (!is_junk_area(area)) check_unpackers(number, files);  // runs over all areas pass the junk area by
    std::string text;
    if (dos_read_all(dir + "FILES.BBS", text, nullptr) != 0) {
        if (dos_errno != DOSERR_FILE_NOT_FOUND) {
            note(number, dir + "FILES.BBS", std::string("cannot be read: ") + dos_error_text());
            return;
        }
    }
    // The lines as Kestrel reads them.
    std::map<std::string, std::string> entries;  // upper-case name -> as written
    std::map<std::string, size_t> place;         // upper-case name -> its place in `lines_of`
    std::vector<entry_lines> lines_of;
    filesbbs_dialect dialect;
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line;
    entry_line e;
    int lineno = 0;
    while (next_filesbbs_line(c, line, nullptr)) {
        ++lineno;
        if (!parse_entry_line(line, e)) continue;
        std::string where = dir + "FILES.BBS line " + std::to_string(lineno);
        if (line.size() > 1026) {
            note(number, where, "longer than 1026 characters: the area cannot be read (listed empty, or failed in a batch run)");
            continue;
        }
        std::string trimmed = line;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        if (trimmed.size() > size_t(MAX_FILESBBS_LINE))
            note(number, where, "longer than MAX_FILESBBS_LINE: a run asks, then cuts it");
        parse_entry_line(trimmed, e);
        dialect_add(dialect, trimmed, e);
        const std::string& name = e.name;
        if (!dos_listed_name(name, nullptr)) {
            note(number, visible(name), "not a DOS file name: it can only be a missing entry");
            continue;
        }
        std::string up = txt_upper(name);
        if (lineno == 1 && !files.count(up) && name.find('.') == std::string::npos) {
            // A title line: its first word names no file, yet it reads as an entry.
            note(number, where, "read as an entry for " + name + ", a file that is not there (a title line?)");
            entries.emplace(up + '\n', name);  // neither missing nor a twin
            continue;
        }
        entries.emplace(up, name);
        auto [at, fresh] = place.emplace(up, lines_of.size());
        if (fresh) lines_of.push_back({name, {}});
        lines_of[at->second].seen.push_back({lineno, name});
    }
    check_repeated_entries(number, lines_of);
    for (auto& en : entries)
        if (en.first.find('\n') == std::string::npos && !files.count(en.first))
            note(number, en.second, "an entry whose file is missing");
    for (auto& [file, listed] : files) {
        if (area_own_file(file)) continue;
        if (!entries.count(file) && !similar_entry(file, entries)) note(number, listed, "a file without an entry");
    }
    // DESCRIPT.ION is only read: its lines that name no file are said.
    std::vector<descript_entry> ion;
    bool has_ion = read_descript_ion(dir, ion);
    for (auto& d : ion)
        if (!files.count(txt_upper(d.name))) note(number, dir + "DESCRIPT.ION: " + visible(d.name), "names a missing file");
    // What the area's lines are written in: information, not a finding.
    std::string parts;
    auto part = [&](const std::string& p) { parts += (parts.empty() ? "" : ", ") + p; };
    if (dialect.uses_counters()) part("counters [" + std::string(size_t(std::max(dialect.counter_digits, 1)), '0') + "]");
    if (dialect.uses_columns()) {
        const char* order[] = {"MM-DD-YY", "DD-MM-YY", "YY-MM-DD"};
        part(std::string("size/date ") + order[dialect.date_order()]);
    }
    if (dialect.quoted) part("quoted names");
    if (has_ion) part("DESCRIPT.ION");
    if (!parts.empty()) informed.push_back({number, dir, "dialect", parts, {}});
}

// Leftovers of killed runs: scratch directories and swap files.
void check_leftovers(const std::string& where, const char* prefix, bool directories) {
    dos_find f{};
    for (int r = dos_findfirst(where + prefix, DA_DIREC | DA_HIDDEN, &f); r == 0; r = dos_findnext(&f)) {
        bool dir = f.attrib & DA_DIREC;
        if (dir == directories)
            note("-", where + f.name, directories ? "a scratch directory left by a killed run" : "a swap file left by a killed run");
    }
    dos_findclose(&f);
}

const char* const usage_text =
    "Usage: kcheck [--json]\n  Checks the board of the KESTREL.PRO beside it; changes nothing.\n"
    "       kcheck --areas HOSTDIR [--fidoconfig FILE]\n"
    "  Prints a FILEAREA line for each directory at or below HOSTDIR with a FILES.BBS or DESCRIPT.ION.\n";

// A start without a profile: the usage, and where to begin.
void show_the_way() {
    std::fputs(usage_text, stdout);
    print_model_profile_line();
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const char *areas = nullptr, *fidoconfig = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--areas") == 0 && i + 1 < argc && !areas) {
            areas = argv[++i];
        } else if (std::strcmp(argv[i], "--fidoconfig") == 0 && i + 1 < argc && !fidoconfig) {
            fidoconfig = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kcheck version %s\n", KESTREL_VERSION);
            return 0;
        } else {
            std::fputs(usage_text, stderr);
            return 2;
        }
    }
    if ((areas && json) || (fidoconfig && !areas)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    dos_init();
    if (areas) return print_area_lines(areas, fidoconfig ? fidoconfig : "");
    // The profile's questions: go on, and report below.
    std::string home;
    if (!open_headless({.argv0 = argv[0], .program = "kcheck", .failed_code = 2, .no_profile = show_the_way,
                        .if_areactl_missing = AREACTL_MISSING_LEFT_UNREAD},
                       &home))
        return 2;
    if (AREACTL && !dos_exists(*AREACTL))
        note_profile("AREACTL", *AREACTL + ": the area control file does not exist (its areas are not checked)");

    std::set<std::string> roots;
    // What the profile names: the files a run opens, the junk area, the
    // index groups.
    check_named_file("FN_UL_LOG", FN_UL_LOG, "the upload log");
    check_named_file("FN_JUNK_LOG", FN_JUNK_LOG, "the junk log");
    check_named_file("FILEIDEX_FN_HEADER", FILEIDEX_FN_HEADER, "the header of FILEIDEX.LST (-L stops)");
    check_named_file("KESTREL.DOC", home + "KESTREL.DOC", "the help file (F1)");
    if (JUNK_FILEAREA != "-1") {
        int junk = -1;
        for (int a = 0; a < num_filearea && junk < 0; ++a)
            if (is_junk_area(a)) junk = a;
        if (junk < 0)
            note_profile("JUNK_FILEAREA", JUNK_FILEAREA + ": no area has this number");
        else if (std::string dir = filearea[junk].path; !dos_exists(dir.size() > 3 ? dir.substr(0, dir.size() - 1) : dir))
            note_profile("JUNK_FILEAREA", dir + ": the junk area's directory does not exist");
    }
    for (int g = 1; g <= 9; ++g) {
        if (!index_groups[g]) continue;
        std::vector<std::string> unknown;
        for (int w = 1, n = txt_words(*index_groups[g]); w <= n; ++w) {
            std::string number = txt_word(*index_groups[g], w);
            bool known = false;
            for (int a = 0; a < num_filearea && !known; ++a) known = number == filearea[a].number;
            if (!known) unknown.push_back(number);
        }
        if (!unknown.empty())
            note_profile("FILEIDEX_GROUP_" + std::to_string(g),
                         (unknown.size() == 1 ? "names an area that does not exist: " : "names areas that do not exist: ") +
                             joined(unknown));
    }
    for (int a = 0; a < num_filearea; ++a) {
        std::string path = filearea[a].path;
        check_area(a);
        if (path.size() >= 3 && path[1] == ':') roots.insert(txt_upper(path.substr(0, 3)));
    }
    for (auto& root : roots) check_leftovers(root, "KZ*", true);
    check_leftovers(home, "KS*.SWP", false);

    for (auto& i : informed) {
        if (json) {
            nlohmann::ordered_json line;
            line["area"] = utf8_from_board_text(i.area);
            line["file"] = utf8_from_board_text(i.dir);
            line[i.key] = i.value.is_null() ? nlohmann::ordered_json(utf8_from_board_text(i.text)) : i.value;
            std::printf("%s\n", line.dump().c_str());
        } else
            std::printf("%s\t%s\t%s: %s\n", visible(i.area).c_str(), visible(i.dir).c_str(), i.key.c_str(),
                        visible(i.text).c_str());
    }
    // The profile's findings first, then the areas' in their order.
    std::stable_partition(found.begin(), found.end(), [](const finding& f) { return f.profile; });
    for (auto& f : found) {
        if (json) {
            // Names are the board's bytes: valid UTF-8 as it is, the rest
            // read as code page 437, so that every line is valid JSON.
            nlohmann::ordered_json line;
            if (f.profile) {
                line["kind"] = "profile";
                line["keyword"] = utf8_from_board_text(f.file);
            } else {
                line["area"] = utf8_from_board_text(f.area);
                line["file"] = utf8_from_board_text(f.file);
            }
            line["reason"] = utf8_from_board_text(f.reason);
            std::printf("%s\n", line.dump().c_str());
        } else
            std::printf("%s\t%s\t%s\n", visible(f.area).c_str(), visible(f.file).c_str(), visible(f.reason).c_str());
    }
    return found.empty() ? 0 : 1;
}
