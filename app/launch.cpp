#include "app/launch.h"

#include "settings/settingsdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QDomElement listEntry(const QDomDocument &doc, const QString &list, int position)
{
    return settings::elementChildAt(settings::findSetting(doc, list), position);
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
    for (const StereoMode &stereo : kStereoModes) {
        if (stereo.toPlayer &&
            QLatin1String(stereo.name.data(), qsizetype(stereo.name.size())) == state.stereoMode) {
            arguments << QStringLiteral("-s") << state.stereoMode;
            break;
        }
    }
    if (state.switches[kKeepConsole])
        arguments << QStringLiteral("-c");
    for (const std::size_t i : kPlayerOptionOrder) {
        const std::string_view tag = kSwitches[i].tag;
        arguments << QStringLiteral("-g") << QString::fromLatin1(tag.data(), qsizetype(tag.size()))
                  << QStringLiteral("=")
                  << (state.switches[i] ? QStringLiteral("1") : QStringLiteral("0"));
    }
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
    QStringList searched;
    for (const QString &directory : directories) {
        // An empty entry would make the search fall back to PATH out of turn.
        if (!directory.isEmpty())
            searched << directory;
    }
    if (searched.isEmpty())
        return {};
    const QString found = QStandardPaths::findExecutable(kPlayerProgram, searched);
    return found.isEmpty() ? found : QFileInfo(found).absoluteFilePath();
}

QStringList playerSearchDirectories()
{
    return QStringList{QCoreApplication::applicationDirPath(), QDir::currentPath()} +
           qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
}
