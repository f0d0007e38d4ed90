#include "forms/creditsbrowser.h"

#include "settings/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QTextDocument>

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
    const QString file = QFileInfo(QDir(folder).absoluteFilePath(path)).canonicalFilePath();
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return {};
    return file;
}

QVariant CreditsBrowser::loadResource(int type, const QUrl &name)
{
    // Refused is empty data, not no data: given nothing, the document would read the file
    // itself, any file, without a limit.
    const QVariant missing = QByteArray();
    const QString path = localPathInside(name, QDir::currentPath());
    if (path.isEmpty())
        return missing;
    QByteArray bytes;
    if (settings::readRegularFile(path, kMaxCreditsResourceBytes, bytes) != settings::FileRead::Ok)
        return missing;
    if (type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource)
        return QString::fromUtf8(bytes);
    return bytes;
}
