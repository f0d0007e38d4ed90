#pragma once

#include <QStringList>

class QWidget;

// The texts shown in window that a player would see cut, one line each: "object: text" and why.
// Each text's glyphs are placed as the style draws them, from the font's metrics and the
// style's rectangle for the text (check box and radio button contents, a push button's
// contents, a combo box's edit field, a tab's text), and must lie inside that rectangle and
// inside what the widget and each of its ancestors up to window leave visible. Widgets hidden
// in window, and pages not shown, have no visible text.
QStringList cutTexts(const QWidget *window);
