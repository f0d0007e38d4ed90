#pragma once

// The widget tree itself is gamestarterform.ui: one place for each widget's class, parent,
// geometry, texts and focus order. uic makes the record and its setupUi() from it.
#include "ui_gamestarterform.h"

class QDialog;

// References to the dialog's widgets, in creation order. It owns nothing: every widget
// belongs to its parent and dies with the dialog.
struct GameStarterForm : Ui::gameStarterClass
{
};

// Builds the widget tree on dialog with its texts and focus order, wires the dialog's slots by
// object name, shows the banner and fits the geometry to the platform's font.
void setupForm(GameStarterForm &form, QDialog *dialog);
