#pragma once

#include "probe/systemreport.h"

// Initialises SDL's video and joystick subsystems (left initialised) and reports what they
// see: joysticks and the fullscreen modes of display 0, in SDL's order. Without SDL's library
// the report is that of a failed SDL start. It maps SDL and some thirty libraries into the
// calling process: the launcher calls it only in its probe helper.
SystemReport querySdlSystem();
