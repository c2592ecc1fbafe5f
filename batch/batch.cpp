// The batch driver.
#include "batch/batch.h"

#include <cstdio>
#include <cstring>

#include "batch/fileidex.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "ops/desc_tools.h"
#include "ops/executor.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "ops/actions.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"
#include "core/text.h"

bool opt_file_desc, opt_picture_size, opt_inherit, opt_sort, opt_all_subdirs, opt_all_files;
int index_group = 0;
std::string out_dir;

void batch_options_reset() {
    opt_file_desc = opt_picture_size = opt_inherit = opt_sort = opt_all_subdirs = opt_all_files = false;
    index_group = 0;
    out_dir.clear();
}

namespace {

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
    load_listing(never_ask);
    if (opt_inherit) inherit_all();
    for (int row = 0; row < num_filelist; ++row) {
        if (opt_picture_size) run_operation(act_picture_size_highlighted, row, false);
        if (opt_file_desc) run_operation(act_file_id_highlighted, row, false);
        if (opt_all_files) index_entry(report, row);
    }
    if (opt_inherit || opt_picture_size || opt_file_desc || opt_sort) UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
    update_pending = false;
}

bool in_index_group(int area) {
    if (index_group == 0) return true;
    const opt_text& group = index_groups[index_group];
    if (!group) return false;
    for (int w = 1, n = txt_words(*group); w <= n; ++w)
        if (txt_word(*group, w) == filearea[area].number) return true;
    return false;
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
        update_pending = false;
        while (Pu_save.top >= 0) Pu_save.pop();
    }
    proc_set_exit_hook(nullptr);
    error_box_fatal_ending(nullptr);
    return ok;
}

}  // namespace

int run_batch() {
    index_report report;
    std::printf("Batch functions being performed: ");
    if (opt_sort) std::printf("SORT ");
    if (opt_picture_size) std::printf("PICTURE_SIZE ");
    if (opt_file_desc) std::printf("FILE_DESC ");
    if (opt_inherit) std::printf("INHERIT ");
    if (opt_all_files) {
        std::printf("ALL_FILES=%d ", index_group);
        sort_key = sort_name;
        index_open(report);
    }
    if (opt_all_subdirs) std::printf("ALL_SUBDIRS");
    std::printf("\n");
    std::fflush(stdout);
    defer_update = true;
    int failed = 0;
    if (opt_all_subdirs) {
        for (int a = 0; a < num_filearea - 1; ++a) {
            if (JUNK_FILEAREA == filearea[a].number) continue;
            // An area whose path is too long was named in the message; the others go on.
            if (!set_listing_dir(filearea[a].path)) {
                ++failed;
                continue;
            }
            cur_dir = txt_upper(cur_dir);
            bool in_group = false;
            if (opt_all_files) {
                in_group = in_index_group(a);
                if (in_group) index_area_heading(report, a);
            }
            if (!process_guarded(report, in_group)) ++failed;
        }
    } else {
        process_directory(report, false);
    }
    if (opt_all_files) {
        std::printf("Total number of files = %d\n", report.count);
        index_close(report);
    }
    std::fflush(stdout);
    if (!failed) return 0;
    std::fprintf(stderr, "%d area%s failed and %s left as %s; see the messages above.\n", failed,
                 failed == 1 ? "" : "s", failed == 1 ? "was" : "were", failed == 1 ? "it was" : "they were");
    std::fflush(stderr);
    return EXIT_FATAL;
}
