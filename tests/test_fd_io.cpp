// Reading and writing descriptors whole while signals interrupt the calls.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "platform/fd_io.h"

namespace {

volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

// A timer signal every 200 microseconds, its handler installed without
// SA_RESTART: a blocked read or write returns early or fails with EINTR.
struct Interrupted : ::testing::Test {
    struct sigaction old_action {};
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = count_alarm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGALRM, &sa, &old_action);
        itimerval every{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &every, nullptr);
        alarms = 0;
    }
    void TearDown() override {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_action, nullptr);
    }
};

// The other end of a pipe, on a thread that never takes the signal and
// goes slowly, so that this thread's calls block and are interrupted.  A
// pipe closed under it is an error (EPIPE), never the end of the process.
void without_alarms() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TEST_F(Interrupted, EveryByteGoesAcrossAPipe) {
    std::string text;
    for (int i = 0; text.size() < (4u << 20); ++i) text += std::to_string(i) + ",";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Written whole while the other side reads slowly.
    std::string got;
    std::thread reader([&] {
        without_alarms();
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, size_t(n));
            if (got.size() % 64 == 0) usleep(50);
        }
    });
    EXPECT_TRUE(fd_write_all(fds[1], text)) << std::strerror(errno);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes";
    // Read whole while the other side writes slowly.
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        without_alarms();
        for (size_t at = 0; at < text.size(); at += 65536) {
            std::string_view piece = std::string_view(text).substr(at, 65536);
            while (!piece.empty()) {
                ssize_t n = write(fds[1], piece.data(), piece.size());
                if (n < 0) break;  // the reading side gave up
                piece.remove_prefix(size_t(n));
            }
            if (!piece.empty()) break;
            usleep(500);
        }
        close(fds[1]);
    });
    got.clear();
    EXPECT_TRUE(fd_read_rest(fds[0], got)) << std::strerror(errno);
    close(fds[0]);
    writer.join();
    EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes";
    EXPECT_GT(alarms, 0);
}

}  // namespace
