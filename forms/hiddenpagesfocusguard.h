#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <utility>

class QDialog;
class QTabWidget;
class QWidget;

// While the option pages lie below the visible area, Tab must not stop on anything in them:
// the folded dialog shows none of it. While they lie wholly below it, they are hidden. Watches
// the dialog's height, so it holds whichever way the dialog is folded or unfolded.
class HiddenPagesFocusGuard : public QObject
{
public:
    // fallback takes the focus when the pages fold away under it.
    HiddenPagesFocusGuard(QDialog *dialog, QTabWidget *tabs, QWidget *fallback);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void updateFocus();

    QDialog *dialog;
    QTabWidget *tabs;
    QWidget *fallback;
    bool pagesHidden = false;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> withdrawn;
};
