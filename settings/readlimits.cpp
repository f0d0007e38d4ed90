#include "settings/readlimits.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace settings {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

template <typename Char> bool isBlank(Char c)
{
    return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
}

template <typename Char>
bool startsWithAt(const Char *text, qsizetype size, qsizetype at, const char *literal)
{
    for (qsizetype k = 0; literal[k] != 0; ++k) {
        if (at + k >= size || text[at + k] != Char(literal[k]))
            return false;
    }
    return true;
}

// Index of the last character of the first `literal` after `from`; the end when none.
template <typename Char>
qsizetype lastOf(const Char *text, qsizetype size, qsizetype from, const char *literal)
{
    const qsizetype length = qsizetype(qstrlen(literal));
    for (qsizetype i = from; i + length <= size; ++i) {
        if (startsWithAt(text, size, i, literal))
            return i + length - 1;
    }
    return size;
}

// Index of the closing quote of the literal that opens at `at`; the end when none.
template <typename Char> qsizetype closingQuote(const Char *text, qsizetype size, qsizetype at)
{
    qsizetype i = at + 1;
    while (i < size && text[i] != text[at])
        ++i;
    return i;
}

// Whether the attribute name that ends before the '=' at `at` is "value", which the launcher
// adds where a setting lacks it: what the reader takes, the writer's output still passes.
template <typename Char> bool namesValueBefore(const Char *text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    const qsizetype start = end - 5;
    return start >= 1 && startsWithAt(text, end, start, "value") && isBlank(text[start - 1]);
}

// The attributes of every start tag, counted where Qt would spend the square of them. Markup
// that holds no start tag is stepped over whole: comments, CDATA, processing instructions and
// declarations, the document type up to its internal subset, whose declarations follow.
template <typename Char> bool attributesWithinLimits(const Char *text, qsizetype size)
{
    qint64 wide = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != Char('<')) {
            continue;
        } else if (startsWithAt(text, size, i, "<!--")) {
            i = lastOf(text, size, i + 4, "-->");
        } else if (startsWithAt(text, size, i, "<![CDATA[")) {
            i = lastOf(text, size, i + 9, "]]>");
        } else if (startsWithAt(text, size, i, "<?")) {
            i = lastOf(text, size, i + 2, "?>");
        } else if (startsWithAt(text, size, i, "<!")) {
            for (i += 2; i < size && text[i] != Char('>') && text[i] != Char('['); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
            }
        } else {
            int attributes = 0;
            for (++i; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('=') && !namesValueBefore(text, i) &&
                         ++attributes > kMaxAttributesPerElement)
                    return false;
            }
            if (attributes > kMaxNarrowAttributes && (wide += attributes) > kMaxWideAttributes)
                return false;
        }
    }
    return true;
}

bool rawAttributesWithinLimits(const QByteArray &bytes)
{
    // UTF-16 and UTF-32 are looked at as characters; every other encoding the reader knows
    // spells markup in ASCII bytes.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*encoding);
        const QString text = decode(bytes);
        return attributesWithinLimits(text.utf16(), text.size());
    }
    return attributesWithinLimits(bytes.constData(), bytes.size());
}

struct Doctype
{
    qint64 nodes = 0;
    bool attributeDefault = false;
};

// A default value in an attribute list declaration, #FIXED or a literal (the only place a
// quote can stand in it), adds that attribute to every such element, used or not.
Doctype doctypeOf(QStringView text)
{
    Doctype doctype;
    const char16_t *t = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (startsWithAt(t, size, i, "<!--")) {
            i = lastOf(t, size, i + 4, "-->");
            ++doctype.nodes;
        } else if (startsWithAt(t, size, i, "<?")) {
            i = lastOf(t, size, i + 2, "?>");
            ++doctype.nodes;
        } else if (t[i] == u'"' || t[i] == u'\'') {
            i = closingQuote(t, size, i);
        } else if (startsWithAt(t, size, i, "<!ATTLIST")) {
            for (i += 9; i < size && t[i] != u'>'; ++i) {
                if (t[i] == u'"' || t[i] == u'\'' || startsWithAt(t, size, i, "#FIXED"))
                    doctype.attributeDefault = true;
            }
        }
    }
    return doctype;
}

} // namespace

bool hasForbiddenChars(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate() || !isXmlChar(c.unicode()))
            return true;
    }
    return false;
}

qint64 doctypeNodes(QStringView doctype)
{
    return doctypeOf(doctype).nodes;
}

Verdict readingVerdict(const QByteArray &bytes)
{
    if (bytes.size() > kMaxSettingsFileBytes || !rawAttributesWithinLimits(bytes))
        return Verdict::OverLimit;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsNesting || hasForbiddenChars(reader.qualifiedName()))
                return Verdict::OverLimit;
            nodes += 1 + reader.attributes().size();
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.isDefault() || hasForbiddenChars(attribute.qualifiedName()) ||
                    hasForbiddenChars(attribute.value()))
                    return Verdict::OverLimit;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // Read before anything that could refer to an entity: none is ever expanded.
            if (!reader.entityDeclarations().isEmpty() || doctypeOf(reader.text()).attributeDefault)
                return Verdict::OverLimit;
            [[fallthrough]];
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            if (hasForbiddenChars(reader.text()) ||
                hasForbiddenChars(reader.processingInstructionTarget()) ||
                hasForbiddenChars(reader.processingInstructionData()))
                return Verdict::OverLimit;
            nodes += reader.isWhitespace() ? 0 : 1;
            break;
        default:
            break;
        }
        if (nodes > kMaxSettingsNodes)
            return Verdict::OverLimit;
    }
    return reader.hasError() ? Verdict::Malformed : Verdict::Within;
}

} // namespace settings
