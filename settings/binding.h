#pragma once

// Moves the user's choices between the settings document and a DialogState; the dialog
// puts that state on its widgets and takes it back from them.
#include "settings/dialogstate.h"
#include "settings/settingsdocument.h"

#include <QDomDocument>

namespace settings {

// What the widgets show after the document is loaded. A setting whose element is missing
// keeps the state a freshly built form has: empty lists, unchecked, no stereo mode.
DialogState dialogStateFrom(const QDomDocument &doc);

// A resolution list as the box shows it: one "XxY" item per element child. Plain when the
// list holds nothing but its value and <item x= y=/> elements with nothing in them, the form
// the probe writes: then the items say all it holds.
struct ResolutionList
{
    QStringList items;
    bool plain = false;
};
ResolutionList readResolutionList(const QDomElement &list);

// The same state, with what the rest of a run may use again of the walk that read it.
struct LoadedSettings
{
    DialogState state;
    // The resolution list as read, whose items are the state's resolution items.
    ResolutionList resolutions;
    // The document's settings by tag, for the store; true to the document until its
    // elements are added, moved or removed.
    SettingIndex index;
};
LoadedSettings loadSettingsFrom(const QDomDocument &doc);

// Stores the positions, switches and stereo mode into the `value` attributes of the elements
// that exist; adds nothing. The list items are not stored.
void storeDialogState(const DialogState &state, QDomDocument &doc);
// The same through an index that is still true to the document's elements.
void storeDialogState(const DialogState &state, const SettingIndex &index);

// The credits text for the browser: all character data below `credits`, line feeds as tabs.
// Where the element starts with character data, the document's copy gets tabs too.
QString takeCreditsText(QDomDocument &doc);

} // namespace settings
