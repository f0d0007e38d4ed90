#pragma once

// What a probe child does around its work, forked or a helper program of its own: no toolkit
// here, only the C library.
#include <cstddef>

#include <sys/types.h>

namespace probechild {

// Ties the child to its parent (killed with it, whichever way the parent ends) and leaves the
// desktop's locale and buses aside. False when the parent is already gone.
bool enter(pid_t parent);

// Lets every other process of the machine go first: the child then works only on processors
// nothing else wants, and hands one over the moment something else wants it. Without
// privileges a process cannot leave this again, so a parent that finds such a child starved
// of processor time starts another in its place.
bool runAtIdlePriority();

// The one byte the parent sends to let the child start: the processor it runs on, so that the
// child can leave it to the parent.
char releaseByte();

// Waits for the release on channel, then moves this process off the parent's processor.
// False when the parent closed its end instead.
bool waitForRelease(int channel);

// Writes all of data, or fails.
bool writeAll(int fd, const char *data, std::size_t size);

} // namespace probechild
