/*
 * Finds texts that do not fit, without painting anything: it compares rectangles computed from the
 * style and the font metrics, so the layout must have its final sizes before the call. For each
 * descendant of the window, shownTexts asks the style where a text belongs and laidOut places its
 * line and glyphs there. visibleInWindow then clips the glyphs to the widget and its ancestors,
 * and cutTexts reports a text whose line leaves its rectangle or whose glyphs lose a part. Widgets
 * other than the buttons, combo boxes and tab bars handled here yield no texts.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QTabBar>

namespace {

// What the widget and its ancestors up to window leave visible of rect (in widget's
// coordinates), in window's coordinates.
QRect visibleInWindow(const QWidget *widget, const QWidget *window, QRect rect)
{
    rect = QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    // Each step clips to one widget and its parent, up to and including the window's own
    // rectangle. Glyphs 30 wide that start at x 90 of a widget 100 wide keep 10.
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        const QRect inParent = parent == window
                                   ? window->rect()
                                   : QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
        rect &= QRect(w->mapTo(window, QPoint(0, 0)), w->size()) & inParent;
    }
    return rect;
}

struct ShownText
{
    QString text;
    QRect textRect; // the style's rectangle for it
    QRect line;     // the line of text as the style lays it out in textRect
    QRect glyphs;   // what its glyphs cover
};

// Where the style's drawItemText puts the text inside textRect, in widget's coordinates.
ShownText laidOut(const QWidget *widget, const QRect &textRect, int alignment, const QString &text)
{
    const QFontMetrics metrics = widget->fontMetrics();
    // For a text that is too long this comes out larger than textRect, which is what cutTexts
    // looks for. The enabled state is passed because a style may give etched disabled text extra
    // room.
    const QRect line =
        widget->style()->itemTextRect(metrics, textRect, alignment, widget->isEnabled(), text);
    // The tight rectangle is relative to the baseline, with a negative top for glyphs above it.
    // With a line top of 5, an ascent of 12 and a tight top of -9, the glyphs start at y 8.
    return {text, textRect, line,
            metrics.tightBoundingRect(text).translated(line.left(), line.top() + metrics.ascent())};
}

QList<ShownText> shownTexts(const QWidget *widget)
{
    const QStyle *style = widget->style();
    QList<ShownText> shown;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // These are the values for a push button; the branches below replace them for check boxes
        // and radio buttons and leave out other kinds, such as tool buttons.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (qobject_cast<const QCheckBox *>(button)) {
            element = QStyle::SE_CheckBoxContents;
            alignment = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
        } else if (qobject_cast<const QRadioButton *>(button)) {
            element = QStyle::SE_RadioButtonContents;
            alignment = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
        } else if (!qobject_cast<const QPushButton *>(button)) {
            return {};
        }
        QRect rect = style->subElementRect(element, &option, button);
        // Around a push button's text the style keeps the room its size hint adds to a text,
        // not just its frame.
        if (element == QStyle::SE_PushButtonContents) {
            QStyleOptionButton bare = option;
            bare.text.clear(); // with a text, the hint has a minimum width of its own
            // The hint for empty contents is frame plus room, so the frame's width is taken off.
            // If the hint is 24, the button 100 wide and its contents 92, the frame takes 8 and
            // the room is 16.
            const int room =
                style->sizeFromContents(QStyle::CT_PushButton, &bare, QSize(0, 0), button).width() -
                (button->width() - rect.width());
            // The right side takes the odd pixel, so exactly room is removed: 5 becomes 2 on the
            // left and 3 on the right.
            rect.adjust(room / 2, 0, -(room - room / 2), 0);
        }
        shown.append(laidOut(button, rect, alignment, button->text()));
    } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        if (combo->currentText().isEmpty())
            return {};
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        const QRect rect = style->subControlRect(QStyle::CC_ComboBox, &option,
                                                 QStyle::SC_ComboBoxEditField, combo);
        // Qt's common style draws the current text one pixel in from either side of the edit
        // field, so a field 80 wide has room for 78.
        shown.append(laidOut(combo, rect.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             combo->currentText()));
    } else if (const auto *bar = qobject_cast<const QTabBar *>(widget)) {
        // Tabs that are not current are measured too, each with its own option, since text and
        // rectangle differ from tab to tab.
        for (int i = 0; i < bar->count(); ++i) {
            QStyleOptionTab option;
            option.initFrom(bar);
            option.shape = bar->shape();
            option.text = bar->tabText(i);
            option.rect = bar->tabRect(i);
            option.documentMode = bar->documentMode();
            const QRect rect = style->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
            shown.append(laidOut(bar, rect, Qt::AlignCenter | Qt::TextShowMnemonic, option.text));
        }
    }
    return shown;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QStringList cutTexts(const QWidget *window)
{
    QStringList cut;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        // Asks whether the widget would show if window did, so window itself need not be on
        // screen.
        if (!widget->isVisibleTo(window))
            continue;
        for (const ShownText &shown : shownTexts(widget)) {
            const QRect visible = visibleInWindow(widget, window, shown.glyphs);
            const QRect inWindow(widget->mapTo(window, shown.glyphs.topLeft()),
                                 shown.glyphs.size());
            // Stays empty for a text that fits. The line is checked first, so a text that fails
            // both checks is listed once, with that reason.
            QString why;
            // A line longer than its rectangle is elided or runs over the widget's frame.
            if (!shown.textRect.contains(shown.line))
                why = QStringLiteral("line %1 leaves the style's text rectangle %2")
                          .arg(describe(shown.line), describe(shown.textRect));
            else if (visible != inWindow)
                why = QStringLiteral("glyphs %1 of which %2 visible")
                          .arg(describe(inWindow), describe(visible));
            if (!why.isEmpty())
                cut << widget->objectName() + QStringLiteral(": \"") + shown.text +
                           QStringLiteral("\" ") + why;
        }
    }
    return cut;
}
