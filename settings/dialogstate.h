#pragma once

#include "settings/options.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

namespace settings {

// The choices the dialog's widgets hold, as a plain value.
struct DialogState
{
    QStringList resolutionItems;
    QStringList depthItems;
    // Current positions in the boxes, -1 for none.
    int resolutionIndex = -1;
    int depthIndex = -1;
    // Check states in the order of kSwitches.
    std::array<bool, kSwitches.size()> switches = {};
    // Object name of the checked stereo button, or empty.
    QString stereoMode;

    // By tag; the tag must be one of kSwitches.
    bool isOn(std::string_view tag) const { return switches[checkedIndex(tag)]; }
    void setOn(std::string_view tag, bool on) { switches[checkedIndex(tag)] = on; }

    friend bool operator==(const DialogState &, const DialogState &) = default;

private:
    static std::size_t checkedIndex(std::string_view tag)
    {
        const std::size_t index = switchIndex(tag);
        Q_ASSERT_X(index < kSwitches.size(), "DialogState", "no switch of that tag");
        return index;
    }
};

} // namespace settings
