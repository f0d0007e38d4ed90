#include "forms/formaccessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QWindow>

namespace {

const char *const kLastRow = "gamestarterLastRow";

class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        // What the box is for, then what it holds: a screen reader says both on focus, and
        // reads the name again when the value changes.
        if (t == QAccessible::Name && !combo()->currentText().isEmpty())
            return combo()->accessibleName() + QStringLiteral(": ") + combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The list it opens, as Qt's own interface has it, while it is open: closed, its current
    // entry would go on reporting the focus.
    int childCount() const override { return combo()->view()->isVisible() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && childCount() == 1
                   ? QAccessible::queryAccessibleInterface(combo()->view())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
};

// A dialog whose hidden children are no part of its tree.
class ShownChildrenDialog : public QAccessibleWidget
{
public:
    explicit ShownChildrenDialog(QDialog *dialog) : QAccessibleWidget(dialog, QAccessible::Dialog)
    {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        // One snapshot serves both the range check and the lookup. An index counts shown children
        // only: with A, a hidden B and C, index 1 is C.
        const QList<QWidget *> children = shownChildren();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // An interface without a widget behind it casts to null, which is never in the list, so
        // the result is -1.
        return int(shownChildren().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> shown;
        for (QWidget *child : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // isHidden() asks for the child's own state. isVisible() would also be false for each
            // child while the dialog itself is hidden, and the list would come out empty.
            if (!child->isWindow() && !child->isHidden())
                shown << child;
        }
        return shown;
    }
};

// A widget that hands the focus on and is not said to have it itself: the tab widget and a
// text browser's viewport, which Qt reports focused whenever the widget they hand the focus on
// to has it, and the tab bar, whose current tab has it. Unless it is given a role of its own, it
// is announced as nothing: the stack of the pages would be read out as a "layered pane".
class PlainContainer : public QAccessibleWidget
{
public:
    explicit PlainContainer(QWidget *widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

// One tab of a tab bar. Qt's own tab reports the focus whenever it is the current tab, so a
// screen reader would hear two focused objects; this one has it only while the bar has.
class BarTab : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    BarTab(QTabBar *bar, int index) : bar(bar), index(index) {}

    // The bar pointer clears itself when the bar is destroyed, and the index can outlast its tab:
    // index 2 is invalid once two tabs are left. Methods that read the tab check this first.
    bool isValid() const override { return bar && index < bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return bar ? bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(bar.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return bar->tabText(index).remove(u'&');
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = bar->tabRect(index);
        return {bar->mapToGlobal(tab.topLeft()), tab.size()};
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.selected = index == bar->currentIndex();
        state.focusable = bar->focusPolicy() != Qt::NoFocus;
        state.focused = state.selected && bar->hasFocus();
        state.disabled = !bar->isTabEnabled(index);
        state.invisible = !bar->isVisible() || !bar->rect().intersects(bar->tabRect(index));
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid())
            bar->setCurrentIndex(index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> bar;
    int index;
};

class TabBarOfTabs : public PlainContainer
{
public:
    explicit TabBarOfTabs(QTabBar *bar) : PlainContainer(bar, QAccessible::PageTabList) {}
    ~TabBarOfTabs() override
    {
        for (const QAccessible::Id id : std::as_const(tabs))
            QAccessible::deleteAccessibleInterface(id);
    }
    TabBarOfTabs(const TabBarOfTabs &) = delete;
    TabBarOfTabs &operator=(const TabBarOfTabs &) = delete;

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (const auto found = tabs.constFind(index); found != tabs.constEnd())
            return QAccessible::accessibleInterface(found.value());
        auto *tab = new BarTab(bar(), index);
        // Registering hands the interface to Qt's cache, which owns it from then on; only the id
        // is kept here.
        tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Finds only tabs that child() has already made; any other interface gives -1.
        for (auto it = tabs.constBegin(); it != tabs.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        // Without a current tab the index is -1, which child() turns into null.
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }
    mutable QHash<int, QAccessible::Id> tabs;
};

// A button that unfolds the dialog: expandable, and expanded while the dialog is taller than
// folded.
class UnfoldButton : public QAccessibleWidget
{
public:
    explicit UnfoldButton(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::PushButton)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->window()->height() > button()->window()->minimumHeight();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// Where the focus goes, what a screen reader hears follows. The tab bar's own focus event
// names the bar alone: its current tab is said to have the focus right after, so that entering
// the bar says which page is shown. An item view's current row reports the focus whatever has
// it: a view that loses the focus keeps no current row, and gets it back with the focus. Not a
// combo box's list, which picks its current row as it closes, and is out of the tree closed.
void followFocus(QWidget *old, QWidget *now)
{
    const auto inDialog = [](QWidget *widget) {
        auto *view = qobject_cast<QAbstractItemView *>(widget);
        return view && view->selectionModel() && view->window()->windowType() != Qt::Popup
                   ? view
                   : nullptr;
    };
    if (QAbstractItemView *view = inDialog(old)) {
        view->setProperty(kLastRow, QPersistentModelIndex(view->currentIndex()));
        view->selectionModel()->clearCurrentIndex();
    }
    if (QAbstractItemView *view = inDialog(now)) {
        if (const auto row = view->property(kLastRow).value<QPersistentModelIndex>(); row.isValid())
            view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
    if (auto *bar = qobject_cast<QTabBar *>(now)) {
        QMetaObject::invokeMethod(
            bar,
            [bar] {
                if (!bar->hasFocus())
                    return;
                QAccessibleEvent event(bar, QAccessible::Focus);
                event.setChild(bar->currentIndex());
                QAccessible::updateAccessibility(&event);
            },
            Qt::QueuedConnection);
    }
}

QAccessibleInterface *formInterface(const QString &className, QObject *object)
{
    if (className == u"QComboBox") {
        auto *combo = static_cast<QComboBox *>(object);
        if (!combo->accessibleName().isEmpty() && !combo->isEditable())
            return new NamedComboBox(combo);
    }
    if (className == u"QTabBar")
        return new TabBarOfTabs(static_cast<QTabBar *>(object));
    if (className == u"QDialog")
        return new ShownChildrenDialog(static_cast<QDialog *>(object));
    if (className == u"QTabWidget" || className == u"QStackedWidget" ||
        (className == u"QWidget" && static_cast<QWidget *>(object)->focusProxy()))
        return new PlainContainer(static_cast<QWidget *>(object));
    if (className == u"QPushButton" && object->objectName() == u"moreOptions")
        return new UnfoldButton(static_cast<QAbstractButton *>(object));
    return nullptr;
}

} // namespace

void installFormAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(formInterface);
        QObject::connect(qApp, &QApplication::focusChanged, followFocus);
        installed = true;
    }
}
