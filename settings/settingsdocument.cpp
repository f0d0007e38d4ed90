#include "settings/settingsdocument.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <algorithm>

namespace settings {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether the character at text[i] is one that XML 1.0 cannot carry at all, not even as a
// reference; i is left on the last code unit of that character (a surrogate pair has two).
bool isForbiddenAt(QStringView text, qsizetype &i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        ++i;
        return false;
    }
    return c.isSurrogate() || !isXmlChar(c.unicode());
}

bool hasForbiddenChars(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isForbiddenAt(text, i))
            return true;
    }
    return false;
}

// A linear walk that stops as soon as the document passes one of the limits, or holds a
// character that XML forbids (Qt's reader lets a few through, in UTF-16 files and in
// processing instructions, and the file could then not be written back as it was read).
// Any other syntax error is not its business: the DOM parser that runs next reports it.
bool withinLimits(const QByteArray &bytes)
{
    if (bytes.size() > kMaxSettingsFileBytes)
        return false;
    const qint64 maxChars = qint64(bytes.size()) * kMaxExpansionFactor + kExpansionSlackChars;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 chars = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsNesting || hasForbiddenChars(reader.qualifiedName()))
                return false;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (hasForbiddenChars(attribute.qualifiedName()) ||
                    hasForbiddenChars(attribute.value()))
                    return false;
                chars += attribute.value().size();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
            if (hasForbiddenChars(reader.text()) ||
                hasForbiddenChars(reader.processingInstructionTarget()) ||
                hasForbiddenChars(reader.processingInstructionData()))
                return false;
            chars += reader.text().size() + reader.processingInstructionData().size();
            break;
        default:
            break;
        }
        if (chars > maxChars)
            return false;
    }
    return true;
}

// The forbidden characters become U+FFFD, so the rest of the text survives and the file
// parses.
QString withoutForbiddenChars(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype start = i;
        if (isForbiddenAt(text, i))
            result += QChar::ReplacementCharacter;
        else
            result += text.sliced(start, i + 1 - start);
    }
    return result;
}

const QString kCdataEnd = QStringLiteral("]]>");

// Text, CDATA and comments. Qt's own isCharacterData() is false for text and CDATA nodes.
QDomCharacterData characterData(const QDomNode &node)
{
    if (node.isText())
        return node.toText(); // CDATA sections are text nodes too
    if (node.isComment())
        return node.toComment();
    return {};
}

// Every text of one node that the writer puts out as it stands: character data, a
// processing instruction's data, attribute values. visit(text, replace) may call replace.
template <typename Visit> void forEachText(const QDomNode &node, Visit visit)
{
    if (QDomCharacterData data = characterData(node); !data.isNull()) {
        visit(data.data(), [&data](const QString &text) { data.setData(text); });
    } else if (node.isProcessingInstruction()) {
        QDomProcessingInstruction pi = node.toProcessingInstruction();
        visit(pi.data(), [&pi](const QString &text) { pi.setData(text); });
    } else if (node.isElement()) {
        const QDomNamedNodeMap attributes = node.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            QDomNode attribute = attributes.item(i);
            visit(attribute.nodeValue(),
                  [&attribute](const QString &text) { attribute.setNodeValue(text); });
        }
    }
}

bool holdsCdataEnd(const QDomNode &node)
{
    return node.isCDATASection() && node.toCDATASection().data().contains(kCdataEnd);
}

bool needsRepair(const QDomNode &node)
{
    bool repair = holdsCdataEnd(node);
    forEachText(
        node, [&repair](const QString &text, auto) { repair = repair || hasForbiddenChars(text); });
    return repair;
}

// Pre-order walk over every node below (and including) start's children.
template <typename Visit> void forEachNode(const QDomNode &start, Visit visit)
{
    QDomNode node = start.firstChild();
    while (!node.isNull()) {
        QDomNode next = node.firstChild();
        const QDomNode current = node;
        if (next.isNull()) {
            QDomNode up = node;
            while (!up.isNull() && up != start) {
                next = up.nextSibling();
                if (!next.isNull())
                    break;
                up = up.parentNode();
            }
        }
        visit(current);
        node = next;
    }
}

// A CDATA section cannot hold "]]>": it becomes several sections that end and begin between
// "]]" and ">", which read back as the same characters.
void splitCdata(QDomDocument &doc, QDomCDATASection section)
{
    const QStringList pieces = section.data().split(kCdataEnd);
    QDomNode parent = section.parentNode();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString data = pieces.at(i);
        if (i > 0)
            data.prepend(QLatin1Char('>'));
        if (i + 1 < pieces.size())
            data.append(QStringLiteral("]]"));
        parent.insertBefore(doc.createCDATASection(data), section);
    }
    parent.removeChild(section);
}

QDomDocument repairedCopy(const QDomDocument &doc)
{
    QDomDocument copy = doc.cloneNode(true).toDocument();
    QList<QDomCDATASection> sectionsToSplit;
    forEachNode(copy, [&](const QDomNode &node) {
        forEachText(node, [](const QString &text, auto replace) {
            if (hasForbiddenChars(text))
                replace(withoutForbiddenChars(text));
        });
        if (holdsCdataEnd(node))
            sectionsToSplit.append(node.toCDATASection());
    });
    for (const QDomCDATASection &section : std::as_const(sectionsToSplit))
        splitCdata(copy, section);
    return copy;
}

// Copies xml[at..] up to and including the first `end`; false when there is none.
bool copyThrough(const QByteArray &xml, qsizetype &at, const char *end, QByteArray &out)
{
    const qsizetype found = xml.indexOf(end, at);
    if (found < 0)
        return false;
    const qsizetype stop = found + qstrlen(end);
    out.append(xml.constData() + at, stop - at);
    at = stop;
    return true;
}

bool copyDoctype(const QByteArray &xml, qsizetype &at, QByteArray &out)
{
    int brackets = 0;
    for (qsizetype i = at + 2; i < xml.size(); ++i) {
        const char c = xml.at(i);
        if (c == '"' || c == '\'') {
            i = xml.indexOf(c, i + 1);
            if (i < 0)
                return false;
        } else if (c == '<' && QByteArrayView(xml).sliced(i).startsWith("<!--")) {
            i = xml.indexOf("-->", i);
            if (i < 0)
                return false;
            i += 2;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets == 0) {
            out.append(xml.constData() + at, i + 1 - at);
            at = i + 1;
            return true;
        }
    }
    return false;
}

// A start tag as Qt writes it: <name, then ` name="value"` for each attribute (a value never
// holds a raw quote), then > or />. The attributes are copied in name order.
bool copyStartTag(const QByteArray &xml, qsizetype &at, QByteArray &out)
{
    qsizetype i = at + 1;
    while (i < xml.size() && xml.at(i) != ' ' && xml.at(i) != '>' && xml.at(i) != '/')
        ++i;
    const qsizetype nameEnd = i;
    struct Attribute
    {
        QByteArrayView name;
        QByteArrayView text;
    };
    QVarLengthArray<Attribute, 4> attributes;
    while (i < xml.size() && xml.at(i) == ' ') {
        const qsizetype equals = xml.indexOf("=\"", i + 1);
        const qsizetype close = equals < 0 ? -1 : xml.indexOf('"', equals + 2);
        if (close < 0)
            return false;
        attributes.append({QByteArrayView(xml).sliced(i + 1, equals - i - 1),
                           QByteArrayView(xml).sliced(i, close + 1 - i)});
        i = close + 1;
    }
    const QByteArrayView rest = QByteArrayView(xml).sliced(i);
    const qsizetype endLength = rest.startsWith("/>") ? 2 : rest.startsWith(">") ? 1 : 0;
    if (endLength == 0)
        return false;
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const Attribute &a, const Attribute &b) { return a.name < b.name; });
    out.append(xml.constData() + at, nameEnd - at);
    for (const Attribute &attribute : attributes)
        out.append(attribute.text);
    out.append(rest.first(endLength));
    at = i + endLength;
    return true;
}

// Qt puts a line feed after every processing instruction. Before text, the next read takes
// it as part of that text, which then grew by one line feed on every save: there it goes.
bool copyProcessingInstruction(const QByteArray &xml, qsizetype &at, QByteArray &out)
{
    if (!copyThrough(xml, at, "?>", out))
        return false;
    if (at < xml.size() && xml.at(at) == '\n') {
        qsizetype next = at + 1;
        while (next < xml.size() && xml.at(next) == ' ')
            ++next;
        if (next < xml.size() && xml.at(next) != '<')
            ++at;
    }
    return true;
}

// Qt's output made stable: the same document gives the same bytes on every run, and the
// bytes read back as the same document. Qt writes an element's attributes in the order of
// a hash whose seed changes from process to process; here they come in name order.
QByteArray stableOutput(const QByteArray &xml)
{
    QByteArray out;
    out.reserve(xml.size());
    qsizetype at = 0;
    while (at < xml.size()) {
        const qsizetype open = xml.indexOf('<', at);
        if (open < 0) {
            out.append(xml.constData() + at, xml.size() - at);
            break;
        }
        out.append(xml.constData() + at, open - at);
        at = open;
        const QByteArrayView rest = QByteArrayView(xml).sliced(at);
        bool copied = false;
        if (rest.startsWith("<!--"))
            copied = copyThrough(xml, at, "-->", out);
        else if (rest.startsWith("<![CDATA["))
            copied = copyThrough(xml, at, "]]>", out);
        else if (rest.startsWith("<?"))
            copied = copyProcessingInstruction(xml, at, out);
        else if (rest.startsWith("<!"))
            copied = copyDoctype(xml, at, out);
        else if (rest.startsWith("</"))
            copied = copyThrough(xml, at, ">", out);
        else
            copied = copyStartTag(xml, at, out);
        if (!copied)
            return xml; // not the shape Qt writes: leave it alone
    }
    return out;
}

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
    if (!withinLimits(bytes))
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
    bool repair = false;
    forEachNode(doc, [&](const QDomNode &node) { repair = repair || needsRepair(node); });
    const QDomDocument source = repair ? repairedCopy(doc) : doc;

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
