#pragma once

// The probe's report as it crosses the socket from its child process: a fixed header (magic,
// version, payload length) and a payload that says how long each of its parts is. The child's
// side, without the toolkit; app/reportwire.h reads it.
#include "app/plainreport.h"

#include <string>

namespace reportwire {

// "GSRP", then the format version, then the payload's length as 32 bits little-endian.
constexpr char kMagic[] = {'G', 'S', 'R', 'P'};
constexpr int kHeaderBytes = 9;
constexpr char kVersion = 1;
// Far above any real report (a few joysticks, a few hundred modes); a longer one is refused
// before it is read.
constexpr int kMaxPayloadBytes = 1024 * 1024;

std::string encodePlain(const PlainSystemReport &report);

} // namespace reportwire
