#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a function once, soon after a window's first paint has gone to the screen: for work that
// the window does not need to be seen, and that would otherwise make it seen later. Goes with
// the window.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, std::function<void()> then);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> then;
};
