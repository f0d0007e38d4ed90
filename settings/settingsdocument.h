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

// Replaces the file with bytes atomically where its folder lets a file be made beside it; a
// symlink stays a symlink and its target is written, and the file's permissions, group and
// extended attributes are kept. Where the folder does not, a writable file is rewritten in
// place (files::rewriteInPlace). Empty when written, else why not; a failed atomic save
// leaves the old file untouched. Every save of a settings file comes through here, which is
// where a check that the file is still the one read belongs.
QString writeSettingsFile(const QString &path, const QByteArray &bytes);

// The document serialised and written with writeSettingsFile; false on any failure.
bool writeSettingsDocument(const QString &path, const QDomDocument &doc);

// The lookup rule: the first element of that tag name in document order, anywhere in the tree.
QDomElement findSetting(const QDomDocument &doc, const QString &tagName);

// Element children of a list element, in order; other nodes do not count as positions.
QDomElement elementChildAt(const QDomElement &list, int position);

} // namespace settings
