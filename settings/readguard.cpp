#include "settings/readguard.h"

#include <QSet>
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

// Outside comments, CDATA and processing instructions, '<' always opens markup and quotes
// always delimit literals, so a well-formed document is read right; anything else is the DOM
// parser's to refuse.
template <typename Char> bool markupWithinLimits(const Char *text, qsizetype size)
{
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
            // The DOCTYPE: its name and external id may stand, an internal subset may not.
            for (i += 2; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('['))
                    return false;
            }
        } else {
            // A start or end tag: every '=' outside a quoted value ends one attribute's name.
            int attributes = 0;
            for (++i; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('=') && !namesValueBefore(text, i) &&
                         ++attributes > kMaxAttributesPerElement)
                    return false;
            }
        }
    }
    return true;
}

} // namespace

bool withinMarkupLimits(const QByteArray &bytes)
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

namespace {

// Empty when the target is plain ASCII, and then whether it is a name Qt reads.
std::optional<bool> asciiTargetIsName(QStringView target)
{
    for (qsizetype i = 0; i < target.size(); ++i) {
        const char16_t c = target.at(i).unicode();
        if (c >= 0x80)
            return std::nullopt;
        if (i == 0 ? !isAsciiNameStart(c) : !isAsciiNameChar(c))
            return false;
    }
    return !target.isEmpty();
}

} // namespace

namespace {

// Beyond ASCII, Qt's own idea of a name decides: all the targets, in the form the writer
// produces, go through one reader, which must read each of them back.
bool writtenTargetsReadBack(const QSet<QString> &targets)
{
    QString probeText = QStringLiteral("<r>");
    for (const QString &target : targets)
        probeText += QStringLiteral("<?") + target + QStringLiteral(" ?>");
    probeText += QStringLiteral("</r>");
    QXmlStreamReader probe(probeText);
    qsizetype read = 0;
    while (!probe.atEnd()) {
        if (probe.readNext() == QXmlStreamReader::ProcessingInstruction)
            read += targets.contains(probe.processingInstructionTarget().toString());
    }
    return !probe.hasError() && read == targets.size();
}

} // namespace

bool isWritableTarget(QStringView target)
{
    if (const std::optional<bool> ascii = asciiTargetIsName(target))
        return *ascii;
    return writtenTargetsReadBack({target.toString()});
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
    if (bytes.size() > kMaxSettingsFileBytes || !withinMarkupLimits(bytes))
        return false;
    const qint64 maxChars = qint64(bytes.size()) * kMaxExpansionFactor + kExpansionSlackChars;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 chars = 0;
    // Targets beyond ASCII, tried on Qt's reader together at the end.
    QSet<QString> targets;
    qint64 nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsNesting || hasForbiddenChars(reader.qualifiedName()))
                return false;
            ++nodes;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (hasForbiddenChars(attribute.qualifiedName()) ||
                    hasForbiddenChars(attribute.value()))
                    return false;
                chars += attribute.value().size();
                ++nodes;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::ProcessingInstruction: {
            const QStringView target = reader.processingInstructionTarget();
            const std::optional<bool> writable = asciiTargetIsName(target);
            if (!writable)
                targets.insert(target.toString());
            else if (!*writable)
                return false;
        }
            [[fallthrough]];
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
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
    if (wellFormed && reader.hasError())
        return false;
    return targets.isEmpty() || writtenTargetsReadBack(targets);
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
