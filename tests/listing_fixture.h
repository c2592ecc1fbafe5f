// A small board for the listing tests: drive C: over a scratch tree, the
// scripted console, settings at their defaults, times in UTC.
#pragma once

#include <cstring>
#include <ctime>

#include "listing/describe.h"
#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "platform/dosfile.h"
#include "startup_fixture.h"

struct board_test : ::testing::Test {
    scratch_tree t;
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fresh_startup();
        t.drives("C=c;D=d", "c");
    }
    // A file on drive C: (path relative to its root) with a given DOS stamp.
    void file(const std::string& rel, const std::string& content, int y = 1996, int mo = 7, int d = 14, int h = 13,
              int mi = 45) {
        t.put("c/" + rel, content);
        std::string dos = "C:\\" + rel;
        for (auto& c : dos)
            if (c == '/') c = '\\';
        dos_set_ftime(dos, dos_date_make(y, mo, d), dos_time_make(h, mi, 0));
    }
    // Loads C:\<dir>\ with the pattern.
    void load(const std::string& dir, const std::string& pattern = "*.*", bool ask = false) {
        set_listing_dir("C:\\" + dir + "\\" + pattern);
        bool may_ask = ask;
        cur_row = -1;
        load_listing(may_ask);
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 0; i < num_filelist; ++i) out.push_back(filelist[i].text);
        return out;
    }
    // Names of the listing's rows (the area's own FILES.BBS and FILES.BAK left out).
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < num_filelist; ++i) {
            std::string n = row_file_name(i);
            if (n != "FILES.BBS" && n != "FILES.BAK") out.push_back(n);
        }
        return out;
    }
    std::string screen() {
        std::string s;
        for (int r = 1; r <= con_rows(); ++r) s += con_row_text(r) + "\n";
        return s;
    }
    int row_of(const std::string& name) {
        for (int i = 0; i < num_filelist; ++i)
            if (row_file_name(i) == name) return i;
        return -1;
    }
    std::string desc_of(const std::string& name) {
        bool own;
        int i = find_description(row_of(name), &own);
        return i < 0 ? std::string("<none>") : std::string(filesbbs[i].desc);
    }
};
