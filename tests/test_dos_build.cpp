// The DOS build's command processor: 123 characters at most, no exit code.
#include <gtest/gtest.h>

#include "platform/build.h"
#include "platform/process.h"
#include "run_util.h"

namespace {

// Checks where the DOS build stops or refuses: the length of a command line, the number of
// FILES.BBS entries and listing rows, and actions on an area's own files. The tests call the
// program's functions directly and answer its screens through a scripted console, which takes
// queued keys and runs a hook when a key is read. A refusal that ends the program runs inside
// EXPECT_EXIT, in a child process, so the hook prints the screen to stderr, where the matcher
// looks. Limits are tried at the last accepted value and one past it.
TEST(DosBuild, CommandLineLimitAndNoExitCode) {
    static_assert(BUILD_DOS);
    scratch_tree t;
    t.drives("C=c", "c");
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    int err = 0;
    // A true result means failure, with the reason in err: the 5 characters of "true " plus 119
    // make 124, one too many.
    EXPECT_TRUE(proc_run_command("true " + std::string(119, 'x'), &err));  // 124 characters
    EXPECT_EQ(err, 20);
    EXPECT_FALSE(proc_run_command("true " + std::string(118, 'x'), &err));  // 123 characters
    EXPECT_FALSE(proc_run_command("false", &err));  // the exit code is not seen
    unsetenv("COMSPEC");
    EXPECT_TRUE(proc_run_command("true", &err));
    EXPECT_EQ(err, 2);
}

}  // namespace

#include <cstring>

#include "core/text.h"
#include "ops/actions.h"
#include "shell/dispatch.h"
#include "shell_fixture.h"
#include "startup_fixture.h"

namespace {

// The DOS build's table limits: 1722 FILES.BBS entries and 1723 listing rows.
std::string screen_text() {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += con_row_text(r) + "\n";
    return s;
}

TEST(DosBuild, FilesBbsLimit) {
    fresh_startup();
    filesbbs_reset();
    for (int i = 0; i < 1722; ++i) filesbbs_add_row();
    EXPECT_EQ(num_filesbbs, 1722);
    // The table holds 1722 entries here, so this add is the 1723rd, the number the message gives.
    EXPECT_EXIT(
        {
            con_script_on_read([] { fprintf(stderr, "%s", screen_text().c_str()); });
            con_script_keys({13});
            filesbbs_add_row();
        },
        ::testing::ExitedWithCode(14), "You have exceeded the maximum number of entries in FILES.BBS: 1723");
}

TEST(DosBuild, ListingLimit) {
    fresh_startup();
    filelist_reset();
    for (int i = 0; i < 1723; ++i) filelist_add_row();
    EXPECT_EQ(num_filelist, 1723);
    EXPECT_EQ(max_filelist, 1724);  // never grown
    EXPECT_EXIT(
        {
            con_script_on_read([] { fprintf(stderr, "%s", screen_text().c_str()); });
            con_script_keys({13});
            filelist_add_row();
        },
        ::testing::ExitedWithCode(14), "maximum number of files per directory.*\n.*DOS version of this program: 1723");
}

// The DOS build shows host names in 8.3 upper case; the area's own files
// are still known in any spelling, and named as the host spells them.
struct DosAreaFiles : shell_test {};

TEST_F(DosAreaFiles, RefusedInAnySpelling) {
    file("up/UP.ZIP", "u");
    t.put("c/up/files.bbs", "UP.ZIP       An upload\r\n");
    t.put("c/up/files.bak", "UP.ZIP       Before\r\n");
    t.put("c/up/descript.ion", "up.zip Elsewhere\r\n");
    in("UP");
    bool reload = false;
    dispatch_action(act_tag_all, reload);
    // Tag-all passes over the area's own three files, though the listing shows them too.
    EXPECT_EQ(tagged_count, 1);  // UP.ZIP
    for (const char* name : {"files.bbs", "files.bak", "descript.ion"}) {
        cur_row = row_of(txt_upper(name));
        ASSERT_GE(cur_row, 0) << name;
        std::string shown;
        con_script_on_read([&] { shown += row(11) + row(12) + row(13); });
        // The queued y would confirm an erase, so the file has to survive by the refusal itself.
        con_script_keys({'y'});
        dispatch_action(act_erase_highlighted, reload);
        EXPECT_NE(shown.find(std::string(name) + " belongs to the area:"), std::string::npos) << shown;
        EXPECT_NE(shown.find("it is not tagged, moved, erased or described."), std::string::npos) << shown;
        EXPECT_TRUE(fs::exists(t.root / "c/up" / name)) << name;
    }
    EXPECT_EQ(t.read("c/up/files.bbs"), "UP.ZIP       An upload\r\n");
}

}  // namespace
