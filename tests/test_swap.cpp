// The DOS build's memory swapper: round trips, the stream checks, the
// extended-memory stand-in.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>

#include "listing/swap.h"
#include "ops/executor.h"
#include "ops/outside.h"
#include "platform/process.h"
#include "platform/xms.h"
#include "shell_fixture.h"

namespace {

// Checks that swap_out can take the file area, file list and FILES.BBS tables out of memory and
// swap_in can bring them back unchanged. The fixture fills the tables with awkward cases, a test
// sets SWAP_MODE before swapping, and take() flattens the tables into a Snapshot so that the
// states before and after compare by content, not by address. The tables are globals, so a test
// that calls swap_out in its own process also calls swap_in before it uses them again. Runs that
// end the program happen in a child process, which leaves the parent's tables in place.
struct Snapshot {
    std::vector<std::string> areas, rows, entries;
    tbl_count counts[6];
    bool operator==(const Snapshot&) const = default;
};

// Copies the strings by value, because the pointers in the tables do not outlive swap_out. Call it
// only with the tables in memory. A null extra is written as "(none)", so a null that came back as
// an empty string would show as a difference.
Snapshot take() {
    Snapshot s;
    for (int i = 0; i < num_filearea; ++i)
        s.areas.push_back(std::string(filearea[i].desc) + "|" + area_description(filearea[i]) + "|" +
                          filearea[i].number + "|" + filearea[i].path);
    for (int i = 0; i < num_filelist; ++i) s.rows.push_back(std::string(filelist[i].text) + char('0' + filelist[i].state));
    for (int i = 0; i < num_filesbbs; ++i)
        s.entries.push_back(std::string(filesbbs[i].name) + "|" + filesbbs[i].desc + "|" +
                            (filesbbs[i].extra ? filesbbs[i].extra : "(none)"));
    // The capacities are compared as well as the counts: a table restored with the right rows but
    // a different allocation fails.
    tbl_count c[6] = {max_filearea, num_filearea, max_filelist, num_filelist, max_filesbbs, num_filesbbs};
    std::copy(c, c + 6, s.counts);
    return s;
}

struct Swap : shell_test {
    void SetUp() override {
        shell_test::SetUp();
        help_path = "C:\\BBS\\KESTREL.DOC";
        t.dir("c/bbs");
        // With the driver present and 16 MB free, SWAP_XMS really uses extended memory unless a
        // test changes one of the two.
        xms_set_present(true);
        xms_set_free_kb(16 * 1024);
        // Set before load_current, which applies them: PIC.JPG has no entry of its own and gets
        // the one for PIC.GIF.
        EQUATE_SIMILAR_EXT = true;
        PICVIEWER_EXT = "GIF JPG";
        file("games/PIC.GIF", "g");
        file("games/PIC.JPG", "j");
        // The lines that follow an entry go out and come back with it, however long.
        t.put("c/games/FILES.BBS", t.read("c/games/FILES.BBS") + "PIC.GIF      A picture\n  a comment line\n" +
                                       " " + std::string(9000, 'c') + "\n");
        // An area's description longer than the screen's 40 bytes comes
        // back whole.
        const char* whole = "Pictures of the board's artists, scanned and drawn";
        // The text has 50 characters, so desc keeps "Pictures of the board's artists, scanned" and
        // the terminator goes in byte 40. Only whole_desc has the rest.
        std::memcpy(filearea[1].desc, whole, 40);
        filearea[1].desc[40] = 0;
        filearea[1].whole_desc = strdup(whole);
        load_current();
        // The states are set after load_current, which builds the rows, and tagged_count is set by
        // hand to agree with the one tagged row.
        filelist[row_of("GAME.ZIP")].state = FL_TAGGED;
        tagged_count = 1;
        filelist[row_of("PUZZLE.ARJ")].state = FL_MOVED;
    }
    std::string host(const std::string& dos) {
        std::string h;
        dos_to_host(dos, h, false);
        return h;
    }
};

TEST_F(Swap, NoSwapLeavesTheTables) {
    SWAP_MODE = SWAP_NOSWAP;
    // The address is compared here, not the content: without swapping the very same block must
    // stay in use.
    filelist_entry* before = filelist;
    swap_out();
    EXPECT_EQ(filelist, before);
    EXPECT_FALSE(swap_tables_out());
    swap_in();
    EXPECT_EQ(filelist, before);
}

TEST_F(Swap, DiskAndXmsRoundTrips) {
    Snapshot before = take();
    EXPECT_EQ(desc_of("PIC.JPG"), "A picture");  // shared at the load
    // The second mode starts from what the first one restored and is held to the same snapshot, so
    // damage from either pass shows.
    for (int mode : {SWAP_DISK, SWAP_XMS}) {
        SWAP_MODE = mode;
        swap_out();
        EXPECT_TRUE(swap_tables_out());
        EXPECT_EQ(filelist, nullptr);
        EXPECT_EQ(filesbbs, nullptr);
        EXPECT_EQ(filearea, nullptr);
        auto swap_files = [&] {
            int n = 0;
            for (auto& e : fs::directory_iterator(t.root / "c/bbs")) n += e.path().extension() == ".SWP";
            return n;
        };
        EXPECT_EQ(swap_files(), mode == SWAP_DISK ? 1 : 0) << mode;
        swap_in();
        EXPECT_EQ(take(), before) << mode;
        EXPECT_EQ(swap_files(), 0);
    }
    EXPECT_EQ(filelist[0].state, FL_DIR);
    EXPECT_EQ(filelist[row_of("GAME.ZIP")].text[0], '*');
}

// The first half takes the expected name beforehand, to see that swap_out neither overwrites nor
// later deletes a file it did not create. The second half ends a child by a signal while its
// tables are out.
TEST_F(Swap, TheSwapFileBelongsToTheProcess) {
    // Named for the process in the home itself, whatever dots the home has.
    help_path = "C:\\BBS.V2\\KESTREL.DOC";
    t.dir("c/bbs.v2");
    SWAP_MODE = SWAP_DISK;
    char want[32];
    // The low 24 bits of the process id make six hex digits, so the base name has eight
    // characters: process 4660 gives KS001234.SWP. The directory part is 10 characters long, which
    // is why want + 10 is the bare file name.
    std::snprintf(want, sizeof want, "C:\\BBS.V2\\KS%06X.SWP", unsigned(getpid()) & 0xFFFFFFu);
    t.put("c/bbs.v2/" + std::string(want + 10), "another process's");
    swap_out();
    EXPECT_NE(swap_file_path(), want);  // the name was taken: the next one
    EXPECT_EQ(swap_file_path().substr(0, 12), "C:\\BBS.V2\\KS");
    EXPECT_EQ(fs::status(host(swap_file_path())).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // This is the name that would result from cutting the path at the dot in BBS.V2 and adding the
    // extension.
    EXPECT_FALSE(fs::exists(t.root / "c/BBS.SWP"));
    std::string path = host(swap_file_path());
    swap_in();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(t.read("c/bbs.v2/" + std::string(want + 10)), "another process's");
    // A signal that ends the program takes the swap file with it.
    pid_t pid = fork();
    // The child writes down its swap file's path before the signal, since nothing after raise
    // should run. If raise did return, _exit would end the child normally and the WIFSIGNALED
    // check would fail.
    if (pid == 0) {
        proc_install_signal_handlers();
        swap_out();
        std::ofstream(t.root / "swapped") << host(swap_file_path());
        raise(SIGTERM);
        _exit(0);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    std::string left = t.read("swapped");
    // An empty path never exists, so without this check the next one would pass even if the child
    // had recorded nothing.
    EXPECT_FALSE(left.empty());
    EXPECT_FALSE(fs::exists(left));
}

// Around an outside program the tables are out: the swap file is there
// while it runs, and everything is back, whole, afterwards.
TEST_F(Swap, OutsideProgramsRunWithTheTablesOut) {
    SWAP_MODE = SWAP_DISK;
    setenv("COMSPEC", (std::string(KESTREL_BIN_DIR) + "/kcmd").c_str(), 1);
    std::string seen = (t.root / "seen.txt").string();
    // The script lists the home directory into seen.txt while it runs, which is the only moment
    // the swap file can be observed from outside.
    std::string look = script("look", "ls " + (t.root / "c/bbs").string() + " > " + seen);
    Snapshot before = take();
    int err = 0;
    EXPECT_FALSE(run_outside_command(look, &err)) << err;
    EXPECT_NE(t.read("seen.txt").find(".SWP"), std::string::npos) << t.read("seen.txt");
    EXPECT_EQ(take(), before);
    for (auto& e : fs::directory_iterator(t.root / "c/bbs")) EXPECT_NE(e.path().extension(), ".SWP");
    unsetenv("COMSPEC");
}

TEST_F(Swap, EmptyTablesComeBackEmpty) {
    filesbbs_reset();
    filelist_reset();
    Snapshot before = take();
    SWAP_MODE = SWAP_DISK;
    swap_out();
    swap_in();
    EXPECT_EQ(take(), before);
    EXPECT_EQ(num_filelist, 0);
    // An empty table still has its starting allocation, and that must come back too, not a
    // capacity of zero.
    EXPECT_EQ(max_filelist, FILELIST_ALLOC);
}

// In both cases the existing swap file proves the fallback. The swap_in between them puts the
// tables back before the next swap_out.
TEST_F(Swap, XmsWithoutTheDriverUsesTheDisk) {
    SWAP_MODE = SWAP_XMS;
    xms_set_present(false);
    swap_out();
    EXPECT_TRUE(fs::exists(host(swap_file_path())));
    swap_in();
    xms_set_present(true);
    xms_set_free_kb(100);  // too little: the disk again
    swap_out();
    EXPECT_TRUE(fs::exists(host(swap_file_path())));
    swap_in();
}

TEST_F(Swap, AlteredSwapFilesAreFatal) {
    std::string bbs = t.read("c/games/FILES.BBS");
    // Each change damages one place in the file. The count's digit is replaced by another digit, 4
    // by 5 or 9 by 8, so the record keeps its length and form and only its value is wrong. The
    // messages are regular expressions, hence the escaped parentheses.
    struct {
        const char* what;
        std::function<void(std::string&)> change;
        const char* message;
    } cases[] = {
        {"first record", [](std::string& s) { s[0] = 'x'; }, "Error restoring from swapper \\(init divider\\)"},
        {"a count", [](std::string& s) { s[10] = s[10] == '9' ? '8' : char(s[10] + 1); },
         "Error restoring from swapper \\(max_filearea\\)"},
        {"truncated", [](std::string& s) { s.resize(s.size() / 2); }, "Error reading from swapper file"},
        {"the end", [](std::string& s) { s[s.size() - 3] = 'x'; }, "Error restoring from swapper \\(end divider\\)"},
    };
    SWAP_MODE = SWAP_DISK;
    for (auto& c : cases) {
        // The fatal exit happens in a child, so every case starts from the parent's intact tables.
        EXPECT_EXIT(
            {
                swap_out();
                std::string path = host(swap_file_path());
                std::ifstream in(path, std::ios::binary);
                std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                c.change(data);
                std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
                con_script_on_read([] {
                    // EXPECT_EXIT matches against stderr but the error is shown on the screen, so
                    // the rows are copied there when the program reads a key. The scripted Enter
                    // (13) answers that read.
                    for (int r = 1; r <= 25; ++r) fprintf(stderr, "%s\n", con_row_text(r).c_str());
                });
                con_script_keys({13});
                swap_in();
            },
            ::testing::ExitedWithCode(14), c.message)
            << c.what;
        // A failed restore must not lead to damaged descriptions being written back.
        EXPECT_EQ(t.read("c/games/FILES.BBS"), bbs) << c.what;
    }
}

TEST_F(Swap, TooBigForTheXmsBlock) {
    SWAP_MODE = SWAP_XMS;
    filesbbs_reset();
    // The descriptions alone come to 1500 x 400 = 600,000 characters, against 524,288 bytes in 512
    // KB. The 16 MB reported free are ample, so the failure comes in the move and not in the
    // choice of XMS.
    for (int i = 0; i < 1500; ++i) {  // below the DOS build's limit, over 512 KB in all
        std::snprintf(filesbbs[num_filesbbs].name, 13, "F%d.ZIP", i);
        filesbbs[num_filesbbs].desc = strdup(std::string(400, 'd').c_str());
        filesbbs_add_row();
    }
    EXPECT_EXIT(
        {
            con_script_on_read([] {
                for (int r = 1; r <= 25; ++r) fprintf(stderr, "%s\n", con_row_text(r).c_str());
            });
            con_script_keys({13});
            swap_out();
        },
        ::testing::ExitedWithCode(14), "Move of swap_buf to XMS failed: 167");
}

// The read through filelist must kill the child, as the pointer is null while swapped. The
// volatile keeps the compiler from dropping a read whose result is unused, and the empty pattern
// accepts whatever the child prints.
TEST_F(Swap, TablesAreOutOfReachWhileSwapped) {
    SWAP_MODE = SWAP_DISK;
    EXPECT_DEATH(
        {
            swap_out();
            volatile char c = filelist[0].text[0];
            (void)c;
        },
        "");
    swap_out();
    swap_in();
}

}  // namespace
