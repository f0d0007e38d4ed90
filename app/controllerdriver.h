#pragma once

#include "probe/controllerinput.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QFocusFrame;

// Drives the dialog from the controller bridge's socket: directions, A and B as the keys of
// controllerkeys.h, Start as "Go !!" and the shoulders as the pages, from anywhere in the
// dialog. While the controller is in use (until a key or a click of a keyboard or mouse), the
// toolkit's focus frame shows where the focus is. Without a controller it only waits on the
// socket; a bridge that ends or hangs leaves the dialog as it is.
class ControllerDriver : public QObject
{
public:
    // channel stays the caller's to close, after the dialog has gone.
    ControllerDriver(QDialog *dialog, int channel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void act(ControllerAction action);
    void setInUse(bool inUse);

    QDialog *dialog;
    // Made at the controller's first use; it may go with the widget it was last moved into.
    QPointer<QFocusFrame> frame;
    bool inUse = false;
};
