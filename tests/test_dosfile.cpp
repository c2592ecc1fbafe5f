// Text and binary files.
#include <gtest/gtest.h>

#include "platform/dosfile.h"
#include "test_util.h"

namespace {

// Tests stdio-like calls on DOS paths, against a scratch tree whose c directory serves as drive C.
// Text mode turns CR LF into a newline on reading and a newline into CR LF on writing, and reading
// ends at Ctrl-Z; binary mode changes nothing. Contents are put in or read back on the host side,
// so that a reading fault cannot cancel out a writing one. Failures show in the return value, with
// the reason in dos_errno.
struct DosFile : ::testing::Test {
    scratch_tree t;
    void SetUp() override { t.drives("C=c", "c"); }
    // Gives an empty list when the open fails, the same as for an empty file. Each element is one
    // dos_fgets piece, so a line over 63 characters takes more than one.
    std::vector<std::string> lines(const std::string& dospath) {
        std::vector<std::string> out;
        dos_file* f = dos_fopen(dospath, "r");
        if (!f) return out;
        char buf[64];
        while (dos_fgets(buf, sizeof buf, f)) out.push_back(buf);
        dos_fclose(f);
        return out;
    }
};

TEST_F(DosFile, TextReadingTakesCrLfAndLfAndStopsAtCtrlZ) {
    // The string is split after \x1A because the a and f of "after" are hex digits and would join
    // the escape.
    t.put("c/MIXED.TXT", std::string("one\r\ntwo\nthree\r\nlone\rcr\n\x1A" "after eof\r\n"));
    EXPECT_EQ(lines("MIXED.TXT"), (std::vector<std::string>{"one\n", "two\n", "three\n", "lone\rcr\n"}));
    t.put("c/NOEND.TXT", "last line without newline");
    EXPECT_EQ(lines("noend.txt"), (std::vector<std::string>{"last line without newline"}));
    // A long line comes in pieces of the buffer's size, as fgets gives it.
    t.put("c/LONG.TXT", std::string(100, 'x') + "\r\n");
    auto l = lines("LONG.TXT");
    ASSERT_EQ(l.size(), 2u);
    // The line is 101 characters with its newline: 63 and a null fill the 64-byte buffer, and the
    // other 38 form the second piece.
    EXPECT_EQ(l[0].size(), 63u);
}

TEST_F(DosFile, TextWritingEndsLinesWithCrLf) {
    dos_file* f = dos_fopen("C:\\OUT.TXT", "w");
    ASSERT_NE(f, nullptr);
    dos_fprintf(f, "%-12s %s\n", "GAME.ZIP", "A game");
    dos_fputs("second\n", f);
    dos_fputc('\n', f);
    ASSERT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(t.read("c/OUT.TXT"), "GAME.ZIP     A game\r\nsecond\r\n\r\n");
    f = dos_fopen("C:\\OUT.TXT", "a");
    dos_fputs("more\n", f);
    dos_fclose(f);
    EXPECT_EQ(t.read("c/OUT.TXT"), "GAME.ZIP     A game\r\nsecond\r\n\r\nmore\r\n");
}

TEST_F(DosFile, TextWritingOfLargeBlocksKeepsEveryByte) {
    // Blocks larger than the writer's translation buffer, with newlines at,
    // before and after its edges, and a long run without one.
    std::string in, want;
    // Lengths run from 0 to 36 and start again, so line ends fall at shifting offsets, and length
    // 0 gives two newlines in a row.
    for (int i = 0; i < 3000; ++i) {
        std::string line(size_t(i % 37), char('a' + i % 26));
        in += line + "\n";
        want += line + "\r\n";
    }
    in += std::string(20000, 'z');
    want += std::string(20000, 'z');
    in += "\n\n";
    want += "\r\n\r\n";
    dos_file* f = dos_fopen("C:\\BIG.TXT", "w");
    ASSERT_NE(f, nullptr);
    // The count is of bytes taken from the caller, without the carriage returns added.
    EXPECT_EQ(dos_fwrite(in.data(), 1, in.size(), f), in.size());
    ASSERT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(t.read("c/BIG.TXT"), want);
}

TEST_F(DosFile, BinaryModeKeepsEveryByte) {
    // The length is given because the zero byte would otherwise end the string early.
    std::string bytes("a\r\nb\n\x1A\0c", 8);
    dos_file* f = dos_fopen("BIN.DAT", "wb");
    ASSERT_EQ(dos_fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    dos_fclose(f);
    EXPECT_EQ(t.read("c/BIN.DAT"), bytes);
    f = dos_fopen("bin.dat", "rb");
    char buf[16];
    ASSERT_EQ(dos_fread(buf, 1, sizeof buf, f), bytes.size());
    EXPECT_EQ(std::string(buf, bytes.size()), bytes);
    // Offset 4 is the second newline, after a, CR, LF and b.
    EXPECT_EQ(dos_fseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(dos_fgetc(f), '\n');
    EXPECT_EQ(dos_ftell(f), 5);
    EXPECT_EQ(dos_filelength(f), 8);
    dos_fclose(f);
}

TEST_F(DosFile, OpenFailuresCarryDosErrorNumbers) {
    EXPECT_EQ(dos_fopen("NOFILE.TXT", "r"), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_fopen("\\NODIR\\X.TXT", "w"), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
    t.dir("c/SUB");
    EXPECT_EQ(dos_fopen("SUB", "r"), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    if (geteuid() != 0) {  // root writes everywhere
        t.put("c/RO.TXT", "x");
        fs::permissions(t.root / "c/RO.TXT", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(dos_fopen("RO.TXT", "w"), nullptr);
        EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    }
}

TEST_F(DosFile, FullDiskShowsAsAShortWrite) {
    dos_file* f = dos_fopen("FULL.TXT", "w");
    dos_fault_disk_full_after(5);
    EXPECT_EQ(dos_fputs("abc\n", f), 0);   // 5 bytes with CR LF
    EXPECT_EQ(dos_fputs("def\n", f), EOF);
    EXPECT_EQ(dos_errno, DOSERR_DISK_FULL);
    EXPECT_TRUE(dos_ferror(f));
    // With the fault lifted, the close can only fail on the error the stream kept.
    dos_fault_disk_full_after(-1);
    EXPECT_EQ(dos_fclose(f), EOF);  // the failure is reported again at close
}

TEST_F(DosFile, NewFilesAreFoundAgainByAnySpelling) {
    dos_file* f = dos_fopen("C:\\KESTREL$.TMP", "w");
    dos_fclose(f);
    EXPECT_TRUE(fs::exists(t.root / "c/KESTREL$.TMP"));
    EXPECT_TRUE(dos_exists("c:\\kestrel$.tmp"));
}

}  // namespace
