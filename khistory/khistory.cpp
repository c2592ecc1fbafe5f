// khistory: the board's history of changes to FILES.BBS, read and taken
// back.  The one toolbox program that writes FILES.BBS, and only through
// undo, by the same write path and lock as Kestrel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "core/text_diff.h"
#include "listing/dry_run.h"
#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "listing/history.h"
#include "listing/undo.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/history_store.h"
#include "platform/process.h"
#include "startup/headless.h"
#include "startup/profile.h"

namespace {

// What main hands back to the shell. EXIT_NOT_ALL_BACK comes from undo alone, once anything has
// been named as left as it was. EXIT_BAD_CALL also covers a profile that does not open, a home
// that is not found and a run whose record cannot be read.
enum { EXIT_DONE = 0, EXIT_NOT_ALL_BACK = 1, EXIT_BAD_CALL = 2 };

const char* const usage_text =
    "Usage: khistory list [--json]\n"
    "       khistory show RUN [--json]\n"
    "       khistory undo RUN [--area N]... [--dry-run]\n"
    "  The board's history of changes to FILES.BBS (HISTORY/ beside the KESTREL.PRO beside it):\n"
    "  the runs kept, what one run changed, and that run's changes taken back.\n";

// Leaves the program through std::exit, so callers need no return after it. An empty `why` prints
// the usage text alone.
[[noreturn]] void usage_error(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "khistory: %s\n", why.c_str());
    std::fputs(usage_text, stderr);
    std::exit(EXIT_BAD_CALL);
}

// Handed to open_headless as its no_profile callback. It writes to standard output, unlike
// usage_error, which writes to standard error.
void show_the_way() {
    std::fputs(usage_text, stdout);
    print_model_profile_line();
    std::fflush(stdout);
}

// The board text of an area's file in UTF-8, for JSON.
std::string utf8_of(const std::string& line, int cs) {
    return cs == CS_UTF8 ? utf8_from_board_text(line) : text_convert(line, cs, CS_UTF8);
}

// For example "2 added, 0 changed, 1 removed". The count of reordered entries is not in this text;
// only show --json gives it.
std::string counts_text(const area_counts& c) {
    return std::to_string(c.added) + " added, " + std::to_string(c.changed) + " changed, " +
           std::to_string(c.removed) + " removed";
}

// One record per run, in the order history_runs gives them. The exit code is EXIT_DONE even when
// there are no runs.
int list_runs(const std::string& home, bool json) {
    // Made an array from the start, so that a board without runs prints [] and not null.
    nlohmann::json all = nlohmann::json::array();
    for (const std::string& id : history_runs(home)) {
        run_record r;
        // A run whose record cannot be read is passed over without a word, and the rest are still
        // listed.
        if (!read_run_record(home, id, r)) continue;
        area_counts total = run_counts(r);
        if (json) {
            all.push_back({{"id", id},
                           {"started", r.started},
                           {"ended", r.ended.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ended)},
                           {"command", utf8_from_board_text(r.command)},
                           {"user", r.user},
                           {"areas", r.areas.size()},
                           {"added", total.added},
                           {"changed", total.changed},
                           {"removed", total.removed}});
            continue;
        }
        // The fields are parted by tabs, and the note on a run without an end is one more field at
        // the line's end. The command is the user's own text, so its control bytes are escaped
        // before it is printed.
        std::printf("%s\t%s\t%s\t%zu area%s\t%s%s\n", id.c_str(), r.started.c_str(),
                    escape_control_bytes(utf8_from_board_text(r.command)).c_str(), r.areas.size(),
                    r.areas.size() == 1 ? "" : "s", counts_text(total).c_str(),
                    r.ended.empty() ? "\tdid not end (killed, or still running)" : "");
    }
    if (json) std::printf("%s\n", all.dump(2).c_str());
    return EXIT_DONE;
}

int show_run(const std::string& home, const run_record& r, bool json) {
    if (json) {
        nlohmann::json areas = nlohmann::json::array();
        for (const area_record& a : r.areas) {
            // The character set is taken from the copy the run kept, not from the FILES.BBS of
            // today, which may have changed since. It then holds for all the names and lines of
            // this area.
            int cs = filesbbs_charset_of(run_copy(home, r, a));
            nlohmann::json changes = nlohmann::json::array();
            for (const entry_change& c : a.changes) {
                nlohmann::json old_lines = nlohmann::json::array(), new_lines = nlohmann::json::array();
                for (const std::string& l : c.old_lines) old_lines.push_back(utf8_of(l, cs));
                for (const std::string& l : c.new_lines) new_lines.push_back(utf8_of(l, cs));
                // Whatever is neither added nor changed is written as removed, so a new kind of
                // change would need its own case here.
                changes.push_back({{"kind", c.kind == ENTRY_ADDED ? "added" : c.kind == ENTRY_CHANGED ? "changed" : "removed"},
                                   {"name", utf8_of(c.name, cs)},
                                   {"old", old_lines},
                                   {"new", new_lines}});
            }
            areas.push_back({{"filesbbs", a.target},
                             {"added", a.counts.added},
                             {"changed", a.counts.changed},
                             {"removed", a.counts.removed},
                             {"reordered", a.counts.reordered},
                             {"changes", changes}});
        }
        nlohmann::json files = nlohmann::json::array();
        for (const std::string& f : r.files) files.push_back(utf8_from_board_text(f));
        nlohmann::json out = {{"id", r.id},
                              {"program", r.program},
                              {"command", utf8_from_board_text(r.command)},
                              {"user", r.user},
                              {"started", r.started},
                              {"ended", r.ended.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ended)},
                              {"areas", areas},
                              {"files", files}};
        std::printf("%s\n", out.dump(2).c_str());
        return EXIT_DONE;
    }
    // The text form is built by run_changes_text, which gets terminal_text as the way to turn each
    // line into what the terminal shows. It is written by length, so a NUL byte in it would not
    // cut it short.
    std::string text = run_changes_text(home, r, [](std::string_view line, int cs) { return terminal_text(line, cs); });
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_DONE;
}

// Works in three steps: the areas asked for are looked up, then either a dry run or a history run
// of its own is set up, then each area of the record is edited. The undo is thus itself recorded
// as a run. The code returned is EXIT_NOT_ALL_BACK as soon as one thing was not taken back.
int undo_run(const std::string& home, const run_record& r, const std::vector<std::string>& only, bool dry,
             int argc, char** argv) {
    // The areas asked for, by number, as FILES.BBS paths.
    std::vector<std::string> targets;
    for (const std::string& n : only) {
        int found = -1;
        // The first area with the number wins. Blanks in the profile's number and the case of
        // letters do not count.
        for (int a = 0; a < num_filearea && found < 0; ++a)
            if (txt_upper(txt_strip(filearea[a].number, 'B', ' ')) == txt_upper(n)) found = a;
        // Ends the program before history_begin and before any edit, so a mistyped number leaves
        // every area untouched, even when other --area numbers were good.
        if (found < 0) usage_error("there is no area \"" + n + "\"");
        // Put in upper case because the record's target is too when the two are compared below.
        targets.push_back(txt_upper(std::string(filearea[found].path) + "FILES.BBS"));
    }
    // This choice must come before the first edit_filesbbs. A dry run begins no history, and so
    // neither asks for counts nor finishes one further down.
    if (dry) {
        show_changes_instead("after khistory undo " + r.id);
    } else {
        history_setup h;
        h.home = home;
        h.days = HISTORY_DAYS;
        h.required = HISTORY_DAYS_GIVEN;
        h.program = "khistory";
        h.command = history_command_line(argc, argv);
        history_begin(h);
    }
    int code = EXIT_DONE;
    // Prints one thing that was not taken back and lowers the exit code with it, so the message
    // and the code cannot disagree.
    auto named = [&](const std::string& line) {
        std::printf("%s\n", escape_control_bytes(utf8_from_board_text(line)).c_str());
        code = EXIT_NOT_ALL_BACK;
    };
    for (const area_record& a : r.areas) {
        // No targets means no --area was given, and then every area of the run is taken.
        if (!targets.empty() && std::find(targets.begin(), targets.end(), txt_upper(a.target)) == targets.end()) continue;
        std::string before = run_copy(home, r, a);
        std::vector<std::string> kept;
        // Works on the text that edit_filesbbs hands it, not on one read earlier, so later changes
        // to the file are seen. `kept` is assigned, not added to, so it holds the outcome of the
        // last call only.
        text_edit edit = [&](const std::string& now) {
            undo_result u = undo_area(now, a, before, r.files, [](const std::string& path) { return dos_exists(path); });
            kept = u.kept;
            return u.text;
        };
        std::string why;
        // A failure is named and the loop goes on: one area that cannot be written does not hold
        // back the others.
        if (!edit_filesbbs(a.target, edit, why)) {
            named(a.target + ": not taken back: " + why);
            continue;
        }
        for (const std::string& k : kept) named(k);
        area_counts c;
        if (!dry && history_counts(a.target, c))
            std::printf("%s: %s (history %s)\n", a.target.c_str(), counts_text(c).c_str(), history_run_id().c_str());
    }
    // Undo restores listings, not files. The prefix is eight characters long, so "Erased:
    // C:\A.ZIP" is named as C:\A.ZIP. The list belongs to the whole run, so --area does not narrow
    // it.
    for (const std::string& f : r.files)
        if (f.rfind("Erased: ", 0) == 0) named(f.substr(8) + " was erased by the run; not brought back");
    if (!dry) history_finish();
    std::fflush(stdout);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering also when the output goes to a pipe or file, so that finished lines come out
    // before a later question or error message.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::string verb, run_id;
    bool json = false, dry = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage_text, stdout);
            return EXIT_DONE;
        } else if (a == "--version") {
            std::printf("khistory version %s\n", KESTREL_VERSION);
            return EXIT_DONE;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--dry-run") {
            dry = true;
        } else if (a == "--area" && i + 1 < argc) {
            // As the last argument, --area has no number after it and falls through to the usage
            // error.
            only.push_back(argv[++i]);
        } else if (verb.empty() && (a == "list" || a == "show" || a == "undo")) {
            verb = a;
        } else if (!verb.empty() && verb != "list" && run_id.empty() && !a.empty() && a[0] != '-') {
            // The verb is taken once, so in "show list" the second word is a run's id. The verb
            // must come before the id, and a word starting with a dash is never taken as one.
            run_id = a;
        } else {
            usage_error("");
        }
    }
    // Checked after all arguments are read, since options may stand before the verb: "--json undo
    // 5" is only then known to be wrong.
    if (verb.empty() || (verb != "list" && run_id.empty()) || (json && verb == "undo") ||
        ((dry || !only.empty()) && verb != "undo"))
        usage_error("");

    dos_init();
    headless_start start;
    start.argv0 = argv[0];
    start.program = "khistory";
    start.failed_code = EXIT_BAD_CALL;
    start.no_profile = show_the_way;
    std::string dir;
    if (!open_headless(start, &dir)) return EXIT_BAD_CALL;
    // Its questions are answered as a batch run's: from standard input.
    con_open_headless();
    std::string home;
    if (!dos_to_host(dir, home, true)) {
        std::fprintf(stderr, "khistory: cannot find Kestrel's home %s\n", dir.c_str());
        return EXIT_BAD_CALL;
    }
    if (verb == "list") return list_runs(home, json);
    run_record r;
    // The record is read here for both show and undo, which can therefore count on a run that
    // exists.
    if (!read_run_record(home, run_id, r)) {
        std::fprintf(stderr, "khistory: no run %s in %s\n", run_id.c_str(), history_run_dir(home, "").c_str());
        return EXIT_BAD_CALL;
    }
    if (verb == "show") return show_run(home, r, json);
    return undo_run(home, r, only, dry, argc, argv);
}
