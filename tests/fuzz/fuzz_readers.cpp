// Fuzz target: the profile reader and the area control file reader on any
// bytes.  The first byte chooses demonstration mode and the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/tables.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "ui/window.h"
#include "startup/areactl.h"
#include "startup/profile.h"
#include "core/settings.h"
#include "startup/headless.h"

namespace {

struct program_ended {
    int code;
};

void throw_exit(int code) { throw program_ended{code}; }

std::string dir;

void setup() {
    char tmpl[] = "/tmp/kestrel-fuzz-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KESTREL_DRIVES", ("C=" + dir).c_str(), 1);
    dos_init();
    proc_set_exit_hook(throw_exit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    if (size == 0) return 0;
    uint8_t mode = data[0];
    FILE* f = std::fopen((dir + "/INPUT.TXT").c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    open_headless({});
    RELATIVE_PATH = (mode & 4) ? "C:\\BBS\\" : "";
    start_dir = "\\";
    try {
        if (mode & 2) read_area_control("C:\\INPUT.TXT");
        else read_profile("C:\\INPUT.TXT", mode & 1);
    } catch (const program_ended& e) {
        if (e.code != 2 && e.code != 14 && e.code != 28 && e.code != 32) std::abort();
    }
    // Whatever was read must be whole: every area has a path and a number.
    for (int i = 0; i < num_filearea; ++i)
        if (!filearea[i].path || std::string(filearea[i].number).size() > 9) std::abort();
    while (Pu_save.top >= 0) Pu_save.pop();
    return 0;
}
