// The command processor stand-in: splitting, translation, redirection, exit
// codes, and that no file name can start another command.
#include <gtest/gtest.h>

#include "kcmd/cmdsplit.h"
#include "run_util.h"

namespace {

// Each row must split without an error, and an empty in or out means no redirection was found.
// Quotes may open in the middle of a word: a"b c"d becomes the one word ab cd. A pair of quotes
// with nothing inside still makes a word, an empty one, and signs such as ; & | $ stay ordinary
// characters.
TEST(KcmdSplit, WordsQuotesAndRedirections) {
    struct {
        const char* line;
        std::vector<std::string> words;
        const char *in, *out;
        bool append;
    } cases[] = {
        {"unzip -o C:\\A.ZIP", {"unzip", "-o", "C:\\A.ZIP"}, "", "", false},
        {"  view   \"C:\\MY FILES\\A B.GIF\"  ", {"view", "C:\\MY FILES\\A B.GIF"}, "", "", false},
        {"prog <IN.TXT >OUT.TXT", {"prog"}, "IN.TXT", "OUT.TXT", false},
        {"prog >> LOG arg", {"prog", "arg"}, "", "LOG", true},
        {"prog a\"b c\"d", {"prog", "ab cd"}, "", "", false},
        {"echo a;b&c|d$(e)`f`", {"echo", "a;b&c|d$(e)`f`"}, "", "", false},
        {"prog \"\"", {"prog", ""}, "", "", false},
    };
    for (auto& c : cases) {
        kcmd_line l = kcmd_split(c.line);
        EXPECT_EQ(l.error, "") << c.line;
        EXPECT_EQ(l.words, c.words) << c.line;
        EXPECT_EQ(l.input, c.in) << c.line;
        EXPECT_EQ(l.output, c.out) << c.line;
        EXPECT_EQ(l.append, c.append) << c.line;
    }
    // In the last of these the second > stands where a file name is due; with a blank between them
    // the two are not read as >>.
    for (const char* bad : {"", "   ", "prog >", "prog \"open", "prog > > x"})
        EXPECT_NE(kcmd_split(bad).error, "") << bad;
    EXPECT_TRUE(kcmd_is_dos_path("c:\\x"));
    EXPECT_TRUE(kcmd_is_dos_path("\\KESTR$$$"));
    EXPECT_FALSE(kcmd_is_dos_path("-o"));
    // A drive is a letter before the colon, so a digit there makes no DOS path.
    EXPECT_FALSE(kcmd_is_dos_path("1:x"));
    EXPECT_TRUE(kcmd_is_nul("nul:"));
    EXPECT_FALSE(kcmd_is_nul("NULL"));
}

struct Kcmd : ::testing::Test {
    scratch_tree t;
    void SetUp() override {
        // Mixed case on the host, so that GAME.ZIP in a command must be matched to the spelling on
        // disk.
        t.put("c/files/Game.zip", "zip");
        t.drives("C=c;D=d", "c/files");
    }
    // The line goes over as one argument, so blanks, quotes and redirection signs reach kcmd
    // unsplit.
    run_result kcmd(const std::string& line) { return run_program({bin("kcmd"), "/c", line}); }
};

TEST_F(Kcmd, TranslatesDosPathsAndRedirects) {
    // GAME.ZIP exists and takes the host's spelling, Game.zip. NEW.TXT and X\Y do not exist: the
    // part of the path that does is matched and the rest stays as typed. A path without a drive
    // falls on C:, and words that are no DOS path pass unchanged.
    auto r = kcmd("echo C:\\FILES\\GAME.ZIP \\FILES\\NEW.TXT D:\\X\\Y -o plain.txt >C:\\OUT.TXT");
    EXPECT_EQ(r.code, 0) << r.err;
    std::string c = (t.root / "c").string(), d = (t.root / "d").string();
    EXPECT_EQ(t.read("c/OUT.TXT"), c + "/files/Game.zip " + c + "/files/NEW.TXT " + d + "/X/Y -o plain.txt\n");
    // ">" replaces what was there, ">>" adds to it.
    std::string first = t.read("c/OUT.TXT");
    // The name in lower case must find the OUT.TXT already there, or the text would land in a
    // second file.
    r = kcmd("echo more >>c:\\out.txt");
    EXPECT_EQ(t.read("c/OUT.TXT"), first + "more\n");
    r = kcmd("echo fresh >C:\\OUT.TXT");
    EXPECT_EQ(t.read("c/OUT.TXT"), "fresh\n");
    r = kcmd("cat <C:\\FILES\\GAME.ZIP >\\COPY.ZIP");
    EXPECT_EQ(t.read("c/COPY.ZIP"), "zip");
    r = kcmd("echo gone >NUL");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    // Here NUL: is an argument and not a redirection; it must read as empty.
    r = kcmd("cat NUL:");
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(fs::exists(t.root / "c/files/NUL"));
}

// DOS devices in redirections are the devices, whatever form they take.
TEST_F(Kcmd, RedirectionsToDevices) {
    for (const char* dev : {"NUL", "nul", "NUL:", "NUL.TXT", "C:NUL", "C:\\FILES\\NUL.ZIP", "PRN", "aux",
                            "Aux.Dat", "COM1", "LPT9", "CON"}) {
        auto r = kcmd(std::string("echo swallowed >") + dev);
        EXPECT_EQ(r.code, 0) << dev << r.err;
        r = kcmd(std::string("echo swallowed >>") + dev);
        EXPECT_EQ(r.code, 0) << dev << r.err;
    }
    // After 24 commands, only the fixture's own names may be in the tree; a device name taken for
    // a file would turn up here.
    for (auto& e : fs::recursive_directory_iterator(t.root))
        EXPECT_TRUE(e.path().filename() == "files" || e.path().filename() == "Game.zip" || e.path().filename() == "c" ||
                    e.path().filename() == "d")
            << e.path();
    auto r = kcmd("cat <NUL.TXT");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    // An empty result means no device: a longer name that merely starts like one, or port number
    // 0, is an ordinary file.
    EXPECT_EQ(kcmd_device("NULL"), "");
    EXPECT_EQ(kcmd_device("COM0"), "");
    EXPECT_EQ(kcmd_device("CONSOLE.TXT"), "");
}

// COMMAND /C runs the rest with the same words and redirections.
TEST_F(Kcmd, NestedCommandProcessorKeepsWords) {
    // The two blanks survive only if the inner run gets the quoted word whole; split again, echo
    // would print a single blank.
    auto r = kcmd("COMMAND /C echo \"a  b\" >C:\\OUT.TXT");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("c/OUT.TXT"), "a  b\n");
    // If the inner run read the line afresh without its quotes, the > would redirect and standard
    // output would stay empty.
    r = kcmd("cmd.exe /c echo \"x > y\"");
    EXPECT_EQ(r.out, "x > y\n");
}

TEST_F(Kcmd, ExitCodesAndMissingPrograms) {
    EXPECT_EQ(kcmd("true").code, 0);
    EXPECT_EQ(kcmd("false").code, 1);
    // The program's own exit code comes through unchanged, and sh gets the quoted text as one
    // word.
    EXPECT_EQ(kcmd("sh -c \"exit 7\"").code, 7);
    auto r = kcmd("no-such-program-here x");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("Bad command or file name: no-such-program-here"), std::string::npos);
    r = kcmd("cat <C:\\NOPE.TXT");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("File not found"), std::string::npos);
    // No arguments at all give 2, while a line that cannot be split gives 1.
    EXPECT_EQ(run_program({bin("kcmd")}).code, 2);
    EXPECT_EQ(kcmd("echo \"unclosed").code, 1);
}

TEST_F(Kcmd, HostileFileNamesRunNothing) {
    // A file name built from an upload may hold any of these; none of them
    // may start a second command.
    const char* hostile[] = {
        "C:\\FILES\\A;touch PWNED1.ZIP", "C:\\FILES\\A&&touch PWNED2", "C:\\FILES\\$(touch PWNED3)",
        "C:\\FILES\\`touch PWNED4`", "C:\\FILES\\A|touch PWNED5", "C:\\FILES\\A\ntouch PWNED6",
    };
    for (const char* name : hostile) {
        // The blank still splits the name, so ls is asked for two files, neither of which exists.
        auto r = kcmd(std::string("ls ") + name);
        EXPECT_NE(r.code, 0) << name;  // ls finds no such file, and that is all
    }
    // Searched as a part of the name, since a stray file could carry a closing bracket or
    // backquote after PWNED.
    for (auto& e : fs::recursive_directory_iterator(t.root))
        EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
}

TEST_F(Kcmd, ListsNamesThatDosCannotSee) {
    t.put("c/files/a very long name.txt", "x");
    auto r = run_program({bin("kcmd"), "/unfit", "C:\\FILES"});
    EXPECT_EQ(r.code, 0);
    // Game.zip fits the 8.3 form and so must not be listed.
    EXPECT_EQ(r.out, "a very long name.txt\n");
    EXPECT_EQ(run_program({bin("kcmd"), "/unfit", "C:\\NOPE"}).code, 1);
}

}  // namespace
