#pragma once

#include "files/safefile.h"
#include "settings/readlimits.h"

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
// parser built before the fault, or nothing when the file was refused by the limits. Where
// identity is given, it receives where the path led, to save there only. Where unsavable is
// given, it receives why the document read must not be saved, if it must not.
ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc,
                                files::FileIdentity *identity = nullptr,
                                QString *unsavable = nullptr);

// The parse step alone: the reading limits (readingVerdict), then the DOM parse without
// namespace processing. Bytes that the declared encoding has no character for are read as
// UTF-8 where they are that; else the file reads as Qt reads it, and *unsavable says why its
// save would lose them.
bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc, QString *unsavable = nullptr);

// The bytes that writeSettingsDocument stores (savedText): UTF-8, one space of indentation
// per level, a UTF-8 declaration only when the document has a declaration. Empty where they
// would not read back within the reading limits, with the reason in *unsaved.
QByteArray serializeSettingsDocument(const QDomDocument &doc, QString *unsaved = nullptr);

// Every save of a settings file comes through here: files::replaceFile, which fails before a
// file-size limit would kill the process. Only through the links the path had when it was read
// (`read`); a path that leads elsewhere now, or to nothing where a file was, is left alone,
// with otherFile set.
files::Replacement writeSettingsFile(const QString &path, const QByteArray &bytes,
                                     const files::FileIdentity &read);

// The document serialised and written with writeSettingsFile; false on any failure.
bool writeSettingsDocument(const QString &path, const QDomDocument &doc,
                           const files::FileIdentity &read);

// The lookup rule: the first element of that tag name in document order, anywhere in the tree.
QDomElement findSetting(const QDomDocument &doc, const QString &tagName);

// Element children of a list element, in order; other nodes do not count as positions.
QDomElement elementChildAt(const QDomElement &list, int position);

} // namespace settings
