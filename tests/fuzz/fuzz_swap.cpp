// Fuzz target: the swap stream read back after an outside program changed
// the swap file to any bytes.  The tables have rows (with descriptions and
// the lines kept under an entry), so that a valid stream, the seed, runs
// every loop of the reader.  KESTREL_FUZZ_SEED_OUT names a file to which the
// stream of these tables is copied (how the seed was made).
#include <fstream>

#include "fuzz_common.h"
#include "listing/swap.h"

namespace {

void fill_tables() {
    filesbbs_reset();
    filelist_reset();
    const char* names[] = {"GAME.ZIP", "PIC.GIF", "README"};
    for (int i = 0; i < 3; ++i) {
        filelist_entry& e = filelist[num_filelist];
        std::snprintf(e.text, sizeof e.text, " %-8s.%-3s 01-02-03 04:05    1234", names[i], i == 2 ? "" : "X");
        e.state = uint8_t(i == 2 ? FL_NOT_IN_DIR : FL_FILE);
        e.date = 0x2E42;
        e.time = 0x20A0;
        e.size = 1234u * unsigned(i + 1);
        filelist_add_row();
        filesbbs_entry& f = filesbbs[num_filesbbs];
        std::snprintf(f.name, sizeof f.name, "%s", names[i]);
        f.desc = strdup("A description");
        f.extra = i == 0 ? strdup(" a comment line\n") : nullptr;
        filesbbs_add_row();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh();
    help_path = "C:\\KESTREL.DOC";
    SWAP_MODE = SWAP_DISK;
    try {
        fill_tables();
        swap_out();
        std::string path = fuzz_dir() + "/" + swap_file_path().substr(3);  // after "C:\\"
        if (const char* out = std::getenv("KESTREL_FUZZ_SEED_OUT")) {
            std::ifstream in(path, std::ios::binary);
            std::ofstream(out, std::ios::binary) << in.rdbuf();
        }
        fuzz_write(swap_file_path().substr(3), data, size);
        swap_in();
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);  // what was rebuilt is freed by the next start
    }
    return 0;
}
