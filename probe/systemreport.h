#pragma once

#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

// What the system probe learnt from SDL, as plain data, so the rest of the launcher can be
// driven by any report.
struct SystemReport
{
    bool initialised = false;
    QStringList joystickNames;
    // No value: SDL gave no mode list at all.
    std::optional<QList<QSize>> modes;
    // The desktop's own mode on display 0, where SDL could tell it.
    std::optional<QSize> desktopMode;
};

// Where the dialog takes its report from: the probe's child in the launcher, a fixed report in
// tests.
using SystemQuery = std::function<SystemReport()>;
