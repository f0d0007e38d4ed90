#include "settings/settingsdocument.h"

#include "files/safefile.h"
#include "settings/readlimits.h"
#include "settings/savedtext.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <new>

namespace settings {

namespace {

// What of a file that is not well-formed is read, as what came before the fault: the tree
// the parser builds from the file's first part, so that a refusal never costs the tree of a
// whole large file.
constexpr qsizetype kMaxPartlyReadBytes = qsizetype(64) * 1024;

void readPart(const QByteArray &bytes, QDomDocument &doc)
{
    const QByteArray part = bytes.left(kMaxPartlyReadBytes);
    if (readingVerdict(part) != Verdict::OverLimit)
        doc.setContent(part, false);
}

// Qt reads bytes that the declared encoding has no character for as U+FFFD, which a save would
// then write for them. Where the bytes are UTF-8 (the usual mistake: UTF-8 under an ASCII
// declaration) they are read as that; else *unsavable says why the file must not be saved.
bool parseAsDeclared(const QByteArray &bytes, QDomDocument &doc, QString *unsavable)
{
    if (!doc.setContent(bytes, false))
        return false;
    const QDomNode declaration = doc.firstChild();
    // Unicode and Latin-1 have a character for every byte the reader took, and every other
    // encoding has one for ASCII.
    if (!declaration.isProcessingInstruction() || declaration.nodeName() != QLatin1String("xml") ||
        std::none_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }))
        return true;
    static const QRegularExpression encodingName(
        QStringLiteral(R"(encoding\s*=\s*["']([A-Za-z0-9._-]+)["'])"));
    const QString name = encodingName.match(declaration.nodeValue()).captured(1);
    QStringDecoder declared(name.toLatin1().constData());
    if (QStringConverter::encodingForName(name.toLatin1().constData()) || !declared.isValid() ||
        (QString(declared.decode(bytes)), !declared.hasError()))
        return true;
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return doc.setContent(text, false);
    if (unsavable)
        *unsavable = QStringLiteral("it holds bytes its declared encoding (%1) has no character "
                                    "for, which a save would lose")
                         .arg(name);
    return true;
}

} // namespace

bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc, QString *unsavable)
{
    doc.clear();
    // Where memory runs out, the file is one that could not be read, like any other.
    try {
        // A refused file is refused before any tree is built.
        switch (readingVerdict(bytes)) {
        case Verdict::Within:
            return parseAsDeclared(bytes, doc, unsavable);
        case Verdict::Malformed:
            readPart(bytes, doc);
            return false;
        case Verdict::OverLimit:
            return false;
        }
    } catch (const std::bad_alloc &) {
        doc.clear();
    }
    return false;
}

ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc,
                                files::FileIdentity *identity, QString *unsavable)
{
    doc.clear();
    // Never blocks on a FIFO, never reads a device without end; a file past the size limit is
    // refused unread.
    QByteArray bytes;
    switch (files::readRegularFile(path, kMaxSettingsFileBytes, bytes, identity)) {
    case files::FileRead::NotOpened:
        return ReadStatus::OpenFailed;
    case files::FileRead::TooLarge:
    case files::FileRead::Failed:
        return ReadStatus::ParseFailed;
    case files::FileRead::Ok:
        break;
    }
    return parseSettingsBytes(bytes, doc, unsavable) ? ReadStatus::Ok : ReadStatus::ParseFailed;
}

QByteArray serializeSettingsDocument(const QDomDocument &doc, QString *unsaved)
{
    const SavedText saved = savedText(doc);
    // Never store a file the next start could not read back: the old one stays as it was.
    const char *why = !doc.hasChildNodes() || !saved.fit ? "the new text would not read back"
                      : saved.bytes.size() > kMaxSettingsFileBytes
                          ? "the new text would be larger than the 4 MiB a settings file may have"
                      : saved.nodes > kMaxSettingsNodes
                          ? "the new text would have more nodes than a settings file may have"
                          : nullptr;
    if (unsaved)
        *unsaved = QLatin1String(why);
    return why ? QByteArray() : saved.bytes;
}

files::Replacement writeSettingsFile(const QString &path, const QByteArray &bytes,
                                     const files::FileIdentity &read)
{
    return files::replaceFile(path, bytes, read);
}

bool writeSettingsDocument(const QString &path, const QDomDocument &doc,
                           const files::FileIdentity &read)
{
    const QByteArray bytes = serializeSettingsDocument(doc);
    return !bytes.isEmpty() && writeSettingsFile(path, bytes, read).failure.isEmpty();
}

QDomElement findSetting(const QDomDocument &doc, const QString &tagName)
{
    return doc.elementsByTagName(tagName).item(0).toElement();
}

QDomElement elementChildAt(const QDomElement &list, int position)
{
    if (position < 0)
        return {};
    QDomElement child = list.firstChildElement();
    for (int i = 0; i < position && !child.isNull(); ++i)
        child = child.nextSiblingElement();
    return child;
}

} // namespace settings
