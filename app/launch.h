#pragma once

#include "settings/dialogstate.h"

#include <QDomDocument>
#include <QString>
#include <QStringList>

// The player's arguments, in order; an entry may be empty.
using PlayerArguments = QStringList;

inline const QString kPlayerProgram = QStringLiteral("zandrelplayer");

// The player's arguments for the dialog's choices and the document's lists and `bin`.
PlayerArguments playerArgumentsFor(const settings::DialogState &state, const QDomDocument &doc);

// Each entry behind one space: the text shown when the start fails.
QString argumentString(const PlayerArguments &arguments);

// What the player receives: every non-empty entry as exactly one argument, in order.
QStringList processArguments(const PlayerArguments &arguments);

// The player program in the first of directories that holds an executable regular file of
// its name, as an absolute path; empty when none does.
QString findPlayerProgram(const QStringList &directories);

// Where a player shipped with the game is found first: beside the launcher's executable,
// then in the working directory (the game's folder), then on PATH.
QStringList playerSearchDirectories();
