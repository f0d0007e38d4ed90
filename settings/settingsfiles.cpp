#include "settings/settingsfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace settings {

namespace {

// Length of the readable part of a copy's name; the hash makes the name unique.
constexpr qsizetype kReadableNameLength = 40;
// Hex digits of the hash of the game folder's path.
constexpr qsizetype kHashDigits = 32;

bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_' || c == u'.';
}

bool later(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Makes the folder and the folders above it that are missing, for this user alone.
QString makeFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return {};
    const QString parent = QFileInfo(folder).path();
    if (parent != folder) {
        if (QString failure = makeFolder(parent); !failure.isEmpty())
            return failure;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make ") + folder + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

} // namespace

QString playerCopyFolder()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/gamestarter"));
}

QString playerCopyName(const QString &canonicalGameFolder)
{
    QString readable = QFileInfo(canonicalGameFolder).fileName().left(kReadableNameLength);
    for (QChar &c : readable) {
        if (!isNameChar(c))
            c = u'_';
    }
    // Not a hidden file, and something to read for the root folder.
    if (readable.startsWith(u'.'))
        readable[0] = u'_';
    if (readable.isEmpty())
        readable = QStringLiteral("root");
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(canonicalGameFolder), QCryptographicHash::Sha256)
            .toHex()
            .left(kHashDigits);
    return readable + u'-' + QString::fromLatin1(hash) + QStringLiteral(".xml");
}

SettingsFiles::SettingsFiles(const QString &gameFolder, const QString &copyFolder)
    : game(QDir(gameFolder).absoluteFilePath(kSettingsFileName)), copyFolder(copyFolder)
{
    QString canonical = QDir(gameFolder).canonicalPath();
    if (canonical.isEmpty())
        canonical = QDir(gameFolder).absolutePath();
    copy = QDir(copyFolder).absoluteFilePath(playerCopyName(canonical));
}

SettingsFiles SettingsFiles::forWorkingDirectory()
{
    return {QDir::currentPath(), playerCopyFolder()};
}

bool SettingsFiles::copyIsCurrent() const
{
    struct stat copyStatus = {};
    struct stat gameStatus = {};
    // A game folder whose config.xml is gone, or cannot even be looked at, has changed.
    return ::stat(QFile::encodeName(copy).constData(), &copyStatus) == 0 &&
           S_ISREG(copyStatus.st_mode) &&
           ::stat(QFile::encodeName(game).constData(), &gameStatus) == 0 &&
           later(copyStatus.st_mtim, gameStatus.st_ctim);
}

ReadStatus SettingsFiles::read(QDomDocument &doc, QString *note)
{
    if (copyIsCurrent()) {
        // config.xml is not read then, but the copy stands for the file it is now.
        gameAtRead = files::identityOf(game);
        if (readSettingsDocument(copy, doc, &copyAtRead) == ReadStatus::Ok)
            return ReadStatus::Ok;
        if (note)
            *note = copy + QStringLiteral(" could not be read; reading ") + game;
    }
    // A copy not read is replaced at the next save that needs one, if it is still that file.
    copyAtRead = files::identityOf(copy);
    return readSettingsDocument(game, doc, &gameAtRead);
}

SaveOutcome SettingsFiles::save(const QDomDocument &doc) const
{
    QString unsaved;
    const QByteArray bytes = serializeSettingsDocument(doc, &unsaved);
    if (bytes.isEmpty())
        return {{}, game + QStringLiteral(": ") + unsaved};
    const files::Replacement gameSave = writeSettingsFile(game, bytes, gameAtRead);
    if (gameSave.failure.isEmpty())
        return {game, {}};
    const QString gameFailure = game + QStringLiteral(": ") + gameSave.failure;
    // Another file in config.xml's place: a copy saved now would hide it at the next start.
    if (gameSave.otherFile)
        return {{}, gameFailure};
    QString copyFailure = makeFolder(copyFolder);
    if (copyFailure.isEmpty())
        copyFailure = writeSettingsFile(copy, bytes, copyAtRead).failure;
    if (copyFailure.isEmpty())
        return {copy, {}};
    return {{}, gameFailure + QStringLiteral("; ") + copy + QStringLiteral(": ") + copyFailure};
}

} // namespace settings
