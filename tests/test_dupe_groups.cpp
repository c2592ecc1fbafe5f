// kdupes' grouping in-process: which files are copies, and which name of a
// file reached under several is the file.
#include <gtest/gtest.h>

#include "dupes_fixture.h"
#include "kdupes/report.h"

namespace {

struct DupeGroups : dupes_test {
    void SetUp() override {
        dupes_test::SetUp();
        area("1", "C:\\GAMES\\");
        area("2", "C:\\PICS\\");
    }
};

// Empty files are never copies of each other, whatever the least size.
TEST_F(DupeGroups, EmptyFilesAreNoCopies) {
    put("games/EMPTY1.TXT", "");
    put("pics/EMPTY2.TXT", "");
    put("games/ONE.TXT", "x");
    put("pics/ONE.TXT", "x");
    struct {
        int64_t min_size;
        std::vector<std::string> groups;
    } cases[] = {
        {0, {"1:ONE.TXT 2:ONE.TXT"}},
        {1, {"1:ONE.TXT 2:ONE.TXT"}},
        {2, {}},
    };
    for (auto& c : cases) {
        auto r = run(c.min_size);
        EXPECT_EQ(groups_of(*r), c.groups) << "--min-size " << c.min_size;
        for (const board_file& f : r->board.files) EXPECT_GT(r->board.size_of(f), 0) << "--min-size " << c.min_size;
    }
}

// A file reached under a symbolic link too is one file under its own name,
// the link shown after it, wherever the link's name sorts.
TEST_F(DupeGroups, AFileIsShownUnderItsOwnNameBeforeItsLinks) {
    struct {
        const char* what;
        const char* link;    // under c/
        const char* target;  // as the link holds it
        std::string group;
    } cases[] = {
        {"a link sorting first, same directory", "games/AAA.ZIP", "ZZZ.ZIP", "1:ZZZ.ZIP+1:AAA.ZIP 2:COPY.ZIP"},
        {"a link in an area before the file's", "games/LINK.ZIP", "../pics/ZZZ.ZIP", "2:COPY.ZIP 2:ZZZ.ZIP+1:LINK.ZIP"},
        {"a link sorting last", "games/ZZZZ.ZIP", "ZZZ.ZIP", "1:ZZZ.ZIP+1:ZZZZ.ZIP 2:COPY.ZIP"},
    };
    for (auto& c : cases) {
        fs::remove_all(t.root / "c/games");
        fs::remove_all(t.root / "c/pics");
        std::string target_dir = std::string(c.target).rfind("../pics/", 0) == 0 ? "pics" : "games";
        put(target_dir + "/ZZZ.ZIP", "the game");
        put("pics/COPY.ZIP", "the game");
        fs::create_directories((t.root / "c" / c.link).parent_path());
        fs::create_symlink(c.target, t.root / "c" / c.link);
        auto r = run();
        EXPECT_EQ(groups_of(*r), std::vector<std::string>{c.group}) << c.what;

        // The text report names the link as such.
        testing::internal::CaptureStdout();
        int code = report(false, r->board, r->cache, r->found, r->h, r->cached);
        std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 1) << c.what;
        std::string link_name = fs::path(c.link).filename().string();
        EXPECT_NE(text.find(link_name + "\t(a link to the file above)\n"), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("\tZZZ.ZIP\t\n"), std::string::npos) << c.what << "\n" << text;
    }
}

}  // namespace
