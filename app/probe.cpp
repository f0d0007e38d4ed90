#include "app/probe.h"

#include "settings/settingsdocument.h"

#include <QCoreApplication>
#include <QPair>
#include <QSet>

QList<QSize> usableModes(const QList<QSize> &modes)
{
    // A set of what is already kept: searching the result instead made long lists quadratic.
    QList<QSize> result;
    QSet<QPair<int, int>> kept;
    kept.reserve(modes.size());
    for (const QSize &mode : modes) {
        if (mode.width() <= 0 || mode.height() <= 0)
            continue;
        const qsizetype before = kept.size();
        kept.insert({mode.width(), mode.height()});
        if (kept.size() != before)
            result.append(mode);
    }
    return result;
}

int chooseMode(const QStringList &modes, const std::optional<QString> &before,
               const std::optional<QSize> &desktopMode)
{
    if (modes.isEmpty())
        return -1;
    if (before) {
        if (const qsizetype same = modes.indexOf(*before); same >= 0)
            return int(same);
    }
    if (desktopMode) {
        const QString desktop = QString::number(desktopMode->width()) + QLatin1Char('x') +
                                QString::number(desktopMode->height());
        if (const qsizetype listed = modes.indexOf(desktop); listed >= 0)
            return int(listed);
    }
    // Not the stored position: it counted in the old list and may name nothing in this one.
    return 0;
}

ProbeOutcome applySystemReport(const SystemReport &report, QDomDocument &doc, int chosenResolution)
{
    ProbeOutcome outcome;
    if (!report.initialised) {
        outcome.rowsBeforeMessage << QStringLiteral("Warning:SDL can't init the system");
        return outcome;
    }
    for (const QString &name : report.joystickNames)
        outcome.rowsBeforeMessage
            << QCoreApplication::translate("GameStarter", "joystick found:%1").arg(name);

    // An empty answer is no answer: it must not wipe the stored list.
    const QList<QSize> modes = report.modes ? usableModes(*report.modes) : QList<QSize>();
    if (modes.isEmpty()) {
        outcome.rowsAfterMessage << QStringLiteral("Warning:SDL not found list of resolutions");
        return outcome;
    }

    const QString value = QStringLiteral("value");
    const QDomElement old = settings::findSetting(doc, QStringLiteral("resolution"));
    outcome.showMalformedMessage = old.isNull();

    QDomElement rebuilt = doc.createElement(QStringLiteral("resolution"));
    rebuilt.setAttribute(value, old.attribute(value));
    for (const QSize &mode : modes) {
        const QString x = QString::number(mode.width());
        const QString y = QString::number(mode.height());
        QDomElement item = doc.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("x"), x);
        item.setAttribute(QStringLiteral("y"), y);
        rebuilt.appendChild(item);
        outcome.rowsAfterMessage << QStringLiteral("resolution suported:") + x + QLatin1Char('x') +
                                        y;
        outcome.resolutionItems << x + QLatin1Char('x') + y;
    }

    QDomElement root = doc.firstChildElement();
    if (old.isNull() || old.parentNode() != root) {
        outcome.resolutionItems.clear();
        return outcome;
    }
    root.replaceChild(rebuilt, old);
    outcome.replaced = true;

    const QDomElement chosen = settings::elementChildAt(old, chosenResolution);
    std::optional<QString> before;
    if (!chosen.isNull())
        before = chosen.attribute(QStringLiteral("x")) + QLatin1Char('x') +
                 chosen.attribute(QStringLiteral("y"));
    outcome.resolutionIndex = chooseMode(outcome.resolutionItems, before, report.desktopMode);
    return outcome;
}
