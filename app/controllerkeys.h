#pragma once

// What a controller's direction, A or B does in the dialog: the key a keyboard player would
// press there, so that the toolkit's own focus chain, lists, buttons and tab bar do the rest.
#include "probe/controllerinput.h"

#include <QKeyCombination>

class QWidget;

// The key for action where focused has the focus, inside a combo box's open list when
// listOpen; none (Qt::Key_unknown) where the action has no key there, and for Start and the
// shoulders, which are no key's.
QKeyCombination controllerKey(ControllerAction action, const QWidget *focused, bool listOpen);
