#include "settings/settingsdocument.h"

#include "files/safefile.h"
#include "settings/binding.h"
#include "settings/readguard.h"
#include "settings/repair.h"
#include "settings/savedtext.h"
#include "settings/stableoutput.h"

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

} // namespace

namespace {

// What of a file that is not well-formed is read, as what came before the fault: the tree
// the parser builds from the file's first part, so that a refusal never costs the tree of a
// whole large file.
constexpr qsizetype kMaxPartlyReadBytes = qsizetype(64) * 1024;

void readPart(const QByteArray &bytes, QDomDocument &doc)
{
    const QByteArray part = bytes.left(kMaxPartlyReadBytes);
    if (withinReadingLimits(part))
        doc.setContent(part, false);
}

// Whether the document's own save, with the most the launcher's values can add, reads back
// within the limits. Escapes, UTF-8 and indentation can make it larger than the file, and its
// nodes are the file's and the values' (it needs no repair: what the read takes has no
// character XML forbids and no "]]>" in a CDATA section). The characters it holds are no more
// than its bytes, and the attributes, nesting and DTD are the file's.
bool saveWithinLimits(const QDomDocument &doc, const ReadCounts &counts)
{
    const StoredGrowth growth = mostStoredGrowth(doc);
    if (counts.nodes + growth.attributes > kMaxSettingsNodes)
        return false;
    // The reader's bound first; near the limit the text is counted, and built where what
    // stableOutput drops may count.
    const qint64 room = kMaxSettingsFileBytes - growth.bytes;
    return counts.savedBytesAtMost <= room || savedTextSize(doc) <= room ||
           qint64(stableOutput(savedText(doc).toUtf8()).size()) <= room;
}

} // namespace

bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc)
{
    doc.clear();
    // Where memory runs out, the file is one that could not be read, like any other.
    try {
        // The fast pass first, then the reader's own: a refused file is refused before any
        // tree is built.
        ReadCounts counts;
        Verdict verdict = firstPass(bytes);
        if (verdict == Verdict::Within)
            verdict = streamPass(bytes, &counts);
        if (verdict == Verdict::Malformed)
            readPart(bytes, doc);
        // A file whose save is sure to pass the limit costs no tree either.
        if (verdict == Verdict::Within && counts.savedBytesAtLeast > kMaxSettingsFileBytes)
            return false;
        if (verdict != Verdict::Within || !doc.setContent(bytes, false))
            return false;
        // A file whose save would not read back is refused now, not dropped at exit.
        if (saveWithinLimits(doc, counts))
            return true;
        doc.clear();
        return false;
    } catch (const std::bad_alloc &) {
        doc.clear();
        return false;
    }
}

ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc,
                                files::FileIdentity *identity)
{
    doc.clear();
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
    bool fit = true;
    QString text = savedText(doc, &fit);
    if (!fit)
        text = savedText(repairedCopy(doc));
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
