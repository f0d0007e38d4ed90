/*
 * Writes a QDomDocument out as XML text, or counts the UTF-8 bytes that text would take without
 * building the whole of it. One set of templates serves both: savedText runs them with TextOut and
 * savedTextSize with SizeOut, so each output type has to offer the same calls. Control goes from
 * appendDocument to appendNode for each top-level node, and elements come back to appendNode
 * through appendChildren, one level deeper. Indentation and line feeds around elements and
 * comments depend on whether the neighbouring node is text.
 */
#include "settings/savedtext.h"

#include "settings/readguard.h"

#include <QIODevice>
#include <QTextStream>

namespace settings {

namespace {

// False for a null node as well, so a missing sibling counts as "not text" and the first and last
// children get their indentation and line feed.
bool isTextLike(const QDomNode &node)
{
    return node.isText(); // CDATA sections are text nodes too
}

// The text itself.
struct TextOut
{
    QString text;
    // Content that XML cannot carry as it stands: a character it forbids, "]]>" in CDATA.
    bool unfit = false;
    // Once set, unfit stays set, and later pieces are no longer scanned.
    void check(QStringView piece) { unfit = unfit || hasForbiddenChars(piece); }
    void checkCdata(QStringView piece)
    {
        check(piece);
        unfit = unfit || piece.contains(QLatin1String("]]>"));
    }
    // QString::reserve takes a total, while callers pass only what they are about to add.
    void reserve(qsizetype more) { text.reserve(text.size() + more); }
    void append(QStringView piece) { text.append(piece); }
    void append(QLatin1String piece) { text.append(piece); }
    void append(QChar c) { text.append(c); }
    void appendBlanks(int count) { text.append(QString(count, QLatin1Char(' '))); }
};

// Only the length the text has in UTF-8.
struct SizeOut
{
    qint64 bytes = 0;
    // The checks do nothing here: whether the content is fit does not change its size.
    void check(QStringView) {}
    void checkCdata(QStringView) {}
    void reserve(qsizetype) {}
    void append(QStringView piece) { bytes += utf8Length(piece); }
    void append(QLatin1String piece) { bytes += piece.size(); } // ASCII only
    void append(QChar c) { append(QStringView(&c, 1)); }
    void appendBlanks(int count) { bytes += count; }
};

// Qt's escaping: '<', '&', '"' where asked for, the '>' of "]]>", and in attribute values the
// blanks that a reader would normalise.
template <typename Out>
void appendEscaped(Out &out, const QString &text, bool quotes, bool attribute)
{
    out.check(text);
    out.reserve(text.size());
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    // Start of the run not yet written. For "a<b", flush(1) writes "a" and moves this to 2, past
    // the '<'; the escape follows, and the append after the loop writes "b".
    qsizetype plain = 0;
    const auto flush = [&](qsizetype upTo) {
        out.append(QStringView(data + plain, upTo - plain));
        plain = upTo + 1;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'<') {
            flush(i);
            out.append(QLatin1String("&lt;"));
        } else if (quotes && c == u'"') {
            flush(i);
            out.append(QLatin1String("&quot;"));
        } else if (c == u'&') {
            flush(i);
            out.append(QLatin1String("&amp;"));
        } else if (c == u'>' && i >= 2 && data[i - 1] == u']' && data[i - 2] == u']') {
            // "]]>" may not stand in character data, so it goes out as "]]&gt;". The test on i
            // keeps the look back inside the string.
            flush(i);
            out.append(QLatin1String("&gt;"));
        } else if (attribute && (c == u'\n' || c == u'\r' || c == u'\t')) {
            flush(i);
            out.append(c == u'\n'   ? QLatin1String("&#xa;")
                       : c == u'\r' ? QLatin1String("&#xd;")
                                    : QLatin1String("&#x9;"));
        } else if (!attribute && c == u'\r') {
            // A parser turns a bare carriage return into a line feed, so only a reference survives
            // the next read. Line feeds and tabs in text need none.
            flush(i);
            out.append(QLatin1String("&#xd;"));
        }
    }
    out.append(QStringView(data + plain, size - plain));
}

template <typename Out> void appendIndent(Out &out, int depth)
{
    out.appendBlanks(depth);
}

// Declared ahead because appendNode and appendElement call each other through appendChildren.
// Stack use grows with the depth of the tree.
template <typename Out> void appendNode(Out &out, const QDomNode &node, int depth);

template <typename Out> void appendChildren(Out &out, const QDomNode &node, int depth)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        appendNode(out, child, depth);
}

// Blanks are added only where no text node adjoins, since beside text they would be read back as
// part of it. An element a holding "x" and then an empty b gives <a>x<b/>, a line feed, then </a>.
template <typename Out> void appendElement(Out &out, const QDomElement &element, int depth)
{
    if (!isTextLike(element.previousSibling()))
        appendIndent(out, depth);
    const QString name = element.tagName();
    out.append(QLatin1Char('<'));
    out.append(name);
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0, count = attributes.count(); i < count; ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        out.append(QLatin1Char(' '));
        out.append(attribute.name());
        out.append(QLatin1String("=\""));
        appendEscaped(out, attribute.value(), true, true);
        out.append(QLatin1Char('"'));
    }
    if (element.hasChildNodes()) {
        out.append(QLatin1Char('>'));
        if (!isTextLike(element.firstChild()))
            out.append(QLatin1Char('\n'));
        appendChildren(out, element, depth + 1);
        if (!isTextLike(element.lastChild()))
            appendIndent(out, depth);
        out.append(QLatin1String("</"));
        out.append(name);
        out.append(QLatin1Char('>'));
    } else {
        out.append(QLatin1String("/>"));
    }
    if (!isTextLike(element.nextSibling()))
        out.append(QLatin1Char('\n'));
}

// What else a document can hold (its type) has nothing to escape: Qt writes it.
template <typename Out> void appendAsQtWrites(Out &out, const QDomNode &node)
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    node.save(stream, 1);
    // The stream buffers, so text may be incomplete until this flush.
    stream.flush();
    out.append(QStringView(text));
}

template <typename Out> void appendNode(Out &out, const QDomNode &node, int depth)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode:
        appendElement(out, node.toElement(), depth);
        break;
    case QDomNode::TextNode:
        // Double quotes stay as they are in text inside an element and are escaped under any other
        // parent.
        appendEscaped(out, node.nodeValue(), !node.parentNode().isElement(), false);
        break;
    case QDomNode::CDATASectionNode:
        // Nothing can be escaped inside CDATA, so the value goes out raw and is also checked for
        // "]]>".
        out.checkCdata(node.nodeValue());
        out.append(QLatin1String("<![CDATA["));
        out.append(node.nodeValue());
        out.append(QLatin1String("]]>"));
        break;
    case QDomNode::CommentNode: {
        if (!isTextLike(node.previousSibling()))
            appendIndent(out, depth);
        const QString value = node.nodeValue();
        out.check(value);
        out.append(QLatin1String("<!--"));
        out.append(value);
        // "--" may not stand in a comment, nor may its text end in '-'. The value "a-" is written
        // as <!--a- -->, so it reads back with one more blank.
        if (value.endsWith(QLatin1Char('-')))
            out.append(QLatin1Char(' '));
        out.append(QLatin1String("-->"));
        if (!isTextLike(node.nextSibling()))
            out.append(QLatin1Char('\n'));
        break;
    }
    case QDomNode::ProcessingInstructionNode:
        out.check(node.nodeValue());
        out.append(QLatin1String("<?"));
        out.append(node.nodeName());
        out.append(QLatin1Char(' '));
        out.append(node.nodeValue());
        out.append(QLatin1String("?>\n"));
        break;
    case QDomNode::EntityReferenceNode:
        out.append(QLatin1Char('&'));
        out.append(node.nodeName());
        out.append(QLatin1Char(';'));
        break;
    default:
        appendAsQtWrites(out, node);
        break;
    }
}

bool isXmlDeclaration(const QDomNode &node)
{
    return node.isProcessingInstruction() &&
           node.toProcessingInstruction().target() == QLatin1String("xml");
}

template <typename Out> void appendDocument(Out &out, const QDomDocument &doc)
{
    QDomNode node = doc.firstChild();
    if (isXmlDeclaration(node)) {
        // The declaration names the encoding the file is written in; Qt then writes no
        // document type.
        out.append(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
        // Steps past the declaration, which would otherwise be written a second time by the loop.
        node = node.nextSibling();
    } else {
        appendAsQtWrites(out, doc.doctype());
    }
    for (; !node.isNull(); node = node.nextSibling())
        appendNode(out, node, 0);
}

} // namespace

// The text is returned even when fit comes back false, so the caller has to look at fit before
// using it. Element and attribute names are written without a check.
QString savedText(const QDomDocument &doc, bool *fit)
{
    TextOut out;
    appendDocument(out, doc);
    if (fit)
        *fit = !out.unfit;
    return out.text;
}

qint64 savedTextSize(const QDomDocument &doc)
{
    SizeOut out;
    appendDocument(out, doc);
    return out.bytes;
}

} // namespace settings
