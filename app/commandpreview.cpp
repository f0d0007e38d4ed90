#include "app/commandpreview.h"

#include <QTextDocument>

#include <algorithm>
#include <string_view>

namespace {

QString quotedWord(const QString &word, bool isCommandName)
{
    // Characters no POSIX shell gives a meaning to in an argument. Not a regular expression:
    // compiling one cost a third of a millisecond before the dialog's first paint.
    const auto plain = [](QChar c) {
        return c.unicode() < 128 &&
               (c.isLetterOrNumber() ||
                std::string_view("@%+=:,./_-").find(char(c.unicode())) != std::string_view::npos);
    };
    // NAME=value in front of a command is read as a variable assignment, not as the command.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), plain) &&
        !(isCommandName && word.contains(u'=')))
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
