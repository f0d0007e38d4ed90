#include "forms/gamestarterform.h"

#include "files/safefile.h"
#include "forms/hiddenpagesfocusguard.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <memory>

namespace {

const QString kSplashFile = QStringLiteral("splash.png");

// The widgets the form file places: the dialog's children and the children of the tab pages,
// each with a name of the form's. Qt's inner parts of a widget are named qt_* or not at all,
// and the pages are sized by their tab widget.
QList<QWidget *> placedWidgets(QDialog *dialog)
{
    const auto formChildren = [](QWidget *parent) {
        QList<QWidget *> children;
        for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"))
                children << child;
        }
        return children;
    };
    QList<QWidget *> placed;
    for (QWidget *child : formChildren(dialog)) {
        placed << child;
        if (auto *tabs = qobject_cast<QTabWidget *>(child)) {
            for (int page = 0; page < tabs->count(); ++page)
                placed << formChildren(tabs->widget(page));
        }
    }
    return placed;
}

// The width a combo box needs to show text whole, asked of a stand-in that shares its
// parent's font and style.
int comboWidthFor(const QComboBox *combo, const QString &text)
{
    const std::unique_ptr<QComboBox> probe(new QComboBox(combo->parentWidget()));
    probe->addItem(text);
    return probe->sizeHint().width();
}

// The width a push button needs for its text inside the style's frame and margins. Unlike
// sizeHint() it leaves out the style's preferred minimum width for a button with text, which
// asks nothing of the text: "Go !!" fits its 77 pixels in any small font.
int pushButtonTextWidth(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    if (button->autoDefault() || button->isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
}

// The width a widget needs to show its text whole; 0 for one without a text of its own. A
// box's widest entry is given by the form as its sampleText.
int neededWidth(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return pushButtonTextWidth(button);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->sizeHint().width();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        const QString sample = combo->property("sampleText").toString();
        return sample.isEmpty() ? 0 : comboWidthFor(combo, sample);
    }
    // Tabs that do not fit would hide behind scroll buttons.
    if (const auto *tabs = qobject_cast<const QTabWidget *>(widget))
        return tabs->tabBar()->sizeHint().width();
    return 0;
}

// The geometry was drawn for a narrow dialog font: the smallest factor >= 1 by which its
// widths must grow so that every text shows whole in the font the platform gives.
double textFitFactor(const QList<QWidget *> &placed)
{
    double factor = 1.0;
    for (const QWidget *widget : placed)
        factor = std::max(factor, double(neededWidth(widget)) / widget->width());
    return factor;
}

// Widens every x and width by factor; heights and y values stay as drawn.
void widen(const QList<QWidget *> &placed, QDialog *dialog, double factor)
{
    const auto scaled = [factor](int value) { return qRound(value * factor); };
    for (QWidget *widget : placed) {
        const QRect g = widget->geometry();
        // x -1 pulls a page's frame under the tab widget's border: an offset, not a distance.
        const int x = g.x() < 0 ? g.x() : scaled(g.x());
        widget->setGeometry(x, g.y(), scaled(g.width()), g.height());
    }
    const int width = scaled(dialog->width());
    dialog->setMinimumSize(width, dialog->minimumHeight());
    dialog->setMaximumSize(width, dialog->maximumHeight());
    dialog->resize(width, dialog->height());
}

} // namespace

void setupForm(GameStarterForm &f, QDialog *dialog)
{
    f.setupUi(dialog);
    f.credit->document()->setMetaInformation(QTextDocument::DocumentTitle, QString());
    // One decode, of a file of bounded size, serves the icon and the banner.
    const QPixmap splash = QPixmap::fromImage(files::readImageFile(kSplashFile));
    dialog->setWindowIcon(QIcon(splash));
    f.label->setPixmap(splash);

    const QList<QWidget *> placed = placedWidgets(dialog);
    if (const double factor = textFitFactor(placed); factor > 1.0) {
        widen(placed, dialog, factor);
        // The picture keeps its size: centred, it leaves no bare strip on one side only.
        if (!splash.isNull() && splash.width() < f.label->width())
            f.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    new HiddenPagesFocusGuard(dialog, f.tab_6, f.moreOptions);
}
