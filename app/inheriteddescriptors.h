#pragma once

// Marks every descriptor from 3 up close-on-exec, so that none a parent left open (a game
// store's sockets, a terminal's logs) reaches the probe's helper or the player. Called before
// anything is started. One call to the kernel, from Linux 5.11 on (the distributions of the C
// library the launcher needs ship later ones); on an older kernel, as in a container on an old
// host, they stay as they were.
void keepInheritedDescriptorsFromChildren();
