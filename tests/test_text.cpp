// Word and column helpers.
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "core/text_diff.h"
#include "run_util.h"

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

// The diffs read back by patch(1): applied to the old text each gives the
// new one, for edits all over (a fixed seed), an empty side, and a change
// too large to work out line by line.  Hunks that lie close are one.
TEST(UnifiedDiff, PatchMakesTheNewTextFromTheOld) {
    scratch_tree t;
    std::mt19937 rng(20261218);
    auto text_of = [](const std::vector<std::string>& lines) {
        std::string s;
        for (auto& l : lines) s += l + "\n";
        return s;
    };
    std::vector<std::pair<std::string, std::string>> cases = {{"", "a\nb\n"}, {"a\nb\n", ""}, {"a\n", "a\r\n"}};
    for (int n = 0; n < 60; ++n) {
        std::vector<std::string> a;
        for (int i = 0, len = int(rng() % 40); i < len; ++i) a.push_back(std::string(1, char('a' + rng() % 6)));
        std::vector<std::string> b = a;
        for (int e = 0, edits = int(rng() % 6); e < edits; ++e) {
            size_t at = b.empty() ? 0 : rng() % b.size();
            if (rng() % 2 && !b.empty()) b.erase(b.begin() + long(at));
            else b.insert(b.begin() + long(at), "new " + std::to_string(e));
        }
        cases.push_back({text_of(a), text_of(b)});
    }
    std::vector<std::string> big_a, big_b;
    for (int i = 0; i < 3000; ++i) {
        big_a.push_back("old " + std::to_string(i));
        big_b.push_back("new " + std::to_string(i));
    }
    cases.push_back({"top\n" + text_of(big_a) + "end\n", "top\n" + text_of(big_b) + "end\n"});
    auto same = [](std::string_view l) { return std::string(l); };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& [before, after] = cases[c];
        std::string diff = unified_diff(before, after, "old", "new", same);
        if (before == after) {
            EXPECT_EQ(diff, "");
            continue;
        }
        if (before.find('\r') != std::string::npos || after.find('\r') != std::string::npos) {
            // A line that differs only in its end is shown dropped and added.
            EXPECT_NE(diff.find("-a\n+a\n"), std::string::npos) << diff;
            continue;
        }
        t.put("f", before);
        t.put("d", diff);
        auto r = run_program({"/usr/bin/patch", "-s", (t.root / "f").string(), (t.root / "d").string()});
        ASSERT_EQ(r.code, 0) << diff << r.out << r.err;
        EXPECT_EQ(t.read("f"), after) << diff;
    }
    // Two changes far apart are two hunks, with three lines around each.
    std::string a = text_of({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    std::string b = text_of({"1", "X", "3", "4", "5", "6", "7", "8", "9", "10", "Y", "12"});
    EXPECT_EQ(unified_diff(a, b, "old", "new", same),
              "--- old\n+++ new\n@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n-11\n+Y\n 12\n");
}
