#include "forms/creditsbrowser.h"

#include "files/safefile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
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

// The caps, each set where Qt 6.4's reader or layout of the dearest page within it stays well
// inside a tenth of a second (docs/performance.md).
// Before reading: characters of markup, and '<' (every one may start a node).
constexpr qsizetype kMaxRichCharacters = qsizetype(1024) * 1024;
constexpr qint64 kMaxTags = qint64(32) * 1024;
// The reader walks up the open elements for each node: nodes times the depth they may reach.
constexpr qint64 kMaxNestingWork = qint64(4) * 1024 * 1024;
// It fills each table's grid, every row as wide as its widest: rows times columns.
constexpr qint64 kMaxCells = qint64(64) * 1024;
// It places every picture with a pass over its block so far.
constexpr qint64 kMaxPictureWork = qint64(256) * 1024;
// It matches every style rule on every node against the node's ancestors.
constexpr qint64 kMaxStyleWork = qint64(8) * 1024 * 1024;
// Qt's own limit on the columns one cell spans.
constexpr qint64 kMaxColumnSpan = 20480;
// After reading: the layout lays out a block once and then again for every table around it.
constexpr qint64 kMaxLayoutWork = 200'000;
// Its weights, in units of a Latin character: other scripts and marks are shaped or boxed, a
// block of its own is a cell or a paragraph with its margins.
constexpr qint64 kOtherCharacterWork = 12;
constexpr qint64 kFormatCharacterWork = 16; // direction marks and the like: a run each

constexpr qint64 kLineSeparatorWork = 18;
constexpr qint64 kPictureWork = 40;
constexpr qint64 kBlockWork = 40;
// Distinct fonts: each costs the loading of a font at its size.
constexpr int kMaxFonts = 32;
// The page's height, as if every character took a line of its own, in pixels.
constexpr double kMaxPageHeight = 4'000'000;
// Plain text as it may show: the credits may have been read as markup first.
constexpr qint64 kMaxPlainWork = 100'000;

// What the markup may make Qt's reader build, from counts of its characters alone: each count
// is at least what the reader can make of it, whatever the markup's shape.
struct MarkupCounts
{
    qint64 tags = 0;       // '<': elements, and the text nodes between them
    qint64 openers = 0;    // tags that may hold others: the most the elements can nest
    qint64 tableTags = 0;  // tags that may be a table, a row or a cell
    qint64 pictures = 0;   // tags that may be a picture
    qint64 blockWork = 0;  // what a pass over a block may cost: its nodes, its characters
    qint64 spans = 0;      // the columns that colspan attributes may add
    qint64 styleRules = 0; // '{' of the page's own style sheets

    qint64 styleWorkPerRule() const { return tags * openers * openers; }
    QString refusal() const
    {
        if (tags > kMaxTags || tags * openers > kMaxNestingWork)
            return QStringLiteral("%1 tags, %2 of them able to nest, more than the reader "
                                  "takes quickly")
                .arg(tags)
                .arg(openers);
        if (pictures * blockWork > kMaxPictureWork)
            return QStringLiteral("%1 pictures among %2 tags, more than the reader takes "
                                  "quickly")
                .arg(pictures)
                .arg(tags);
        if (tableTags * (tableTags + spans) > kMaxCells)
            return QStringLiteral("tables of up to %1 cells, more than %2")
                .arg(tableTags * (tableTags + spans))
                .arg(kMaxCells);
        if (styleRules > kMaxStyleWork / std::max<qint64>(1, styleWorkPerRule()))
            return QStringLiteral("%1 style rules over %2 tags, more than the reader takes "
                                  "quickly")
                .arg(styleRules)
                .arg(tags);
        return {};
    }
};

bool startsWithName(QStringView text, QStringView name)
{
    if (!text.startsWith(name, Qt::CaseInsensitive))
        return false;
    const QStringView rest = text.sliced(name.size());
    return rest.startsWith(u'>') || rest.startsWith(u"/>") ||
           (!rest.isEmpty() && rest.front().isSpace());
}

MarkupCounts countMarkup(const QString &text)
{
    MarkupCounts counts;
    counts.styleRules = text.count(u'{');
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        ++counts.tags;
        qsizetype name = at + 1;
        while (name < text.size() && text[name].isSpace())
            ++name;
        const QStringView tag = QStringView(text).sliced(name);
        if (tag.startsWith(u'/') || tag.startsWith(u'!'))
            continue;
        // Elements that take no children add no depth.
        if (!startsWithName(tag, u"br") && !startsWithName(tag, u"img") &&
            !startsWithName(tag, u"hr"))
            ++counts.openers;
        if (tag.startsWith(u't', Qt::CaseInsensitive))
            ++counts.tableTags;
        if (tag.startsWith(u"img", Qt::CaseInsensitive))
            ++counts.pictures;
    }
    // Markdown's pictures too.
    counts.pictures += text.count(u"![");
    counts.blockWork = counts.tags + text.size() / 16;
    static const QRegularExpression span(QStringLiteral("colspan\\s*=\\s*[\"']?(\\d*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = span.globalMatch(text); it.hasNext();) {
        const qint64 columns = it.next().capturedView(1).toLongLong();
        counts.spans += columns > 0 ? std::min(columns, kMaxColumnSpan) : kMaxColumnSpan;
    }
    // The reader decodes references inside tag names and attributes too: one that stands for
    // an ASCII character may spell a table, a span or a brace these counts did not see.
    static const QRegularExpression reference(QStringLiteral("&#([xX][0-9a-fA-F]+|[0-9]+);"));
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QStringView number = it.next().capturedView(1);
        const bool hex = number.front() == u'x' || number.front() == u'X';
        bool ok = false;
        const uint value = hex ? number.sliced(1).toUInt(&ok, 16) : number.toUInt(&ok, 10);
        if (ok && value >= 0x80)
            continue;
        counts.tableTags = counts.tags;
        counts.pictures = counts.tags;
        counts.spans += kMaxColumnSpan;
        ++counts.styleRules;
    }
    return counts;
}

int tablesAround(const QTextBlock &block)
{
    int tables = 0;
    for (QTextFrame *frame = QTextCursor(block).currentFrame(); frame; frame = frame->parentFrame())
        tables += qobject_cast<QTextTable *>(frame) != nullptr;
    return tables;
}

qsizetype longestRun(const QString &text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    for (qsizetype last = 0, next = breaks.toNextBoundary(); next >= 0;
         last = next, next = breaks.toNextBoundary())
        longest = std::max(longest, next - last);
    return longest;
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
    if (format.hasProperty(QTextFormat::ImageHeight))
        return nonNegative(format.height());
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(format.name()));
    const QSizeF natural = resource.value<QPixmap>().deviceIndependentSize();
    if (natural.isEmpty())
        return 0;
    return format.hasProperty(QTextFormat::ImageWidth)
               ? nonNegative(format.width()) * natural.height() / natural.width()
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

// What the frames, tables among them, add around the text.
double framesHeight(const QTextFrame *frame)
{
    double height = 0;
    for (const QTextFrame *child : frame->childFrames()) {
        const QTextFrameFormat format = child->frameFormat();
        height += nonNegative(format.topMargin()) + nonNegative(format.bottomMargin()) +
                  2 * (nonNegative(format.padding()) + nonNegative(format.border()));
        if (const auto *table = qobject_cast<const QTextTable *>(child)) {
            const QTextTableFormat tableFormat = table->format();
            height += (table->rows() + 1) * nonNegative(tableFormat.cellSpacing()) +
                      table->rows() * 2 * nonNegative(tableFormat.cellPadding());
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextTableCellFormat cell =
                        table->cellAt(row, column).format().toTableCellFormat();
                    height += nonNegative(cell.topPadding()) + nonNegative(cell.bottomPadding()) +
                              nonNegative(cell.topBorder()) + nonNegative(cell.bottomBorder());
                }
            }
        }
        height += framesHeight(child);
    }
    return height;
}

// The layout work of one character, in units of about a microsecond of Qt 6.4's layout.
qint64 characterWork(QChar c)
{
    if (c == QChar::LineSeparator)
        return kLineSeparatorWork;
    if (c.category() == QChar::Other_Format)
        return kFormatCharacterWork;
    const char16_t u = c.unicode();
    return u >= 0x20 && u < 0x0250 && !(u >= 0x7F && u < 0xA0) ? 1 : kOtherCharacterWork;
}

// Why Qt's layout of what its reader built would be dear, empty when it would not be: the work
// of its blocks, each weighed by the tables around it, its longest run without a break, its
// fonts, and the height it could grow to (past which the layout's arithmetic never finishes).
QString layoutRefusal(QTextDocument &doc)
{
    const QFont base = doc.defaultFont();
    QHash<int, QFont> fontOfFormat;
    QSet<QString> fonts;
    const QList<QTextFormat> formats = doc.allFormats();
    for (int i = 0; i < formats.size(); ++i) {
        if (!formats[i].isCharFormat())
            continue;
        const QFont font = formats[i].toCharFormat().font().resolve(base);
        fontOfFormat.insert(i, font);
        fonts.insert(font.key());
    }
    if (fonts.size() > kMaxFonts)
        return QStringLiteral("%1 fonts, more than %2").arg(fonts.size()).arg(kMaxFonts);
    // Each font keeps the engine Qt found for it, so its metrics cost a lookup after the first.
    const auto lineOf = [&](int formatIndex) {
        return QFontMetricsF(fontOfFormat.value(formatIndex, base)).lineSpacing();
    };
    qint64 work = 0;
    // As if every character took a line of its own.
    double height = framesHeight(doc.rootFrame());
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        height += nonNegative(format.topMargin()) + nonNegative(format.bottomMargin()) +
                  nonNegative(lineHeightIn(format, lineOf(block.charFormatIndex())));
        qint64 blockWork = kBlockWork;
        qint64 position = 0;
        qint64 items = 0;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it, ++items) {
            const QTextFragment fragment = it.fragment();
            double line = lineOf(fragment.charFormatIndex());
            if (fragment.charFormat().isImageFormat()) {
                line = std::max(line, pictureHeight(doc, fragment.charFormat().toImageFormat()));
                // The layout takes a pass over the block so far for every picture.
                blockWork += fragment.length() * (kPictureWork + position / 16 + items);
            } else {
                const QString text = fragment.text();
                for (const QChar c : text)
                    blockWork += characterWork(c);
            }
            position += fragment.length();
            height += fragment.length() * nonNegative(lineHeightIn(format, line));
        }
        work += blockWork << std::min(tablesAround(block), 20);
        if (work > kMaxLayoutWork)
            return QStringLiteral("a layout work of more than %1").arg(kMaxLayoutWork);
        if (const qsizetype run = longestRun(block.text()); run > CreditsBrowser::kMaxRun)
            return QStringLiteral("%1 characters without a break, more than %2")
                .arg(run)
                .arg(CreditsBrowser::kMaxRun);
    }
    if (!(height <= kMaxPageHeight))
        return QStringLiteral("a page that could grow %1 pixels tall, more than %2")
            .arg(height, 0, 'g', 3)
            .arg(kMaxPageHeight, 0, 'g', 3);
    return {};
}

// The text as plain text may show: at most a layout work of kMaxPlainWork, with a place to
// break a line at least every kMaxRun characters (a zero-width space, where the text had none),
// and a last line saying how much was left out.
QString boundedPlainText(const QString &text)
{
    QString shown;
    qint64 work = 0;
    qsizetype run = 0;
    qsizetype i = 0;
    for (; i < text.size() && work <= kMaxPlainWork; ++i) {
        const QChar c = text[i];
        const bool newBlock = c == u'\n' || c == QChar::ParagraphSeparator;
        work += newBlock ? kBlockWork : characterWork(c);
        run = c.isSpace() ? 0 : run + 1;
        if (run > CreditsBrowser::kMaxRun) {
            shown.append(QChar(0x200B));
            run = 1;
        }
        shown.append(c);
    }
    if (i < text.size())
        shown += QStringLiteral("\n\n(%1 more characters not shown)").arg(text.size() - i);
    return shown;
}

// The bytes a data: URL carries, base64 or percent-encoded, as Qt's own documents decode them;
// empty for any other URL and for one that does not decode. Their size is bounded by
// config.xml's own.
QByteArray dataUrlBytes(const QUrl &url)
{
    if (url.scheme() != QLatin1String("data"))
        return {};
    // A document of no parent decodes the URL itself, as no kind of resource it would show, and
    // reads nothing else for it.
    QTextDocument decoder;
    QVariant bytes;
    QMetaObject::invokeMethod(&decoder, "loadResource", Q_RETURN_ARG(QVariant, bytes),
                              Q_ARG(int, QTextDocument::UserResource), Q_ARG(QUrl, url));
    return bytes.toByteArray();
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

} // namespace

QString CreditsBrowser::plainTextNotice()
{
    return QStringLiteral("These credits are shown as plain text, without their formatting.");
}

CreditsBrowser::Page CreditsBrowser::build(const QString &text, bool markdown, const QUrl &base)
{
    Page page;
    const MarkupCounts counts = countMarkup(text);
    page.refusal =
        text.size() > kMaxRichCharacters
            ? QStringLiteral("%1 characters, more than %2").arg(text.size()).arg(kMaxRichCharacters)
            : counts.refusal();
    styleRulesLeft = 0;
    auto doc = std::make_unique<QTextDocument>(this);
    doc->setDefaultFont(document()->defaultFont());
    doc->setBaseUrl(base);
    if (page.refusal.isEmpty()) {
        // Linked sheets bring rules of their own, each as dear as one of the page's.
        const qint64 linkedRules =
            kMaxStyleWork / std::max<qint64>(1, counts.styleWorkPerRule()) - counts.styleRules;
        styleRulesLeft = linkedRules;
        if (markdown)
            doc->setMarkdown(text);
        else
            doc->setHtml(text);
        page.refusal = layoutRefusal(*doc);
        // The same again for a reader that reads the page once more.
        styleRulesLeft = page.refusal.isEmpty() ? linkedRules : 0;
        if (page.refusal.isEmpty()) {
            page.doc = std::move(doc);
            return page;
        }
    } else {
        // Too dear for the reader: its text without the tags, which the reader reads flat.
        static const QRegularExpression tag(QStringLiteral("<[^>]*>?"));
        doc->setHtml(QString(text.left(kMaxPlainWork * 4)).replace(tag, QStringLiteral(" ")));
    }
    page.plain = plainTextNotice() + QStringLiteral("\n\n") + boundedPlainText(doc->toPlainText());
    return page;
}

QVariant CreditsBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource)
        return picture(name);
    const qint64 limit = type == QTextDocument::StyleSheetResource ? kMaxStyleSheetBytes
                         : type == QTextDocument::MarkdownResource ? kMaxMarkdownBytes
                                                                   : kMaxCreditsResourceBytes;
    const QString path = localPathInside(name, QDir::currentPath());
    QByteArray bytes;
    if (path.isEmpty() || files::readRegularFile(path, limit, bytes) != files::FileRead::Ok)
        bytes.clear();
    if (type == QTextDocument::StyleSheetResource) {
        // A sheet (or one it imports) past what the page may still take is left out whole.
        const qint64 rules = bytes.count('{');
        if (rules > styleRulesLeft)
            bytes.clear();
        styleRulesLeft -= bytes.isEmpty() ? 0 : rules;
        return bytes; // empty, not nothing, when refused
    }
    if (type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource) {
        const QString text = QString::fromUtf8(bytes);
        // Read here once to be measured; QTextBrowser then reads what may show, and a page
        // refused gives it a blank one, which doSetSource replaces.
        const Page page = build(text, type == QTextDocument::MarkdownResource,
                                name.adjusted(QUrl::RemoveFilename));
        if (page.doc)
            return text;
        emit shownAsPlainText(page.refusal);
        plainPage = page.plain;
        return QStringLiteral(" ");
    }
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
    picturePixelsLeft = kMaxPicturePixels;
}

QString CreditsBrowser::richTextRefusal(const QString &markup, const QUrl &base)
{
    return build(markup, false, base).refusal;
}

void CreditsBrowser::setCredits(const QString &text)
{
    startPage();
    if (!Qt::mightBeRichText(text)) {
        setPlainText(boundedPlainText(text));
        return;
    }
    Page page = build(text, false, QUrl());
    if (page.doc) {
        // The browser owns it, and lets the last page's go.
        setDocument(page.doc.release());
        return;
    }
    emit shownAsPlainText(page.refusal);
    setPlainText(page.plain);
}

void CreditsBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    startPage();
    plainPage.clear();
    QTextBrowser::doSetSource(name, type);
    if (!plainPage.isEmpty())
        setPlainText(std::exchange(plainPage, QString()));
}

void CreditsBrowser::setTextWhenShown(const QString &text)
{
    if (isVisible()) {
        setCredits(text);
        return;
    }
    pendingText = text;
}

void CreditsBrowser::showEvent(QShowEvent *event)
{
    if (pendingText)
        setCredits(*std::exchange(pendingText, std::nullopt));
    QTextBrowser::showEvent(event);
}
