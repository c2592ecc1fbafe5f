// Reading FILES.BBS, scanning and merging, sorting.
#include <gtest/gtest.h>

#include <random>

#include "listing/filesbbs_read.h"
#include "listing/sort.h"
#include "listing_fixture.h"

namespace {

struct Reader : board_test {
    std::vector<std::pair<std::string, std::string>> entries() {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < num_filesbbs; ++i) out.push_back({filesbbs[i].name, filesbbs[i].desc});
        return out;
    }
};

TEST_F(Reader, EntriesHeadersTabsAndOrder) {
    t.put_at_rest("c/area/FILES.BBS",
          "-------------------------\r\n"
          "  The games area\r\n"
          "-------------------------\r\n"
          "zeta.zip   lower case sorts after upper case\r\n"
          "GAME.ZIP\t\t\tA game   \t \r\n"
          "                 continued description line\r\n"
          "ALPHA.ARJ\r\n" +
              // a zero byte reads as a blank
              std::string("GAME.ZIP     The same name\0again\r\n", 34) +
              "\r\n"
              "LAST.LZH     no newline at the end");
    EXPECT_TRUE(read_filesbbs_entries("C:\\AREA\\"));
    std::vector<std::pair<std::string, std::string>> want = {
        {"ALPHA.ARJ", ""}, {"GAME.ZIP", "A game"}, {"GAME.ZIP", "The same name again"},
        {"LAST.LZH", "no newline at the end"}, {"zeta.zip", "lower case sorts after upper case"}};
    EXPECT_EQ(entries(), want);  // equal names in file order
    EXPECT_EQ(filesbbs_path, "C:\\AREA\\FILES.BBS");
    // Lines that are not entries stay with what they follow, as they stand.
    EXPECT_EQ(filesbbs_header, "-------------------------\n  The games area\n-------------------------\n");
    EXPECT_STREQ(filesbbs[1].extra, "                 continued description line\n");
    EXPECT_STREQ(filesbbs[2].extra, "\n");
    EXPECT_EQ(filesbbs[0].extra, nullptr);
    // Reading changes nothing, FILES.BAK included.
    EXPECT_FALSE(fs::exists(t.root / "c/area/FILES.BAK"));
}

TEST_F(Reader, LongNamesInNameOrder) {
    // Names that share their first 16 or 32 bytes (in any case), a name of
    // exactly 16 bytes and longer ones that start with it, equal names (kept
    // in file order), UTF-8 and quoted names.
    dos_set_long_names(true);
    const std::string common = "Jazz Jackrabbit Shareware Episode";  // 33 bytes
    std::vector<std::string> names = {
        common + " 2.zip", "nodelist_archive",          "b.zip",
        common + " 10.zip", "NODELIST_ARCHIVE.z26",     "jazz jackrabbit shareware episode 1.zip",
        common + " 2.zip", "nodelist_archive.z25",      "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 1.zip",
        "doom[1.9].zip",  common.substr(0, 16) + "A.zip", "JAZZ JACKRABBIT SHAREWARE EPISODE 2.ZIP",
        "A.ZIP",          common + " 2.zip",
    };
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        text += (name_needs_quotes(n) ? "\"" + n + "\"" : n) + " entry " + std::to_string(i) + "\r\n";
    }
    t.put("c/area/FILES.BBS", text);
    ASSERT_TRUE(read_filesbbs_entries("C:\\AREA\\"));
    std::vector<std::pair<std::string, std::string>> want;
    for (size_t i = 0; i < names.size(); ++i) want.push_back({names[i], "entry " + std::to_string(i)});
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return compare_names(a.first.c_str(), b.first.c_str()) < 0; });
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < num_filesbbs; ++i) got.push_back({entry_name(filesbbs[i]), filesbbs[i].desc});
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.front().first, "A.ZIP");
    EXPECT_EQ(got[3].second, "entry 10");
    EXPECT_EQ(got[4].second, "entry 5");  // "1.zip" before "10.zip"
    // The four spellings of one name stay in the order of the file.
    EXPECT_EQ(got[6].second, "entry 0");
    EXPECT_EQ(got[7].second, "entry 6");
    EXPECT_EQ(got[8].second, "entry 11");
    EXPECT_EQ(got[9].second, "entry 13");
    EXPECT_EQ(got[10].first, "nodelist_archive");  // before the names that go on from it

    // A table large enough to be sorted in two halves at once, then the same
    // with rows added at its end: the same order, equal names in table order.
    // Names of exactly 12 and 24 bytes besides the ones above.
    std::vector<std::string> shapes = names;
    for (std::string n : {"nodelist_arc", "NODELIST_ARC.z26", "Nodelist_Arc", "nodelist_ar", "x"})
        shapes.push_back(n);
    shapes.push_back(common.substr(0, 24));
    shapes.push_back(common.substr(0, 24) + "!");
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, std::string>> big;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string n = shapes[rng() % shapes.size()];
            if (rng() % 4) n.insert(n.size() > 4 ? n.size() - 4 : 0, std::to_string(rng() % 5000));
            big.push_back({n, std::to_string(big.size())});
            filesbbs_append(n, big.back().second, "");
        }
    };
    auto sorted_like_the_table = [&] {
        std::stable_sort(big.begin(), big.end(), [](const auto& a, const auto& b) {
            return compare_names(a.first.c_str(), b.first.c_str()) < 0;
        });
        sort_filesbbs_table();
        got.clear();
        for (int i = 0; i < num_filesbbs; ++i) got.push_back({entry_name(filesbbs[i]), filesbbs[i].desc});
        return got == big;
    };
    filesbbs_reset();
    add(70000);
    EXPECT_TRUE(sorted_like_the_table());
    add(3000);
    EXPECT_TRUE(sorted_like_the_table());
    dos_set_long_names(false);
}

TEST_F(Reader, NoFileIsAnEmptyTable) {
    t.dir("c/area");
    EXPECT_FALSE(read_filesbbs_entries("C:\\AREA\\"));
    EXPECT_EQ(num_filesbbs, 0);
    EXPECT_FALSE(fs::exists(t.root / "c/area/FILES.BAK"));
    BACKUP_FILESBBS = false;
    t.put("c/area/FILES.BBS", "A.ZIP x\n");
    EXPECT_TRUE(read_filesbbs_entries("C:\\AREA\\"));
    EXPECT_FALSE(fs::exists(t.root / "c/area/FILES.BAK"));
}

TEST_F(Reader, LongLinesWarnOnceThenCut) {
    MAX_FILESBBS_LINE = 26;
    max_desc_len = 13;
    t.put("c/area/FILES.BBS", "A.ZIP   " + std::string(32, 'a') + "\nB.ZIP   " + std::string(40, 'b') + "\nC.ZIP short\n");
    std::vector<std::string> questions;
    con_script_keys({'y'});
    con_script_on_read([&] {
        std::string screen;
        for (int r = 1; r <= 25; ++r) screen += con_row_text(r);
        questions.push_back(screen);
    });
    read_filesbbs_entries("C:\\AREA\\");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Warning:  line 1 was too long reading C:\\AREA\\FILES.BBS"), std::string::npos);
    ASSERT_EQ(num_filesbbs, 3);
    EXPECT_EQ(std::string(filesbbs[0].desc), "aaaaaaaaaa...");  // 13 characters
    EXPECT_EQ(std::string(filesbbs[1].desc), "bbbbbbbbbb...");
    EXPECT_EQ(std::string(filesbbs[2].desc), "short");
    // Later files of the run are cut without a question.
    t.put("c/other/FILES.BBS", "D.ZIP " + std::string(30, 'd') + "\n");
    read_filesbbs_entries("C:\\OTHER\\");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(std::string(filesbbs[0].desc), "dddddddddd...");
    // A cut that would reach into a quoted name keeps the name whole and
    // gives up the description; quoted blanks name no file.
    t.put("c/other/FILES.BBS", "\"Jazz Jackrabbit Shareware.zip\" great game\n\"   \" x\n");
    read_filesbbs_entries("C:\\OTHER\\");
    ASSERT_EQ(num_filesbbs, 1);
    EXPECT_STREQ(filesbbs[0].lead, "\"Jazz Jackrabbit Shareware.zip\" ");
    EXPECT_STREQ(filesbbs[0].desc, "");
    // Answering anything but Y ends the program.
    long_line_warned = false;
    EXPECT_EXIT(
        {
            con_script_keys({'n'});
            screen_to_stderr();
            read_filesbbs_entries("C:\\AREA\\");
        },
        ::testing::ExitedWithCode(14), "line 1 was too long reading C:.AREA.FILES.BBS");
}

TEST_F(Reader, FatalLines) {
    // A first word longer than 12 characters is an entry whose line is kept.
    t.put("c/area/FILES.BBS", "A.ZIP ok\nTHIRTEENCHARS desc\n");
    read_filesbbs_entries("C:\\AREA\\");
    ASSERT_EQ(num_filesbbs, 2);
    EXPECT_STREQ(filesbbs[1].name, "THIRTEENCHAR");
    EXPECT_STREQ(filesbbs[1].lead, "THIRTEENCHARS ");
    auto show = [] {
        con_script_on_read([] {
            for (int r = 1; r <= 25; ++r) fprintf(stderr, "%s\n", con_row_text(r).c_str());
        });
    };
    t.put("c/area/FILES.BBS", "A.ZIP ok\nB.ZIP " + std::string(1100, 'x') + "\nC.ZIP\n");
    EXPECT_EXIT((show(), read_filesbbs_entries("C:\\AREA\\")), ::testing::ExitedWithCode(14),
                "Warning:  line 2 was way too long reading C:.AREA.FILES.BBS");
    // A long comment line is only passed over.
    MAX_FILESBBS_LINE = 1024;
    t.put("c/area/FILES.BBS", "-" + std::string(3000, '-') + "\nA.ZIP " + std::string(1018, 'y') + "\n");
    read_filesbbs_entries("C:\\AREA\\");
    ASSERT_EQ(num_filesbbs, 1);
    EXPECT_EQ(std::string(filesbbs[0].desc).size(), 1011u);
}

struct Scan : board_test {};

TEST_F(Scan, RowsOfFilesDirectoriesAndMissingEntries) {
    file("area/README", "12345", 2003, 1, 2, 3, 4);
    file("area/GAME.ZIP", std::string(1234, 'z'));
    file("area/LOWER.ZIP", "l");
    t.dir("c/area/LONGNAME.DIR");
    t.dir("c/area/SUB");
    file("area/ABCDEFGH", "8");
    t.put("c/area/FILES.BBS",
          "GAME.ZIP     A game *\n"
          "lower.zip    written in lower case\n"
          "GONE.ARJ     The file is gone *\n"
          "ABCDEFGHIJKL longer than 8.3\n"
          "README.FIRST not README\n"
          "A;B.ZIP      not a DOS name\n"
          ">FILES.BBS   a comment line\n");
    BACKUP_FILESBBS = false;
    load("AREA");
    auto r = rows();
    r.erase(r.begin() + row_of("FILES.BBS"));
    ASSERT_EQ(r.size(), 11u) << ::testing::PrintToString(r);
    EXPECT_EQ(r[0].substr(0, 14), " <..>         ");
    EXPECT_EQ(r[1].substr(0, 14), " <LONGNAME.DIR");  // 12 characters: no ">"
    EXPECT_EQ(r[2].substr(0, 14), " <SUB>        ");
    EXPECT_EQ(row_file_name(row_of("LONGNAME.DIR")), "LONGNAME.DIR");
    EXPECT_EQ(r[3].substr(0, 14), " ABCDEFGH.    ");
    EXPECT_EQ(r[4], "*GAME    .ZIP 07-14-96 13:45    1234");
    EXPECT_EQ(r[6], " README  .    01-02-03 03:04       5");
    // A name written in lower case describes the file of that name.
    EXPECT_EQ(r[5].substr(0, 14), " LOWER   .ZIP ");
    EXPECT_EQ(desc_of("LOWER.ZIP"), "written in lower case");
    EXPECT_EQ(r[9], "*GONE    .ARJ <<<NOT IN DIR LIST>>> ");
    EXPECT_EQ(filelist[row_of("GONE.ARJ")].state, FL_NOT_IN_DIR);
    // Names that are no DOS names match no file: rows of their own, as written.
    EXPECT_EQ(r[7], " A;B.ZIP     \xAF<<<NOT IN DIR LIST>>> ");
    EXPECT_EQ(r[8], " ABCDEFGHIJKL\xAF<<<NOT IN DIR LIST>>> ");
    EXPECT_EQ(r[10], " README.FIRST\xAF<<<NOT IN DIR LIST>>> ");
    EXPECT_EQ(desc_of("ABCDEFGH"), "<none>");
    EXPECT_EQ(desc_of("README"), "<none>");
    EXPECT_EQ(desc_of("ABCDEFGHIJKL"), "longer than 8.3");
    EXPECT_EQ(desc_of("README.FIRST"), "not README");
    EXPECT_EQ(tagged_count, 0);
    // The load made the directory current.
    EXPECT_EQ(dos_getcurdir(0), "AREA");
}

TEST_F(Scan, RootAndEmptyDirectories) {
    file("A.ZIP", "a");
    load("");
    set_listing_dir("C:\\");
    bool ask = false;
    load_listing(ask);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.ZIP"}));  // no ".." at the root
    t.dir("c/empty");
    load("EMPTY");
    EXPECT_EQ(names(), (std::vector<std::string>{".."}));
    load("EMPTY", "*.ZIP");
    EXPECT_EQ(num_filelist, 0);
    // Interactively the operator is asked for another pattern.
    std::string asked;
    con_script_on_read([&] { asked = screen(); });
    con_script_keys({0x7500, 'A', '*', '.', '*', 13});  // Ctrl+End cuts the field at the start
    set_listing_dir("C:\\EMPTY\\*.ZIP");
    bool may_ask = true;
    load_listing(may_ask);
    EXPECT_FALSE(may_ask);
    EXPECT_NE(asked.find("Could not find any files matching file spec:"), std::string::npos);
    EXPECT_EQ(filespec, "A*.*");
}

TEST_F(Scan, SimilarExtensionShareRewritesOnce) {
    EQUATE_SIMILAR_EXT = true;
    PICVIEWER_EXT = "GIF JPG";
    ARCHIVER_EXT = "ZIP ARJ";
    file("pics/PIC.GIF", "g");
    file("pics/PIC.JPG", "j");
    file("pics/PIC.PNG", "p");
    file("pics/OTHER.ZIP", "z");
    file("pics/OTHER.ARJ", "a");
    t.put("c/pics/FILES.BBS", "OTHER.ZIP    An archive\r\nPIC.GIF      [640x480x256] A picture\r\n");
    long before = filesbbs_update_count;
    load("PICS");
    EXPECT_EQ(filesbbs_update_count - before, 1);
    EXPECT_EQ(t.read("c/pics/FILES.BBS"),
              "OTHER.ARJ    An archive\r\n"
              "OTHER.ZIP    An archive\r\n"
              "PIC.GIF      [640x480x256] A picture\r\n"
              "PIC.JPG      [640x480x256] A picture\r\n");
    EXPECT_EQ(desc_of("PIC.PNG"), "<none>");
}

TEST_F(Scan, FindDescriptionUsesTheSimilarListsOnlyWhenAsked) {
    file("pics/PIC.JPG", "j");
    t.put("c/pics/FILES.BBS", "PIC.GIF      A picture\n");
    PICVIEWER_EXT = "GIF JPG";
    load("PICS");
    EXPECT_EQ(desc_of("PIC.JPG"), "<none>");
    EQUATE_SIMILAR_EXT = true;
    bool own = true;
    int i = find_description(row_of("PIC.JPG"), &own);
    ASSERT_GE(i, 0);
    EXPECT_FALSE(own);
    EXPECT_STREQ(filesbbs[i].name, "PIC.GIF");
}

struct Sorting : board_test {
    void SetUp() override {
        board_test::SetUp();
        file("s/BIG.ZIP", std::string(5000, 'b'), 2003, 3, 1, 10, 0);
        file("s/SMALL.ARJ", "s", 1999, 12, 31, 23, 59);
        file("s/MID.ARJ", std::string(300, 'm'), 1999, 12, 31, 23, 59);
        file("s/OLD.TXT", std::string(300, 'o'), 1985, 1, 1, 0, 0);
        t.dir("c/s/DIRB");
        t.dir("c/s/DIRA");
        t.put("c/s/FILES.BBS", "MID.ARJ  good one *\nNONE.ZIP missing\n");
        QUALITY_FILE = '*';
    }
    std::vector<std::string> order(int key) {
        sort_key = key;
        sort_listing();
        return names();
    }
};

TEST_F(Sorting, EveryKey) {
    load("S");
    EXPECT_EQ(order(sort_name), (std::vector<std::string>{"..", "DIRA", "DIRB", "BIG.ZIP", "MID.ARJ", "OLD.TXT",
                                                           "SMALL.ARJ", "NONE.ZIP"}));
    auto ext = order(sort_ext);
    EXPECT_EQ(std::vector<std::string>(ext.begin() + 3, ext.end()),
              (std::vector<std::string>{"MID.ARJ", "SMALL.ARJ", "OLD.TXT", "BIG.ZIP", "NONE.ZIP"}));
    // Newest first by the whole date (2003 after 1999), equal times by name;
    // the directories, made today, come first.
    auto date = order(sort_date);
    EXPECT_EQ(std::vector<std::string>(date.begin() + 3, date.end()),
              (std::vector<std::string>{"BIG.ZIP", "MID.ARJ", "SMALL.ARJ", "OLD.TXT", "NONE.ZIP"}));
    auto size = order(sort_size);
    EXPECT_EQ(size[0], "BIG.ZIP");
    EXPECT_EQ(size.back(), "NONE.ZIP");
    EXPECT_EQ(size[3], "SMALL.ARJ");  // then the directories (size 0)
    EXPECT_EQ(order(sort_quality), (std::vector<std::string>{"MID.ARJ", "..", "DIRA", "DIRB", "BIG.ZIP", "OLD.TXT",
                                                              "SMALL.ARJ", "NONE.ZIP"}));
}

// Sizes of any file fit the seven columns, and the size order goes by the
// true size.
TEST_F(Sorting, BigFilesShowTrueSizes) {
    struct {
        const char* name;
        uint64_t size;
        const char* shown;
    } cases[] = {
        {"A.BIN", 9999999, "9999999"},
        {"B.BIN", 10000000, "  9766K"},
        {"C.BIN", 12345678, " 12057K"},
        {"D.BIN", 1023998976, "999999K"},
        {"E.BIN", 1024000001, "   977M"},
        {"F.BIN", 5000000000ull, "  4769M"},
    };
    t.dir("c/big");
    for (auto& c : cases) {
        std::ofstream(t.root / "c/big" / c.name);
        fs::resize_file(t.root / "c/big" / c.name, c.size);  // sparse
    }
    load("BIG");
    for (auto& c : cases) EXPECT_EQ(std::string(filelist[row_of(c.name)].text + 29, 7), c.shown) << c.name;
    auto size = order(sort_size);
    EXPECT_EQ(std::vector<std::string>(size.begin(), size.begin() + 6),
              (std::vector<std::string>{"F.BIN", "E.BIN", "D.BIN", "C.BIN", "B.BIN", "A.BIN"}));
    EXPECT_EQ(size_column(0), "      0");
}

// Rows another writer appended, put in their places in one pass, stand
// where a sort of the whole table puts them: after the rows of their name
// already there, in the order they came.
TEST_F(Sorting, AppendedRowsGoWhereTheWholeSortPutsThem) {
    struct {
        std::vector<std::string> table, added;
    } cases[] = {
        {{"A.ZIP", "C.ZIP", "E.ZIP"}, {"D.ZIP", "B.ZIP", "F.ZIP", "0.ZIP"}},
        {{"A.ZIP", "b.zip", "B.ZIP", "C.ZIP"}, {"B.ZIP", "b.ZIP", "a.zip", "C.ZIP", "B.zip"}},
        // names that differ only past the part a sort key holds
        {{"A long name that goes on.zip", "A long name that went on.zip"},
         {"A long name that goes on and on.zip", "A long name that g.zip", "A long name that.zip",
          "a long name that goes on.ZIP"}},
        {{}, {"Z.ZIP", "A.ZIP", "M.ZIP"}},
        {{"A.ZIP"}, {}},
        {{}, {}},
    };
    std::vector<std::string> many, more;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) many.push_back("F" + std::to_string(1000 + i * 3) + ".ZIP");
    for (int i = 0; i < 120; ++i) more.push_back("F" + std::to_string(1000 + rng() % 900) + (i % 2 ? ".ZIP" : ".zip"));
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> all;
    for (auto& c : cases) all.push_back({c.table, c.added});
    all.push_back({many, more});
    for (auto& [table, added] : all) {
        auto fill = [&] {
            filesbbs_reset();
            for (size_t i = 0; i < table.size(); ++i) filesbbs_append(table[i], "kept " + std::to_string(i), "");
            for (size_t i = 0; i < added.size(); ++i) filesbbs_append(added[i], "added " + std::to_string(i), "");
        };
        auto rows = [] {
            std::vector<std::string> out;
            for (int i = 0; i < num_filesbbs; ++i) out.push_back(std::string(entry_name(filesbbs[i])) + " " + filesbbs[i].desc);
            return out;
        };
        fill();
        sort_filesbbs_table();
        std::vector<std::string> want = rows();
        fill();
        place_last_filesbbs_rows(added.size());
        EXPECT_EQ(rows(), want) << table.size() << " rows, " << added.size() << " added";
    }
}

// Running out of memory while the halves of a large table are sorted on two
// threads comes out of the sort as on one thread (the area fails, the run
// goes on), from either thread.
TEST(NameOrder, WhatEitherThreadThrowsComesOut) {
    for (size_t bad : {size_t(10), size_t(99990)}) {
        auto name = [bad](size_t i) -> const char* {
            if (i == bad) throw std::bad_alloc();
            return i % 2 ? "B.ZIP" : "A.ZIP";
        };
        EXPECT_THROW(name_order_of(100000, name), std::bad_alloc) << bad;
    }
}

TEST_F(Sorting, HighlightFollowsTheRow) {
    load("S");
    cur_row = row_of("OLD.TXT");
    con_script_keys({'x', 'd'});  // a key the dialog does not know, then D
    EXPECT_TRUE(sort_dialog());
    EXPECT_EQ(sort_key, sort_date);
    EXPECT_EQ(row_file_name(cur_row), "OLD.TXT");
    con_script_keys({27});
    EXPECT_FALSE(sort_dialog());
    // A reload after the highlighted file went: the next one under name order.
    sort_key = sort_name;
    sort_listing();
    saved_row = filelist[row_of("MID.ARJ")];
    fs::remove(t.root / "c/s/MID.ARJ");
    t.put("c/s/FILES.BBS", "");
    bool ask = false;
    load_listing(ask);
    EXPECT_EQ(row_file_name(cur_row), "OLD.TXT");
    sort_key = sort_date;
    load_listing(ask);
    EXPECT_EQ(cur_row, 0);
}

}  // namespace
