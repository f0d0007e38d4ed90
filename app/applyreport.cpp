/*
 * Turns a system probe's report into text rows for the dialog and, where possible, a new
 * resolution list in the settings document. The reported modes are filtered first, and the kept
 * ones feed the info rows, the new XML items and the box entries, so all three share one order.
 * The previous choice is carried over by its text, since positions may shift between the lists.
 * Each early return leaves the document untouched and replaced false.
 */
#include "app/applyreport.h"

#include "settings/binding.h"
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
        // QSet::insert does not tell whether the value was new, so growth of the set does:
        // 800x600, 0x0, 800x600 gives sizes 1, then a skip, then 1 again, and one entry is kept.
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

ProbeOutcome applySystemReport(const SystemReport &report, QDomDocument &doc, int chosenResolution)
{
    ProbeOutcome outcome;
    if (!report.initialised) {
        outcome.rowsBeforeMessage << QStringLiteral("Warning:SDL can't init the system");
        return outcome;
    }
    for (const std::string &name : report.joystickNames)
        outcome.rowsBeforeMessage << QCoreApplication::translate("GameStarter", "joystick found:%1")
                                         .arg(QString::fromStdString(name));
    // An empty answer is no answer: it must not wipe the stored list.
    QList<QSize> reported;
    // A missing list and an empty one both become no modes, and so end in the same warning.
    for (const DisplayMode &mode : report.modes.value_or(std::vector<DisplayMode>()))
        reported << QSize(mode.width, mode.height);
    const QList<QSize> modes = usableModes(reported);
    if (modes.isEmpty()) {
        outcome.rowsAfterMessage << QStringLiteral("Warning:SDL not found list of resolutions");
        return outcome;
    }
    const QString value = QStringLiteral("value");
    const QDomElement old = settings::findSetting(doc, QStringLiteral("resolution"));
    outcome.showMalformedMessage = old.isNull();
    QStringList sizes;
    for (const QSize &mode : modes) {
        sizes << sizeText(mode);
        outcome.rowsAfterMessage << QStringLiteral("resolution suported:") + sizes.last();
    }
    QDomElement root = doc.firstChildElement();
    // replaceChild needs a direct child of the root. An element nested deeper stops here without
    // the malformed message, though the mode rows are still reported.
    if (old.isNull() || old.parentNode() != root)
        return outcome;
    // The item chosen before, as the box showed it.
    const QStringList stored = settings::resolutionItems(old);
    std::optional<QString> before;
    // A position outside the stored list, such as -1, leaves the earlier choice unset, and
    // chooseMode goes on to the desktop's mode.
    if (chosenResolution >= 0 && chosenResolution < stored.size())
        before = stored.at(chosenResolution);

    QDomElement rebuilt = doc.createElement(QStringLiteral("resolution"));
    // The old value is copied unchanged; the newly chosen position leaves only through
    // resolutionIndex.
    rebuilt.setAttribute(value, old.attribute(value));
    for (const QSize &mode : modes) {
        QDomElement item = doc.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("x"), QString::number(mode.width()));
        item.setAttribute(QStringLiteral("y"), QString::number(mode.height()));
        rebuilt.appendChild(item);
    }
    root.replaceChild(rebuilt, old);
    outcome.replaced = true;
    outcome.resolutionItems = sizes;
    std::optional<QSize> desktop;
    if (report.desktopMode)
        desktop = QSize(report.desktopMode->width, report.desktopMode->height);
    // With 1920x1080 and 1280x720 listed and 1280x720 chosen before, this gives 1, whatever its
    // old position was.
    outcome.resolutionIndex = chooseMode(sizes, before, desktop);
    return outcome;
}
