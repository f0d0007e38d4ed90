#include "settings/binding.h"

#include "settings/settingsdocument.h"

namespace settings {

QString tagString(std::string_view tag)
{
    return QString::fromLatin1(tag.data(), qsizetype(tag.size()));
}

namespace {

const QString kValue = QStringLiteral("value");

// The current position as a box shows it: not a base-10 number reads as 0, and a position
// outside the list leaves no current item.
int storedPosition(const QDomElement &list, const QStringList &items)
{
    const int stored = list.attribute(kValue).toInt(nullptr, 10);
    return stored >= 0 && stored < items.size() ? stored : -1;
}

// One item per element child.
template <typename ItemText>
void loadList(const QDomElement &list, QStringList &items, int &index, ItemText itemText)
{
    if (list.isNull())
        return;
    for (QDomElement child = list.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        items << itemText(child);
    index = storedPosition(list, items);
}

QString resolutionItemText(const QDomElement &item)
{
    return item.attribute(QStringLiteral("x")) + QLatin1Char('x') +
           item.attribute(QStringLiteral("y"));
}

QString depthItemText(const QDomElement &item)
{
    return item.attribute(kValue) + QStringLiteral(" bits");
}

void storeValue(QDomDocument &doc, const QString &tag, const QString &value)
{
    QDomElement element = findSetting(doc, tag);
    if (!element.isNull())
        element.setAttribute(kValue, value);
}

// Credits text: all character data below the element, in document order.
void appendCharacterData(const QDomNode &node, QString &text)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText() || child.isCDATASection())
            text += child.toText().data(); // CDATA sections are text nodes too
        else
            appendCharacterData(child, text);
    }
}

void tabsForLineFeeds(const QDomNode &node)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText() || child.isCDATASection()) {
            QDomText data = child.toText();
            if (data.data().contains(QLatin1Char('\n')))
                data.setData(data.data().replace(QLatin1Char('\n'), QLatin1Char('\t')));
        } else {
            tabsForLineFeeds(child);
        }
    }
}

} // namespace

QStringList resolutionItems(const QDomElement &list)
{
    QStringList items;
    int index = -1;
    loadList(list, items, index, resolutionItemText);
    return items;
}

DialogState dialogStateFrom(const QDomDocument &doc)
{
    DialogState state;
    loadList(findSetting(doc, QStringLiteral("resolution")), state.resolutionItems,
             state.resolutionIndex, resolutionItemText);
    loadList(findSetting(doc, QStringLiteral("depth")), state.depthItems, state.depthIndex,
             depthItemText);

    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        const QDomElement element = findSetting(doc, tagString(kSwitches[i].tag));
        state.switches[i] = !element.isNull() && element.attribute(kValue) == QLatin1String("1");
    }

    const QString stereo = findSetting(doc, QStringLiteral("stereo_mode")).attribute(kValue);
    for (const StereoMode &mode : kStereoModes) {
        if (tagString(mode.name) == stereo) {
            state.stereoMode = stereo;
            break;
        }
    }
    return state;
}

void storeDialogState(const DialogState &state, QDomDocument &doc)
{
    storeValue(doc, QStringLiteral("resolution"), QString::number(state.resolutionIndex, 10));
    storeValue(doc, QStringLiteral("depth"), QString::number(state.depthIndex, 10));
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        storeValue(doc, tagString(kSwitches[i].tag),
                   state.switches[i] ? QStringLiteral("1") : QStringLiteral("0"));
    }
    storeValue(doc, QStringLiteral("stereo_mode"), state.stereoMode);
}

QString takeCreditsText(QDomDocument &doc)
{
    const QDomElement credits = findSetting(doc, QStringLiteral("credits"));
    const QDomNode first = credits.firstChild();
    // The stored text changes only where it starts with character data. Then line feeds
    // become tabs in every piece of it, in place: a text split over several nodes is stored
    // back as it was read, less its line feeds, and never grows from run to run.
    if (first.isText() || first.isCDATASection())
        tabsForLineFeeds(credits);
    QString text;
    appendCharacterData(credits, text);
    return text.replace(QLatin1Char('\n'), QLatin1Char('\t'));
}

} // namespace settings
