#include "settings/settingsdocument.h"

#include "files/safefile.h"
#include "settings/readguard.h"
#include "settings/repair.h"
#include "settings/stableoutput.h"

#include <QIODevice>
#include <QStringConverter>
#include <QTextStream>

#include <csignal>
#include <new>

namespace settings {

namespace {

// Ignores SIGXFSZ while it lives, so a write past the file-size limit fails with EFBIG
// instead of killing the process; the old disposition comes back afterwards.
class FileSizeSignalBlocker
{
public:
    FileSizeSignalBlocker()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore = ::sigaction(SIGXFSZ, &ignore, &old) == 0;
    }
    ~FileSizeSignalBlocker()
    {
        if (restore)
            ::sigaction(SIGXFSZ, &old, nullptr);
    }
    FileSizeSignalBlocker(const FileSizeSignalBlocker &) = delete;
    FileSizeSignalBlocker &operator=(const FileSizeSignalBlocker &) = delete;

private:
    struct sigaction old = {};
    bool restore = false;
};

bool hasXmlDeclaration(const QDomDocument &doc)
{
    const QDomNode first = doc.firstChild();
    return first.isProcessingInstruction() &&
           first.toProcessingInstruction().target() == QLatin1String("xml");
}

// The document as text, one space of indentation per level. Into a string, then UTF-8 in one
// go: through a stream of bytes the text is encoded piece by piece, which costs more than
// the serialising itself.
QString savedText(const QDomDocument &doc)
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    stream.setEncoding(QStringConverter::Utf8);
    // EncodingFromTextStream rewrites an existing declaration to name UTF-8, but it would
    // also add one to a document that had none; that document is written as it is.
    doc.save(stream, 1,
             hasXmlDeclaration(doc) ? QDomNode::EncodingFromTextStream
                                    : QDomNode::EncodingFromDocument);
    stream.flush();
    return text;
}

} // namespace

namespace {

// What of a file that is not well-formed is read, as what came before the fault: the tree
// the parser builds from the file's first part, so that a refusal never costs the tree of a
// whole large file.
constexpr qsizetype kMaxPartlyReadBytes = 64 * 1024;

void readPart(const QByteArray &bytes, QDomDocument &doc)
{
    const QByteArray part = bytes.left(kMaxPartlyReadBytes);
    if (withinReadingLimits(part))
        doc.setContent(part, false);
}

} // namespace

bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc)
{
    doc.clear();
    // Where memory runs out, the file is one that could not be read, like any other.
    try {
        // The fast pass first, then the reader's own: a refused file is refused before any
        // tree is built.
        Verdict verdict = firstPass(bytes);
        if (verdict == Verdict::Within)
            verdict = streamPass(bytes);
        if (verdict == Verdict::Malformed)
            readPart(bytes, doc);
        if (verdict != Verdict::Within)
            return false;
        return doc.setContent(bytes, false);
    } catch (const std::bad_alloc &) {
        doc.clear();
        return false;
    }
}

ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc,
                                files::FileIdentity *identity)
{
    doc.clear();
    files::removeStaleTemporaries(path);
    // Never blocks on a FIFO, never reads a device without end; a file past the limit is one
    // the guard refuses.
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
    return parseSettingsBytes(bytes, doc) ? ReadStatus::Ok : ReadStatus::ParseFailed;
}

QByteArray serializeSettingsDocument(const QDomDocument &doc)
{
    if (doc.isNull() || !doc.hasChildNodes())
        return {};
    const QString text = savedText(needsRepair(doc) ? repairedCopy(doc) : doc);
    const QByteArray bytes = stableOutput(text.toUtf8());
    // Whatever else the serialiser may get wrong, never store a file we cannot read back.
    return parsesWithinReadingLimits(bytes) ? bytes : QByteArray();
}

files::Replacement writeSettingsFile(const QString &path, const QByteArray &bytes,
                                     const files::FileIdentity &read)
{
    // Past a file-size limit the write fails instead of killing us, and the old file stays.
    const FileSizeSignalBlocker fileSizeSignal;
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
