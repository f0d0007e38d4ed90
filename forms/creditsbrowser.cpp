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
        const QImage image = loaded ? QImage::fromData(bytes) : QImage();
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
