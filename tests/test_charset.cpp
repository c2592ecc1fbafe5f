// Descriptions in code page 437 and in UTF-8: how a file's encoding is
// found, and its lines shown, typed, cut, converted, searched and compared.
#include <gtest/gtest.h>

#include "listing/filesbbs_read.h"
#include "ops/erase_move.h"
#include "ops/actions.h"
#include "ops/executor.h"
#include "ops/file_id.h"
#include "platform/charset.h"
#include "shell/editor.h"
#include "shell_fixture.h"
#include "tools/dupes.h"
#include "tools/search.h"
#include "run_util.h"

namespace {

// One line in both encodings, and the cells it shows as.
struct sample {
    const char* what;
    std::string utf8, cp437, cells;
    int missing;  // characters code page 437 has no byte for
};

const sample samples[] = {
    {"accented Latin", "Tétris clone en français", "T\x82tris clone en fran\x87" "ais",
     "T\x82tris clone en fran\x87" "ais", 0},
    {"sharp s, pound", "Straße £5", "Stra\xE1" "e \x9C" "5", "Stra\xE1" "e \x9C" "5", 0},
    {"box drawing", "╔═╗ │", "\xC9\xCD\xBB \xB3", "\xC9\xCD\xBB \xB3", 0},
    {"Greek", "απΣ", "\xE0\xE3\xE4", "\xE0\xE3\xE4", 0},
    {"CJK", "日本語 ok", "??? ok", "\xFE\xFE\xFE ok", 3},
    {"arrow and a face", "→☺", "??", "\x1A\x01", 2},  // glyphs of control bytes never go into a line
    {"beyond the BMP", "x🎮y", "x?y", "x\xFEy", 1},
    {"a house, the glyph of DEL", "x⌂y", "x?y", "x\x7Fy", 1},
};

TEST(Charset, LinesInBothEncodings) {
    for (const sample& s : samples) {
        EXPECT_EQ(text_kind(s.utf8), TK_UTF8) << s.what;
        int missing = 0;
        EXPECT_EQ(text_convert(s.utf8, CS_UTF8, CS_CP437, &missing), s.cp437) << s.what;
        EXPECT_EQ(missing, s.missing) << s.what;
        EXPECT_EQ(text_cells(s.utf8, CS_UTF8), s.cells) << s.what;
        EXPECT_EQ(text_length(s.utf8, CS_UTF8), s.cells.size()) << s.what;
        // Back from code page 437 where nothing was lost.
        if (!s.missing) {
            EXPECT_EQ(text_kind(s.cp437), TK_CP437) << s.what;
            EXPECT_EQ(text_convert(s.cp437, CS_CP437, CS_UTF8), s.utf8) << s.what;
            EXPECT_EQ(text_cells(s.cp437, CS_CP437), s.cells) << s.what;
        }
        // Decoding and encoding in either encoding gives the bytes back.
        EXPECT_EQ(text_encode(text_decode(s.utf8, CS_UTF8), CS_UTF8), s.utf8) << s.what;
        EXPECT_EQ(text_encode(text_decode(s.cp437, CS_CP437), CS_CP437), s.cp437) << s.what;
    }
    EXPECT_EQ(text_kind("plain text"), TK_ASCII);
    // Bytes that are no UTF-8 (a lone é of code page 437, an overlong form,
    // a surrogate, a sequence cut short) make a file code page 437; read as
    // UTF-8 anyway, each shows as its code page 437 glyph and goes back as
    // it was.
    for (std::string bad : {"caf\xE9 ok", "\xC0\xAF", "\xED\xA0\x80", "ab\xE6\x97"}) {
        EXPECT_EQ(text_kind("Tétris " + bad), TK_CP437) << bad;
        EXPECT_EQ(text_encode(text_decode(bad, CS_UTF8), CS_UTF8), bad);
        EXPECT_EQ(text_cells(bad, CS_UTF8), bad);
    }
    EXPECT_EQ(text_convert("caf\xE9 \xC3\xA9", CS_UTF8, CS_CP437), "caf\xE9 \x82");
}

// Text from FILE_ID.DIZ, DESC.SDI or DESCRIPT.ION loses the characters
// that would act on a terminal or end a line; as bytes and as decoded
// characters alike.
TEST(Charset, ImportedTextLosesControlCharacters) {
    struct {
        const char* what;
        std::string in;
        int cs;
        std::string out;
    } cases[] = {
        {"ESC and BEL", "a\x1B[2Jb\x1B]0;title\x07", CS_CP437, "a[2Jb]0;title"},
        {"tab and NUL", std::string("a\tb\0c", 5), CS_CP437, "a bc"},
        {"DEL", "a\x7F" "b", CS_UTF8, "ab"},
        {"C1 in UTF-8", "a\xC2\x9B" "1m\xC2\x85" "\xC3\xA9", CS_UTF8, "a1m\xC3\xA9"},
        {"C1 bytes of code page 437 are letters", "\x9B" "5 \x80\xC2\x9B", CS_CP437, "\x9B" "5 \x80\xC2\x9B"},
        {"no-break space and pound stay", "\xC2\xA0\xC2\xA3", CS_UTF8, "\xC2\xA0\xC2\xA3"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(imported_text(c.in, c.cs), c.out) << c.what;
        std::u32string kept;
        for (char32_t ch : text_decode(c.in, c.cs))
            if (char32_t k = imported_char(ch)) kept += k;
        EXPECT_EQ(text_encode(kept, c.cs), c.out) << c.what;
    }
}

TEST(Charset, CutsNeverSplitASequence) {
    struct {
        std::string text;
        size_t at, want;
    } cases[] = {
        {"ab\xC3\xA9", 3, 2},         {"ab\xC3\xA9", 4, 4},          {"ab\xE6\x97\xA5", 3, 2},
        {"ab\xE6\x97\xA5", 4, 2},     {"ab\xE6\x97\xA5z", 5, 5},     {"a\xF0\x9F\x8E\xAE", 4, 1},
        {"ab\x82\x82", 3, 3},  // code page 437: any byte ends a character
        {"\xE9\x41\x82", 2, 2},
    };
    for (auto& c : cases) EXPECT_EQ(utf8_cut_point(c.text, c.at), c.want) << c.text << " at " << c.at;
    // The description cut and the line check end in "..." after whole characters.
    MAX_FILESBBS_LINE = 30;  // descriptions of 17 bytes
    std::string d = "abcdefghijklm\xE6\x97\xA5\xE6\x97\xA5";
    cut_description(d);
    EXPECT_EQ(d, "abcdefghijklm...");
    d = "abcdefghijkl\xC3\xA9\xC3\xA9\xC3\xA9";
    cut_description(d);
    EXPECT_EQ(d, "abcdefghijkl\xC3\xA9...");
    long_line_warned = true;
    std::string line = "A.ZIP " + std::string(22, 'x') + "\xC3\xA9\xC3\xA9";
    check_filesbbs_line(line, false, "C:\\A\\FILES.BBS", 1);
    EXPECT_EQ(line, "A.ZIP " + std::string(20, 'x') + "...");
    line = "A.ZIP " + std::string(19, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9";  // the cut falls inside the first
    check_filesbbs_line(line, false, "C:\\A\\FILES.BBS", 1);
    EXPECT_EQ(line, "A.ZIP " + std::string(19, 'x') + "...");
    line = "A.ZIP " + std::string(18, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    check_filesbbs_line(line, false, "C:\\A\\FILES.BBS", 1);
    EXPECT_EQ(line, "A.ZIP " + std::string(18, 'x') + "\xC3\xA9...");
    EXPECT_EQ(text_kind(line), TK_UTF8);
    MAX_FILESBBS_LINE = 255;
    long_line_warned = false;
}

TEST(Charset, CaseAcrossEncodings) {
    EXPECT_EQ(text_folded("Tétris ß ω", CS_UTF8), "TÉTRIS ß Ω");
    EXPECT_EQ(text_folded("T\x82tris", CS_CP437), "TÉTRIS");
    EXPECT_EQ(text_folded("caf\xE9", CS_UTF8), "CAFΘ");  // a stray byte as its code page 437 glyph
}

// The two areas of the shell's board, one in each encoding.
struct Encodings : shell_test {
    std::vector<std::string> screens;
    void SetUp() override {
        shell_test::SetUp();
        t.put("c/games/FILES.BBS", "GAME.ZIP     A game to play *\r\nCAFE.ZIP     Le caf\x82 noir\r\nPUZZLE.ARJ   A puzzle\r\n");
        file("games/CAFE.ZIP", "c");
        t.put("c/pics/FILES.BBS", "SUNSET.GIF   CAFÉ au soleil 日本\r\n");
    }
    void TearDown() override { CHARSET = CHARSET_AUTO; }
    std::string line(int i) { return row(desc_top + i, 2, 38); }
    // Edits the highlighted row's description with the keys.
    void edit(const std::string& name, std::vector<int> keys) {
        cur_row = row_of(name);
        keys.push_back(KEY_BIOS_ENTER);
        con_script_keys(keys);
        show_description(cur_row, true);
    }
    size_t beeps() { return con_script_tones().size(); }
};

const int euro = KEY_UNICODE | 0x20AC, kanji = KEY_UNICODE | 0x65E5, e_acute = 0x82;

TEST_F(Encodings, ShownOneCellPerCharacter) {
    in("PICS");
    EXPECT_EQ(filesbbs_charset(), CS_UTF8);
    show_description(row_of("SUNSET.GIF"), false);
    EXPECT_EQ(line(0), "CAF\x90 au soleil \xFE\xFE" + std::string(20, ' '));
    // Wrapping counts characters: 40 of them fill a line of 37 and 3 more.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "é";
    std::string text = wide;
    edit_description(text, true, false);
    EXPECT_EQ(line(0), std::string(37, '\x82'));
    EXPECT_EQ(line(1), "\x82\x82\x82" + std::string(34, ' '));
    in("GAMES");
    EXPECT_EQ(filesbbs_charset(), CS_CP437);
    show_description(row_of("CAFE.ZIP"), false);
    EXPECT_EQ(line(0).substr(0, 13), "Le caf\x82 noir ");
}

TEST_F(Encodings, TypedCharactersGoInTheFilesEncoding) {
    in("PICS");
    size_t before = beeps();
    // UTF-8: every character, and the ones without a glyph stay.
    edit("SUNSET.GIF", {KEY_BIOS_END, KEY_BIOS_RIGHT, ' ', 'C', 'a', 'f', e_acute, euro, kanji});
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "SUNSET.GIF   CAFÉ au soleil 日本 Café€日\r\n");
    EXPECT_EQ(line(0).substr(0, 24), "CAF\x90 au soleil \xFE\xFE Caf\x82\xFE\xFE");
    // Backspace takes a whole character.
    edit("SUNSET.GIF", {KEY_BIOS_END, KEY_BIOS_RIGHT, 8, 8, 8});
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "SUNSET.GIF   CAFÉ au soleil 日本 Caf\r\n");
    EXPECT_EQ(beeps(), before);
    // Code page 437: its own byte, or refused with the beep.
    in("GAMES");
    edit("CAFE.ZIP", {KEY_BIOS_END, KEY_BIOS_RIGHT, ' ', e_acute, euro, KEY_UNICODE | 0x00E8, kanji, 'x'});
    EXPECT_EQ(beeps(), before + 2);
    EXPECT_EQ(con_script_tones().back().hz, 500);
    EXPECT_NE(t.read("c/games/FILES.BBS").find("CAFE.ZIP     Le caf\x82 noir \x82\x8Ax\r\n"), std::string::npos);
    // ASCII alone reads as code page 437.
    t.put("c/games/FILES.BBS", "GAME.ZIP     A game\r\n");
    in("GAMES");
    edit("GAME.ZIP", {KEY_BIOS_HOME, e_acute});
    EXPECT_NE(t.read("c/games/FILES.BBS").find("GAME.ZIP     \x82" "A game\r\n"), std::string::npos);
    // CHARSET names one encoding for every area.
    CHARSET = CHARSET_UTF8;
    t.put("c/games/FILES.BBS", "GAME.ZIP     A game\r\n");
    in("GAMES");
    edit("GAME.ZIP", {KEY_BIOS_HOME, e_acute});
    EXPECT_NE(t.read("c/games/FILES.BBS").find("GAME.ZIP     éA game\r\n"), std::string::npos);
}

// The limit counts the bytes on disk: a character that would pass it is not
// taken; the typed one pushes the text's last characters out only as far
// as it needs room.
TEST_F(Encodings, LimitCountsBytes) {
    in("PICS");
    max_desc_len = 10;
    size_t before = beeps();
    std::string text = "123456789";
    con_script_keys({KEY_BIOS_END, KEY_BIOS_RIGHT, e_acute, 'x', KEY_BIOS_ENTER});
    edit_description(text, false, true);
    EXPECT_EQ(text, "123456789x");
    EXPECT_EQ(beeps(), before + 1);
    text = "12345678日";  // 11 bytes: typing in front drops the 日 whole
    con_script_keys({KEY_BIOS_HOME, e_acute, KEY_BIOS_ENTER});
    edit_description(text, false, true);
    EXPECT_EQ(text, "é12345678");
    in("GAMES");
    text = "12345678";
    con_script_keys({KEY_BIOS_END, KEY_BIOS_RIGHT, e_acute, e_acute, e_acute, KEY_BIOS_ENTER});
    edit_description(text, false, true);
    EXPECT_EQ(text, "12345678\x82\x82");
    max_desc_len = MAX_FILESBBS_LINE - 13;
}

// A prompt's field takes the characters its text can hold.
TEST_F(Encodings, SearchFindsACharacterInEitherEncoding) {
    con_script_on_read([this] {
        std::string s;
        for (int r = 1; r <= con_rows(); ++r) s += row(r) + "\n";
        screens.push_back(s);
    });
    con_script_keys({KEY_BIOS_CTRL_END, 'c', 'a', 'f', e_acute, KEY_BIOS_ENTER, KEY_BIOS_ENTER});
    search_areas(SEARCH_GLOBAL, "");
    const std::string& s = screens.back();
    EXPECT_NE(s.find("Searching for string:  \"CAF\x90\""), std::string::npos) << s;
    EXPECT_NE(s.find("CAFE.ZIP     Le caf\x82 noir"), std::string::npos) << s;
    size_t at = s.find("SUNSET.GIF   CAF\x90 au soleil \xFE\xFE");
    ASSERT_NE(at, std::string::npos) << s;
    int r = int(at / 81) + 1;
    EXPECT_EQ(con_cell_at(r, 14).attr, 112);  // "CAFÉ", four characters
    EXPECT_EQ(con_cell_at(r, 17).attr, 112);
    EXPECT_EQ(con_cell_at(r, 18).attr, 7);
    // Typed in the prompt as UTF-8: a character no code page has is found too.
    screens.clear();
    con_script_keys({KEY_BIOS_CTRL_END, kanji, KEY_BIOS_ENTER, KEY_BIOS_ENTER});
    search_areas(SEARCH_GLOBAL, "");
    EXPECT_NE(screens.back().find("SUNSET.GIF   CAF\x90"), std::string::npos);
    EXPECT_EQ(screens.back().find("CAFE.ZIP"), std::string::npos);
}

TEST_F(Encodings, MovedEntriesTakeTheTargetsEncoding) {
    t.put("c/pics/FILES.BBS", "DAWN.GIF     Aube \xE2\x98\x85\r\nSUNSET.GIF   CAFÉ au soleil 日本\r\n");
    file("pics/DAWN.GIF", "d");
    std::string note;
    con_script_on_read([&] {
        for (int r = 1; r <= con_rows(); ++r) note += row(r);
    });
    auto move = [&](const std::string& name, int key) {
        cur_row = row_of(name);
        con_script_keys({key, KEY_BIOS_ENTER});
        pick_destination();
        run_operation(act_move_highlighted, cur_row, false);
    };
    // Code page 437 into UTF-8: converted.
    in("GAMES");
    move("CAFE.ZIP", KEY_BIOS_DOWN);
    EXPECT_NE(t.read("c/pics/FILES.BBS").find("CAFE.ZIP     Le café noir\r\n"), std::string::npos);
    // UTF-8 into a file of plain ASCII (what GAMES now is): as it is.
    in("PICS");
    move("SUNSET.GIF", KEY_BIOS_UP);
    EXPECT_NE(t.read("c/games/FILES.BBS").find("SUNSET.GIF   CAFÉ au soleil 日本\r\n"), std::string::npos);
    EXPECT_EQ(note.find("were written as '?'"), std::string::npos);
    // UTF-8 into code page 437: what it lacks becomes '?', with one note.
    t.put("c/games/FILES.BBS", "OLD.ZIP      caf\x82\r\n");
    move("DAWN.GIF", KEY_BIOS_UP);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "DAWN.GIF     Aube ?\r\nOLD.ZIP      caf\x82\r\n");
    EXPECT_NE(note.find("were written as '?' in the description of:"), std::string::npos);
}

TEST_F(Encodings, FileIdImportsConvert) {
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    FN_PKUNZIP = bin("kunzip");
    auto zip = [&](const std::string& dir, const std::string& name, const std::string& diz) {
        t.put("work/FILE_ID.DIZ", diz);
        std::string arc = (t.root / "c" / dir / name).string();
        fs::remove(arc);
        ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", arc, (t.root / "work/FILE_ID.DIZ").string()}).code, 0);
    };
    std::string notes;
    con_script_on_read([&] {
        for (int r = 1; r <= con_rows(); ++r) notes += row(r);
    });
    const std::string utf8 = "Jeu français\r\n★ 日本\r\n", cp437 = "Caf\x82 cr\x8Ame\r\n";
    // UTF-8 into UTF-8 as it is; code page 437 into UTF-8 converted.
    zip("pics", "A.ZIP", utf8);
    zip("pics", "B.ZIP", cp437);
    in("PICS");
    load_file_id(row_of("A.ZIP"));
    load_file_id(row_of("B.ZIP"));
    EXPECT_EQ(t.read("c/pics/FILES.BBS"),
              "A.ZIP        Jeu français ★ 日本\r\nB.ZIP        Café crème\r\nSUNSET.GIF   CAFÉ au soleil 日本\r\n");
    EXPECT_EQ(notes.find("were written as '?'"), std::string::npos);
    // UTF-8 into code page 437: converted, '?' for what it lacks, one note.
    zip("games", "A.ZIP", utf8);
    in("GAMES");
    load_file_id(row_of("A.ZIP"));
    EXPECT_NE(t.read("c/games/FILES.BBS").find("A.ZIP        Jeu fran\x87" "ais ? ??\r\n"), std::string::npos);
    size_t note = notes.find("were written as '?' in the description of:");
    EXPECT_NE(note, std::string::npos);
    // A long one is cut by the bytes it takes in code page 437 (one an 'é'),
    // not by its UTF-8 bytes: the whole room, then "...".
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    zip("games", "LONG.ZIP", accents);
    in("GAMES");
    load_file_id(row_of("LONG.ZIP"));
    EXPECT_EQ(desc_of("LONG.ZIP"), std::string(size_t(MAX_FILESBBS_LINE - 16), '\x82') + "...");
    // Into ASCII alone: UTF-8, and the file is UTF-8 from then on.
    t.put("c/games/FILES.BBS", "GAME.ZIP     A game\r\n");
    in("GAMES");
    load_file_id(row_of("A.ZIP"));
    EXPECT_NE(t.read("c/games/FILES.BBS").find("A.ZIP        Jeu français ★ 日本\r\n"), std::string::npos);
    EXPECT_EQ(filesbbs_charset(), CS_UTF8);
    unsetenv("COMSPEC");
}

TEST_F(Encodings, DuplicatesCompareCharacters) {
    t.put("c/pics/FILES.BBS", "CAFÉ.GIF     UTF-8\r\nÉTÉ.ZIP      summer\r\n");
    t.put("c/games/FILES.BBS", "caf\x82.gif     cp437\r\n\x90t\x90.zip      ete\r\n");
    t.dir("c/out");
    bool asked = false;
    con_script_on_empty([&] {
        if (asked) return;
        asked = true;
        for (char c : std::string("C:\\OUT\\D.TXT")) con_script_key(c);
        con_script_key(KEY_BIOS_ENTER);
    });
    find_duplicates();
    std::string r = t.read("c/out/D.TXT");
    EXPECT_NE(r.find("caf\x82.gif"), std::string::npos) << r;
    EXPECT_NE(r.find("CAFÉ.GIF"), std::string::npos) << r;
    EXPECT_NE(r.find("Total duplicate groups=2"), std::string::npos) << r;
}

}  // namespace
