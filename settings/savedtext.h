#pragma once

// The text the writer stores for a document, built in time linear in its length.
#include <QDomDocument>
#include <QString>

namespace settings {

// The document as Qt's own serialiser writes it with one space of indentation per level
// (QDomDocument::save, with the declaration rewritten to name UTF-8 where the document has
// one), character for character; only the attributes of an element may come in another
// order, which stableOutput sorts. Qt escapes each character by inserting into the string
// built so far, which costs the square of their number: here each text is escaped in one
// pass. Where fit is given, it is set false when the document holds what XML cannot carry as
// it stands (see needsRepair), whose text is not to be stored.
QString savedText(const QDomDocument &doc, bool *fit = nullptr);

// The length of savedText in UTF-8, counted without building it. stableOutput only ever
// shortens it.
qint64 savedTextSize(const QDomDocument &doc);

} // namespace settings
