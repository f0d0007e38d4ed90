#include "app/controllerdriver.h"

#include "app/controllerkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>

#include <cerrno>

#include <unistd.h>

namespace {

// A tab bar lies on its tab widget's edge, which would cut its ring: the tab widget gets it.
QWidget *framed(QWidget *focused)
{
    return qobject_cast<QTabBar *>(focused) ? focused->parentWidget() : focused;
}

} // namespace

ControllerDriver::ControllerDriver(QDialog *dialog, int channel) : QObject(dialog), dialog(dialog)
{
    if (channel < 0)
        return;
    auto *notifier = new QSocketNotifier(channel, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, channel] {
        // One action a call: one that opens a message box leaves the next to the box's own
        // event loop, in order.
        char byte = 0;
        const ssize_t got = ::read(channel, &byte, 1);
        if (got == 1) {
            act(ControllerAction(byte));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The bridge has ended, and the controller with it.
            notifier->setEnabled(false);
            setInUse(false);
        }
    });
}

void ControllerDriver::act(ControllerAction action)
{
    setInUse(true);
    QWidget *list = QApplication::activePopupWidget();
    QWidget *focused = list ? list->focusWidget() : QApplication::focusWidget();
    if (const QKeyCombination key = controllerKey(action, focused, list);
        key.key() != Qt::Key_unknown) {
        const QPointer<QWidget> target(focused ? focused : dialog);
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
        if (target)
            QCoreApplication::sendEvent(target, &release);
        return;
    }
    // Start and the shoulders are the dialog's own, not a message box's over it.
    const bool start = action == ControllerAction::Start;
    const int page = action == ControllerAction::NextPage       ? 1
                     : action == ControllerAction::PreviousPage ? -1
                                                                : 0;
    if ((!start && page == 0) || QApplication::activeModalWidget())
        return;
    if (list)
        list->close();
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"));
    if (start)
        dialog->findChild<QAbstractButton *>(QStringLiteral("go"))->click();
    else if (tabs->isVisible()) // unfolded
        tabs->setCurrentIndex(tabs->currentIndex() + page);
}

void ControllerDriver::setInUse(bool use)
{
    if (use == inUse)
        return;
    inUse = use;
    if (!frame && use) {
        frame = new QFocusFrame(dialog);
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (inUse && frame)
                frame->setWidget(framed(now));
        });
    }
    if (frame)
        frame->setWidget(use ? framed(QApplication::focusWidget()) : nullptr);
}

bool ControllerDriver::eventFilter(QObject *, QEvent *event)
{
    // A keyboard's or a mouse's own events put the controller down; ours are not spontaneous.
    const QEvent::Type type = event->type();
    if (inUse && event->spontaneous() &&
        (type == QEvent::KeyPress || type == QEvent::MouseButtonPress))
        setInUse(false);
    return false;
}
