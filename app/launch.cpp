#include "app/launch.h"

#include "settings/settingsdocument.h"

namespace {

QDomElement listEntry(const QDomDocument &doc, const QString &list, int position)
{
    return settings::elementChildAt(settings::findSetting(doc, list), position);
}

} // namespace

PlayerArguments playerArgumentsFor(const PlayerChoices &choices, const QDomDocument &doc)
{
    const QString value = QStringLiteral("value");
    const QDomElement mode = listEntry(doc, QStringLiteral("resolution"), choices.resolutionIndex);
    const QString width = mode.attribute(QStringLiteral("x"));
    const QString height = mode.attribute(QStringLiteral("y"));

    PlayerArguments arguments;
    if (choices.fullscreen) {
        arguments << QStringLiteral("-f") << width << height
                  << listEntry(doc, QStringLiteral("depth"), choices.depthIndex).attribute(value);
    } else {
        arguments << QStringLiteral("-w") << QStringLiteral("-p") << QStringLiteral("0")
                  << QStringLiteral("0") << width << height;
    }
    if (!choices.stereoMode.isEmpty())
        arguments << QStringLiteral("-s") << choices.stereoMode;
    if (choices.keepConsole)
        arguments << QStringLiteral("-c");
    for (std::size_t i = 0; i < kPlayerOptions.size(); ++i) {
        arguments << QStringLiteral("-g") << kPlayerOptions[i] << QStringLiteral("=")
                  << (choices.options[i] ? QStringLiteral("1") : QStringLiteral("0"));
    }
    arguments << settings::findSetting(doc, QStringLiteral("bin")).attribute(value);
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
