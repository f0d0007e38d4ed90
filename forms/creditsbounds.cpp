#include "forms/creditsbounds.h"

#include <QChar>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace credits {

namespace {

// The weights of the layout work, each about the microseconds that Qt 6.4's reader and layout
// took for it, measured where it was at its dearest.
constexpr qint64 kCharacterWork = 1;      // Latin text
constexpr qint64 kOtherCharacterWork = 8; // other scripts, controls, marks: shaped or boxed
constexpr qint64 kLineSeparatorWork = 18;
constexpr qint64 kElementWork = 28;    // read twice: the check, then the browser
constexpr qint64 kDeclarationWork = 6; // of a style attribute, read twice
constexpr qint64 kPictureWork = 40;    // its file found, read once and looked up
constexpr qint64 kCellWork = 100;
constexpr qint64 kTableWork = 200;
// A picture costs a pass over its block so far, while the reader places it.
constexpr qsizetype kBlockCharactersPerPictureWork = 16;
constexpr qint64 kItemsPerPictureWork = 1;
constexpr qint64 kBlockWork = 12; // a block of its own, with its margins

bool contains(std::initializer_list<std::u16string_view> names, const QString &name)
{
    const std::u16string_view view(reinterpret_cast<const char16_t *>(name.utf16()),
                                   std::size_t(name.size()));
    return std::find(names.begin(), names.end(), view) != names.end();
}

// Qt's elements that take no children: their end tags are ignored.
bool isVoid(const QString &tag)
{
    return contains({u"img", u"hr", u"br", u"meta"}, tag);
}

// Block elements, which a new paragraph does not implicitly close.
bool isBlock(const QString &tag)
{
    return contains({u"address", u"blockquote", u"body", u"center", u"dd",    u"div",   u"dl",
                     u"dt",      u"h1",         u"h2",   u"h3",     u"h4",    u"h5",    u"h6",
                     u"hr",      u"html",       u"li",   u"ol",     u"p",     u"pre",   u"ul",
                     u"td",      u"th",         u"tr",   u"thead",  u"tbody", u"tfoot", u"caption"},
                    tag);
}

// Elements whose start or end begins a new line: a run of characters ends there.
bool breaksLine(const QString &tag)
{
    return isBlock(tag) || contains({u"br", u"table"}, tag);
}

// Elements whose content Qt does not show.
bool isHidden(const QString &tag)
{
    return contains({u"head", u"style", u"script", u"title"}, tag);
}

// Where Qt's reader lets an element stand; elsewhere it climbs to an ancestor that takes it.
bool allowedIn(const QString &tag, const QString &parent)
{
    if (tag == u"dd")
        return parent == u"dt" || parent == u"dl";
    if (tag == u"dt")
        return parent == u"dl";
    if (tag == u"tr")
        return contains({u"table", u"thead", u"tbody", u"tfoot"}, parent);
    if (tag == u"td" || tag == u"th")
        return parent == u"tr";
    if (contains({u"thead", u"tbody", u"tfoot", u"caption"}, tag))
        return parent == u"table";
    if (tag == u"body")
        return parent == u"html";
    return true;
}

bool isBreakOpportunity(char32_t ucs)
{
    // No-break spaces join what they stand between.
    if (ucs == 0x00A0 || ucs == 0x2007 || ucs == 0x202F)
        return false;
    if (QChar::isSpace(ucs) || ucs == 0x200B)
        return true;
    // Ideographs and kana break anywhere.
    switch (QChar::script(ucs)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

// The character that starts at text[i], and how many code units it takes: a surrogate pair is
// one character, a lone surrogate one of its own.
std::pair<char32_t, qsizetype> characterAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

qint64 characterWork(char32_t ucs)
{
    const bool latin = ucs >= 0x20 && ucs < 0x0250 && !(ucs >= 0x7F && ucs < 0xA0);
    return latin ? kCharacterWork : kOtherCharacterWork;
}

// The cost of shown characters, and their runs without a break.
class TextMeter
{
public:
    qint64 work = 0;
    qsizetype run = 0;
    qsizetype longestRun = 0;
    qsizetype blockCharacters = 0;
    // Objects and changes of format in the block: each is an item of its own to the shaper.
    qsizetype blockItems = 0;

    // Adds one shown character, its cost multiplied as the tables around it multiply.
    void add(char32_t ucs, qint64 multiplier)
    {
        work += characterWork(ucs) * multiplier;
        ++blockCharacters;
        if (isBreakOpportunity(ucs))
            run = 0;
        else
            longestRun = std::max(longestRun, ++run);
    }
    // An object in the text, such as a picture: it joins the run it stands in.
    void addObject()
    {
        ++blockCharacters;
        ++blockItems;
        longestRun = std::max(longestRun, ++run);
    }
    void lineBreak()
    {
        run = 0;
        blockCharacters = 0;
        blockItems = 0;
    }
};

// Qt's rich-text reader, reduced to what its tree and its text cost. It follows the reader's
// own rules for where an element goes, since those rules decide how deep its tree grows.
class MarkupScanner
{
public:
    explicit MarkupScanner(QStringView text) : text(text) {}

    MarkupCost scan()
    {
        cost.characters = text.size();
        while (pos < text.size() && !pastCaps()) {
            const QChar c = text[pos];
            if (c == u'<') {
                ++pos;
                tag();
            } else if (c == u'&') {
                ++pos;
                shownCharacter(entity());
            } else {
                const auto [ucs, length] = characterAt(text, pos);
                pos += length;
                shownCharacter(ucs);
            }
        }
        truncate(0); // what is left open counts as closed
        cost.longestRun = meter.longestRun;
        cost.workPerStyleRule = std::max<qint64>(1, elementDepths / 2);
        cost.work =
            saturated(meter.work + structureWork + inlineStyleRules * cost.workPerStyleRule);
        return cost;
    }

private:
    struct Open
    {
        QString tag;
        bool hidden = false;
        // For a table: the reader fills its grid, rows by its widest row, with cells.
        qint64 rows = 0;
        qint64 columns = 0;
        qint64 widest = 0;
        qint64 cells = 0;
    };

    static constexpr qint64 kCountedWork = kMaxWork * 1024;

    // units times the multiplier, or the most work counted where that is more.
    static qint64 scaled(qint64 units, qint64 multiplier)
    {
        return units > kCountedWork / multiplier ? kCountedWork : units * multiplier;
    }
    void charge(qint64 units) { structureWork = std::min(kCountedWork, structureWork + units); }

    static qint64 saturated(qint64 work) { return std::min(work, kCountedWork); }

    bool pastCaps() const
    {
        return cost.depth > kMaxDepth || meter.work + structureWork > kCountedWork;
    }

    qint64 multiplier() const { return qint64(1) << std::min(tables, 40); }

    void shownCharacter(char32_t ucs)
    {
        if (!stack.empty() && stack.back().tag == u"style")
            styleText.append(QChar::fromUcs4(ucs));
        if (!stack.empty() && stack.back().hidden)
            return;
        meter.add(ucs, multiplier());
    }

    // After '&': one character, as the reader takes an entity of at most nine letters.
    char32_t entity()
    {
        const qsizetype start = pos;
        while (pos < text.size() && pos - start <= 9) {
            const QChar c = text[pos++];
            if (c.isSpace())
                break;
            if (c == u';') {
                const QStringView name = text.sliced(start, pos - 1 - start);
                if (name.startsWith(u'#')) {
                    bool ok = false;
                    const uint value = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                                           ? name.sliced(2).toUInt(&ok, 16)
                                           : name.sliced(1).toUInt(&ok, 10);
                    if (ok && value <= 0x10FFFF)
                        return value;
                }
                return u'x'; // a named character: none of them breaks a line
            }
        }
        pos = start;
        return u'&';
    }

    void eatSpace()
    {
        while (pos < text.size() && text[pos].isSpace() && text[pos] != QChar::ParagraphSeparator)
            ++pos;
    }

    bool at(QChar c) const { return pos < text.size() && text[pos] == c; }

    // A word as the reader takes one: quoted, or up to a blank, '<', '=', '>' or "/>".
    QString word()
    {
        QString result;
        if (at(u'"')) {
            const qsizetype end = text.indexOf(u'"', pos + 1);
            result = text.sliced(pos + 1, (end < 0 ? text.size() : end) - pos - 1).toString();
            pos = end < 0 ? text.size() : end + 1;
        } else if (at(u'\'')) {
            ++pos;
            while (pos < text.size()) {
                const QChar c = text[pos++];
                if (c == u'\'' && text[pos - 2] != u'\\')
                    break;
                result.append(c);
            }
        } else {
            const qsizetype start = pos;
            while (pos < text.size()) {
                const QChar c = text[pos];
                if (c == u'>' || c == u'<' || c == u'=' || c.isSpace() ||
                    (c == u'/' && pos + 1 < text.size() && text[pos + 1] == u'>'))
                    break;
                ++pos;
            }
            result = text.sliced(start, pos - start).toString();
        }
        return result;
    }

    QStringList attributes()
    {
        QStringList pairs;
        while (pos < text.size()) {
            eatSpace();
            if (at(u'>') || at(u'/'))
                break;
            const QString key = word().toLower();
            if (key.isEmpty())
                break;
            QString value = QStringLiteral("1");
            eatSpace();
            if (at(u'=')) {
                ++pos;
                eatSpace();
                value = word();
            }
            if (!value.isEmpty())
                pairs << key << value;
        }
        return pairs;
    }

    // After '<'.
    void tag()
    {
        eatSpace();
        if (at(u'!')) {
            ++pos;
            if (text.sliced(pos).startsWith(u"--")) {
                const qsizetype end = text.indexOf(u"-->", pos + 2);
                pos = end < 0 ? text.size() : end + 3;
            } else {
                skipPast(u'>');
            }
            return;
        }
        if (at(u'/')) {
            ++pos;
            closeTag(word().toLower().trimmed());
            skipPast(u'>');
            return;
        }
        startTag();
    }

    void skipPast(QChar c)
    {
        const qsizetype end = text.indexOf(c, pos);
        pos = end < 0 ? text.size() : end + 1;
    }

    void closeTag(const QString &name)
    {
        if (breaksLine(name))
            meter.lineBreak();
        else
            ++meter.blockItems;
        for (std::size_t i = stack.size(); i-- > 0;) {
            if (stack[i].tag == name) {
                if (name == u"style")
                    inlineStyle();
                truncate(i);
                return;
            }
        }
    }

    void inlineStyle()
    {
        inlineStyleRules += styleRulesIn(styleText);
        cost.styleImports = cost.styleImports || importsStyleSheet(styleText);
        styleText.clear();
    }

    void startTag()
    {
        const QString name = word().toLower();
        const QStringList attributeList =
            pos < text.size() && text[pos].isSpace() ? attributes() : QStringList();
        bool closed = false;
        while (pos < text.size() && text[pos] != u'>') {
            if (text[pos] == u'/')
                closed = true;
            ++pos;
        }
        ++pos;

        // Cells and rows without their table get one from the reader.
        if ((name == u"td" || name == u"th") && !isOpen(u"tr")) {
            open(QStringLiteral("table"));
            open(QStringLiteral("tr"));
        } else if (name == u"tr" && !isOpen(u"table")) {
            open(QStringLiteral("table"));
        }
        std::size_t parent = stack.size();
        // A paragraph closes the inline elements and the paragraph it stands in.
        if (name == u"p") {
            std::size_t block = stack.size();
            while (block > 0 && !isBlock(stack[block - 1].tag))
                --block;
            if (block > 0 && stack[block - 1].tag == u"p")
                parent = block;
        }
        if (parent > 0 && stack[parent - 1].tag == name && (name == u"p" || name == u"li"))
            --parent;
        while (parent > 0 && !allowedIn(name, stack[parent - 1].tag))
            --parent;
        truncate(parent);

        if (breaksLine(name))
            meter.lineBreak();
        else
            ++meter.blockItems;
        measureElement(name, attributeList);
        // A nameless element is no one's parent.
        if (!isVoid(name) && !closed && !name.isEmpty())
            open(name);
    }

    void measureElement(const QString &name, const QStringList &attributeList)
    {
        elementDepths += qint64(stack.size()) + 1;
        qint64 work = kElementWork;
        if (name == u"br")
            work += kLineSeparatorWork;
        else if (isBlock(name))
            work += kBlockWork;
        if (name == u"td" || name == u"th") {
            work += kCellWork;
            if (Open *table = innermostTable()) {
                qint64 span = 1;
                for (qsizetype i = 0; i + 1 < attributeList.size(); i += 2) {
                    if (attributeList[i] == u"colspan")
                        span =
                            std::clamp<qint64>(attributeList[i + 1].toLongLong(), 1, kCountedWork);
                }
                table->columns = std::min(kCountedWork, table->columns + span);
                table->widest = std::max(table->widest, table->columns);
                ++table->cells;
            }
        }
        if (name == u"img") {
            work += kPictureWork;
            charge(meter.blockCharacters / kBlockCharactersPerPictureWork +
                   meter.blockItems * kItemsPerPictureWork);
            meter.addObject();
        }
        for (qsizetype i = 0; i + 1 < attributeList.size(); i += 2) {
            const QString &key = attributeList[i];
            const QString &value = attributeList[i + 1];
            if (key == u"background")
                work += kPictureWork;
            else if (key == u"style")
                work += kPictureWork * value.count(QStringLiteral("url("), Qt::CaseInsensitive) +
                        kDeclarationWork * value.count(u':');
        }
        if (name == u"link") {
            QString href;
            bool css = false;
            for (qsizetype i = 0; i + 1 < attributeList.size(); i += 2) {
                if (attributeList[i] == u"href")
                    href = attributeList[i + 1];
                else if (attributeList[i] == u"type")
                    css = attributeList[i + 1] == u"text/css";
            }
            if (css && !href.isEmpty())
                cost.styleSheets << href;
        }
        charge(scaled(work, multiplier()));
    }

    Open *innermostTable()
    {
        for (std::size_t i = stack.size(); i-- > 0;) {
            if (stack[i].tag == u"table")
                return &stack[i];
        }
        return nullptr;
    }

    void open(const QString &name)
    {
        if (name == u"table") {
            charge(scaled(kTableWork, multiplier()));
            ++tables;
        } else if (name == u"tr") {
            if (Open *table = innermostTable()) {
                ++table->rows;
                table->columns = 0;
            }
        }
        const bool hidden = isHidden(name) || (!stack.empty() && stack.back().hidden);
        stack.push_back({name, hidden});
        cost.depth = std::max(cost.depth, int(stack.size()));
        if (name == u"style")
            styleText.clear();
    }

    bool isOpen(std::u16string_view name) const
    {
        return std::any_of(stack.begin(), stack.end(), [name](const Open &open) {
            return open.tag == QStringView(name.data(), qsizetype(name.size()));
        });
    }

    void truncate(std::size_t size)
    {
        while (stack.size() > size) {
            const Open &last = stack.back();
            if (last.tag == u"table") {
                // The cells the reader adds to fill the grid.
                const qint64 grid = last.widest > kCountedWork / std::max<qint64>(1, last.rows)
                                        ? kCountedWork
                                        : std::max<qint64>(1, last.rows) * last.widest;
                charge(scaled(std::max<qint64>(0, grid - last.cells) * kCellWork, multiplier()));
                --tables;
            }
            stack.pop_back();
        }
    }

    QStringView text;
    qsizetype pos = 0;
    MarkupCost cost;
    TextMeter meter;
    std::vector<Open> stack;
    int tables = 0;
    qint64 elementDepths = 0;
    qint64 structureWork = 0;
    qint64 inlineStyleRules = 0;
    QString styleText;
};

} // namespace

MarkupCost scanMarkup(QStringView markup)
{
    // Too long already: the rest is not worth reading.
    if (markup.size() > kMaxRichCharacters) {
        MarkupCost cost;
        cost.characters = markup.size();
        return cost;
    }
    return MarkupScanner(markup).scan();
}

qint64 styleRulesIn(QStringView css)
{
    return css.count(u'{');
}

bool importsStyleSheet(QStringView css)
{
    return css.contains(u"@import", Qt::CaseInsensitive);
}

QString richTextRefusal(const MarkupCost &cost, qint64 linkedRules)
{
    if (cost.characters > kMaxRichCharacters)
        return QStringLiteral("%1 characters, more than %2")
            .arg(QString::number(cost.characters), QString::number(kMaxRichCharacters));
    if (cost.depth > kMaxDepth)
        return QStringLiteral("elements nested more than %1 deep").arg(kMaxDepth);
    if (cost.longestRun > kMaxRun)
        return QStringLiteral("%1 characters without a break, more than %2")
            .arg(QString::number(cost.longestRun), QString::number(kMaxRun));
    if (cost.styleImports)
        return QStringLiteral("a style sheet that imports another");
    if (cost.styleSheets.size() > kMaxLinkedStyleSheets)
        return QStringLiteral("%1 linked style sheets, more than %2")
            .arg(cost.styleSheets.size())
            .arg(kMaxLinkedStyleSheets);
    const qint64 work = cost.work + linkedRules * cost.workPerStyleRule;
    if (work > kMaxWork)
        return QStringLiteral("a layout work of %1%2, more than %3")
            .arg(QString::number(std::min(work, kMaxWork * 1024)),
                 work >= kMaxWork * 1024 ? QStringLiteral(" or more") : QString(),
                 QString::number(kMaxWork));
    return {};
}

qint64 plainTextWork(QStringView text)
{
    TextMeter meter;
    for (qsizetype i = 0; i < text.size();) {
        const auto [ucs, length] = characterAt(text, i);
        meter.add(ucs, 1);
        i += length;
    }
    return meter.work;
}

QString boundedPlainText(const QString &text)
{
    // Room for the last line.
    constexpr qint64 kBudget = kMaxPlainWork - 200;
    QString shown;
    TextMeter meter;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto [ucs, length] = characterAt(text, i);
        meter.add(ucs, 1);
        if (meter.work > kBudget)
            break;
        if (meter.run > kMaxRun) {
            // A zero-width space: a place to break that shows nothing.
            shown.append(QChar(0x200B));
            meter.run = 1;
        }
        shown.append(QStringView(text).sliced(i, length));
        i += length;
    }
    if (i < text.size())
        shown += QStringLiteral("\n\n(%1 more characters not shown)").arg(text.size() - i);
    return shown;
}

} // namespace credits
