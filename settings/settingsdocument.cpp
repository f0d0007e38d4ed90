#include "settings/settingsdocument.h"

#include "settings/readguard.h"
#include "settings/repair.h"
#include "settings/safefile.h"
#include "settings/stableoutput.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

namespace settings {

namespace {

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

bool parseSettingsBytes(const QByteArray &bytes, QDomDocument &doc)
{
    doc.clear();
    if (!withinReadingLimits(bytes))
        return false;
    return doc.setContent(bytes, false);
}

ReadStatus readSettingsDocument(const QString &path, QDomDocument &doc)
{
    doc.clear();
    // Never blocks on a FIFO, never reads a device without end; a file past the limit is one
    // the guard refuses.
    QByteArray bytes;
    switch (readRegularFile(path, kMaxSettingsFileBytes, bytes)) {
    case FileRead::NotOpened:
        return ReadStatus::OpenFailed;
    case FileRead::TooLarge:
    case FileRead::Failed:
        return ReadStatus::ParseFailed;
    case FileRead::Ok:
        break;
    }
    return parseSettingsBytes(bytes, doc) ? ReadStatus::Ok : ReadStatus::ParseFailed;
}

QByteArray serializeSettingsDocument(const QDomDocument &doc)
{
    if (doc.isNull() || !doc.hasChildNodes())
        return {};
    QString text = savedText(doc);
    // The walk that looks for content to repair costs as much as the output's check, and
    // what it looks for shows in the output: a forbidden character as it stands, or one
    // that makes the check fail, and a CDATA section. Only then is the walk made.
    bool repaired = false;
    const auto repairIfNeeded = [&] {
        if (repaired || !needsRepair(doc))
            return false;
        text = savedText(repairedCopy(doc));
        repaired = true;
        return true;
    };
    if (hasForbiddenChars(text) || text.contains(QLatin1String("<![CDATA[")))
        repairIfNeeded();
    QByteArray bytes = stableOutput(text.toUtf8());
    // Whatever else the serialiser may get wrong, never store a file we cannot read back.
    if (parsesWithinReadingLimits(bytes))
        return bytes;
    if (!repairIfNeeded())
        return {};
    bytes = stableOutput(text.toUtf8());
    return parsesWithinReadingLimits(bytes) ? bytes : QByteArray();
}

bool writeSettingsDocument(const QString &path, const QDomDocument &doc)
{
    const QByteArray bytes = serializeSettingsDocument(doc);
    if (bytes.isEmpty())
        return false;
    // Past a file-size limit the write fails instead of killing us, and the old file stays.
    const FileSizeSignalBlocker fileSizeSignal;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // commit() alone can report success after its last buffered write failed, so every
    // step is checked and the temporary file dropped on the first error.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    copyOwnershipAndAttributes(path, file.handle());
    return file.commit();
}

QDomElement findSetting(const QDomDocument &doc, const QString &tagName)
{
    // Qt's own walk, in document order: several times quicker than one through node handles.
    return doc.elementsByTagName(tagName).item(0).toElement();
}

SettingIndex::SettingIndex(const QDomDocument &doc, const QDomElement &plainList)
{
    // Every node in document order. Siblings mostly share their tag (the items of a list),
    // and a tag just seen is known already.
    QString lastTag;
    const QDomElement root = doc.documentElement();
    QDomNode node = root;
    while (!node.isNull()) {
        if (node.isElement()) {
            const QString tag = node.nodeName();
            if (tag != lastTag) {
                lastTag = tag;
                if (!first.contains(tag))
                    first.insert(tag, node.toElement());
            }
        }
        QDomNode next = node.firstChild();
        if (!plainList.isNull() && node == plainList) {
            // Its children all have the first one's tag and no children of their own.
            if (!next.isNull() && !first.contains(next.nodeName()))
                first.insert(next.nodeName(), next.toElement());
            next = QDomNode();
        }
        // Past the last descendant: the next sibling of the nearest ancestor that has one,
        // below the document element.
        for (QDomNode up = node; next.isNull() && up != root; up = up.parentNode())
            next = up.nextSibling();
        node = next;
    }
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
