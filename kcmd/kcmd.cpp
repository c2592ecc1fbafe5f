// kcmd: the command processor stand-in.
//
//   kcmd /c <command line>     runs one command line
//   kcmd /unfit <directory>    lists host names that DOS searches do not show
//
// The line is split into words (double quotes group), DOS paths among them
// are translated to host paths through the same drive map as the program
// (KESTREL_DRIVES), NUL and NUL: become the null device, <, > and >> redirect
// (to devices too: NUL, CON, PRN, AUX ... in any case and form),
// and the program is run directly: no host shell ever sees the line, so no
// character of a file name can start another command.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kcmd/cmdsplit.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/process.h"

namespace {

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

std::string translate(const std::string& w) {
    if (kcmd_is_nul(w)) return "/dev/null";
    if (!kcmd_is_dos_path(w)) return w;
    std::string host;
    if (dos_to_host(w, host, false)) return host;
    // A path whose directories do not exist yet: map it by its letters.
    std::string full;
    if (!dos_fullpath(w, full)) return w;
    std::string root = dos_drive_root(full[0] - 'A');
    std::string rest = full.substr(3);
    for (auto& c : rest)
        if (c == '\\') c = '/';
    if (root.empty() || root == "/") return "/" + rest;
    return rest.empty() ? root : root + "/" + rest;
}

// A redirection to a DOS device goes to the device (the terminal for CON,
// else the null device), never to an ordinary file of that name.
std::string redirection_target(const std::string& w) {
    std::string dev = kcmd_device(w);
    if (dev == "/dev/tty") {
        int fd = open("/dev/tty", O_RDWR);
        if (fd < 0) return "/dev/null";
        close(fd);
    }
    return dev.empty() ? translate(w) : dev;
}

const char* const usage_text =
    "Usage: kcmd /c <command line>\n"
    "       kcmd /unfit <DOS directory>\n";

int usage() {
    std::fputs(usage_text, stderr);
    return 2;
}

// The adapters that come with the programs, for a name found nowhere along
// PATH: beside kcmd in a build tree, in lib/kestrel of an installed one.
std::string find_shipped(const std::string& name) {
    if (name.empty() || name[0] == '.') return std::string();
    for (const char* where : {"", "../lib/kestrel/"}) {
        std::string p = proc_shipped_file(where + name);
        struct stat st;
        if (!p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0) return p;
    }
    return std::string();
}

bool is_command_processor(const std::string& w) {
    std::string u = upper(w);
    return u == "COMMAND.COM" || u == "COMMAND" || u == "CMD.EXE" || u == "CMD";
}

int run_line(const std::string& line);

int run_split(kcmd_line& cl) {
    if (!cl.error.empty()) {
        std::fprintf(stderr, "kcmd: %s\n", cl.error.c_str());
        return 1;
    }
    std::vector<std::string> args;
    for (auto& w : cl.words) args.push_back(translate(w));
    std::string prog;
    if (is_command_processor(cl.words[0])) {
        if (cl.words.size() >= 3 && upper(cl.words[1]) == "/C") {
            // The inner command keeps its words as they were grouped, and
            // the redirections of the line.
            kcmd_line inner = cl;
            inner.words.erase(inner.words.begin(), inner.words.begin() + 2);
            return run_split(inner);
        }
        // The operator's own shell, interactive.
        const char* sh = std::getenv("SHELL");
        prog = sh && *sh ? sh : "/bin/sh";
        args = {prog};
    } else if (kcmd_is_dos_path(cl.words[0]) || cl.words[0].find('/') != std::string::npos) {
        prog = args[0];
    } else {
        prog = proc_find_on_path(cl.words[0]);
        if (prog.empty()) {
            std::string lower = cl.words[0];
            for (auto& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
            prog = proc_find_on_path(lower);
            if (prog.empty()) prog = find_shipped(lower);
        }
    }
    if (prog.empty() || access(prog.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "kcmd: Bad command or file name: %s\n", cl.words[0].c_str());
        return 127;
    }
    if (!cl.input.empty()) {
        std::string in = redirection_target(cl.input);
        int fd = open(in.c_str(), O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "kcmd: File not found - %s\n", cl.input.c_str());
            return 1;
        }
        dup2(fd, 0);
        close(fd);
    }
    if (!cl.output.empty()) {
        std::string out = redirection_target(cl.output);
        bool device = out.rfind("/dev/", 0) == 0;
        int fd = open(out.c_str(), O_WRONLY | (device ? 0 : O_CREAT | (cl.append ? O_APPEND : O_TRUNC)), 0666);
        if (fd < 0) {
            std::fprintf(stderr, "kcmd: Cannot create %s: %s\n", cl.output.c_str(), std::strerror(errno));
            return 1;
        }
        dup2(fd, 1);
        close(fd);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(prog.c_str(), argv.data());
    std::fprintf(stderr, "kcmd: Cannot run %s: %s\n", cl.words[0].c_str(), std::strerror(errno));
    return 126;
}

int run_line(const std::string& line) {
    kcmd_line cl = kcmd_split(line);
    return run_split(cl);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kcmd version %s\n", KESTREL_VERSION);
        return 0;
    }
    dos_init();
    std::string opt = upper(argv[1]);
    if (opt == "/UNFIT") {
        if (argc != 3) return usage();
        std::string listing;
        if (!dos_unfit_names(argv[2], listing)) {
            std::fprintf(stderr, "kcmd: Path not found - %s\n", argv[2]);
            return 1;
        }
        // One name a line; whatever bytes a name holds, none of them acts on
        // the terminal or splits the line.
        size_t i = 0;
        while (i < listing.size()) {
            size_t e = listing.find('\n', i);
            if (e == std::string::npos) e = listing.size();
            std::printf("%s\n", escape_control_bytes(std::string_view(listing).substr(i, e - i)).c_str());
            i = e + 1;
        }
        return 0;
    }
    if (opt != "/C") return usage();
    std::string line;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) line += ' ';
        line += argv[i];
    }
    return run_line(line);
}
