#include "settings/settingsdocument.h"

#include "settings/readguard.h"
#include "settings/repair.h"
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::OpenFailed;
    // Bounded, so a device or a huge file cannot make us read without end, and in pieces, so
    // a small file does not cost a buffer of the largest size.
    QByteArray bytes;
    while (bytes.size() <= kMaxSettingsFileBytes) {
        const QByteArray piece =
            file.read(qMin<qint64>(1024 * 1024, kMaxSettingsFileBytes + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError)
        return ReadStatus::ParseFailed;
    return parseSettingsBytes(bytes, doc) ? ReadStatus::Ok : ReadStatus::ParseFailed;
}

QByteArray serializeSettingsDocument(const QDomDocument &doc)
{
    if (doc.isNull() || !doc.hasChildNodes())
        return {};
    const QDomDocument source = needsRepair(doc) ? repairedCopy(doc) : doc;

    QByteArray bytes;
    {
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        stream.setEncoding(QStringConverter::Utf8);
        // EncodingFromTextStream rewrites an existing declaration to name UTF-8, but it would
        // also add one to a document that had none; that document is written as it is.
        source.save(stream, 1,
                    hasXmlDeclaration(source) ? QDomNode::EncodingFromTextStream
                                              : QDomNode::EncodingFromDocument);
    }
    bytes = stableOutput(bytes);
    // Whatever else the serialiser may get wrong, never store a file we cannot read back.
    QDomDocument check;
    if (!parseSettingsBytes(bytes, check))
        return {};
    return bytes;
}

bool writeSettingsDocument(const QString &path, const QDomDocument &doc)
{
    const QByteArray bytes = serializeSettingsDocument(doc);
    if (bytes.isEmpty())
        return false;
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
    return file.commit();
}

QDomElement findSetting(const QDomDocument &doc, const QString &tagName)
{
    QDomElement element = doc.documentElement();
    while (!element.isNull()) {
        if (element.tagName() == tagName)
            return element;
        QDomElement next = element.firstChildElement();
        for (QDomElement up = element; next.isNull() && !up.isNull();
             up = up.parentNode().toElement())
            next = up.nextSiblingElement();
        element = next;
    }
    return {};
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
