#include "settings/repair.h"

#include "settings/readguard.h"

#include <QStringList>

namespace settings {

namespace {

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

// Qt's attribute map finds the attribute at an index by walking from the first one, which
// costs the square of an element's attributes; the reading limits keep those few. (Reading
// the names off Qt's own start tag would cost the square of a value's escapes instead.)
template <typename Visit> void forEachAttribute(const QDomElement &element, Visit visit)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        visit(attributes.item(i).toAttr());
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
    } else if (node.isElement() && node.hasAttributes()) {
        forEachAttribute(node.toElement(), [&visit](QDomAttr attribute) {
            visit(attribute.value(),
                  [&attribute](const QString &text) { attribute.setValue(text); });
        });
    }
}

bool holdsCdataEnd(const QDomNode &node)
{
    return node.isCDATASection() && node.toCDATASection().data().contains(kCdataEnd);
}

bool nodeNeedsRepair(const QDomNode &node)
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
void splitCdata(QDomDocument &doc, const QDomCDATASection &section)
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

} // namespace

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

bool needsRepair(const QDomDocument &doc)
{
    bool repair = false;
    forEachNode(doc, [&](const QDomNode &node) { repair = repair || nodeNeedsRepair(node); });
    return repair;
}

} // namespace settings
