// The profile reader and the area definitions.
#include <gtest/gtest.h>

#include "startup/areactl.h"
#include "startup/profile.h"
#include "startup_fixture.h"

namespace {

// Checks how profile text and area-control text become start-up settings and rows of the filearea
// table, and which message and exit code bad text ends in. The fixture sets up a scratch tree
// behind drive C; a test writes its text there, runs the reader and looks at the global settings.
// Those globals outlive a read, so a test that reads repeatedly may have to reset them with
// fresh_startup or tables_init. Fatal errors run under EXPECT_EXIT, in a child process, so what
// the reader changes there does not reach the parent. The message patterns are regular
// expressions, and escape_regex lets literal reasons stand in them.
std::string escape_regex(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash is itself in the set, so a path separator in a reason is matched literally
        // instead of escaping the character after it.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Puts the profile in C:\BBS and makes that the start directory. fresh_startup comes first, so
// that the start place set afterwards is the one the test sees.
struct Profile : ::testing::Test {
    scratch_tree t;
    void SetUp() override {
        fresh_startup();
        t.drives("C=c", "c/bbs");
        // Drives count from A as 0, so 2 with \BBS gives C:\BBS\, the relative path that
        // demonstration mode is expected to build.
        start_drive = 2;
        start_dir = "\\BBS";
    }
    void write(const std::string& text) { t.put("c/bbs/KESTREL.PRO", text); }
    void read(bool demo = false) { read_profile("C:\\BBS\\KESTREL.PRO", demo); }
};

TEST_F(Profile, CommentsOnlyKeepEveryDefault) {
    // In a normal read the starred FILEAREA line is a comment like its neighbours, so the count
    // stays 0. DemonstrationMode reads the same form as a definition.
    write("* a comment\n% another\n\n   \n*FILEAREA 1 C:\\X Not in normal mode\n");
    read();
    EXPECT_EQ(num_filearea, 0);
    EXPECT_EQ(MAX_FILESBBS_LINE, 255);
    EXPECT_EQ(UNPACK_TIME_LIMIT, 30);
    // The limit is the line length less 13 columns for the file name: 255 - 13 = 242.
    // ValuesAsWritten lowers the line length to 26 and gets 13 by the same sum.
    EXPECT_EQ(max_desc_len, 242);
    EXPECT_EQ(QUALITY_FILE, '*');
    EXPECT_TRUE(BACKUP_FILESBBS);
    EXPECT_TRUE(CONFIRM_ERASE);
    EXPECT_FALSE(EQUATE_SIMILAR_EXT);
    EXPECT_EQ(SORT_ORDER, sort_name);
    EXPECT_EQ(SWAP_MODE, SWAP_NOSWAP);
    EXPECT_EQ(JUNK_FILEAREA, "-1");
    EXPECT_FALSE(EDITOR.has_value());
    EXPECT_FALSE(BOARD_NAME.has_value());
    EXPECT_EQ(COL_ACTIVE, 15);
}

TEST_F(Profile, ValuesAsWritten) {
    // Keywords are matched in any case, blanks before a value go, and doubled blanks inside it
    // stay. The values for MAX_FILESBBS_LINE and UNPACK_TIME_LIMIT, 26 and 3600, are the last ones
    // allowed at their ends of the range. The final line has no newline and must still take
    // effect.
    write("editor c:\\dos\\edit.com /b\n"
          "ARCHIVER_EXT zip arj  lzh\n"
          "Max_FilesBBS_Line 26\n"
          "QUALITY_FILE\n"
          "SORT_ORDER date\n"
          "SWAP_MODE xms\n"
          "charset utf8\n"
          "COL_ACTIVE 268\n"
          "COL_BACKGROUND  9\n"
          "DESC_FORMAT -3x\n"
          "JUNK_FILEAREA junk\n"
          "FN_JUNK_LOG c:\\junk.log\n"
          "USER_FUNC_3 \"Virus scan\"   scan $P$F\n"
          "USER_FUNC_0 \"" + std::string(40, 'L') + "\"\n"
          "FILEIDEX_GROUP_2 1 2\n"
          "FILEIDEX_GROUP_2 3  4\n"
          "FILEIDEX_GROUP_9\n"
          "EQUATE_SIMILAR_EXT 1\n"
          "UNPACK_TIME_LIMIT 3600\n"
          "BACKUP_FILESBBS 0\n"
          "FILEIDEX_FN_HEADER C:\\HEAD.TXT\n"
          "board_name  The  Kestrel's \x82 Nest\n"
          "last line without a newline is fine: TOUCH_ON_MOVE\n"
          "TOUCH_ON_MOVE 1");
    // The line before the last is an unknown keyword; take it out.
    std::string text = t.read("c/bbs/KESTREL.PRO");
    // The line to be removed also contains TOUCH_ON_MOVE, but followed by a newline. Searching for
    // the keyword with its " 1" therefore finds the real setting, and the erase stops just before
    // it.
    text.erase(text.find("last line"), text.find("TOUCH_ON_MOVE 1") - text.find("last line"));
    write(text);
    read();
    EXPECT_EQ(*EDITOR, "c:\\dos\\edit.com /b");
    EXPECT_EQ(*ARCHIVER_EXT, "ZIP ARJ  LZH");
    EXPECT_EQ(MAX_FILESBBS_LINE, 26);
    EXPECT_EQ(max_desc_len, 13);
    // The keyword without a character is accepted and stores 0 in place of the default '*'. Two
    // characters are an error, as the next test checks.
    EXPECT_EQ(QUALITY_FILE, 0);
    EXPECT_EQ(SORT_ORDER, sort_date);
    EXPECT_EQ(SWAP_MODE, SWAP_XMS);
    EXPECT_EQ(CHARSET, CHARSET_UTF8);
    // 268 is 256 + 12, so 12 is left.
    EXPECT_EQ(COL_ACTIVE, 12);  // low 8 bits
    EXPECT_EQ(COL_BACKGROUND, 9);
    // The number ends at the first character that cannot belong to it, so -3x reads as -3 and is
    // no error.
    EXPECT_EQ(DESC_FORMAT, -3);
    EXPECT_EQ(JUNK_FILEAREA, "JUNK");
    EXPECT_EQ(*FN_JUNK_LOG, "C:\\JUNK.LOG");
    // Labels are filled with blanks to 40 characters: 10 for the text and 30 added. The 40-letter
    // label of function 0 fits without any.
    EXPECT_EQ(user_func_label[3], "Virus scan" + std::string(30, ' '));
    EXPECT_EQ(*user_func_cmd[3], "scan $P$F");
    EXPECT_EQ(user_func_label[0], std::string(40, 'L'));
    EXPECT_EQ(*user_func_cmd[0], "");
    // Group 2 is defined twice; the later line replaces the earlier one and is not joined to it.
    EXPECT_EQ(*index_groups[2], "3  4");
    EXPECT_EQ(*index_groups[9], "");
    EXPECT_TRUE(EQUATE_SIMILAR_EXT);
    EXPECT_EQ(UNPACK_TIME_LIMIT, 3600);
    EXPECT_FALSE(BACKUP_FILESBBS);
    EXPECT_TRUE(TOUCH_ON_MOVE);
    EXPECT_EQ(*FILEIDEX_FN_HEADER, "C:\\HEAD.TXT");
    EXPECT_EQ(*BOARD_NAME, "The  Kestrel's \x82 Nest");
    derive_attributes();
    // The background gives its low three bits to the high digit: 9 leaves 1, and the active colour
    // 12 is C, which makes 1C.
    EXPECT_EQ(attr_active, 0x1C);
    // The bar swaps the two colours: 12 as a background leaves 4, and 9 becomes the foreground,
    // which makes 49. The defaults 15 on 1 give 71 in the same way.
    EXPECT_EQ(attr_bar, 0x49);
}

TEST_F(Profile, ErrorsNameTheLineAndTheReason) {
    // The numeric cases lie one step outside the limits, such as 25 and 1025, or 0 and 3601. A tab
    // does not end a keyword, so EDITOR followed by a tab is unknown. An area name of 10
    // characters is too long, where AreaNumbersAndDescriptions has one of 9 accepted.
    struct {
        std::string line;
        const char* reason;
    } cases[] = {
        {"EDITOR\tvi", "Unknown keyword found"},
        {"NOSUCH 1", "Unknown keyword found"},
        {"CHARSET LATIN1", "Character set was not one of:  AUTO, CP437, UTF8"},
        {"AREACTL", "You must specify the path/filename for the AREACTL file"},
        {"AREACTL a b", "You must specify the path/filename for the AREACTL file"},
        {"ARCHIVER", "You must specify the path/filename for the ARCHIVER file"},
        {"ARCHIVER_EXT", "You must specify various file extensions for the ARCHIVER"},
        {"EDITOR", "You must specify the path/filename for the EDITOR file"},
        {"BROWSER", "You must specify the path/filename for the BROWSER"},
        {"PICVIEWER", "You must specify the path/filename for the PICVIEWER file"},
        {"PICVIEWER_EXT", "You must specify various file extensions for the PICVIEWER"},
        {"RELATIVE_PATH", "You must specify a complete relative pathname"},
        {"RELATIVE_PATH \\BBS\\", "The relative path must start with a drive spec"},
        {"GIF_TO_JPG", "You must specify the path/filename for the GIF to JPG converter"},
        {"JPG_TO_GIF", "You must specify the path/filename for the JPG to GIF converter"},
        {"GIF_COMPRESS", "You must specify the path/filename for the GIF compressor"},
        {"FN_PKUNZIP unzip -o", "You must specify the path/filename for PKUNZIP"},
        {"FN_ARJ", "You must specify the path/filename for ARJ"},
        {"FN_LHARC", "You must specify the path/filename for LHARC"},
        {"DESC_FORMAT 1 2", "Invalid description format"},
        {"COL_POPUP_REV", "Invalid color definition"},
        {"MAX_FILESBBS_LINE", "Invalid MAX_FILESBBS_LINE definition"},
        {"MAX_FILESBBS_LINE 25", "MAX_FILESBBS_LINE is out of range"},
        {"MAX_FILESBBS_LINE 1025", "MAX_FILESBBS_LINE is out of range"},
        {"MAX_FILESBBS_LINE abc", "MAX_FILESBBS_LINE is out of range"},
        {"UNPACK_TIME_LIMIT", "Invalid UNPACK_TIME_LIMIT definition"},
        {"UNPACK_TIME_LIMIT 0", "UNPACK_TIME_LIMIT is out of range"},
        {"UNPACK_TIME_LIMIT 3601", "UNPACK_TIME_LIMIT is out of range"},
        {"EQUATE_SIMILAR_EXT 2", "You must specify a '0' or '1' for equating file extensions"},
        {"JPG_RECOMPRESS yes", "You must specify a '0' or '1' for JPG recompress"},
        {"BACKUP_FILESBBS", "You must specify a '0' or '1' for FILES.BBS auto-backup"},
        {"CONFIRM_ERASE 01", "You must specify a '0' or '1' for CONFIRM_ERASE"},
        {"QUALITY_FILE **", "You must specify a single character for QUALITY_FILE"},
        {"QUALITY_FILE * *", "You must specify a single character for QUALITY_FILE"},
        {"TOUCH_ON_MOVE", "You must specify a '0' or '1' for TOUCH_ON_MOVE"},
        {"SORT_ORDER DATE SIZE", "You must specify a sort order of:  NAME, EXT, DATE, SIZE"},
        {"SORT_ORDER AGE", "Sort order was not one of:  NAME, EXT, DATE, SIZE"},
        {"SWAP_MODE", "You must specify a valid swap mode"},
        {"SWAP_MODE EMS", "Swap mode was not one of:  NOSWAP, DISK, XMS"},
        {"JUNK_FILEAREA 1234567890", "You must specify a valid filearea number"},
        {"FN_JUNK_LOG", "You must specify the path/filename for the JUNK.LOG file"},
        {"FN_UL_LOG", "You must specify the path/filename for the UL.LOG file"},
        {"USER_FUNC_10 \"x\" y", "You must specify a function number from '0' to '9'"},
        {"USER_FUNC_A \"x\" y", "You must specify a function number from '0' to '9'"},
        {"USER_FUNC_ \"x\" y", "You must specify a function number from '0' to '9'"},
        {"USER_FUNC_1 no quotes", "Could not find first double-quote in user-function"},
        {"USER_FUNC_1 \"unclosed", "User-function description is too long"},
        {"FILEIDEX_GROUP_0 1", "You must specify a group number from '1' to '9'"},
        {"FILEIDEX_GROUP_10 1", "You must specify a group number from '1' to '9'"},
        {"FILEIDEX_FN_HEADER", "You must specify the path/filename for FILEIDEX Header"},
        {"BOARD_NAME", "You must specify the board's name for BOARD_NAME"},
        {"FILEAREA 1 C:\\X", "Format of filearea statement is: FILEAREA NUMBER PATH DESC"},
        {"FILEAREA 1234567890 C:\\X Desc", "Number of characters in AREA name is too large"},
        {"FILEAREA 1 FILES Desc", "Neither RELATIVE_PATH ends in a '\\' nor this path starts with a '\\'"},
        {"FILEAREA 1 C:\\" + std::string(79, 'A') + " D", "Path is too long to handle"},
    };
    for (auto& c : cases) {
        // The error is on line 5: four harmless lines come first.
        write("* one\n\nEDITOR vi\n% four\n" + c.line + "\nEDITOR never read\n");
        // The pattern is anchored at both ends, so a second message, or output from the line after
        // the bad one, would fail the case. Status 2 is shared by these errors; the line number
        // and reason tell them apart.
        EXPECT_EXIT(read(), ::testing::ExitedWithCode(2),
                    "^Error reading profile C:\\\\BBS\\\\KESTREL\\.PRO line number 5\n" + escape_regex(c.reason) +
                        "\nAborting\\.\\.\\.\n$")
            << c.line;
    }
    // 41 letters are one more than the label can hold; ValuesAsWritten has 40 accepted.
    write("EDITOR vi\nUSER_FUNC_1 \"" + std::string(41, 'L') + "\"\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(2), "line number 2\nUser-function description is too long");
}

TEST_F(Profile, LongAndStrangeLines) {
    // 255 characters still count as a line and fail only as an unknown keyword. One more character
    // changes the reason to the length.
    write("EDITOR vi\n" + std::string(255, 'x') + "\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(2), "line number 2\nUnknown keyword found");
    write("EDITOR vi\n" + std::string(256, 'x') + "\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(2), "line number 2\nLine was too long\\.");
    // Ten megabytes without a newline must end in the same length error, with no line end ever
    // found.
    write("EDITOR vi\n" + std::string(10 << 20, 'x'));
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(2), "line number 2\nLine was too long\\.");
    write("EDITOR vi\rEDITOR emacs\r");  // CR alone ends no line
    read();
    EXPECT_EQ(*EDITOR, "vi\rEDITOR emacs\r");
    // The explicit length keeps the zero byte from ending the string early. Its 30 bytes are 9 + 1
    // + 4 + 1 + 15, which leaves off the last newline. Text behind the zero byte is dropped up to
    // the line end, and the next line is still read.
    write(std::string("EDITOR vi\0junk\nSORT_ORDER SIZE\n", 30));
    read();
    EXPECT_EQ(*EDITOR, "vi");
    EXPECT_EQ(SORT_ORDER, sort_size);
    // The byte 1A is the DOS end-of-file mark, and nothing after it is read as a keyword. The
    // literal is split because the B of BINARY is a hex digit and would otherwise be taken into
    // the escape.
    write("EDITOR vi\r\n\x1A" "BINARY JUNK AFTER THE END\n");
    read();
    EXPECT_EQ(*EDITOR, "vi");
}

TEST_F(Profile, MissingProfile) {
    EXPECT_EXIT(read_profile("C:\\BBS\\NOPE.PRO", false), ::testing::ExitedWithCode(28),
                "^Cannot open input file: C:\\\\BBS\\\\NOPE\\.PRO\n$");
    EXPECT_EXIT(read_profile("C:\\BBS\\NOPE.PRO", true), ::testing::ExitedWithCode(28), "Cannot open input file");
}

TEST_F(Profile, UploadLogWarningOnlyWithAJunkArea) {
    write("FN_UL_LOG C:\\NO\\UL.LOG\nJUNK_FILEAREA 99\n");
    read();  // nothing shown: the junk area came later
    EXPECT_EQ(*FN_UL_LOG, "C:\\NO\\UL.LOG");
    write("JUNK_FILEAREA 99\nFN_UL_LOG C:\\NO\\UL.LOG\n");
    std::string shown;
    // The question needs an answer: 'y' lets the read go on, and 'n' below ends the program with
    // status 14.
    con_script_keys({'y'});
    // The callback catches the warning while the reader waits for the key, since the box need not
    // be on the screen once read returns.
    con_script_on_read([&] { shown = con_row_text(12) + con_row_text(13); });
    read();
    EXPECT_NE(shown.find("WARNING:  Upload log file, C:\\NO\\UL.LOG, does not exist."), std::string::npos);
    // The callback holds a reference to the local string, so it must be gone before the test
    // returns.
    con_script_on_read(nullptr);
    // EXPECT_EXIT matches the child's standard error, and the warning is drawn on the screen,
    // hence the call to screen_to_stderr before the read. The dots in the pattern stand for
    // backslashes.
    EXPECT_EXIT(
        {
            con_script_keys({'n'});
            screen_to_stderr();
            read();
        },
        ::testing::ExitedWithCode(14), "Upload log file, C:.NO.UL.LOG, does not exist");
    t.put("c/ul.log", "");
    write("JUNK_FILEAREA 99\nFN_UL_LOG c:\\ul.log\n");
    read();  // exists: no question asked (a waiting key would be taken)
}

TEST_F(Profile, DemonstrationMode) {
    // In demonstration mode the starred FILEAREA lines are taken, in any case of letters. The log,
    // the relative path and even the unknown keyword are passed over without an error, and the
    // form with % defines nothing.
    write("AREACTL C:\\BBS\\AREAS.CTL\n"
          "FN_UL_LOG C:\\NOWHERE\\UL.LOG\n"
          "RELATIVE_PATH Q:\\IGNORED\\\n"
          "SOMETHING_UNKNOWN 1\n"
          "*FILEAREA GAMES DEMO\\GAMES Games to play\n"
          "*filearea pics DEMO\\PICS   Pictures  and  more\n"
          "* a comment\n"
          "%FILEAREA X Y Z\n");
    read(true);
    EXPECT_FALSE(AREACTL.has_value());
    EXPECT_FALSE(FN_UL_LOG.has_value());
    // Built from the start drive and directory, not from the Q: path in the profile.
    EXPECT_EQ(RELATIVE_PATH, "C:\\BBS\\");
    ASSERT_EQ(num_filearea, 2);
    EXPECT_STREQ(filearea[0].number, "GAMES");
    EXPECT_STREQ(filearea[0].path, "C:\\BBS\\DEMO\\GAMES\\");
    EXPECT_STREQ(filearea[0].desc, "Games to play");
    EXPECT_STREQ(filearea[1].number, "PICS");
    EXPECT_STREQ(filearea[1].desc, "Pictures  and  more");
    // At the root the relative path has a single backslash.
    start_dir = "\\";
    fresh_startup();
    read(true);
    EXPECT_EQ(RELATIVE_PATH, "C:\\");
}

TEST_F(Profile, PathRules) {
    struct {
        std::string rel;
        std::string dir;
        const char* want;   // or the error
        bool error;
    } cases[] = {
        {"D:\\BBS\\", "FILES\\ONE", "D:\\BBS\\FILES\\ONE\\", false},
        {"D:\\BBS\\", "\\FILES", "Your RELATIVE_PATH ends in a '\\' but this path starts with a '\\'", true},
        {"D:\\BBS", "FILES\\ONE", "Neither RELATIVE_PATH ends in a '\\' nor this path starts with a '\\'", true},
        {"D:\\BBS", "\\FILES", "D:\\BBS\\FILES\\", false},
        {"", "C:\\FILES", "C:\\FILES\\", false},
        {"", "\\files", "\\FILES\\", false},
        {"", "FILES", "Neither RELATIVE_PATH ends in a '\\' nor this path starts with a '\\'", true},
        {"", "C:\\" + std::string(77, 'A'), nullptr, false},
        {"", "C:\\" + std::string(78, 'A'), "Path is too long to handle", true},
        {"D:\\" + std::string(70, 'B') + "\\", std::string(6, 'C'), nullptr, false},
        {"D:\\" + std::string(70, 'B') + "\\", std::string(7, 'C'), "Path + RELATIVE_PATH is too long", true},
    };
    for (auto& c : cases) {
        fresh_startup();
        RELATIVE_PATH = c.rel;
        if (c.error) {
            EXPECT_EXIT(area_path_rule(0, c.dir, "P", 7), ::testing::ExitedWithCode(2),
                        "line number 7\n" + escape_regex(c.want))
                << c.dir;
        } else {
            area_path_rule(0, c.dir, "P", 7);
            // A case without a wanted text expects the two parts joined with a backslash added,
            // which saves writing out the long names.
            std::string want = c.want ? std::string(c.want) : c.rel + c.dir + "\\";
            EXPECT_EQ(std::string(filearea[0].path), want) << c.dir;
        }
    }
    // 80 characters with a drive: stored with a backslash added (81).
    fresh_startup();
    area_path_rule(0, "C:\\" + std::string(77, 'a'), "P", 1);
    EXPECT_EQ(std::string(filearea[0].path).size(), 81u);
}

// The screen keeps 40 bytes of a description; the whole text stays for the
// file lists.
TEST_F(Profile, AreaNumbersAndDescriptions) {
    const std::string long_desc = "A description  of " + std::string(50, 'd') + " caf\xc3\xa9";
    write("FILEAREA abcdefghi C:\\A " + long_desc + "\nFILEAREA 2 C:\\B " + std::string(40, 'e') +
          "\nFILEAREA 3 C:\\C Short\n");
    read();
    ASSERT_EQ(num_filearea, 3);
    EXPECT_STREQ(filearea[0].number, "ABCDEFGHI");
    // The 40 bytes are the 18 characters before the run of d's and the first 22 of the run.
    EXPECT_EQ(std::string(filearea[0].desc), long_desc.substr(0, 40));
    EXPECT_EQ(std::string(area_description(filearea[0])), long_desc);
    EXPECT_EQ(std::string(area_description(filearea[1])), std::string(40, 'e'));
    // Exactly 40 bytes fit in the row, so no separate copy is kept and area_description answers
    // from desc.
    EXPECT_EQ(filearea[1].whole_desc, nullptr);
    EXPECT_STREQ(area_description(filearea[2]), "Short");
}

// The lines kcheck --areas writes: the reader takes each back as the area
// it was made of; what no line can hold gives no line.
TEST_F(Profile, AreaLinesReadBack) {
    // Blanks separate the words of a line, so a path with a blank cannot be written. A tab in a
    // description becomes a blank and the ends are trimmed. In the third case byte 40 is a blank,
    // so 39 remain. In the fourth the two-byte character would end at byte 41 and is dropped
    // whole.
    struct {
        std::string number, path, desc;
        std::string line, kept_desc;  // line: empty when none can be written
    } cases[] = {
        {"1", "C:\\FILES\\GAMES", "games", "FILEAREA 1 C:\\FILES\\GAMES games", "games"},
        {"2", "C:\\", "  Two  blanks\tand a tab ", "FILEAREA 2 C:\\ Two  blanks and a tab", "Two  blanks and a tab"},
        {"3", "D:\\CD\\UTILS", "A description far longer than the forty bytes kept of it",
         "FILEAREA 3 D:\\CD\\UTILS A description far longer than the forty", "A description far longer than the forty"},
        // Cut before a UTF-8 character that would not fit whole.
        {"4", "C:\\F", std::string(39, 'x') + "\xc3\xa9", "FILEAREA 4 C:\\F " + std::string(39, 'x'), std::string(39, 'x')},
        {"5", "C:\\NEW FILES", "new files", "", ""},
        {"6", "C:\\" + std::string(80, 'P'), "long", "", ""},
        {"7", "C:\\X", " \x01 ", "", ""},
        {"1234567890", "C:\\X", "x", "", ""},
    };
    for (auto& c : cases) {
        std::string line = filearea_text(c.number, c.path, c.desc);
        EXPECT_EQ(line, c.line) << c.number;
        if (line.empty()) continue;
        write(line + "\r\n");
        read();
        ASSERT_EQ(num_filearea, 1) << c.number;
        EXPECT_STREQ(filearea[0].number, c.number.c_str());
        EXPECT_EQ(std::string(filearea[0].path), c.path + (c.path.back() == '\\' ? "" : "\\"));
        EXPECT_STREQ(filearea[0].desc, c.kept_desc.c_str()) << c.number;
        // The table is set up afresh so that the next case finds its own area in row 0 and a count
        // of 1.
        tables_init();
    }
}

TEST_F(Profile, AtMost1023Areas) {
    std::string text;
    for (int i = 0; i < 1023; ++i) text += "FILEAREA " + std::to_string(i) + " C:\\A" + std::to_string(i) + " Area\n";
    write(text);
    read();
    EXPECT_EQ(num_filearea, 1023);
    EXPECT_GE(max_filearea, 1024);
    write(text + "FILEAREA X C:\\X Too many\n");
    fresh_startup();
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(2), "line number 1024\nThe maximum number of fileareas is 1024");
}

// Builds on Profile, so drive C is already in place when the control file is written beside the
// profile.
struct AreaControl : Profile {
    void ctl(const std::string& text) { t.put("c/bbs/AREAS.CTL", text); }
    void read_ctl() { read_area_control("C:\\BBS\\AREAS.CTL"); }
};

TEST_F(AreaControl, ReadsAreasAndPassesOverTheRest) {
    // Needed by the DOWNLOAD paths without a drive. D:\PICS names its own drive and is stored
    // without this prefix.
    RELATIVE_PATH = "C:\\BBS\\";
    // DOWNLOAD gives the path, while DESC and FILEINFO both give the description. Words after END
    // are allowed, and the last END has no newline.
    ctl("% the board's file areas\n"
        "Area 1\n"
        "  FileInfo   Games  and things\n"
        "  Download FILES\\GAMES\n"
        "  Upload FILES\\UP\n"
        "  ACS level 10 and more words\n"
        "  FileList C:\\LISTS\\GAMES.LST\n"
        "End FileArea\n"
        "\n"
        "AREA pics\n"
        "DESC " + std::string(40, 'w') + " and more\n"
        "DOWNLOAD D:\\PICS\n"
        "TYPE whatever\n"
        "END\n"
        "FileInfo a first description of the next row, longer than forty\n"
        "FileInfo between areas fills the next row\n"
        "AREA last\n"
        "DOWNLOAD LAST\n"
        "END");
    read_ctl();
    ASSERT_EQ(num_filearea, 3);
    EXPECT_STREQ(filearea[0].number, "1");
    EXPECT_STREQ(filearea[0].desc, "Games  and things");
    EXPECT_STREQ(filearea[0].path, "C:\\BBS\\FILES\\GAMES\\");
    EXPECT_STREQ(filearea[1].number, "PICS");
    EXPECT_EQ(std::string(filearea[1].desc), std::string(40, 'w'));
    EXPECT_EQ(std::string(area_description(filearea[1])), std::string(40, 'w') + " and more");
    EXPECT_STREQ(filearea[1].path, "D:\\PICS\\");
    // The first text for this row was longer than 40 bytes and the second is shorter. Both desc
    // and the whole text must follow the second, or the file lists would still show the first.
    EXPECT_STREQ(filearea[2].desc, "between areas fills the next row");
    EXPECT_STREQ(area_description(filearea[2]), "between areas fills the next row");  // the later line replaces it
}

TEST_F(AreaControl, Errors) {
    // Only % starts a comment here; the * that does so in a profile is an unknown keyword. An area
    // still open at the end of the file is reported on the last line read.
    struct {
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"AREA 1\nDESC d\nDOWNLOAD C:\\A\n", 3, "Final AREA definition not closed by ENDAREA"},
        {"AREA 1\nAREA 2\n", 2, "Previous AREA definition was not finished"},
        {"AREA\n", 1, "Must have two words on AREA line"},
        {"AREA 1234567890\n", 1, "Number of characters in AREA name is too large"},
        {"AREA 1\nDOWNLOAD\n", 2, "Path incorrectly defined for FILEAREA"},
        {"AREA 1\nFILELIST a b\n", 2, "Path incorrectly defined for FILEAREA"},
        {"AREA 1\nDOWNLOAD C:\\A\nEND\n", 3, "No description was given for this FILEAREA"},
        {"AREA 1\nDESC x\nEND\n", 3, "No path was given for this FILEAREA"},
        {"AREA 1\nENDAREA\n", 2, "Unknown keyword found"},
        {"; comment?\n", 1, "Unknown keyword found"},
        {"* comment?\n", 1, "Unknown keyword found"},
        {"AREA 1\n" + std::string(300, 'x') + "\n", 2, "Line was too long."},
    };
    for (auto& c : cases) {
        fresh_startup();
        ctl(c.text);
        EXPECT_EXIT(read_ctl(), ::testing::ExitedWithCode(2),
                    "^Error reading profile C:\\\\BBS\\\\AREAS\\.CTL line number " + std::to_string(c.line) + "\n" +
                        escape_regex(c.reason) + "\nAborting")
            << c.text;
    }
}

TEST_F(AreaControl, MissingFileAndTooManyAreas) {
    EXPECT_EXIT(read_area_control("C:\\NONE.CTL"), ::testing::ExitedWithCode(28),
                "^\nCannot open input file: C:\\\\NONE\\.CTL\nIf you are trying KESTREL for the first time, specify "
                "the demo mode:\nKESTREL -DEMO\nThis allows basic testing");
    std::string text;
    for (int i = 0; i < 1024; ++i) text += "AREA " + std::to_string(i) + "\nDESC d\nDOWNLOAD C:\\A\nEND\n";
    ctl(text);
    EXPECT_EXIT(read_ctl(), ::testing::ExitedWithCode(2), "line number 4096\nThe maximum number of fileareas is 1024");
    fresh_startup();
    ctl("AREA 1\nDESC d\nDOWNLOAD C:\\A\nEND\n");
    // The row count is changed inside the child, so the parent's table is untouched. The control
    // file is good; the exit with 32 comes from the allocation that is made to fail.
    EXPECT_EXIT(
        {
            tables_fail_next_alloc(true);
            // the table is full: the END must grow it
            num_filearea = tbl_count(max_filearea - 1);
            read_area_control("C:\\BBS\\AREAS.CTL");
        },
        ::testing::ExitedWithCode(32), "^Machine storage exhausted in getting FILEAREA\\.$");
}

}  // namespace
