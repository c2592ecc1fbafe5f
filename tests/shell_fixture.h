// The shell on the scripted console over a small board of two areas.
#pragma once

#include "listing_fixture.h"
#include "platform/keymap.h"
#include "shell/mainloop.h"
#include "shell/mainscreen.h"

struct shell_test : board_test {
    void SetUp() override {
        board_test::SetUp();
        install_shell_hooks();
        BACKUP_FILESBBS = false;
        file("games/GAME.ZIP", std::string(1234, 'g'));
        file("games/PUZZLE.ARJ", "p");
        file("games/README", "r");
        t.dir("c/games/OLD");
        t.put("c/games/FILES.BBS", "GAME.ZIP     A game to play *\r\nPUZZLE.ARJ   A puzzle\r\nGONE.ZIP     Missing\r\n");
        file("pics/SUNSET.GIF", "s");
        t.put("c/pics/FILES.BBS", "SUNSET.GIF   A sunset\r\n");
        add_area("GAMES", "C:\\GAMES\\", "Games and puzzles");
        add_area("PICS", "C:\\PICS\\", "Pictures");
        add_area(PSEUDO_AREA_NUMBER, "", PSEUDO_AREA_DESC);
        build_menus();
        set_listing_dir("C:\\GAMES\\");
        area_top_row = 0;
        cur_area = 0;
    }
    void add_area(const char* number, const char* path, const char* desc) {
        filearea_entry& a = filearea[num_filearea];
        std::snprintf(a.number, sizeof a.number, "%s", number);
        std::snprintf(a.desc, sizeof a.desc, "%-40s", desc);
        a.path = strdup(path);
        ++num_filearea;
    }
    // Loads the current directory as the main loop does.
    void load_current() {
        bool ask = false;
        cur_row = 0;
        std::memset(saved_row.text, ' ', ROW_TEXT_LEN);
        load_listing(ask);
        redraw_screen(true);
    }
    // Runs the main loop with keys; `at` is called before each key is read.
    void run(std::vector<int> keys) {
        keys.push_back(KEY_BIOS_ALT_X);
        con_script_keys(keys);
        main_loop();
    }
    std::string row(int r, int from = 1, int to = 80) { return con_row_text(r, from, to); }
    // A script in the scratch tree, usable as an outside program.
    std::string script(const std::string& name, const std::string& body) {
        auto p = t.put("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // FILE_ID.DIZ scratch directories left at the root of C:.
    int scratch_dirs() {
        int n = 0;
        for (auto& e : fs::directory_iterator(t.root / "c")) n += e.path().filename().string().rfind("KZ", 0) == 0;
        return n;
    }
    // Lists C:\<dir>\ as the shell does.
    void in(const std::string& dir) {
        set_listing_dir("C:\\" + dir + "\\");
        load_current();
    }
};
