#pragma once

#include "settings/readguard.h"

#include <QByteArray>
#include <QDomDocument>
#include <QHash>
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

// What findSetting gives for every tag, found in one walk over the tree. It holds element
// handles: build it where the lookups happen and let it go before the tree's elements are
// added, moved or removed (attribute changes are fine).
class SettingIndex
{
public:
    // plainList, when given, is an element whose children are all childless elements of
    // one tag (a plain resolution list): only its first child is looked at.
    explicit SettingIndex(const QDomDocument &doc, const QDomElement &plainList = {});
    QDomElement find(const QString &tagName) const { return first.value(tagName); }

private:
    QHash<QString, QDomElement> first;
};

// Element children of a list element, in order; other nodes do not count as positions.
QDomElement elementChildAt(const QDomElement &list, int position);

} // namespace settings
