#pragma once

// The check every settings file passes before the DOM parser sees it.
#include <QByteArray>
#include <QStringView>

namespace settings {

// Limits far above any real settings file. A file beyond them is refused before the DOM
// parser sees it: Qt's DOM parses deep trees in quadratic time and overflows the stack
// when serialising them, and entity expansion can blow a small file up without bound.
constexpr qint64 kMaxSettingsFileBytes = 16 * 1024 * 1024;
constexpr int kMaxSettingsNesting = 256;
// Expanded text (character data plus attribute values) may exceed the file's own size by
// this factor plus the slack below; a real file has no entities and stays under 1x.
constexpr qint64 kMaxExpansionFactor = 4;
constexpr qint64 kExpansionSlackChars = 64 * 1024;

// Whether the character at text[i] is one that XML 1.0 cannot carry at all, not even as a
// reference; i is left on the last code unit of that character (a surrogate pair has two).
bool isForbiddenAt(QStringView text, qsizetype &i);

bool hasForbiddenChars(QStringView text);

// False when the bytes pass one of the limits or hold, anywhere the reader reports text, a
// character XML forbids (Qt's reader lets a few through, and such a file could not be
// written back as it was read). Other syntax errors are left to the DOM parser.
bool withinReadingLimits(const QByteArray &bytes);

} // namespace settings
