#pragma once

// The limits every settings file passes before the DOM parser builds its tree.
#include <QByteArray>
#include <QStringView>

namespace settings {

// Limits far above any real settings file. A file beyond them is refused before the DOM
// parser builds its tree: Qt's DOM parses deep trees in quadratic time and overflows the
// stack when serialising them, and entity expansion can blow a small file up without bound.
// The size and node limits also bound the whole run: at the largest file they let in, the
// launcher goes from start to saved exit in well under 2 s and 512 MiB. A real file is
// under 10 KiB.
constexpr qint64 kMaxSettingsFileBytes = qint64(4) * 1024 * 1024;
// Nodes as the DOM builds them: elements, attributes, comments, processing instructions and
// text that is not only white space. Per byte, list items cost the most (nodes, box items
// and info rows): this lets in some 110,000 of them.
constexpr qint64 kMaxSettingsNodes = 330'000;
constexpr int kMaxSettingsNesting = 256;
// A settings element has one to three attributes. Qt's stream reader checks each attribute
// against every earlier one, so an element costs the square of its attributes: tens of
// thousands on one cost seconds before it says a word, and a file full of elements with a
// thousand each costs more than the bound. An element may have this many, and the wide ones
// (more than kMaxNarrowAttributes) this many between them; narrow elements cost no more than
// the nodes they are. `value` is not counted, as the launcher may add it.
constexpr int kMaxAttributesPerElement = 1024;
constexpr int kMaxNarrowAttributes = 64;
constexpr qint64 kMaxWideAttributes = qint64(4) * kMaxAttributesPerElement;

enum class Verdict
{
    Within,
    // Past a limit, or holding what could change the content as it is read: an entity
    // declaration, an attribute default, a character XML forbids.
    OverLimit,
    // Not well-formed.
    Malformed,
};

// A count of the raw attributes, which Qt needs before it reads a start tag, then one pass of
// Qt's stream reader, which is what the DOM parser parses with. It stops at the first limit
// passed; a file that is within them and not well-formed is Malformed.
Verdict readingVerdict(const QByteArray &bytes);

// Whether the text holds a character that XML 1.0 cannot carry at all, not even as a
// reference. Qt's reader lets a few through, and such a file could not be written back as it
// was read.
bool hasForbiddenChars(QStringView text);

// The comments and processing instructions of a document type's internal subset: nodes, as
// the stream reader reports each of them.
qint64 doctypeNodes(QStringView doctype);

} // namespace settings
