// A Ctrl-C that lands while the interpreter runs a finaliser, a weakref
// callback or a gc callback (a manager's proxy released, a weak dictionary
// forgetting a key) raises its KeyboardInterrupt there, where the interpreter
// prints it as "Exception ignored in ..." and drops it: the call around it
// would go on as if none had come. The calls that run long (a flow's run, a
// pooled call) watch for that.
#pragma once

#include <functional>
#include <utility>

#include "common/toolkit.hpp"

namespace quorvex {

// Runs body(), a call that may run long, so that a Ctrl-C that lands while it
// runs in the main thread (the release of its own objects included) ends it
// with KeyboardInterrupt.
//
// Where Python's default handler of SIGINT (signal.default_int_handler) is in
// place, a handler of the package's own takes its place while body runs: it
// does what the default one does (it raises KeyboardInterrupt at once) and
// notes the interrupt it raised. When body is done, the handler it replaced
// is put back (where ours is still in place), and an interrupt noted that
// went missing is raised, with the error body left with, if any, as its
// context, as a `finally` block would have it. Missing: body leaves with no
// KeyboardInterrupt, and none of the interrupts noted is in the chain of
// contexts and causes of the error it leaves with (an interrupt that waits
// in this thread for the call to end, hold_interrupt, counts as that error).
//
// A caller's own handler, SIG_IGN and SIG_DFL are left as they are, and so is
// everything in a thread other than the main one, where no handler can be
// set. Calls nest: a call inside another (a flow's pooled call, a run inside
// a run) keeps the handler of the outermost and raises, as it ends, the
// interrupts noted while it ran that went missing. A process forked meanwhile
// starts with no watch of its own: there our handler, which it inherits, does
// what the default one does.
void watching_ctrl_c(const std::function<void()>& body);

// The function f with watching_ctrl_c around each of its calls, to be bound
// as a method or function that runs long.
template <class... Args>
auto watched(void (*f)(Args...)) {
    return [f](Args... args) { watching_ctrl_c([&] { f(std::forward<Args>(args)...); }); };
}

}  // namespace quorvex
