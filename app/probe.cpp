#include "app/probe.h"

#include "settings/binding.h"
#include "settings/settingsdocument.h"

#include <QCoreApplication>
#include <QPair>
#include <QSet>

#include <charconv>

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

namespace {

// A mode as the box and the info rows show it: "WxH".
QString sizeText(const QSize &mode)
{
    return QString::number(mode.width()) + QLatin1Char('x') + QString::number(mode.height());
}

} // namespace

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
        if (const qsizetype listed = modes.indexOf(sizeText(*desktopMode)); listed >= 0)
            return int(listed);
    }
    // Not the stored position: it counted in the old list and may name nothing in this one.
    return 0;
}

namespace {

// Whether text is what sizeText gives for the mode, without making that string.
bool isSizeText(QStringView text, const QSize &mode)
{
    // Room for two ints and the x.
    char buffer[32];
    const std::to_chars_result width = std::to_chars(buffer, buffer + 15, mode.width());
    if (width.ec != std::errc())
        return false;
    *width.ptr = 'x';
    const std::to_chars_result height = std::to_chars(width.ptr + 1, buffer + 31, mode.height());
    if (height.ec != std::errc())
        return false;
    return text == QLatin1StringView(buffer, height.ptr - buffer);
}

} // namespace

ProbeOutcome applySystemReport(const SystemReport &report, QDomDocument &doc, int chosenResolution,
                               const settings::ResolutionList *loaded)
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
    QDomElement root = doc.firstChildElement();
    const bool replacing = !old.isNull() && old.parentNode() == root;
    // The stored list as the load read it, or read here.
    const settings::ResolutionList stored = loaded ? *loaded : settings::readResolutionList(old);
    // A mode whose text is the stored item's takes that string itself. A plain list's items
    // read "XxY" and the modes' sizes are numbers, so equal texts mean equal attributes.
    QStringList sizes;
    sizes.reserve(modes.size());
    bool same = stored.plain && stored.items.size() == modes.size();
    for (qsizetype i = 0; i < modes.size(); ++i) {
        if (i < stored.items.size() && isSizeText(stored.items.at(i), modes.at(i))) {
            sizes << stored.items.at(i);
        } else {
            sizes << sizeText(modes.at(i));
            same = false;
        }
    }
    outcome.rowsAfterMessage.reserve(sizes.size());
    for (const QString &size : std::as_const(sizes))
        outcome.rowsAfterMessage << QStringLiteral("resolution suported:") + size;
    if (!replacing)
        return outcome;
    if (!same) {
        QDomElement rebuilt = doc.createElement(QStringLiteral("resolution"));
        rebuilt.setAttribute(value, old.attribute(value));
        for (const QSize &mode : modes) {
            QDomElement item = doc.createElement(QStringLiteral("item"));
            item.setAttribute(QStringLiteral("x"), QString::number(mode.width()));
            item.setAttribute(QStringLiteral("y"), QString::number(mode.height()));
            rebuilt.appendChild(item);
        }
        root.replaceChild(rebuilt, old);
        outcome.listRebuilt = true;
    }
    outcome.replaced = true;
    // The item chosen before, as the box showed it.
    std::optional<QString> before;
    if (chosenResolution >= 0 && chosenResolution < stored.items.size())
        before = stored.items.at(chosenResolution);
    outcome.resolutionItems = sizes;
    outcome.resolutionIndex = chooseMode(outcome.resolutionItems, before, report.desktopMode);
    return outcome;
}
