// Moves the user's choices between the settings document and the dialog's widgets.
#include "app/gamestarter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTextBrowser>

#include <array>
#include <utility>

using settings::findSetting;

namespace {

const QString kValue = QStringLiteral("value");

// The on/off options: the tag name is also the object name of the check box.
std::array<std::pair<QString, QCheckBox *>, 9> booleanBindings(const GameStarterForm &f)
{
    return {{
        {QStringLiteral("fullscreen"), f.fullscreen},
        {QStringLiteral("fixedtime"), f.fixedtime},
        {QStringLiteral("nomipmap"), f.nomipmap},
        {QStringLiteral("show_framerate"), f.show_framerate},
        {QStringLiteral("show_properties"), f.show_properties},
        {QStringLiteral("show_profile"), f.show_profile},
        {QStringLiteral("vertexarrays"), f.vertexarrays},
        {QStringLiteral("zandrel_material"), f.zandrel_material},
        {QStringLiteral("keep_console"), f.keep_console},
    }};
}

template <typename ItemText>
void fillCombo(QComboBox *combo, const QDomElement &list, ItemText itemText)
{
    if (list.isNull())
        return;
    for (QDomElement child = list.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        combo->addItem(itemText(child));
    // Not a base-10 number reads as 0; outside the list leaves no current item.
    combo->setCurrentIndex(list.attribute(kValue).toInt(nullptr, 10));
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

void GameStarter::loadSettings()
{
    fillCombo(form.resolution, findSetting(document, QStringLiteral("resolution")),
              [](const QDomElement &item) {
                  return item.attribute(QStringLiteral("x")) + QLatin1Char('x') +
                         item.attribute(QStringLiteral("y"));
              });
    fillCombo(
        form.depth, findSetting(document, QStringLiteral("depth")),
        [](const QDomElement &item) { return item.attribute(kValue) + QStringLiteral(" bits"); });

    for (const auto &[tag, box] : booleanBindings(form))
        loadCheckBox(tag, box);

    const QString stereo = findSetting(document, QStringLiteral("stereo_mode")).attribute(kValue);
    QRadioButton *const inLoadOrder[] = {form.nostereo,   form.hwpageflip, form.syncdoubling,
                                         form.sidebyside, form.anaglyph,   form.vinterlace};
    for (QRadioButton *button : inLoadOrder) {
        if (button->objectName() == stereo) {
            button->setChecked(true);
            break;
        }
    }
}

void GameStarter::loadCheckBox(const QString &tagName, QCheckBox *checkBox)
{
    const QDomElement element = findSetting(document, tagName);
    if (!element.isNull())
        checkBox->setChecked(element.attribute(kValue) == QLatin1String("1"));
}

void GameStarter::saveSettings()
{
    storeComboIndex(QStringLiteral("resolution"), form.resolution);
    storeComboIndex(QStringLiteral("depth"), form.depth);

    for (const auto &[tag, box] : booleanBindings(form))
        storeCheckBox(tag, box);

    QString stereo;
    const QRadioButton *const inSaveOrder[] = {form.hwpageflip, form.nostereo, form.syncdoubling,
                                               form.sidebyside, form.anaglyph, form.vinterlace};
    for (const QRadioButton *button : inSaveOrder) {
        if (button->isChecked()) {
            stereo = button->objectName();
            break;
        }
    }
    QDomElement stereoElement = findSetting(document, QStringLiteral("stereo_mode"));
    if (!stereoElement.isNull())
        stereoElement.setAttribute(kValue, stereo);

    writeSettingsFile();
}

void GameStarter::storeCheckBox(const QString &tagName, const QCheckBox *checkBox)
{
    QDomElement element = findSetting(document, tagName);
    if (!element.isNull())
        element.setAttribute(kValue,
                             checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void GameStarter::storeComboIndex(const QString &tagName, const QComboBox *comboBox)
{
    QDomElement element = findSetting(document, tagName);
    if (!element.isNull())
        element.setAttribute(kValue, QString::number(comboBox->currentIndex(), 10));
}

void GameStarter::showCredits()
{
    const QDomElement credits = findSetting(document, QStringLiteral("credits"));
    const QDomNode first = credits.firstChild();
    // The stored text changes only where it starts with character data. Then line feeds
    // become tabs in every piece of it, in place: a text split over several nodes is stored
    // back as it was read, less its line feeds, and never grows from run to run.
    if (first.isText() || first.isCDATASection())
        tabsForLineFeeds(credits);
    QString text;
    appendCharacterData(credits, text);
    form.credit->setText(text.replace(QLatin1Char('\n'), QLatin1Char('\t')));
}
