#include "settings/quickscan.h"

#include "settings/readguard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace settings {

namespace {

enum ByteClass : unsigned char
{
    Plain,     // ASCII that needs no further look in text or a value
    Space,     // the four XML white-space characters
    Special,   // markup or a reference: < & > ] ' " - ?
    Control,   // a C0 control XML forbids
    MultiByte, // a UTF-8 lead or continuation byte
};

// The bytes of the Special class: the table and the vector compares both take them from here.
constexpr std::string_view kSpecialBytes = "<&>]'\"-?";

constexpr std::array<ByteClass, 256> kClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        ByteClass c = Plain;
        if (b >= 0x80)
            c = MultiByte;
        else if (b == ' ' || b == '\t' || b == '\n' || b == '\r')
            c = Space;
        else if (b < 0x20)
            c = Control;
        else if (kSpecialBytes.find(char(b)) != std::string_view::npos)
            c = Special;
        classes[std::size_t(b)] = c;
    }
    return classes;
}();

#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
typedef unsigned char Bytes __attribute__((vector_size(16)));

// Which of the bytes are Special, one compare per byte of kSpecialBytes, unrolled.
template <std::size_t... I> auto specialLanes(Bytes v, std::index_sequence<I...>)
{
    return ((v == kSpecialBytes[I]) | ...);
}
#endif

// How many of the bytes from p on, up to 16 of them, are Plain or Space: sixteen at a time with
// vector compares where the compiler has them. A long text is nearly all such bytes.
int ordinaryPrefix(const unsigned char *p, qsizetype available)
{
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (available >= 16) {
        Bytes v;
        std::memcpy(&v, p, sizeof v);
        const auto special = specialLanes(v, std::make_index_sequence<kSpecialBytes.size()>());
        const auto ordinary =
            ((v >= 0x20) & (v < 0x80) & ~special) | (v == '\t') | (v == '\n') | (v == '\r');
        std::uint64_t lanes[2];
        std::memcpy(lanes, &ordinary, sizeof lanes);
        // An ordinary byte's lane is all ones: the first other one is the first zero byte.
        if (~lanes[0])
            return __builtin_ctzll(~lanes[0]) / 8;
        if (~lanes[1])
            return 8 + __builtin_ctzll(~lanes[1]) / 8;
        return 16;
    }
#endif
    int n = 0;
    while (n < 16 && n < available && kClasses[p[n]] <= Space)
        ++n;
    return n;
}

class Scan
{
public:
    explicit Scan(const QByteArray &bytes)
        : text(reinterpret_cast<const unsigned char *>(bytes.constData())), size(bytes.size())
    {}

    bool document()
    {
        if (size > kMaxSettingsFileBytes)
            return false;
        if (startsWith("\xEF\xBB\xBF"))
            at += 3;
        if (startsWith("<?xml") && !declaration())
            return false;
        if (!misc() || !element())
            return false;
        while (!open.empty()) {
            if (!content())
                return false;
        }
        return misc() && at == size;
    }

private:
    struct Name
    {
        qsizetype start;
        qsizetype length;
    };

    bool startsWith(const char *literal) const
    {
        const qsizetype length = qsizetype(std::strlen(literal));
        return size - at >= length && std::memcmp(text + at, literal, std::size_t(length)) == 0;
    }

    bool isSpaceAt(qsizetype i) const { return i < size && kClasses[text[i]] == Space; }

    void skipSpace()
    {
        while (isSpaceAt(at))
            ++at;
    }

    bool name(Name &found)
    {
        if (at >= size || !isAsciiNameStart(text[at]))
            return false;
        found.start = at++;
        while (at < size && isAsciiNameChar(text[at]))
            ++at;
        found.length = at - found.start;
        return true;
    }

    bool sameName(const Name &a, const Name &b) const
    {
        return a.length == b.length &&
               std::memcmp(text + a.start, text + b.start, std::size_t(a.length)) == 0;
    }

    bool nameIs(const Name &found, std::string_view literal) const
    {
        return found.length == qsizetype(literal.size()) &&
               std::memcmp(text + found.start, literal.data(), literal.size()) == 0;
    }

    // One character of UTF-8 beyond ASCII, strictly: no overlong form, no surrogate, nothing
    // past U+10FFFF, and not U+FFFE or U+FFFF.
    bool multiByte()
    {
        // The well-formed sequences (RFC 3629): lead bytes, how many follow, and the range of
        // the first that follows; the others are 80 to BF.
        struct Lead
        {
            unsigned char from, to;
            int continuations;
            unsigned char low, high;
        };
        static constexpr Lead kLeads[] = {
            {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
            {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
            {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
        };
        const unsigned char lead = text[at];
        const Lead *form =
            std::find_if(std::begin(kLeads), std::end(kLeads),
                         [lead](const Lead &l) { return lead >= l.from && lead <= l.to; });
        if (form == std::end(kLeads))
            return false;
        const int continuations = form->continuations;
        const unsigned char low = form->low;
        const unsigned char high = form->high;
        if (size - at <= continuations)
            return false;
        for (int k = 1; k <= continuations; ++k) {
            const unsigned char next = text[at + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        if (lead == 0xEF && text[at + 1] == 0xBF && text[at + 2] >= 0xBE)
            return false;
        at += continuations + 1;
        return true;
    }

    // A reference in text or a value: only the predefined ones, which the reader always
    // resolves and which shrink the text.
    bool reference()
    {
        for (const char *entity : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"}) {
            if (startsWith(entity)) {
                at += qsizetype(std::strlen(entity));
                return true;
            }
        }
        return false;
    }

    // Characters up to `stop` (not taken), with markup characters refused but those in
    // `allowed`; in text "]]>" is refused as well, a value may hold it. Returns false on
    // anything the scan does not vouch for.
    bool characters(std::string_view allowed, char stop, bool inText, bool &nonSpace,
                    qint64 &references)
    {
        while (at < size) {
            const unsigned char b = text[at];
            switch (kClasses[b]) {
            case Plain:
            case Space: {
                // Runs of ordinary characters are the bulk of any text: tight loops on locals,
                // the white space before the first other character apart, so that the loop
                // over the rest only steps.
                qsizetype i = at;
                ByteClass c = kClasses[b];
                while (c == Space)
                    c = ++i < size ? kClasses[text[i]] : Special;
                if (c == Plain) {
                    nonSpace = true;
                    int run = 16;
                    for (++i; run == 16; i += run)
                        run = ordinaryPrefix(text + i, size - i);
                }
                at = i;
                break;
            }
            case Control:
                return false;
            case MultiByte:
                nonSpace = true;
                if (!multiByte())
                    return false;
                break;
            case Special:
                if (b == stop)
                    return true;
                if (b == '&') {
                    nonSpace = true;
                    ++references;
                    if (!reference())
                        return false;
                } else if (inText && b == ']' && startsWith("]]>")) {
                    return false;
                } else if (allowed.find(char(b)) != std::string_view::npos) {
                    nonSpace = true;
                    ++at;
                } else {
                    return false;
                }
                break;
            }
        }
        return false;
    }

    // Text between markup; one node when it is not only white space, and one more for each
    // reference, in case the reader reports the pieces apart.
    bool textRun()
    {
        bool nonSpace = false;
        qint64 references = 0;
        if (!characters(">]'\"-?", '<', true, nonSpace, references))
            return false;
        return count((nonSpace ? 1 : 0) + references);
    }

    // From after an opening up to and past the closing literal, every character checked.
    bool delimited(const char *closing)
    {
        const char first = closing[0];
        while (at < size) {
            const unsigned char b = text[at];
            if (char(b) == first && startsWith(closing)) {
                at += qsizetype(std::strlen(closing));
                return true;
            }
            switch (kClasses[b]) {
            case Control:
                return false;
            case MultiByte:
                if (!multiByte())
                    return false;
                break;
            default:
                ++at;
                break;
            }
        }
        return false;
    }

    bool comment()
    {
        at += 4; // <!--
        // "--" may only close the comment.
        if (!delimited("--") || at >= size || text[at] != '>')
            return false;
        ++at;
        return count(1);
    }

    bool cdata()
    {
        at += 9; // <![CDATA[
        return delimited("]]>") && count(1);
    }

    bool quotedValue(const char *allowedValues[], std::size_t choices, bool caseless)
    {
        if (at >= size || (text[at] != '"' && text[at] != '\''))
            return false;
        const unsigned char quote = text[at++];
        const qsizetype start = at;
        while (at < size && text[at] != quote)
            ++at;
        if (at >= size)
            return false;
        const std::string_view value(reinterpret_cast<const char *>(text + start),
                                     std::size_t(at - start));
        ++at;
        for (std::size_t i = 0; i < choices; ++i) {
            const std::string_view allowed(allowedValues[i]);
            if (value.size() != allowed.size())
                continue;
            bool same = true;
            for (std::size_t k = 0; k < value.size() && same; ++k) {
                const char a = value[k];
                const char b = allowed[k];
                same = a == b || (caseless && (a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' &&
                                  (a | 0x20) <= 'z');
            }
            if (same)
                return true;
        }
        return false;
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the last two optional.
    bool declaration()
    {
        at += 5;
        const char *versions[] = {"1.0"};
        const char *encodings[] = {"UTF-8"};
        const char *standalone[] = {"yes", "no"};
        struct Pseudo
        {
            const char *name;
            const char **values;
            std::size_t choices;
            bool caseless;
            bool required;
        };
        const Pseudo pseudo[] = {{"version", versions, 1, false, true},
                                 {"encoding", encodings, 1, true, false},
                                 {"standalone", standalone, 2, false, false}};
        for (const Pseudo &attribute : pseudo) {
            const qsizetype before = at;
            if (!isSpaceAt(at))
                return !attribute.required && endOfDeclaration();
            skipSpace();
            Name found{};
            if (!name(found) || !nameIs(found, attribute.name)) {
                if (attribute.required)
                    return false;
                at = before;
                continue;
            }
            skipSpace();
            if (at >= size || text[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (!quotedValue(attribute.values, attribute.choices, attribute.caseless))
                return false;
        }
        return endOfDeclaration();
    }

    bool endOfDeclaration()
    {
        skipSpace();
        if (!startsWith("?>"))
            return false;
        at += 2;
        return true;
    }

    // White space and comments outside the root element.
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (!startsWith("<!--"))
                return true;
            if (!comment())
                return false;
        }
    }

    // A start tag, with its attributes; an element that is not empty stays open.
    bool element()
    {
        if (at >= size || text[at] != '<')
            return false;
        ++at;
        Name tag{};
        if (!name(tag))
            return false;
        if (qint64(open.size()) + 1 > kMaxSettingsNesting)
            return false;
        attributes.clear();
        int counted = 0;
        for (;;) {
            const bool spaced = isSpaceAt(at);
            skipSpace();
            if (at >= size)
                return false;
            if (text[at] == '>') {
                ++at;
                open.push_back(tag);
                break;
            }
            if (startsWith("/>")) {
                at += 2;
                break;
            }
            Name attribute{};
            if (!spaced || !name(attribute))
                return false;
            for (const Name &earlier : attributes) {
                if (sameName(earlier, attribute))
                    return false;
            }
            if (!nameIs(attribute, "value") && ++counted > kMaxAttributesPerElement)
                return false;
            attributes.push_back(attribute);
            skipSpace();
            if (at >= size || text[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (at >= size || (text[at] != '"' && text[at] != '\''))
                return false;
            const char quote = char(text[at++]);
            // Inside a value, '>' and the other quote are plain characters; '<' never is.
            const std::string_view allowed = quote == '"' ? ">]'-?" : ">]\"-?";
            bool nonSpace = false;
            qint64 references = 0;
            if (!characters(allowed, quote, false, nonSpace, references))
                return false;
            ++at;
        }
        return count(1 + qint64(attributes.size()));
    }

    bool endTag()
    {
        at += 2; // </
        Name tag{};
        if (!name(tag) || !sameName(tag, open.back()))
            return false;
        skipSpace();
        if (at >= size || text[at] != '>')
            return false;
        ++at;
        open.pop_back();
        return true;
    }

    // What follows inside the innermost open element, up to and including the next markup.
    bool content()
    {
        if (!textRun())
            return false;
        if (startsWith("</"))
            return endTag();
        if (startsWith("<!--"))
            return comment();
        if (startsWith("<![CDATA["))
            return cdata();
        if (startsWith("<!") || startsWith("<?"))
            return false;
        return element();
    }

    bool count(qint64 more)
    {
        nodes += more;
        return nodes <= kMaxSettingsNodes;
    }

    const unsigned char *text;
    qsizetype size;
    qsizetype at = 0;
    qint64 nodes = 0;
    std::vector<Name> open;
    std::vector<Name> attributes;
};

} // namespace

bool isPlainWithinLimits(const QByteArray &bytes)
{
    return Scan(bytes).document();
}

} // namespace settings
