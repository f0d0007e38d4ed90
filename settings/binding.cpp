#include "settings/binding.h"

#include "settings/settingsdocument.h"

namespace settings {

namespace {

const QString kValue = QStringLiteral("value");

QString tagString(std::string_view tag)
{
    return QString::fromLatin1(tag.data(), qsizetype(tag.size()));
}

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

void storeValue(const SettingIndex &index, const QString &tag, const QString &value)
{
    QDomElement element = index.find(tag);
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

void tabsForLineFeeds(QDomNode node)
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

ResolutionList readResolutionList(const QDomElement &list)
{
    ResolutionList read;
    if (list.isNull())
        return read;
    const QString x = QStringLiteral("x");
    const QString y = QStringLiteral("y");
    const QString itemTag = QStringLiteral("item");
    read.plain = list.attributes().count() == 1 && list.hasAttribute(kValue);
    for (QDomNode node = list.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement item = node.toElement();
        if (item.isNull()) {
            read.plain = false;
            continue;
        }
        const QString width = item.attribute(x);
        const QString height = item.attribute(y);
        read.items << width + QLatin1Char('x') + height;
        // A value read is an attribute that exists; only an empty one needs asking again.
        read.plain = read.plain && item.tagName() == itemTag && item.attributes().count() == 2 &&
                     (!width.isEmpty() || item.hasAttribute(x)) &&
                     (!height.isEmpty() || item.hasAttribute(y)) && !item.hasChildNodes();
    }
    return read;
}

LoadedSettings loadSettingsFrom(const QDomDocument &doc)
{
    DialogState state;
    // The resolution list first, found by Qt's own walk, and read in the same pass the probe
    // then compares: where it is plain, the index need not step through its items.
    const QDomElement list = findSetting(doc, QStringLiteral("resolution"));
    ResolutionList resolutions = readResolutionList(list);
    state.resolutionItems = resolutions.items;
    state.resolutionIndex = storedPosition(list, state.resolutionItems);
    SettingIndex index(doc, resolutions.plain ? list : QDomElement());
    loadList(
        index.find(QStringLiteral("depth")), state.depthItems, state.depthIndex,
        [](const QDomElement &item) { return item.attribute(kValue) + QStringLiteral(" bits"); });

    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        const QDomElement element = index.find(tagString(kSwitches[i].tag));
        state.switches[i] = !element.isNull() && element.attribute(kValue) == QLatin1String("1");
    }

    const QString stereo = index.find(QStringLiteral("stereo_mode")).attribute(kValue);
    for (const StereoMode &mode : kStereoModes) {
        if (tagString(mode.name) == stereo) {
            state.stereoMode = stereo;
            break;
        }
    }
    return {std::move(state), std::move(resolutions), std::move(index)};
}

DialogState dialogStateFrom(const QDomDocument &doc)
{
    return loadSettingsFrom(doc).state;
}

void storeDialogState(const DialogState &state, QDomDocument &doc)
{
    // Only attributes change here: the index stays true to the tree throughout.
    storeDialogState(state, SettingIndex(doc));
}

void storeDialogState(const DialogState &state, const SettingIndex &index)
{
    storeValue(index, QStringLiteral("resolution"), QString::number(state.resolutionIndex, 10));
    storeValue(index, QStringLiteral("depth"), QString::number(state.depthIndex, 10));
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        storeValue(index, tagString(kSwitches[i].tag),
                   state.switches[i] ? QStringLiteral("1") : QStringLiteral("0"));
    }
    storeValue(index, QStringLiteral("stereo_mode"), state.stereoMode);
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
