// The scripted console: keys in, cells out.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

// Each test opens its own scripted screen of 25 or 50 rows, drives it through the con_ calls, then
// reads cells, cursor, keys or tones back. Columns and rows count from 1, and a cell pairs a
// character with its attribute. con_open_scripted comes first because the later calls act on the
// console it sets up.
TEST(Console, WritesCellsInTheAttributeWithoutScrolling) {
    con_open_scripted(25);
    con_clear(0x1E);
    EXPECT_EQ(con_cell_at(25, 80), (con_cell{' ', 0x1E}));
    con_set_attr(0x71);
    con_gotoxy(78, 25);
    con_puts("ABC");  // the last cell: written, no scroll
    EXPECT_EQ(con_row_text(25, 78, 80), "ABC");
    EXPECT_EQ(con_cell_at(25, 80).attr, 0x71);
    EXPECT_EQ(con_cell_at(1, 1), (con_cell{' ', 0x1E}));
    EXPECT_EQ(con_wherex(), 80);
    EXPECT_EQ(con_wherey(), 25);
    con_gotoxy(79, 3);
    con_printf("%d", 123);  // wraps to the next row
    EXPECT_EQ(con_row_text(3, 79, 80), "12");
    EXPECT_EQ(con_row_text(4, 1, 1), "3");
    con_gotoxy(5, 5);
    con_puts("a\r\nb");
    EXPECT_EQ(con_cell_at(5, 5).ch, 'a');
    EXPECT_EQ(con_cell_at(6, 1).ch, 'b');
    con_gotoxy(0, 0);  // off screen: ignored
    // The 'b' written at column 1 left the cursor at 2, so 2 here shows the bad position moved
    // nothing.
    EXPECT_EQ(con_wherex(), 2);
}

TEST(Console, RectanglesRoundTrip) {
    con_open_scripted(50);
    EXPECT_EQ(con_rows(), 50);
    EXPECT_EQ(con_get_mode(), CON_MODE_C4350);
    con_clear(0x07);
    // Cells run row by row, three to a row: indexes 2 and 5 fall on column 81.
    con_cell box[6] = {{0xDA, 0x30}, {0xC4, 0x30}, {0xBF, 0x30}, {0xC0, 0x31}, {0xC4, 0x31}, {0xD9, 0x31}};
    con_puttext(79, 49, 81, 50, box);  // the column past 80 is dropped
    con_cell back[6];
    con_gettext(79, 49, 81, 50, back);
    EXPECT_EQ(back[0], box[0]);
    EXPECT_EQ(back[1], box[1]);
    EXPECT_EQ(back[3], box[3]);
    EXPECT_EQ(back[4], box[4]);
    EXPECT_EQ(back[2], (con_cell{' ', 0x07}));
}

TEST(Console, KeysComeInOrderThenEsc) {
    con_open_scripted(25);
    con_script_keys({'a', 0x3B00, 0x2D00});
    int reads = 0;
    con_script_on_read([&] { ++reads; });
    EXPECT_TRUE(con_kbhit());
    EXPECT_EQ(con_getkey(), 'a');
    EXPECT_EQ(con_getkey(), 0x3B00);
    EXPECT_EQ(con_getkey(), 0x2D00);
    EXPECT_FALSE(con_kbhit());
    EXPECT_EQ(con_getkey(), 27);
    con_script_on_empty([] { con_script_key('z'); });
    EXPECT_EQ(con_getkey(), 'z');
    // Three scripted keys, the Esc from the empty script and the 'z' make five; con_kbhit does not
    // count.
    EXPECT_EQ(reads, 5);
    con_sound(440, 50);
    ASSERT_EQ(con_script_tones().size(), 1u);
    EXPECT_EQ(con_script_tones()[0].hz, 440);
}

}  // namespace
