// Fuzz target: FILES.BBS read into a listing, then rewritten, then one entry
// put into a copy of it.  The first byte chooses MAX_FILESBBS_LINE.
#include "fuzz_common.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_fresh();
    MAX_FILESBBS_LINE = int16_t(26 + data[0] * 4);
    max_desc_len = MAX_FILESBBS_LINE - 13;
    BACKUP_FILESBBS = false;
    EQUATE_SIMILAR_EXT = data[0] & 1;
    PICVIEWER_EXT = "GIF JPG";
    std::string area = fuzz_dir() + "/AREA";
    std::string other = fuzz_dir() + "/OTHER";
    mkdir(area.c_str(), 0777);
    mkdir(other.c_str(), 0777);
    // Files that entries can name, so that the merge finds rows too.
    for (const char* f : {"GAME.ZIP", "PIC.GIF", "PIC.JPG", "README", "A.ZIP"}) fuzz_write(std::string("AREA/") + f, data, 0);
    fuzz_write("AREA/FILES.BBS", data + 1, size - 1);
    fuzz_write("OTHER/FILES.BBS", data + 1, size - 1);
    con_script_on_empty([] { con_script_key('y'); });  // the long-line question
    try {
        set_listing_dir("C:\\AREA\\");
        bool ask = false;
        load_listing(ask);
        UPDATE_THIS_FILESBBS();
        std::string why;
        put_filesbbs_entry("C:\\OTHER\\FILES.BBS", filesbbs_put{"NEW.ZIP", "A new entry", "", ""}, why);
        // What was written reads back.
        load_listing(ask);
        for (int i = 0; i < num_filesbbs; ++i)
            if (!filesbbs[i].desc || std::strlen(filesbbs[i].desc) > size_t(max_desc_len)) std::abort();
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);
    }
    con_script_on_empty(nullptr);
    return 0;
}
