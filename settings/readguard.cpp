#include "settings/readguard.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

namespace settings {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Index just past the first `literal` at or after `from`; the end of the text when none.
template <typename Char>
qsizetype skipPast(const Char *text, qsizetype size, qsizetype from, const char *literal)
{
    const qsizetype length = qsizetype(qstrlen(literal));
    for (qsizetype i = from; i + length <= size; ++i) {
        qsizetype k = 0;
        while (k < length && text[i + k] == Char(literal[k]))
            ++k;
        if (k == length)
            return i + length;
    }
    return size;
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

// Index of the closing quote of the literal that opens at `at`; the end when none.
template <typename Char> qsizetype closingQuote(const Char *text, qsizetype size, qsizetype at)
{
    const Char quote = text[at];
    qsizetype i = at + 1;
    while (i < size && text[i] != quote)
        ++i;
    return i;
}

// Whether the attribute name that ends before the '=' at `at` is "value". The launcher adds
// that one where a setting lacks it, so it is not counted: what the reader takes, the writer's
// output still passes.
template <typename Char> bool namesValueBefore(const Char *text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && (text[end - 1] == Char(' ') || text[end - 1] == Char('\t') ||
                       text[end - 1] == Char('\n') || text[end - 1] == Char('\r')))
        --end;
    const qsizetype start = end - 5;
    if (start < 1 || !startsWithAt(text, end, start, "value"))
        return false;
    const Char before = text[start - 1];
    return before == Char(' ') || before == Char('\t') || before == Char('\n') ||
           before == Char('\r');
}

template <typename Char> bool isBlank(Char c)
{
    return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
}

// Index just past the '>' that ends the declaration opening at `at`, quoted literals skipped;
// the end of the text when none.
template <typename Char> qsizetype declarationEnd(const Char *text, qsizetype size, qsizetype at)
{
    for (qsizetype i = at + 2; i < size; ++i) {
        if (text[i] == Char('"') || text[i] == Char('\''))
            i = closingQuote(text, size, i);
        else if (text[i] == Char('>'))
            return i + 1;
    }
    return size;
}

// An attribute list declaration gives a default value with #FIXED or a literal, the only place
// a quote can stand in it; the reader then adds that attribute to every such element.
template <typename Char> bool declaresDefault(const Char *text, qsizetype at, qsizetype end)
{
    for (qsizetype i = at; i < end; ++i) {
        if (text[i] == Char('"') || text[i] == Char('\'') || startsWithAt(text, end, i, "#FIXED"))
            return true;
    }
    return false;
}

// The internal subset, from just past its '[': element, attribute list and notation
// declarations that cannot expand the document stand, with comments and processing
// instructions between them, which the DOM keeps as nodes of the document (counted into
// nodes). An entity declaration (parameter entity references need one), an attribute default,
// and anything else, which the reader would refuse too, refuse the file: -1. Else the index of
// the ']' that closes the subset, or the end of the text.
template <typename Char>
qsizetype internalSubsetEnd(const Char *text, qsizetype size, qsizetype i, qint64 &nodes)
{
    while (i < size) {
        if (isBlank(text[i])) {
            ++i;
        } else if (text[i] == Char(']')) {
            return i;
        } else if (startsWithAt(text, size, i, "<!--")) {
            i = skipPast(text, size, i + 4, "-->");
            ++nodes;
        } else if (startsWithAt(text, size, i, "<?")) {
            i = skipPast(text, size, i + 2, "?>");
            ++nodes;
        } else if (startsWithAt(text, size, i, "<!ELEMENT") ||
                   startsWithAt(text, size, i, "<!NOTATION")) {
            i = declarationEnd(text, size, i);
        } else if (startsWithAt(text, size, i, "<!ATTLIST")) {
            const qsizetype end = declarationEnd(text, size, i);
            if (declaresDefault(text, i, end))
                return -1;
            i = end;
        } else {
            return -1;
        }
    }
    return size;
}

// Outside comments, CDATA and processing instructions, '<' always opens markup and quotes
// always delimit literals, so a well-formed document is read right; anything else is the DOM
// parser's to refuse. Empty when a limit is passed; else the nodes of the internal subset.
template <typename Char> std::optional<qint64> markupWithinLimits(const Char *text, qsizetype size)
{
    qint64 subsetNodes = 0;
    qint64 wideAttributes = 0;
    qsizetype i = 0;
    while (i < size) {
        if (text[i] != Char('<')) {
            ++i;
        } else if (startsWithAt(text, size, i, "<!--")) {
            i = skipPast(text, size, i + 4, "-->");
        } else if (startsWithAt(text, size, i, "<![CDATA[")) {
            i = skipPast(text, size, i + 9, "]]>");
        } else if (startsWithAt(text, size, i, "<?")) {
            i = skipPast(text, size, i + 2, "?>");
        } else if (startsWithAt(text, size, i, "<!")) {
            // The DOCTYPE: its name, external id and an internal subset that cannot expand.
            for (i += 2; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('[')) {
                    i = internalSubsetEnd(text, size, i + 1, subsetNodes);
                    if (i < 0)
                        return std::nullopt;
                }
            }
        } else {
            // A start or end tag: every '=' outside a quoted value ends one attribute's name.
            int attributes = 0;
            for (++i; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('=') && !namesValueBefore(text, i) &&
                         ++attributes > kMaxAttributesPerElement)
                    return std::nullopt;
            }
            if (attributes > kMaxNarrowAttributes) {
                wideAttributes += attributes;
                if (wideAttributes > kMaxWideAttributes)
                    return std::nullopt;
            }
        }
    }
    return subsetNodes;
}

// withinMarkupLimits, with the nodes of the internal subset when within.
std::optional<qint64> markupNodesWithinLimits(const QByteArray &bytes)
{
    // UTF-16 and UTF-32 are looked at as characters; every other encoding the reader knows
    // spells markup in ASCII bytes.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*encoding);
        const QString text = decode(bytes);
        return markupWithinLimits(text.utf16(), text.size());
    }
    return markupWithinLimits(bytes.constData(), bytes.size());
}

} // namespace

bool withinMarkupLimits(const QByteArray &bytes)
{
    return markupNodesWithinLimits(bytes).has_value();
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

namespace {

// A linear walk that stops as soon as the document passes one of the limits, or holds a
// character that XML forbids (Qt's reader lets a few through, in UTF-16 files and in
// processing instructions, and the file could then not be written back as it was read).
// Any other syntax error counts only when wellFormed is asked for; otherwise the DOM parser
// that runs next reports it.
bool walkWithinReadingLimits(const QByteArray &bytes, bool wellFormed)
{
    if (bytes.size() > kMaxSettingsFileBytes)
        return false;
    const std::optional<qint64> subsetNodes = markupNodesWithinLimits(bytes);
    if (!subsetNodes)
        return false;
    const qint64 maxChars = qint64(bytes.size()) * kMaxExpansionFactor + kExpansionSlackChars;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 chars = 0;
    qint64 nodes = *subsetNodes;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsNesting || hasForbiddenChars(reader.qualifiedName()))
                return false;
            ++nodes;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                // A default from the DTD, which the raw pass should have refused already.
                if (attribute.isDefault() || hasForbiddenChars(attribute.qualifiedName()) ||
                    hasForbiddenChars(attribute.value()))
                    return false;
                chars += attribute.value().size();
                ++nodes;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // Read before anything that could refer to an entity: none is ever expanded.
            if (!reader.entityDeclarations().isEmpty())
                return false;
            [[fallthrough]];
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            if (hasForbiddenChars(reader.text()) ||
                hasForbiddenChars(reader.processingInstructionTarget()) ||
                hasForbiddenChars(reader.processingInstructionData()))
                return false;
            chars += reader.text().size() + reader.processingInstructionData().size();
            if (!reader.isWhitespace())
                ++nodes;
            break;
        default:
            break;
        }
        if (chars > maxChars || nodes > kMaxSettingsNodes)
            return false;
    }
    return !wellFormed || !reader.hasError();
}

} // namespace

bool withinReadingLimits(const QByteArray &bytes)
{
    return walkWithinReadingLimits(bytes, false);
}

bool parsesWithinReadingLimits(const QByteArray &bytes)
{
    return walkWithinReadingLimits(bytes, true);
}

} // namespace settings
