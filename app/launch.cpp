/*
 * Turns the dialog's state and the settings document into the player's argument list, finds the
 * player's program, measures a command against the system's size limits and words the failure
 * text. playerArgumentsFor() builds a list that may hold empty entries, and two paths lead on from
 * it: argumentString() keeps them, as bare spaces, for the text on screen, while
 * processArguments() drops them for the process itself. Nothing here starts the player or keeps
 * state between calls.
 */
#include "app/launch.h"

#include "app/messages.h"
#include "settings/settingsdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>

#include <unistd.h>

namespace {

QDomElement listEntry(const QDomDocument &doc, const QString &list, int position)
{
    return settings::elementChildAt(settings::findSetting(doc, list), position);
}

// Counted in the encoded bytes plus the terminating zero, not in QString's UTF-16 units: in UTF-8
// an "é" has size 1 but comes to 3 here.
qsizetype bytesOf(const QString &word)
{
    return QFile::encodeName(word).size() + 1;
}

// A place to break a line, a zero-width space, in every run of more than 40 characters without
// one: such a run is the file's doing, and a box could not wrap it otherwise.
QString withBreakInLongRuns(const QString &text)
{
    constexpr qsizetype kLongestRun = 40;
    QString broken;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        // With 41 letters in a row the break goes before the 41st, which then counts as the first
        // of a new run. A low surrogate is passed over, so the break waits for the next character
        // and never splits a pair.
        if (run > kLongestRun && !c.isLowSurrogate()) {
            broken += QChar(0x200B);
            run = 1;
        }
        broken += c;
    }
    return broken;
}

} // namespace

PlayerArguments playerArgumentsFor(const settings::DialogState &state, const QDomDocument &doc)
{
    using namespace settings;
    const QString value = QStringLiteral("value");
    const QDomElement mode = listEntry(doc, QStringLiteral("resolution"), state.resolutionIndex);
    const QString width = mode.attribute(QStringLiteral("x"));
    const QString height = mode.attribute(QStringLiteral("y"));

    // Half a size would shift the next values into its place (the depth read as the
    // width): without both, the player gets no size at all and picks its own.
    const bool sized = !width.isEmpty() && !height.isEmpty();

    PlayerArguments arguments;
    // Fullscreen at 1024 by 768 with depth 16 gives -f 1024 768 16; a window of that size gives -w
    // -p 0 0 1024 768 and no depth.
    if (state.switches[kFullscreen]) {
        arguments << QStringLiteral("-f");
        // An unknown depth stays an empty entry: the failure text shows its space, and the
        // player, who gets no empty entry, gets no depth.
        if (sized)
            arguments << width << height
                      << listEntry(doc, QStringLiteral("depth"), state.depthIndex).attribute(value);
    } else {
        arguments << QStringLiteral("-w");
        if (sized)
            arguments << QStringLiteral("-p") << QStringLiteral("0") << QStringLiteral("0") << width
                      << height;
    }
    // A chosen mode whose row has toPlayer false matches nothing here, so no -s is passed.
    for (const StereoMode &stereo : kStereoModes) {
        if (stereo.toPlayer &&
            QLatin1String(stereo.name.data(), qsizetype(stereo.name.size())) == state.stereoMode) {
            arguments << QStringLiteral("-s") << state.stereoMode;
            break;
        }
    }
    if (state.switches[kKeepConsole])
        arguments << QStringLiteral("-c");
    // Four separate entries per option, and one that is off is sent as 0 rather than left out.
    for (const std::size_t i : kPlayerOptionOrder) {
        const std::string_view tag = kSwitches[i].tag;
        arguments << QStringLiteral("-g") << QString::fromLatin1(tag.data(), qsizetype(tag.size()))
                  << QStringLiteral("=")
                  << (state.switches[i] ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Without a bin value this is an empty entry, which processArguments() drops.
    arguments << findSetting(doc, QStringLiteral("bin")).attribute(value);
    return arguments;
}

QString argumentString(const PlayerArguments &arguments)
{
    QString text;
    for (const QString &entry : arguments)
        text += QLatin1Char(' ') + entry;
    return text;
}

QStringList processArguments(const PlayerArguments &arguments)
{
    QStringList result;
    for (const QString &entry : arguments) {
        if (!entry.isEmpty())
            result << entry;
    }
    return result;
}

QString findPlayerProgram(const QStringList &directories)
{
    QString notExecutable;
    for (const QString &directory : directories) {
        const QFileInfo file(QDir(directory).filePath(kPlayerProgram));
        // An empty entry would stand for the working folder out of turn.
        if (directory.isEmpty() || !file.isFile())
            continue;
        if (file.isExecutable())
            return file.absoluteFilePath();
        // Only the first such file is remembered, and the search goes on: an executable one in a
        // later directory still wins.
        if (notExecutable.isEmpty())
            notExecutable = file.absoluteFilePath();
    }
    return notExecutable;
}

QStringList playerSearchDirectories()
{
    return QStringList{QCoreApplication::applicationDirPath(), QDir::currentPath()} +
           qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

ArgumentLimits systemArgumentLimits()
{
    // sysconf() gives -1 where it has no answer, hence the fallbacks; with 4096-byte pages one
    // argument may take 131072 bytes.
    const long page = ::sysconf(_SC_PAGESIZE);
    const long all = ::sysconf(_SC_ARG_MAX);
    return {qsizetype(page > 0 ? page : 4096) * 32,
            all > 0 ? qsizetype(all) : qsizetype(128) * 1024};
}

qsizetype environmentBytes()
{
    qsizetype bytes = 0;
    for (char **entry = environ; *entry; ++entry)
        bytes += qsizetype(std::strlen(*entry)) + 1 + qsizetype(sizeof(char *));
    return bytes;
}

QString argumentsPastLimits(const QString &program, const QStringList &arguments,
                            qsizetype environmentBytes, const ArgumentLimits &limits)
{
    // The program's path counts as well, since it is passed as the first argument. Each string
    // also costs its pointer.
    qsizetype total = environmentBytes + bytesOf(program) + qsizetype(sizeof(char *));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const qsizetype bytes = bytesOf(arguments[i]);
        // A size equal to the limit still passes. The message takes 1 off both numbers, so that
        // the terminating zero is not shown as part of the argument.
        if (bytes > limits.perArgument) {
            return gameStarterTr(
                       "Argument %1 of %2 is %3 bytes long; the system takes at most %4 in one "
                       "argument.")
                .arg(i + 1)
                .arg(arguments.size())
                .arg(bytes - 1)
                .arg(limits.perArgument - 1);
        }
        total += bytes + qsizetype(sizeof(char *));
    }
    if (total > limits.total) {
        return gameStarterTr(
                   "The arguments and the environment take %1 bytes; the system takes at most %2.")
            .arg(total)
            .arg(limits.total);
    }
    return {};
}

QString cutCommand(const QString &command)
{
    if (command.size() <= kMaxShownCommand)
        return command;
    // Cut between characters, never inside a pair that makes one.
    const qsizetype cut = command.at(kMaxShownCommand - 1).isHighSurrogate() ? kMaxShownCommand - 1
                                                                             : kMaxShownCommand;
    return command.left(cut) + QChar(0x2026);
}

QString startFailureText(const PlayerArguments &arguments, const QString &reason)
{
    const QString command = argumentString(arguments);
    const bool cut = command.size() > kMaxShownCommand;
    // Breaks go in after the cut, so they use up none of the kMaxShownCommand characters, and the
    // length given below is that of the whole command.
    QString text = gameStarterTr("cannot execute 'zandrelplayer %1'.")
                       .arg(cut ? withBreakInLongRuns(cutCommand(command)) : command);
    if (cut) {
        text += QLatin1Char('\n') +
                gameStarterTr("(The command is %1 characters long; only its start is shown.)")
                    .arg(command.size());
    }
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}
