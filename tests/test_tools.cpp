// Search, count, bogus scan and the duplicate finder on the scripted console.
#include <gtest/gtest.h>

#include "shell_fixture.h"
#include "tools/dupes.h"
#include "shell/editor.h"
#include "tools/search.h"

namespace {

// Runs the local and global searches, the count, the bogus scan and the duplicate finder on
// scripted keys, then checks what they leave behind: the highlighted row, the screens shown or a
// report file. A test gives the keys before the call, either queued at once or handed over one at
// a time as the program waits, since the call returns only when the report is done. Hooks on the
// console can save the screen at each read, so a test can look at pages that are gone by then.
// EQUATE_SIMILAR_EXT and JUNK_FILEAREA are globals that outlive a test, so a test that changes
// them sets them back at its end.
struct Tools : shell_test {
    std::vector<std::string> screens;
    // Adds one string to screens at each read, so screens.back() is what stood there at the last
    // wait for a key. The hook holds this, so it must not run after the fixture is gone.
    void capture() {
        con_script_on_read([this] {
            std::string s;
            for (int r = 1; r <= con_rows(); ++r) s += row(r) + "\n";
            screens.push_back(s);
        });
    }
    // Keys that arrive only when the program waits for one (so that the
    // "is a key waiting?" checks of the reports see none).
    std::vector<int> later;
    // The keys are kept in a member because the hook uses them long after this call returns. Each
    // time the script runs dry it hands over just one key, so the next one is not yet waiting
    // while the report goes on.
    void keys_later(std::vector<int> keys) {
        later = std::move(keys);
        con_script_on_empty([this] {
            if (!later.empty()) {
                con_script_key(later.front());
                later.erase(later.begin());
            }
        });
    }
    // Needs a screen built by capture(): 80 columns and a newline make 81 characters a row, so
    // offset 162 gives 162 / 81 + 1 = row 3. Text that is not there gives -1.
    int find_row(const std::string& screen, const std::string& text) {
        size_t at = screen.find(text);
        return at == std::string::npos ? -1 : int(at / 81) + 1;
    }
};

TEST(Bogus, Rules) {
    EXPECT_TRUE(is_bogus(""));
    EXPECT_TRUE(is_bogus(" \t "));
    EXPECT_TRUE(is_bogus("[640x480x256]"));
    // The stock phrase counts only in capitals, and a bracketed size only when no text follows it.
    EXPECT_TRUE(is_bogus("POSTED BY SYSOP"));
    EXPECT_FALSE(is_bogus("Posted by sysop"));
    EXPECT_FALSE(is_bogus("[640x480x256] A sunset"));
    EXPECT_FALSE(is_bogus("A file"));
}

TEST_F(Tools, LocalFindStartsAfterTheHighlight) {
    load_current();
    cur_row = row_of("GAME.ZIP");
    con_script_keys({0x7500, 'p', 'u', 'z', 13});
    search_areas(SEARCH_LOCAL, "");
    EXPECT_EQ(row_file_name(cur_row), "PUZZLE.ARJ");
    EXPECT_EQ(top_row, cur_row);
    // The same text again finds nothing below: a note, no wrap.
    std::string note;
    // The note is gathered during the reads, because it need not be on the screen any more once
    // the search has returned.
    con_script_on_read([&] { note += row(12) + row(13); });
    // The first Enter takes the search text left from the last time, the second answers the note.
    con_script_keys({13, 13});
    search_areas(SEARCH_LOCAL, "");
    EXPECT_NE(note.find("String not found."), std::string::npos);
    EXPECT_EQ(row_file_name(cur_row), "PUZZLE.ARJ");
    // A description matches too, in any case.
    cur_row = 0;
    con_script_keys({0x7500, 'k', 'i', 'N', 'g', 13});  // nothing: "king" is nowhere
    // This Enter answers the note. A search without a match leaves the highlight alone, so the
    // next one starts from row 0 as well.
    con_script_keys({13});
    search_areas(SEARCH_LOCAL, "");
    con_script_keys({0x7500, 'G', 'a', 'M', 'e', ' ', 't', 'O', 13});
    search_areas(SEARCH_LOCAL, "");
    EXPECT_EQ(row_file_name(cur_row), "GAME.ZIP");
}

// The lines below an entry that go on with its description are its
// description for the screen and both searches; a comment or rule line is not.
TEST_F(Tools, LinesBelowAnEntryAreItsDescription) {
    file("games/2ALL.ZIP", "z");
    // Two lines go on with the entry, one of them behind a bar. The rule line ends the
    // description, so the indented line after it belongs to nothing.
    t.put("c/games/FILES.BBS", "2ALL.ZIP  12/15/2010 06:34 PM  11258 Bytes\r\n"
                               "                 The premise is simple.\r\n"
                               "   | Marked line.\r\n"
                               "-----\r\n"
                               "  Under a rule: no description.\r\n"
                               "GAME.ZIP     A game to play *\r\n");
    load_current();
    capture();
    show_description(row_of("2ALL.ZIP"), false);
    std::string shown;
    for (int r = 1; r <= con_rows(); ++r) shown += row(r) + "\n";
    // The description window joins the lines with single blanks and drops the bar, while the
    // global search below shows the line with its bar.
    EXPECT_NE(shown.find("The premise is simple. Marked line."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Under a rule"), std::string::npos) << shown;
    // A local search starts below the highlight, so -1 lets it look at row 0 too.
    cur_row = -1;
    con_script_keys({0x7500, 'm', 'a', 'r', 'k', 'e', 'd', 13});
    search_areas(SEARCH_LOCAL, "");
    EXPECT_EQ(row_file_name(cur_row), "2ALL.ZIP");
    screens.clear();
    // The first Enter ends the search text, the second answers the wait at the end of the report.
    con_script_keys({0x7500, 'p', 'r', 'e', 'm', 'i', 's', 'e', 13, 13});
    search_areas(SEARCH_GLOBAL, "");
    EXPECT_NE(screens.back().find("The premise is simple."), std::string::npos) << screens.back();
    screens.clear();
    con_script_keys({0x7500, 'm', 'a', 'r', 'k', 'e', 'd', 13, 13});
    search_areas(SEARCH_GLOBAL, "");
    EXPECT_NE(screens.back().find("| Marked line."), std::string::npos) << screens.back();
}

TEST_F(Tools, BogusLocalSkipsListsAndFindsMissingDescriptions) {
    file("games/DIR.TXT", "d");
    load_current();
    cur_row = 0;
    search_areas(SEARCH_BOGUS_LOCAL, "");
    EXPECT_EQ(row_file_name(cur_row), "README");  // no description; FILES.BBS and DIR.TXT are passed over
}

TEST_F(Tools, GlobalFindColoursTheMatch) {
    load_current();
    capture();
    con_script_keys({0x7500, 'p', 'l', 'a', 'y', 13, 13});
    // GAME is handed in, but the heading names only PLAY: what is typed at the prompt takes its
    // place and is shown in capitals.
    search_areas(SEARCH_GLOBAL, "GAME");
    const std::string& s = screens.back();
    EXPECT_NE(s.find("Searching for string:  \"PLAY\"  Hit 'S' key to stop."), std::string::npos);
    int r = find_row(s, "GAME.ZIP     A game to play *");
    ASSERT_GT(r, 0);
    EXPECT_EQ(con_cell_at(r, 1).attr, 2);      // the name
    EXPECT_EQ(con_cell_at(r, 14).attr, 7);     // the description
    // The name field takes 13 columns, so the description starts at 14. "A game to " is 10
    // characters long, which puts "play" at 24 to 27 and plain text again at 28.
    EXPECT_EQ(con_cell_at(r, 24).attr, 112);   // "play", matched
    EXPECT_EQ(con_cell_at(r, 28).attr, 7);
    EXPECT_NE(s.find("Hit any key to return..."), std::string::npos);
    // This ends the string that s refers to, so s must not be used below and the last check takes
    // screens.back() afresh.
    screens.clear();
    con_script_keys({0x7500, 'z', 'z', 'z', 13, 13});
    search_areas(SEARCH_GLOBAL, "");
    EXPECT_NE(screens.back().find("No matches found in any filearea."), std::string::npos);
}

TEST_F(Tools, CountTotals) {
    capture();
    con_script_keys({13});
    search_areas(SEARCH_COUNT, "");
    const std::string& s = screens.back();
    EXPECT_NE(s.find("Counting files on BBS."), std::string::npos);
    EXPECT_NE(s.find("Games and puzzles                        <FILEAREA=GAMES>:       3"), std::string::npos);
    EXPECT_NE(s.find("Total files:     4"), std::string::npos);
}

TEST_F(Tools, PagerAt25Rows) {
    std::string many;
    // A description of nothing but brackets is bogus, so each of the 60 entries, F100 to F159,
    // gets a line in the report.
    for (int i = 0; i < 60; ++i) many += "F" + std::to_string(100 + i) + ".ZIP  [1x1x1]\n";
    t.put("c/games/FILES.BBS", many);
    capture();
    // Each key answers one wait and each wait saves one screen: the blank the first question, G
    // the second, Enter the end of the report.
    keys_later({' ', 'G', 13});
    search_areas(SEARCH_BOGUS_GLOBAL, "");
    ASSERT_GE(screens.size(), 3u);
    EXPECT_NE(screens[0].find("More (<SPACE>=continue, 'S'=stop, 'G'=go continuously)?"), std::string::npos);
    EXPECT_NE(screens[0].find("F120.ZIP"), std::string::npos);   // the 22nd line after the heading
    EXPECT_EQ(screens[0].find("F121.ZIP"), std::string::npos);
    EXPECT_NE(screens[1].find("F144.ZIP"), std::string::npos);   // 24 lines later
    EXPECT_EQ(screens[1].find("F145.ZIP"), std::string::npos);
    EXPECT_NE(screens[2].find("F159.ZIP"), std::string::npos);   // G: the rest without asking
    // S stops at the question.
    screens.clear();
    // Two waits are left, the question and the end of the report, hence two screens.
    keys_later({'s', 13});
    search_areas(SEARCH_BOGUS_GLOBAL, "");
    EXPECT_EQ(screens.size(), 2u);
}

TEST(DupeKeys, FoldingKindsAndFingerprints) {
    EQUATE_SIMILAR_EXT = false;
    int kind;
    std::string sort;
    EXPECT_EQ(dupe_key("PIC_1.GIF", &kind, &sort), "PIC1GIF");
    EXPECT_EQ(dupe_key("pic-1.gif", &kind, &sort), "PIC1GIF");
    // The dot is dropped from the key, so both names fold to ABCDE.
    EXPECT_EQ(dupe_key("ABC.DE", &kind, &sort), dupe_key("ABCD.E", &kind, &sort));
    EQUATE_SIMILAR_EXT = true;
    PICVIEWER_EXT = "GIF JPG";
    ARCHIVER_EXT = "ZIP ARJ";
    // An extension found in one of the lists leaves the key and sets the kind instead: 1 for
    // PICVIEWER_EXT, 2 for ARCHIVER_EXT. The sort text ends in a mark for the kind, which keeps
    // PIC1 as a picture apart from PIC1 as an archive.
    EXPECT_EQ(dupe_key("PIC1.GIF", &kind, &sort), "PIC1");
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(sort, "PIC1!");
    EXPECT_EQ(dupe_key("GAME.ZIP", &kind, &sort), "GAME");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(sort, "GAME@");
    EXPECT_EQ(dupe_key("README", &kind, &sort), "README");
    EXPECT_EQ(kind, 0);
    // The fingerprint: nibbles from the last character, kind 1 flipped,
    // small values moved, bits 8-9 copied to 25-26.
    EXPECT_EQ(dupe_fingerprint("A", &kind, &sort), 0x00123400u ^ ((0x00123400u & 0x300u) << 17));
    // B is 0x42 and A is 0x41, so h is 0x420 ^ 0x41 = 0x461, which is large enough not to be
    // moved.
    uint32_t h = (uint32_t('B') << 4) ^ uint32_t('A');
    EXPECT_EQ(dupe_fingerprint("AB", &kind, &sort), h ^ ((h & 0x300u) << 17));
    // The key is still AB, as GIF is in the picture list. Only the flip differs: 0x461 ^
    // 0xFFFF8000 = 0xFFFF8461.
    h = ((uint32_t('B') << 4) ^ uint32_t('A')) ^ 0xFFFF8000u;
    EXPECT_EQ(dupe_fingerprint("AB.GIF", &kind, &sort), h ^ ((h & 0x300u) << 17));
    // A character above 0x7F goes in sign-extended, as 0xFFFFFFE9. Here bits 8 and 9 are set, so
    // the copy does change the value: 0xFFFFFFE9 ^ 0x06000000 = 0xF9FFFFE9.
    uint32_t high = dupe_fingerprint(std::string(1, char(0xE9)), &kind, &sort);
    EXPECT_EQ(high, 0xFFFFFFE9u ^ ((0xFFFFFFE9u & 0x300u) << 17));
    EQUATE_SIMILAR_EXT = false;
}

struct Dupes : Tools {
    // Types the name of the report file and returns what was written to it. The keys must come
    // late, since a key already waiting stops the search in its first phase.
    std::string report() {
        t.dir("c/out");
        keys_later({'C', ':', '\\', 'O', 'U', 'T', '\\', 'D', 'U', 'P', 'E', 'S', '.', 'T', 'X', 'T', 13});
        find_duplicates();
        return t.read("c/out/DUPES.TXT");
    }
    // Makes area Ai in C:\Di with only a FILES.BBS in it; the files it names need not exist, as
    // the duplicates are found from the lists alone.
    void area(int i, const std::string& filesbbs) {
        std::string dir = "d" + std::to_string(i);
        t.put("c/" + dir + "/FILES.BBS", filesbbs);
        std::string number = "A" + std::to_string(i), path = "C:\\D" + std::to_string(i) + "\\";
        std::string desc = "Area " + std::to_string(i);
        add_area(number.c_str(), path.c_str(), desc.c_str());
        std::swap(filearea[num_filearea - 1], filearea[num_filearea - 2]);  // the pseudo-area stays last
    }
    // One line of the report as it should look. The area number is set to the right in five
    // columns, so A1 reads "<FILEAREA=   A1>".
    std::string line(const std::string& name, int i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%-14s %-40s <FILEAREA=%5s>\r\n", name.c_str(), ("Area " + std::to_string(i)).c_str(),
                      ("A" + std::to_string(i)).c_str());
        return buf;
    }
};

TEST_F(Dupes, GroupsByKind) {
    EQUATE_SIMILAR_EXT = true;
    PICVIEWER_EXT = "GIF JPG";
    ARCHIVER_EXT = "ZIP ARJ";
    area(1, "GAME.ZIP one\r\nPIC.GIF pic\r\n");
    area(2, "game.zip two\r\nFILE_1.ZIP f\r\nPIC.JPG pic\r\n");
    area(3, "GAME.GIF x\r\nFILE-1.ZIP f\r\nTWICE.TXT a\r\nTWICE.TXT b\r\nPIC.ZIP not a picture\r\n");
    area(4, "GAME.GIF y\r\n");
    // The entries of the junk area are left out; otherwise GAME.ZIP and TWICE.TXT would each have
    // one more line below.
    JUNK_FILEAREA = "A5";
    area(5, "GAME.ZIP junked\r\nTWICE.TXT junk\r\n");
    // Groups come in the order of their sort text, so GAME! stands before GAME@, and within a
    // group the last area comes first. PIC.ZIP has the key PIC but another kind, so it stays
    // alone. TWICE.TXT shows that two entries in one area are enough.
    std::string want = "\r\n" + line("FILE-1.ZIP", 3) + line("FILE_1.ZIP", 2) +
                       "\r\n" + line("GAME.GIF", 4) + line("GAME.GIF", 3) +
                       "\r\n" + line("game.zip", 2) + line("GAME.ZIP", 1) +
                       "GAME.ZIP       Games and puzzles                        <FILEAREA=GAMES>\r\n" +
                       "\r\n" + line("PIC.JPG", 2) + line("PIC.GIF", 1) +
                       "\r\n" + line("TWICE.TXT", 3) + line("TWICE.TXT", 3) +
                       "\r\nTotal duplicate groups=5\r\n";
    EXPECT_EQ(report(), want);
    EQUATE_SIMILAR_EXT = false;
    JUNK_FILEAREA = "-1";
}

// Only entries name files: the same header, comment and continuation lines
// in two areas (and twice in one) form no group, the entries beside them do.
TEST_F(Dupes, OnlyEntriesFormGroups) {
    std::string others = "  Files of the board\r\n"
                         "\tKept by the sysop\r\n"
                         "-----------------\r\n"
                         "\r\n"
                         "\f\r\n";
    std::string continued = "                             | the second line\r\n"
                            "                             | the second line\r\n"
                            " + more\r\n"
                            "- by the author\r\n";
    area(1, others + "SAME.ZIP a\r\n" + continued + "ONE.ZIP b\r\n" + continued);
    area(2, others + "same.zip c\r\n" + continued);
    EXPECT_EQ(report(), "\r\n" + line("same.zip", 2) + line("SAME.ZIP", 1) + "\r\nTotal duplicate groups=1\r\n");
}

TEST_F(Dupes, WithoutEquatingPicturesDiffer) {
    // The extension stays in the key here, giving PICGIF and PICJPG.
    area(1, "PIC.GIF a\r\n");
    area(2, "PIC.JPG b\r\n");
    EXPECT_EQ(report(), "\r\nTotal duplicate groups=0\r\n");
}

// The pseudo-area (its path empty) is no area: a FILES.BBS in the current
// directory is never read as one, even when the first area has none.
TEST_F(Dupes, ThePseudoAreaIsNotAnArea) {
    area(1, "");
    // area() always writes a FILES.BBS, so it has to be taken away again to leave the first area
    // without one.
    fs::remove(t.root / "c/d1/FILES.BBS");
    area(2, "SAME.ZIP b\r\n");
    // Read as an area's list, this would pair with SAME.ZIP in area 2 and make a group.
    t.put("c/FILES.BBS", "SAME.ZIP in the current directory\r\n");
    EXPECT_EQ(report(), "\r\nTotal duplicate groups=0\r\n");
}

TEST_F(Dupes, CollidingFingerprintsAreNotReported) {
    // Two different keys with one fingerprint: both reach DUPE_LIST, neither is a group.
    std::string a = "PQ", b;
    int kind;
    std::string sort;
    // For PQ the sum is (0x51 << 4) ^ 0x50 = 0x540. The loops below find 0W, as (0x57 << 4) ^ 0x30
    // is 0x540 too.
    uint32_t target = dupe_fingerprint(a, &kind, &sort);
    for (int c1 = 33; c1 < 127 && b.empty(); ++c1)
        for (int c2 = 33; c2 < 127 && b.empty(); ++c2) {
            std::string n{char(c1), char(c2)};
            // Lower case letters and marks such as _ and - do not reach the key as they stand, so
            // a name with them might fold to the same key instead of only sharing the fingerprint.
            if (std::strchr("_-=!@#$&.", c1) || std::strchr("_-=!@#$&.", c2) || n == a || (c1 >= 'a' && c1 <= 'z') ||
                (c2 >= 'a' && c2 <= 'z'))
                continue;
            // Bits 8 and 9 are not compared directly. In names this short their copy in bits 25
            // and 26 is, so they must agree as well.
            if (dupe_fingerprint(n, &kind, &sort) >> 10 == target >> 10 && (dupe_fingerprint(n, &kind, &sort) & 0xFF) == (target & 0xFF))
                b = n;
        }
    ASSERT_FALSE(b.empty());
    area(1, a + " x\r\n" + b + " y\r\n");
    EXPECT_EQ(report(), "\r\nTotal duplicate groups=0\r\n");
}

TEST_F(Dupes, AKeyInPhaseOneStopsWithNothing) {
    area(1, "SAME.ZIP a\r\n");
    area(2, "SAME.ZIP b\r\n");
    t.dir("c/out");
    // All keys are queued at once, so x is already waiting when the first phase looks for a key.
    // The report is still written, but with no group, although SAME.ZIP is in both areas.
    con_script_keys({'C', ':', '\\', 'O', 'U', 'T', '\\', 'D', '.', 'T', 'X', 'T', 13, 'x'});
    find_duplicates();
    EXPECT_EQ(t.read("c/out/D.TXT"), "\r\nTotal duplicate groups=0\r\n");
}

TEST_F(Dupes, ToTheScreen) {
    area(1, "SAME.ZIP a\r\n");
    area(2, "SAME.ZIP b\r\n");
    capture();
    // An Enter with no file name sends the report to the screen, and the second one answers the
    // wait at its end.
    keys_later({13, 13});
    find_duplicates();
    const std::string& s = screens.back();
    EXPECT_NE(s.find("Searching for duplicate files - Phase 3 of 3.  Hit 'S' key to stop."), std::string::npos);
    EXPECT_NE(s.find("SAME.ZIP       Area 2"), std::string::npos);
    EXPECT_NE(s.find("Total duplicate groups=1"), std::string::npos);
}

}  // namespace
