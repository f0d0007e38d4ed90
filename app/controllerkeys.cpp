#include "app/controllerkeys.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTabBar>

QKeyCombination controllerKey(ControllerAction action, const QWidget *focused, bool listOpen)
{
    const bool left = action == ControllerAction::Left;
    switch (action) {
    case ControllerAction::Up:
        return listOpen ? Qt::Key_Up : Qt::ShiftModifier | Qt::Key_Backtab;
    case ControllerAction::Down:
        return listOpen ? Qt::Key_Down : Qt::Key_Tab;
    case ControllerAction::Left:
    case ControllerAction::Right:
        // A closed combo box steps its entries with the vertical arrows only; on a check box
        // or a button the arrows would move the focus, which up and down do; an open list
        // has the focus in its own view.
        if (qobject_cast<const QComboBox *>(focused))
            return left ? Qt::Key_Up : Qt::Key_Down;
        if (qobject_cast<const QTabBar *>(focused) || qobject_cast<const QRadioButton *>(focused))
            return left ? Qt::Key_Left : Qt::Key_Right;
        return Qt::Key_unknown;
    case ControllerAction::Accept:
        return listOpen ? Qt::Key_Return : Qt::Key_Space;
    case ControllerAction::Back:
        return Qt::Key_Escape;
    default:
        return Qt::Key_unknown;
    }
}
