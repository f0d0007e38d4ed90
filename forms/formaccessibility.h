#pragma once

// What a screen reader finds in the dialog, where Qt's own accessible interfaces say less
// than the form means: a combo box is named for what it is for and what it holds (Qt on Linux
// reads a combo box's name again when its value changes), a dialog leaves its hidden children,
// such as the folded pages, out of the tree, one object at a time has the focus (Qt reports a
// tab widget, a viewport or a list's last row focused along with what has it), entering the tab
// bar says which page is shown, the pages are no "layered pane", and "more options >>" is
// expandable. Installed once.
void installFormAccessibility();
