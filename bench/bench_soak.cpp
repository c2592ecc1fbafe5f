// Soak: 10,000 operations of the shell through the scripted console (tag,
// describe, move between two areas, erase, refresh) on a board of 5,000
// files; then every file and every description is checked where the
// operations put it, and memory must stay flat.
//
//   bench_soak <work directory>
//
// Prints "soak_memory ratio=R goal=G": resident memory after the last
// operation over resident memory after the first thousand.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/bench_common.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/keymap.h"
#include "ops/actions.h"
#include "shell/dispatch.h"
#include "shell/mainscreen.h"
#include "shell/panes.h"
#include "core/settings.h"

namespace fs = std::filesystem;

namespace {

const int FILES = 5000, OPS = 10000;

long resident_kb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

struct expected_file {
    int area;  // 0, 1, or -1 when erased
    std::string desc;
};

std::map<std::string, std::string> read_listing(const fs::path& bbs) {
    std::map<std::string, std::string> out;
    std::ifstream in(bbs);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ' ' || line[0] == '-') continue;
        size_t sp = line.find(' ');
        std::string name = line.substr(0, sp);
        size_t d = sp == std::string::npos ? line.size() : line.find_first_not_of(' ', sp);
        std::string desc = d == std::string::npos ? "" : line.substr(d);
        while (!desc.empty() && desc.back() == ' ') desc.pop_back();
        out[name] = desc;
    }
    return out;
}

void add_area(const char* number, const std::string& path, const char* desc) {
    filearea_entry& a = filearea[num_filearea];
    std::snprintf(a.number, sizeof a.number, "%s", number);
    std::snprintf(a.desc, sizeof a.desc, "%-40s", desc);
    a.path = strdup(path.c_str());
    ++num_filearea;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_soak <work directory>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    fs::remove_all(root);
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    std::map<std::string, expected_file> want;
    {
        std::ofstream bbs(root / "A" / "FILES.BBS", std::ios::binary);
        for (int i = 0; i < FILES; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "S%05d.ZIP", i);
            std::ofstream(root / "A" / name) << name;
            bbs << name << "   Initial " << i << "\r\n";
            want[name] = expected_file{0, "Initial " + std::to_string(i)};
        }
        std::ofstream(root / "B" / "FILES.BBS", std::ios::binary);
    }
    if (!bench_start(root.string())) return 1;
    add_area("A", "C:\\A\\", "Area A");
    add_area("B", "C:\\B\\", "Area B");
    add_area(PSEUDO_AREA_NUMBER, "", PSEUDO_AREA_DESC);
    int here = 0;
    set_listing_dir("C:\\A\\");
    bool ask = false;
    cur_row = 0;
    load_listing(ask);
    redraw_screen(true);

    std::mt19937 rng(7);
    long rss_early = 0;
    int done[5] = {};
    for (int op = 0; op < OPS; ++op) {
        if (op == 1000) rss_early = resident_kb();
        // A file row of the listing (rows of moved or erased files are passed over).
        int row = -1;
        for (int tries = 0; tries < 50 && row < 0; ++tries) {
            int r = int(rng() % unsigned(std::max<int>(num_filelist, 1)));
            if (r < num_filelist && (filelist[r].state == FL_FILE || filelist[r].state == FL_TAGGED) &&
                row_file_name(r) != "FILES.BBS")
                row = r;
        }
        int kind = op % 5;
        if (row < 0) kind = 4;
        bool reload = false;
        std::string name = row >= 0 ? row_file_name(row) : std::string();
        cur_row = row < 0 ? 0 : row;
        switch (kind) {
        case 0:  // tag
            con_script_keys({' ', 'x'});
            pane_take_keys(PANE_FILE, false);
            break;
        case 1: {  // describe
            std::string text = "Described at " + std::to_string(op);
            con_script_key(5);  // Ctrl+E: the old text goes
            for (char c : text) con_script_key(static_cast<unsigned char>(c));
            con_script_key(KEY_BIOS_ENTER);
            dispatch_action(act_edit_description, reload);
            want[name].desc = text;
            break;
        }
        case 2: {  // move to the other area
            int other = 1 - here;
            con_script_keys({KEY_BIOS_CTRL_HOME});
            if (other == 1) con_script_key(KEY_BIOS_DOWN);
            con_script_key(KEY_BIOS_ENTER);
            dispatch_action(act_move_highlighted, reload);
            want[name].area = other;
            break;
        }
        case 3:  // erase
            con_script_key('y');
            dispatch_action(act_erase_highlighted, reload);
            want[name].area = -1;
            break;
        default:  // refresh, now and then in the other area
            if (op % 15 == 4) {
                here = 1 - here;
                set_listing_dir(here ? "C:\\B\\" : "C:\\A\\");
            }
            dispatch_action(act_refresh, reload);
            cur_row = 0;
            load_listing(ask);
            redraw_screen(true);
            break;
        }
        ++done[kind];
        if (con_script_pending()) {
            std::fprintf(stderr, "operation %d (%d) left keys unread\n", op, kind);
            return 1;
        }
    }
    long rss_late = resident_kb();

    // Every file where the operations put it, with its description.
    std::map<std::string, std::string> listing[2] = {read_listing(root / "A" / "FILES.BBS"),
                                                     read_listing(root / "B" / "FILES.BBS")};
    int wrong = 0;
    for (auto& [name, w] : want) {
        for (int a = 0; a < 2; ++a) {
            bool there = fs::exists(root / (a ? "B" : "A") / name);
            bool listed = listing[a].count(name) > 0;
            if (there != (w.area == a) || listed != (w.area == a)) ++wrong;
            if (w.area == a && listed && listing[a][name] != w.desc) ++wrong;
        }
    }
    std::printf("soak_memory ratio=%.2f goal=1.05\n", double(rss_late) / double(rss_early));
    std::fflush(stdout);
    std::fprintf(stderr, "  %d operations (%d tag, %d describe, %d move, %d erase, %d refresh); %d misplaced; "
                 "resident %ld KB after 1,000, %ld KB after %d\n",
                 OPS, done[0], done[1], done[2], done[3], done[4], wrong, rss_early, rss_late, OPS);
    return wrong ? 1 : 0;
}
