#pragma once

// What a screen reader finds in the dialog, where Qt's own accessible interfaces say less
// than the form means: a combo box named by the form keeps its name when filled (Qt on Linux
// reads a combo box's name as its current entry), a dialog leaves its hidden children, such
// as the folded pages, out of the tree, and a tab has the focus only while its tab bar has.
// Installed once.
void installFormAccessibility();
