#pragma once

#include "probe/systemreport.h"

// Initialises SDL's video and joystick subsystems (left initialised) and reports what they
// see: joysticks and the fullscreen modes of display 0, in SDL's order. Without SDL's library
// the report is that of a failed SDL start. It maps SDL and some thirty libraries into the
// calling process: the launcher calls it only in its probe helper.
SystemReport querySdlSystem();

class ControllerInput;

// Starts SDL's game controller support, after a report that found SDL started; false where it
// cannot. Controllers
// already attached then come as events, as do those attached later.
bool startControllers();
// What SDL's controller events since the last call ask of the dialog, the held direction's
// repeat among them; opens and closes the controllers as they come and go.
std::string takeControllerActions(ControllerInput &input);
