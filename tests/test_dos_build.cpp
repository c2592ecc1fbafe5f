// The DOS build's command processor: 123 characters at most, no exit code.
#include <gtest/gtest.h>

#include "platform/build.h"
#include "platform/process.h"
#include "run_util.h"

namespace {

TEST(DosBuild, CommandLineLimitAndNoExitCode) {
    static_assert(BUILD_DOS);
    scratch_tree t;
    t.drives("C=c", "c");
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    int err = 0;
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

}  // namespace
