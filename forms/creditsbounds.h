#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// What the credits may cost before the browser lays them out. Qt's rich-text layout pays twice
// for everything inside a table per table around it, the square of a run of characters it
// cannot break, the square of a block's length per picture in it, and every style rule for
// every element and each of its ancestors; a document taller than its page arithmetic holds
// never finishes its layout. Credits past any of these caps show as plain text, itself bounded.
namespace credits {

// The whole text, markup included, that may show as rich text.
inline constexpr qsizetype kMaxRichCharacters = qsizetype(64) * 1024;
// Elements open inside one another, counted as Qt's reader builds its tree.
inline constexpr int kMaxDepth = 32;
// Characters, pictures among them, with no place to break a line between them.
inline constexpr qsizetype kMaxRun = 1024;
// The layout work of the page, in units of about a character's layout (workOf below).
inline constexpr qint64 kMaxWork = 250'000;
// The layout work of plain text: the credits may have been read as markup first.
inline constexpr qint64 kMaxPlainWork = kMaxWork / 2;
// Style sheets a page links; a sheet or style that imports another is refused.
inline constexpr int kMaxLinkedStyleSheets = 8;
// Distinct fonts on the page: each costs the loading of a font at its size.
inline constexpr int kMaxFonts = 32;
// The page's height, as if every character took a line of its own, in pixels.
inline constexpr double kMaxPageHeight = 4'000'000;
// The pixels of all the page's pictures, each decoded once per file.
inline constexpr qint64 kMaxPicturePixels = qint64(8) * 1024 * 1024;

// What a look at the markup finds, without building anything.
struct MarkupCost
{
    qsizetype characters = 0;
    int depth = 0;
    qsizetype longestRun = 0;
    // Everything but the linked style sheets, whose rules are counted once they are read.
    qint64 work = 0;
    // The cost of one style rule: elements weighed by the ancestors Qt matches rules on.
    qint64 workPerStyleRule = 0;
    bool styleImports = false;
    QStringList styleSheets;
};

// One linear pass over markup as Qt's rich-text reader would read it. It stops counting early
// once the text is clearly past a cap.
MarkupCost scanMarkup(QStringView markup);

// Style rules in a style sheet's text, and whether it imports another.
qint64 styleRulesIn(QStringView css);
bool importsStyleSheet(QStringView css);

// Why markup of this cost may not show as rich text, with linkedRules the rules of the style
// sheets it links; empty when it may.
QString richTextRefusal(const MarkupCost &cost, qint64 linkedRules);

// The text as the browser may show it as plain text: at most a layout work of kMaxPlainWork, with a
// place to break a line at least every kMaxRun characters (a zero-width space, where the text
// had none), and a last line saying how much was left out.
QString boundedPlainText(const QString &text);

// The layout work of plain text, by the same measure as the markup's.
qint64 plainTextWork(QStringView text);

} // namespace credits
