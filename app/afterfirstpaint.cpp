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
        // The window's paint event comes before its children's, and the toolkit sends the
        // picture to the display server after them, as its event loop goes round. Work run at
        // once from a zero timer came before that and held the picture back by a millisecond
        // or two (on two CPUs); a few milliseconds later, the picture is out.
        constexpr int kSettleMs = 10;
        QTimer::singleShot(kSettleMs, this, [this] {
            then();
            deleteLater();
        });
    }
    return false;
}
