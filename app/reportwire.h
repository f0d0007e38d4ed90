#pragma once

// The system report as it crosses the socket from the probe's child process, in the toolkit's
// types: app/plainwire.h gives the format.
#include "app/plainwire.h"
#include "app/systemreport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace reportwire {

QByteArray encode(const SystemReport &report);

// The whole report's length once its header is in, or -1 when the header is not one of ours.
qsizetype totalLength(QByteArrayView header);

// The report, or nothing when the bytes are not exactly one whole, well-formed report.
std::optional<SystemReport> decode(QByteArrayView bytes);

} // namespace reportwire

// startForkedSystemQuery with the child's bytes themselves, so tests can send anything.
SystemQuery startForkedReportQuery(const std::function<QByteArray()> &childBytes,
                                   std::chrono::milliseconds timeout = kProbeTimeout);
// And forkHeldSystemQuery.
HeldSystemQuery forkHeldReportQuery(const std::function<QByteArray()> &childBytes,
                                    std::chrono::milliseconds timeout = kProbeTimeout);
