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

namespace {

// Every element in document order until visit returns true.
template <typename Visit> void forEachElement(const QDomDocument &doc, Visit visit)
{
    QDomElement element = doc.documentElement();
    while (!element.isNull()) {
        if (visit(element))
            return;
        QDomElement next = element.firstChildElement();
        for (QDomElement up = element; next.isNull() && !up.isNull();
             up = up.parentNode().toElement())
            next = up.nextSiblingElement();
        element = next;
    }
}

} // namespace

QDomElement findSetting(const QDomDocument &doc, const QString &tagName)
{
    QDomElement found;
    forEachElement(doc, [&](const QDomElement &element) {
        if (element.tagName() != tagName)
            return false;
        found = element;
        return true;
    });
    return found;
}

SettingIndex::SettingIndex(const QDomDocument &doc)
{
    forEachElement(doc, [this](const QDomElement &element) {
        const QString tag = element.tagName();
        if (!first.contains(tag))
            first.insert(tag, element);
        return false;
    });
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
