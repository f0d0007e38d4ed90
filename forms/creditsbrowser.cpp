/*
 * Shows credits as rich text only after measuring what they would cost to lay out, and otherwise
 * as bounded plain text. Text set directly goes through setCredits, while a page opened by URL
 * goes through doSetSource and comes back through loadResource; both paths end in richTextRefusal.
 * That check scans the markup first, and only if it passes parses it into a scratch document to
 * learn its fonts and height. Measuring and showing share one picture cache and pixel budget, so
 * startPage must run before anything of a new page is measured or loaded.
 */
#include "forms/creditsbrowser.h"

#include "files/safefile.h"
#include "forms/creditsbounds.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <utility>

// Both sides are made canonical before they are compared, so symbolic links and ".." are already
// followed when the prefix is checked. With folder /a/b, "../c/x" becomes /a/c/x and gives an
// empty result, as does a file that does not exist.
QString localPathInside(const QUrl &url, const QString &folder)
{
    QString path;
    // A URL without a scheme is a path taken from the folder; a file URL that names a host gives
    // no path.
    if (url.scheme().isEmpty())
        path = url.path();
    else if (url.scheme() == QLatin1String("file") && url.host().isEmpty())
        path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    const QString root = QDir(folder).canonicalPath();
    QString file = QFileInfo(QDir(folder).absoluteFilePath(path)).canonicalFilePath();
    // The slash after the root keeps a sibling out: /a/bc/x starts with /a/b but not with /a/b/.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return {};
    return file;
}

namespace {

// The bytes a data: URL carries, base64 or percent-encoded after the first comma. Their size is
// bounded by config.xml's own; empty for any other URL and for one that does not decode.
QByteArray dataUrlBytes(const QUrl &url)
{
    if (url.scheme() != QLatin1String("data"))
        return {};
    // With the scheme gone, what stands before the first comma is the header:
    // "image/png;base64,AAAA" gives "image/png;base64" and a payload of three bytes once decoded.
    const QByteArray whole = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveFragment);
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = QByteArray::fromPercentEncoding(whole.left(comma)).toLower();
    // Percent-decoding comes before the blanks are removed, because in an encoded URL they arrive
    // as %20 or %0A.
    QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (!header.endsWith(";base64"))
        return payload;
    // Markup may break a long attribute over lines; base64 itself holds no blanks.
    payload.replace(' ', QByteArray()).replace('\t', QByteArray()).replace('\n', QByteArray());
    payload.replace('\r', QByteArray()).replace('\f', QByteArray());
    // One bad character makes the whole payload empty instead of yielding the part that did
    // decode.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Given no data, or data that is no image, the document and its image handler would read
// the file themselves, any file, without a limit: a refused image is this one instead.
QPixmap missingPicture()
{
    QImage image(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    // The result must not be null even when Qt's own icon cannot be loaded, so one transparent
    // pixel takes its place.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    return QPixmap::fromImage(image);
}

// Keeps negative sizes from lowering a height estimate. NaN fails the comparison too and becomes
// 0.
double nonNegative(double value)
{
    return value > 0 ? value : 0;
}

// The height a picture takes on the page, as Qt's image handler sizes it.
double pictureHeight(QTextDocument &doc, const QTextImageFormat &format)
{
    const bool hasWidth = format.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = format.hasProperty(QTextFormat::ImageHeight);
    // A height given in the markup decides alone, so the picture need not be loaded to measure it.
    if (hasHeight)
        return nonNegative(format.height());
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(format.name()));
    const QSizeF natural = resource.value<QPixmap>().deviceIndependentSize();
    // An empty size also covers a width of 0, which would be the divisor below.
    if (natural.isEmpty())
        return 0;
    // Given only a width, the picture keeps its proportions: 200 wide from a natural 100 by 50
    // makes 100 tall.
    return hasWidth ? nonNegative(format.width()) * natural.height() / natural.width()
                    : natural.height();
}

// The height of a block's lines in the block's line-height setting.
double lineHeightIn(const QTextBlockFormat &block, double natural)
{
    // For a natural height of 20, a proportional setting of 150 gives 30, a minimum of 25 gives 25
    // and a distance of 5 gives 25. The result may be negative, so pageRefusal passes it through
    // nonNegative.
    const double set = block.lineHeight();
    switch (block.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        return natural * set / 100;
    case QTextBlockFormat::FixedHeight:
        return set;
    case QTextBlockFormat::MinimumHeight:
        return std::max(natural, set);
    case QTextBlockFormat::LineDistanceHeight:
        return natural + set;
    default:
        return natural;
    }
}

// What the frames (tables among them) add around the text.
double framesHeight(const QTextFrame *frame, qint64 &cellsLeft)
{
    // Walks nested frames recursively. cellsLeft is shared by the whole walk, so it bounds the
    // cells visited over all tables, not per table.
    double height = 0;
    for (const QTextFrame *child : frame->childFrames()) {
        const QTextFrameFormat format = child->frameFormat();
        height += nonNegative(format.topMargin()) + nonNegative(format.bottomMargin()) +
                  2 * (nonNegative(format.padding()) + nonNegative(format.border()));
        if (const auto *table = qobject_cast<const QTextTable *>(child)) {
            const QTextTableFormat tableFormat = table->format();
            // Widened before multiplying, so large row and column counts do not overflow an int.
            const qint64 cells = qint64(table->rows()) * table->columns();
            cellsLeft -= cells;
            // Infinity survives every later addition, so pageRefusal turns the page down without
            // these cells being visited.
            if (cellsLeft < 0)
                return qInf();
            // Spacing lies above, below and between rows, hence one more than the rows: 3 rows
            // with spacing 2 and padding 1 add 4 * 2 + 3 * 2 * 1 = 14.
            height += (table->rows() + 1) * nonNegative(tableFormat.cellSpacing()) +
                      table->rows() * 2 * nonNegative(tableFormat.cellPadding());
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    // Cells side by side are summed as if stacked, which keeps the estimate on the
                    // high side.
                    const QTextTableCellFormat cell =
                        table->cellAt(row, column).format().toTableCellFormat();
                    height += nonNegative(cell.topPadding()) + nonNegative(cell.bottomPadding()) +
                              nonNegative(cell.topBorder()) + nonNegative(cell.bottomBorder());
                }
            }
        }
        height += framesHeight(child, cellsLeft);
    }
    return height;
}

// Why a parsed page may not be laid out, empty when it may: it loads too many fonts, or could
// grow past the height where Qt's layout stops finishing.
QString pageRefusal(QTextDocument &doc)
{
    const QFont base = doc.defaultFont();
    QHash<int, QFont> fontOfFormat;
    QSet<QString> fonts;
    // The position in this list is the same index that charFormatIndex returns below, so
    // fontOfFormat can be looked up by it.
    const QList<QTextFormat> formats = doc.allFormats();
    for (int i = 0; i < formats.size(); ++i) {
        if (!formats[i].isCharFormat())
            continue;
        // Attributes the format leaves unset come from the default font, so formats that end in
        // the same font share a key and count once.
        const QFont font = formats[i].toCharFormat().font().resolve(base);
        fontOfFormat.insert(i, font);
        fonts.insert(font.key());
    }
    // Must come before lineOf is used, since taking a font's metrics is what loads it.
    if (fonts.size() > credits::kMaxFonts)
        return QStringLiteral("%1 fonts, more than %2").arg(fonts.size()).arg(credits::kMaxFonts);

    // Many formats can share a font, so its line spacing is measured once per font key.
    QHash<QString, double> lineSpacing;
    const auto lineOf = [&](int formatIndex) {
        const QFont font = fontOfFormat.value(formatIndex, base);
        const QString key = font.key();
        auto found = lineSpacing.constFind(key);
        if (found == lineSpacing.constEnd())
            found = lineSpacing.insert(key, QFontMetricsF(font).lineSpacing());
        return *found;
    };
    // As if every character took a line of its own.
    double height = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Each block gets one line of its own besides its characters, so empty paragraphs count
        // too.
        height += nonNegative(format.topMargin()) + nonNegative(format.bottomMargin()) +
                  nonNegative(lineHeightIn(format, lineOf(block.charFormatIndex())));
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat character = fragment.charFormat();
            double line = lineOf(fragment.charFormatIndex());
            if (character.isImageFormat())
                line = std::max(line, pictureHeight(doc, character.toImageFormat()));
            // Ten characters in lines of 20 pixels add 200. A picture is a character here as well,
            // with its line raised to at least its own height.
            height += fragment.length() * nonNegative(lineHeightIn(format, line));
        }
    }
    qint64 cellsLeft = qint64(credits::kMaxWork);
    height += framesHeight(doc.rootFrame(), cellsLeft);
    // Written as a negated comparison so that NaN is refused along with infinity and heights that
    // are too large.
    if (!(height <= credits::kMaxPageHeight))
        return QStringLiteral("a page that could grow %1 pixels tall, more than %2")
            .arg(std::isfinite(height) ? QString::number(height, 'f', 0) : QStringLiteral("too"),
                 QString::number(credits::kMaxPageHeight, 'f', 0));
    return {};
}

// Escaping makes markup show as the characters it was written in, and pre-wrap keeps line breaks
// and runs of spaces that HTML would collapse.
QString asHtml(const QString &plain)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

QVariant CreditsBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource)
        return picture(name);
    const qint64 limit = type == QTextDocument::StyleSheetResource ? kMaxStyleSheetBytes
                         : type == QTextDocument::MarkdownResource ? kMaxMarkdownBytes
                                                                   : kMaxCreditsResourceBytes;
    const QString path = localPathInside(name, QDir::currentPath());
    QByteArray bytes;
    // A path outside the current directory and a failed read both count as empty content.
    if (path.isEmpty() || files::readRegularFile(path, limit, bytes) != files::FileRead::Ok)
        bytes.clear();
    if (type == QTextDocument::StyleSheetResource) {
        // An import would read another sheet, unseen by the page's measure.
        if (credits::importsStyleSheet(QString::fromUtf8(bytes)))
            bytes.clear();
        return bytes; // empty, not nothing, when refused
    }
    if (type == QTextDocument::HtmlResource) {
        const QString text = QString::fromUtf8(bytes);
        // The flag set by doSetSource holds for one page load only: reading it clears it.
        if (std::exchange(nextPageIsPlain, false))
            return asHtml(credits::boundedPlainText(text));
        // Style sheets and pictures with relative names are resolved against the page's folder, so
        // the file name is cut off.
        return boundedPage(text, name.adjusted(QUrl::RemoveFilename));
    }
    if (type == QTextDocument::MarkdownResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

QVariant CreditsBrowser::picture(const QUrl &name)
{
    // Built at the first picture and kept across pages; startPage does not clear it.
    if (missing.isNull())
        missing = missingPicture();
    const QString path = localPathInside(name, QDir::currentPath());
    // An inline picture reads no file and no network: its bytes are in config.xml.
    QByteArray bytes = path.isEmpty() ? dataUrlBytes(name) : QByteArray();
    // Files are keyed by canonical path, so different spellings of one file share an entry. Inline
    // pictures are keyed by a hash, which keeps the key short however long the data is.
    const QByteArray key =
        path.isEmpty() ? "data:" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
                       : "file:" + path.toUtf8();
    // A repeated picture is not decoded again and takes nothing more from the pixel budget.
    if (const auto found = pictures.constFind(key); found != pictures.constEnd())
        return *found;
    if (!path.isEmpty() &&
        files::readRegularFile(path, kMaxCreditsResourceBytes, bytes) != files::FileRead::Ok)
        bytes.clear();
    QPixmap decoded;
    // Inline bytes did not pass through readRegularFile, so the size limit has to be applied here
    // as well.
    if (!bytes.isEmpty() && bytes.size() <= kMaxCreditsResourceBytes) {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // The size is asked for before decoding, so a picture over the budget is turned down
        // without being decoded. A format that cannot tell its size is refused too.
        const QSize size = reader.size();
        const qint64 pixels = qint64(size.width()) * size.height();
        // Decoding keeps Qt's allocation limit too, so a small file cannot claim a huge image.
        if (size.isValid() && pixels <= picturePixelsLeft) {
            const QImage image = reader.read();
            // Counted again from the decoded image, because that may differ from the size
            // announced. The budget is 8,388,608 pixels, which two pictures of 2048 by 2048 use up
            // exactly.
            const qint64 decodedPixels = qint64(image.width()) * image.height();
            if (!image.isNull() && decodedPixels <= picturePixelsLeft) {
                picturePixelsLeft -= decodedPixels;
                decoded = QPixmap::fromImage(image);
            }
        }
    }
    if (decoded.isNull())
        decoded = missing;
    // Refusals are cached as well, so the same picture is not tried again until startPage.
    pictures.insert(key, decoded);
    return decoded;
}

void CreditsBrowser::startPage()
{
    pictures.clear();
    picturePixelsLeft = credits::kMaxPicturePixels;
}

QString CreditsBrowser::richTextRefusal(const QString &markup, const QUrl &base)
{
    const credits::MarkupCost cost = credits::scanMarkup(markup);
    qint64 linkedRules = 0;
    // Past the cap no linked sheet is read at all.
    if (cost.styleSheets.size() <= credits::kMaxLinkedStyleSheets) {
        for (const QString &sheet : cost.styleSheets) {
            // Going through loadResource applies the same folder, size and import rules as when
            // the page is shown; a refused sheet comes back empty.
            const QVariant css =
                loadResource(QTextDocument::StyleSheetResource, base.resolved(QUrl(sheet)));
            linkedRules += credits::styleRulesIn(QString::fromUtf8(css.toByteArray()));
        }
    }
    if (QString refusal = credits::richTextRefusal(cost, linkedRules); !refusal.isEmpty())
        return refusal;
    // Read, not laid out: what is left to know, its fonts and its height, is in the formats.
    QTextDocument page(this);
    page.setDefaultFont(document()->defaultFont());
    page.setBaseUrl(base);
    page.setHtml(markup);
    return pageRefusal(page);
}

void CreditsBrowser::setCredits(const QString &text)
{
    // Has to precede the measuring, and is not repeated before setHtml, so the shown page finds
    // its pictures already cached.
    startPage();
    if (Qt::mightBeRichText(text)) {
        const QString refusal = richTextRefusal(text);
        if (refusal.isEmpty()) {
            setHtml(text);
            return;
        }
        emit shownAsPlainText(refusal);
    }
    // Reached both by text that does not look like markup and by refused markup, so either kind is
    // bounded.
    setPlainText(credits::boundedPlainText(text));
}

QString CreditsBrowser::boundedPage(const QString &text, const QUrl &base)
{
    // The base class parses whatever loadResource returns as HTML, so the plain form is wrapped as
    // HTML too.
    if (const QString refusal = richTextRefusal(text, base); !refusal.isEmpty()) {
        emit shownAsPlainText(refusal);
        return asHtml(credits::boundedPlainText(text));
    }
    return text;
}

QUrl CreditsBrowser::resolvedAsBrowsed(const QUrl &url) const
{
    // As QTextBrowser resolves a link before it loads the page.
    if (!url.isRelative())
        return url;
    const QUrl current = source();
    // An absolute current page, or a link that is only a fragment, resolves in the ordinary way.
    // Otherwise the current page is a relative path and needs the step below.
    if (!(current.isRelative() || (current.scheme() == QLatin1String("file") &&
                                   !QFileInfo(current.toLocalFile()).isAbsolute())) ||
        (url.hasFragment() && url.path().isEmpty()))
        return current.resolved(url);
    // With file:docs/a.html as the current page, b.md becomes the file URL of b.md in the absolute
    // docs folder. If the current page does not exist, the link stays as it is.
    const QFileInfo page(current.toLocalFile());
    if (page.exists())
        return QUrl::fromLocalFile(page.absolutePath() + QLatin1Char('/')).resolved(url);
    return url;
}

void CreditsBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    startPage();
    const QString file = name.fileName();
    const bool markdown =
        type == QTextDocument::MarkdownResource ||
        (type != QTextDocument::StyleSheetResource && type != QTextDocument::ImageResource &&
         (file.endsWith(QLatin1String(".md")) || file.endsWith(QLatin1String(".mkd")) ||
          file.endsWith(QLatin1String(".markdown"))));
    // Other pages need no check here: the base class asks loadResource for them, and HTML is
    // measured there.
    if (!markdown) {
        QTextBrowser::doSetSource(name, type);
        return;
    }
    // Markdown may hold markup of its own: it shows as Markdown only where it is small and
    // within the caps as markup too, and as plain text otherwise.
    const QUrl resolved = resolvedAsBrowsed(name);
    const QString text = loadResource(QTextDocument::MarkdownResource, resolved).toString();
    // Empty text, as from a missing or refused file, has no refusal to report and takes the plain
    // path below without a signal.
    const QString refusal =
        text.isEmpty() ? QString() : richTextRefusal(text, resolved.adjusted(QUrl::RemoveFilename));
    if (!text.isEmpty() && refusal.isEmpty()) {
        QTextBrowser::doSetSource(name, QTextDocument::MarkdownResource);
        return;
    }
    if (!refusal.isEmpty())
        emit shownAsPlainText(refusal);
    nextPageIsPlain = true;
    QTextBrowser::doSetSource(name, QTextDocument::HtmlResource);
    // Cleared again in case the load never reached the HTML branch, so the flag cannot affect a
    // later page.
    nextPageIsPlain = false;
}

void CreditsBrowser::setTextWhenShown(const QString &text)
{
    if (isVisible()) {
        setCredits(text);
        return;
    }
    // While hidden, a later text replaces an earlier one, and nothing is measured until the
    // browser is shown. The separate flag lets an empty text count as pending.
    pendingText = text;
    textPending = true;
}

void CreditsBrowser::showEvent(QShowEvent *event)
{
    // The text is set before the base class handles the event. Flag and text are cleared first, so
    // one pending text is set once.
    if (textPending) {
        textPending = false;
        setCredits(std::exchange(pendingText, QString()));
    }
    QTextBrowser::showEvent(event);
}
