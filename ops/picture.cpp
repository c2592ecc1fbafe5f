// Picture sizes from GIF and JFIF JPEG headers.
#include "ops/picture.h"

#include <cctype>
#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/dosfile.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// Low byte first, as GIF stores its sizes: bytes 80 02 give 0x0280, 640. JPEG needs be16, where 02
// 80 gives the same 640.
unsigned le16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | unsigned(p[1]); }

// Whether the first word of a description is an old size tag.
bool old_size_tag(const std::string& w) {
    // The upper limit is the longest tag picture_size_text builds, such as "[1024x1024x256]" with
    // 15 characters.
    if (w.size() <= 8 || w.size() > 15) return false;
    if (w[0] != '[' && w[0] != '(' && w[0] != '<') return false;
    bool digits = std::isdigit(static_cast<unsigned char>(w[1])) && std::isdigit(static_cast<unsigned char>(w[2]));
    if (!digits && w[1] != 'U') return false;
    return w.find_first_of("xX") != std::string::npos;
}

}  // namespace

std::string picture_size_text(const std::string& path) {
    dos_file* f = dos_fopen(path, "rb");
    if (!f) {
        error_box(EB_NOTE, "Could not open file to determine size:\n%s", shown_name(path).c_str());
        return std::string();
    }
    dos_file_ptr closer{f};
    unsigned char buf[512];
    if (dos_fread(buf, 1, 512, f) < 512) return std::string();
    unsigned width = 0, height = 0;
    const char* colours = nullptr;
    static const char* const gif_colours[] = {"2", "4", "8", "16", "32", "64", "128", "256"};
    if (std::memcmp(buf, "GIF8", 4) == 0) {
        width = le16(buf + 6);
        height = le16(buf + 8);
        // The low three bits n stand for 2 to the power n + 1 colours, so 7 picks "256"; the mask
        // also keeps the index inside the table.
        colours = gif_colours[buf[10] & 7];
    } else if (std::memcmp(buf + 6, "JFIF", 4) == 0) {
        long base = 0, p = 2;
        for (int guard = 0; guard < 1000000; ++guard) {
            // The frame header is read up to p + 8, so all nine bytes must lie in buf. With base 0
            // and p 504 the block is reloaded from 504.
            if (p + 8 >= base + 512) {
                if (dos_fseek(f, p, SEEK_SET) != 0 || dos_fread(buf, 1, 512, f) < 512) return std::string();
                base = p;
            }
            const unsigned char* at = buf + (p - base);
            unsigned marker = be16(at);
            if (marker < 0xFF00) return std::string();
            if (marker == 0xFFC0) {
                height = be16(at + 5);
                width = be16(at + 7);
                colours = "16M";
                break;
            }
            // A segment's length counts its own two bytes but not the marker's: from p 2, a length
            // of 16 leads to 20.
            p = p + 2 + long(be16(at + 2));
            if (p >= base + 512) {
                if (dos_fread(buf, 1, 512, f) < 512) return std::string();
                // The file position is always base + 512 here, after a seek too, so the next block
                // starts there. If p is 1500 and base becomes 512, the check at the top of the
                // loop seeks to 1500.
                base += 512;
                // The walk goes on from p, which may lie beyond this block.
            }
        }
    }
    // colours is still null when no known header or frame was found. Four digits at most keep the
    // tag within 15 characters, so old_size_tag can accept it on a later run.
    if (!colours || width > 9999 || height > 9999) return std::string();
    char tag[32];
    std::snprintf(tag, sizeof tag, "[%ux%ux%s]", width, height, colours);
    return tag;
}

void update_picture_size(int row) {
    // A file shorter than a header's 512 bytes never gets a size: it is not
    // even opened (the row knows its size).
    if (filelist[row].size < 512) return;
    std::string name = row_file_name(row);
    std::string tag = picture_size_text(std::string(cur_dir) + name);
    if (tag.empty()) return;
    bool own = false;
    int index = find_description(row, name, &own);
    std::string d = index >= 0 ? filesbbs[index].desc : "";
    std::string w = txt_word(d, 1);
    // The old tag is dropped first, so that a repeated run replaces it instead of stacking a
    // second one.
    if (!d.empty() && w.size() <= 15 && old_size_tag(w)) d = txt_subword(d, 2, 99);
    // "[640x480x256]" has 13 characters and gets two blanks; a tag of 15 gets one, so a blank
    // always parts it from the text.
    std::string desc = tag.size() >= 15 ? tag + " " : txt_left(tag, 15, ' ');
    size_t room = size_t(MAX_FILESBBS_LINE - 12);
    if (desc.size() < room) desc += d.substr(0, room - desc.size());
    cut_description(desc);
    // A picture's size is its own: no sharing with its other formats.
    if (desc != d) set_description(row, name, desc, SD_PLAIN, false);
}
