// Writing the temporary file, on one thread or two.
#include "listing/filesbbs_tmp.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/process.h"

namespace {

// The temporary file being written; removed if the program ends meanwhile,
// so that a failed write leaves nothing behind but the old FILES.BBS.
dos_target writing_tmp;  // whose temporary file; none when its host path is empty
dos_file* writing_file = nullptr;
int writing_slot = -1;

}  // namespace

void remove_unfinished_tmp() {
    if (writing_file) {
        dos_fclose(writing_file);
        writing_file = nullptr;
    }
    if (!writing_tmp.tmp_host.empty()) {
        dos_tmp_remove(writing_tmp);
        writing_tmp = dos_target{};
    }
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

namespace {

// A large text's pieces are written by a second thread while this one
// makes the next: making them (from rows spread over memory) and copying
// them into the file take about as long.  The disk is started on the data
// as it comes, so that the commit at the end has little left to wait for.
const size_t PIPE_FROM = 1 << 20;

struct piece_writer {
    dos_file* f;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> queue;
    std::vector<std::string> spare;
    size_t pending = 0;  // pieces handed on and not yet written
    bool closing = false, failed = false, alone = false;
    std::thread thread;

    explicit piece_writer(dos_file* file) : f(file) {}
    ~piece_writer() { finish(); }

    void run() {
        const size_t writeback_every = 8 << 20;
        size_t since = 0;
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                piece = std::move(queue.front());
                queue.pop_front();
            }
            cv.notify_all();
            bool ok = dos_fwrite(piece.data(), 1, piece.size(), f) == piece.size();
            since += piece.size();
            if (ok && since >= writeback_every) {
                dos_fstart_writeback(f);
                since = 0;
            }
            {
                std::lock_guard<std::mutex> lock(m);
                if (!ok) failed = true;
                --pending;
                piece.clear();
                // A piece that cannot be kept for reuse (memory ran out) goes.
                try {
                    spare.push_back(std::move(piece));
                } catch (const std::bad_alloc&) {
                }
            }
            cv.notify_all();
        }
    }

    // Writes a piece here, after those handed on: one too large to copy.
    bool write_now(std::string_view p) {
        if (thread.joinable()) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return pending == 0; });
            if (failed) return false;
        }
        return dos_fwrite(p.data(), 1, p.size(), f) == p.size();
    }

    // Hands a piece on; false once a write failed.
    bool put(std::string_view p) {
        if (alone) return dos_fwrite(p.data(), 1, p.size(), f) == p.size();
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                alone = true;
                return put(p);
            }
        }
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return queue.size() < 4 || failed; });
        if (failed) return false;
        std::string piece;
        if (!spare.empty()) {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece.assign(p);
        queue.push_back(std::move(piece));
        ++pending;
        lock.unlock();
        cv.notify_all();
        return true;
    }

    // Waits for the pieces handed on; false when a write failed.
    bool finish() {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m);
                closing = true;
            }
            cv.notify_all();
            thread.join();
        }
        return !failed;
    }
};

}  // namespace

tmp_result write_tmp(const dos_target& tmp, const text_source& source, tmp_sync sync, size_t* written) {
    writing_slot = dos_tmp_cleanup_slot(tmp);
    dos_file* f = dos_tmp_open(tmp);
    if (!f) {
        proc_cleanup_drop(writing_slot);
        writing_slot = -1;
        return TMP_NOT_OPENED;
    }
    writing_tmp = tmp;
    writing_file = f;
    bool ok = true;
    size_t total = 0;
    {
        piece_writer pipe(f);
        source([&](std::string_view p) {
            total += p.size();
            if (total <= PIPE_FROM || p.size() > PIPE_FROM) ok = pipe.write_now(p);
            else ok = pipe.put(p);
            return ok;
        });
        if (!pipe.finish()) ok = false;
    }
    if (written) *written = total;
    // The data must be on the disk before the new file takes the old one's name.
    if (ok && sync == TMP_ON_DISK) ok = dos_fcommit(f) == 0;
    if (ok && sync == TMP_STARTED) dos_fstart_writeback(f);
    writing_file = nullptr;
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) remove_unfinished_tmp();
    return ok ? TMP_WRITTEN : TMP_NOT_WRITTEN;
}

tmp_result write_tmp(const dos_target& tmp, const std::string& data, tmp_sync sync) {
    return write_tmp(tmp, [&](const text_sink& put) { put(data); }, sync);
}

void tmp_done() {
    writing_tmp = dos_target{};
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

void install_tmp_cleanup() {
    static bool registered = (std::atexit(remove_unfinished_tmp), true);
    (void)registered;
}
