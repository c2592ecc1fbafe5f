// Operations on files with real outside programs through kcmd.
#include <gtest/gtest.h>

#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/executor.h"
#include "ops/file_id.h"
#include "ops/picture.h"
#include "run_util.h"
#include "ops/actions.h"
#include "shell_fixture.h"

namespace {

// Low byte first, as GIF and LZH store numbers: 320 is 0x0140 and gives 0x40, 0x01. Bits above the
// sixteenth are lost.
std::string le16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// High byte first, as JPEG stores markers and lengths: 0xFFE0 gives 0xFF, 0xE0.
std::string be16(unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

// The header is 13 bytes: version 6, width 2, height 2, flags 1 and two zeros; zeros then fill it
// up to 600. The low three bits n of flags stand for 2^(n+1) colours, so 0x83 means 16, and 0x87
// and 0xF7 both mean 256.
std::string gif_header(unsigned w, unsigned h, unsigned flags, const char* version = "GIF87a") {
    std::string s = version + le16(w) + le16(h) + char(flags) + std::string(2, '\0');
    return s + std::string(600 - s.size(), '\0');
}

// A JFIF file: SOI, APP0 "JFIF", optional filler segments, then the frame.
std::string jpeg(unsigned w, unsigned h, unsigned frame = 0xFFC0, int filler_segments = 0, size_t total = 2000) {
    // The length 16 counts its own two bytes, the five of "JFIF" with its NUL, and nine more. The
    // explicit 5 keeps that NUL, which a plain literal would drop. SOI and this segment take 20
    // bytes together.
    std::string s = "\xFF\xD8" + be16(0xFFE0) + be16(16) + std::string("JFIF\0", 5) + std::string(9, '\0');
    // A comment segment takes 302 bytes: the marker and a length of 300 that counts itself and 298
    // letters. Three of them put the frame at 20 + 906 = 926, two at 20 + 604 = 624.
    for (int i = 0; i < filler_segments; ++i) s += be16(0xFFFE) + be16(300) + std::string(298, 'c');
    // The frame holds the sample precision, then the height before the width, the reverse of GIF.
    // The marker is a parameter so that a case can ask for a progressive frame, 0xFFC2.
    s += be16(frame) + be16(17) + "\x08" + be16(h) + be16(w) + std::string(12, '\0');
    // Pads up to total but never cuts, so a total that is too small leaves the file at its natural
    // length.
    if (s.size() < total) s += std::string(total - s.size(), '\0');
    return s;
}

// An LZH archive with one stored (-lh0-) member.
std::string lzh(const std::string& name, const std::string& data) {
    // CRC-16 with the reflected polynomial 0xA001 and a start of 0, low bit first. An unpacker
    // compares it with the member's contents, so a wrong value would make the archive look
    // damaged.
    unsigned crc = 0;
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    // Low word first: 70000 is 0x11170 and becomes the bytes 70 11 01 00 in hex.
    auto le32 = [](size_t v) { return le16(unsigned(v & 0xFFFF)) + le16(unsigned(v >> 16)); };
    // A level 0 header. Packed and original size are equal because -lh0- stores the data as it is.
    // The fixed fields take 22 bytes, so FILE_ID.DIZ with its 11 letters gives a body of 33. The
    // name's length and the body's size go into one byte each, which limits how long a name may
    // be.
    std::string body = "-lh0-" + le32(data.size()) + le32(data.size()) + le16(0) + le16(0x5A21) + "\x20" +
                       std::string(1, '\0') + char(name.size()) + name + le16(crc);
    unsigned sum = 0;
    for (unsigned char b : body) sum += b;
    // The size byte counts neither itself nor the checksum after it, which is the sum of the
    // header bytes modulo 256. The zero at the end stands where the next header's size would be
    // and ends the archive.
    return std::string(1, char(body.size())) + char(sum & 0xFF) + body + data + std::string(1, '\0');
}

// Points COMSPEC at the built kcmd, so that the commands these tests start go through the real
// command interpreter of the program.
struct Ops : shell_test {
    std::string kcmd = bin("kcmd");
    void SetUp() override {
        shell_test::SetUp();
        setenv("COMSPEC", kcmd.c_str(), 1);
    }
    // The environment belongs to the whole process, so a COMSPEC left set would reach the tests
    // that run later.
    void TearDown() override { unsetenv("COMSPEC"); }
};

// A template without a known variable gets the full path appended, and blank tells whether a blank
// goes in between. $O expands to nothing but counts as a variable, so "quiet$O" stays bare. An
// unknown $5 and a $$ are left as written and count as none, hence the path after them. Letters
// work in either case, as $e shows.
TEST(Templates, Expansion) {
    cur_dir = "C:\\FILES\\";
    struct {
        const char* tmpl;
        bool blank;
        const char* want;
    } cases[] = {
        {"VIEW /R", true, "VIEW /R C:\\FILES\\PIC.GIF"},
        {"CONVERT $P\\$N.$E $N.JPG", true, "CONVERT C:\\FILES\\PIC.GIF PIC.JPG"},
        {"show $f on $d", true, "show PIC.GIF on C:"},
        {"quiet$O", true, "quiet"},
        {"cost $5 and $$", true, "cost $5 and $$ C:\\FILES\\PIC.GIF"},
        {"", true, " C:\\FILES\\PIC.GIF"},
        {"", false, "C:\\FILES\\PIC.GIF"},
        {"x $e", false, "x GIF"},
    };
    for (auto& c : cases) EXPECT_EQ(expand_command_template(c.tmpl, "C:\\FILES\\PIC.GIF", c.blank), c.want) << c.tmpl;
    // A name without a dot has an empty extension, and the slash of the template stays.
    EXPECT_EQ(expand_command_template("$N/$E", "C:\\FILES\\README", true), "README/");
}

TEST_F(Ops, GifToJpgWithRealConvert) {
    EQUATE_SIMILAR_EXT = true;
    PICVIEWER_EXT = "GIF JPG";
    GIF_TO_JPG = "/usr/bin/convert $P\\$F $P\\$N.JPG";
    // A real image, as the real convert must be able to decode it.
    ASSERT_EQ(run_program({"/usr/bin/convert", "-size", "64x48", "xc:red", (t.root / "c/pics/SUNSET.GIF").string()}).code, 0);
    // An old, fixed date, so that the checks below can tell a date carried over to the JPG from
    // the time of conversion.
    dos_set_ftime("C:\\PICS\\SUNSET.GIF", dos_date_make(1995, 5, 6), dos_time_make(7, 8, 10));
    in("PICS");
    int rows = num_filelist;
    // The new JPG gets a row of its own at the end of the list and takes over the GIF's
    // description and date. That is why the row count is taken before this call.
    run_operation(act_gif_to_jpg_highlighted, row_of("SUNSET.GIF"), false);
    ASSERT_EQ(num_filelist, rows + 1);
    EXPECT_EQ(row_file_name(num_filelist - 1), "SUNSET.JPG");
    EXPECT_EQ(desc_of("SUNSET.JPG"), "A sunset");
    dos_find f{};
    ASSERT_EQ(dos_stat("C:\\PICS\\SUNSET.JPG", &f), 0);
    EXPECT_EQ(f.wr_date, dos_date_make(1995, 5, 6));
    EXPECT_EQ(f.wr_time, dos_time_make(7, 8, 10));
    EXPECT_NE(t.read("c/pics/FILES.BBS").find("SUNSET.JPG   A sunset"), std::string::npos);
    // The JPEG start marker shows that the file was converted and not merely renamed.
    EXPECT_EQ(t.read("c/pics/SUNSET.JPG").substr(0, 2), "\xFF\xD8");
}

// Drives the chain JPG to GIF, compression, and back to JPG, and checks the threshold at which the
// new JPG replaces the old.
TEST_F(Ops, JpgRecompressKeepsTheSmallerFile) {
    JPG_RECOMPRESS = true;
    // Fake converters with exact sizes: the GIF, its compression, the new JPG.
    JPG_TO_GIF = script("togif", "head -c 20000 /dev/zero > \"$(dirname \"$1\")/$(basename \"$1\" .JPG).GIF\"") + " $P\\$F";
    GIF_COMPRESS = script("squeeze", "true") + " $P\\$F";
    // Both sides of the limit: saving 4096 of 10000 bytes keeps the new file of 5904, while saving
    // 4095 would give 5905 and brings the old 10000 back.
    for (long saving : {4096L, 4095L}) {
        file("jpgs/PIC.JPG", std::string(10000, 'j'));
        // The first round leaves its GIF behind; without this the second would start with a
        // PIC.GIF already there.
        fs::remove(t.root / "c/jpgs/PIC.GIF");
        GIF_TO_JPG = script("tojpg", "head -c " + std::to_string(10000 - saving) + " /dev/zero > \"$(dirname \"$1\")/PIC.JPG\"") +
                     " $P\\$F";
        in("JPGS");
        run_operation(act_jpg_to_gif_compress_highlighted, row_of("PIC.JPG"), false);
        size_t size = t.read("c/jpgs/PIC.JPG").size();
        EXPECT_EQ(size, saving == 4096 ? 5904u : 10000u) << saving;
        // PIC.G$$ must be gone whichever JPG won.
        EXPECT_FALSE(fs::exists(t.root / "c/jpgs/PIC.G$$")) << saving;
        EXPECT_TRUE(fs::exists(t.root / "c/jpgs/PIC.GIF"));
    }
}

TEST_F(Ops, GifCompressSkips360By480) {
    std::string marker = (t.root / "ran").string();
    GIF_COMPRESS = script("squeeze", "touch " + marker) + " $P\\$F";
    file("g/TALL.GIF", gif_header(360, 480, 0x87));
    // Five bytes end before the width, which starts at offset 6.
    file("g/ODD.GIF", "short");
    in("G");
    run_operation(act_gif_compress_highlighted, row_of("TALL.GIF"), false);
    EXPECT_FALSE(fs::exists(marker));
    con_script_keys({13});  // ODD.GIF is too short for a size: compressed all the same
    run_operation(act_gif_compress_highlighted, row_of("ODD.GIF"), false);
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(Ops, EraseAndMoveKeepBothFilesBbs) {
    in("GAMES");
    // The row number stays good after the erase: the row is kept in the list and only its text
    // changes.
    int row = row_of("PUZZLE.ARJ");
    int err = 0;
    ASSERT_TRUE(erase_row(row, "C:\\GAMES\\PUZZLE.ARJ", &err));
    EXPECT_FALSE(fs::exists(t.root / "c/games/PUZZLE.ARJ"));
    EXPECT_EQ(t.read("c/games/FILES.BBS").find("PUZZLE"), std::string::npos);
    // Compares from column 14 to the end of the row's text, so the blanks that cover the old
    // description count as well.
    EXPECT_EQ(std::string(filelist[row].text + 14), "[Moved/Deleted]       ");
    // Move GAME.ZIP to the pictures area, whose FILES.BBS gains the entry.
    cur_row = row_of("GAME.ZIP");
    // Down and Enter choose the second area, index 1. The keys are queued before the call because
    // the picker reads them while it runs, and the move that follows goes to the area picked.
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_TRUE(fs::exists(t.root / "c/pics/GAME.ZIP"));
    EXPECT_FALSE(fs::exists(t.root / "c/games/GAME.ZIP"));
    // The entry is put in by name, before SUNSET.GIF, and keeps its quality mark.
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "GAME.ZIP     A game to play *\r\nSUNSET.GIF   A sunset\r\n");
    // An entry whose file is missing is left alone when another one is taken out.
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "GONE.ZIP     Missing\r\n");
    EXPECT_EQ(filelist[cur_row].state, FL_MOVED);
    // A typed destination with a new name.
    t.dir("c/new");
    cur_row = row_of("README");
    // The keys go to the last entry of the picker and then type a full path with a new file name.
    // The result is the last area index, the pseudo-area that stands for typed destinations.
    con_script_keys({KEY_BIOS_CTRL_END, KEY_BIOS_ENTER, 5, 'C', ':', '\\', 'N', 'E', 'W', '\\', 'R', '.', 'T', 'X', 'T', 13});
    ASSERT_EQ(pick_destination(), num_filearea - 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_TRUE(fs::exists(t.root / "c/new/R.TXT"));
    // Moving to a typed path does not start a FILES.BBS there.
    EXPECT_FALSE(fs::exists(t.root / "c/new/FILES.BBS"));
}

// A moved file keeps its name as the host spells it, and its entry in the
// destination is spelled the same; a file of that name in other case in
// the destination is replaced, not doubled.
TEST_F(Ops, MoveKeepsTheHostSpelling) {
    file("games/doom19s.zip", "d");
    file("games/Quake.Zip", "q");
    file("pics/QUAKE.ZIP", "old");
    // DOOM19S.ZIP differs in case from its host file doom19s.zip, so the spelling in the
    // destination's list shows whether it came from the host or from the old entry.
    t.put("c/games/FILES.BBS", "DOOM19S.ZIP  Doom\r\nQuake.Zip    Quake\r\n");
    for (const char* name : {"DOOM19S.ZIP", "QUAKE.ZIP"}) {
        in("GAMES");
        // The picker starts at the current area, so this makes one Down land on index 1 in both
        // rounds.
        cur_area = 0;
        cur_row = row_of(name);
        ASSERT_GE(cur_row, 0) << name;
        con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
        ASSERT_EQ(pick_destination(), 1);
        // Queued only after the picker has finished, which would otherwise read the key itself.
        if (name[0] == 'Q') con_script_keys({'y'});  // replace the QUAKE.ZIP there
        run_operation(act_move_highlighted, cur_row, false);
    }
    EXPECT_EQ(t.read("c/pics/doom19s.zip"), "d");
    EXPECT_FALSE(fs::exists(t.root / "c/pics/DOOM19S.ZIP"));
    // On a replacement the destination's spelling wins: the contents are those of Quake.Zip, the
    // name stays QUAKE.ZIP, and the entry below follows it. The order there ignores case, as
    // doom19s.zip stands before QUAKE.ZIP.
    EXPECT_EQ(t.read("c/pics/QUAKE.ZIP"), "q");
    EXPECT_FALSE(fs::exists(t.root / "c/pics/Quake.Zip"));
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "doom19s.zip  Doom\r\nQUAKE.ZIP    Quake\r\nSUNSET.GIF   A sunset\r\n");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "");
}

TEST_F(Ops, MoveIntoTheJunkArea) {
    add_area("JUNK", "C:\\JUNK\\", "Junk");
    // add_area appends behind the pseudo-area; the swap puts JUNK at index 2 and the pseudo-area
    // back at the end.
    std::swap(filearea[num_filearea - 1], filearea[num_filearea - 2]);  // the pseudo-area stays last
    JUNK_FILEAREA = "JUNK";
    t.dir("c/junk");
    t.put("c/bbs/UL.LOG", "12-01-96 GAME.ZIP uploaded by Sam Spade\r\nother\r\n");
    FN_UL_LOG = "C:\\BBS\\UL.LOG";
    FN_JUNK_LOG = "C:\\BBS\\JUNK.LOG";
    in("GAMES");
    cur_row = row_of("GAME.ZIP");
    // The picker opens on the junk area, so Enter alone chooses it.
    cur_area = 2;
    con_script_keys({KEY_BIOS_ENTER});
    ASSERT_EQ(pick_destination(), 2);
    std::string asked;
    // Runs when a key is read and keeps the latest state of rows 11 to 14, where the question
    // shows the upload log's line.
    con_script_on_read([&] { asked = row(11) + row(12) + row(13) + row(14); });
    con_script_keys({'n'});  // typed ahead: thrown away before the question
    // Supplies 'y' once the queue has run dry. If the 'n' typed ahead were taken as the answer,
    // the file would not be moved and the checks below would fail.
    con_script_on_empty([] { con_script_key('y'); });
    run_operation(act_move_highlighted, cur_row, false);
    con_script_on_empty(nullptr);
    EXPECT_EQ(t.read("c/junk/GAME.ZIP"), "");  // the placeholder
    EXPECT_NE(asked.find("12-01-96 GAME.ZIP uploaded by Sam Spade"), std::string::npos);
    // Just the log line that names the file is copied; "other" stays behind.
    EXPECT_EQ(t.read("c/bbs/JUNK.LOG"), "12-01-96 GAME.ZIP uploaded by Sam Spade\r\n");
    EXPECT_EQ(t.read("c/junk/FILES.BBS"), "GAME.ZIP     A game to play *\r\n");
    std::string entry;
    EXPECT_TRUE(find_upload_entry("GAME.ZIP", entry));
    EXPECT_FALSE(find_upload_entry("NONE.ZIP", entry));
}

TEST_F(Ops, FileIdFromRealArchives) {
    FN_PKUNZIP = bin("kunzip");
    FN_ARJ = bin("karj");
    FN_LHARC = bin("klha");
    // Trailing blanks are kept; a lone CR inside a line becomes a blank.
    std::string diz = "Line one  \r\nLine\rtwo\r\nLine three\r\n";
    t.put("work/FILE_ID.DIZ", diz);
    std::string work = (t.root / "work").string();
    t.dir("c/arc");
    // -j drops the directory, so the member is plainly FILE_ID.DIZ; -e does the same for arj
    // below.
    ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/arc/A.ZIP").string(), work + "/FILE_ID.DIZ"}).code, 0);
    ASSERT_EQ(run_program({"/usr/bin/arj", "a", "-y", "-e", (t.root / "c/arc/B.ARJ").string(), work + "/FILE_ID.DIZ"}).code, 0);
    // Built by hand, so no LZH packer is needed on the host.
    t.put("c/arc/C.LZH", lzh("FILE_ID.DIZ", diz));
    t.put("work/OTHER.TXT", "no diz here");
    ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/arc/D.ZIP").string(), work + "/OTHER.TXT"}).code, 0);
    in("ARC");
    for (const char* name : {"A.ZIP", "B.ARJ", "C.LZH"}) {
        load_file_id(row_of(name));
        // Lines are joined with one blank. "Line one" has two trailing blanks of its own, which
        // makes three, and the lone CR inside "Line two" has turned into a blank.
        EXPECT_EQ(desc_of(name), "Line one   Line two Line three") << name;
        // The directory used for unpacking must be gone after every import, whether it succeeded
        // or not.
        EXPECT_EQ(scratch_dirs(), 0) << name;
    }
    // Lines are now set in columns of 12, so "Line one" and "Line two" with eight letters are
    // followed by four blanks; the last line is not padded.
    DESC_FORMAT = 12;
    load_file_id(row_of("A.ZIP"));
    EXPECT_EQ(desc_of("A.ZIP"), "Line one    Line two    Line three");
    DESC_FORMAT = 0;
    load_file_id(row_of("D.ZIP"));  // no FILE_ID.DIZ: nothing changes
    EXPECT_EQ(desc_of("D.ZIP"), "<none>");
    EXPECT_EQ(scratch_dirs(), 0);
    t.put("work/FILE_ID.DIZ", std::string(300, 'L') + "\r\n");
    // zip adds to an archive that exists, so the old one goes first to start from nothing.
    fs::remove(t.root / "c/arc/A.ZIP");
    run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/arc/A.ZIP").string(), work + "/FILE_ID.DIZ"});
    load_file_id(row_of("A.ZIP"));
    // A line of 300 letters is cut to 239 and marked with three dots, 242 characters in all.
    EXPECT_EQ(desc_of("A.ZIP"), std::string(239, 'L') + "...");
    EXPECT_NE(t.read("c/arc/FILES.BBS").find("B.ARJ        Line one   Line two Line three\r\n"), std::string::npos);
}

// Uploaders' archives: twins of FILE_ID.DIZ, one too large, a link, a
// member name that would retitle the terminal.  One member at most is
// taken, nothing blocks the next import, and no error is shown.
TEST_F(Ops, FileIdFromHostileArchives) {
    FN_PKUNZIP = bin("kunzip");
    FN_ARJ = bin("karj");
    FN_LHARC = bin("klha");
    std::string work = (t.root / "work").string();
    t.put("up/FILE_ID.DIZ", "Upper twin\r\n");
    t.put("low/file_id.diz", "lower twin\r\n");
    t.put("big/FILE_ID.DIZ", std::string(70000, 'b'));
    // The name holds the terminal sequence that sets a window title: ESC ] 2 ; text BEL.
    t.put("ctl/x\x1b]2;pwned\x07.txt", "control bytes in the name");
    t.dir("lnk");
    fs::create_symlink("/etc/passwd", t.root / "lnk/FILE_ID.DIZ");
    t.dir("c/arc");
    // -y stores a link as a link; without it zip would pack the contents of the target. The member
    // is quoted because the control name has a semicolon, which would end the shell command.
    auto zip = [&](const std::string& arc, const std::string& dir, const std::string& member) {
        return run_program({"/bin/sh", "-c", "cd " + work + "/../" + dir + " && zip -q -y " +
                                                 (t.root / "c/arc" / arc).string() + " '" + member + "'"}).code;
    };
    ASSERT_EQ(zip("TWINS.ZIP", "up", "FILE_ID.DIZ"), 0);
    // Adds to the archive made above, so it then holds two members whose names differ only in case
    // and which would be the same file on DOS.
    ASSERT_EQ(zip("TWINS.ZIP", "low", "file_id.diz"), 0);
    ASSERT_EQ(zip("BIG.ZIP", "big", "FILE_ID.DIZ"), 0);
    ASSERT_EQ(zip("LINK.ZIP", "lnk", "FILE_ID.DIZ"), 0);
    ASSERT_EQ(zip("CTL.ZIP", "ctl", "x\x1b]2;pwned\x07.txt"), 0);
    ASSERT_EQ(run_program({"/bin/sh", "-c", "cd " + (t.root / "up").string() + " && arj a -y " +
                                                (t.root / "c/arc/TWINS.ARJ").string() + " FILE_ID.DIZ >/dev/null && cd ../low && arj a -y " +
                                                (t.root / "c/arc/TWINS.ARJ").string() + " file_id.diz >/dev/null"}).code, 0);
    ASSERT_EQ(run_program({"/bin/sh", "-c", "cd " + (t.root / "big").string() + " && arj a -y " +
                                                (t.root / "c/arc/BIG.ARJ").string() + " FILE_ID.DIZ >/dev/null"}).code, 0);
    t.put("c/arc/BIG.LZH", lzh("FILE_ID.DIZ", std::string(70000, 'b')));
    t.put("c/arc/CTL.LZH", lzh("x\x1b]2;pwned\x07.txt", "e"));
    in("ARC");
    std::string shown;
    // Collects the whole screen at each key read, so an error shown for a moment during any of the
    // imports is still found at the end.
    con_script_on_read([&] { shown += screen(); });
    struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"TWINS.ZIP", "Upper twin"}, {"TWINS.ARJ", "Upper twin"}, {"BIG.ZIP", "<none>"}, {"BIG.ARJ", "<none>"},
        {"BIG.LZH", "<none>"},        {"LINK.ZIP", "<none>"},      {"CTL.ZIP", "<none>"}, {"CTL.LZH", "<none>"},
    };
    for (auto& c : cases) {
        load_file_id(row_of(c.name));
        EXPECT_EQ(desc_of(c.name), c.want) << c.name;
        EXPECT_EQ(scratch_dirs(), 0) << c.name;
    }
    // Twice: the twins do not block the next import.
    load_file_id(row_of("TWINS.ZIP"));
    EXPECT_EQ(desc_of("TWINS.ZIP"), "Upper twin");
    EXPECT_EQ(shown.find("Error executing"), std::string::npos) << shown;
    // The viewer shows the hostile name with visible escapes.
    for (const char* arc : {"CTL.ZIP", "CTL.LZH"}) {
        auto r = run_program({bin("kview"), (t.root / "c/arc" / arc).string()});
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << arc;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << arc;
    }
    // Control bytes are shown in caret form, a ^ and the byte plus 0x40: 0x1B becomes ^[ and 0x07
    // becomes ^G.
    EXPECT_NE(run_program({bin("kview"), (t.root / "c/arc/CTL.ZIP").string()}).out.find("^[]2;pwned^G"), std::string::npos);
}

// Every other archive through FN_ARCHIVE (bsdtar): 7z and tar.gz made here
// by the real tools, a link member, and an archive without FILE_ID.DIZ.
TEST_F(Ops, FileIdFromOtherArchives) {
    FN_ARCHIVE = bin("karc");
    ARCHIVER_EXT = "ZIP ARJ LZH 7Z TGZ TAR";
    t.put("w/FILE_ID.DIZ", "From the archive\r\n");
    t.put("w/OTHER.TXT", "x");
    t.dir("lnk");
    fs::create_symlink("/etc/passwd", t.root / "lnk/FILE_ID.DIZ");
    t.dir("c/arc");
    // Runs bsdtar inside dir, so members are stored without a path and a symbolic link is stored
    // as a link.
    auto make = [&](const std::string& dir, const std::string& args) {
        return run_program({"/bin/sh", "-c", "cd " + (t.root / dir).string() + " && bsdtar " + args}).code;
    };
    std::string arc = (t.root / "c/arc").string();
    ASSERT_EQ(make("w", "--format 7zip -cf " + arc + "/A.7Z FILE_ID.DIZ OTHER.TXT"), 0);
    ASSERT_EQ(make("w", "-czf " + arc + "/B.TGZ FILE_ID.DIZ"), 0);
    ASSERT_EQ(make("lnk", "-cf " + arc + "/C.TAR FILE_ID.DIZ"), 0);
    ASSERT_EQ(make("w", "-cf " + arc + "/D.TAR OTHER.TXT"), 0);
    in("ARC");
    std::string shown;
    con_script_on_read([&] { shown += screen(); });
    for (auto& c : std::vector<std::pair<const char*, const char*>>{
             {"A.7Z", "From the archive"}, {"B.TGZ", "From the archive"}, {"C.TAR", "<none>"}, {"D.TAR", "<none>"}}) {
        load_file_id(row_of(c.first));
        EXPECT_EQ(desc_of(c.first), c.second) << c.first;
        EXPECT_EQ(scratch_dirs(), 0) << c.first;
    }
    EXPECT_EQ(shown.find("Error executing"), std::string::npos) << shown;
    // Without FN_ARCHIVE such archives are passed over, as before.
    FN_ARCHIVE.reset();
    t.put("c/arc/FILES.BBS", "");
    in("ARC");
    load_file_id(row_of("A.7Z"));
    EXPECT_EQ(desc_of("A.7Z"), "<none>");
    // The viewer lists them.
    EXPECT_NE(run_program({bin("kview"), arc + "/A.7Z"}).out.find("OTHER.TXT"), std::string::npos);
}

TEST_F(Ops, FileIdMessages) {
    FN_PKUNZIP = bin("kunzip");
    file("arc/A.ZIP", "not really a zip");
    in("ARC");
    // Every name this process could take is taken.
    for (unsigned i = 0; i < 64; ++i) {
        char name[16];
        // The name is KZ and the low 24 bits of the process number plus i, in six hex digits:
        // process 0x1234 would occupy KZ001234 to KZ001273. The import runs in this same process,
        // so its attempts meet these names.
        std::snprintf(name, sizeof name, "c/KZ%06X", (unsigned(getpid()) + i) & 0xFFFFFFu);
        t.dir(name);
    }
    std::string shown;
    con_script_on_read([&] {
        for (int r = 1; r <= 25; ++r) shown += row(r);
    });
    // Queued before the call, since the message is shown and waits for a key while load_file_id
    // runs.
    con_script_keys({13});
    load_file_id(row_of("A.ZIP"));
    EXPECT_NE(shown.find("Could not create temp directory to unpack FILE_ID.DIZ:"), std::string::npos);
    for (auto& e : fs::directory_iterator(t.root / "c"))
        if (e.path().filename().string().rfind("KZ", 0) == 0) fs::remove(e.path());
    FN_PKUNZIP.reset();
    // The statement runs in a child process, so the end of the program does not end the tests. The
    // key and the redirection are set up inside the block for that child, and the screen has to go
    // to stderr because the expected text is looked for there.
    EXPECT_EXIT(
        {
            con_script_keys({13});
            screen_to_stderr();
            load_file_id(row_of("A.ZIP"));
        },
        ::testing::ExitedWithCode(14), "FN_PKUNZIP is not defined");
}

TEST_F(Ops, HostileNamesReachTheProgramIntact) {
    // A shell would expand $&, or stumble over the open parenthesis and the quote, if the name
    // reached it unquoted.
    file("odd/A$&('.ZIP", "x");
    in("ODD");
    ASSERT_GE(row_of("A$&('.ZIP"), 0);
    user_func_cmd[1] = "/bin/echo >C:\\ECHO.TXT";
    run_user_function(1, row_of("A$&('.ZIP"));
    // echo is a host program and gets the host's path, not the DOS one. The whole file is
    // compared, so a changed character or an extra argument would show; the line end comes from
    // echo.
    EXPECT_EQ(t.read("c/ECHO.TXT"), (t.root / "c/odd/A$&('.ZIP").string() + "\n");
    user_func_cmd[1].reset();
}

TEST(PictureSize, Tags) {
    scratch_tree t;
    t.drives("C=c", "c");
    // This test does without the fixture, so it maps drive C and opens the scripted console
    // itself.
    con_open_scripted(25);
    struct {
        const char* what;
        // Cases with zero bytes inside pass a length, as a literal would stop at the first NUL.
        // The Exif literal is split after \x10 because the E that follows would be read as another
        // hex digit.
        std::string bytes;
        const char* tag;
    } cases[] = {
        {"GIF87a 16 colours", gif_header(320, 200, 0x83), "[320x200x16]"},
        {"GIF89a 256 colours", gif_header(640, 480, 0xF7, "GIF89a"), "[640x480x256]"},
        {"GIF largest", gif_header(9999, 9999, 0x87), "[9999x9999x256]"},
        {"GIF too wide", gif_header(10000, 10, 0x87), ""},
        {"baseline JFIF", jpeg(1024, 768), "[1024x768x16M]"},
        {"frame after a seek", jpeg(800, 600, 0xFFC0, 3, 4000), "[800x600x16M]"},
        {"progressive", jpeg(800, 600, 0xFFC2), ""},
        {"frame past a short read", jpeg(800, 600, 0xFFC0, 2, 700), ""},
        {"Exif", std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif", 10) + std::string(600, '\0'), ""},
        {"short file", "GIF87a", ""},
        {"not a picture", std::string(600, 'x'), ""},
    };
    // The extension BIN says nothing about the format, so it must be told from the bytes. GIF
    // sides count up to 9999 and 10000 gives no tag. The frame at 926 is found, but the one at 624
    // in a file of 700 bytes gives none.
    for (auto& c : cases) {
        t.put("c/P.BIN", c.bytes);
        EXPECT_EQ(picture_size_text("C:\\P.BIN"), c.tag) << c.what;
    }
}

TEST_F(Ops, PictureSizeGoesInFront) {
    file("p/A.GIF", gif_header(320, 200, 0x83));
    file("p/B.GIF", gif_header(640, 480, 0xF7));
    file("p/C.GIF", gif_header(9999, 9999, 0x87));
    // Three kinds of start: no tag, an old size tag that has to be replaced, and bracketed text
    // that is no size and must stay.
    t.put("c/p/FILES.BBS", "A.GIF A sunset over the bay\r\nB.GIF [320x200x16]   Old tag\r\nC.GIF [Nice] picture\r\n");
    in("P");
    for (const char* n : {"A.GIF", "B.GIF", "C.GIF"}) update_picture_size(row_of(n));
    // The tag fills 14 columns and one blank follows: 12 characters get three blanks, 13 get two,
    // and the 15 of the largest tag still get one.
    EXPECT_EQ(desc_of("A.GIF"), "[320x200x16]   A sunset over the bay");
    EXPECT_EQ(desc_of("B.GIF"), "[640x480x256]  Old tag");
    EXPECT_EQ(desc_of("C.GIF"), "[9999x9999x256] [Nice] picture");
    update_picture_size(row_of("A.GIF"));  // again: the tag is replaced, not added
    EXPECT_EQ(desc_of("A.GIF"), "[320x200x16]   A sunset over the bay");
}

// Text is lowered, sentences start with a capital, and known extensions are set in capitals. Two
// blanks follow a full stop or exclamation mark, even inside "2.01" and at the end of "done.", but
// not the dots of "...". Other runs of blanks shrink to one. "aMID" is expected as it stands: the
// match is also made at the end of a later word, though not in "Amid" at the start.
TEST(MixedCase, Examples) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"the BEST gif collection ever!! of all TIME", "The best GIF collection ever!  ! of all time"},
        {"The best GIF collection", "The best GIF collection"},
        {"version 2.01", "Version 2.  01"},
        {"FILE.ZIP", "File.  ZIP"},
        {"a (gif) file", "A (GIF) file"},
        {"amid", "Amid"},
        {"some amid", "Some aMID"},
        {"wait...what", "Wait...what"},
        {"[640x480x256] SUNSET  over   THE bay", "[640x480x256]  Sunset over the bay"},
        {"  lots   of    blanks", "Lots of blanks"},
        {"done.", "Done.  "},
    };
    for (auto& c : cases) EXPECT_EQ(mixed_case_text(c.in), c.out) << c.in;
}

TEST_F(Ops, QualityMarkInheritAndDisinherit) {
    in("PICS");
    int row = row_of("SUNSET.GIF");
    // The mark lives in two places, as " *" after the description and as '*' in the first column
    // of the row; both must change together, and a second call must undo both.
    toggle_quality_mark(row);
    EXPECT_EQ(desc_of("SUNSET.GIF"), "A sunset *");
    EXPECT_EQ(filelist[row].text[0], '*');
    toggle_quality_mark(row);
    EXPECT_EQ(desc_of("SUNSET.GIF"), "A sunset");
    EXPECT_EQ(filelist[row].text[0], ' ');
    file("pics/FILESX.ZIP", "x");
    file("pics/NEW.ZIP", "x");
    // FILES.BAK must not be entered, while FILESX.ZIP, whose name merely begins alike, must be.
    t.put("c/pics/FILES.BAK", "old");
    in("PICS");
    long before = filesbbs_update_count;
    inherit_all();
    // Two entries are added with a single write of FILES.BBS.
    EXPECT_EQ(filesbbs_update_count, before + 1);
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "FILESX.ZIP\r\nNEW.ZIP\r\nSUNSET.GIF   A sunset\r\n");
    // Takes the entry out of FILES.BBS and leaves the file on disk, yet the row gets the same
    // state as a moved one.
    disinherit_row(row_of("NEW.ZIP"));
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "FILESX.ZIP\r\nSUNSET.GIF   A sunset\r\n");
    EXPECT_TRUE(fs::exists(t.root / "c/pics/NEW.ZIP"));
    EXPECT_EQ(filelist[row_of("NEW.ZIP")].state, FL_MOVED);
}

}  // namespace

namespace {

// An archive's FILE_ID.DIZ that is a link out of the scratch directory is
// neither read nor followed; the link itself goes.
TEST_F(Ops, FileIdLinkIsNotFollowed) {
    t.put("secret.txt", "the sysop's secret");
    // Stands in for the unpacker: its second argument is the directory to unpack into, and there
    // it leaves a link to a file outside.
    FN_PKUNZIP = script("linker", "ln -s " + (t.root / "secret.txt").string() + " \"$2/FILE_ID.DIZ\"");
    file("arc/A.ZIP", "x");
    in("ARC");
    load_file_id(row_of("A.ZIP"));
    EXPECT_EQ(desc_of("A.ZIP"), "<none>");
    EXPECT_EQ(scratch_dirs(), 0);
    // Clearing the scratch directory must remove the link and not what it points to.
    EXPECT_EQ(t.read("secret.txt"), "the sysop's secret");
}

}  // namespace
