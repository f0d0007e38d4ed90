#pragma once

#include "app/launch.h"

#include <QString>
#include <QStringList>

// The words joined by single spaces, each quoted so that a POSIX shell reads it back as
// exactly that one word. An empty list gives an empty string.
QString shellQuoted(const QStringList &words);

// The player's command line as a shell would need it typed: the program, then every
// argument the player receives.
QString commandPreview(const PlayerArguments &arguments);

// The command as a tooltip text: Qt guesses whether a tooltip is rich text, so a command
// that looks like markup is escaped to be shown literally. A long one is cut as cutCommand does.
QString commandToolTip(const QString &command);
