#pragma once

// Moves the user's choices between the settings document and a DialogState; the dialog
// puts that state on its widgets and takes it back from them.
#include "settings/dialogstate.h"

#include <QDomDocument>
#include <QString>

#include <string_view>

namespace settings {

// A tag of the option tables (options.h) as a string: the settings element's name, which is
// also its widget's object name.
QString tagString(std::string_view tag);

// What the widgets show after the document is loaded. A setting whose element is missing
// keeps the state a freshly built form has: empty lists, unchecked, no stereo mode.
DialogState dialogStateFrom(const QDomDocument &doc);

// The resolution box's items for a list element: "XxY" per element child, other nodes
// passed over.
QStringList resolutionItems(const QDomElement &list);

// Stores the positions, switches and stereo mode into the `value` attributes of the elements
// that exist; adds nothing. The list items are not stored.
void storeDialogState(const DialogState &state, QDomDocument &doc);

// The credits text for the browser: all character data below `credits`, line feeds as tabs.
// Where the element starts with character data, the document's copy gets tabs too.
QString takeCreditsText(QDomDocument &doc);

} // namespace settings
