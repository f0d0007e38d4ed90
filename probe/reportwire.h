#pragma once

// The system report as it crosses the socket from the probe's child: a fixed header (magic,
// version, payload length) and a payload that says how long each of its parts is.
#include "probe/systemreport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace reportwire {

// "GSRP", then the format version, then the payload's length as 32 bits little-endian.
constexpr char kMagic[] = {'G', 'S', 'R', 'P'};
constexpr int kHeaderBytes = 9;
constexpr char kVersion = 1;
// Far above any real report (a few joysticks, a few hundred modes); a longer one is refused
// before it is read.
constexpr int kMaxPayloadBytes = 1024 * 1024;

QByteArray encode(const SystemReport &report);

// The whole report's length once its header is in, or -1 when the header is not one of ours.
qsizetype totalLength(QByteArrayView header);

// The report, or nothing when the bytes are not exactly one whole, well-formed report.
std::optional<SystemReport> decode(QByteArrayView bytes);

} // namespace reportwire
