// kdupes' work in threads: each thread takes the next piece (a whole
// directory) as it is done with one, and keeps its own scratch.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// As many threads as the machine has cores, up to four.
inline size_t worker_count(size_t jobs) {
    size_t n = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
    return std::max<size_t>(1, std::min(n, jobs));
}

// Runs work(t, i) for every i below n in `threads` threads (t the thread's
// number), each taking the next i as it is done with one; all are joined
// before it returns.
template <class Fn>
void in_threads(size_t n, size_t threads, Fn work) {
    std::atomic<size_t> next{0};
    auto run = [&](size_t t) {
        for (size_t i; (i = next.fetch_add(1)) < n;) work(t, i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run, t);
    run(0);
    for (auto& t : helpers) t.join();
}
