// Fuzz target: the history's reading of a record and of two lists, in
// memory.  The input is three texts split at the first two 0x00 bytes: a
// RUN.TXT, a list as it was and as it is now.  The record is parsed and
// taken back from the list; the changes from one list to the other are
// found whole and in pieces, and must be the same; a list against itself
// has none.
#include <cstdlib>

#include "fuzz_common.h"
#include "listing/history.h"
#include "listing/undo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh();
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t a = all.find('\0');
    size_t b = a == std::string::npos ? std::string::npos : all.find('\0', a + 1);
    std::string record = all.substr(0, a);
    std::string before = a == std::string::npos ? std::string() : all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string now = b == std::string::npos ? std::string() : all.substr(b + 1);
    run_record r;
    if (parse_run_record(record, r)) {
        for (const area_record& area : r.areas) {
            undo_result u = undo_area(now, area, before, r.files, [](const std::string& n) { return n.size() % 2 == 0; });
            (void)u;
        }
    }
    auto whole = [&](const std::function<bool(std::string_view)>& put) { put(now); };
    auto pieces = [&](const std::function<bool(std::string_view)>& put) {
        for (size_t at = 0; at < now.size(); at += 7) put(std::string_view(now).substr(at, 7));
    };
    area_counts c1, c2, same;
    std::string p1 = changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, whole, c1);
    std::string p2 = changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, pieces, c2);
    if (p1 != p2) std::abort();
    auto itself = [&](const std::function<bool(std::string_view)>& put) { put(before); };
    changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, itself, same);
    if (same.added || same.changed || same.removed || same.reordered) std::abort();
    // What the part says reads back.
    run_record back;
    if (!parse_run_record("Kestrel history record\n" + p1, back) || back.areas.size() != 1) std::abort();
    if (back.areas[0].counts.added != c1.added || back.areas[0].counts.removed != c1.removed) std::abort();
    return 0;
}
