// The tables: row names, growth, deletion (the OS/2 build: no limits).
#include <gtest/gtest.h>

#include <cstring>

#include "startup_fixture.h"

namespace {

filelist_entry row(const char* text, uint8_t state) {
    filelist_entry e{};
    std::snprintf(e.text, sizeof e.text, "%s", text);
    e.state = state;
    return e;
}

TEST(Tables, RowFileName) {
    struct {
        const char* text;
        uint8_t state;
        const char* name;
    } cases[] = {
        {" GAME    .ZIP 07-14-96 13:45    1234", FL_FILE, "GAME.ZIP"},
        {"*README  .    07-14-03 13:45      12", FL_TAGGED, "README"},
        {" A       .C   07-14-96 13:45       1", FL_FILE, "A.C"},
        {" <SUBDIR>     07-14-96 13:45       0", FL_DIR, "SUBDIR"},
        {" <..>         07-14-96 13:45       0", FL_DIR, ".."},
        {" <LONGDIRNAME.EX", FL_DIR, "LONGDIRNAME."},
        {" GONE    .GIF [Moved/Deleted]       ", FL_MOVED, "GONE.GIF"},
        {"*LOST    .ARJ <<<NOT IN DIR LIST>>> ", FL_NOT_IN_DIR, "LOST.ARJ"},
    };
    for (auto& c : cases) EXPECT_EQ(row_file_name(row(c.text, c.state)), c.name) << c.text;
}

TEST(Tables, GrowWithoutLimits) {
    fresh_startup();
    filesbbs_reset();
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(filesbbs[num_filesbbs].name, 13, "F%d.ZIP", i);
        filesbbs[num_filesbbs].desc = strdup("d");
        filesbbs_add_row();
    }
    EXPECT_EQ(num_filesbbs, 5000);
    EXPECT_GE(max_filesbbs, 5001);
    EXPECT_STREQ(filesbbs[4999].name, "F4999.ZIP");
    EXPECT_EQ(filesbbs[5000].desc, nullptr);
    filelist_reset();
    for (int i = 0; i < 4000; ++i) {
        std::snprintf(filelist[num_filelist].text, 37, " F%-7d.ZIP", i);
        filelist[num_filelist].state = FL_FILE;
        filelist_add_row();
    }
    EXPECT_EQ(num_filelist, 4000);
    EXPECT_EQ(row_file_name(3999), "F3999.ZIP");
    EXPECT_EQ(row_file_name(0), "F0.ZIP");
    filesbbs_reset();
    filelist_reset();
}

TEST(Tables, DeleteRow) {
    fresh_startup();
    filesbbs_reset();
    for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
        std::snprintf(filesbbs[num_filesbbs].name, 13, "%s", n);
        filesbbs[num_filesbbs].desc = strdup(n);
        filesbbs_add_row();
    }
    desc_index = -1;
    filesbbs_delete_row();
    EXPECT_EQ(num_filesbbs, 3);
    desc_index = 0;
    filesbbs_delete_row();
    ASSERT_EQ(num_filesbbs, 2);
    EXPECT_STREQ(filesbbs[0].name, "B.ZIP");
    EXPECT_STREQ(filesbbs[1].desc, "C.ZIP");
    EXPECT_EQ(filesbbs[2].desc, nullptr);
    desc_index = 1;  // the last row
    filesbbs_delete_row();
    EXPECT_EQ(num_filesbbs, 1);
    EXPECT_EQ(filesbbs[1].desc, nullptr);
    filesbbs_reset();
}

TEST(Tables, KeptNamesAreFoundAgain) {
    // Enough names to grow the store several times: each is kept as given,
    // at one place, and found there again; names that differ only in case
    // or length are names of their own.
    std::vector<const char*> kept;
    for (int i = 0; i < 20000; ++i) kept.push_back(intern_name("Long name number " + std::to_string(i) + ".tar.gz"));
    for (int i = 0; i < 20000; ++i) {
        std::string n = "Long name number " + std::to_string(i) + ".tar.gz";
        ASSERT_STREQ(kept[size_t(i)], n.c_str());
        ASSERT_EQ(intern_name(n), kept[size_t(i)]);
    }
    EXPECT_NE(intern_name("long name number 1.tar.gz"), kept[1]);
    EXPECT_NE(intern_name("Long name number 1.tar.g"), kept[1]);
    EXPECT_STREQ(intern_name("Long name number 1.tar.g"), "Long name number 1.tar.g");
    EXPECT_EQ(intern_name(std::string_view("Long name number 1.tar.gz and more", 25)), kept[1]);
}

TEST(Tables, OutOfMemoryIsFatal) {
    fresh_startup();
    filesbbs_reset();
    EXPECT_EXIT(
        {
            tables_fail_next_alloc(true);
            num_filesbbs = tbl_count(max_filesbbs - 1);
            con_script_keys({13});
            screen_to_stderr();
            filesbbs_add_row();
        },
        ::testing::ExitedWithCode(14), "Machine storage exhausted in getting FILESBBS.");
}

}  // namespace
