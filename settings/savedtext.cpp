#include "settings/savedtext.h"

#include "settings/readlimits.h"

#include <QIODevice>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace settings {

namespace {

// False for a null node as well, so a missing sibling counts as "not text" and the first and last
// children get their indentation and line feed.
bool isTextLike(const QDomNode &node)
{
    return node.isText(); // CDATA sections are text nodes too
}

bool isXmlBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Whether Qt reads the target with a blank after it: an XML name (é0 as much as a), where a
// target that is none reads only as <?target?>.
bool readsWithBlank(const QString &target)
{
    QXmlStreamReader reader(QStringLiteral("<?") + target + QStringLiteral(" ?><r/>"));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QString asQtWrites(const QDomNode &node)
{
    QString written;
    QTextStream stream(&written, QIODevice::WriteOnly);
    node.save(stream, 1);
    stream.flush();
    return written;
}

class Writer
{
public:
    SavedText result;

    void document(const QDomDocument &doc)
    {
        QDomNode node = doc.firstChild();
        if (node.isProcessingInstruction() &&
            node.toProcessingInstruction().target() == QLatin1String("xml")) {
            // The declaration names the encoding the file is written in; Qt then writes no
            // document type.
            put(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
            node = node.nextSibling();
        } else {
            // It has nothing to escape: Qt writes it, and nothing where the file had none. The
            // DOM keeps the comments and processing instructions of its internal subset as
            // nodes of the document, and Qt writes of the subset only what it declares.
            const QString written = asQtWrites(doc.doctype());
            put(written);
            result.nodes += written.isEmpty() ? 0 : 1;
        }
        for (; !node.isNull(); node = node.nextSibling())
            write(node, 0);
        endPendingLineFeed(false);
        result.bytes = text.toUtf8();
    }

private:
    QString text;
    // After a processing instruction, Qt's line feed waits for what comes next: markup keeps
    // it, text drops it. The blanks of an indentation wait with it.
    bool lineFeedPending = false;
    qsizetype blanksPending = 0;

    void endPendingLineFeed(bool beforeText)
    {
        if (!lineFeedPending)
            return;
        if (!beforeText)
            text.append(QLatin1Char('\n'));
        text.append(QString(blanksPending, QLatin1Char(' ')));
        lineFeedPending = false;
        blanksPending = 0;
    }

    void put(QStringView piece)
    {
        if (lineFeedPending) {
            const auto first = std::find_if(piece.begin(), piece.end(),
                                            [](QChar c) { return c != QLatin1Char(' '); });
            if (first == piece.end()) {
                blanksPending += piece.size();
                return;
            }
            endPendingLineFeed(*first != QLatin1Char('<'));
        }
        text.append(piece);
    }

    void check(QStringView piece) { result.fit = result.fit && !hasForbiddenChars(piece); }

    void indent(int depth) { put(QString(depth, QLatin1Char(' '))); }

    // Qt's escaping: '<', '&', '"' where asked for, the '>' of "]]>", and in attribute values
    // the blanks that a reader would normalise.
    void escaped(const QString &value, bool quotes, bool attribute)
    {
        check(value);
        const QChar *data = value.constData();
        const qsizetype size = value.size();
        qsizetype plain = 0;
        const auto replace = [&](qsizetype at, QStringView by) {
            put(QStringView(data + plain, at - plain));
            put(by);
            plain = at + 1;
        };
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = data[i].unicode();
            if (c == u'<')
                replace(i, u"&lt;");
            else if (quotes && c == u'"')
                replace(i, u"&quot;");
            else if (c == u'&')
                replace(i, u"&amp;");
            else if (c == u'>' && i >= 2 && data[i - 1] == u']' && data[i - 2] == u']')
                replace(i, u"&gt;");
            else if (attribute && c == u'\n')
                replace(i, u"&#xa;");
            else if (c == u'\r')
                replace(i, u"&#xd;");
            else if (attribute && c == u'\t')
                replace(i, u"&#x9;");
        }
        put(QStringView(data + plain, size - plain));
    }

    void element(const QDomElement &element, int depth)
    {
        if (!isTextLike(element.previousSibling()))
            indent(depth);
        const QString name = element.tagName();
        put(u"<");
        put(name);
        const QDomNamedNodeMap map = element.attributes();
        std::vector<std::pair<QByteArray, QDomAttr>> attributes;
        attributes.reserve(size_t(map.count()));
        for (int i = 0, count = map.count(); i < count; ++i) {
            const QDomAttr attribute = map.item(i).toAttr();
            attributes.emplace_back(attribute.name().toUtf8(), attribute);
        }
        // Name order, as the bytes compare: the same on every run.
        std::sort(attributes.begin(), attributes.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        result.nodes += 1 + qint64(attributes.size());
        for (const auto &[key, attribute] : attributes) {
            put(u" ");
            put(attribute.name());
            put(u"=\"");
            escaped(attribute.value(), true, true);
            put(u"\"");
        }
        if (element.hasChildNodes()) {
            put(u">");
            if (!isTextLike(element.firstChild()))
                put(u"\n");
            for (QDomNode child = element.firstChild(); !child.isNull();
                 child = child.nextSibling())
                write(child, depth + 1);
            if (!isTextLike(element.lastChild()))
                indent(depth);
            put(u"</");
            put(name);
            put(u">");
        } else {
            put(u"/>");
        }
        if (!isTextLike(element.nextSibling()))
            put(u"\n");
    }

    void comment(const QDomNode &node, int depth)
    {
        if (!isTextLike(node.previousSibling()))
            indent(depth);
        const QString value = node.nodeValue();
        check(value);
        put(u"<!--");
        put(value);
        if (value.endsWith(QLatin1Char('-')))
            put(u" ");
        put(u"-->");
        if (!isTextLike(node.nextSibling()))
            put(u"\n");
        ++result.nodes;
    }

    void processingInstruction(const QDomNode &node)
    {
        const QString target = node.nodeName();
        const QString data = node.nodeValue();
        check(data);
        put(u"<?");
        put(target);
        if (!data.isEmpty() || readsWithBlank(target))
            put(u" ");
        put(data);
        put(u"?>");
        lineFeedPending = true;
        ++result.nodes;
    }

    void write(const QDomNode &node, int depth)
    {
        switch (node.nodeType()) {
        case QDomNode::ElementNode:
            element(node.toElement(), depth);
            break;
        case QDomNode::TextNode: {
            const QString value = node.nodeValue();
            escaped(value, !node.parentNode().isElement(), false);
            result.nodes += std::all_of(value.begin(), value.end(), isXmlBlank) ? 0 : 1;
            break;
        }
        case QDomNode::CDATASectionNode:
            check(node.nodeValue());
            result.fit = result.fit && !node.nodeValue().contains(QLatin1String("]]>"));
            put(u"<![CDATA[");
            put(node.nodeValue());
            put(u"]]>");
            ++result.nodes;
            break;
        case QDomNode::CommentNode:
            comment(node, depth);
            break;
        case QDomNode::ProcessingInstructionNode:
            processingInstruction(node);
            break;
        case QDomNode::EntityReferenceNode:
            put(u"&");
            put(node.nodeName());
            put(u";");
            break;
        default:
            put(asQtWrites(node));
            break;
        }
    }
};

} // namespace

SavedText savedText(const QDomDocument &doc)
{
    Writer writer;
    writer.document(doc);
    return writer.result;
}

} // namespace settings
