#pragma once

#include <QString>

// The name given by Qt's standard -name NAME argument (also --name NAME), the last one where
// there are several; empty without one. Qt's X11 platform takes it as the instance half of the
// window's WM_CLASS; the launcher makes it the class half and the Wayland app id too, so that a
// game's own desktop entry owns the window.
QString windowNameArgument(int argc, const char *const *argv);
