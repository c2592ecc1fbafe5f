// Command-line splitting for the command processor stand-in.
#include "kcmd/cmdsplit.h"

#include <cctype>

// Splits a command line in one pass and sorts words into DOS paths and devices. Characters gather
// into a word until a blank, a redirection or the end of the line closes it; the pending target
// then decides whether it becomes an argument or a file name. The first error found is kept, and
// run_split checks it before using the words.
kcmd_line kcmd_split(const std::string& line) {
    kcmd_line out;
    enum { TO_WORD, TO_INPUT, TO_OUTPUT } target = TO_WORD;
    std::string cur;
    bool have = false, quoted = false;
    auto finish = [&]() {
        if (!have) return;
        if (target == TO_INPUT) out.input = cur;
        else if (target == TO_OUTPUT) out.output = cur;
        else out.words.push_back(cur);
        // A redirection claims one word only: "sort < a b" gives input a and the words sort and b.
        target = TO_WORD;
        cur.clear();
        have = false;
    };
    auto redirect = [&](int kind) {
        finish();
        // finish() resets target when it stores a word, so one still set here means two
        // redirections in a row, as in "< > x".
        if (target != TO_WORD && out.error.empty()) out.error = "Syntax error: redirection without a file name";
        target = kind == 0 ? TO_INPUT : TO_OUTPUT;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else cur += c;
            continue;
        }
        if (c == '"') {
            quoted = true;
            // Set before any character arrives, so "" still yields an empty argument.
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            finish();
        } else if (c == '<') {
            redirect(0);
        } else if (c == '>') {
            redirect(1);
            if (i + 1 < line.size() && line[i + 1] == '>') {
                out.append = true;
                ++i;
            } else {
                out.append = false;
            }
        } else {
            cur += c;
            have = true;
        }
    }
    finish();
    if (quoted && out.error.empty()) out.error = "Syntax error: unmatched double quote";
    if (target != TO_WORD && out.error.empty()) out.error = "Syntax error: redirection without a file name";
    if (out.words.empty() && out.error.empty()) out.error = "No command given";
    return out;
}

bool kcmd_is_dos_path(const std::string& w) {
    // The cast keeps bytes above 127 from reaching isalpha as negative values, which is undefined.
    if (w.size() >= 2 && w[1] == ':' && std::isalpha(static_cast<unsigned char>(w[0]))) return true;
    return !w.empty() && w[0] == '\\';
}

bool kcmd_is_nul(const std::string& w) {
    std::string u;
    for (char c : w) u += char(std::toupper(static_cast<unsigned char>(c)));
    return u == "NUL" || u == "NUL:";
}

std::string kcmd_device(const std::string& w) {
    std::string name = w;
    // "NUL:" and "CON:": the colon ends the name.
    while (!name.empty() && name.back() == ':') name.pop_back();
    // "C:\TMP\NUL.TXT" becomes "NUL.TXT" here, then "NUL" once the extension is cut.
    size_t cut = name.find_last_of("\\:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    std::string u;
    for (char c : name) u += char(std::toupper(static_cast<unsigned char>(c)));
    if (u == "CON") return "/dev/tty";
    if (u == "NUL" || u == "PRN" || u == "AUX") return "/dev/null";
    if (u.size() == 4 && (u.compare(0, 3, "COM") == 0 || u.compare(0, 3, "LPT") == 0) && u[3] >= '1' && u[3] <= '9')
        return "/dev/null";
    return std::string();
}
