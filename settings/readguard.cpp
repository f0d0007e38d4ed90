#include "settings/readguard.h"

#include <QXmlStreamReader>

namespace settings {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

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
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Nearly every character is one of these; the full test only for the rest.
        const char16_t unit = units[i];
        if ((unit >= 0x20 && unit < 0xD800) || unit == 0xA)
            continue;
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
bool readingWalk(const QByteArray &bytes, bool wellFormed)
{
    if (bytes.size() > kMaxSettingsFileBytes)
        return false;
    const qint64 maxChars = qint64(bytes.size()) * kMaxExpansionFactor + kExpansionSlackChars;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 chars = 0;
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
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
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
    return readingWalk(bytes, false);
}

bool parsesWithinReadingLimits(const QByteArray &bytes)
{
    return readingWalk(bytes, true);
}

} // namespace settings
