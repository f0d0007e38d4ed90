#include "forms/formfit.h"

#include "forms/gamestarterform.h"

#include <QDialog>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The form's margin left of its rows and above the pages' first rows; the pages keep it below
// their last rows and right of their longest texts too.
constexpr int kMargin = 10;
// The least room between the longest text of a column and the next column.
constexpr int kColumnGap = 10;
// What a window manager's frame usually takes around a dialog: its borders and title bar.
constexpr QSize kFrameAllowance(16, 48);

QSize textSize(const QWidget *widget, const QString &text)
{
    return widget->fontMetrics().size(Qt::TextShowMnemonic, text);
}

// How much of a rectangle of that size the style leaves around the text rectangle inside it.
QSize frameAround(const QRect &outer, const QRect &inner)
{
    return outer.size() - inner.size();
}

// A push button's text lies in the style's contents rectangle. Unlike sizeHint() the width
// leaves out the style's preferred minimum for a button with text, which asks nothing of the
// text: "Go !!" fits its drawn pixels in any small font.
QSize pushButtonNeed(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    if (button->autoDefault() || button->isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QSize text = textSize(button, button->text());
    const int width =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
    option.rect = QRect(0, 0, width, 100);
    const QSize around =
        frameAround(option.rect, button->style()->subElementRect(QStyle::SE_PushButtonContents,
                                                                 &option, button));
    return {width, text.height() + around.height()};
}

// A check box or radio button: its indicator, then its text in the style's contents rectangle,
// centred down its height.
QSize indicatorButtonNeed(const QAbstractButton *button, bool exclusive)
{
    const QStyle *style = button->style();
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(0, 0, 100, 100);
    const QRect contents = style->subElementRect(
        exclusive ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
    const int indicator = style->pixelMetric(exclusive ? QStyle::PM_ExclusiveIndicatorHeight
                                                       : QStyle::PM_IndicatorHeight,
                                             nullptr, button);
    const QSize text = textSize(button, button->text());
    return {text.width() + frameAround(option.rect, contents).width(),
            std::max(indicator, text.height())};
}

// A combo box's widest entry is given by the form as its sampleText; the box's own entries
// come later, from the settings and the probe. Its text lies in the style's edit field, one
// pixel in from either side.
QSize comboNeed(const QComboBox *combo)
{
    const QString sample = combo->property("sampleText").toString();
    if (sample.isEmpty())
        return {};
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = sample;
    option.rect = QRect(0, 0, 100, 100);
    const QSize around = frameAround(
        option.rect, combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, combo));
    return textSize(combo, sample) + around + QSize(2, 0);
}

// The size a widget needs to show its text whole; empty for one without a text of its own.
QSize neededSize(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return pushButtonNeed(button);
    if (const auto *button = qobject_cast<const QRadioButton *>(widget))
        return indicatorButtonNeed(button, true);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return indicatorButtonNeed(button, false);
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return comboNeed(combo);
    return {};
}

struct Cell
{
    QWidget *widget;
    QRect drawn; // where the form puts it, or where it goes when its page is one column
    QSize need;
    QRect placed;
};

// What a set of cells takes once placed.
struct Extent
{
    int right = 0;     // of the widgets
    int textRight = 0; // of the widgets as wide as their texts need
    int bottom = 0;
};

std::vector<int> distinctSorted(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::size_t indexIn(const std::vector<int> &values, int value)
{
    return std::size_t(std::lower_bound(values.begin(), values.end(), value) - values.begin());
}

// The distinct x and y values the cells are drawn at, each sorted: the grid's columns and rows.
std::pair<std::vector<int>, std::vector<int>> drawnGrid(const std::vector<Cell> &cells)
{
    std::vector<int> xs;
    std::vector<int> ys;
    for (const Cell &cell : cells) {
        xs.push_back(cell.drawn.x());
        ys.push_back(cell.drawn.y());
    }
    return {distinctSorted(xs), distinctSorted(ys)};
}

// Places cells on the grid the form draws them on: a column for each drawn x, a row for each
// drawn y. A column or row keeps its drawn place and pitch while its texts fit; one whose text
// needs more grows, and those after it move on by as much, keeping their drawn gap (at least
// kColumnGap between columns).
Extent packGrid(std::vector<Cell> &cells)
{
    const auto [xs, ys] = drawnGrid(cells);
    std::vector<int> drawnWidth(xs.size()), needWidth(xs.size());
    std::vector<int> drawnHeight(ys.size()), needHeight(ys.size());
    for (const Cell &cell : cells) {
        const std::size_t column = indexIn(xs, cell.drawn.x());
        const std::size_t row = indexIn(ys, cell.drawn.y());
        drawnWidth[column] = std::max(drawnWidth[column], cell.drawn.width());
        needWidth[column] = std::max(needWidth[column], cell.need.width());
        drawnHeight[row] = std::max(drawnHeight[row], cell.drawn.height());
        needHeight[row] = std::max(needHeight[row], cell.need.height());
    }
    std::vector<int> x(xs.size()), y(ys.size());
    x[0] = xs[0];
    for (std::size_t c = 1; c < xs.size(); ++c) {
        const int pitch = xs[c] - xs[c - 1];
        const int gap = std::max(pitch - drawnWidth[c - 1], kColumnGap);
        x[c] = x[c - 1] + std::max(pitch, needWidth[c - 1] + gap);
    }
    y[0] = ys[0];
    for (std::size_t r = 1; r < ys.size(); ++r) {
        const int pitch = ys[r] - ys[r - 1];
        const int gap = std::max(pitch - drawnHeight[r - 1], 0);
        y[r] = y[r - 1] + std::max(pitch, needHeight[r - 1] + gap);
    }
    Extent extent;
    for (Cell &cell : cells) {
        const std::size_t column = indexIn(xs, cell.drawn.x());
        const std::size_t row = indexIn(ys, cell.drawn.y());
        cell.placed = QRect(x[column], y[row], std::max(cell.drawn.width(), cell.need.width()),
                            std::max(cell.drawn.height(), needHeight[row]));
        extent.right = std::max(extent.right, cell.placed.right() + 1);
        extent.textRight = std::max(extent.textRight, cell.placed.x() + cell.need.width());
        extent.bottom = std::max(extent.bottom, cell.placed.bottom() + 1);
    }
    return extent;
}

// The page's columns one below the other, in the order of the columns, at the first
// column's x.
void stackColumns(std::vector<Cell> &cells)
{
    const auto [xs, ys] = drawnGrid(cells);
    const int pitch = ys.size() > 1 ? ys[1] - ys[0] : 0;
    const int span = ys.back() - ys.front() + pitch;
    for (Cell &cell : cells) {
        const int column = int(indexIn(xs, cell.drawn.x()));
        cell.drawn.moveTo(xs.front(), cell.drawn.y() + column * span);
    }
}

// How much of the tab widget, at that size, the tab bar and the frame take from its pages.
QSize pageOverhead(const QTabWidget *tabs, QSize size)
{
    QStyleOptionTabWidgetFrame option;
    option.initFrom(tabs);
    option.rect = QRect(QPoint(), size);
    option.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    option.shape = tabs->tabBar()->shape();
    option.tabBarSize = tabs->tabBar()->sizeHint();
    return frameAround(
        option.rect, tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, tabs));
}

// The form's children of parent that it places: Qt's inner parts of a widget are named qt_*
// or not at all.
QList<QWidget *> formChildren(const QWidget *parent)
{
    QList<QWidget *> children;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"))
            children << child;
    }
    return children;
}

std::vector<Cell> cellsOf(const QList<QWidget *> &widgets)
{
    std::vector<Cell> cells;
    for (QWidget *widget : widgets)
        cells.push_back({widget, widget->geometry(), neededSize(widget), {}});
    return cells;
}

struct Page
{
    std::vector<Cell> choices; // its buttons, on a grid
    std::vector<Cell> frames;  // a list or browser that fills it
};

// Every placement of one fit, decided before any widget moves.
struct Plan
{
    std::vector<Cell> mainRow;
    std::vector<Page> pages;
    QRect tabs;
    QSize folded;
    QSize unfolded;
};

Plan planFit(const GameStarterForm &f, const QDialog *dialog, const std::vector<Cell> &mainRow,
             const std::vector<Page> &drawnPages, bool oneColumn)
{
    Plan plan{mainRow, drawnPages, {}, {}, {}};
    const QRect drawnTabs = f.tab_6->geometry();
    const QSize drawnFolded = dialog->minimumSize();
    const QSize drawnUnfolded = dialog->maximumSize();
    int drawnMainRight = 0;
    int drawnMainBottom = 0;
    for (const Cell &cell : mainRow) {
        drawnMainRight = std::max(drawnMainRight, cell.drawn.right() + 1);
        drawnMainBottom = std::max(drawnMainBottom, cell.drawn.bottom() + 1);
    }
    const Extent main = packGrid(plan.mainRow);

    // The pages need room for their fullest one; the form's pages are drawn with that room.
    QSize pageNeed;
    QSize drawnPageNeed;
    for (Page &page : plan.pages) {
        if (page.choices.empty())
            continue;
        for (const Cell &cell : page.choices)
            drawnPageNeed.setHeight(std::max(drawnPageNeed.height(), cell.drawn.bottom() + 1));
        if (oneColumn)
            stackColumns(page.choices);
        const Extent extent = packGrid(page.choices);
        pageNeed = pageNeed.expandedTo(
            {std::max(extent.right, extent.textRight + kMargin), extent.bottom + kMargin});
    }
    drawnPageNeed.rheight() += kMargin;
    const QSize overhead = pageOverhead(f.tab_6, drawnTabs.size());
    QSize tabs = drawnTabs.size().expandedTo(pageNeed + overhead);
    // Tabs that do not fit would hide behind scroll buttons.
    tabs.setWidth(std::max(tabs.width(), f.tab_6->tabBar()->sizeHint().width()));

    plan.folded.setHeight(main.bottom + drawnFolded.height() - drawnMainBottom);
    plan.tabs = QRect(
        QPoint(drawnTabs.x(), plan.folded.height() + drawnTabs.y() - drawnFolded.height()), tabs);
    plan.unfolded.setHeight(plan.tabs.bottom() + 1 + drawnUnfolded.height() - drawnTabs.bottom() -
                            1);
    const int width =
        std::max({drawnFolded.width(), main.right + drawnFolded.width() - drawnMainRight,
                  plan.tabs.right() + 1 + drawnFolded.width() - drawnTabs.right() - 1});
    plan.folded.setWidth(width);
    plan.unfolded.setWidth(width);

    // A list or browser that fills its page grows as the page grows past the room its choices
    // were drawn in, but no more than the tab widget grew: a tab bar shorter than the drawing's
    // leaves a taller page, and the frame as drawn.
    const QSize pageSize = tabs - overhead;
    const QSize growth(
        tabs.width() - drawnTabs.width(),
        std::min(pageSize.height() - drawnPageNeed.height(), tabs.height() - drawnTabs.height()));
    for (Page &page : plan.pages) {
        for (Cell &cell : page.frames)
            cell.placed = QRect(cell.drawn.topLeft(), cell.drawn.size() + growth);
    }
    return plan;
}

void apply(const Plan &plan, GameStarterForm &f, QDialog *dialog)
{
    for (const Cell &cell : plan.mainRow)
        cell.widget->setGeometry(cell.placed);
    for (const Page &page : plan.pages) {
        for (const Cell &cell : page.choices)
            cell.widget->setGeometry(cell.placed);
        for (const Cell &cell : page.frames)
            cell.widget->setGeometry(cell.placed);
    }
    f.tab_6->setGeometry(plan.tabs);
    const QRect banner = f.label->geometry();
    f.label->setGeometry(banner.x(), banner.y(), plan.folded.width(), banner.height());
    dialog->setMinimumSize(plan.folded);
    dialog->setMaximumSize(plan.unfolded);
    dialog->setSizeIncrement(0, plan.unfolded.height() - plan.folded.height());
    dialog->resize(plan.folded);
}

// The size the dialog may take on its screen: the screen's available area less what a window
// manager's frame around it usually takes.
QSize roomOnScreen(const QWidget *dialog)
{
    const QScreen *screen = dialog->screen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return screen->availableGeometry().size() - kFrameAllowance;
}

} // namespace

void fitFormToFont(GameStarterForm &f, QDialog *dialog)
{
    QList<QWidget *> mainWidgets = formChildren(dialog);
    mainWidgets.removeOne(f.tab_6);
    mainWidgets.removeOne(f.label);
    const std::vector<Cell> mainRow = cellsOf(mainWidgets);
    std::vector<Page> pages;
    for (int index = 0; index < f.tab_6->count(); ++index) {
        Page page;
        for (Cell &cell : cellsOf(formChildren(f.tab_6->widget(index)))) {
            if (qobject_cast<QAbstractButton *>(cell.widget))
                page.choices.push_back(cell);
            else
                page.frames.push_back(cell);
        }
        pages.push_back(std::move(page));
    }
    Plan plan = planFit(f, dialog, mainRow, pages, false);
    if (plan.folded.width() > roomOnScreen(dialog).width())
        plan = planFit(f, dialog, mainRow, pages, true);
    apply(plan, f, dialog);
}
