#pragma once

// The system report as it crosses the socket from the probe's helper: a fixed header (magic,
// version, payload length) and a payload that says how long each of its parts is.
#include "probe/systemreport.h"

#include <optional>
#include <string>
#include <string_view>

namespace reportwire {

// "GSRP", then the format version, then the payload's length as 32 bits little-endian.
constexpr char kMagic[] = {'G', 'S', 'R', 'P'};
constexpr std::size_t kHeaderBytes = 9;
constexpr char kVersion = 1;
// Far above any real report (a few joysticks, a few hundred modes); a longer one is refused
// before it is read.
constexpr std::size_t kMaxPayloadBytes = std::size_t(1024) * 1024;

std::string encode(const SystemReport &report);

// The whole report's length once its header is in, or nothing when the header is not one of
// ours.
std::optional<std::size_t> totalLength(std::string_view header);

// The report, or nothing when the bytes are not exactly one whole, well-formed report.
std::optional<SystemReport> decode(std::string_view bytes);

} // namespace reportwire
