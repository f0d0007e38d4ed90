#pragma once

class QDialog;
struct GameStarterForm;

// Fits the form's geometry, drawn in the pixels of a narrow font, to the font the widgets have
// now: each widget grows as much as its own text needs, across and down, and the rows and
// columns pack behind it. A font in which every text fits the drawn pixels leaves the geometry
// exactly as drawn. Where the dialog would still be wider than its screen's available area (less
// a window manager's frame), the pages with two columns of choices put them in one. Sets the
// dialog's folded size (its minimum) and unfolded size (its maximum) and leaves it folded.
void fitFormToFont(GameStarterForm &form, QDialog *dialog);
