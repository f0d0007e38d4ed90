#pragma once

// What a probe child does around its work, forked or a helper program of its own: no toolkit
// here, only the C library.
#include <cstddef>

#include <csignal>
#include <sys/types.h>

namespace probechild {

// Ties the child to its parent (killed with it, whichever way the parent ends) and leaves the
// desktop's locale, buses and compose table aside. False when the parent is already gone.
bool enter(pid_t parent);

// Lets every other process of the machine go first: the child then works only on processors
// nothing else wants, and hands one over the moment something else wants it. Without
// privileges a process cannot leave this again, so a parent that finds such a child starved
// of processor time starts another in its place.
bool runAtIdlePriority();

// The parent lets the child start with a signal rather than a byte on their socket: a write
// there wakes the child on the writer's processor, beside the dialog being built. The signal
// carries the processor the parent runs on, so that the child can leave it to the parent.
// A child starts with it blocked, so that one sent early waits for it.
constexpr int kReleaseSignal = SIGUSR1;

// The calling thread's signal mask with the release signal blocked: what a child starts with.
sigset_t maskBlockingRelease();

// Lets child start; nothing happens to a child that is gone.
void release(pid_t child);

// Waits for the parent's release, then moves this process off the parent's processor. A
// release from another process is no release. False where the signal cannot be waited for.
bool waitForRelease(pid_t parent);

// Writes all of data, or fails.
bool writeAll(int fd, const char *data, std::size_t size);

} // namespace probechild
