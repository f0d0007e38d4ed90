#pragma once

// The system report as it crosses the socket from the probe's helper: lines of text, a word
// and its value, from "sdl 0" or "sdl 1" to an "end" line, for example
//   sdl 1
//   joystick Pad%0Aone
//   modes
//   mode 1280 720
//   desktop 1920 1080
//   end
// "modes" opens the mode list, which is missing without it. A joystick's name is SDL's bytes
// with '%', control bytes and DEL as %XX, so no line of a report is cut short by a name.
// After the end line the same socket carries the controller's actions, which are not the
// report's.
#include "probe/systemreport.h"

#include <optional>
#include <string>
#include <string_view>

namespace reportwire {

// Far above any real report (a few joysticks, a few hundred modes); a longer one is refused.
constexpr std::size_t kMaxBytes = std::size_t(1024) * 1024;

std::string encode(const SystemReport &report);

// The length of the report at the start of bytes, up to and with its end line; nothing while
// the end line is not in.
std::optional<std::size_t> lengthIn(std::string_view bytes);

// The report, or nothing when the bytes are not exactly one whole, well-formed report.
std::optional<SystemReport> decode(std::string_view bytes);

} // namespace reportwire
