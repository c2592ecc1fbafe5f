// Program entry: start-up, the command line, and the end.
#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/batch.h"
#include "core/tables.h"
#include "listing/history.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "shell/mainloop.h"
#include "ui/window.h"
#include "startup/areactl.h"
#include "startup/colours.h"
#include "startup/demo.h"
#include "startup/profile.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

bool is_opt(const std::string& a, char letter) {
    return a.size() == 2 && (a[0] == '-' || a[0] == '/') && a[1] == letter;
}

}  // namespace

void print_usage() {
    std::printf("\nKESTREL: The Kestrel File Area Manager  Version=%s\n\n", KESTREL_VERSION);
    std::printf("Syntax: %s <opts> <filespec>\n\n", "KESTREL");
    std::printf("   -DEMO : Demo mode.  Gives basic idea of features but no set-up required.\n\n");
    std::printf("Batch Mode Opts (when no opts are present, use normal interactive mode):\n");
    std::printf("   -D : Get desc. from FILE_ID.DIZ files in archives and add to FILES.BBS\n");
    std::printf("   -K : Determine picture sizes and add to FILES.BBS\n");
    std::printf("   -I : Inherit all files in directory and add to FILES.BBS\n");
    std::printf("   -S : Sort FILES.BBS by filename\n");
    std::printf("   -E : Perform all batch mode options above on a directory\n");
    std::printf("   -R : Perform any options above on all directories\n");
    std::printf("   -L<n> : Create FILEIDEX.LST.  Optional 'n' is group number.\n");
    std::printf("   -H : Display this help\n");
    std::printf("   -Oout_dir : Output directory for reports and FILEIDEX.LST\n\n");
    std::printf("filespec : specifies which directory to process\n\n");
    std::printf("Notes:  * Your %s.PRO profile must be in same directory as the EXE file\n", "KESTREL");
    std::printf("        * You may use a '/' character instead of the '-'\n");
}

namespace {

// A start without a profile: the usage, and where to begin.
void show_the_way() {
    print_usage();
    print_model_profile_line();
    std::fflush(stdout);
}

bool asks_for_help(const char* a) {
    std::string u = txt_upper(a);
    return u == "-H" || u == "/H" || std::strcmp(a, "--help") == 0;
}

// Kestrel's home on the host: the profile's directory.
void start_history(int argc, char** argv) {
    history_setup h;
    h.home = history_home_of(profile_path);
    h.days = HISTORY_DAYS;
    h.required = HISTORY_DAYS_GIVEN;
    std::string prog = argv[0];
    h.program = prog.substr(prog.find_last_of('/') + 1);
    h.command = history_command_line(argc, argv);
    history_begin(h);
}

}  // namespace

bool read_options(int argc, char** argv, bool* usage_asked) {
    bool wrong = false, have_spec = false;
    *usage_asked = false;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = txt_upper(argv[i]);
        bool dash = !a.empty() && (a[0] == '-' || a[0] == '/');
        if (std::strcmp(argv[i], "--dry-run") == 0 && !have_spec) {
            opt_dry_run = true;
        } else if (is_opt(a, 'D')) {
            defer_update = opt_file_desc = true;
        } else if (a.size() >= 1 && a.substr(1) == "DEMO") {
            // demonstration mode was decided from the first argument
        } else if (asks_for_help(argv[i])) {
            *usage_asked = true;
        } else if (is_opt(a, 'K')) {
            defer_update = opt_picture_size = true;
        } else if (is_opt(a, 'I')) {
            defer_update = opt_inherit = true;
        } else if (is_opt(a, 'S')) {
            defer_update = opt_sort = true;
        } else if (is_opt(a, 'R')) {
            defer_update = opt_all_subdirs = true;
        } else if (dash && a.size() >= 2 && a[1] == 'L') {
            defer_update = opt_all_files = opt_all_subdirs = true;
            index_group = a.size() >= 3 && a[2] >= '0' && a[2] <= '9' ? a[2] - '0' : 0;
        } else if (dash && a.size() >= 2 && a[1] == 'O') {
            std::string v = std::string(argv[i]).substr(2);
            size_t stop = v.find_first_of(" \n");
            if (stop != std::string::npos) v.resize(stop);
            v = txt_upper(v);
            if (!v.empty() && v.back() != '\\' && v.back() != ':') v += '\\';
            out = v;
        } else if (is_opt(a, 'E')) {
            defer_update = opt_file_desc = opt_picture_size = opt_inherit = opt_sort = opt_all_subdirs = true;
        } else if (!a.empty() && (std::isalpha(static_cast<unsigned char>(a[0])) || a[0] == '\\' || a[0] == '*') &&
                   i == argc - 1) {
            if (!set_listing_dir(a)) wrong = true;
            have_spec = true;
        } else {
            wrong = true;
        }
    }
    out_dir = out;
    if (opt_all_subdirs && have_spec) wrong = true;
    // A dry run is of a batch run.
    if (opt_dry_run && !(opt_file_desc || opt_picture_size || opt_inherit || opt_sort || opt_all_files)) wrong = true;
    if (wrong) std::fprintf(stderr, "\nIncorrect arguments were given to the program.\n");
    if (opt_all_files && (opt_file_desc || opt_inherit || opt_picture_size))
        std::fprintf(stderr, "\nYou call not specify the '-L' option with other options.\n");
    if (!have_spec) set_listing_dir("");
    return !wrong && !*usage_asked;
}

int kestrel_main(int argc, char** argv) {
    // Each line of standard output is out before anything that follows on the
    // error stream, also when both go to one log.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // The help and the version need no profile and no terminal.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestrel version %s\n", KESTREL_VERSION);
            return 0;
        }
        if (asks_for_help(argv[i])) {
            print_usage();
            std::fflush(stdout);
            return EXIT_USAGE;
        }
    }
    dos_init();
    proc_keep_freed_memory();
    // Files of ours that a signal must not leave behind.
    proc_install_signal_handlers();
    // 1. Where the operator was.
    start_drive = dos_get_drive();
    start_dir = "\\" + dos_getcurdir(0);
    // 2 and 3. The console, cleared and measured.
    std::string no_terminal;
    if (!con_open_terminal(&no_terminal)) con_open_headless();
    start_mode = con_get_mode();
    start_attr = con_get_attr();
    con_clear(start_attr);
    derive_geometry(con_rows());
    // 4. Colours.
    settings_colour_defaults();
    derive_attributes();
    // 5. Tables.
    tables_init();
    // 6. Demonstration mode.
    if (argc > 1) {
        std::string first = txt_upper(argv[1]);
        demo_mode = first.size() >= 1 && first.substr(1) == "DEMO";
    }
    // Without a profile beside the program (as the package installs it), the
    // demonstration runs on a fresh copy of the board that came with it.
    shipped_demo shipped = demo_mode ? start_shipped_demo(argv[0]) : DEMO_NOT_SHIPPED;
    if (shipped == DEMO_REFUSED) {
        con_close();
        return EXIT_CANNOT_OPEN;
    }
    if (shipped == DEMO_LAID) {
        start_drive = dos_get_drive();
        start_dir = "\\" + dos_getcurdir(0);
    }
    // 7. The profile.
    std::string exe_dir = shipped == DEMO_LAID ? "C:\\" : proc_exe_dir(argv[0]);
    std::string home = proc_exe_host_dir(argv[0]);
    // (A program found neither by its path nor along PATH reads its profile
    // from the current directory, as it always has.)
    if (exe_dir.empty() && !home.empty()) {
        // The home must lie on a mapped drive: say which directory, and how.
        const char* drives = std::getenv("KESTREL_DRIVES");
        std::string now = drives && *drives ? drives : "C=/";
        char letter = 'H';
        for (int d = 7; d < 26; ++d)
            if (!dos_drive_mapped(d)) {
                letter = char('A' + d);
                break;
            }
        std::fprintf(stderr,
                     "Cannot open input file: KESTREL.PRO\nKestrel's home, %s, lies on no drive of KESTREL_DRIVES (%s).\n"
                     "Map it, for example:  KESTREL_DRIVES='%s;%c=%s'\n",
                     home.c_str(), now.c_str(), now.c_str(), letter, home.c_str());
        con_close();
        return EXIT_CANNOT_OPEN;
    }
    profile_path = exe_dir + "KESTREL.PRO";
    read_profile(profile_path, demo_mode, show_the_way);
    // 8. The help file.
    help_path = exe_dir + "KESTREL.DOC";
    // 9. Colours as the profile left them; the sort order.
    derive_attributes();
    sort_key = SORT_ORDER;
    // 10. The board's area control file.
    if (AREACTL && !demo_mode) read_area_control(*AREACTL);
    // 11. The pseudo-area for a typed-in directory.
    {
        filearea_entry& p = filearea[num_filearea];
        std::snprintf(p.desc, sizeof p.desc, "%s", PSEUDO_AREA_DESC);
        std::snprintf(p.number, sizeof p.number, "%s", PSEUDO_AREA_NUMBER);
        p.path = heap_text("", "Storage exhausted.");
        ++num_filearea;
    }
    // 12. Descriptions padded to 40.
    for (int i = 0; i < num_filearea; ++i) {
        std::string d = txt_left(filearea[i].desc, 40, ' ');
        std::memcpy(filearea[i].desc, d.c_str(), 41);
    }
    // 13. The shell's pull-down menus, and what the layers below ask of it
    // (a repaint, the area chooser).
    build_menus();
    install_shell_hooks();
    // 14 and 15. The options.
    batch_options_reset();
    bool usage_asked = false;
    if (!read_options(argc, argv, &usage_asked)) {
        print_usage();
        std::fflush(stdout);
        con_close();
        return EXIT_USAGE;
    }
    // The board's history (a dry run keeps none).
    if (!opt_dry_run) start_history(argc, argv);
    // 16. Batch driver or shell.
    int code = 0;
    if (defer_update) {
        code = run_batch();
    } else {
        if (con_is_headless()) {
            std::fprintf(stderr, "%s\n", no_terminal.c_str());
            return CON_EXIT_NO_TERMINAL;
        }
        main_loop();
    }
    history_finish();
    // 17. The console put back; the start drive and directory current again.
    restore_console();
    con_flush();
    con_close();
    dos_set_drive(start_drive);
    dos_chdir(start_dir);
    return code;
}
