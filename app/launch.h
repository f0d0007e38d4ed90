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

// What Linux takes on starting a program, in bytes: one argument with its end (32 pages), and
// the arguments and the environment together, their ends and a pointer to each included.
struct ArgumentLimits
{
    qsizetype perArgument = 0;
    qsizetype total = 0;
};
ArgumentLimits systemArgumentLimits();

// The bytes the environment takes by that count, as the player would inherit it.
qsizetype environmentBytes();

// Why the system would refuse to start program with arguments: which argument is too long, or
// that all of them with the environment's environmentBytes are; empty when it would not.
QString argumentsPastLimits(const QString &program, const QStringList &arguments,
                            qsizetype environmentBytes, const ArgumentLimits &limits);

// A command as a box or a tooltip may show it: whole up to kMaxShownCommand characters, else
// cut there, at a character's end, and ended by "…". Shown whole, a command as long as a
// config.xml can make it would take seconds to lay out.
inline constexpr qsizetype kMaxShownCommand = 400;
QString cutCommand(const QString &command);

// The box's text when the player cannot be started, with reason on a line of its own when
// there is one. A cut command says how long it was.
QString startFailureText(const PlayerArguments &arguments, const QString &reason);

// The player program in the first of directories that holds an executable regular file of
// its name, as an absolute path; else the first regular file of its name that may not be run,
// which is worth trying since the system then says why; empty when there is none.
QString findPlayerProgram(const QStringList &directories);

// Where a player shipped with the game is found first: beside the launcher's executable,
// then in the working directory (the game's folder), then on PATH.
QStringList playerSearchDirectories();
