#include "stableoutput.h"

#include <QByteArrayView>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Copies xml[at..] up to and including the first `end` after the `open` it starts with;
// false when there is none. The end is looked for after the opening only, as in "<!-->"
// the "-->" that overlaps "<!--" does not end the comment.
bool copyThrough(const QByteArray &xml, qsizetype &at, const char *open, const char *end,
                 QByteArray &out)
{
    const qsizetype found = xml.indexOf(end, at + qsizetype(qstrlen(open)));
    if (found < 0)
        return false;
    const qsizetype stop = found + qsizetype(qstrlen(end));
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
            i = xml.indexOf("-->", i + 4);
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
    const auto byName = [](const Attribute &a, const Attribute &b) { return a.name < b.name; };
    std::stable_sort(attributes.begin(), attributes.end(), byName);
    out.append(xml.constData() + at, nameEnd - at);
    for (const Attribute &attribute : attributes)
        out.append(attribute.text);
    out.append(rest.first(endLength));
    at = i + endLength;
    return true;
}

// Whether Qt reads the target with a blank after it: an XML name.
bool isName(QByteArrayView target)
{
    QXmlStreamReader reader("<?" + target.toByteArray() + " ?><r/>");
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Qt writes a processing instruction as <?target data?>, and one without data as <?target ?>.
// Its reader takes almost any target without data, but wants a name before a blank, so such
// a target would never read back: it is written as it was read, <?target?>. A name keeps
// Qt's form. Qt also puts a line feed after every processing instruction. Before text,
// the next read takes it as part of that text, which then grew by one line feed on every
// save: there it goes.
bool copyProcessingInstruction(const QByteArray &xml, qsizetype &at, QByteArray &out)
{
    const qsizetype start = out.size();
    if (!copyThrough(xml, at, "<?", "?>", out))
        return false;
    const QByteArrayView inside = QByteArrayView(out).sliced(start + 2, out.size() - start - 4);
    if (inside.endsWith(' ') && !isName(inside.chopped(1)) &&
        std::none_of(inside.begin(), inside.end() - 1,
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        out.remove(out.size() - 3, 1);
    if (at < xml.size() && xml.at(at) == '\n') {
        qsizetype next = at + 1;
        while (next < xml.size() && xml.at(next) == ' ')
            ++next;
        if (next < xml.size() && xml.at(next) != '<')
            ++at;
    }
    return true;
}

} // namespace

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
            copied = copyThrough(xml, at, "<!--", "-->", out);
        else if (rest.startsWith("<![CDATA["))
            copied = copyThrough(xml, at, "<![CDATA[", "]]>", out);
        else if (rest.startsWith("<?"))
            copied = copyProcessingInstruction(xml, at, out);
        else if (rest.startsWith("<!"))
            copied = copyDoctype(xml, at, out);
        else if (rest.startsWith("</"))
            copied = copyThrough(xml, at, "</", ">", out);
        else
            copied = copyStartTag(xml, at, out);
        if (!copied)
            return xml; // not the shape Qt writes: leave it alone
    }
    return out;
}
