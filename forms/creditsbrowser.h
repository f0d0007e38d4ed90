#pragma once

#include <QHash>
#include <QPixmap>
#include <QTextBrowser>

#include <memory>
#include <optional>

// The credits page: rich text and links as the game's makers wrote them, read by Qt's own
// reader, but a resource (an image, a style sheet, a linked page) is loaded only from a regular
// file of bounded size inside the game's folder, and never from the network; an image may also
// be given inline, as a data: URL. Anything else shows as missing. Qt's reader pays for depth
// times the elements, for style rules at every depth and for the cells of a table's grid; its
// layout pays for every table around a block and for the square of a run it cannot break. A page
// whose counts before reading, or whose document after it, are past those caps shows as plain
// text under a line that says so. Its pictures are decoded once per file, within a budget of
// pixels for the whole page.
class CreditsBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxCreditsResourceBytes = qint64(4) * 1024 * 1024;
    // Style sheets are read whole for every element; a linked Markdown page has no cheap
    // measure of its own cost before it is read.
    static constexpr qint64 kMaxStyleSheetBytes = qint64(64) * 1024;
    static constexpr qint64 kMaxMarkdownBytes = qint64(8) * 1024;
    // The pixels of all the page's pictures, each decoded once per file.
    static constexpr qint64 kMaxPicturePixels = qint64(8) * 1024 * 1024;
    // Characters, pictures among them, with no place to break a line between them.
    static constexpr qsizetype kMaxRun = 4096;

    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &name) override;

    // Shows the credits: as rich text where Qt takes them for markup and they are within the
    // caps, else as plain text, bounded.
    void setCredits(const QString &text);
    // Sets the credits as setCredits does, once the browser is first shown: a long text then
    // costs its reading and layout, and its images their decoding, only to a player who opens
    // the page.
    void setTextWhenShown(const QString &text);

    // Why markup may not show as rich text here, with relative URLs taken from base; empty when
    // it may. Reads the style sheets it links.
    QString richTextRefusal(const QString &markup, const QUrl &base = {});

    // The line above credits that show as plain text.
    static QString plainTextNotice();

signals:
    // The credits, or a page they link, show as plain text for that reason.
    void shownAsPlainText(const QString &reason);

protected:
    void showEvent(QShowEvent *event) override;
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

private:
    QVariant picture(const QUrl &name);
    // A new page: its pictures start from a whole budget, and the last page's are let go.
    void startPage();
    // A page as it may show: the document Qt built of it, or why not and its text without
    // tags, under the notice.
    struct Page
    {
        std::unique_ptr<QTextDocument> doc;
        QString refusal;
        QString plain;
    };
    Page build(const QString &text, bool markdown, const QUrl &base);

    // Credits handed over before the page was first shown, empty ones among them.
    std::optional<QString> pendingText;
    // Decoded pictures of this page, by resolved file (or inline bytes).
    QHash<QByteArray, QPixmap> pictures;
    qint64 picturePixelsLeft = kMaxPicturePixels;
    QPixmap missing;
    // While a page is read: the style rules its linked sheets may still bring.
    qint64 styleRulesLeft = 0;
    // A linked page refused while QTextBrowser loaded it: what shows in its place.
    QString plainPage;
};

// The canonical path of the local file that url names, when it lies inside folder (both
// taken with symlinks and '..' resolved); empty for anything else, remote URLs included.
QString localPathInside(const QUrl &url, const QString &folder);
