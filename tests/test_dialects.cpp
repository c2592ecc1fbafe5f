// FILES.BBS as tossers, upload processors and other boards write it: every
// line kept through the operations that rewrite the file.
#include <gtest/gtest.h>

#include "listing/describe.h"
#include "listing/filesbbs_read.h"
#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/file_id.h"
#include "run_util.h"
#include "shell_fixture.h"

namespace {

struct Dialects : shell_test {
    void SetUp() override {
        shell_test::SetUp();
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
        // An unpacker that always finds the same FILE_ID.DIZ.
        FN_PKUNZIP = script("unpack", "printf 'From the archive\\r\\n' > \"$2/FILE_ID.DIZ\"");
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    // A fresh area: the two neighbours, the subject's file, FILES.BBS.
    void area(const std::string& filesbbs, const std::string& subject_file) {
        fs::remove_all(t.root / "c/d");
        file("d/1A.ZIP", "a");
        file("d/1B.ZIP", "b");
        if (!subject_file.empty()) file("d/" + subject_file, "s", 1994, 3, 12);
        t.put("c/d/FILES.BBS", filesbbs);
        load("D");
    }
};

// One table of real-world lines.  Each stands in a FILES.BBS before two
// neighbours out of name order; every operation rewrites the file sorted,
// and the line must come out as `out` (header lines on top, entries after
// the neighbours), whatever was done to the others.  The neighbours' lines
// end in CR LF: a line with LF alone keeps it while it is not changed.
TEST_F(Dialects, RealWorldLinesThroughEveryRewrite) {
    const std::string A = "1A.ZIP       ay\r\n", B = "1B.ZIP       bee\r\n";
    struct {
        const char* what;
        std::string in;       // the line(s) as found
        std::string out;      // as every rewrite writes them
        bool header;          // before the first entry: stays on top
        const char* file;     // the subject's file, or none
        std::string diz_all;  // the subject after a FILE_ID.DIZ import, DIZ_REPLACE ALL
        std::string diz_empty;
    } cases[] = {
        {"counter of three digits", "GAME.ZIP     [000] A game\r\n", "GAME.ZIP     [000] A game\r\n", false, "GAME.ZIP",
         "GAME.ZIP     [000] From the archive\r\n", "GAME.ZIP     [000] A game\r\n"},
        {"unpadded counter, LF", "GAME.ZIP  [12] Played a lot\n", "GAME.ZIP  [12] Played a lot\n", false, "GAME.ZIP",
         "GAME.ZIP  [12] From the archive\r\n", "GAME.ZIP  [12] Played a lot\n"},
        {"one-digit counter, placeholder", "GAME.ZIP [0] Description not avaliable\r\n",
         "GAME.ZIP [0] Description not avaliable\r\n", false, "GAME.ZIP", "GAME.ZIP [0] From the archive\r\n",
         "GAME.ZIP [0] From the archive\r\n"},
        {"size and date", "GAME.ZIP       12345 03-12-94 A game\r\n", "GAME.ZIP       12345 03-12-94 A game\r\n", false,
         "GAME.ZIP", "GAME.ZIP       12345 03-12-94 From the archive\r\n", "GAME.ZIP       12345 03-12-94 A game\r\n"},
        {"DD-MM-YY, two blanks", "GAME.ZIP  12345  25-12-94  Christmas\n", "GAME.ZIP  12345  25-12-94  Christmas\n",
         false, "GAME.ZIP", "GAME.ZIP  12345  25-12-94  From the archive\r\n",
         "GAME.ZIP  12345  25-12-94  Christmas\n"},
        {"| continuation", "GAME.ZIP     A game\r\n                    | in two lines\r\n",
         "GAME.ZIP     A game\r\n                    | in two lines\r\n", false, "GAME.ZIP",
         "GAME.ZIP     From the archive\r\n                    | in two lines\r\n",
         "GAME.ZIP     A game\r\n                    | in two lines\r\n"},
        {"+ and > continuations at the margin", "GAME.ZIP A game\n+second line\n>third line\n",
         "GAME.ZIP     A game\r\n+second line\n>third line\n", false, "GAME.ZIP",
         "GAME.ZIP     From the archive\r\n+second line\n>third line\n",
         "GAME.ZIP     A game\r\n+second line\n>third line\n"},
        {"tabs in a plain entry", "GAME.ZIP\t\tA game with tabs\r\n", "GAME.ZIP     A game with tabs\r\n", false,
         "GAME.ZIP", "GAME.ZIP     From the archive\r\n", "GAME.ZIP     A game with tabs\r\n"},
        {"tabs before a counter", "GAME.ZIP\t[007]\tA game\r\n", "GAME.ZIP\t[007]\tA game\r\n", false, "GAME.ZIP",
         "GAME.ZIP\t[007]\tFrom the archive\r\n", "GAME.ZIP\t[007]\tA game\r\n"},
        {"quoted long name", "\"FidoNet Policy Document v4.07.txt\" FidoNet policy\r\n",
         "\"FidoNet Policy Document v4.07.txt\" FidoNet policy\r\n", false, nullptr, "", ""},
        {"quoted DOS name", "\"GAME.ZIP\" Quoted\r\n", "\"GAME.ZIP\" Quoted\r\n", false, "GAME.ZIP",
         "\"GAME.ZIP\" From the archive\r\n", "\"GAME.ZIP\" Quoted\r\n"},
        {"; comment on top", "; Tossed by a tosser - do not edit\r\n", "; Tossed by a tosser - do not edit\r\n", true,
         nullptr, "", ""},
        {"*** title", "*** Uploads welcome ***\n", "*** Uploads welcome ***\n", true, nullptr, "", ""},
        {"rule line", "=====================\r\n", "=====================\r\n", true, nullptr, "", ""},
        {"; comment under an entry", "GAME.ZIP  A game\r\n;  kept with it\r\n",
         "GAME.ZIP     A game\r\n;  kept with it\r\n", false, "GAME.ZIP",
         "GAME.ZIP     From the archive\r\n;  kept with it\r\n", "GAME.ZIP     A game\r\n;  kept with it\r\n"},
        {"title line read as an entry", "DOS GAMES - Shareware\r\n", "DOS          GAMES - Shareware\r\n", false, nullptr,
         "", ""},
        {"first word no DOS name", "A.B.C several dots\r\n", "A.B.C several dots\r\n", false, nullptr, "", ""},
        {"counter, no description", "GAME.ZIP     [000]\r\n", "GAME.ZIP     [000]\r\n", false, "GAME.ZIP",
         "GAME.ZIP     [000] From the archive\r\n", "GAME.ZIP     [000] From the archive\r\n"},
        {"counter, blanks, no description", "GAME.ZIP  [000]  \r\n", "GAME.ZIP  [000]  \r\n", false, "GAME.ZIP",
         "GAME.ZIP  [000]  From the archive\r\n", "GAME.ZIP  [000]  From the archive\r\n"},
        {"listing form, described below", "GAME.ZIP  12/15/2010 06:34 PM  11258 Bytes\r\n   A game below\r\n",
         "GAME.ZIP  12/15/2010 06:34 PM  11258 Bytes\r\n   A game below\r\n", false, "GAME.ZIP",
         "GAME.ZIP  12/15/2010 06:34 PM  11258 Bytes From the archive\r\n   A game below\r\n",
         "GAME.ZIP  12/15/2010 06:34 PM  11258 Bytes\r\n   A game below\r\n"},
        {"plain, padded", "GAME.ZIP     Plain\r\n", "GAME.ZIP     Plain\r\n", false, "GAME.ZIP",
         "GAME.ZIP     From the archive\r\n", "GAME.ZIP     Plain\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = c.in + "1B.ZIP       bee\r\n1A.ZIP       ay\r\n";
        auto whole = [&](const std::string& subject, const std::string& a, const std::string& b,
                         const std::string& more = "") {
            return c.header ? subject + a + b + more : a + b + more + subject;
        };
        // Sort.
        area(input, c.file ? c.file : "");
        UPDATE_THIS_FILESBBS();
        EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.out, A, B));
        // Inherit with a new file.
        area(input, c.file ? c.file : "");
        file("d/1C.ZIP", "c");
        load("D");
        inherit_all();
        EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.out, A, B, "1C.ZIP\r\n"));
        // A description edit of another entry.
        area(input, c.file ? c.file : "");
        std::string text = "bee two";
        set_description(row_of("1B.ZIP"), text, SD_EDIT);
        EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.out, A, "1B.ZIP       bee two\r\n"));
        // An erase of a neighbour.
        area(input, c.file ? c.file : "");
        int err = 0;
        ASSERT_TRUE(erase_row(row_of("1A.ZIP"), "C:\\D\\1A.ZIP", &err));
        EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.out, "", B));
        // FILE_ID.DIZ, both ways.
        if (!c.file) continue;
        // As Alt+D and -D run it: over many files, one rewrite.
        auto import = [&] {
            deferred_rewrite once;
            load_file_id(row_of(c.file));
            once.flush();
        };
        DIZ_REPLACE = DIZ_ALL;
        area(input, c.file);
        import();
        EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.diz_all, A, B));
        DIZ_REPLACE = DIZ_EMPTY;
        area(input, c.file);
        import();
        // Nothing to change: nothing written.
        EXPECT_EQ(t.read("c/d/FILES.BBS"), c.diz_empty == c.out ? input : whole(c.diz_empty, A, B));
        // The highlighted file alone is imported whatever it holds.
        if (c.diz_empty != c.diz_all) {
            area(input, c.file);
            load_file_id(row_of(c.file));
            EXPECT_EQ(t.read("c/d/FILES.BBS"), whole(c.diz_all, A, B));
        }
        DIZ_REPLACE = DIZ_ALL;
    }
}

// How lines are read: entries, their lead and description, comment lines.
TEST(EntryLines, Forms) {
    struct {
        const char* line;
        bool entry;
        const char* name;
        const char* desc;
    } cases[] = {
        {"GAME.ZIP     [000] A game", true, "GAME.ZIP", "A game"},
        {"GAME.ZIP  [12]", true, "GAME.ZIP", ""},
        {"GAME.ZIP  [640x480x256] A picture", true, "GAME.ZIP", "[640x480x256] A picture"},
        {"GAME.ZIP  [000000] six digits", true, "GAME.ZIP", "[000000] six digits"},
        {"GAME.ZIP       12345 03-12-94 A game", true, "GAME.ZIP", "A game"},
        {"GAME.ZIP  12345  94-12-31  year first", true, "GAME.ZIP", "year first"},
        {"GAME.ZIP  12345 03/12/94 slashes", true, "GAME.ZIP", "slashes"},
        {"GAME.ZIP  [003] 12345 03-12-94 both", true, "GAME.ZIP", "both"},
        {"GAME.ZIP  12345 13-13-94 no date", true, "GAME.ZIP", "12345 13-13-94 no date"},
        {"GAME.ZIP  1995 was a year", true, "GAME.ZIP", "1995 was a year"},
        {"2all.zip  12/15/2010 06:34 PM  11258 Bytes", true, "2all.zip", ""},
        {"A.ZIP 01-02-2011 11:05 am 7 bytes  text", true, "A.ZIP", "text"},
        {"A.ZIP  13/15/2010 06:34 PM  1 Bytes no month", true, "A.ZIP", "13/15/2010 06:34 PM  1 Bytes no month"},
        {"A.ZIP  12/15/2010 06:34 PM  1 Byte one", true, "A.ZIP", "12/15/2010 06:34 PM  1 Byte one"},
        {"\"A long name.txt\" quoted", true, "A long name.txt", "quoted"},
        {"\"A long name.txt\"", true, "A long name.txt", ""},
        {"\"unclosed name", false, "", ""},
        {"\"\" empty quotes", false, "", ""},
        {"\"x\"y not a word", false, "", ""},
        {"; Tossed by htick", false, "", ""},
        {"*** Uploads welcome ***", false, "", ""},
        {"=====", false, "", ""},
        {"|more", false, "", ""},
        {"a<b.zip text", false, "", ""},
        {"a\x01.zip control", false, "", ""},
        {"A;B.ZIP a semicolon inside", true, "A;B.ZIP", "a semicolon inside"},
        {"THIRTEENCHARS too long", true, "THIRTEENCHARS", "too long"},
        {"A.B.C several dots", true, "A.B.C", "several dots"},
        {"\xE4HNLICH.ZIP high bytes", true, "\xE4HNLICH.ZIP", "high bytes"},
        {"DOS GAMES - Shareware", true, "DOS", "GAMES - Shareware"},
        {" continuation", false, "", ""},
        {"-- dashes", false, "", ""},
        {"", false, "", ""},
    };
    for (auto& c : cases) {
        entry_line e;
        EXPECT_EQ(parse_entry_line(c.line, e), c.entry) << c.line;
        // A line that is no entry may go on with the description above it.
        if (!c.entry) {
            EXPECT_EQ(continuation_line(c.line), c.line[0] == ' ' || c.line[0] == '|') << c.line;
        }
        if (!c.entry) continue;
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(std::string(c.line).substr(e.desc_at), c.desc) << c.line;
    }
}

// An area that uses counters or columns gives a new entry the same, in the
// area's form; one that does not, the plain form.
TEST_F(Dialects, NewEntriesFollowTheArea) {
    struct {
        const char* what;
        std::string in;
        std::string added;  // the line inherit writes for NEW.ZIP (1234 bytes, 1996-07-14)
    } cases[] = {
        {"counters", "A.ZIP  [0] a\r\nB.ZIP  [12] b\r\nC.ZIP  [003] c\r\n", "NEW.ZIP [000] \r\n"},
        {"one counter is no dialect", "A.ZIP  [0] a\r\nB.ZIP  b\r\nC.ZIP  c\r\n", "NEW.ZIP\r\n"},
        {"two counters in five entries are less than half",
         "A.ZIP  [0] a\r\nB.ZIP  [12] b\r\nC.ZIP  c\r\nD.ZIP  d\r\nE.ZIP  e\r\n", "NEW.ZIP\r\n"},
        {"size and date, right-aligned", "A.ZIP           1 01-02-95 a\r\nB.ZIP       12345 01-02-95 b\r\n",
         "NEW.ZIP      1234 07-14-96 \r\n"},
        {"DD-MM-YY", "A.ZIP  12  25-12-95  a\r\nB.ZIP  3  01-02-95  b\r\n", "NEW.ZIP 1234  14-07-96  \r\n"},
        {"MM-DD-YY with a December date", "A.ZIP  12  12-25-95  a\r\nB.ZIP  3  01-02-95  b\r\n",
         "NEW.ZIP 1234  07-14-96  \r\n"},
        {"YY-MM-DD", "A.ZIP  12  95-12-25  a\r\nB.ZIP  3  95-02-01  b\r\n", "NEW.ZIP 1234  96-07-14  \r\n"},
        {"listing form, the text below",
         "a.zip  12/15/2010 06:34 PM  11258 Bytes\r\n   Text of a\r\nb.zip  01/02/2011 11:05 AM      7 Bytes\r\n",
         "NEW.ZIP 07/14/1996 01:45 PM  1234 Bytes \r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(t.root / "c/n");
        file("n/NEW.ZIP", std::string(1234, 'n'));
        for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP"}) file(std::string("n/") + f, "x");
        t.put("c/n/FILES.BBS", c.in);
        load("N");
        inherit_all();
        std::string now = t.read("c/n/FILES.BBS");
        EXPECT_NE(now.find(c.added), std::string::npos) << now;
        EXPECT_EQ(now.find(c.in.substr(0, c.in.find('\n') + 1)), 0u) << now;  // the others as they were
    }
}

// The shipped adapters take DESC.SDI when there is no FILE_ID.DIZ, and cut a
// SAUCE record off the end.
TEST_F(Dialects, DescSdiAndSauce) {
    FN_PKUNZIP = bin("kunzip");
    std::string sauce = std::string("\x1A") + "COMNT" + std::string(64, 'c') + "SAUCE00" + std::string(97, 't') + "\x01" +
                        std::string(23, 'z');
    t.put("work/DESC.SDI", "From DESC.SDI\r\n" + sauce);
    t.put("work/FILE_ID.DIZ", "From FILE_ID.DIZ\r\nSAUCE00 is text here\r\n" + sauce.substr(6 + 64));
    std::string work = (t.root / "work").string();
    t.dir("c/z");
    auto zip = [&](const char* archive, std::vector<std::string> members) {
        std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", (t.root / "c/z" / archive).string()};
        for (auto& m : members) args.push_back(work + "/" + m);
        ASSERT_EQ(run_program(args).code, 0);
    };
    zip("SDI.ZIP", {"DESC.SDI"});
    zip("BOTH.ZIP", {"DESC.SDI", "FILE_ID.DIZ"});
    load("Z");
    load_file_id(row_of("SDI.ZIP"));
    EXPECT_EQ(desc_of("SDI.ZIP"), "From DESC.SDI");
    load_file_id(row_of("BOTH.ZIP"));
    EXPECT_EQ(desc_of("BOTH.ZIP"), "From FILE_ID.DIZ SAUCE00 is text here");
}

// DESCRIPT.ION is a source of descriptions, never a download, never written.
TEST_F(Dialects, DescriptIonGivesDescriptions) {
    fs::remove_all(t.root / "c/n");
    for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "FILES.LNG", "DESCRIPT.ION"}) file(std::string("n/") + f, "x");
    std::string ion = "a.zip From DESCRIPT.ION\r\n"
                      "\"B.ZIP\" Quoted, with data\x04\x01\x02 app data\r\n"
                      "C.ZIP Kept entry wins\n"
                      "GONE.ZIP For a missing file\r\n";
    ion += "D.ZIP Better text\r\n";
    t.put("c/n/DESCRIPT.ION", ion);
    t.put("c/n/FILES.BBS", "C.ZIP        Hand written\r\nD.ZIP        Description not available\r\n");
    load("N");
    inherit_all();
    EXPECT_EQ(t.read("c/n/FILES.BBS"),
              "A.ZIP        From DESCRIPT.ION\r\n"
              "B.ZIP        Quoted, with data\r\n"
              "C.ZIP        Hand written\r\n"
              "D.ZIP        Better text\r\n");
    EXPECT_EQ(t.read("c/n/DESCRIPT.ION"), ion);
    // Without one, inherit gives the name alone.
    fs::remove(t.root / "c/n/DESCRIPT.ION");
    file("n/E.ZIP", "e");
    load("N");
    inherit_all();
    EXPECT_NE(t.read("c/n/FILES.BBS").find("E.ZIP\r\n"), std::string::npos);
}

// A line that cannot be read lists its area empty in the shell, and the
// session goes on; the file is never written.
TEST_F(Dialects, NoLineEndsTheSession) {
    std::string bad = "GAME.ZIP ok\r\nLONG.ZIP " + std::string(1100, 'x') + "\r\n";
    t.put("c/games/FILES.BBS", bad);
    std::string shown;
    con_script_on_read([&] { shown += screen(); });
    run({13, 'f', KEY_BIOS_DOWN, KEY_BIOS_ENTER});  // the note, then the next area
    EXPECT_NE(shown.find("line 2 was way too long reading C:\\GAMES\\FILES.BBS"), std::string::npos);
    EXPECT_NE(shown.find("This area is listed empty"), std::string::npos);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), bad);
    // N at the long-line question refuses the area the same way.
    MAX_FILESBBS_LINE = 40;
    max_desc_len = 27;
    long_line_warned = false;
    std::string longish = "GAME.ZIP " + std::string(60, 'y') + "\r\n";
    t.put("c/games/FILES.BBS", longish);
    shown.clear();
    set_listing_dir("C:\\GAMES\\");
    run({'n', 13});
    EXPECT_NE(shown.find("Selecting 'No' lists this area empty."), std::string::npos);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), longish);
}

// A cron run of -E (no terminal) over a board holding every form changes
// nothing that must stay: comment lines, leads, hand-written descriptions
// under DIZ_REPLACE EMPTY; only the placeholder takes the archive's text.
TEST(CronRun, EverythingStays) {
    scratch_tree t;
    setenv("TZ", "UTC", 1);
    board_home(t, "KESTREL2");
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    auto unpack = t.put("bin/unpack", "#!/bin/sh\nprintf 'From the archive\\r\\n' > \"$2/FILE_ID.DIZ\"\n");
    fs::permissions(unpack, fs::perms::owner_all);
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nDIZ_REPLACE EMPTY\r\nBACKUP_FILESBBS 0\r\nFN_PKUNZIP " +
                                   unpack.string() + "\r\n");
    for (const char* f : {"GAME.ZIP", "HAND.ZIP", "OLD.ZIP", "TABS.ZIP", "LONG NAME.ZIP"}) t.put(std::string("c/a1/") + f, "z");
    std::string kept[] = {
        "; Tossed by a tosser - do not edit\r\n*** Uploads welcome ***\r\n=====================\r\n",
        "GAME.ZIP       12345 03-12-94 [000] Hand-written game\r\n                              | more of it\r\n",
        "\"HAND.ZIP\"  [12] Edited by hand\r\n+ a continuation\r\n",
        "\"FidoNet Policy Document v4.07.txt\" FidoNet policy\r\n;  a comment\r\n",
        "A.B.C    several dots\r\n",
    };
    std::string text;
    for (auto& k : kept) text += k;
    text += "OLD.ZIP [0] Description not avaliable\r\nTABS.ZIP\t\tTabs\n";
    t.put("c/a1/FILES.BBS", text);
    // Two nights in a row.
    for (int night = 1; night <= 2; ++night) {
        SCOPED_TRACE(night);
        auto r = run_program({(t.root / "c/bbs/KESTREL2").string(), "-E"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::string after = t.read("c/a1/FILES.BBS");
        EXPECT_EQ(after.rfind(kept[0], 0), 0u) << after;
        for (auto& k : kept) EXPECT_NE(after.find(k), std::string::npos) << k << "\n" << after;
        EXPECT_NE(after.find("OLD.ZIP [0] From the archive"), std::string::npos) << after;
        EXPECT_NE(after.find("TABS.ZIP     Tabs\r\n"), std::string::npos) << after;
    }
    unsetenv("COMSPEC");
}

}  // namespace
