// Small helpers shared by the tests: a scratch tree of host files and a drive
// map over it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/dosfs.h"

namespace fs = std::filesystem;

// A text with its lone LF line ends made CR LF (as DOS programs write).
inline std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

struct scratch_tree {
    fs::path root;
    fs::path old_cwd;
    // The process that made the tree: a child forked by a death test that
    // ends with exit() runs the destructors of static trees too, and must
    // leave them to their maker.
    pid_t maker = getpid();
    scratch_tree() {
        char tmpl[] = "/tmp/kestrel-test-XXXXXX";
        root = mkdtemp(tmpl);
        old_cwd = fs::current_path();
    }
    ~scratch_tree() {
        if (getpid() != maker) return;
        std::error_code ec;
        fs::current_path(old_cwd, ec);
        fs::remove_all(root, ec);
        unsetenv("KESTREL_DRIVES");
    }
    fs::path put(const std::string& rel, const std::string& content = "") {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // A file written a while ago: no other writer is in the middle of its
    // last line.
    fs::path put_at_rest(const std::string& rel, const std::string& content) {
        fs::path p = put(rel, content);
        fs::last_write_time(p, fs::last_write_time(p) - std::chrono::seconds(10));
        return p;
    }
    fs::path dir(const std::string& rel) {
        fs::create_directories(root / rel);
        return root / rel;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(root / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Maps drives ("C=c;D=d", relative to the tree) and starts in `cwd`.
    void drives(const std::string& map, const std::string& cwd) {
        std::string full;
        size_t i = 0;
        while (i <= map.size()) {
            size_t j = map.find(';', i);
            if (j == std::string::npos) j = map.size();
            std::string item = map.substr(i, j - i);
            i = j + 1;
            if (item.size() < 3) continue;
            fs::create_directories(root / item.substr(2));
            if (!full.empty()) full += ";";
            full += item.substr(0, 2) + (root / item.substr(2)).string();
        }
        setenv("KESTREL_DRIVES", full.c_str(), 1);
        fs::create_directories(root / cwd);
        fs::current_path(root / cwd);
        dos_init();
    }
};
