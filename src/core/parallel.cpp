/*
 * Runs a counted set of tasks on helper threads plus the caller, each drawing the next index from
 * a shared atomic counter; the first exception thrown is kept under a mutex and rethrown after all
 * helpers join.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::core {

std::size_t thread_count(std::size_t tasks, std::size_t processors, std::size_t cap) {
    return std::max<std::size_t>(1, std::min({processors, cap, tasks}));
}

void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex guard;
    auto work = [&] {
        // After any task fails, no thread takes a new index, but tasks already running still
        // finish.
        for (std::size_t k = next++; k < count && !failed; k = next++) {
            try {
                task(k);
            } catch (...) {
                std::lock_guard<std::mutex> lock(guard);
                if (!first) first = std::current_exception();
                failed = true;
            }
        }
    };
    // A count of 0 still gives one thread, whose loop exits at once.
    threads = std::max<std::size_t>(1, std::min(threads, count));
    std::vector<std::thread> helpers;
    try {
        // If starting a thread throws, the threads already started and the caller still take every
        // index.
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    work();
    for (auto& h : helpers) h.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace quorvex::core
