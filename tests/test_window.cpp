// Windows on the scripted console: geometry, frame, hint, shadow, restore;
// the input field's keys.
#include <gtest/gtest.h>

#include "platform/charset.h"

#include "platform/keymap.h"
#include "ui/field.h"
#include "shell/keycodes.h"
#include "ui/window.h"
#include "core/settings.h"
#include "startup_fixture.h"

namespace {

// Runs window code on a scripted console whose cells are all filled, so that both what a window
// draws and what it puts back can be compared cell by cell. The usual path is a snapshot, a box
// opened with keys already scripted, a second snapshot from the on-read callback while the box
// still stands, and a last one after it closes. The background has just lowercase letters in
// attributes 0x10 to 0x16, so frame characters and the popup and shadow attributes cannot come
// from it.
struct Window : ::testing::Test {
    void SetUp() override { open(25); }
    void open(int rows) {
        open_headless({.rows = rows});
        // A screen with something in every cell, so that restores show.
        for (int r = 1; r <= rows; ++r) {
            con_gotoxy(1, r);
            // The attribute changes from row to row and the letter with row plus column, so a
            // restore shifted by one row or column differs from the snapshot. Cell (1, 1) gets 'c'
            // in 0x11.
            con_set_attr(uint8_t(0x10 + r % 7));
            for (int c = 1; c <= 80; ++c) con_putch(uint8_t('a' + (r + c) % 26));
        }
    }
    std::vector<con_cell> screen() {
        // Cells are stored row by row while rows and columns count from 1, so a cell is found at
        // (row - 1) * 80 + col - 1. The size follows con_rows(), which keeps the snapshot right
        // after open(50).
        std::vector<con_cell> s(size_t(80 * con_rows()));
        con_gettext(1, 1, 80, con_rows(), s.data());
        return s;
    }
};

// The widths are the longest of text line, hint and field, plus 3 for two sides and the shadow. A
// line's newline counts as a cell: "abc\n" is 4, so the width is 7, while the 30 characters of the
// Exit question give 33. The height is the number of lines plus 3, and the empty line after a
// final newline counts, so "one\n" is 5 high.
TEST_F(Window, GeometryFromTextHintAndField) {
    struct {
        const char *text, *hint;
        int field, width, height;
    } cases[] = {
        {"Are you sure you want to Exit?", "Hit 'Y' or 'N'", 0, 33, 4},
        {"abc\nde", "", 0, 7, 5},
        {"ab", "A hint longer than the text", 0, 30, 4},
        {"Enter new directory:\n\373", "", 70, 73, 5},
        {"one\n", "", 0, 7, 5},
    };
    for (auto& c : cases) {
        int w, h;
        window_size(c.text, c.hint, c.field, &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

// The place follows from centring: column (80 - 33) / 2 + 1 = 24 and row (25 - 4) / 2 + 1 = 11, in
// whole numbers. The last column and the last row of that area belong to the shadow, so the right
// side stands in column 55 and the bottom in row 13.
TEST_F(Window, WaitDrawsFrameHintAndShadowThenRestores) {
    auto before = screen();
    std::vector<con_cell> during;
    con_script_keys({'y'});
    // The box is gone again when msg_box returns, so its picture has to be taken while it waits
    // for the key.
    con_script_on_read([&] { during = screen(); });
    EXPECT_EQ(msg_box("Are you sure you want to Exit?", "Hit 'Y' or 'N'", MB_WAIT), 'y');
    // Width 33, height 4: columns 24 to 56, rows 11 to 14.
    auto at = [&](int row, int col) { return during[size_t((row - 1) * 80 + col - 1)]; };
    auto was = [&](int row, int col) { return before[size_t((row - 1) * 80 + col - 1)]; };
    EXPECT_EQ(at(11, 24), (con_cell{0xDA, 0x30}));
    EXPECT_EQ(at(11, 55), (con_cell{0xBF, 0x30}));
    EXPECT_EQ(at(11, 40).ch, 0xC4);
    EXPECT_EQ(at(12, 24), (con_cell{0xB3, 0x30}));
    EXPECT_EQ(at(12, 25), (con_cell{'A', 0x30}));
    EXPECT_EQ(at(12, 54), (con_cell{'?', 0x30}));
    EXPECT_EQ(at(13, 24), (con_cell{0xC0, 0x30}));
    std::string bottom;
    for (int c = 25; c <= 55; ++c) bottom += char(at(13, c).ch);
    // The hint is written into the bottom border from its left end: 14 characters of hint, 16 of
    // line and the corner fill the 31 columns from 25 to 55.
    EXPECT_EQ(bottom, std::string("Hit 'Y' or 'N'") + std::string(16, char(0xC4)) + char(0xD9));
    // The shadow: the saved characters in attribute 8, one row down and one
    // column right; its two outer corners untouched.
    EXPECT_EQ(at(12, 56), (con_cell{was(12, 56).ch, 0x08}));
    EXPECT_EQ(at(14, 25), (con_cell{was(14, 25).ch, 0x08}));
    EXPECT_EQ(at(14, 56), (con_cell{was(14, 56).ch, 0x08}));
    EXPECT_EQ(at(11, 56), was(11, 56));
    EXPECT_EQ(at(14, 24), was(14, 24));
    EXPECT_EQ(screen(), before);
    // Pu_save.top is the index of the topmost open window, so -1 means that none is left open.
    EXPECT_EQ(Pu_save.top, -1);
}

// MB_OPEN returns without reading a key, so no keys are scripted here. Each close must bring back
// the screen as it was just before the matching open, the last opened window first; the snapshot
// `one` therefore still contains the first window.
TEST_F(Window, OpenWindowsNestAndCloseInOrder) {
    auto before = screen();
    msg_box("first window\nwith two lines", "", MB_OPEN);
    auto one = screen();
    msg_box("second", "hint", MB_OPEN);
    EXPECT_EQ(Pu_save.top, 1);
    EXPECT_NE(screen(), one);
    msg_box("", "", MB_CLOSE);
    EXPECT_EQ(screen(), one);
    msg_box("", "", MB_CLOSE);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(Pu_save.top, -1);
}

TEST_F(Window, ListHighlightsARowAndIsPulledLeft) {
    auto before = screen();
    // 13 columns wide at column 75: pulled to 67.
    msg_box("File\nView/Find\nPict", "", MB_LIST, 1, 75, 2);
    EXPECT_EQ(con_cell_at(2, 67).ch, 0xDA);
    EXPECT_EQ(con_cell_at(4, 68), (con_cell{'V', 0x07}));   // attr_popup_rev
    EXPECT_EQ(con_cell_at(4, 77), (con_cell{' ', 0x07}));   // the whole interior row
    EXPECT_EQ(con_cell_at(3, 68), (con_cell{'F', 0x30}));
    // A redraw moves the highlight within the open window and saves no second screen: the single
    // MB_CLOSE below is enough to get the old one back.
    msg_box("File\nView/Find\nPict", "", MB_LIST_REDRAW, 2, 75, 2);
    EXPECT_EQ(con_cell_at(4, 68).attr, 0x30);
    EXPECT_EQ(con_cell_at(5, 68).attr, 0x07);
    msg_box("", "", MB_CLOSE);
    EXPECT_EQ(screen(), before);
}

// SetUp has opened 25 rows, so the console is opened anew here. A box for one character is 4 by 4,
// which puts it at row 24, column 39.
TEST_F(Window, FiftyRowsCentreLower) {
    open(50);
    msg_box("x", "", MB_OPEN);
    EXPECT_EQ(Pu_save.row[Pu_save.top], (50 - 4) / 2 + 1);
    EXPECT_EQ(Pu_save.col[Pu_save.top], (80 - 4) / 2 + 1);
    msg_box("", "", MB_CLOSE);
}

// Every message that quotes a place, with a place of 80 characters: the
// window stays within the 80 columns with its frame and shadow, and each
// line too long for it keeps its end, cut from the left behind a mark.
TEST_F(Window, MessagesQuotingALongPlaceFit) {
    const std::string place = "C:\\" + std::string(64, 'D') + "\\LONGNAME.ZIP";
    // The width checks below depend on this length: 80 characters cannot fit between the sides of
    // a window on 80 columns, so every line quoting the place has to be cut.
    ASSERT_EQ(place.size(), 80u);
    const char* const messages[] = {
        "Could not find any files matching file spec:\n%s\n\nPlease enter a new file spec:\n\373",
        "Enter new directory (and/or) filespec (new FILES.BBS will not be updated):\n\373",
        "The directory path is longer than %d characters:\n%s",
        "%s: no such file",
        "Error executing external command (RC=%d):\n%s",
        "Could not read directory %s:\n%s",
        "MOVE of:\n%s to:\n%s\nfailed.\n",
        "COPY of:\n%s to:\n%s\nfailed.\n",
        "Copy failed from:\n%s\nto destination file:\n%s",
        "Copy failed from:\n%sFILES.BBS\nto destination file:\n%s",
        "Rename failed from:\n%s\nto destination file:\n%s",
        "Delete of destination file failed:\n%s",
        "Delete of source file failed:\n%s",
        "Final check of destination file failed:\n%s",
        "Could not open destination file for writing:\n%s",
        "The source file for the copy does not exist:\n%s",
        "CAUTION - Destination file already exists:\n%s",
        "A copy/move operation was attempted and the full drive/path\nwas not specified:\n%s",
        "Upload log file does not exist:\n%s",
        "WARNING:  Upload log file, %s, does not exist.",
        "WARNING:  Could not open Junk Log file:\n%s",
        "WARNING:  Could not write to Junk Log file:\n%s",
        "WARNING:  %s already exists.\n",
        "WARNING:  %s is being written by another process.\n",
        "CAUTION:  Could not find uploaded file:\n%s\nin your log file:\n%s",
        "Could not find any entry in UPLOAD LOG file for:\n%s",
        "File:\n%s\n\nUPLOAD LOG file entry:\n%s",
        "Could not open help file:\n  %s",
        "Could not open %s for writing",
        "Could not open FILEIDEX header file:\n%s",
        "Could not create the output directory %s:\n%s",
        "Could not erase %s",
        "Could not open file:\n%s",
        "Could not open file to determine size:\n%s",
        "Could not create temp directory to unpack FILE_ID.DIZ:\n%s",
        "Could not remove temp directory to unpack FILE_ID.DIZ:\n%s",
        "Could not create dummy placeholder file:\n%s",
        "There is no description to copy for:\n%s",
        "Could not open swapper file:\n%s",
        "Error writing %s in UPDATE_THIS_FILESBBS\n",
        "Filename is too long: %s\nreading: %s\n",
        "%s cannot be described in FILES.BBS:\na line that starts with \"-\" is a comment.",
        "%s is not set in KESTREL.PRO:\nthere is no command to run.",
    };
    const std::string tail = place.substr(place.size() - 20);
    for (const char* m : messages) {
        std::string text;
        // Fills in the formats by hand, since the messages take different numbers of arguments:
        // each %s becomes the long place and each %d becomes 80. The extra ++c steps over the
        // letter after the percent sign.
        for (const char* c = m; *c; ++c) {
            if (c[0] == '%' && c[1] == 's') text += place, ++c;
            else if (c[0] == '%' && c[1] == 'd') text += "80", ++c;
            else text += *c;
        }
        bool input = text.find(field_marker) != std::string::npos;
        std::string answer;
        std::vector<con_cell> during;
        // The same key, 27, has to end both the input box and the waiting box, so one script
        // serves all messages.
        con_script_keys({27});
        con_script_on_read([&] { during = screen(); });
        if (input) msg_box(text, "", MB_INPUT, 70, answer);
        else msg_box(text, "Hit <Enter> to continue", MB_WAIT);
        // The callback holds a reference to `during`, which ends with this round of the loop, so
        // it is taken off before that.
        con_script_on_read(nullptr);
        ASSERT_FALSE(during.empty()) << m;
        auto at = [&](int r, int c) { return during[size_t((r - 1) * 80 + c - 1)]; };
        // The frame: top-left and top-right corners, bottom corners, sides.
        int top = 0, left = 0, right = 0;
        // The break leaves just the column loop; the test of `top` in the outer loop then stops
        // the search at the first corner found.
        for (int r = 1; r <= 25 && !top; ++r)
            for (int c = 1; c <= 80; ++c)
                if (at(r, c).ch == 0xDA && at(r, c).attr == attr_popup) {
                    top = r, left = c;
                    break;
                }
        ASSERT_GT(top, 0) << m;
        for (int c = left + 1; c <= 80 && !right; ++c)
            if (at(top, c).ch == 0xBF) right = c;
        ASSERT_GT(right, 0) << m << ": no top-right corner on the screen";
        EXPECT_LE(right, 79) << m << ": no room for the shadow";
        // Follows the left side down until it ends, which should be at the bottom corner. The
        // limit of 24 below leaves row 25 for the shadow and keeps the later look at row bottom +
        // 1 within the snapshot.
        int bottom = top + 1;
        while (bottom <= 25 && at(bottom, left).ch == 0xB3) ++bottom;
        ASSERT_LE(bottom, 24) << m;
        EXPECT_EQ(at(bottom, left).ch, 0xC0) << m;
        EXPECT_EQ(at(bottom, right).ch, 0xD9) << m;
        for (int r = top + 1; r < bottom; ++r) EXPECT_EQ(at(r, right).ch, 0xB3) << m << " row " << r;
        EXPECT_EQ(at(bottom + 1, right + 1).attr, attr_shadow) << m;
        // The place's end is on the screen, behind the mark where it was cut.
        std::string inside;
        bool cut = false;
        for (int r = top + 1; r < bottom; ++r) {
            // The mark stands in the first inner column of a cut line, and one such line is enough
            // to set `cut`.
            cut = cut || at(r, left + 1).ch == window_cut_mark;
            for (int c = left + 1; c < right; ++c) inside += char(at(r, c).ch);
            inside += '\n';
        }
        if (text.find(place) != std::string::npos) {
            EXPECT_NE(inside.find(tail), std::string::npos) << m << "\n" << inside;
        }
        size_t longest = 0, len = 0;
        // Finds the longest line: a newline stores the maximum and sets the length back to 0, and
        // the added "\n" makes the last line count too. With its newline and the 3 extra columns a
        // line of 76 takes all 80. The 74-character "Enter new directory (and/or)" prompt must
        // therefore stay whole, while a line with the place must show the mark.
        for (char ch : text + "\n") len = ch == '\n' ? (longest = std::max(longest, len), 0) : len + 1;
        EXPECT_EQ(cut, longest > 76) << m;
    }
}

TEST_F(Window, ErrorBoxLevels) {
    con_script_keys({'x'});
    EXPECT_EQ(error_box(EB_NOTE, "File %s has %d lines", "A.TXT", 3), 'x');
    con_script_keys({'y'});
    EXPECT_EQ(error_box(EB_ASK, "Go on?"), 'y');
    // EB_QUIET reads no key and returns 0 with its window still open, hence top is 0 and the test
    // has to close it.
    EXPECT_EQ(error_box(EB_QUIET, "please wait"), 0);
    EXPECT_EQ(Pu_save.top, 0);
    msg_box("", "", MB_CLOSE);
    // EXPECT_EXIT runs the block in a child process and matches what it wrote to standard error,
    // so the screen must be sent there. The same question that returned on 'y' has to end the
    // program with code 14 on 'n'.
    EXPECT_EXIT(
        {
            con_script_keys({'n'});
            screen_to_stderr();
            error_box(EB_ASK, "Go on?");
        },
        ::testing::ExitedWithCode(14), "Go on\\?.*Hit 'Y' to continue or 'N' to exit");
    EXPECT_EXIT(
        {
            con_script_keys({13});
            screen_to_stderr();
            error_box(EB_FATAL, "Storage exhausted.");
        },
        ::testing::ExitedWithCode(14), "Storage exhausted..*Aborting program...");
}

TEST_F(Window, FatalShowsAbortingAndWaits) {
    // The child shows the screen it waits on to its error stream.
    EXPECT_EXIT(
        {
            con_script_on_read([] {
                // The newline after each row lets the pattern demand the message, the abort line
                // and the hint on separate rows, in this order.
                for (int r = 1; r <= 25; ++r) fprintf(stderr, "%s\n", con_row_text(r).c_str());
            });
            con_script_keys({13});
            error_box(EB_FATAL, "Could not open %s", "C:\\X");
        },
        ::testing::ExitedWithCode(14), "Could not open C:.X +.*\n.*Aborting program\\.\\.\\..*\n.*Hit <Enter> to continue");
}

TEST_F(Window, InputWindowEditsAtTheMarker) {
    std::string buf = "C:\\FILES\\*.*";
    std::vector<std::string> rows;
    con_script_keys({KEY_BIOS_END, 'Z', KEY_BIOS_ENTER});
    con_script_on_read([&] { rows.push_back(con_row_text(13, 5, 76)); });
    msg_box("Enter new directory:\n\373", "", MB_INPUT, 70, buf);
    EXPECT_EQ(buf, "C:\\FILES\\*.*Z");
    // Width 73, height 5: columns 4 to 76; the field starts in column 5 of row 13.
    EXPECT_EQ(rows.front().substr(0, 13), "C:\\FILES\\*.* ");
    EXPECT_EQ(Pu_save.top, -1);
}

TEST_F(Window, KeyCodeDisplay) {
    std::vector<std::string> seen;
    con_script_keys({0x4800, 0x8200, 27});
    // The callback runs before its key is taken, so each picture shows the key before it: 0 at the
    // start, then the two codes. The 27 ends the display and is never shown.
    con_script_on_read([&] { seen.push_back(con_row_text(12, 33, 36)); });
    show_key_codes();
    EXPECT_EQ(seen, (std::vector<std::string>{"0   ", "4800", "8200"}));
}

// edit_field: keys in, text out.
std::string edit(std::string start, std::vector<int> keys, int len = 10) {
    con_open_scripted(25);
    // Enter closes the field and hands its text back, so the callers list just the keys they want
    // to try.
    keys.push_back(KEY_BIOS_ENTER);
    con_script_keys(keys);
    edit_field(start, len, 5, 5);
    return start;
}

TEST(EditField, Keys) {
    const int L = KEY_BIOS_LEFT, R = KEY_BIOS_RIGHT, H = KEY_BIOS_HOME, E = KEY_BIOS_END, D = KEY_BIOS_DEL, BS = 8;
    struct {
        const char* what;
        std::string start;
        std::vector<int> keys;
        std::string want;
        // Rows that give no length get ten cells. The last two use 3 to reach a full field: 'x'
        // typed before "abc" makes "xabc", and the c falls off.
        int len = 10;
    } cases[] = {
        {"typing inserts at the start", "abc", {'x', 'y'}, "xyabc"},
        {"end then type appends", "abc", {E, 'd'}, "abcd"},
        {"right past the end walks into blanks", "ab", {E, R, R, 'x'}, "ab  x"},
        {"home and delete", "abc", {E, H, D}, "bc"},
        {"delete on the last blank does nothing", "abc", {E, D, D}, "abc"},
        {"backspace", "abc", {E, BS, BS}, "a"},
        {"backspace in the first cell does nothing", "abc", {BS}, "abc"},
        {"left and insert", "abc", {E, L, 'x'}, "abxc"},
        {"ctrl+end cuts", "abcdef", {R, R, KEY_BIOS_CTRL_END}, "ab"},
        {"ctrl+e cuts", "abcdef", {R, 5}, "a"},
        {"blanks are dropped", "", {' ', ' ', 'a', ' '}, "a"},
        {"control keys type nothing, code page 437 characters do", "", {9, 0x82, 'a', 200}, "\x82" "a\xC8"},
        {"a character code page 437 lacks is refused", "", {'a', KEY_UNICODE | 0x20AC, 'b'}, "ab"},
        {"a full field keeps its length", "", {'1', '2', '3', '4', '5'}, "123", 3},
        {"typing inside a full field pushes the last out", "abc", {'x'}, "xab", 3},
    };
    for (auto& c : cases) EXPECT_EQ(edit(c.start, c.keys, c.len), c.want) << c.what;
}

// A field of UTF-8 text takes every character, one cell each, and gives
// them back as UTF-8; a code page 437 field beeps for the ones it lacks.
TEST(EditField, Utf8Text) {
    con_open_scripted(25);
    std::string text = "caf\xC3\xA9 \xE6\x97\xA5";
    con_script_keys({KEY_BIOS_END, 0x82, KEY_UNICODE | 0x20AC, KEY_BIOS_ENTER});
    edit_field(text, 10, 5, 5, CS_UTF8);
    EXPECT_EQ(text, "caf\xC3\xA9 \xE6\x97\xA5\xC3\xA9\xE2\x82\xAC");
    // Eight characters take eight of the ten cells, whatever their number of bytes. The two that
    // code page 437 lacks are shown as 0xFE, though the text keeps them.
    EXPECT_EQ(con_row_text(5, 5, 14), "caf\x82 \xFE\x82\xFE  ");
    EXPECT_TRUE(con_script_tones().empty());
    con_script_keys({KEY_UNICODE | 0x20AC, KEY_BIOS_ENTER});
    edit_field(text = "x", 10, 5, 5);
    EXPECT_EQ(text, "x");
    // No tone had sounded up to the check above, so the single one counted here comes from the
    // refused character.
    ASSERT_EQ(con_script_tones().size(), 1u);
}

TEST(EditField, EscGivesTheStartingTextBack) {
    std::string s = "  keep me ";
    con_open_scripted(25);
    con_script_keys({'x', 'y', KEY_BIOS_ESC});
    edit_field(s, 20, 1, 1);
    // The typed x and y are dropped, but the starting text still loses its outer blanks, as it
    // would with Enter.
    EXPECT_EQ(s, "keep me");
}

TEST(EditField, SeventyCellsAtMost) {
    // The last 10 of the 80 keys find the field full and add nothing.
    EXPECT_EQ(edit("", std::vector<int>(80, 'a'), 70), std::string(70, 'a'));
}

// A starting text longer than the field is never cut by opening it: it
// scrolls, and Enter gives it back whole.
TEST(EditField, LongStartingTextScrolls) {
    std::string dir = "C:\\";
    for (int i = 0; i < 8; ++i) dir += "DIR" + std::to_string(10000 + i) + "\\";
    dir += "LAST0\\*.*";  // 84 characters
    ASSERT_GT(dir.size(), 70u);
    EXPECT_EQ(edit(dir, {}, 70), dir);
    // Three backspaces take off "*.*", leaving 81 characters, and three letters bring it back to
    // 84: a text already longer than the field can still be typed into.
    EXPECT_EQ(edit(dir, {KEY_BIOS_END, 8, 8, 8, 'Z', 'I', 'P'}, 70), dir.substr(0, dir.size() - 3) + "ZIP");
    std::string s = dir;
    std::vector<std::string> shown;
    con_open_scripted(25);
    // Columns 3 to 72 are exactly the 70 cells of the field opened at column 3, row 5.
    con_script_on_read([&] { shown.push_back(con_row_text(5, 3, 72)); });
    con_script_keys({KEY_BIOS_END, KEY_BIOS_ENTER});
    edit_field(s, 70, 3, 5);
    con_script_on_read(nullptr);
    EXPECT_EQ(shown[0], dir.substr(0, 70));                  // opens at its start
    EXPECT_EQ(shown[1], dir.substr(dir.size() - 69) + " ");  // End: its end, the cursor after it
}

}  // namespace
