// The memory swapper: the three tables written out to a swap file or to
// extended memory while an outside program runs, and read back afterwards.
#include "listing/swap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tables.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "platform/xms.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"

namespace {

// Streams the three tables as text records through one buffer to the chosen medium and rebuilds
// them from it. swap_out picks the medium, writes area, listing and FILES.BBS rows in a fixed
// order and frees the tables; swap_in must read the records back in exactly that order. Both go
// through put_record and get_record, which refill or flush the shared buffer by chunk. The medium
// is set by swap_out and returns to MEDIUM_NONE only when swap_in has finished, so a swap_in
// without a swap_out before it does nothing.
enum { MEDIUM_NONE, MEDIUM_DISK, MEDIUM_XMS };
// Written before each table and once after the last, so that a reader that has lost its place
// stops there instead of filling rows with the wrong records.
const char* const DIVIDER = "*DiViDeR*";

int medium = MEDIUM_NONE;
dos_file* swap_file = nullptr;
std::string swap_path;
char* swap_buf = nullptr;
// fill is the next byte to write or read in swap_buf, chunk the size of a full buffer, avail how
// many bytes the last fetch delivered (used in reading only).
size_t fill = 0, chunk = 0, avail = 0;
uint16_t xms_handle = 0;
uint32_t xms_offset = 0;

// On disk just n bytes are written, so the last piece may be short. Extended memory gets a whole
// chunk each time; whatever follows the end divider in it is not read.
void flush_chunk(size_t n) {
    if (medium == MEDIUM_DISK) {
        if (dos_fwrite(swap_buf, 1, n, swap_file) != n) fatal_box("Error writing to swapper file");
    } else {
        int err = 0;
        // Handle 0 stands for ordinary memory, with the buffer's address given as its offset.
        if (!xms_move(uint32_t(chunk), 0, reinterpret_cast<uintptr_t>(swap_buf), xms_handle, xms_offset, &err))
            fatal_box("Move of swap_buf to XMS failed: %d", err);
        xms_offset += uint32_t(chunk);
    }
    fill = 0;
}

// Records carry no length: the NUL ends them, and they may run across chunks. With a chunk of 256
// and fill at 250, the divider's 10 bytes put 6 in this chunk, flush it, and leave fill at 4.
void put_record(const char* s) {
    size_t n = std::strlen(s) + 1;  // the NUL too
    for (size_t i = 0; i < n; ++i) {
        swap_buf[fill++] = s[i];
        if (fill == chunk) flush_chunk(chunk);
    }
}

void put_number(long v) { put_record(std::to_string(v).c_str()); }

void fetch_chunk() {
    if (medium == MEDIUM_DISK) {
        // The file's last read may be shorter than a chunk, so avail takes the true count; zero
        // bytes means the file ended before the end divider.
        avail = dos_fread(swap_buf, 1, chunk, swap_file);
        if (avail == 0) fatal_box("Error reading from swapper file");
    } else {
        int err = 0;
        if (!xms_move(uint32_t(chunk), xms_handle, xms_offset, 0, reinterpret_cast<uintptr_t>(swap_buf), &err))
            fatal_box("Move from XMS to swap_buf failed");
        xms_offset += uint32_t(chunk);
        avail = chunk;
    }
    fill = 0;
}

// Fetches only when the next byte is needed, so nothing is read past the chunk that holds the end
// divider.
std::string get_record() {
    std::string r;
    for (;;) {
        if (fill >= avail) fetch_chunk();
        char c = swap_buf[fill++];
        if (c == 0) return r;
        r += c;
        // A record longer than anything the tables hold: the stream is not ours.
        if (r.size() > 4096) return r;
    }
}

// Text that is not a number gives -999999, which no table count equals and which get_long_text
// rejects as negative.
long get_number() {
    std::string r = get_record();
    if (r.empty() || r.find_first_not_of("-0123456789") != std::string::npos) return -999999;
    return std::strtol(r.c_str(), nullptr, 10);
}

// The lines kept with an entry can be longer than one record: a count of
// pieces, then the pieces.
enum { LONG_PIECE = 4000 };

// A piece stays below the 4096 bytes at which get_record gives up. A text of 9000 bytes becomes
// the count 3 and pieces of 4000, 4000 and 1000; an empty text is the count 0 alone.
void put_long_text(const char* s) {
    size_t n = std::strlen(s);
    size_t pieces = (n + LONG_PIECE - 1) / LONG_PIECE;
    put_number(long(pieces));
    for (size_t i = 0; i < pieces; ++i) {
        std::string piece(s + i * LONG_PIECE, std::min<size_t>(LONG_PIECE, n - i * LONG_PIECE));
        put_record(piece.c_str());
    }
}

std::string get_long_text() {
    long pieces = get_number();
    if (pieces < 0 || pieces > 1000000) fatal_box("Error restoring from swapper (filesbbs lines)");
    std::string s;
    for (long i = 0; i < pieces; ++i) s += get_record();
    return s;
}

void expect_divider(const char* message) {
    if (get_record() != DIVIDER) fatal_box("%s", message);
}

void expect_number(long want, const char* message) {
    if (get_number() != want) fatal_box("%s", message);
}

// The zero fill matters: pointers that swap_in does not set stay null. No rows gives a null table,
// not an error.
template <typename T>
T* zeroed_rows(tbl_count rows, const char* message) {
    if (rows <= 0) return nullptr;
    T* p = static_cast<T*>(std::calloc(size_t(rows), sizeof(T)));
    if (!p) fatal_box("%s", message);
    return p;
}

// What an earlier swap that ended the program part-way left open.
void release_leftovers() {
    if (swap_file) dos_fclose(swap_file);
    swap_file = nullptr;
    std::free(swap_buf);
    swap_buf = nullptr;
}

int swap_slot = -1;

// A swap file of this process's own in the program's home (the directory of
// the help file), created new; removed by swap_in, at exit and on signals.
dos_file* create_swap_file() {
    // The backslash is kept in home, so the name can follow directly; a help path without one
    // leaves the bare file name.
    size_t slash = help_path.find_last_of('\\');
    std::string home = slash == std::string::npos ? std::string() : help_path.substr(0, slash + 1);
    unsigned id = proc_id();
    for (int tries = 0; tries < 64; ++tries, ++id) {
        char name[16];
        // An 8.3 name from the low 24 bits of the process number: 0x1234 gives KS001234.SWP. A
        // name already taken moves on to the next number; another error ends the search at once.
        std::snprintf(name, sizeof name, "KS%06X.SWP", id & 0xFFFFFFu);
        swap_path = home + name;
        dos_file* f = dos_fopen(swap_path, "wbx");
        if (f) {
            proc_cleanup_drop(swap_slot);
            swap_slot = proc_cleanup_add(swap_path);
            return f;
        }
        if (dos_errno != DOSERR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
}

void allocate_buffer() {
    swap_buf = static_cast<char*>(std::calloc(chunk + 1, 1));
    if (!swap_buf) fatal_box("Could not get storage for swap buffer");
    // With both at zero the first get_record finds nothing left and fetches.
    fill = avail = 0;
}

}  // namespace

std::string swap_file_path() { return swap_path; }

// Stays true from the choice of a medium until swap_in ends; meanwhile the table pointers may be
// null though the counts still stand.
bool swap_tables_out() { return medium != MEDIUM_NONE; }

void swap_out() {
    release_leftovers();
    // A swap file that an interrupted swap left behind goes first.
    if (!swap_path.empty()) {
        dos_remove(swap_path);
        proc_cleanup_drop(swap_slot);
        swap_slot = -1;
        swap_path.clear();
    }
    medium = MEDIUM_NONE;
    if (SWAP_MODE == SWAP_NOSWAP) return;
    // Too little extended memory, or none, falls through to the disk file.
    if (SWAP_MODE == SWAP_XMS && xms_installation_check() == 0x80 && xms_query_free_kb() >= XMS_BLOCK_KB) {
        medium = MEDIUM_XMS;
        chunk = 4096;
        int err = 0;
        if (!xms_allocate(XMS_BLOCK_KB, &xms_handle, &err)) fatal_box("Could not get XMS storage: %d", err);
        xms_offset = 0;
    } else {
        medium = MEDIUM_DISK;
        chunk = 256;
        swap_file = create_swap_file();
        if (!swap_file) fatal_box("Could not open swapper file:\n%s", swap_path.c_str());
    }
    allocate_buffer();

    put_record(DIVIDER);
    put_number(max_filearea);
    put_number(num_filearea);
    for (tbl_count i = 0; i < num_filearea; ++i) {
        // The whole description stands for the 40 bytes it starts with.
        put_record(area_description(filearea[i]));
        put_record(filearea[i].number);
        put_record(filearea[i].path);
        // Each row's texts are freed as soon as they are written, and the pointers cleared so that
        // the row does not point at freed memory.
        std::free(filearea[i].path);
        std::free(filearea[i].whole_desc);
        filearea[i].path = filearea[i].whole_desc = nullptr;
    }
    std::free(filearea);
    filearea = nullptr;
    put_record(DIVIDER);
    put_number(max_filelist);
    put_number(num_filelist);
    for (tbl_count i = 0; i < num_filelist; ++i) {
        put_record(filelist[i].text);
        // State 0 would be a NUL and read as an empty record, so it is stored one higher; swap_in
        // takes the one off again.
        char state[2] = {char(filelist[i].state + 1), 0};
        put_record(state);
        put_number(long(filelist[i].date));
        put_number(long(filelist[i].time));
        // The size has 64 bits, more than a long holds on some platforms, so it goes past
        // put_number and is read with strtoull.
        put_record(std::to_string(filelist[i].size).c_str());
    }
    std::free(filelist);
    filelist = nullptr;
    put_record(DIVIDER);
    put_number(max_filesbbs);
    put_number(num_filesbbs);
    for (tbl_count i = 0; i < num_filesbbs; ++i) {
        put_record(filesbbs[i].name);
        put_record(filesbbs[i].desc);
        put_long_text(filesbbs[i].extra ? filesbbs[i].extra : "");
        put_long_text(filesbbs[i].lead ? filesbbs[i].lead : "");
    }
    filesbbs_free_table();
    put_record(DIVIDER);

    if (medium == MEDIUM_DISK) {
        if (fill) flush_chunk(fill);
        // Buffered bytes may fail to reach the disk only at the close, so its result counts as a
        // write error too.
        if (dos_fclose(swap_file) != 0) fatal_box("Error writing to swapper file");
        swap_file = nullptr;
    } else if (fill) {
        flush_chunk(chunk);
    }
    std::free(swap_buf);
    swap_buf = nullptr;
}

void swap_in() {
    if (medium == MEDIUM_NONE) return;
    release_leftovers();
    if (medium == MEDIUM_DISK) {
        swap_file = dos_fopen(swap_path, "rb");
        if (!swap_file) fatal_box("Could not open swapper file:\n%s", swap_path.c_str());
    } else {
        // Writing left the offset past the last chunk; reading starts again at the front.
        xms_offset = 0;
    }
    allocate_buffer();

    expect_divider("Error restoring from swapper (init divider)");
    // The counts stayed in memory and are checked here, not restored: they must not change while
    // the tables are out.
    expect_number(max_filearea, "Error restoring from swapper (max_filearea)");
    expect_number(num_filearea, "Error restoring from swapper (num_filearea)");
    // Room for the full max_filearea rows, not just those in use, so the table can grow afterwards
    // as before.
    filearea = zeroed_rows<filearea_entry>(max_filearea, "Error getting storage for filearea");
    for (tbl_count i = 0; i < num_filearea; ++i) {
        std::string desc = get_record();
        std::snprintf(filearea[i].desc, sizeof filearea[i].desc, "%s", desc.c_str());
        // Up to 40 bytes fit in desc itself and whole_desc stays null; 41 or more get a heap copy
        // of the whole text.
        if (desc.size() > 40) filearea[i].whole_desc = heap_text(desc, "Error getting storage for filearea desc");
        std::snprintf(filearea[i].number, sizeof filearea[i].number, "%s", get_record().c_str());
        filearea[i].path = heap_text(get_record(), "Error getting storage for filearea path");
    }
    expect_divider("Error restoring from swapper (filearea divider)");
    expect_number(max_filelist, "Error restoring from swapper (max_filelist)");
    expect_number(num_filelist, "Error restoring from swapper (num_filelist)");
    filelist = zeroed_rows<filelist_entry>(max_filelist, "Error getting storage for filelist");
    for (tbl_count i = 0; i < num_filelist; ++i) {
        std::snprintf(filelist[i].text, sizeof filelist[i].text, "%s", get_record().c_str());
        std::string state = get_record();
        filelist[i].state = uint8_t(state.empty() ? 0 : state[0] - 1);
        filelist[i].date = uint16_t(get_number());
        filelist[i].time = uint16_t(get_number());
        filelist[i].size = std::strtoull(get_record().c_str(), nullptr, 10);
    }
    expect_divider("Error restoring from swapper (filesbbs divider)");
    expect_number(max_filesbbs, "Error restoring from swapper (max_filesbbs)");
    expect_number(num_filesbbs, "Error restoring from swapper (num_filesbbs)");
    filesbbs = zeroed_rows<filesbbs_entry>(max_filesbbs, "Error getting storage for filesbbs");
    for (tbl_count i = 0; i < num_filesbbs; ++i) {
        std::snprintf(filesbbs[i].name, sizeof filesbbs[i].name, "%s", get_record().c_str());
        filesbbs[i].desc = heap_text(get_record(), "Error getting storage for filesbbs desc");
        std::string extra = get_long_text();
        // A null and an empty text were written alike, so both come back as null.
        if (!extra.empty()) filesbbs[i].extra = heap_text(extra, "Error getting storage for filesbbs desc");
        std::string lead = get_long_text();
        if (!lead.empty()) filesbbs[i].lead = heap_text(lead, "Error getting storage for filesbbs desc");
    }
    expect_divider("Error restoring from swapper (end divider)");

    if (medium == MEDIUM_DISK) {
        dos_fclose(swap_file);
        swap_file = nullptr;
        // The file goes only after the end divider has been read, when all rows are back in
        // memory.
        dos_remove(swap_path);
        proc_cleanup_drop(swap_slot);
        swap_slot = -1;
        swap_path.clear();
    } else {
        xms_free(xms_handle);
    }
    std::free(swap_buf);
    swap_buf = nullptr;
    medium = MEDIUM_NONE;
}
