#include "forms/hiddenpagesfocusguard.h"

#include <QDialog>
#include <QEvent>
#include <QTabWidget>

HiddenPagesFocusGuard::HiddenPagesFocusGuard(QDialog *dialog, QTabWidget *tabs, QWidget *fallback)
    : QObject(dialog), dialog(dialog), tabs(tabs), fallback(fallback)
{
    dialog->installEventFilter(this);
    update();
}

bool HiddenPagesFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dialog && event->type() == QEvent::Resize)
        update();
    return false;
}

void HiddenPagesFocusGuard::update()
{
    updateFocus();
    // Wholly below the visible area, the pages are no part of what the dialog shows, to the
    // eye or to a screen reader. Hidden after updateFocus() has taken the focus out of them,
    // so that it goes where the guard says and not to the next widget in the chain.
    const bool below = tabs->y() >= dialog->height();
    if (below == tabs->isVisibleTo(dialog))
        tabs->setVisible(!below);
}

void HiddenPagesFocusGuard::updateFocus()
{
    const bool hidden = tabs->geometry().bottom() >= dialog->height();
    if (hidden == pagesHidden)
        return;
    pagesHidden = hidden;
    if (!hidden) {
        // The tab widget first: it hands its policy on to its tab bar.
        for (const auto &[widget, policy] : std::as_const(withdrawn)) {
            if (widget)
                widget->setFocusPolicy(policy);
        }
        withdrawn.clear();
        return;
    }
    QList<QWidget *> widgets = tabs->findChildren<QWidget *>();
    widgets.prepend(tabs);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->focusPolicy() != Qt::NoFocus)
            withdrawn.append({widget, widget->focusPolicy()});
    }
    for (const auto &entry : std::as_const(withdrawn))
        entry.first->setFocusPolicy(Qt::NoFocus);
    if (QWidget *focused = dialog->focusWidget(); focused && tabs->isAncestorOf(focused))
        fallback->setFocus(Qt::OtherFocusReason);
}
