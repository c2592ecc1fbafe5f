// kdupes' hashing and grouping.
#include "kdupes/groups.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <openssl/evp.h>
#include <xxhash.h>

#include "kdupes/messages.h"

void hasher::ready() {
    if (ctx) return;
    md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ctx = EVP_MD_CTX_new();
    buf.resize(1 << 20);
}

hasher::~hasher() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

namespace {

// A file that could not be read is left out of the report, with a note.
void lost(dupes_board& b, board_file& f, const char* why) {
    note("area %s: %s cannot be read: %s", area_number(b.area_of(b.own_name(f))).c_str(),
         shown_text(b.name_of(b.own_name(f))).c_str(), why);
    f.unreadable = true;
    b.had_error = true;
}

// The fast hash; a file no larger than both ends together is read whole
// once, and its SHA-256 taken from the same bytes.
void quick_hash(dupes_board& b, hash_cache& c, board_file& f, hasher& h, progress& p) {
    h.ready();
    const scan_entry& n = b.own_name(f);
    scan_file sf;
    if (scan_open(b.dirs[n.tag].host, b.name_cstr(n), n, &sf) != 0) return lost(b, f, scan_error_text());
    int64_t size = n.size;
    uint64_t quick = 0;
    unsigned char sha[32];
    bool whole = size <= 2 * EDGE;
    if (whole) {
        long got = scan_read_at(&sf, h.buf.data(), size_t(size), 0);
        if (got != size) {
            scan_close(&sf);
            return lost(b, f, got < 0 ? scan_error_text() : "it shrank while it was read");
        }
        quick = XXH3_64bits(h.buf.data(), size_t(size));
        unsigned int len = 0;
        EVP_DigestInit_ex(h.ctx, h.md, nullptr);
        EVP_DigestUpdate(h.ctx, h.buf.data(), size_t(size));
        EVP_DigestFinal_ex(h.ctx, sha, &len);
    } else {
        long head = scan_read_at(&sf, h.buf.data(), size_t(EDGE), 0);
        long tail = head == EDGE ? scan_read_at(&sf, h.buf.data() + EDGE, size_t(EDGE), size - EDGE) : 0;
        if (head != EDGE || tail != EDGE) {
            scan_close(&sf);
            return lost(b, f, head < 0 || tail < 0 ? scan_error_text() : "it shrank while it was read");
        }
        quick = XXH3_64bits(h.buf.data(), size_t(2 * EDGE));
    }
    cache_record& r = made_record(c, b, f);
    r.quick = quick;
    r.flags |= HAS_QUICK;
    if (whole) {
        std::memcpy(r.sha, sha, 32);
        r.flags |= HAS_SHA;
    }
    f.keep = scan_unchanged(&sf, n);
    scan_close(&sf);
    uint64_t bytes = uint64_t(std::min<int64_t>(size, 2 * EDGE));
    ++h.files_read;
    h.bytes_read += bytes;
    ++p.files_done;
    p.bytes_done += bytes;
    p.show(false);
}

void sha_hash(dupes_board& b, hash_cache& c, board_file& f, hasher& h, progress& p) {
    h.ready();
    const scan_entry& n = b.own_name(f);
    scan_file sf;
    if (scan_open(b.dirs[n.tag].host, b.name_cstr(n), n, &sf) != 0) return lost(b, f, scan_error_text());
    EVP_DigestInit_ex(h.ctx, h.md, nullptr);
    int64_t at = 0;
    while (at < n.size) {
        size_t want = size_t(std::min<int64_t>(int64_t(h.buf.size()), n.size - at));
        long got = scan_read_at(&sf, h.buf.data(), want, at);
        if (got <= 0) {
            scan_close(&sf);
            return lost(b, f, got < 0 ? scan_error_text() : "it shrank while it was read");
        }
        EVP_DigestUpdate(h.ctx, h.buf.data(), size_t(got));
        at += got;
        p.bytes_done += uint64_t(got);
        h.bytes_read += uint64_t(got);
        p.show(false);
    }
    unsigned char sha[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(h.ctx, sha, &len);
    cache_record& r = made_record(c, b, f);
    std::memcpy(r.sha, sha, 32);
    r.flags |= HAS_SHA;
    f.keep = f.keep && scan_unchanged(&sf, n);
    scan_close(&sf);
    ++h.files_read;
    ++p.files_done;
    p.show(false);
}

// The files in the order of size and fast hash: the ones of a size that
// occurs once stand alone; the others are alike when their fast hashes are
// equal too.
struct like_key {
    int64_t size;
    uint64_t quick;
    uint32_t file;
};
bool like_less(const like_key& x, const like_key& y) {
    return x.size != y.size ? x.size < y.size : x.quick != y.quick ? x.quick < y.quick : x.file < y.file;
}

}  // namespace

dupe_groups find_groups(dupes_board& b, hash_cache& c, hasher& h, progress& p) {
    table<board_file>& files = b.files;
    table<like_key> like(files.size());
    for (size_t i = 0; i < files.size(); ++i) like[i] = like_key{b.size_of(files[i]), quick_of(c, files[i]), uint32_t(i)};
    std::sort(like.begin(), like.end(), like_less);
    size_t unhashed = 0;
    for (size_t i = 0; i < like.size();) {
        size_t j = i + 1;
        while (j < like.size() && like[j].size == like[i].size) ++j;
        if (j - i > 1)
            for (size_t k = i; k < j; ++k) {
                board_file& f = files[like[k].file];
                f.shared = true;
                if (!has_quick(c, f)) {
                    ++unhashed;
                    p.files_total += 1;
                    p.bytes_total += uint64_t(std::min<int64_t>(b.size_of(f), 2 * EDGE));
                }
            }
        i = j;
    }
    p.show(true);
    if (unhashed) {
        for (board_file& f : files)  // in the order of the inodes, near that of the disk
            if (f.shared && !has_quick(c, f)) quick_hash(b, c, f, h, p);
        for (like_key& k : like) k.quick = quick_of(c, files[k.file]);
        std::sort(like.begin(), like.end(), like_less);
    }

    // Files alike by size and the fast hash are read whole, and so is a
    // file reached under several names (the report shows its SHA-256).
    auto alike = [&](const board_file& f) { return f.shared && !f.unreadable && has_quick(c, f); };
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // of like, two or more alike files each
    for (size_t i = 0; i < like.size();) {
        size_t j = i + 1, n = alike(files[like[i].file]);
        for (; j < like.size() && like[j].size == like[i].size && like[j].quick == like[i].quick; ++j)
            n += alike(files[like[j].file]);
        if (n > 1) {
            runs.emplace_back(uint32_t(i), uint32_t(j));
            for (size_t k = i; k < j; ++k)
                if (alike(files[like[k].file])) files[like[k].file].wanted = true;
        }
        i = j;
    }
    for (board_file& f : files) {
        if (f.count > 1) f.wanted = true;
        if (f.wanted && !f.unreadable && !has_sha(c, f)) {
            p.files_total += 1;
            p.bytes_total += uint64_t(b.size_of(f));
        }
    }
    for (board_file& f : files)
        if (f.wanted && !f.unreadable && !has_sha(c, f)) sha_hash(b, c, f, h, p);
    p.show(true);
    p.clear();

    // The groups: within each run, files of equal SHA-256 (two or more, or
    // one file under several names); then the files under several names
    // that are in no run.
    dupe_groups out;
    std::vector<group>& groups = out.groups;
    std::vector<uint32_t>& members = out.members;
    std::vector<bool> placed(files.size());
    std::vector<uint32_t> same;
    auto sha_less = [&](uint32_t x, uint32_t y) { return std::memcmp(sha_of(c, files[x]), sha_of(c, files[y]), 32) < 0; };
    for (auto [from, to] : runs) {
        same.clear();
        for (size_t k = from; k < to; ++k) {
            const board_file& f = files[like[k].file];
            if (alike(f) && has_sha(c, f)) same.push_back(like[k].file);
        }
        std::sort(same.begin(), same.end(), sha_less);
        for (size_t i = 0; i < same.size();) {
            size_t j = i + 1;
            while (j < same.size() && !sha_less(same[i], same[j])) ++j;
            if (j - i > 1 || files[same[i]].count > 1) {
                uint32_t at = uint32_t(members.size());
                for (size_t k = i; k < j; ++k) {
                    members.push_back(same[k]);
                    placed[same[k]] = true;
                }
                groups.push_back(group{at, uint32_t(members.size())});
            }
            i = j;
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].count > 1 && !placed[i] && !files[i].unreadable && has_sha(c, files[i])) {
            members.push_back(uint32_t(i));
            groups.push_back(group{uint32_t(members.size() - 1), uint32_t(members.size())});
        }

    // Within a group by area and name; the groups largest first, then by
    // their first file.
    auto file_less = [&](uint32_t x, uint32_t y) {
        const scan_entry &u = b.own_name(files[x]), &v = b.own_name(files[y]);
        return b.area_of(u) != b.area_of(v) ? b.area_of(u) < b.area_of(v) : b.name_of(u) < b.name_of(v);
    };
    for (group& g : groups) std::sort(members.begin() + g.from, members.begin() + g.to, file_less);
    std::sort(groups.begin(), groups.end(), [&](const group& x, const group& y) {
        int64_t u = b.size_of(files[members[x.from]]), v = b.size_of(files[members[y.from]]);
        return u != v ? u > v : file_less(members[x.from], members[y.from]);
    });
    return out;
}
