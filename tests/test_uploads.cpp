// Files an uploader controls: encrypted archives, a bzip2 bomb, a FILE_ID.DIZ
// that inflates far past the cap, a FIFO where FILES.BBS belongs, names
// holding control bytes.  None of them may hold a run, ask the operator for
// anything, reach the terminal raw or leave anything behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

#include "platform/cp437.h"
#include "run_util.h"
#include "vterm_harness.h"

namespace {

// A ustar header for a plain file; a size past the octal field's reach is
// written in base 256, as GNU tar does.
std::string tar_header(const std::string& name, unsigned long long size) {
    std::string h(512, '\0');
    auto put = [&](size_t at, const std::string& s) { h.replace(at, s.size(), s); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    if (size < 077777777777ULL) {
        char b[16];
        std::snprintf(b, sizeof b, "%011llo", size);
        put(124, b);
    } else {
        h[124] = char(0x80);
        for (int i = 0; i < 8; ++i) h[135 - i] = char((size >> (8 * i)) & 0xFF);
    }
    put(136, "00000000000");
    h[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    put(148, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char b[8];
    std::snprintf(b, sizeof b, "%06o", sum);
    put(148, std::string(b, 6) + '\0' + ' ');
    return h;
}

std::string bzip2_of_file(const fs::path& p) { return run_program({"/bin/bzip2", "-9", "-c"}, p.string()).out; }

// The hostile uploads, made once for all the tests here:
//   PW.ZIP    FILE_ID.DIZ behind a password (zip -P)
//   ZC.7Z     a ZIP-crypted archive under another name (bsdtar)
//   BOMB.TBZ  a tar whose first member claims 16 GiB: 1024 bzip2 streams of
//             16 MiB of zeros, then FILE_ID.DIZ
//   SMALL.TBZ the same built with one stream: a real archive, taken
//   INFL.ZIP  a FILE_ID.DIZ of 16 MiB of zeros
//   GOOD.ZIP  a plain FILE_ID.DIZ
const fs::path& hostile_archives() {
    static scratch_tree t;
    static bool made = false;
    if (made) return t.root;
    made = true;
    std::string w = (t.root / "w").string(), a = t.dir("a").string();
    t.put("w/FILE_ID.DIZ", "Taken from the archive\r\n");
    auto sh = [&](const std::string& cmd) { return run_program({"/bin/sh", "-c", cmd}).code; };
    EXPECT_EQ(sh("cd " + w + " && zip -q -P secret " + a + "/PW.ZIP FILE_ID.DIZ"), 0);
    EXPECT_EQ(sh("cd " + w + " && bsdtar --format zip --options zip:encryption=zipcrypt --passphrase secret -cf " + a +
                 "/ZC.7Z FILE_ID.DIZ"),
              0);
    EXPECT_EQ(sh("cd " + w + " && zip -q " + a + "/GOOD.ZIP FILE_ID.DIZ"), 0);
    fs::create_directories(t.root / "w/big");
    { std::ofstream(t.root / "w/big/FILE_ID.DIZ"); }
    fs::resize_file(t.root / "w/big/FILE_ID.DIZ", 16u << 20);
    EXPECT_EQ(sh("cd " + w + "/big && zip -q " + a + "/INFL.ZIP FILE_ID.DIZ"), 0);

    const unsigned long long stream = 16ull << 20;
    { std::ofstream(t.root / "w/zeros"); }
    fs::resize_file(t.root / "w/zeros", stream);
    std::string zeros = bzip2_of_file(t.root / "w/zeros");
    EXPECT_FALSE(zeros.empty());
    std::string diz = "Taken from the archive\r\n";
    t.put("w/tail", tar_header("FILE_ID.DIZ", diz.size()) + diz + std::string(512 - diz.size(), '\0') +
                        std::string(1024, '\0'));
    std::string tail = bzip2_of_file(t.root / "w/tail");
    auto head = [&](unsigned long long size) {
        t.put("w/head", tar_header("BOMB.BIN", size));
        return bzip2_of_file(t.root / "w/head");
    };
    std::string bomb = head(1024 * stream);
    for (int i = 0; i < 1024; ++i) bomb += zeros;
    t.put("a/BOMB.TBZ", bomb + tail);
    t.put("a/SMALL.TBZ", head(stream) + zeros + tail);
    return t.root;
}

// An area of the hostile uploads, each with a description that must stay,
// and the good archives whose FILE_ID.DIZ must still be taken after them.
void make_hostile_area(scratch_tree& t, const std::string& area, bool with_bomb = true) {
    t.dir(area);
    for (auto& e : fs::directory_iterator(hostile_archives() / "a"))
        if (with_bomb || e.path().filename() != "BOMB.TBZ") fs::copy_file(e.path(), t.root / area / e.path().filename());
    std::string bbs;
    for (const char* n : {"BOMB.TBZ", "INFL.ZIP", "PW.ZIP", "ZC.7Z"})
        if (with_bomb || std::strcmp(n, "BOMB.TBZ") != 0)
            bbs += std::string(n) + std::string(13 - std::strlen(n), ' ') + "Kept as it was\r\n";
    t.put(area + "/FILES.BBS", bbs);
}

// Processes whose command line names the tree: none may outlive a run (a
// process killed a moment ago is given up to two seconds to be gone).
int processes_in(const fs::path& root) {
    int n = 0;
    for (int round = 0; round < 40; ++round, usleep(50000)) {
        n = 0;
        for (auto& e : fs::directory_iterator("/proc")) {
            std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
            std::ifstream in(e.path() / "cmdline", std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find(root.string()) != std::string::npos) ++n;
        }
        if (n == 0) break;
    }
    return n;
}

int left_over(const fs::path& root) {
    int n = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().filename().string();
        n += name.rfind("KZ", 0) == 0 || name.rfind(".kdiz", 0) == 0;
    }
    return n;
}

struct Uploads : ::testing::TestWithParam<const char*> {
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        t.dir("c/bbs");
        fs::create_symlink(bin(GetParam()), t.root / "c/bbs" / GetParam());
        fs::create_symlink(bin("kcheck"), t.root / "c/bbs/kcheck");
        exe = (t.root / "c/bbs" / GetParam()).string();
        setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string()).c_str(), 1);
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    void profile(const std::string& areas, int limit) {
        t.put("c/bbs/KESTREL.PRO", areas + "FN_PKUNZIP " + bin("kunzip") + "\r\nFN_ARCHIVE " + bin("karc") +
                                       "\r\nARCHIVER_EXT ZIP 7Z TBZ\r\nUNPACK_TIME_LIMIT " + std::to_string(limit) +
                                       "\r\n");
    }
    std::vector<std::string> env() {
        return {"KESTREL_DRIVES=C=" + (t.root / "c").string(), "COMSPEC=" + bin("kcmd")};
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, Uploads, ::testing::Values("KESTREL2", "kestrel"));

// A run over all areas without a terminal (a session of its own, as from
// cron): every hostile archive is passed over with one line, the bomb at
// the time limit, the FIFO area fails alone, and nothing is left.
TEST_P(Uploads, BatchRunIsBoundedAndSaysOneLineEach) {
    make_hostile_area(t, "c/up");
    t.dir("c/fifo");
    ASSERT_EQ(mkfifo((t.root / "c/fifo/FILES.BBS").c_str(), 0644), 0);
    profile("FILEAREA 1 C:\\UP Uploads\r\nFILEAREA 2 C:\\FIFO A pipe\r\n", 2);
    fs::current_path(t.root / "c/bbs");
    auto start = std::chrono::steady_clock::now();
    auto r = run_program({"/usr/bin/setsid", "-w", exe, "-D", "-R"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 14) << r.err;  // the FIFO area failed, the run went on
    std::string up = (t.root / "c/up").string();
    for (const char* arc : {"PW.ZIP", "ZC.7Z"})
        EXPECT_NE(r.err.find(up + "/" + arc + ": FILE_ID.DIZ is encrypted; not used\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Time limit of 2 s reached unpacking: C:\\UP\\BOMB.TBZ\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FILE_ID.DIZ in " + up + "/INFL.ZIP is larger than 64 KiB; not used"), std::string::npos);
    EXPECT_NE(r.err.find("Could not read C:\\FIFO\\FILES.BBS:\nnot a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 area failed"), std::string::npos);
    EXPECT_EQ(r.err.find("assphrase"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("password"), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 2000u) << r.err;
    std::string bbs = t.read("c/up/FILES.BBS");
    for (const char* n : {"BOMB.TBZ     Kept as it was", "INFL.ZIP     Kept as it was", "PW.ZIP       Kept as it was",
                          "ZC.7Z        Kept as it was", "GOOD.ZIP     Taken from the archive",
                          "SMALL.TBZ    Taken from the archive"})
        EXPECT_NE(bbs.find(n), std::string::npos) << n << "\n" << bbs;
    EXPECT_LT(took, 2 + 20.0);  // not the minutes the bomb would take
    EXPECT_EQ(left_over(t.root / "c"), 0);
    EXPECT_EQ(processes_in(t.root), 0);

    // kcheck reports the FIFO and goes on.
    auto k = run_program({"/usr/bin/setsid", "-w", (t.root / "c/bbs/kcheck").string()});
    EXPECT_NE(k.out.find("2\tC:\\FIFO\\FILES.BBS\tcannot be read: not a regular file\n"), std::string::npos) << k.out;
}

// FILE_ID.DIZ as archivers write its attributes: without a file type (the
// permission bits alone) it is a plain file, as unzip takes it; a link is
// refused and named with the reason.
TEST_P(Uploads, ZipMemberTypesAsArchiversWriteThem) {
    struct {
        const char* archive;
        unsigned mode;  // the member's host attributes (the high half of external_attr)
        const char* line;
        const char* said;
    } cases[] = {
        {"NOTYPE.ZIP", 0600, "NOTYPE.ZIP   Taken from the archive", ""},
        {"PLAIN.ZIP", 0100644, "PLAIN.ZIP    Taken from the archive", ""},
        {"LINK.ZIP", 0120777, "LINK.ZIP     Kept as it was", "LINK.ZIP: FILE_ID.DIZ is a link; not used\n"},
    };
    t.dir("c/up");
    std::string bbs;
    for (const auto& c : cases) {
        std::string make = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                           "i = zipfile.ZipInfo('FILE_ID.DIZ'); i.create_system = 3; i.external_attr = int(sys.argv[2]) << 16\n"
                           "z.writestr(i, 'Taken from the archive\\r\\n'); z.close()\n";
        ASSERT_EQ(run_program({"/usr/bin/python3", "-c", make, (t.root / "c/up" / c.archive).string(),
                               std::to_string(c.mode)}).code, 0);
        bbs += std::string(c.archive) + std::string(13 - std::strlen(c.archive), ' ') + "Kept as it was\r\n";
    }
    t.put("c/up/FILES.BBS", bbs);
    profile("FILEAREA 1 C:\\UP Uploads\r\nDIZ_REPLACE ALL\r\n", 30);
    fs::current_path(t.root / "c/bbs");
    auto r = run_program({exe, "-D", "C:\\UP"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text = t.read("c/up/FILES.BBS");
    for (const auto& c : cases) {
        EXPECT_NE(text.find(c.line), std::string::npos) << c.archive << "\n" << text;
        if (*c.said) {
            EXPECT_NE(r.err.find((t.root / "c/up").string() + "/" + c.said), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(left_over(t.root / "c"), 0);
}

// -D from a terminal: the same archives ask nothing there either.
TEST_P(Uploads, BatchRunOnATerminalAsksNothing) {
    make_hostile_area(t, "c/up", false);
    profile("FILEAREA 1 C:\\UP Uploads\r\n", 2);
    vterm_run r;
    ASSERT_TRUE(vt_start(r, {exe, "-D", "C:\\UP"}, 25, 80, env(), (t.root / "c/bbs").string()));
    EXPECT_EQ(vt_finish(r, 20000), 0) << vt_screen(r);
    std::string screen = vt_screen(r);
    EXPECT_NE(screen.find("PW.ZIP: FILE_ID.DIZ is encrypted; not used"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("assphrase"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("password"), std::string::npos) << screen;
    EXPECT_NE(t.read("c/up/FILES.BBS").find("ZC.7Z        Kept as it was"), std::string::npos);
    vt_free(r);
    EXPECT_EQ(left_over(t.root / "c"), 0);
}

// The shell: encrypted archives are passed over without a word on the
// screen; the bomb shows its window, Esc ends it, and the time limit ends it
// with a note; a hang-up while the unpacker runs or its error is shown
// leaves nothing behind.
TEST_P(Uploads, ShellUnpacksBoundedAndCancellable) {
    make_hostile_area(t, "c/up");
    t.put("c/up/BAD.ZIP", "not really a zip");
    profile("FILEAREA 1 C:\\UP Uploads\r\n", 2);
    auto start_in = [&](vterm_run& v) {
        ASSERT_TRUE(vt_start(v, {exe}, 25, 80, env(), (t.root / "c/up").string()));
        ASSERT_TRUE(vt_wait_text(v, "F10=Menu"));
    };
    vterm_run v;
    start_in(v);
    // Rows in name order: <..> BAD BOMB FILES.BBS GOOD INFL PW SMALL ZC.
    auto move = [&](const char* key, int times) {
        for (int i = 0; i < times; ++i) vt_send(v, key);
        vt_pump(v, 100);
    };
    move("\x1b[B", 6);  // PW.ZIP
    vt_send(v, "d");
    vt_pump(v, 500);
    move("\x1b[B", 2);  // ZC.7Z
    vt_send(v, "d");
    vt_pump(v, 500);
    EXPECT_EQ(vt_screen(v).find("Error executing"), std::string::npos) << vt_screen(v);
    move("\x1b[A", 6);  // BOMB.TBZ: Esc ends it at once
    vt_send(v, "d");
    ASSERT_TRUE(vt_wait_text(v, "Unpacking BOMB.TBZ (Esc cancels)...", 3000)) << vt_screen(v);
    vt_send(v, "\x1b");
    for (int i = 0; i < 40 && vt_screen(v).find("Unpacking BOMB.TBZ") != std::string::npos; ++i) vt_pump(v, 25);
    EXPECT_EQ(vt_screen(v).find("Unpacking BOMB.TBZ"), std::string::npos);
    EXPECT_EQ(vt_screen(v).find("Time limit"), std::string::npos);
    vt_send(v, "d");  // and the limit ends it with a note
    EXPECT_TRUE(vt_wait_text(v, "Time limit of 2 s reached unpacking:", 8000)) << vt_screen(v);
    EXPECT_NE(vt_screen(v).find("C:\\UP\\BOMB.TBZ"), std::string::npos);
    EXPECT_EQ(left_over(t.root / "c"), 0);
    EXPECT_EQ(vt_screen(v).find("assphrase"), std::string::npos);
    vt_send(v, "\r");
    vt_pump(v, 100);
    vt_send(v, "\x1b");
    ASSERT_TRUE(vt_wait_text(v, "Are you sure you want to Exit?"));
    vt_send(v, "y");
    EXPECT_EQ(vt_finish(v), 0);
    vt_free(v);
    std::string bbs = t.read("c/up/FILES.BBS");
    for (const char* n : {"BOMB.TBZ     Kept as it was", "PW.ZIP       Kept as it was", "ZC.7Z        Kept as it was"})
        EXPECT_NE(bbs.find(n), std::string::npos) << n << "\n" << bbs;

    // A hang-up while the unpacker runs, and while its error waits for a key.
    vterm_run h;
    start_in(h);
    vt_send(h, "\x1b[B\x1b[B");
    vt_pump(h, 100);
    vt_send(h, "d");  // BOMB.TBZ
    ASSERT_TRUE(vt_wait_text(h, "Unpacking BOMB.TBZ", 3000));
    vt_pump(h, 300);
    kill(h.pid, SIGHUP);
    EXPECT_EQ(vt_finish(h), 128 + SIGHUP);
    vt_free(h);
    EXPECT_EQ(left_over(t.root / "c"), 0);
    EXPECT_EQ(processes_in(t.root), 0);
    // (The DOS build sees no exit code, so shows no unpacker error.)
    if (std::string(GetParam()) != "KESTREL2") return;
    vterm_run e;
    start_in(e);
    vt_send(e, "\x1b[B");
    vt_pump(e, 100);
    vt_send(e, "d");  // BAD.ZIP
    ASSERT_TRUE(vt_wait_text(e, "Error executing external command", 5000)) << vt_screen(e);
    kill(e.pid, SIGHUP);
    EXPECT_EQ(vt_finish(e), 128 + SIGHUP);
    vt_free(e);
    EXPECT_EQ(left_over(t.root / "c"), 0);
}

// A FIFO where FILES.BBS belongs is refused at once in the shell too.
TEST_P(Uploads, ShellRefusesAFifoFilesBbs) {
    profile("", 2);
    t.dir("c/fifo");
    t.put("c/fifo/A.ZIP", "a");
    ASSERT_EQ(mkfifo((t.root / "c/fifo/FILES.BBS").c_str(), 0644), 0);
    vterm_run v;
    ASSERT_TRUE(vt_start(v, {exe}, 25, 80, env(), (t.root / "c/fifo").string()));
    ASSERT_TRUE(vt_wait_text(v, "not a regular file")) << vt_screen(v);
    vt_send(v, "\r");
    EXPECT_EQ(vt_finish(v), 14);
    vt_free(v);
}

// With the screen hidden by the too-small notice, keys do nothing (a beep
// each); Alt+X still ends the program.
TEST_P(Uploads, KeysWaitWhileTheScreenIsHidden) {
    profile("", 2);
    t.put("c/area/A.ZIP", "a");
    t.put("c/area/B.ZIP", "b");
    t.put("c/area/FILES.BBS", "A.ZIP        first\r\nB.ZIP        second\r\n");
    vterm_run v;
    ASSERT_TRUE(vt_start(v, {exe}, 25, 80, env(), (t.root / "c/area").string()));
    ASSERT_TRUE(vt_wait_text(v, "F10=Menu"));
    vt_resize(v, 25, 60);
    ASSERT_TRUE(vt_wait_text(v, "Needs 80x24; this is 60x25", 2000)) << vt_screen(v);
    vt_send(v, "\x1b[B");
    vt_send(v, "\x1b[B");
    vt_send(v, "e");
    vt_send(v, "y");
    vt_send(v, "\x1b");
    vt_pump(v, 300);
    vt_send(v, "y");
    vt_pump(v, 300);
    vt_resize(v, 25, 80);
    ASSERT_TRUE(vt_wait_text(v, "F10=Menu", 2000)) << vt_screen(v);
    vt_pump(v, 200);
    std::string screen = vt_screen(v);
    EXPECT_EQ(screen.find("Are you sure"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(t.root / "c/area/A.ZIP"));
    EXPECT_TRUE(fs::exists(t.root / "c/area/B.ZIP"));
    EXPECT_EQ(t.read("c/area/FILES.BBS"), "A.ZIP        first\r\nB.ZIP        second\r\n");
    vt_resize(v, 25, 60);
    ASSERT_TRUE(vt_wait_text(v, "Needs 80x24", 2000));
    vt_send(v, "\x1bx");  // Alt+X
    EXPECT_EQ(vt_finish(v), 0);
    vt_free(v);
}

// Host names with control bytes, DEL, C1 bytes and bytes of no character:
// escaped for the terminal, valid UTF-8 in JSON.
TEST(UploadNames, EscapedInKcmdAndKcheck) {
    scratch_tree t;
    t.dir("c/bbs");
    fs::create_symlink(bin("kcheck"), t.root / "c/bbs/kcheck");
    setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string()).c_str(), 1);
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Names\r\n");
    t.put("c/bbs/KESTREL.DOC", "");  // every line below is about a name
    struct Case {
        std::string name, shown;
    };
    // Long names: none of them has a DOS name, so each is listed as hidden.
    const Case cases[] = {
        {"t\x1b]0;owned\x07.zip", "t^[]0;owned^G.zip"},
        {"tab\there_long.zip", "tab^Ihere_long.zip"},
        {"del\x7f_long.zip", "del^?_long.zip"},
        {"csi\x9b" "2J_long.zip", "csiM-^[2J_long.zip"},
        {"ff\xff_long.zip", "ff\xff_long.zip"},
    };
    for (auto& c : cases) t.put("c/a1/" + c.name, "x");
    t.put("c/a1/FILES.BBS", "");

    auto r = run_program({bin("kcmd"), "/unfit", "C:\\A1"});
    EXPECT_EQ(r.code, 0);
    std::set<std::string> lines;
    for (size_t i = 0, e; i < r.out.size(); i = e + 1) {
        e = r.out.find('\n', i);
        lines.insert(r.out.substr(i, e - i));
    }
    for (auto& c : cases) EXPECT_TRUE(lines.count(c.shown)) << c.shown << "\n" << r.out;

    auto k = run_program({(t.root / "c/bbs/kcheck").string()});
    EXPECT_EQ(k.code, 1);
    for (auto& c : cases) EXPECT_NE(k.out.find("1\t" + c.shown + "\t"), std::string::npos) << c.shown << "\n" << k.out;
    for (const std::string& out : {r.out, k.out})
        for (unsigned char ch : out) EXPECT_FALSE((ch < 0x20 && ch != '\n' && ch != '\t') || (ch >= 0x7F && ch < 0xA0)) << int(ch);

    auto j = run_program({(t.root / "c/bbs/kcheck").string(), "--json"});
    EXPECT_EQ(j.code, 1);
    std::set<std::string> files;
    for (size_t i = 0, e; i < j.out.size(); i = e + 1) {
        e = j.out.find('\n', i);
        nlohmann::json line;
        ASSERT_NO_THROW(line = nlohmann::json::parse(j.out.substr(i, e - i))) << j.out.substr(i, e - i);
        files.insert(line["file"].get<std::string>());
    }
    for (auto& c : cases) EXPECT_TRUE(files.count(utf8_from_board_text(c.name))) << c.shown;
    EXPECT_TRUE(files.count("ff\xc2\xa0_long.zip"));  // 0xFF read as code page 437
}

}  // namespace
