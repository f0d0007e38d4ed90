#pragma once

#include "forms/creditsbounds.h"

#include <QHash>
#include <QPixmap>
#include <QTextBrowser>

// The credits page: rich text and links as the game's makers wrote them, but a resource
// (an image, a style sheet, a linked page) is loaded only from a regular file of bounded size
// inside the game's folder, and never from the network; an image may also be given inline, as a
// data: URL. Anything else shows as missing. A page whose layout would cost more than the caps
// of creditsbounds.h allow shows as plain text, and its pictures are decoded once per file,
// within a budget of pixels for the whole page.
class CreditsBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxCreditsResourceBytes = qint64(4) * 1024 * 1024;
    // Style sheets are read whole for every element; linked Markdown pages have no cheap
    // measure of their cost before they are read.
    static constexpr qint64 kMaxStyleSheetBytes = qint64(64) * 1024;
    static constexpr qint64 kMaxMarkdownBytes = qint64(8) * 1024;

    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &name) override;

    // Shows the credits: as rich text where Qt takes them for markup and they are within the
    // caps, else as plain text, bounded.
    void setCredits(const QString &text);
    // Sets the credits as setCredits does, once the browser is first shown: a long text then
    // costs its layout, and its images their reading, only to a player who opens the page.
    void setTextWhenShown(const QString &text);

    // Why markup may not show as rich text here, with relative URLs taken from base; empty when
    // it may. Reads the style sheets it links and the pictures it shows.
    QString richTextRefusal(const QString &markup, const QUrl &base = {});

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
    // The HTML of a linked page as it may show: itself, or its text as plain text.
    QString boundedPage(const QString &text, const QUrl &base);
    QUrl resolvedAsBrowsed(const QUrl &url) const;

    QString pendingText;
    bool textPending = false;
    // Decoded pictures of this page, by resolved file (or inline bytes).
    QHash<QByteArray, QPixmap> pictures;
    qint64 picturePixelsLeft = credits::kMaxPicturePixels;
    QPixmap missing;
    // A linked page that shows as plain text whatever it holds.
    bool nextPageIsPlain = false;
};

// The canonical path of the local file that url names, when it lies inside folder (both
// taken with symlinks and '..' resolved); empty for anything else, remote URLs included.
QString localPathInside(const QUrl &url, const QString &folder);
