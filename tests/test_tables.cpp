// The tables: row names, growth, deletion (the OS/2 build: no limits).
#include <gtest/gtest.h>

#include <cstring>

#include "startup_fixture.h"

namespace {

// Tests the filelist and filesbbs tables directly, without a screen full of files: names read back
// from row text, growth, reuse after a reset, deletion, the store of kept names and running out of
// memory. Rows are added in two steps: the caller fills the row at index num_filesbbs or
// num_filelist, then calls the add function, which counts it and makes sure an empty row follows.
// Growth may move a table, so the loops index through the globals each time.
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
    // At least one more than the count, because the empty row after the last must fit as well.
    EXPECT_GE(max_filesbbs, 5001);
    EXPECT_STREQ(filesbbs[4999].name, "F4999.ZIP");
    EXPECT_EQ(filesbbs[5000].desc, nullptr);
    filelist_reset();
    for (int i = 0; i < 4000; ++i) {
        // The number is padded on the right to fill the eight name columns: 3999 gives "F3999
        // .ZIP", which row_file_name turns back into F3999.ZIP.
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

// An area after a larger one: the tables and the string block it leaves
// serve again, the rows past the new count are empty, and every string is
// the new area's (a description replaced from the heap goes with its row).
TEST(Tables, EmptiedTablesServeTheNextArea) {
    fresh_startup();
    auto load = [](int entries, const char* word) {
        filesbbs_reset();
        filelist_reset();
        // The room is asked for before any entry is added. 40 bytes each is ample: "first 4999", "
        // more\n" and "\"lead\" " with their terminators take 26.
        ASSERT_TRUE(filesbbs_text_room(size_t(entries) * 40));
        for (int i = 0; i < entries; ++i) {
            char name[16], desc[32];
            std::snprintf(name, sizeof name, "F%05d.ZIP", i);
            std::snprintf(desc, sizeof desc, "%s %d", word, i);
            // The two remainders mix the optional strings: entry 0 has both, 1 neither, 2 only the
            // lead and 3 only the following line.
            filesbbs_append(name, desc, i % 3 ? "" : " more\n", "no memory", i % 2 ? "" : "\"lead\" ");
            std::snprintf(filelist[num_filelist].text, ROW_TEXT_LEN + 1, " F%05d  .ZIP", i);
            filelist[num_filelist].state = FL_FILE;
            filelist_add_row();
        }
    };
    load(5000, "first");
    // Row 10 now has a heap string among neighbours from the block, so the reset in the next load
    // meets both kinds.
    filesbbs_free_text(filesbbs[10].desc);
    filesbbs[10].desc = heap_text("edited", "no memory");
    const filesbbs_entry* entries = filesbbs;
    const filelist_entry* rows = filelist;
    tbl_count entry_rows = max_filesbbs, list_rows = max_filelist;
    // A few rows, none, then many: 4000 still fits what the first 5000 left, so neither the
    // addresses nor the capacities may change.
    for (int entries_next : {3, 0, 4000}) {
        load(entries_next, "next");
        EXPECT_EQ(filesbbs, entries);
        EXPECT_EQ(max_filesbbs, entry_rows);
        EXPECT_EQ(filelist, rows);
        EXPECT_EQ(max_filelist, list_rows);
        ASSERT_EQ(num_filesbbs, entries_next);
        ASSERT_EQ(num_filelist, entries_next);
        for (int i = 0; i < entries_next; ++i) {
            EXPECT_EQ(filesbbs[i].desc, "next " + std::to_string(i));
            EXPECT_EQ(filesbbs[i].extra ? std::string(filesbbs[i].extra) : "", i % 3 ? "" : " more\n");
            EXPECT_EQ(filesbbs[i].lead ? std::string(filesbbs[i].lead) : "", i % 2 ? "" : "\"lead\" ");
        }
        // Runs through the 5000 rows the first load used and the empty one after them, where old
        // pointers or text would be left behind.
        for (int i = entries_next; i < 5001; ++i) {
            ASSERT_EQ(filesbbs[i].desc, nullptr) << i;
            ASSERT_EQ(filesbbs[i].extra, nullptr) << i;
            ASSERT_EQ(filesbbs[i].lead, nullptr) << i;
            ASSERT_EQ(filesbbs[i].name[0], 0) << i;
            ASSERT_EQ(filelist[i].text[0], 0) << i;
            ASSERT_EQ(filelist[i].state, 0) << i;
        }
    }
    // A larger area than the block holds: a new block, the rows whole.
    load(9000, "larger");
    // 9000 entries ask for 360,000 bytes of text where the first load asked for 200,000.
    ASSERT_EQ(num_filesbbs, 9000);
    EXPECT_STREQ(filesbbs[8999].desc, "larger 8999");
    EXPECT_STREQ(filesbbs[0].lead, "\"lead\" ");
    EXPECT_EQ(row_file_name(8999), "F08999.ZIP");
    tables_init();
}

TEST(Tables, DeleteRow) {
    fresh_startup();
    filesbbs_reset();
    for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
        std::snprintf(filesbbs[num_filesbbs].name, 13, "%s", n);
        filesbbs[num_filesbbs].desc = strdup(n);
        filesbbs_add_row();
    }
    // filesbbs_delete_row takes its row from the global desc_index; with -1 no row is chosen and
    // nothing may be deleted.
    desc_index = -1;
    filesbbs_delete_row();
    EXPECT_EQ(num_filesbbs, 3);
    desc_index = 0;
    filesbbs_delete_row();
    ASSERT_EQ(num_filesbbs, 2);
    EXPECT_STREQ(filesbbs[0].name, "B.ZIP");
    EXPECT_STREQ(filesbbs[1].desc, "C.ZIP");
    // The rows above move down by one, so the vacated row must be cleared: otherwise two rows
    // would hold the same description pointer.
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
        // Compares pointers: the same name must give the same address, and the addresses handed
        // out early must survive all the later growth.
        ASSERT_EQ(intern_name(n), kept[size_t(i)]);
    }
    EXPECT_NE(intern_name("long name number 1.tar.gz"), kept[1]);
    EXPECT_NE(intern_name("Long name number 1.tar.g"), kept[1]);
    EXPECT_STREQ(intern_name("Long name number 1.tar.g"), "Long name number 1.tar.g");
    // The first 25 characters are exactly "Long name number 1.tar.gz", so the lookup must go by
    // the view's length and not read on to a terminator.
    EXPECT_EQ(intern_name(std::string_view("Long name number 1.tar.gz and more", 25)), kept[1]);
}

TEST(Tables, OutOfMemoryIsFatal) {
    fresh_startup();
    filesbbs_reset();
    // With the count one below the capacity, adding a row leaves no space for the empty one after
    // it, so the table has to grow and meets the forced failure. The altered count stays in the
    // child.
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
