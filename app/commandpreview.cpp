#include "app/commandpreview.h"

#include <QTextDocument>

#include <algorithm>

namespace {

bool isShellSafe(QChar c)
{
    // Characters no POSIX shell gives a meaning to in an argument.
    static const QString safePunctuation = QStringLiteral("@%+=:,./-_");
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           safePunctuation.contains(c);
}

QString quotedWord(const QString &word, bool isCommandName)
{
    bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), isShellSafe);
    // NAME=value in front of a command is read as a variable assignment, not as the command.
    if (isCommandName && word.contains(u'='))
        plain = false;
    if (plain)
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString shellQuoted(const QStringList &words)
{
    QStringList quoted;
    for (qsizetype i = 0; i < words.size(); ++i)
        quoted << quotedWord(words[i], i == 0);
    return quoted.join(u' ');
}

QString commandPreview(const PlayerArguments &arguments)
{
    return shellQuoted(QStringList{kPlayerProgram} + processArguments(arguments));
}

QString commandToolTip(const QString &command)
{
    QString shown = cutCommand(command);
    if (!Qt::mightBeRichText(shown))
        return shown;
    return QStringLiteral("<p style=\"white-space:pre\">") + shown.toHtmlEscaped() +
           QStringLiteral("</p>");
}
