// Description tools: mixed case, the quality mark, inherit, dis-inherit,
// disk statistics.
#include "ops/desc_tools.h"
#include "core/text.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/area_files.h"
#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "ops/erase_move.h"
#include "platform/dosfs.h"
#include "ui/window.h"
#include "core/settings.h"

namespace {

// Each word has a blank on both sides, the first and last included, because the lookup searches
// for the word with blanks around it. Without them "IF" would be found inside "GIF".
const char* const upper_words = " NASCAR B&D GIF JPG JPEG BMP S&M DOS OS/2 BIOS PCX ZIP WAV MID FLI GL VGA SVGA MPG MPEG ";
// Where the word looked up in upper_words ends.  ")" ends it too, so that
// "(gif)" in a sentence becomes "(GIF)".
const char* const separators = " .,!?()[";

// Only A to Z change; bytes above 127 pass through as they are.
char low(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

// Rebuilds the text sentence by sentence: "nice gif. NEW" becomes "Nice GIF.  New". `started` is
// false between sentences, `capital` holds for the first word of one, and `fresh` says that a
// listed word may still begin here.
std::string mixed_case_text(const std::string& s) {
    std::string r;
    size_t i = 0;
    // A leading tag in brackets is copied untouched and followed by two blanks. If the bracket is
    // never closed, the whole text counts as the tag.
    if (!s.empty() && s[0] == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos) {
            r = s + "  ";
            return r;
        }
        r = s.substr(0, close + 1) + "  ";
        i = close + 1;
    }
    bool capital = true, fresh = true, started = false;
    while (i < s.size()) {
        // Blanks between sentences are dropped here, since the two after the end mark have already
        // been written.
        if (!started) {
            while (i < s.size() && s[i] == ' ') ++i;
            started = capital = fresh = true;
            continue;
        }
        // A run of blanks shrinks to one, and the words after it are no longer capitalized.
        if (s[i] == ' ') {
            r += ' ';
            while (i < s.size() && s[i] == ' ') ++i;
            capital = false;
            fresh = true;
            continue;
        }
        if (fresh) {
            size_t end = s.find_first_of(separators, i);
            std::string word = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            for (auto& c : word) c = ascii_upper(c);
            if (!word.empty() && std::strstr(upper_words, (" " + word + " ").c_str())) {
                r += word;
                i += word.size();
                fresh = false;
                continue;
            }
            if (capital) {
                r += ascii_upper(s[i++]);
                fresh = false;
                continue;
            }
        }
        char c = s[i];
        if (c == '.' || c == '!' || c == '?') {
            // An ellipsis does not end the sentence, so "WAIT...NOW" becomes "Wait...now". It must
            // be tested before the single period is handled.
            if (s.compare(i, 3, "...") == 0) {
                r += "...";
                i += 3;
                continue;
            }
            r += c;
            r += "  ";
            ++i;
            started = false;
            continue;
        }
        // `fresh` stays set after a lowered character, so the lookup is tried again at the next
        // one. That is how the word after "(" is reached.
        r += low(c);
        ++i;
    }
    return r;
}

void mixed_case_description(int row) {
    bool own = false;
    int index = find_description(row, &own);
    if (index < 0) return;
    std::string s = filesbbs[index].desc;
    std::string r = mixed_case_text(s);
    if (r != s) set_description(row, r, SD_REWORK);
}

void toggle_quality_mark(int row) {
    if (!QUALITY_FILE) {
        error_box(EB_NOTE, "You must specify a QUALITY_FILE character in KESTREL.PRO");
        return;
    }
    bool own = false;
    int index = find_description(row, &own);
    if (index < 0) {
        error_box(EB_NOTE, "You can not mark a quality file unless the description is in FILES.BBS.");
        return;
    }
    std::string d = filesbbs[index].desc;
    // The first column of the row decides the direction. With '*' as the mark, "Red car" becomes
    // "Red car *", and the next call drops that last character and the blanks before it.
    if (filelist[row].text[0] == ' ') {
        filelist[row].text[0] = QUALITY_FILE;
        d += std::string(" ") + QUALITY_FILE;
    } else {
        filelist[row].text[0] = ' ';
        // pop_back() on an empty string is undefined, hence the test. The cast below is needed
        // because isspace() does not take negative char values.
        if (!d.empty()) d.pop_back();
        while (!d.empty() && std::isspace(static_cast<unsigned char>(d.back()))) d.pop_back();
    }
    set_description(row, d, SD_REWORK);
}

void inherit_all() {
    deferred_rewrite once;
    // DESCRIPT.ION, where the area has one, gives its descriptions.
    std::vector<descript_entry> found;
    // Maps the name in capitals to its index in `found`. The first of two equal names wins and
    // empty descriptions are left out; if nothing could be read the map stays empty and new
    // entries get a single blank.
    std::unordered_map<std::string, size_t> from_ion;
    if (read_descript_ion(cur_dir, found))
        for (size_t i = 0; i < found.size(); ++i)
            if (!found[i].desc.empty()) from_ion.emplace(txt_upper(found[i].name), i);
    for (int i = 0; i < num_filelist; ++i) {
        if (filelist[i].state != FL_FILE && filelist[i].state != FL_TAGGED) continue;
        std::string name = row_file_name(i);
        auto ion = from_ion.find(name);
        bool own = false;
        int index = find_description(i, name, &own);
        // A description found through another file's entry counts too: the row then gets no entry
        // of its own. Only the row's own placeholder is replaced.
        if (index >= 0) {
            // An entry that holds only a placeholder takes DESCRIPT.ION's text.
            if (own && ion != from_ion.end() && placeholder_description(filesbbs[index].desc)) {
                std::string text = found[ion->second].desc;
                set_description(i, name, text, SD_PLAIN);
            }
            continue;
        }
        // Never the area's own files (FILES.BBS, FILES.BAK, DESCRIPT.ION ...,
        // the rewrite's temporary file that a killed run left behind).
        if (name.compare(0, 6, "FILES.") == 0 || area_own_file(name)) continue;
        // A name whose line cannot be written is named (set_description
        // says why) and gets no entry.
        std::string text = ion != from_ion.end() ? found[ion->second].desc : std::string(" ");
        set_description(i, name, text, SD_PLAIN);
    }
    // Comes after the last set_description of the loop, so that one flush covers all the rows.
    once.flush();
}

void disinherit_row(int row) {
    uint8_t s = filelist[row].state;
    if (s != FL_FILE && s != FL_TAGGED && s != FL_NOT_IN_DIR) return;
    bool own = false;
    // filesbbs_delete_row() takes no argument, so desc_index has to be set first, as erase_row
    // does. An entry that is not the row's own is left alone.
    desc_index = find_description(row, &own);
    if (desc_index < 0 || !own) return;
    filesbbs_delete_row();
    UPDATE_THIS_FILESBBS();
    // The row becomes FL_MOVED, which run_operation and inherit_all both pass over.
    mark_row_moved(row);
}

void show_disk_statistics(char drive_letter) {
    char letter = ascii_upper(drive_letter);
    uint64_t free_bytes = 0, total = 0;
    // Drives are numbered from 1: 'C' is 67, which gives 3. The letter must be a capital by now,
    // and the figures stay 0 if the call fills in nothing.
    dos_disk_space(letter - 64, &free_bytes, &total);
    // Kilobytes as 32-bit counts, as the figures have always been shown.
    unsigned long free_kb = (unsigned long)((free_bytes / 1024) & 0xFFFFFFFFu);
    // The count wraps at 4 TB: a drive of 5 TB has 5368709120 KB and is shown as 1073741824.
    unsigned long total_kb = (unsigned long)((total / 1024) & 0xFFFFFFFFu);
    error_box(EB_NOTE, " Statistics for %c: drive:\n  Free space =%8lu KB\n Total space =%8lu KB", letter, free_kb, total_kb);
}
