#include "forms/creditsbrowser.h"

#include "files/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

#include <utility>

QString localPathInside(const QUrl &url, const QString &folder)
{
    QString path;
    if (url.scheme().isEmpty())
        path = url.path();
    else if (url.scheme() == QLatin1String("file") && url.host().isEmpty())
        path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    const QString root = QDir(folder).canonicalPath();
    QString file = QFileInfo(QDir(folder).absoluteFilePath(path)).canonicalFilePath();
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
    const QByteArray whole = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveFragment);
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = QByteArray::fromPercentEncoding(whole.left(comma)).toLower();
    QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (!header.endsWith(";base64"))
        return payload;
    // Markup may break a long attribute over lines; base64 itself holds no blanks.
    payload.replace(' ', QByteArray()).replace('\t', QByteArray()).replace('\n', QByteArray());
    payload.replace('\r', QByteArray()).replace('\f', QByteArray());
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Given no data, or data that is no image, the document and its image handler would read
// the file themselves, any file, without a limit: a refused image is this one instead.
QImage missingImage()
{
    QImage image(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    return image;
}

} // namespace

QVariant CreditsBrowser::loadResource(int type, const QUrl &name)
{
    const QString path = localPathInside(name, QDir::currentPath());
    QByteArray bytes;
    const bool loaded = !path.isEmpty() && files::readRegularFile(path, kMaxCreditsResourceBytes,
                                                                  bytes) == files::FileRead::Ok;
    if (type == QTextDocument::ImageResource) {
        // An inline picture reads no file and no network: its bytes are in config.xml.
        if (!loaded)
            bytes = dataUrlBytes(name);
        // Decoding keeps Qt's allocation limit, so a small file cannot claim a huge image.
        const QImage image = bytes.size() <= kMaxCreditsResourceBytes && !bytes.isEmpty()
                                 ? QImage::fromData(bytes)
                                 : QImage();
        return image.isNull() ? missingImage() : image;
    }
    if (type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource)
        return QString::fromUtf8(bytes);
    return bytes; // empty, not nothing, when refused
}

void CreditsBrowser::setTextWhenShown(const QString &text)
{
    if (isVisible()) {
        setText(text);
        return;
    }
    pendingText = text;
    textPending = true;
}

void CreditsBrowser::showEvent(QShowEvent *event)
{
    if (textPending) {
        textPending = false;
        setText(std::exchange(pendingText, QString()));
    }
    QTextBrowser::showEvent(event);
}
