// SDL's report in the toolkit's types, and the query on a thread of its own.
#include "app/plainreport.h"
#include "app/systemreport.h"

#include <future>

// Names are read as UTF-8. A failed start carries over as initialised false with whatever else the
// plain report holds.
SystemReport toSystemReport(const PlainSystemReport &plain)
{
    SystemReport report;
    report.initialised = plain.initialised;
    for (const std::string &name : plain.joystickNames)
        report.joystickNames << QString::fromStdString(name);
    // No list and an empty list stay distinct: modes is set only where the plain report has a
    // value.
    if (plain.modes) {
        QList<QSize> modes;
        modes.reserve(qsizetype(plain.modes->size()));
        for (const PlainMode &mode : *plain.modes)
            modes << QSize(mode.width, mode.height);
        report.modes = modes;
    }
    if (plain.desktopMode)
        report.desktopMode = QSize(plain.desktopMode->width, plain.desktopMode->height);
    return report;
}

// The inverse of toSystemReport, with names going back to UTF-8 and absent values staying absent.
PlainSystemReport toPlainReport(const SystemReport &report)
{
    PlainSystemReport plain;
    plain.initialised = report.initialised;
    for (const QString &name : report.joystickNames)
        plain.joystickNames.push_back(name.toStdString());
    if (report.modes) {
        std::vector<PlainMode> modes;
        modes.reserve(std::size_t(report.modes->size()));
        for (const QSize &mode : *report.modes)
            modes.push_back({mode.width(), mode.height()});
        plain.modes = std::move(modes);
    }
    if (report.desktopMode)
        plain.desktopMode = PlainMode{report.desktopMode->width(), report.desktopMode->height()};
    return plain;
}

SystemReport querySdlSystem()
{
    return toSystemReport(queryPlainSdlSystem());
}

SystemQuery startSdlSystemQuery()
{
    // Deferred as well: when no thread can be had, the query runs when it is first asked.
    const std::shared_future<SystemReport> answer =
        std::async(std::launch::async | std::launch::deferred, [] {
            const SystemReport report = querySdlSystem();
            // Must follow the query on the same thread, since SDL's per-thread data belongs to the
            // thread that called it.
            forgetSdlThread();
            return report;
        }).share();
    // A shared future can be copied into a std::function and asked repeatedly, each call returning
    // the same report. Dropping the last copy waits for a query still running on its thread.
    return [answer] { return answer.get(); };
}
