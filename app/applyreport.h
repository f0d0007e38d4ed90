#pragma once

#include "probe/systemreport.h"

#include <QDomDocument>
#include <QSize>
#include <QStringList>

// What the probe does to the dialog, worked out from a report and applied to the document.
struct ProbeOutcome
{
    // Rows of the info list above the message box: the joysticks, or the init warning.
    QStringList rowsBeforeMessage;
    // "Error:config.xml is malformed": modes to store but no resolution element.
    bool showMalformedMessage = false;
    // Rows after the message box: the modes, or the warning that there is no list.
    QStringList rowsAfterMessage;
    // The document's resolution list was replaced; the box is then refilled with these
    // items and this current position (chooseMode) so that it shows what "Go !!" launches.
    bool replaced = false;
    QStringList resolutionItems;
    int resolutionIndex = -1;
};

// One entry per width x height in SDL's order (first occurrence), without zero-size modes.
QList<QSize> usableModes(const QList<QSize> &modes);

// The mode to choose in a list of "WxH" entries: the one chosen before where the list has it,
// else the desktop's own mode where the list has it, else the first; -1 for an empty list.
int chooseMode(const QStringList &modes, const std::optional<QString> &before,
               const std::optional<QSize> &desktopMode);

// Rebuilds the document's resolution list from the report's modes, when the list element is
// a direct child of the root. chosenResolution is the resolution box's position before the
// probe, counted among the old list's element children.
ProbeOutcome applySystemReport(const SystemReport &report, QDomDocument &doc, int chosenResolution);
