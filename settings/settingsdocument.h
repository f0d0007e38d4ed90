#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// The in-memory form of config.xml.
using SettingsDocument = QDomDocument;

namespace settings {

inline const QString kSettingsFileName = QStringLiteral("config.xml");

// Limits far above any real settings file. A file beyond them is refused before the DOM
// parser sees it: Qt's DOM parses deep trees in quadratic time and overflows the stack
// when serialising them, and entity expansion can blow a small file up without bound.
constexpr qint64 kMaxSettingsFileBytes = 16 * 1024 * 1024;
constexpr int kMaxSettingsNesting = 256;
// Expanded text (character data plus attribute values) may exceed the file's own size by
// this factor plus the slack below; a real file has no entities and stays under 1x.
constexpr qint64 kMaxExpansionFactor = 4;
constexpr qint64 kExpansionSlackChars = 64 * 1024;

enum class ReadStatus
{
    Ok,
    OpenFailed,
    ParseFailed,
};

// Reads and parses a settings file into doc (cleared first). On ParseFailed, doc holds what the
// parser built before the fault, or nothing when the file was refused by the limits.
ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc);

// The parse step alone: the limit pre-pass, then the DOM parse without namespace processing.
bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc);

// The bytes that writeSettingsDocument stores: UTF-8, one space of indentation per level,
// a UTF-8 declaration only when the document has a declaration. Content that XML cannot
// carry as it stands (']]>' inside CDATA, characters XML 1.0 forbids) is written in a form
// that parses; the result is empty when even that does not parse back.
QByteArray serializeSettingsDocument(const QDomDocument &doc);

// Replaces the file atomically; a symlink stays a symlink and its target is written, and the
// file's permissions are kept. Returns false, leaving the old file untouched, on any failure.
bool writeSettingsDocument(const QString &path, const QDomDocument &doc);

// The lookup rule: the first element of that tag name in document order, anywhere in the tree.
QDomElement findSetting(const QDomDocument &doc, const QString &tagName);

// Element children of a list element, in order; other nodes do not count as positions.
QDomElement elementChildAt(const QDomElement &list, int position);

} // namespace settings
