// Fuzz target: a FILES.BBS name, as an uploader may write one.  Whatever it
// is, the listing row made for it names either no file at all or exactly
// that name (in upper case); a name taken as a file name holds nothing that
// a path or a command line could read as more than a name.
#include <cstring>

#include "fuzz_common.h"
#include "listing/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 12) return 0;  // longer names end the read before any row is made
    std::string name(reinterpret_cast<const char*>(data), size);
    if (name.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) return 0;  // not one word
    bool fits = dos_name_fits(name, nullptr);
    if (fits) {
        if (name.find_first_of("<>|\"/\\:*?") != std::string::npos) std::abort();
        for (unsigned char c : name)
            if (c < 32 || c == 127) std::abort();
        if (name == "." || name == "..") std::abort();
    }
    fuzz_fresh();
    fuzz_write("FILES.BBS", reinterpret_cast<const uint8_t*>((name + " x\r\n").data()), name.size() + 4);
    try {
        set_listing_dir("C:\\");
        bool ask = false;
        load_listing(ask);
        for (int i = 0; i < num_filelist; ++i) {
            if (filelist[i].state != FL_NOT_IN_DIR) continue;
            std::string shown = row_file_name(i);
            bool names_file = dos_name_fits(shown, nullptr);
            // An old end-of-file mark at the start of the line is dropped, and
            // a quoted name is the name within its quotes.
            std::string written = name.substr(std::min(name.find_first_not_of('\x1A'), name.size()));
            if (written.size() > 2 && written.front() == '"' && written.back() == '"')
                written = written.substr(1, written.size() - 2);
            std::string upper = written;
            for (auto& c : upper)
                if (c >= 'a' && c <= 'z') c = char(c - 32);
            // Never another file than the one written: "ABCDEFGHIJKL" must not become ABCDEFGH.
            if (names_file && shown != upper) std::abort();
            if (!names_file && shown != written) std::abort();
        }
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);
    }
    return 0;
}
