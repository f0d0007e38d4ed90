#pragma once

#include "settings/readguard.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// The in-memory form of config.xml.
using SettingsDocument = QDomDocument;

namespace settings {

inline const QString kSettingsFileName = QStringLiteral("config.xml");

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
