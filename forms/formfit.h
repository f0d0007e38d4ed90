#pragma once

#include <QSize>

class QDialog;
class QWidget;
struct GameStarterForm;

// The size a dialog may take on its screen: the screen's available area less what a window
// manager's frame around it usually takes.
QSize roomOnScreen(const QWidget *dialog);

// Fits the form's geometry, drawn in the pixels of a narrow font, to the font the widgets have
// now: each widget grows as much as its own text needs, across and down, and the rows and
// columns pack behind it. A font in which every text fits the drawn pixels leaves the geometry
// exactly as drawn. Where the dialog would still be wider than room, the pages with two columns
// of choices put them in one. Sets the dialog's folded size (its minimum) and unfolded size
// (its maximum) and leaves it folded.
void fitFormToFont(GameStarterForm &form, QDialog *dialog, QSize room);
