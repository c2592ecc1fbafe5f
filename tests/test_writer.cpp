// Writing FILES.BBS and storing descriptions.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>

#include "listing/filesbbs_text.h"
#include "listing_fixture.h"
#include "platform/filesafe.h"

namespace {

struct Writer : board_test {
    void SetUp() override {
        board_test::SetUp();
        BACKUP_FILESBBS = true;
    }
    void area(const std::string& filesbbs) {
        t.put("c/area/FILES.BBS", crlf(filesbbs));
        load("AREA");
    }
};

TEST_F(Writer, WholeTableKeepsTheOperatorsLines) {
    file("area/TWELVE12.ZIP", "x");
    file("area/B.ZIP", "x");
    std::string before = "------ header ------ \r\n  Welcome\r\n\r\nZED.ZIP  Last\r\n -- about Zed\r\nB.ZIP  Bee\r\n"
                         "TWELVE12.ZIP\r\nA.ZIP   Missing file\r\n\tsee also\r\n";
    area(before);
    EXPECT_FALSE(fs::exists(t.root / "c/area/FILES.BAK"));
    // The header stays on top; comment lines move with their entry.
    std::string text = "Bee two";
    set_description(row_of("B.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "------ header ------ \r\n  Welcome\r\n\r\n"
                                           "A.ZIP        Missing file\r\n\tsee also\r\n"
                                           "B.ZIP        Bee two\r\n"
                                           "TWELVE12.ZIP\r\n"
                                           "ZED.ZIP      Last\r\n -- about Zed\r\n");
    EXPECT_EQ(t.read("c/area/FILES.BAK"), before);
    EXPECT_FALSE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
    // A second change keeps the backup of the file as it was at the load.
    text = "Bee three";
    set_description(row_of("B.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/area/FILES.BAK"), before);
    // A rewrite that changes nothing writes nothing.
    auto stamp = fs::last_write_time(t.root / "c/area/FILES.BBS");
    fs::remove(t.root / "c/area/FILES.BAK");
    UPDATE_THIS_FILESBBS();
    EXPECT_EQ(fs::last_write_time(t.root / "c/area/FILES.BBS"), stamp);
    EXPECT_FALSE(fs::exists(t.root / "c/area/FILES.BAK"));
    // Erasing an entry takes its lines with it.
    bool own;
    desc_index = find_description(row_of("ZED.ZIP"), &own);
    filesbbs_delete_row();
    UPDATE_THIS_FILESBBS();
    EXPECT_EQ(t.read("c/area/FILES.BBS").find("Zed"), std::string::npos);
}

// A file whose lines end both ways: the lines written as they stood keep
// their own ends (blank lines of both kinds in the order they stood), the
// lines this program makes end in CR LF.  A file of one kind keeps it.
TEST_F(Writer, MixedLineEndsKeepTheirOwn) {
    struct {
        const char* text;
        line_ends ends;
    } kinds[] = {{"", ENDS_CRLF}, {"a\r\nb\r\n", ENDS_CRLF}, {"a\n", ENDS_LF}, {"a\nb", ENDS_LF},
                 {"a\r\nb\n", ENDS_OWN}, {"a\nb\r\nc", ENDS_OWN}};
    for (auto& k : kinds) EXPECT_EQ(line_ends_of(k.text), k.ends) << k.text;

    for (const char* f : {"area/A.ZIP", "area/B.ZIP", "area/ZED.ZIP"}) file(f, "x");
    t.put("c/area/FILES.BBS", "\r\n\n-- head --\n  Welcome\r\nZED.ZIP      Last\n -- about Zed\n"
                              "B.ZIP        Bee\r\nA.ZIP        Ay\n\r\n");
    load("AREA");
    std::string text = "Bee two";
    set_description(row_of("B.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "\r\n\n-- head --\n  Welcome\r\nA.ZIP        Ay\n\r\n"
                                           "B.ZIP        Bee two\r\nZED.ZIP      Last\n -- about Zed\n");
}

// A large table is compared with the file and written piece by piece: a
// difference near its end, a file longer than the table, and the next
// rewrite, which must find the text written as what is on the disk.
TEST_F(Writer, LargeTablesAreComparedToTheirEnd) {
    const std::string header = "------ a large area ------\r\n";
    std::string text = header, last;
    for (int i = 0; i < 3000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "F%05d.ZIP   Description %d of a large area\r\n", i, i);
        last = line;
        text += line;
    }
    BACKUP_FILESBBS = false;
    area(text);
    ASSERT_EQ(num_filesbbs, 3000);
    auto inode = [&] {
        struct stat st {};
        return stat((t.root / "c/area/FILES.BBS").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    struct {
        const char* what;
        std::function<void()> change;
        std::string want;  // empty: nothing is written
        bool twice = false;  // replaced twice: the first file's inode may come back
    } cases[] = {
        {"unchanged", [] {}, ""},
        {"the last description",
         [] {
             filesbbs_free_text(filesbbs[num_filesbbs - 1].desc);
             filesbbs[num_filesbbs - 1].desc = strdup("changed");
         },
         text.substr(0, text.size() - last.size()) + "F02999.ZIP   changed\r\n"},
        {"the last entry gone",
         [] {
             desc_index = num_filesbbs - 1;
             filesbbs_delete_row();
         },
         text.substr(0, text.size() - last.size())},
        // A line another writer appended in the moment before the rename
        // is put in its place in one more round, which writes anew only
        // from where the table changed.
        {"a line appended at the last moment",
         [] {
             static std::string path;
             std::string host;
             ASSERT_TRUE(dos_to_host(filesbbs_path, host, true));
             path = host;
             dos_set_before_replace_hook([] {
                 std::ofstream(path, std::ios::binary | std::ios::app) << "F02500A.ZIP  Late\r\n";
                 dos_set_before_replace_hook(nullptr);
             });
             filesbbs_free_text(filesbbs[10].desc);
             filesbbs[10].desc = strdup("changed too");
         },
         [&] {
             std::string w = text.substr(0, text.size() - last.size());
             std::string ten = "F00010.ZIP   Description 10 of a large area\r\n";
             w.replace(w.find(ten), ten.size(), "F00010.ZIP   changed too\r\n");
             std::string at = "F02500.ZIP   Description 2500 of a large area\r\n";
             w.insert(w.find(at) + at.size(), "F02500A.ZIP  Late\r\n");
             return w;
         }(),
         true},
        // The header alone: it stands once, whatever of the old text it
        // still starts.
        {"every entry gone",
         [] {
             while (num_filesbbs > 0) {
                 desc_index = num_filesbbs - 1;
                 filesbbs_delete_row();
             }
         },
         header},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = inode();
        c.change();
        UPDATE_THIS_FILESBBS();
        if (c.want.empty()) {
            EXPECT_EQ(inode(), before);
            continue;
        }
        if (!c.twice) {
            EXPECT_NE(inode(), before);
        }
        EXPECT_EQ(t.read("c/area/FILES.BBS"), c.want);
        // What was written is what this program knows of the file now.
        before = inode();
        UPDATE_THIS_FILESBBS();
        EXPECT_EQ(inode(), before);
    }
}

// One entry into another area's file; the reason, when it fails.
bool put_entry(const std::string& name, const std::string& desc, const std::string& extra = std::string()) {
    std::string why;
    bool ok = put_filesbbs_entry("C:\\DEST\\FILES.BBS", filesbbs_put{name, desc, extra, ""}, why);
    if (!ok) fprintf(stderr, "%s\n", why.c_str());
    return ok;
}

TEST_F(Writer, OneEntryIntoAnotherFile) {
    area("A.ZIP a\r\n");
    t.dir("c/dest");
    EXPECT_TRUE(put_entry("NEW.ZIP", "Brand new"));
    EXPECT_EQ(t.read("c/dest/FILES.BBS"), "NEW.ZIP      Brand new\r\n");
    t.put("c/dest/FILES.BBS",
          "--- header\r\n"
          "------------------------------ a first word longer than twelve\r\n"
          "   Area comment\r\n"
          "ALPHA.ZIP  first\r\n"
          "MID.ZIP    old one\r\n"
          "  old one's comment\r\n"
          "mid.zip    old two\r\n"
          "ZED.ZIP    last\r\n"
          "\r\n");
    EXPECT_TRUE(put_entry("MID.ZIP", "replaced", " its comment\n"));
    EXPECT_EQ(t.read("c/dest/FILES.BBS"),
              "--- header\r\n"
              "------------------------------ a first word longer than twelve\r\n"
              "   Area comment\r\n"
              "ALPHA.ZIP  first\r\n"
              "MID.ZIP      replaced\r\n"
              " its comment\r\n"
              "ZED.ZIP    last\r\n"
              "\r\n");
    EXPECT_TRUE(put_entry("BETA.ZIP", "inserted"));
    EXPECT_TRUE(put_entry("ZZZ.ZIP", "appended"));
    auto text = t.read("c/dest/FILES.BBS");
    EXPECT_NE(text.find("ALPHA.ZIP  first\r\nBETA.ZIP     inserted\r\nMID.ZIP"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 25), "\r\nZZZ.ZIP      appended\r\n");
    // The current area's table is untouched by it.
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "A.ZIP a\r\n");
}

TEST_F(Writer, LeftoverTemporaryFile) {
    file("area/A.ZIP", "a");
    area("A.ZIP a\r\n");
    // Its writer is gone (the lock is free): removed with a note, no question.
    t.put("c/area/KESTREL$.TMP", "half written");
    ::testing::internal::CaptureStderr();
    UPDATE_THIS_FILESBBS();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Removed C:\\AREA\\KESTREL$.TMP left by an interrupted run\n");
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "A.ZIP        a\r\n");
    EXPECT_FALSE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
    // Its writer is alive and keeps the lock (the directory's, as a script's
    // flock does): nothing is written past the wait, and the file stays.
    dos_lock other;
    ASSERT_EQ(dos_lock_dir("C:\\AREA\\", 0, &other), 0);
    filesbbs_lock_wait_ms = 100;
    t.put("c/area/KESTREL$.TMP", "half written");
    t.put("c/area/FILES.BBS", "A.ZIP original\n");
    EXPECT_EXIT(
        {
            screen_to_stderr();
            UPDATE_THIS_FILESBBS();
        },
        ::testing::ExitedWithCode(14), "FILES.LCK held by another program");
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "A.ZIP original\n");
    EXPECT_EQ(t.read("c/area/KESTREL$.TMP"), "half written");
    dos_unlock(&other);
    filesbbs_lock_wait_ms = 10000;
}

TEST_F(Writer, FailedWritesLeaveTheOldFile) {
    file("area/A.ZIP", "a");
    BACKUP_FILESBBS = false;
    area("A.ZIP " + std::string(200, 'a') + "\n");
    std::string before = t.read("c/area/FILES.BBS");
    filesbbs_free_text(filesbbs[0].desc);
    filesbbs[0].desc = strdup(std::string(200, 'b').c_str());  // something to write
    for (long after : {0L, 10L, 150L}) {
        EXPECT_EXIT(
            {
                dos_fault_disk_full_after(after);
                con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
                UPDATE_THIS_FILESBBS();
            },
            ::testing::ExitedWithCode(14), "Error writing C:.AREA.KESTREL\\$\\.TMP in UPDATE_THIS_FILESBBS");
        EXPECT_EQ(t.read("c/area/FILES.BBS"), before);
        EXPECT_FALSE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
    }
    // The area's lock dropped by the server (EIO) before the replacement.
    EXPECT_EXIT(
        {
            dos_fault_next(DOS_FAULT_LOCK, 1);
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            UPDATE_THIS_FILESBBS();
        },
        ::testing::ExitedWithCode(14), "The lock on FILES.LCK was lost: Input/output error");
    EXPECT_EQ(t.read("c/area/FILES.BBS"), before);
    EXPECT_FALSE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
    t.dir("c/dest");
    t.put("c/dest/FILES.BBS", "X.ZIP x\n");
    // The one entry's write returns its reason; the program goes on.
    dos_fault_disk_full_after(3);
    std::string why;
    EXPECT_FALSE(put_filesbbs_entry("C:\\DEST\\FILES.BBS", filesbbs_put{"Y.ZIP", "y", "", ""}, why));
    EXPECT_EQ(why, "Error writing C:\\DEST\\KESTREL$.TMP");
    dos_fault_disk_full_after(-1);
    dos_fault_next(DOS_FAULT_LOCK, 1);
    EXPECT_FALSE(put_filesbbs_entry("C:\\DEST\\FILES.BBS", filesbbs_put{"Y.ZIP", "y", "", ""}, why));
    EXPECT_EQ(why, "Could not write C:\\DEST\\FILES.BBS:\nThe lock on FILES.LCK was lost: Input/output error");
    EXPECT_EQ(t.read("c/dest/FILES.BBS"), "X.ZIP x\n");
    dos_fault_next(DOS_FAULT_CREATE, DOSERR_ACCESS_DENIED);
    EXPECT_FALSE(put_filesbbs_entry("C:\\DEST\\FILES.BBS", filesbbs_put{"Y.ZIP", "y", "", ""}, why));
    EXPECT_EQ(why, "Could not open C:\\DEST\\KESTREL$.TMP");
    EXPECT_EQ(t.read("c/dest/FILES.BBS"), "X.ZIP x\n");
    EXPECT_FALSE(fs::exists(t.root / "c/dest/KESTREL$.TMP"));
    EXPECT_EXIT(
        {
            dos_fault_next(DOS_FAULT_CREATE, DOSERR_ACCESS_DENIED);
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            UPDATE_THIS_FILESBBS();
        },
        ::testing::ExitedWithCode(14), "Could not open C:.AREA.KESTREL\\$\\.TMP");
    // The move over the target fails: the question, then the temporary file stays.
    std::string asked;
    con_script_on_read([&] { asked += screen(); });
    con_script_keys({13, 'y'});
    dos_fault_next(DOS_FAULT_RENAME, DOSERR_ACCESS_DENIED);
    UPDATE_THIS_FILESBBS();
    EXPECT_NE(asked.find("Rename failed from:"), std::string::npos);
    EXPECT_NE(asked.find("failed with RC=5."), std::string::npos);
    EXPECT_EQ(t.read("c/area/FILES.BBS"), before);
    EXPECT_TRUE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
}

// A text large enough to be written by a second thread: the disk fills in
// its middle, or it is written whole.
TEST_F(Writer, LargeTextsAreWrittenWholeOrNotAtAll) {
    std::string large;
    for (int i = 0; i < 40000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "F%05d.ZIP   Entry %d of an area too large to write at once\r\n", i, i);
        large += line;
    }
    BACKUP_FILESBBS = false;
    area(large);
    std::string before = t.read("c/area/FILES.BBS");
    filesbbs_free_text(filesbbs[0].desc);
    filesbbs[0].desc = strdup("Changed");
    EXPECT_EXIT(
        {
            dos_fault_disk_full_after(long(large.size() / 2));
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            UPDATE_THIS_FILESBBS();
        },
        ::testing::ExitedWithCode(14), "Error writing C:.AREA.KESTREL\\$\\.TMP in UPDATE_THIS_FILESBBS");
    EXPECT_TRUE(t.read("c/area/FILES.BBS") == before);
    EXPECT_FALSE(fs::exists(t.root / "c/area/KESTREL$.TMP"));
    UPDATE_THIS_FILESBBS();
    std::string want = large;
    want.replace(13, want.find('\r') - 13, "Changed");
    EXPECT_TRUE(t.read("c/area/FILES.BBS") == want);
}

TEST(KeepPictureTag, Cases) {
    PICVIEWER_EXT = "GIF JPG";
    struct {
        const char *old_desc, *new_desc, *file;
        bool active;
        const char* want;
    } cases[] = {
        {"[640x480x256] Old text", "[999x1x2] New text", "PIC.GIF", true, "[640x480x256] New text"},
        {"[640x480x256] Old text", "New text", "PIC.GIF", true, "New text"},
        {"[640x480x256] Old text", "[999x1x2] New text", "PIC.GIF", false, "[999x1x2] New text"},
        {"[640x480x256] Old text", "[999x1x2] New text", "GAME.ZIP", true, "[999x1x2] New text"},
        {"Old [640x480] text", "[1x1x1] New", "PIC.GIF", true, "[1x1x1] New"},
        {"[1234567890123456] long tag", "[1x1x1] New", "PIC.JPG", true, "[1x1x1] New"},
        {"[123456789012345] at the limit", "[1x1x1]New", "PIC.JPG", true, "[123456789012345]New"},
        {"[640x480x256", "[1x1x1] New", "PIC.GIF", true, "[1x1x1] New"},
        {"[640x480x256] Old", "[1x1x1] New", "NOEXT", true, "[1x1x1] New"},
    };
    for (auto& c : cases) EXPECT_EQ(keep_picture_tag(c.old_desc, c.new_desc, c.file, c.active), c.want) << c.old_desc;
}

TEST_F(Writer, SetDescriptionAddsReplacesAndMarks) {
    file("area/A.ZIP", "a");
    file("area/C.ZIP", "c");
    file("area/B.ZIP", "b");
    area("A.ZIP alpha\nC.ZIP gamma\n");
    std::string text = "beta";
    set_description(row_of("B.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "A.ZIP        alpha\r\nB.ZIP        beta\r\nC.ZIP        gamma\r\n");
    EXPECT_STREQ(filesbbs[desc_index].name, "B.ZIP");
    text = "the best *";
    set_description(row_of("B.ZIP"), text, SD_EDIT);
    EXPECT_EQ(filelist[row_of("B.ZIP")].text[0], '*');
    EXPECT_EQ(text, "the best *");
    EXPECT_EQ(desc_of("B.ZIP"), "the best *");
    text = "plain again";
    set_description(row_of("B.ZIP"), text, SD_EDIT);
    EXPECT_EQ(filelist[row_of("B.ZIP")].text[0], ' ');
    // Only a mark at the very end counts.
    text = "a * in the middle";
    set_description(row_of("B.ZIP"), text, SD_EDIT);
    EXPECT_EQ(filelist[row_of("B.ZIP")].text[0], ' ');
    // The cut: at the limit nothing changes, one more and it ends in "...".
    struct {
        size_t length;
        std::string want;
    } cuts[] = {{242, std::string(242, 'x')}, {243, std::string(239, 'x') + "..."}, {300, std::string(239, 'x') + "..."}};
    for (auto& c : cuts) {
        text = std::string(c.length, 'x');
        set_description(row_of("C.ZIP"), text, SD_PLAIN);
        EXPECT_EQ(desc_of("C.ZIP"), c.want) << c.length;
    }
}

TEST_F(Writer, DeferredRewritesHappenOnce) {
    std::string listing;
    for (int i = 0; i < 10; ++i) {
        file("area/F" + std::to_string(i) + ".ZIP", "f");
        listing += "F" + std::to_string(i) + ".ZIP old\n";
    }
    area(listing);
    long before = filesbbs_update_count;
    defer_update = true;
    update_pending = false;
    for (int i = 0; i < 10; ++i) {
        std::string text = "new " + std::to_string(i);
        set_description(row_of("F" + std::to_string(i) + ".ZIP"), text, SD_PLAIN);
    }
    EXPECT_EQ(filesbbs_update_count, before);
    EXPECT_TRUE(update_pending);
    UPDATE_THIS_FILESBBS();
    defer_update = update_pending = false;
    EXPECT_EQ(filesbbs_update_count, before + 1);
    EXPECT_NE(t.read("c/area/FILES.BBS").find("F9.ZIP       new 9\r\n"), std::string::npos);
}

TEST_F(Writer, SiblingsShareTheTextButNotTheMark) {
    EQUATE_SIMILAR_EXT = true;
    PICVIEWER_EXT = "GIF JPG";
    file("area/PIC.GIF", "g");
    file("area/PIC.JPG", "j");
    file("area/PIC.ZIP", "z");
    area("PIC.GIF [640x480x256] old\nPIC.JPG [320x200x16] older\nPIC.ZIP archive\n");
    std::string text = "[1x1x1] Sunset *";
    set_description(row_of("PIC.GIF"), text, SD_EDIT);
    EXPECT_EQ(desc_of("PIC.GIF"), "[640x480x256] Sunset *");
    EXPECT_EQ(desc_of("PIC.JPG"), "[320x200x16] Sunset");
    EXPECT_EQ(desc_of("PIC.ZIP"), "archive");
    EXPECT_EQ(filelist[row_of("PIC.JPG")].text[0], ' ');
    EXPECT_EQ(text, "[1x1x1] Sunset *");
}

// A rewrite killed at any moment leaves the whole old or the whole new file.
TEST_F(Writer, KilledRewritesLeaveAWholeFile) {
    std::string a, b;
    for (int i = 0; i < 20000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        a += std::string(name) + "   " + "version A of a description that is long enough\r\n";
        b += std::string(name) + "   " + "version B, another text\r\n";
    }
    auto norm = [](const std::string& s) {  // as the writer formats it
        std::string out;
        size_t i = 0;
        while (i < s.size()) {
            size_t e = s.find("\r\n", i);
            std::string line = s.substr(i, e - i);
            size_t sp = line.find(' ');
            std::string name = line.substr(0, sp), desc = line.substr(line.find_first_not_of(' ', sp));
            char buf[128];
            std::snprintf(buf, sizeof buf, "%-12s %s\r\n", name.c_str(), desc.c_str());
            out += buf;
            i = e + 2;
        }
        return out;
    };
    a = norm(a);
    b = norm(b);
    t.put("c/area/FILES.BBS", a);
    BACKUP_FILESBBS = false;
    std::mt19937 rng(12345);
    int seen_a = 0, seen_b = 0;
    for (int run = 0; run < 60; ++run) {
        fs::remove(t.root / "c/area/KESTREL$.TMP");
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        pid_t pid = fork();
        if (pid == 0) {
            load("AREA");
            for (int round = 0;; ++round) {
                const char* text = round % 2 ? "version A of a description that is long enough" : "version B, another text";
                for (int i = 0; i < num_filesbbs; ++i) {
                    filesbbs_free_text(filesbbs[i].desc);
                    filesbbs[i].desc = strdup(text);
                }
                UPDATE_THIS_FILESBBS();
                if (write(done[1], "x", 1) != 1) _exit(1);
            }
        }
        close(done[1]);
        // Every other run waits for the first rewrite to end and kills during
        // the next one; the others kill at a random moment of the first.
        if (run % 2) {
            char c;
            ASSERT_EQ(read(done[0], &c, 1), 1);
            usleep(useconds_t(rng() % 2000));
        } else {
            usleep(useconds_t(rng() % 150000));
        }
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
        close(done[0]);
        std::string now = t.read("c/area/FILES.BBS");
        ASSERT_TRUE(now == a || now == b) << "run " << run << ": " << now.size() << " bytes";
        (now == a ? seen_a : seen_b)++;
    }
    // Kills landed both before and after rewrites.
    EXPECT_GT(seen_a, 0);
    EXPECT_GT(seen_b, 0);
}

}  // namespace
