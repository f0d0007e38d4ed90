#pragma once

// The bytes the writer stores for a document, built in one pass in time linear in its length.
#include <QByteArray>
#include <QDomDocument>

namespace settings {

struct SavedText
{
    QByteArray bytes; // UTF-8
    // The nodes the reader counts in those bytes, for the limit they must pass to read again.
    qint64 nodes = 0;
    // False where the document holds what XML cannot carry as it stands (a character it
    // forbids, "]]>" inside CDATA): such bytes would not read back.
    bool fit = true;
};

// The document as Qt's own serialiser writes it with one space of indentation per level
// (QDomDocument::save, with the declaration rewritten to name UTF-8 where the document has
// one), with three changes that make the same document give the same bytes on every run, and
// give bytes that read back as that document:
// - an element's attributes come in name order (Qt's follow a hash whose seed changes from
//   process to process);
// - the line feed Qt puts after a processing instruction is left out before text, which would
//   take it in on the next read;
// - a processing instruction without data whose target is no plain name is written without the
//   blank Qt puts after the target, which Qt's reader refuses there: `<?a~b?>`.
// Qt escapes each character by inserting into the string built so far, which costs the square
// of their number: here each text is escaped in one pass.
SavedText savedText(const QDomDocument &doc);

} // namespace settings
