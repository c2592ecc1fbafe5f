// kcheck --areas: the FILEAREA lines of a board's tree, which the profile
// reader reads back as the board's areas.
#include "kcheck/areas.h"

#include <cstdio>
#include <map>
#include <vector>

#include "core/text.h"
#include "platform/dosfs.h"
#include "platform/filescan.h"
#include "platform/hostfile.h"
#include "platform/hosttree.h"
#include "startup/areactl.h"

namespace {

// The words of a fidoconfig line: blanks and tabs between them, a word that
// starts with a double quote runs to the next one (the quotes dropped).
std::vector<std::string> fido_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        size_t end;
        if (line[i] == '"') {
            end = line.find('"', i + 1);
            // A quote that is never closed takes the rest of the line as its word.
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i + 1, end - i - 1));
            // This may land one past the line's end, which the loop's condition allows for. An
            // empty pair of quotes still counts as a word, so the words after it keep their
            // places.
            i = end + 1;
            continue;
        }
        // A quote inside a word is an ordinary character; only one at the word's start groups
        // blanks.
        end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// FileArea TAG PATH [options], -d "description" among the options in any
// order: description by the directory's real path (the first line wins).
std::map<std::string, std::string> fido_descriptions(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w = fido_words(line);
        if (w.size() < 3 || txt_upper(w[0]) != "FILEAREA") continue;
        // Words 0 to 2 are the keyword, tag and path, so options start at 3. In FileArea GAMES
        // /srv/games -d "Old games" the option is word 3 and its text word 4; a -d that ends the
        // line has no text and is passed over.
        for (size_t k = 3; k + 1 < w.size(); ++k)
            if (txt_upper(w[k]) == "-D") {
                // emplace leaves an existing key alone, which is what makes the first line win.
                out.emplace(host_real_path(w[2]), w[k + 1]);
                break;
            }
    }
    return out;
}

}  // namespace

int print_area_lines(const std::string& root_arg, const std::string& fidoconfig) {
    std::string root = host_absolute(root_arg), dos;
    // The root is checked before anything is read or printed, so a return of 2 comes with no area
    // lines. dos is only a scratch value here and is set again for each directory.
    if (!dos_from_host(root, dos)) {
        std::fprintf(stderr, "kcheck: %s lies on no drive of KESTREL_DRIVES\n", root.c_str());
        return 2;
    }
    std::map<std::string, std::string> described;
    if (!fidoconfig.empty()) {
        std::string path = host_absolute(fidoconfig), text;
        size_t slash = path.find_last_of('/');
        if (scan_read_whole(path.substr(0, slash), path.substr(slash + 1), text) != 0) {
            std::fprintf(stderr, "kcheck: %s: %s\n", fidoconfig.c_str(), scan_error_text());
            return 2;
        }
        described = fido_descriptions(text);
    }
    std::vector<host_tree_dir> dirs;
    std::vector<std::string> unreadable;
    host_dirs_holding(root, {"FILES.BBS", "DESCRIPT.ION"}, dirs, unreadable);
    int number = 0, code = 0;
    for (auto& d : dirs) {
        if (!dos_from_host_exact(d.path, dos)) {
            std::fprintf(stderr, "kcheck: %s: no DOS path leads to it (a case twin of another directory?)\n", d.path.c_str());
            code = 1;
            continue;
        }
        // Both sides are real paths, so a fidoconfig path that goes through a symbolic link still
        // finds its directory.
        auto fido = described.find(d.real);
        std::string desc = fido != described.end() ? fido->second : std::string();
        // The number is only tried here and is taken once a line is printed, so a skipped
        // directory leaves no gap: if the second of three fails, the third becomes 2.
        std::string line = filearea_text(std::to_string(number + 1), dos, desc);
        // A description that gives no line is replaced by the directory's name; the directory is
        // reported only if that fails too.
        if (line.empty()) line = filearea_text(std::to_string(number + 1), dos, d.name);
        if (line.empty()) {
            std::fprintf(stderr, "kcheck: %s: %s cannot stand in a FILEAREA line (a blank, or over 80 characters)\n",
                         d.path.c_str(), dos.c_str());
            code = 1;
            continue;
        }
        ++number;
        std::printf("%s\n", line.c_str());
    }
    // Unreadable directories do not hold back the lines already printed; they only turn the exit
    // code to 1.
    for (auto& u : unreadable) {
        std::fprintf(stderr, "kcheck: cannot read %s\n", u.c_str());
        code = 1;
    }
    return code;
}
