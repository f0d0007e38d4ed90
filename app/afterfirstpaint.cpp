#include "app/afterfirstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget *window, std::function<void()> then)
    : QObject(window), then(std::move(then))
{
    window->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The window's paint event comes first, its children's and the flush to the screen
        // after it, in the same pass: once that has returned, the paint is on the screen.
        QTimer::singleShot(0, this, [this] {
            then();
            deleteLater();
        });
    }
    return false;
}
