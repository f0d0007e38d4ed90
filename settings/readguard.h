#pragma once

// The check every settings file passes before the DOM parser sees it.
#include <QByteArray>
#include <QStringView>

namespace settings {

// Limits far above any real settings file. A file beyond them is refused before the DOM
// parser sees it: Qt's DOM parses deep trees in quadratic time and overflows the stack
// when serialising them, and entity expansion can blow a small file up without bound.
// The size and node limits also bound the whole run: at the largest file they let in, the
// launcher goes from start to saved exit in well under 2 s and 512 MiB. A real file is
// under 10 KiB.
constexpr qint64 kMaxSettingsFileBytes = qint64(4) * 1024 * 1024;
// Nodes as the DOM builds them: elements, attributes, comments, processing instructions and
// text that is not only white space. Per byte, list items cost the most (nodes, box items
// and info rows): this lets in some 110,000 of them.
constexpr qint64 kMaxSettingsNodes = 330'000;
constexpr int kMaxSettingsNesting = 256;
// Expanded text (character data plus attribute values) may exceed the file's own size by
// this factor plus the slack below; a real file has no entities and stays under 1x.
constexpr qint64 kMaxExpansionFactor = 4;
constexpr qint64 kExpansionSlackChars = qint64(64) * 1024;
// A settings element has one to three attributes. Qt's stream reader checks each attribute
// against every earlier one, so an element costs the square of its attributes: tens of
// thousands on one cost seconds before it says a word, and a file full of elements with a
// thousand each costs more than the bound. An element may have this many, and the wide ones
// (more than kMaxNarrowAttributes) this many between them; narrow elements cost no more than
// the nodes they are. `value` is not counted, as the launcher may add it.
constexpr int kMaxAttributesPerElement = 1024;
constexpr int kMaxNarrowAttributes = 64;
constexpr qint64 kMaxWideAttributes = qint64(4) * kMaxAttributesPerElement;

// Whether c may start, or go on, an XML name that is plain ASCII.
constexpr bool isAsciiNameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

constexpr bool isAsciiNameChar(char32_t c)
{
    return isAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The bytes one UTF-16 unit takes in UTF-8: a surrogate is half of a four-byte character.
constexpr int utf8Bytes(char16_t u)
{
    return u < 0x80 ? 1 : u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) ? 2 : 3;
}

// The bytes text takes in UTF-8.
qint64 utf8Length(QStringView text);

// Whether the character at text[i] is one that XML 1.0 cannot carry at all, not even as a
// reference; i is left on the last code unit of that character (a surrogate pair has two).
bool isForbiddenAt(QStringView text, qsizetype &i);

bool hasForbiddenChars(QStringView text);

// False when the internal subset of a DOCTYPE declares an entity or gives an attribute a
// default value (what can make the document larger than its text), or holds anything but
// declarations, comments and processing instructions, or a start tag has more than
// kMaxAttributesPerElement attributes, or the wide start tags more than kMaxWideAttributes
// between them. One linear pass over the raw text, before any parser has expanded or
// collected anything.
bool withinMarkupLimits(const QByteArray &bytes);

enum class Verdict
{
    Within,
    // Past a limit, or holding what the reader could expand.
    OverLimit,
    // Not well-formed.
    Malformed,
};

// The first pass over a file, before any parser: a linear walk over the raw text that finds
// what is past the size, node, nesting, attribute and DTD limits, and the ways a damaged file
// goes wrong (cut short, tags that do not match, text outside the root, a forbidden
// character, broken attributes or references). It refuses nothing that Qt's reader takes;
// what it lets through, the stream pass and the parser still judge.
Verdict firstPass(const QByteArray &bytes);

// False when the bytes pass one of the limits or hold, anywhere the reader reports text, a
// character XML forbids (Qt's reader lets a few through, and such a file could not be
// written back as it was read). Other syntax errors are left to the DOM parser.
bool withinReadingLimits(const QByteArray &bytes);

// withinReadingLimits, and well-formed as well: the read would take these bytes. One pass of
// Qt's stream reader, which is also what the DOM parser parses with.
bool parsesWithinReadingLimits(const QByteArray &bytes);

struct ReadCounts
{
    qint64 nodes = 0; // as counted for kMaxSettingsNodes
    // The UTF-8 bytes the writer makes of the document, or more: every escape, every
    // character in UTF-8, and indentation and a line feed for every element.
    qint64 savedBytesAtMost = 0;
    // The UTF-8 bytes the writer makes of it, or fewer, whatever values the launcher stores:
    // names, the attributes other than `value`, text, and the indentation an element on a
    // line of its own gets.
    qint64 savedBytesAtLeast = 0;
};

// parsesWithinReadingLimits, telling a file past a limit from one that is not well-formed;
// where counts is given and the file is within, it receives what the walk counted.
Verdict streamPass(const QByteArray &bytes, ReadCounts *counts = nullptr);

} // namespace settings
