#include "settings/readguard.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Qt's reader takes the ASCII part of an element's name only from the XML name characters,
// but ends an attribute's name, or an entity's, only at one of the delimiters below (and
// looks at the first character alone): so does this pass. Beyond ASCII the reader judges.
template <typename Char> bool endsLooseName(Char c)
{
    if (char32_t(c) >= 0x80 || c == Char(0))
        return false;
    return isBlank(c) || std::strchr("&#'\"<>[]=%/;?!|,()+*", int(c)) != nullptr;
}

template <typename Char> bool isNameStart(Char c, bool strict)
{
    if (char32_t(c) >= 0x80)
        return true;
    if (strict)
        return isAsciiNameStart(char32_t(c));
    return !endsLooseName(c) && !(c >= Char('0') && c <= Char('9')) && c != Char('.') &&
           c != Char('-');
}

template <typename Char> bool isNameChar(Char c, bool strict)
{
    if (char32_t(c) >= 0x80)
        return true;
    return strict ? isAsciiNameChar(char32_t(c)) || c == Char(':') : !endsLooseName(c);
}

// Index just past the name that starts at `at`; `at` itself where none starts there.
template <typename Char>
qsizetype nameEnd(const Char *text, qsizetype size, qsizetype at, bool strict = false)
{
    if (at >= size || !isNameStart(text[at], strict))
        return at;
    qsizetype i = at + 1;
    while (i < size && isNameChar(text[i], strict))
        ++i;
    return i;
}

template <typename Char> qsizetype blanksEnd(const Char *text, qsizetype size, qsizetype at)
{
    while (at < size && isBlank(text[at]))
        ++at;
    return at;
}

template <typename Char> bool isDigit(Char c, bool hex)
{
    return (c >= Char('0') && c <= Char('9')) ||
           (hex && ((c >= Char('a') && c <= Char('f')) || (c >= Char('A') && c <= Char('F'))));
}

// Index just past the reference whose '&' stands at `at`; -1 when it is none, or names a
// character XML forbids, or an entity where none may be declared (no DOCTYPE).
template <typename Char>
qsizetype referenceEnd(const Char *text, qsizetype size, qsizetype at, bool entitiesMayExist)
{
    qsizetype i = at + 1;
    if (i < size && text[i] == Char('#')) {
        const bool hex = i + 1 < size && text[i + 1] == Char('x');
        i += hex ? 2 : 1;
        const qsizetype digits = i;
        char32_t code = 0;
        for (; i < size && isDigit(text[i], hex); ++i) {
            const auto c = char32_t(text[i]);
            const char32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + digit;
        }
        if (i == digits || !isXmlChar(code))
            return -1;
    } else {
        const qsizetype end = nameEnd(text, size, i);
        if (end == i)
            return -1;
        static const char *const kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
        const bool predefined =
            std::any_of(std::begin(kPredefined), std::end(kPredefined), [&](const char *name) {
                return qsizetype(qstrlen(name)) == end - i && startsWithAt(text, end, i, name);
            });
        if (!predefined && !entitiesMayExist)
            return -1;
        i = end;
    }
    return i < size && text[i] == Char(';') ? i + 1 : -1;
}

// Whether the name at [at, at + length) is among the earlier names of the same start tag.
template <typename Char> class AttributeNames
{
public:
    bool addIsNew(const Char *text, qsizetype at, qsizetype length)
    {
        const std::basic_string_view<Char> name(text + at, size_t(length));
        // Most elements have a few: a look at each is cheaper than a set.
        if (names.size() < 16) {
            if (std::find(names.begin(), names.end(), name) != names.end())
                return false;
            names.push_back(name);
            return true;
        }
        if (seen.empty())
            seen.insert(names.begin(), names.end());
        return seen.insert(name).second;
    }
    void clear()
    {
        names.clear();
        seen.clear();
    }

private:
    std::vector<std::basic_string_view<Char>> names;
    std::unordered_set<std::basic_string_view<Char>> seen;
};

// Where the shape of the markup is seen wrong, or a limit passed. Nodes are counted as the
// stream pass counts them, never more: text is a node only where it holds a character that
// is no blank outside a reference.
struct Shape
{
    Verdict verdict = Verdict::Within;
    qint64 nodes = 0;
};

// The ways a damaged or hostile file goes wrong that one walk over the raw text sees, each
// one that Qt's reader refuses too: a file cut short anywhere, end tags that do not match,
// text or a second element outside the root, an attribute without its quotes or the blank
// before it, '<' in a value, a '&' that starts no reference, "--" in a comment, "]]>" in
// text. Everything else is left to the reader.
template <typename Char>
Shape shapeOf(const Char *text, qsizetype size, qsizetype start, qint64 nodes)
{
    Shape shape{Verdict::Malformed, nodes};
    const auto over = [&shape] {
        shape.verdict = Verdict::OverLimit;
        return shape;
    };
    std::vector<std::pair<qsizetype, qsizetype>> open; // the names of the open elements
    AttributeNames<Char> attributeNames;
    bool rootSeen = false;
    // Without a DOCTYPE no entity but the five predefined ones can be referred to.
    bool doctype = false;
    qsizetype i = start;
    // A declaration is a node of the document, but the stream pass does not count it.
    const bool declared =
        startsWithAt(text, size, i, "<?xml") && i + 5 < size && isBlank(text[i + 5]);
    while (i < size) {
        if (text[i] != Char('<')) {
            // Character data up to the next markup.
            bool counts = false;
            for (; i < size && text[i] != Char('<'); ++i) {
                if (text[i] == Char('&')) {
                    const qsizetype end = referenceEnd(text, size, i, doctype);
                    if (end < 0)
                        return shape;
                    i = end - 1;
                } else if (!isBlank(text[i])) {
                    if (text[i] == Char('>') && i >= 2 && text[i - 1] == Char(']') &&
                        text[i - 2] == Char(']'))
                        return shape;
                    counts = true;
                }
            }
            if (counts && open.empty())
                return shape; // text before or after the root
            shape.nodes += counts;
        } else if (startsWithAt(text, size, i, "<!--")) {
            qsizetype j = i + 4;
            while (j + 1 < size && !(text[j] == Char('-') && text[j + 1] == Char('-')))
                ++j;
            if (j + 2 >= size || text[j + 2] != Char('>'))
                return shape; // cut short, or "--" inside
            i = j + 3;
            ++shape.nodes;
        } else if (startsWithAt(text, size, i, "<![CDATA[")) {
            if (open.empty())
                return shape;
            const qsizetype end = skipPast(text, size, i + 9, "]]>");
            if (end < i + 12 || !startsWithAt(text, size, end - 3, "]]>"))
                return shape;
            bool counts = false;
            for (qsizetype k = i + 9; k < end - 3 && !counts; ++k)
                counts = !isBlank(text[k]);
            shape.nodes += counts;
            i = end;
        } else if (startsWithAt(text, size, i, "<?")) {
            const qsizetype end = skipPast(text, size, i + 2, "?>");
            if (end < i + 4 || !startsWithAt(text, size, end - 2, "?>"))
                return shape;
            const bool declaration = declared && i == start;
            // The reader takes a declaration at the very start only, in any letter case.
            if (!declaration && end - i >= 7 && isBlank(text[i + 5]) &&
                (text[i + 2] | 0x20) == Char('x') && (text[i + 3] | 0x20) == Char('m') &&
                (text[i + 4] | 0x20) == Char('l'))
                return shape;
            shape.nodes += !declaration;
            i = end;
        } else if (startsWithAt(text, size, i, "<!DOCTYPE")) {
            if (rootSeen || doctype)
                return shape;
            doctype = true;
            qint64 subset = 0;
            for (i += 9; i < size && text[i] != Char('>'); ++i) {
                if (text[i] == Char('"') || text[i] == Char('\''))
                    i = closingQuote(text, size, i);
                else if (text[i] == Char('[')) {
                    i = internalSubsetEnd(text, size, i + 1, subset);
                    if (i < 0)
                        return over();
                }
            }
            if (i >= size)
                return shape;
            ++i;
            ++shape.nodes; // its comments and processing instructions are counted already
        } else if (startsWithAt(text, size, i, "</")) {
            const qsizetype end = nameEnd(text, size, i + 2, true);
            if (open.empty() || end - (i + 2) != open.back().second)
                return shape;
            for (qsizetype k = 0; k < open.back().second; ++k) {
                if (text[i + 2 + k] != text[open.back().first + k])
                    return shape;
            }
            i = blanksEnd(text, size, end);
            if (i >= size || text[i] != Char('>'))
                return shape;
            ++i;
            open.pop_back();
        } else {
            // A start tag: its name, then blank-separated name="value" pairs.
            if (rootSeen && open.empty())
                return shape; // a second root
            const qsizetype end = nameEnd(text, size, i + 1, true);
            if (end == i + 1)
                return shape;
            rootSeen = true;
            open.emplace_back(i + 1, end - (i + 1));
            if (qsizetype(open.size()) > kMaxSettingsNesting)
                return over();
            ++shape.nodes;
            i = end;
            attributeNames.clear();
            for (;;) {
                const qsizetype blanks = blanksEnd(text, size, i);
                if (blanks >= size)
                    return shape;
                if (text[blanks] == Char('>')) {
                    i = blanks + 1;
                    break;
                }
                if (text[blanks] == Char('/')) {
                    if (blanks + 1 >= size || text[blanks + 1] != Char('>'))
                        return shape;
                    open.pop_back();
                    i = blanks + 2;
                    break;
                }
                const qsizetype nameStop = nameEnd(text, size, blanks);
                if (blanks == i || nameStop == blanks ||
                    !attributeNames.addIsNew(text, blanks, nameStop - blanks))
                    return shape;
                i = blanksEnd(text, size, nameStop);
                if (i >= size || text[i] != Char('='))
                    return shape;
                i = blanksEnd(text, size, i + 1);
                if (i >= size || (text[i] != Char('"') && text[i] != Char('\'')))
                    return shape;
                const Char quote = text[i];
                for (++i; i < size && text[i] != quote; ++i) {
                    if (text[i] == Char('<'))
                        return shape;
                    if (text[i] == Char('&')) {
                        const qsizetype refEnd = referenceEnd(text, size, i, doctype);
                        if (refEnd < 0)
                            return shape;
                        i = refEnd - 1;
                    }
                }
                if (i >= size)
                    return shape;
                ++i;
                ++shape.nodes;
            }
        }
        if (shape.nodes > kMaxSettingsNodes)
            return over();
    }
    if (!rootSeen || !open.empty())
        return shape;
    shape.verdict = Verdict::Within;
    return shape;
}

// The bytes of the UTF-8 sequence that c begins, by its lead byte alone; 0 where c begins
// none (a continuation byte, or a lead byte of an overlong pair).
int utf8SequenceLength(unsigned char c)
{
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
}

// Whether the bytes are well-formed UTF-8 of characters XML allows.
bool isXmlUtf8(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            if (!isXmlChar(c))
                return false;
            ++i;
            continue;
        }
        const int length = utf8SequenceLength(c);
        if (length == 0 || c > 0xF4 || i + length > size)
            return false;
        char32_t code = c & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (b[i + k] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || !isXmlChar(code))
            return false;
        i += length;
    }
    return true;
}

// The bytes at the end that begin a UTF-8 sequence and stop short of its end. Qt's decoder
// keeps them for input that never comes: the reader sees no character of them.
qsizetype cutSequenceAtEnd(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = utf8SequenceLength(c);
        return length > back && c <= 0xF4 ? back : 0;
    }
    return 0;
}

// Whether the bytes hold a control character XML forbids, read as one byte a character.
bool holdsControlBytes(const QByteArray &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return !isXmlChar(static_cast<unsigned char>(c)); });
}

// The encoding a declaration at the start names, lower case; empty where it names none.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (!QByteArrayView(bytes).sliced(start).startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>", start);
    const QByteArray declaration = bytes.mid(start, end < 0 ? -1 : end - start);
    const qsizetype name = declaration.indexOf("encoding");
    if (name < 0)
        return {};
    qsizetype i = declaration.indexOf('=', name);
    while (i >= 0 && ++i < declaration.size() && isBlank(declaration.at(i))) {
    }
    if (i < 0 || i >= declaration.size() || (declaration.at(i) != '"' && declaration.at(i) != '\''))
        return {};
    const qsizetype close = declaration.indexOf(declaration.at(i), i + 1);
    return close < 0 ? QByteArray() : declaration.mid(i + 1, close - i - 1).toLower();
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

Verdict firstPass(const QByteArray &bytes)
{
    if (bytes.size() > kMaxSettingsFileBytes)
        return Verdict::OverLimit;
    const std::optional<qint64> subsetNodes = markupNodesWithinLimits(bytes);
    if (!subsetNodes)
        return Verdict::OverLimit;
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*encoding);
        const QString text = decode(bytes);
        if (hasForbiddenChars(text))
            return Verdict::Malformed;
        const qsizetype start = !text.isEmpty() && text.at(0) == QChar::ByteOrderMark ? 1 : 0;
        return shapeOf(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), start,
                       *subsetNodes)
            .verdict;
    }
    // Qt's reader lets a NUL byte through in places (after a ']' in text, say): a file that
    // holds one is left to that reader.
    if (bytes.contains('\0'))
        return Verdict::Within;
    // UTF-8 and the single-byte encodings known here spell markup in ASCII; a file that
    // starts with anything but markup the reader refuses at once.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype first = blanksEnd(bytes.constData(), bytes.size(), start);
    if (first >= bytes.size() || bytes.at(first) != '<')
        return Verdict::Within;
    const QByteArray declared = declaredEncoding(bytes);
    qsizetype size = bytes.size();
    if (declared.isEmpty() || declared == "utf-8" || declared == "utf8") {
        size -= cutSequenceAtEnd(bytes);
        if (!isXmlUtf8(QByteArrayView(bytes).first(size)))
            return Verdict::Malformed;
    } else if (declared.startsWith("iso-8859-") || declared == "latin1" || declared == "us-ascii" ||
               declared.startsWith("windows-125")) {
        if (holdsControlBytes(bytes))
            return Verdict::Malformed;
    } else {
        // An encoding such as UTF-7 may spell markup in other bytes: the reader judges.
        return Verdict::Within;
    }
    return shapeOf(bytes.constData(), size, start, *subsetNodes).verdict;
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
// The UTF-8 length of text as the writer escapes it, or more: in a value the quotes and the
// blanks a reader normalises, in text a carriage return; and '<', '&', '>'.
qint64 escapedLengthAtMost(QStringView text, bool value)
{
    qint64 length = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'<' || u == u'>')
            length += 4;
        else if (u == u'"' && value)
            length += 6;
        else if (u == u'&' || u == u'\r' || (value && (u == u'\n' || u == u'\t')))
            length += 5;
        else
            length += utf8Bytes(u);
    }
    return length;
}

qint64 utf8LengthOfNonBlanks(QStringView text)
{
    qint64 length = 0;
    for (const QChar c : text) {
        if (!c.isSpace())
            length += utf8Bytes(c.unicode());
    }
    return length;
}

Verdict walkWithinReadingLimits(const QByteArray &bytes, bool wellFormed,
                                ReadCounts *counted = nullptr)
{
    if (bytes.size() > kMaxSettingsFileBytes)
        return Verdict::OverLimit;
    const std::optional<qint64> subsetNodes = markupNodesWithinLimits(bytes);
    if (!subsetNodes)
        return Verdict::OverLimit;
    const qint64 maxChars = qint64(bytes.size()) * kMaxExpansionFactor + kExpansionSlackChars;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 chars = 0;
    qint64 nodes = *subsetNodes;
    // What the writer can make of each part, as if every element, comment and processing
    // instruction stood on a line of its own, indented: never less than it makes.
    qint64 saved = 0;
    // What it makes at least. Per level of nesting, what the last node there was: the writer
    // indents an element unless text comes before it, and an end tag after an element. A
    // resolution list under the root counts for nothing, as the probe's modes may replace it.
    enum class Last : char
    {
        Nothing,
        Element,
        Other
    };
    std::vector<Last> last(kMaxSettingsNesting + 2, Last::Nothing);
    qint64 savedAtLeast = 0;
    qint64 atListStart = 0; // the count where the resolution list under the root began
    bool inList = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            saved += 40; // the declaration, rewritten to name UTF-8
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsNesting || hasForbiddenChars(reader.qualifiedName()))
                return Verdict::OverLimit;
            ++nodes;
            // Indentation, "<name", then ">\n" or "/>\n".
            saved += depth - 1 + 1 + utf8Length(reader.qualifiedName()) + 3;
            // "<name" and "/>" or more, indented where no text or other node comes before.
            if (last[depth - 1] != Last::Other)
                savedAtLeast += depth - 1;
            last[depth - 1] = Last::Element;
            last[depth] = Last::Nothing;
            savedAtLeast += 1 + utf8Length(reader.qualifiedName()) + 2;
            if (depth == 2 && reader.qualifiedName() == QLatin1String("resolution")) {
                inList = true;
                atListStart = savedAtLeast;
            }
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                // A default from the DTD, which the raw pass should have refused already.
                if (attribute.isDefault() || hasForbiddenChars(attribute.qualifiedName()) ||
                    hasForbiddenChars(attribute.value()))
                    return Verdict::OverLimit;
                chars += attribute.value().size();
                ++nodes;
                saved += 4 + utf8Length(attribute.qualifiedName()) +
                         escapedLengthAtMost(attribute.value(), true);
                // The launcher may store a shorter value in its place.
                savedAtLeast += 4 + utf8Length(attribute.qualifiedName());
                if (attribute.qualifiedName() != QLatin1String("value"))
                    savedAtLeast += utf8Length(attribute.value());
            }
            break;
        case QXmlStreamReader::EndElement:
            // Indentation, then "</name>\n".
            saved += depth - 1 + 4 + utf8Length(reader.qualifiedName());
            if (last[depth] == Last::Element)
                savedAtLeast += depth - 1;
            if (inList && depth == 2) {
                inList = false;
                savedAtLeast = atListStart;
            }
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            saved += 2 + utf8Length(reader.name());
            last[depth] = Last::Other;
            break;
        case QXmlStreamReader::DTD:
            // Read before anything that could refer to an entity: none is ever expanded.
            if (!reader.entityDeclarations().isEmpty())
                return Verdict::OverLimit;
            // The writer keeps the name, the ids and the notations, each quoted.
            saved += 2 * utf8Length(reader.text()) + 64;
            [[fallthrough]];
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            if (hasForbiddenChars(reader.text()) ||
                hasForbiddenChars(reader.processingInstructionTarget()) ||
                hasForbiddenChars(reader.processingInstructionData()))
                return Verdict::OverLimit;
            chars += reader.text().size() + reader.processingInstructionData().size();
            if (!reader.isWhitespace())
                ++nodes;
            if (reader.isProcessingInstruction())
                saved += 6 + utf8Length(reader.processingInstructionTarget()) +
                         utf8Length(reader.processingInstructionData());
            else if (reader.isComment())
                saved += depth + 9 + utf8Length(reader.text());
            else if (reader.isCDATA())
                saved += 12 + utf8Length(reader.text());
            else if (!reader.isWhitespace())
                saved += escapedLengthAtMost(reader.text(), false);
            // Blanks alone are no node; text is written at least as long as its characters
            // that are no blank in Unicode's sense, as Qt's tree drops a text of those alone.
            if (!reader.isWhitespace() || reader.isCDATA()) {
                last[depth] = Last::Other;
                if (reader.isCharacters())
                    savedAtLeast += utf8LengthOfNonBlanks(reader.text());
            }
            break;
        default:
            break;
        }
        if (chars > maxChars || nodes > kMaxSettingsNodes)
            return Verdict::OverLimit;
    }
    if (wellFormed && reader.hasError())
        return Verdict::Malformed;
    if (counted)
        *counted = {nodes, saved, savedAtLeast};
    return Verdict::Within;
}

} // namespace

bool withinReadingLimits(const QByteArray &bytes)
{
    return walkWithinReadingLimits(bytes, false) == Verdict::Within;
}

bool parsesWithinReadingLimits(const QByteArray &bytes)
{
    return walkWithinReadingLimits(bytes, true) == Verdict::Within;
}

qint64 utf8Length(QStringView text)
{
    qint64 length = 0;
    for (const QChar c : text)
        length += utf8Bytes(c.unicode());
    return length;
}

Verdict streamPass(const QByteArray &bytes, ReadCounts *counts)
{
    return walkWithinReadingLimits(bytes, true, counts);
}

} // namespace settings
