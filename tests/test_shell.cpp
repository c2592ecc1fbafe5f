// The main screen, the panes, the editor, dispatch, menus, area pick and the
// help viewer on the scripted console.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/keymap.h"
#include "shell/areapick.h"
#include "shell/dispatch.h"
#include "shell/editor.h"
#include "shell/help.h"
#include "shell/menus.h"
#include "shell/panes.h"
#include "shell_fixture.h"

namespace {

// Drives the main screen and its parts on a console that takes its keys from a script and whose
// cells can be read back. A test loads a listing, puts the highlight where it is needed, queues
// keys and calls a pane, the editor, an action, the menus or the help viewer. The read callback
// catches screens that are gone once the call returns. The listing, highlight, tag count and
// current directory are globals shared by these parts, so the keys must be queued before the call,
// and a later call starts from where the last one stopped.
struct Shell : shell_test {};

TEST_F(Shell, MainScreenCells) {
    load_current();
    // The frame line fills 80 columns: two corners, 29 + 29 lines and 20 letters of title.
    EXPECT_EQ(row(1), "\xC9" + std::string(29, '\xCD') + "Kestrel version 2.01" + std::string(29, '\xCD') + "\xBB");
    EXPECT_EQ(row(2), "\xC7" "C:\\GAMES\\*.*" + std::string(25, '\xC4') + "\xC2" + std::string(14, '\xC4') + "File Areas" +
                          std::string(16, '\xC4') + "\xB6");
    EXPECT_EQ(con_cell_at(1, 1).attr, 0x1E);
    // The right side takes columns 17 to 38 from the row itself, so the check covers just the 15
    // columns that hold the directory's name.
    EXPECT_EQ(row(3, 2, 38), "  <..>         " + row(3, 17, 38));
    EXPECT_EQ(con_cell_at(3, 2).attr, 0x71);   // the highlight bar
    EXPECT_EQ(con_cell_at(4, 3).attr, 0x1F);   // an active row
    EXPECT_EQ(row(5, 2, 38).substr(0, 15), "  FILES   .BBS ");  // the list itself is a file of the area
    // Column 2 is kept for the tag mark and column 3 for the quality mark, which is set because
    // the description of GAME.ZIP ends in '*'.
    EXPECT_EQ(row(6, 2, 38), " *GAME    .ZIP 07-14-96 13:45    1234");
    EXPECT_EQ(row(3, 40, 79), "Games and puzzles" + std::string(23, ' '));
    EXPECT_EQ(con_cell_at(3, 40).attr, 0x1E);  // inactive, no bar
    EXPECT_EQ(row(5, 40, 79), std::string(PSEUDO_AREA_DESC) + std::string(14, ' '));
    // The 7 rows are "..", OLD, FILES.BBS, three downloads and the missing GONE.ZIP. The highlight
    // counts from 1 on the screen, though cur_row starts at 0.
    EXPECT_EQ(row(16), "\xC7Tagged:    0" + std::string(12, '\xC4') + "    1 of    7\xB4" + std::string(40, ' ') + "\xBA");
    EXPECT_EQ(row(16, 1, 1), "\xC7");
    EXPECT_EQ(row(15, 39, 39), "\xB3");
    // The key-help line: key names in red on grey, the rest black on grey.
    EXPECT_EQ(row(25, 2, 12), "Enter=View ");
    EXPECT_EQ(con_cell_at(25, 2).attr, 0x74);
    EXPECT_EQ(con_cell_at(25, 8).attr, 0x70);
    EXPECT_EQ(con_cell_at(25, 79).attr, 0x70);
    EXPECT_EQ(row(25, 1, 1), "\xC8");
    EXPECT_EQ(row(25, 80, 80), "\xBC");
    // The description area shows nothing for "..".
    EXPECT_EQ(row(17, 2, 38), std::string(37, ' '));
}

// After Kestrel writes FILES.BBS its own row shows the new size and time.
TEST_F(Shell, FilesBbsRowFollowsTheRewrite) {
    // Moving the file's time 400 days back makes sure that the rewrite gives the row another date.
    fs::last_write_time(t.root / "c/games/FILES.BBS", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    load_current();
    int bbs = row_of("FILES.BBS");
    ASSERT_GE(bbs, 0);
    std::string before = filelist[bbs].text;
    std::string text = "A game to play, now with a much longer description than before *";
    ASSERT_TRUE(set_description(row_of("GAME.ZIP"), text, SD_EDIT));
    auto size = fs::file_size(t.root / "c/games/FILES.BBS");
    EXPECT_EQ(filelist[bbs].size, size);
    dos_find f{};
    ASSERT_EQ(dos_stat("C:\\GAMES\\FILES.BBS", &f), 0);
    EXPECT_EQ(filelist[bbs].date, f.wr_date);
    EXPECT_EQ(filelist[bbs].time, f.wr_time);
    redraw_screen(false);
    // Table row 0 is on screen row 3, and this short listing is not scrolled.
    std::string shown = row(3 + bbs, 2, 38);
    EXPECT_EQ(shown.substr(0, 15), "  FILES   .BBS ");
    // The size ends at the right edge of the pane, so the row must end in its digits whatever
    // their number.
    EXPECT_EQ(shown.substr(shown.size() - std::to_string(size).size()), std::to_string(size)) << shown;
    EXPECT_NE(shown, before.substr(0, 37)) << shown;
}

TEST_F(Shell, FiftyRows) {
    con_open_scripted(50);
    derive_geometry(50);
    // With 50 rows the status line moves from row 16 to 37. That leaves rows 3 to 36 for files, 34
    // instead of 13, and rows 38 to 49 for the description.
    load_current();
    EXPECT_EQ(row(37, 1, 1), "\xC7");
    EXPECT_EQ(row(37, 39, 39), "\xB4");
    EXPECT_EQ(row(36, 39, 39), "\xB3");
    EXPECT_EQ(row(50, 1, 1), "\xC8");
    EXPECT_EQ(row(49, 80, 80), "\xBA");
}

TEST_F(Shell, DescriptionFollowsTheHighlight) {
    load_current();
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, 27});
    std::vector<std::string> desc;
    // The callback runs before a key is taken, so desc[i] shows the area after i keys: 0 is "..",
    // 1 is OLD, 3 is GAME.ZIP and 5 is README.
    con_script_on_read([&] { desc.push_back(row(17, 2, 38)); });
    pane_take_keys(PANE_FILE, false);
    EXPECT_EQ(desc[1].substr(0, 4), "    ");  // OLD is a directory
    EXPECT_EQ(desc[3].substr(0, 29), "A game to play *             ");
    EXPECT_EQ(desc[5].substr(0, 22), "<<<NOT IN FILES.BBS>>>");  // README
}

struct Panes : shell_test {
    void SetUp() override {
        shell_test::SetUp();
        // Numbers from 100 to 126 have the same width, so order by name is also order by number
        // and row 27 is F126.
        for (int i = 0; i < 27; ++i) file("big/F" + std::to_string(100 + i) + ".ZIP", "x");
        set_listing_dir("C:\\BIG\\");
        load_current();  // ".." and 27 files: 28 rows in a 13-row pane
    }
    // The pane does not handle 'x' and hands it back, which ends the call. The highlight is not
    // reset, so one call goes on from the row where the last one ended.
    int after(std::vector<int> keys) {
        keys.push_back('x');
        con_script_keys(keys);
        pane_take_keys(PANE_FILE, false);
        return cur_row;
    }
};

TEST_F(Panes, PagingAndClamping) {
    EXPECT_EQ(after({KEY_BIOS_UP}), 0);
    EXPECT_EQ(after({KEY_BIOS_PGDN}), 13);
    EXPECT_EQ(top_row, 13);
    // The highlight moves a whole page, 13 + 13 = 26, but the top row stops at 28 - 13 = 15 so
    // that the pane stays full.
    EXPECT_EQ(after({KEY_BIOS_PGDN}), 26);
    EXPECT_EQ(top_row, 15);  // count - height
    // 26 + 13 would be 39, past the end, and is cut to the last row, 27.
    EXPECT_EQ(after({KEY_BIOS_PGDN}), 27);
    EXPECT_EQ(after({KEY_BIOS_DOWN}), 27);
    EXPECT_EQ(after({KEY_BIOS_CTRL_HOME}), 0);
    EXPECT_EQ(after({KEY_BIOS_CTRL_PGDN}), 27);
    EXPECT_EQ(after({KEY_BIOS_CTRL_PGUP}), 0);
    EXPECT_EQ(after({KEY_BIOS_CTRL_END}), 27);
    // With the top at 15, row 27 is the thirteenth line of the pane, which is screen row 15.
    EXPECT_EQ(row(15, 3, 14), " F126    .ZI");
    EXPECT_EQ(con_cell_at(15, 3).attr, 0x71);
    // Home and End go back to the caller.
    con_script_keys({KEY_BIOS_HOME});
    EXPECT_EQ(pane_take_keys(PANE_FILE, false), KEY_BIOS_HOME);
}

TEST_F(Panes, SpaceTagsFilesOnly) {
    // The space bar moves down even where it tags nothing, so the next call starts on the first
    // file.
    EXPECT_EQ(after({' '}), 1);  // ".." is not tagged
    EXPECT_EQ(tagged_count, 0);
    // Tags rows 1 and 2 and leaves the highlight on row 3, which the status line shows as 4 of 28.
    EXPECT_EQ(after({' ', ' '}), 3);
    EXPECT_EQ(tagged_count, 2);
    EXPECT_EQ(filelist[1].state, FL_TAGGED);
    EXPECT_EQ(con_cell_at(4, 2).ch, 0x0F);  // the tag mark
    EXPECT_EQ(row(16, 2, 38), "Tagged:    2" + std::string(12, '\xC4') + "    4 of   28");
    // Up returns to row 2, which is tagged, so the space takes its tag away and one is left.
    after({KEY_BIOS_UP, ' '});
    EXPECT_EQ(tagged_count, 1);
    after({KEY_BIOS_CTRL_END, ' '});
    EXPECT_EQ(cur_row, 27);  // the last row keeps the highlight
    EXPECT_EQ(tagged_count, 2);
}

TEST_F(Panes, ShortTablesBlankTheRest) {
    set_listing_dir("C:\\PICS\\");
    load_current();
    // The listing is shorter than a page, so PgDn stops on its last row and the top does not move.
    EXPECT_EQ(after({KEY_BIOS_PGDN}), num_filelist - 1);
    EXPECT_EQ(top_row, 0);
    EXPECT_EQ(row(10, 2, 38), std::string(37, ' '));
    EXPECT_EQ(con_cell_at(10, 2).attr, 0x1F);
}

// The editor: keys in, the text and the display lines out.
struct Editor : shell_test {
    std::string text;
    // Enter is added to the keys, so the edit is accepted. The result tells whether anything was
    // edited, and the new text is left in the member text.
    bool edit(const std::string& start, std::vector<int> keys) {
        text = start;
        keys.push_back(KEY_BIOS_ENTER);
        con_script_keys(keys);
        return edit_description(text, false, true);
    }
    std::string line(int i) {
        std::string s = row(desc_top + i, 2, 38);
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is an empty
        // string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

TEST_F(Editor, WrapRule) {
    // A word longer than the 37 columns is cut at the edge: 37 + 37 + 6 = 80.
    text = std::string(80, 'x');
    edit_description(text, true, false);
    EXPECT_EQ(line(0), std::string(37, 'x'));
    EXPECT_EQ(line(1), std::string(37, 'x'));
    EXPECT_EQ(line(2), std::string(6, 'x'));
    // 51 characters do not fit in one line. The break comes after the hyphen, which stays on the
    // first line as its 31st character.
    text = std::string(30, 'a') + "-" + std::string(20, 'b');
    edit_description(text, true, false);
    EXPECT_EQ(line(0), std::string(30, 'a') + "-");
    EXPECT_EQ(line(1), std::string(20, 'b'));
    EXPECT_EQ(con_cell_at(desc_top, 2).attr, 0x1E);
}

TEST_F(Editor, Keys) {
    const int L = KEY_BIOS_LEFT, E = KEY_BIOS_END, H = KEY_BIOS_HOME;
    // End stands on the blank behind the text, so a Right after it does not move. In "delete and
    // backspace" Del takes the b, Right goes to the d and backspace takes the c. In "trailing
    // blanks go" the text ends as it began, yet the edit counts as a change.
    struct {
        const char* what;
        std::string start;
        std::vector<int> keys;
        std::string want;
        bool changed;
    } cases[] = {
        {"typing inserts", "world", {'h', 'i', ' '}, "hi world", true},
        {"end and append", "word", {E, KEY_BIOS_RIGHT, 's'}, "words", true},
        {"overwrite", "abc", {KEY_BIOS_INS, 'x', 'y'}, "xyc", true},
        {"delete and backspace", "abcd", {KEY_BIOS_RIGHT, KEY_BIOS_DEL, KEY_BIOS_RIGHT, 8}, "ad", true},
        {"delete on the trailing blank", "ab", {E, KEY_BIOS_RIGHT, KEY_BIOS_DEL}, "ab", false},
        {"ctrl+w", "one two three", {KEY_BIOS_CTRL_RIGHT, 23}, "one three", true},
        {"ctrl+e cuts", "one two", {KEY_BIOS_CTRL_RIGHT, 5}, "one", true},
        {"ctrl+left", "one two", {E, KEY_BIOS_CTRL_LEFT, 'X'}, "one Xtwo", true},
        {"home", "abc", {E, H, 'X'}, "Xabc", true},
        {"left at the start", "abc", {L, 'X'}, "Xabc", true},
        {"undo stays", "abc", {'X', KEY_BIOS_ALT_BACKSPACE, 'Y'}, "Yabc", true},
        {"control keys type nothing", "a", {9, 0x1A, 0x4400}, "a", false},
        {"trailing blanks go", "a", {E, KEY_BIOS_RIGHT, ' ', ' '}, "a", true},
    };
    for (auto& c : cases) {
        EXPECT_EQ(edit(c.start, c.keys), c.changed) << c.what;
        EXPECT_EQ(text, c.want) << c.what;
    }
    // Esc gives up the edit: the typed letters are lost and the caller's text is as before.
    text = "abc";
    con_script_keys({'X', 'Y', 27});
    EXPECT_FALSE(edit_description(text, false, true));
    EXPECT_EQ(text, "abc");
}

TEST_F(Editor, LengthLimitBeeps) {
    max_desc_len = 60;
    // Exactly 60 characters, the limit set above. The z at the end shows whether the last
    // character has been pushed out.
    std::string full = std::string(59, 'a') + "z";
    edit(full, {KEY_BIOS_CTRL_END});  // warm-up: nothing
    size_t tones = con_script_tones().size();
    // 60 steps to the right lead from the first character to the place behind the last, where
    // nothing more can be added and 'q' just beeps.
    std::vector<int> to_end(60, KEY_BIOS_RIGHT);
    to_end.push_back('q');
    edit(full, to_end);
    EXPECT_EQ(text, full);
    EXPECT_EQ(con_script_tones().size(), tones + 1);
    EXPECT_EQ(con_script_tones().back().hz, 500);
    EXPECT_EQ(con_script_tones().back().ms, 300);
    // At the start of a full text the letter is still inserted, and the last character, the z,
    // falls off the end.
    edit(full, {'q'});
    EXPECT_EQ(text, "q" + std::string(59, 'a'));
}

TEST_F(Editor, StoringThroughTheListing) {
    load_current();
    cur_row = row_of("README");
    // README has no entry, so the cut with Ctrl+E finds nothing and the typed letters are the
    // whole text.
    con_script_keys({5, 'N', 'e', 'w', '*', KEY_BIOS_ENTER});
    std::string help;
    // The key-help line is read while the editor waits, because it shows the editing keys for that
    // time.
    con_script_on_read([&] { help = row(25, 2, 20); });
    show_description(cur_row, true);
    EXPECT_EQ(help.substr(0, 14), " Editing keys:");
    EXPECT_EQ(desc_of("README"), "New *");  // a blank goes before the mark
    EXPECT_EQ(filelist[cur_row].text[0], '*');
    EXPECT_NE(t.read("c/games/FILES.BBS").find("README       New *\r\n"), std::string::npos);
    // End stands behind the mark, so the two backspaces take the '*' and the blank before it. With
    // the mark gone from the description it also goes from the listing row.
    con_script_keys({KEY_BIOS_END, 8, 8, KEY_BIOS_ENTER});
    show_description(cur_row, true);
    EXPECT_EQ(desc_of("README"), "New");
    EXPECT_EQ(filelist[cur_row].text[0], ' ');
    // Enter without a change stores nothing.
    cur_row = row_of("OLD");
    long before = filesbbs_update_count;
    cur_row = row_of("PUZZLE.ARJ");
    con_script_keys({KEY_BIOS_ENTER});
    show_description(cur_row, true);
    EXPECT_EQ(filesbbs_update_count, before);
}

// The editor starts from the stored description: a file without an entry
// starts empty (the area shows the marker only while nothing is edited),
// so what is typed is all that is stored; a missing file's row edits the
// entry it has.  No marker reaches FILES.BBS.
TEST_F(Editor, StartsFromTheStoredDescriptionAlone) {
    load_current();
    cur_row = row_of("README");
    std::vector<std::string> area;
    con_script_on_read([&] { area.push_back(row(17, 2, 38)); });
    long before = filesbbs_update_count;
    con_script_keys({KEY_BIOS_ENTER});
    show_description(cur_row, true);
    ASSERT_FALSE(area.empty());
    // The first read happens with the editor open, so the area is already blank and the marker is
    // gone.
    EXPECT_EQ(area[0], std::string(37, ' '));
    EXPECT_EQ(filesbbs_update_count, before);  // Enter alone: nothing stored
    EXPECT_EQ(desc_of("README"), "<none>");
    con_script_keys({'M', 'y', ' ', 'e', 'd', 'i', 't', KEY_BIOS_ENTER});
    show_description(cur_row, true);
    cur_row = row_of("GONE.ZIP");
    ASSERT_EQ(filelist[cur_row].state, FL_NOT_IN_DIR);
    // The cursor starts in front of the stored text, so the X makes XMissing and the entry stays
    // in its place in the file.
    con_script_keys({'X', KEY_BIOS_ENTER});
    show_description(cur_row, true);
    // The new entry for README goes to the end and the others keep their order. Names are padded
    // to 13 columns, so the descriptions line up.
    EXPECT_EQ(t.read("c/games/FILES.BBS"),
              "GAME.ZIP     A game to play *\r\nGONE.ZIP     XMissing\r\nPUZZLE.ARJ   A puzzle\r\nREADME       My edit\r\n");
}

struct Dispatch : shell_test {};

TEST_F(Dispatch, KeysToActions) {
    // Letter case can matter: 'C' counts files while 'c' does nothing. The scan codes for Alt+1 to
    // Alt+9 run from 78 to 80 hex and Alt+0 follows at 81, so function 0 has the highest code.
    // Home and End have no action here, although the pane hands them back.
    struct {
        int key, code;
    } cases[] = {
        {'e', act_erase_highlighted}, {'E', act_erase_highlighted}, {5, act_erase_tagged}, {'C', act_count_files},
        {'c', 0}, {'i', 0}, {'I', act_disinherit}, {'b', act_gif_to_both_highlighted}, {'B', act_bogus_global},
        {'f', act_select_area}, {'F', act_find_global}, {'d', act_file_id_highlighted}, {'D', act_find_duplicates},
        {2, act_bogus_local}, {0x8100, act_user_func_0}, {0x7800, act_user_func_0 + 1}, {0x8000, act_user_func_9},
        {13, act_view}, {10, act_edit_description}, {0x1C00, act_browse}, {0x2B00, act_disk_space},
        {0x3B00, act_help}, {'s', act_sort_directory}, {20, act_touch}, {22, act_move_tagged},
        {KEY_BIOS_HOME, 0}, {KEY_BIOS_END, 0}, {9, 0}, {'z', 0},
    };
    for (auto& c : cases) EXPECT_EQ(action_for_key(c.key), c.code) << std::hex << c.key;
}

TEST_F(Dispatch, Tags) {
    load_current();
    bool reload = false;
    dispatch_action(act_tag_all, reload);
    EXPECT_EQ(tagged_count, 3);  // the files only: not "..", OLD, FILES.BBS or the missing GONE.ZIP
    dispatch_action(act_untag_all, reload);
    EXPECT_EQ(tagged_count, 0);
    cur_row = row_of("PUZZLE.ARJ");
    dispatch_action(act_tag_to_bottom, reload);
    // PUZZLE.ARJ and README. The missing GONE.ZIP lies below them and is passed over, and GAME.ZIP
    // lies above.
    EXPECT_EQ(tagged_count, 2);
    EXPECT_EQ(filelist[row_of("GAME.ZIP")].state, FL_FILE);
    EXPECT_FALSE(reload);
}

TEST_F(Dispatch, EnteringDirectories) {
    load_current();
    bool reload = false;
    cur_row = row_of("OLD");
    dispatch_action(act_view, reload);
    // The action only sets the new directory and asks for a reload; load_current must run before
    // row numbers mean anything there.
    EXPECT_TRUE(reload);
    EXPECT_EQ(cur_dir, "C:\\GAMES\\OLD\\");
    load_current();
    // Row 0 is "..", so viewing it goes up one level.
    cur_row = 0;
    dispatch_action(act_view, reload);
    EXPECT_EQ(cur_dir, "C:\\GAMES\\");
    load_current();
    cur_row = 0;
    dispatch_action(act_view, reload);
    EXPECT_EQ(cur_dir, "C:\\");
    EXPECT_EQ(filespec, "*.*");
    // A directory of 80 characters is listed whole; one deeper is refused.
    std::string rel;
    for (int i = 0; i < 8; ++i) rel += "DIR" + std::to_string(10000 + i) + "/";
    t.dir("c/" + rel + "LAST0/SUB");
    std::string deep = "C:\\" + rel + "LAST0\\";
    for (auto& c : deep)
        if (c == '/') c = '\\';
    ASSERT_EQ(deep.size(), 81u);
    ASSERT_TRUE(set_listing_dir(deep));
    load_current();
    EXPECT_EQ(cur_dir, deep);
    cur_row = row_of("SUB");
    std::string shown;
    con_script_on_read([&] { shown += row(11) + row(12) + row(13); });
    con_script_keys({13});
    dispatch_action(act_view, reload);
    // The earlier steps left reload true, so dispatch_action must itself have cleared it when it
    // refused the directory.
    EXPECT_FALSE(reload);
    EXPECT_EQ(cur_dir, deep);
    EXPECT_NE(shown.find("longer than 80 characters"), std::string::npos) << shown;
}

TEST_F(Dispatch, NothingTaggedAndUnknownCodes) {
    load_current();
    std::string shown;
    con_script_on_read([&] {
        for (int r = 1; r <= 25; ++r) shown += row(r);
    });
    // Enter closes the message that nothing was tagged; without it the call would wait for a key
    // that the script does not have.
    con_script_keys({13});
    run_on_tagged(act_picture_size_highlighted, false);
    EXPECT_NE(shown.find("No files were tagged for processing."), std::string::npos);
    bool reload = false;
    // The inner parentheses make the comma an operator and keep the macro from splitting the
    // statement. The screen goes to standard error, where the pattern is looked for.
    EXPECT_EXIT((screen_to_stderr(), dispatch_action(37, reload)), ::testing::ExitedWithCode(14),
                "Undefined action state");
    EXPECT_EXIT((screen_to_stderr(), dispatch_action(99, reload)), ::testing::ExitedWithCode(14),
                "Undefined action state");
}

TEST_F(Dispatch, CopyDescriptionToTaggedFiles) {
    load_current();
    cur_row = row_of("PUZZLE.ARJ");
    // After the first Enter, three Downs reach GAME.ZIP in row 3. The space tags it and moves on
    // to the source, PUZZLE.ARJ; one Down passes that, the next space tags README, and Enter ends
    // the choice.
    con_script_keys({13, KEY_BIOS_CTRL_HOME, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, ' ', KEY_BIOS_DOWN, ' ', 13});
    bool reload = false;
    long before = filesbbs_update_count;
    dispatch_action(act_copy_description, reload);
    EXPECT_EQ(desc_of("GAME.ZIP"), "A puzzle");
    EXPECT_EQ(desc_of("README"), "A puzzle");
    EXPECT_EQ(tagged_count, 0);
    // Both descriptions are stored in a single rewrite of FILES.BBS.
    EXPECT_EQ(filesbbs_update_count, before + 1);
}

TEST_F(Dispatch, MainLoopEndsOnEscY) {
    std::vector<std::string> seen;
    con_script_on_read([&] { seen.push_back(row(12) + row(13)); });
    con_script_keys({27, 'n', 27, 'Y'});
    main_loop();
    // seen[0] is the main screen before Esc and seen[1] the question it brings up. 'n' returns to
    // the loop, and 'Y' counts as well as 'y'.
    EXPECT_NE(seen[1].find("Are you sure you want to Exit?"), std::string::npos);
    // With no key left over, the loop ended at the 'Y' and not at an earlier key.
    EXPECT_EQ(con_script_pending(), 0u);
}

// The area's own files are listed like any file, but no key takes them for
// downloads: each key's answers below would carry its work through on a
// download, and here change nothing in either area.
struct AreaFiles : shell_test {
    std::string shown;
    void SetUp() override {
        shell_test::SetUp();
        // Files of the same names go into both areas, so an own file that was moved would change
        // bytes that both_areas compares.
        for (std::string area : {"games", "pics"}) {
            t.put("c/" + area + "/FILES.BAK", "OLDER.ZIP    The list before\r\n");
            t.put("c/" + area + "/DESCRIPT.ION", "game.zip From another manager\r\n");
        }
        con_script_on_read([&] {
            for (int r = 1; r <= 25; ++r) shown += row(r) + "\n";
        });
    }
    // Every file of both areas, with its bytes.
    std::map<std::string, std::string> both_areas() {
        std::map<std::string, std::string> out;
        for (std::string area : {"games", "pics"})
            for (auto& e : fs::directory_iterator(t.root / "c" / area))
                if (e.is_regular_file()) out[area + "/" + e.path().filename().string()] = t.read("c/" + area + "/" + e.path().filename().string());
        return out;
    }
    // A refused action leaves its answers in the script. They are used up here, or the next case
    // would take them as its own keys.
    void drain_keys() {
        while (con_script_pending()) con_getkey();
    }
};

TEST_F(AreaFiles, SingleRowKeysAreRefused) {
    struct {
        int key;
        std::vector<int> answers;
    } keys[] = {
        {' ', {'x'}},
        {'e', {'y'}},
        {'v', {KEY_BIOS_DOWN, KEY_BIOS_ENTER, 'y'}},  // to Pictures, and yes, replace
        {KEY_BIOS_CTRL('J'), {'M', 'y', ' ', 'e', 'd', 'i', 't', KEY_BIOS_ENTER}},
        {'d', {'y'}},
        {'k', {'y'}},
        {'m', {'y'}},
        {'q', {'y'}},
    };
    for (const char* name : {"FILES.BBS", "FILES.BAK", "DESCRIPT.ION"}) {
        for (auto& k : keys) {
            SCOPED_TRACE(std::string(name) + " key " + std::to_string(k.key));
            load_current();
            auto before = both_areas();
            cur_row = row_of(name);
            ASSERT_GE(cur_row, 0);
            // The area highlight is put back to the first area, so that one Down in the move's
            // answers means Pictures each time.
            cur_area = 0;
            size_t tones = con_script_tones().size();
            shown.clear();
            // Tagging with the space bar is done in the pane itself, so this key goes through
            // pane_take_keys and the others through dispatch_action.
            if (k.key == ' ') {
                con_script_keys({' '});
                con_script_keys(k.answers);
                pane_take_keys(PANE_FILE, false);
            } else {
                con_script_keys(k.answers);
                bool reload = false;
                dispatch_action(action_for_key(k.key), reload);
            }
            drain_keys();
            EXPECT_NE(shown.find(std::string(name) + " belongs to the area:"), std::string::npos) << shown;
            EXPECT_NE(shown.find("it is not tagged, moved, erased or described."), std::string::npos) << shown;
            ASSERT_EQ(con_script_tones().size(), tones + 1);
            EXPECT_EQ(con_script_tones().back().hz, 500);
            EXPECT_EQ(tagged_count, 0);
            EXPECT_EQ(both_areas(), before);
        }
    }
}

// Tag-all passes over them; a tag that reached one some other way is passed
// over by the keys for tagged files, silently.
TEST_F(AreaFiles, TaggedFileKeysPassThemOver) {
    struct {
        int code;
        std::vector<int> answers;
    } keys[] = {
        {act_erase_tagged, {'y'}},
        {act_move_tagged, {KEY_BIOS_DOWN, KEY_BIOS_ENTER, 'y', 'y', 'y'}},
        {act_file_id_tagged, {}},
        {act_picture_size_tagged, {}},
        {act_mixed_case_tagged, {}},
        {act_quality_tagged, {}},
    };
    const char* own[] = {"FILES.BBS", "FILES.BAK", "DESCRIPT.ION"};
    // With the three downloads gone, tag-all must find nothing, and a change made by the actions
    // below could only concern the area's own files.
    for (const char* f : {"games/GAME.ZIP", "games/PUZZLE.ARJ", "games/README"}) fs::remove(t.root / "c" / f);
    for (auto& k : keys) {
        SCOPED_TRACE(k.code);
        load_current();
        auto before = both_areas();
        bool reload = false;
        dispatch_action(act_tag_all, reload);
        EXPECT_EQ(tagged_count, 0);
        for (const char* name : own) {
            int r = row_of(name);
            ASSERT_GE(r, 0);
            EXPECT_EQ(filelist[r].state, FL_FILE);
            // No key sets this state on these files, so the test does. The count is raised with it
            // because the tagged actions expect the two to agree.
            filelist[r].state = FL_TAGGED;
            ++tagged_count;
        }
        cur_area = 0;
        size_t tones = con_script_tones().size();
        con_script_keys(k.answers);
        dispatch_action(k.code, reload);
        drain_keys();
        // Passing over is silent, unlike the single-row keys, which sound a tone when they refuse.
        EXPECT_EQ(con_script_tones().size(), tones);
        EXPECT_EQ(both_areas(), before);
    }
}

// The everyday "move all of New uploads": the downloads go with their
// descriptions, the lists of both areas stay their own.
TEST_F(AreaFiles, MovingAllTaggedFiles) {
    load_current();
    bool reload = false;
    dispatch_action(act_tag_all, reload);
    EXPECT_EQ(tagged_count, 3);  // GAME.ZIP, PUZZLE.ARJ, README
    std::string bak = t.read("c/pics/FILES.BAK"), ion = t.read("c/pics/DESCRIPT.ION");
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    dispatch_action(act_move_tagged, reload);
    // README had no description and arrives as a bare name. The three moved entries stand before
    // the one that was already there.
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "GAME.ZIP     A game to play *\r\nPUZZLE.ARJ   A puzzle\r\nREADME\r\n"
                                          "SUNSET.GIF   A sunset\r\n");
    EXPECT_EQ(t.read("c/pics/FILES.BAK"), bak);
    EXPECT_EQ(t.read("c/pics/DESCRIPT.ION"), ion);
    // Tag-all does not take the missing file, so its entry is the one that stays behind.
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "GONE.ZIP     Missing\r\n");
    EXPECT_EQ(t.read("c/games/FILES.BAK"), "OLDER.ZIP    The list before\r\n");
    EXPECT_TRUE(fs::exists(t.root / "c/games/DESCRIPT.ION"));
    EXPECT_EQ(shown.find("CAUTION"), std::string::npos) << shown;
}

struct Menus : shell_test {};

TEST_F(Menus, BarAndPullDowns) {
    load_current();
    std::vector<std::string> screens;
    con_script_on_read([&] {
        std::string s;
        for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
        screens.push_back(s);
    });
    // 'd' opens the Desc menu straight from the bar, and Enter takes its first item.
    con_script_keys({'d', KEY_BIOS_ENTER});
    EXPECT_EQ(run_menus(), act_edit_description);
    // A saved row is 80 characters and a newline, so screen row r starts at 81 * (r - 1) and
    // column c is at c - 1.
    std::string bar = screens[0].substr(0, 80);
    EXPECT_EQ(bar, " File     View/Find     Pict     Desc     Tags     User     Misc" + std::string(16, ' '));
    EXPECT_EQ(row(1, 1, 1), "\xC9");  // the bar is gone: row 1 restored
    EXPECT_EQ(con_cell_at(1, 34).attr, 0x1E);
    // Desc: 58 wide pulled to column 22, rows 2 to 19.
    std::string desc_top = screens[1].substr(81 * 1, 80);
    EXPECT_EQ(desc_top.substr(21, 1), "\xDA");
    EXPECT_EQ(desc_top.substr(77, 1), "\xBF");
    EXPECT_EQ(screens[1].substr(81 * 2 + 22, 16), "Edit Description");
    EXPECT_EQ(screens[1].substr(81 * 17 + 21, 1), "\xC0");  // bottom border on row 18
}

TEST_F(Menus, Keys) {
    // Left from File wraps round to Misc. In the open menu Up stays on the first item, so two
    // Downs reach the third.
    con_script_keys({KEY_BIOS_LEFT, KEY_BIOS_ENTER, KEY_BIOS_UP, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    EXPECT_EQ(run_menus(), act_count_files);  // Misc, third item
    con_script_keys({'f', KEY_BIOS_LEFT, KEY_BIOS_RIGHT, KEY_BIOS_ENTER});
    EXPECT_EQ(run_menus(), act_erase_highlighted);
    con_script_keys({'T', 27});
    EXPECT_EQ(run_menus(), 0);
    // Again Up stays on the first item and the unknown 'x' is ignored, so one Down leads to the
    // second item.
    con_script_keys({'F', KEY_BIOS_UP, 'x', KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    EXPECT_EQ(run_menus(), act_erase_tagged);
    // Ten Downs run to the last item of the File menu. One Enter is put in front to open the menu
    // and one behind to take the item.
    std::vector<int> to_exit(10, KEY_BIOS_DOWN);
    to_exit.insert(to_exit.begin(), KEY_BIOS_ENTER);
    to_exit.push_back(KEY_BIOS_ENTER);
    con_script_keys(to_exit);
    EXPECT_EQ(run_menus(), act_exit);
}

TEST_F(Menus, UserLabelsFromTheProfile) {
    user_func_label[3] = "Virus scan" + std::string(30, ' ');
    // The menus must be built again after a label changes, so that the new text is in them.
    build_menus();
    std::string item;
    // Items start on row 3 with function 0, so function 3 is on row 6.
    con_script_on_read([&] { item = row(6, 29, 79); });
    con_script_keys({'u', KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, 27});
    run_menus();
    EXPECT_EQ(item.substr(0, 48), "Virus scan" + std::string(30, ' ') + " <ALT-3>");
    // The label and the menus are globals, so both are put back for the tests that follow.
    user_func_label[3].clear();
    build_menus();
}

struct AreaPick : shell_test {};

TEST_F(AreaPick, PickTypeAndCancel) {
    load_current();
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    EXPECT_TRUE(area_pick());
    EXPECT_EQ(cur_dir, "C:\\PICS\\");
    EXPECT_EQ(filespec, "*.*");
    EXPECT_EQ(cur_area, 1);
    EXPECT_EQ(con_cell_at(4, 40).attr, 0x1E);  // back to the shown look
    // Esc cancels the pick, but the area highlight stays on row 2, and the next pick starts from
    // there.
    con_script_keys({KEY_BIOS_DOWN, 27});
    EXPECT_FALSE(area_pick());
    EXPECT_EQ(cur_area, 2);  // remembered
    con_script_keys({KEY_BIOS_ENTER, 0x7500, 'D', ':', '\\', 'U', 'P', '\\', '*', '.', 'Z', 'I', 'P', KEY_BIOS_ENTER});
    set_listing_dir("C:\\GAMES\\*.ARJ");
    EXPECT_TRUE(area_pick());
    EXPECT_EQ(cur_dir, "D:\\UP\\");
    EXPECT_EQ(filespec, "*.ZIP");
    set_listing_dir("C:\\GAMES\\*.ARJ");
    // Esc in the typing field keeps the place as it was, pattern included, and area_pick still
    // answers true.
    con_script_keys({KEY_BIOS_ENTER, 27});
    EXPECT_TRUE(area_pick());
    EXPECT_EQ(cur_dir, "C:\\GAMES\\");
    EXPECT_EQ(filespec, "*.ARJ");
}

// A new place starts at its top; the same place loaded again keeps the
// file; Esc on a typed place with nothing in it goes back.
TEST_F(AreaPick, NewPlacesStartAtTheTop) {
    // These names sort on either side of SUNSET.GIF, so neither the first nor the last file of the
    // area is the one whose row must be kept.
    file("pics/AAA.GIF", "a");
    file("pics/ZZZ.GIF", "z");
    std::vector<std::string> seen;
    con_script_on_read([&] {
        // The row is checked against the listing's size before its name is fetched, as a key can
        // be read while no row is valid.
        seen.push_back(cur_dir + "|" + (cur_row >= 0 && cur_row < num_filelist ? row_file_name(cur_row) : ""));
    });
    // In C:\GAMES\ down to PUZZLE.ARJ, then pick the pictures area: its top,
    // not the file after PUZZLE by name.
    run({KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, 'f', KEY_BIOS_DOWN, KEY_BIOS_ENTER,
         KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN,  // to SUNSET.GIF
         'f', KEY_BIOS_ENTER,           // the same area picked again: loaded again
         'n', 5, 'C', ':', '\\', 'N', 'O', 'P', 'E', '\\', 13, 27});
    ASSERT_GE(seen.size(), 12u);
    // seen[i] is the state before key i is taken, counted from 0: 4 is the first 'f', 7 the first
    // key in the pictures area, 10 the second 'f' and 12 the 'n'.
    EXPECT_EQ(seen[4], "C:\\GAMES\\|PUZZLE.ARJ");
    EXPECT_EQ(seen[7], "C:\\PICS\\|..");
    EXPECT_EQ(seen[10], "C:\\PICS\\|SUNSET.GIF");
    EXPECT_EQ(seen[12], "C:\\PICS\\|SUNSET.GIF");  // loaded again
    // After Esc in the question about C:\NOPE\: back in C:\PICS\, on the same file.
    EXPECT_EQ(seen.back(), "C:\\PICS\\|SUNSET.GIF");
}

struct HelpViewer : shell_test {
    std::vector<std::string> shown;
    // One screen is saved for a key read, so shown[0] is the opening view and shown[i] the view
    // after i keys. Esc is added to leave the viewer.
    void view(const std::string& doc, std::vector<int> keys) {
        t.put("c/KESTREL.DOC", doc);
        shown.clear();
        // The search text outlives a viewing, so it is cleared to keep one test's search out of
        // the next.
        help_forget_search();
        con_script_on_read([&] {
            std::string s;
            for (int r = 2; r <= 24; ++r) s += row(r, 2, 79) + "\n";
            shown.push_back(s);
        });
        keys.push_back(27);
        con_script_keys(keys);
        show_help_file("C:\\KESTREL.DOC", "The Kestrel On-line Help");
    }
    // Gives the first saved line without its trailing blanks. For a blank line the search gives
    // npos, and adding 1 makes the length 0.
    static std::string first(const std::string& s) { return s.substr(0, s.find_last_not_of(" \n", s.find('\n')) + 1); }
};

TEST_F(HelpViewer, PagesKeysAndSearch) {
    std::string doc = "      Title page\r\n\f      Page two\r\n      find me here\r\n";
    for (int i = 0; i < 60; ++i) doc += "      line " + std::to_string(i) + "\r\n";
    // The last words have no line end and do not count as a line. "FIND ME again" is therefore the
    // last entry, on which the check after Alt+PgDn relies.
    doc += "\f      Third page\r\n      FIND ME again\r\nno end";
    uint8_t frame_attr = 0;
    // Eighteen keys and the added Esc make the 19 screens asserted below. The search is typed
    // between shown[3] and shown[10]; its Enter brings the hit in shown[11]. The second Ctrl+N
    // finds nothing, and the next Enter closes that message.
    view(doc, {KEY_BIOS_HOME, KEY_BIOS_DOWN, 6, 'f', 'i', 'n', 'd', ' ', 'm', 'e', 13, 14, 14, 13,
               KEY_BIOS_ALT_PGDN, KEY_BIOS_ALT_PGUP, KEY_BIOS_CTRL_PGDN, KEY_BIOS_UP});
    frame_attr = con_cell_at(1, 1).attr;  // the screen is back after Esc
    auto second = [](const std::string& s) { return first(s.substr(s.find('\n') + 1)); };
    ASSERT_EQ(shown.size(), 19u);
    EXPECT_EQ(first(shown[0]), "");                  // opens on the page break before page two
    EXPECT_EQ(second(shown[0]), "Page two");
    EXPECT_EQ(first(shown[1]), "Title page");        // Home
    EXPECT_EQ(first(shown[11]), "find me here");     // Ctrl+F, typed in lower case
    EXPECT_EQ(first(shown[12]), "FIND ME again");    // Ctrl+N
    EXPECT_NE(shown[13].find("String not found!"), std::string::npos);
    EXPECT_EQ(first(shown[14]), "FIND ME again");    // the view stays
    EXPECT_EQ(first(shown[15]), "FIND ME again");    // Alt+PgDn on the last page: the last entry
    EXPECT_EQ(second(shown[16]), "Third page");      // Alt+PgUp: the page break before it
    EXPECT_NE(frame_attr, 0x31);
}

TEST_F(HelpViewer, LineRules) {
    view("    two  words\r\n" + std::string(100, 'x') + "\r\nlast partial", {});
    // Six blanks are taken out of the line: the four in front and the two between the words, which
    // joins them. The six-blank margin of the other help text vanishes in the same way.
    EXPECT_EQ(first(shown[0]), "twowords");
    // A saved line is 78 columns and a newline, so offset 79 starts the second line. The 100
    // letters are cut to 78 and are not carried over.
    EXPECT_EQ(shown[0].substr(79, 78), std::string(78, 'x'));
    EXPECT_EQ(shown[0].find("partial"), std::string::npos);
}

TEST_F(HelpViewer, MissingFile) {
    // Called directly, the viewer ends the program with 69 when the file is missing. Through
    // dispatch_action, below, the same fault is a message that a key closes, and the program goes
    // on.
    EXPECT_EXIT(show_help_file("C:\\NONE.DOC", "x"), ::testing::ExitedWithCode(69),
                "\n HELPME ERROR:  Could not open help file: C:.NONE.DOC");
    load_current();
    help_path = "C:\\NONE.DOC";
    std::string shown_text;
    con_script_on_read([&] { shown_text = row(12) + row(13); });
    con_script_keys({13});
    bool reload = false;
    dispatch_action(act_help, reload);
    EXPECT_NE(shown_text.find("Could not open help file:"), std::string::npos);
}

}  // namespace
