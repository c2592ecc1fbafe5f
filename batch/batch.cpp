// The batch driver.
#include "batch/batch.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "batch/fileidex.h"
#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/dry_run.h"
#include "listing/history.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "ops/desc_tools.h"
#include "ops/executor.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"
#include "ops/actions.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

bool opt_file_desc, opt_picture_size, opt_inherit, opt_sort, opt_all_subdirs, opt_all_files, opt_dry_run;
int index_group = 0;
std::string out_dir;

void batch_options_reset() {
    opt_file_desc = opt_picture_size = opt_inherit = opt_sort = opt_all_subdirs = opt_all_files = opt_dry_run = false;
    index_group = 0;
    out_dir.clear();
}

bool area_in_index_group(int area, int group_number) {
    if (group_number == 0) return true;
    const opt_text& group = index_groups[group_number];
    if (!group) return false;
    for (int w = 1, n = txt_words(*group); w <= n; ++w)
        if (txt_word(*group, w) == filearea[area].number) return true;
    return false;
}

namespace {

// What a run over all areas did, for its last line.
struct run_totals {
    int areas = 0, inherited = 0, imported = 0, sized = 0, sorted = 0;
};
run_totals totals;

// A row's description as it stands, or none.
bool row_description(int row, std::string& desc) {
    bool own = false;
    int i = find_description(row, &own);
    if (i < 0) return false;
    desc = filesbbs[i].desc;
    return true;
}

// Runs one operation on a row; true when it changed the row's description.
bool changed_description(int code, int row) {
    std::string before, after;
    bool had = row_description(row, before);
    run_operation(code, row, false);
    bool has = row_description(row, after);
    return has && (!had || before != after);
}

// The run's options that change FILES.BBS, as the diff's label names them.
std::string options_shown() {
    if (opt_file_desc && opt_picture_size && opt_inherit && opt_sort) return "-E";
    std::string out;
    for (auto [on, name] : {std::pair{opt_file_desc, "-D"}, {opt_picture_size, "-K"}, {opt_inherit, "-I"}, {opt_sort, "-S"}})
        if (on) out += (out.empty() ? "" : " ") + std::string(name);
    return out;
}

void process_directory(index_report& report, bool in_group) {
    std::printf("Processing directory: %s\n", cur_dir.c_str());
    std::fflush(stdout);
    if (opt_all_files && !in_group) return;
    // A directory that is not there: say so, rather than fail at the first write.
    std::string dir = cur_dir;
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    dos_find f{};
    if (dos_stat(dir, &f) != 0 || !(f.attrib & DA_DIREC))
        fatal_box("Could not read directory %s:\n%s", cur_dir.c_str(),
                  dos_stat(dir, &f) != 0 ? "it does not exist" : "it is not a directory");
    bool never_ask = false;
    // A sort alone looks at no rows of missing files: none are made.
    listing_missing_rows = !opt_sort || opt_inherit || opt_picture_size || opt_file_desc || opt_all_files;
    load_listing(never_ask);
    listing_missing_rows = true;
    // Counted for the summary only when the area's work is written.
    run_totals done;
    long replaced = filesbbs_replace_count;
    if (opt_inherit) {
        std::string d;
        int without = 0;
        for (int row = 0; row < num_filelist; ++row) without += !row_description(row, d);
        inherit_all();
        for (int row = 0; row < num_filelist; ++row) without -= !row_description(row, d);
        done.inherited = without;
    }
    for (int row = 0; row < num_filelist; ++row) {
        if ((opt_picture_size || opt_file_desc) && filelist[row].state == FL_NOT_IN_DIR) {
            // An entry whose file is missing: nothing to read, nothing is run.
            std::fprintf(stderr, "%s: no such file, skipped\n",
                         printable(shown_name(cur_dir + row_file_name(row))).c_str());
            if (opt_all_files) index_entry(report, row);
            continue;
        }
        if (opt_picture_size && changed_description(act_picture_size_highlighted, row)) ++done.sized;
        if (opt_file_desc && changed_description(act_file_id_highlighted, row)) ++done.imported;
        if (opt_all_files) index_entry(report, row);
    }
    // The area's steps are written once, here (a batch run holds every
    // rewrite back): an area that fails on the way keeps its FILES.BBS.
    if (opt_inherit || opt_picture_size || opt_file_desc || opt_sort) UPDATE_THIS_FILESBBS();
    update_pending = false;
    // FILES.BBS is written in name order: with -S, a file that was replaced is sorted.
    if (opt_sort && filesbbs_replace_count != replaced) done.sorted = 1;
    // What changed, and where the history keeps it.
    area_counts counts;
    if (filesbbs_replace_count != replaced && history_counts(filesbbs_path, counts)) {
        std::string id = history_run_id();
        std::printf("%s: %d added, %d changed, %d removed%s\n", cur_dir.c_str(), counts.added, counts.changed,
                    counts.removed, id.empty() ? "" : (" (history " + id + ")").c_str());
        std::fflush(stdout);
    }
    totals.inherited += done.inherited;
    totals.imported += done.imported;
    totals.sized += done.sized;
    totals.sorted += done.sorted;
}

// A fatal condition in one area of a run over all areas ends that area
// only: the exit hook brings it back here.
struct area_failed {
    int code;
};
[[noreturn]] void end_area(int code) { throw area_failed{code}; }

bool process_guarded(index_report& report, bool in_group) {
    proc_set_exit_hook(end_area);
    error_box_fatal_ending("\nThis area is left as it was; the run goes on.");
    bool ok = true;
    try {
        process_directory(report, in_group);
    } catch (const area_failed&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        // What was read of the area goes first: room enough to say so.
        ok = false;
        filesbbs_on_disk = filesbbs_disk_state{};
        std::string().swap(filesbbs_header);
        filesbbs_free_table();
        max_filesbbs = 0;
        num_filesbbs = -1;
        try {
            fatal_box("Machine storage exhausted reading %s.", filesbbs_path.c_str());
        } catch (const area_failed&) {
        }
    }
    if (!ok) {
        update_pending = false;
        while (Pu_save.top >= 0) Pu_save.pop();
    }
    proc_set_exit_hook(nullptr);
    error_box_fatal_ending(nullptr);
    return ok;
}

// Whether the index group of -L<n> names an area that exists; each it
// names that does not is said on the error stream.
bool index_group_has_areas() {
    if (index_group == 0) return true;
    const opt_text& group = index_groups[index_group];
    int found = 0;
    for (int w = 1, n = group ? txt_words(*group) : 0; w <= n; ++w) {
        std::string number = txt_word(*group, w);
        bool exists = false;
        for (int a = 0; a < num_filearea - 1 && !exists; ++a) exists = number == filearea[a].number;
        if (exists) ++found;
        else std::fprintf(stderr, "Index group %d: no file area %s\n", index_group, number.c_str());
    }
    if (!found) std::fprintf(stderr, "Index group %d names no file area\n", index_group);
    std::fflush(stderr);
    return found > 0;
}

// The output directory of -O, made (each missing level) before any area is
// read; one that cannot be made ends the run, named.
void make_out_dir() {
    if (out_dir.empty() || out_dir.back() == ':') return;
    std::string dir = out_dir.substr(0, out_dir.size() - 1), full;
    if (!dos_fullpath(dir, full)) fatal_box("Could not create the output directory %s:\n%s", out_dir.c_str(), dos_error_text());
    for (size_t at = 3; at <= full.size(); ++at) {
        if (at < full.size() && full[at] != '\\') continue;
        std::string level = full.substr(0, at);
        dos_find f{};
        if (dos_stat(level, &f) == 0 && (f.attrib & DA_DIREC)) continue;
        if (dos_mkdir(level) != 0)
            fatal_box("Could not create the output directory %s:\n%s", out_dir.c_str(), dos_error_text());
    }
}

}  // namespace

int run_batch() {
    index_report report;
    totals = run_totals();
    if (opt_dry_run) {
        show_changes_instead("after " + options_shown());
        report.report.kind = REPORT_SHOWN;
    } else {
        make_out_dir();
    }
    std::printf("Batch functions being performed: ");
    if (opt_sort) std::printf("SORT ");
    if (opt_picture_size) std::printf("PICTURE_SIZE ");
    if (opt_file_desc) std::printf("FILE_DESC ");
    if (opt_inherit) std::printf("INHERIT ");
    if (opt_all_files) std::printf("ALL_FILES=%d ", index_group);
    if (opt_all_subdirs) std::printf("ALL_SUBDIRS");
    std::printf("\n");
    std::fflush(stdout);
    // The banner's line is ended before an index that cannot be opened is
    // reported on the error stream.
    if (opt_all_files) {
        if (!index_group_has_areas()) {
            index_left_as_it_was();
            return EXIT_FATAL;
        }
        sort_key = sort_name;
        index_open(report);
    }
    defer_update = true;
    int failed = 0;
    if (opt_all_subdirs) {
        for (int a = 0; a < num_filearea - 1; ++a) {
            if (is_junk_area(a)) continue;
            // An area whose path is too long was named in the message; the others go on.
            ++totals.areas;
            if (!set_listing_dir(filearea[a].path)) {
                ++failed;
                continue;
            }
            cur_dir = txt_upper(cur_dir);
            bool in_group = false;
            if (opt_all_files) {
                in_group = area_in_index_group(a, index_group);
                if (in_group) index_area_heading(report, a);
            }
            if (!process_guarded(report, in_group)) ++failed;
        }
    } else {
        try {
            process_directory(report, false);
        } catch (const std::bad_alloc&) {
            filesbbs_on_disk = filesbbs_disk_state{};
            fatal_box("Machine storage exhausted reading %s.", filesbbs_path.c_str());
        }
    }
    bool index_written = true;
    if (opt_all_files) {
        std::printf("Total number of files = %d\n", report.count);
        std::fflush(stdout);
        index_written = index_close(report);
    }
    const char* dry = opt_dry_run ? " (dry run: nothing written)" : "";
    if (opt_all_subdirs && (opt_file_desc || opt_picture_size || opt_inherit || opt_sort))
        std::printf("Done: %d areas, %d entries inherited, %d descriptions imported, %d picture sizes written, %d files "
                    "sorted, %d areas failed%s\n",
                    totals.areas, totals.inherited, totals.imported, totals.sized, totals.sorted, failed, dry);
    else if (opt_dry_run)
        std::printf("Done%s\n", dry);
    std::fflush(stdout);
    if (!index_written) return EXIT_FATAL;
    if (!failed) return 0;
    std::fprintf(stderr, "%d area%s failed and %s left as %s; see the messages above.\n", failed,
                 failed == 1 ? "" : "s", failed == 1 ? "was" : "were", failed == 1 ? "it was" : "they were");
    std::fflush(stderr);
    return EXIT_FATAL;
}
