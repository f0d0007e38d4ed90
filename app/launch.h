#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <array>

// The player's arguments, in order; an entry may be empty.
using PlayerArguments = QStringList;

inline const QString kPlayerProgram = QStringLiteral("zandrelplayer");

// The stereo modes in the order "Go !!" tests their buttons; nostereo passes nothing.
inline const std::array<QString, 5> kLaunchStereoModes = {
    QStringLiteral("hwpageflip"), QStringLiteral("syncdoubling"), QStringLiteral("sidebyside"),
    QStringLiteral("anaglyph"),   QStringLiteral("vinterlace"),
};

// The options passed with -g, in the player's fixed order (not the order on the dialog).
inline const std::array<QString, 7> kPlayerOptions = {
    QStringLiteral("fixedtime"),        QStringLiteral("nomipmap"),
    QStringLiteral("show_framerate"),   QStringLiteral("show_properties"),
    QStringLiteral("show_profile"),     QStringLiteral("vertexarrays"),
    QStringLiteral("zandrel_material"),
};

// The dialog's state at the moment "Go !!" is pressed.
struct PlayerChoices
{
    bool fullscreen = false;
    int resolutionIndex = -1;
    int depthIndex = -1;
    // Name of the first checked stereo button of kLaunchStereoModes, or empty.
    QString stereoMode;
    bool keepConsole = false;
    // Check states in the order of kPlayerOptions.
    std::array<bool, 7> options = {};
};

PlayerArguments playerArgumentsFor(const PlayerChoices &choices, const QDomDocument &doc);

// Each entry behind one space: the text shown when the start fails.
QString argumentString(const PlayerArguments &arguments);

// What the player receives: every non-empty entry as exactly one argument, in order.
QStringList processArguments(const PlayerArguments &arguments);
