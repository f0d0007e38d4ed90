#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The portable folder's launcher carries its own Qt, without a platform theme (Qt's GTK theme
// would need GTK).

// Plugins come from the folder only: QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH, which may
// name the machine's own Qt, are set aside until Qt has found its plugins, and given back for the
// programs the launcher starts. Then the application takes the desktop's font (desktopFont).
// Called before the application object exists.
void keepToThePortableFolder();

// The font that a Pango description such as "Cantarell 11" or "Noto Sans Bold Italic 10.5"
// names (GTK's gtk-font-name); none for one without a size.
std::optional<QFont> fontFromPango(const QString &description);

// The desktop's font as GTK's settings.ini states it, without loading GTK: the first
// gtk-font-name of gtk-3.0/settings.ini in the user's configuration folder, then in the
// system's (XDG_CONFIG_DIRS, then /etc).
std::optional<QFont> desktopFont();
