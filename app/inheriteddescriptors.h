#pragma once

// Marks every descriptor from 3 up close-on-exec, so that none a parent left open (a game
// store's sockets, a terminal's logs) reaches the probe's helper or the player. Called before
// anything is started. Where the kernel cannot do it in one call, as before Linux 5.11, the
// open descriptors are listed and marked one by one.
void keepInheritedDescriptorsFromChildren();

// The one-by-one way: the descriptors /proc/self/fd lists, or, without /proc, every number up to
// the process's limit.
void markListedDescriptorsCloseOnExec();
