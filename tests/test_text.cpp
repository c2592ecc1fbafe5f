// Word and column helpers.
#include <gtest/gtest.h>

#include "core/text.h"

namespace {

TEST(Text, SubstrLeftRightStrip) {
    EXPECT_EQ(txt_substr("ABCDE", 4, 4, '.'), "DE..");
    EXPECT_EQ(txt_substr("ABCDE", 7, 2, '.'), "..");
    EXPECT_EQ(txt_substr("ABCDE", 2, -1, '.'), "BCDE");
    EXPECT_EQ(txt_substr("ABCDE", 7, -1, '.'), "");
    EXPECT_EQ(txt_substr("ABCDE", 2, 0, '.'), "");
    EXPECT_EQ(txt_substr("ABCDE", 0, 2, '.'), "");
    EXPECT_EQ(txt_substr("ABCDE", 1, -2, '.'), "");
    EXPECT_EQ(txt_substr("A", 1, 5000, ' ').size(), 1025u);
    EXPECT_EQ(txt_left("AB", 4, '*'), "AB**");
    EXPECT_EQ(txt_right("AB", 4, '*'), "**AB");
    EXPECT_EQ(txt_right("ABCDE", 2, ' '), "DE");
    EXPECT_EQ(txt_left("ABCDE", 0, ' '), "");
    EXPECT_EQ(txt_left("", 2000, ' ').size(), 1025u);
    EXPECT_EQ(txt_strip("  A  ", 'B', ' '), "A");
    EXPECT_EQ(txt_strip("  A  ", 'L', ' '), "A  ");
    EXPECT_EQ(txt_strip("  A  ", 't', ' '), "  A");
    EXPECT_EQ(txt_strip("  A  ", 'b', ' '), "  A  ");
    EXPECT_EQ(txt_strip("xxxx", 'B', 'x'), "");
}

TEST(Text, Words) {
    EXPECT_EQ(txt_words(""), 0);
    EXPECT_EQ(txt_words("  A B  "), 2);
    EXPECT_EQ(txt_words("A\tB"), 2);
    EXPECT_EQ(txt_word("A\tB", 1), "A\tB");  // word access splits at blanks only
    EXPECT_EQ(txt_word("A B", 3), "");
    EXPECT_EQ(txt_subword("A  B  C", 2, 99), "B  C");
    EXPECT_EQ(txt_word("  A B", 2), "B");
    EXPECT_EQ(txt_subword("A B  C D", 2, 2), "B  C");
    EXPECT_EQ(txt_subword("A B  ", 1, 5), "A B  ");
    EXPECT_EQ(txt_subword("A B", 0, 1), "");
    EXPECT_EQ(txt_subword(std::string(3000, 'x'), 1, 1).size(), 1026u);
}

TEST(Text, WordPos) {
    EXPECT_EQ(txt_wordpos("OLD  FILE", "THE OLD FILE IS"), 5);
    EXPECT_EQ(txt_wordpos("OLD  FILE", "THE OLDFILE"), 0);
    EXPECT_EQ(txt_wordpos("OLD  FILE", "THE OLD FILES"), 0);
    EXPECT_EQ(txt_wordpos("  OLD ", "OLD"), 1);
    EXPECT_EQ(txt_wordpos("A", "A B A"), 0);  // one character never matches
    EXPECT_EQ(txt_wordpos("old", "OLD"), 0);  // case counts
    EXPECT_EQ(txt_wordpos("LD", "OLD"), 0);   // only at word starts
    EXPECT_EQ(txt_wordpos("AB CD", "X AB   CD"), 3);
    EXPECT_EQ(txt_wordpos("", "X"), 0);
}

}  // namespace
