// Running independent pieces of work on a few threads. The work is plain C++
// (no interpreter objects), so the threads run while the caller has released
// the interpreter lock.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvex::core {

// The number of threads worth using for `tasks` pieces of work: at most the
// `processors` (the processor count, which the caller reads), at most `cap`,
// at most `tasks`, at least 1.
std::size_t thread_count(std::size_t tasks, std::size_t processors, std::size_t cap = 8);

// Runs task(k) for every k in [0, count) on `threads` threads (the calling
// thread among them), each taking the next k not yet taken. When a task
// throws, no further task is started and the first exception is rethrown
// once every thread has stopped.
void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task);

}  // namespace quorvex::core
