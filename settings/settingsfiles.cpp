#include "settings/settingsfiles.h"

#include "settings/options.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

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

const QString kValue = QStringLiteral("value");
const QString kResolution = QStringLiteral("resolution");

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The elements whose values the dialog writes.
QStringList choiceTags()
{
    QStringList tags{kResolution, QStringLiteral("depth"), QStringLiteral("stereo_mode")};
    for (const SwitchOption &option : kSwitches)
        tags << latin1(option.tag);
    return tags;
}

// Whether value is one the dialog writes into the element of that tag: a position in the list
// (-1 for none), the name of a stereo mode or none, or a switch's 0 or 1.
bool isChoice(const QString &tag, const QString &value, const QDomElement &list)
{
    if (tag == kResolution || tag == QLatin1String("depth")) {
        bool number = false;
        const int position = value.toInt(&number);
        return number && (position == -1 || !elementChildAt(list, position).isNull());
    }
    if (tag == QLatin1String("stereo_mode"))
        return value.isEmpty() ||
               std::any_of(kStereoModes.begin(), kStereoModes.end(),
                           [&value](const StereoMode &mode) { return value == latin1(mode.name); });
    return value == QLatin1String("0") || value == QLatin1String("1");
}

} // namespace

QDomDocument choicesOf(const QDomDocument &doc)
{
    QDomDocument choices;
    QDomElement root = choices.createElement(QStringLiteral("choices"));
    choices.appendChild(root);
    for (const QString &tag : choiceTags()) {
        const QDomElement setting = findSetting(doc, tag);
        if (setting.isNull())
            continue;
        QDomElement mine = root.appendChild(choices.createElement(tag)).toElement();
        mine.setAttribute(kValue, setting.attribute(kValue));
        for (QDomElement item = setting.firstChildElement(); tag == kResolution && !item.isNull();
             item = item.nextSiblingElement())
            mine.appendChild(choices.importNode(item, false));
    }
    return choices;
}

bool layChoicesOver(const QDomDocument &choices, QDomDocument &doc)
{
    std::vector<std::pair<QDomElement, QDomElement>> layers; // from the copy, onto doc's
    for (const QString &tag : choiceTags()) {
        const QDomElement from = findSetting(choices, tag);
        const QDomElement onto = findSetting(doc, tag);
        if (from.isNull() || onto.isNull())
            continue;
        // A resolution position counts in the list that comes with it.
        if (!isChoice(tag, from.attribute(kValue), tag == kResolution ? from : onto))
            return false;
        layers.emplace_back(from, onto);
    }
    for (auto &[from, onto] : layers) {
        onto.setAttribute(kValue, from.attribute(kValue));
        if (onto.tagName() != kResolution)
            continue;
        while (onto.hasChildNodes())
            onto.removeChild(onto.firstChild());
        for (QDomElement item = from.firstChildElement(); !item.isNull();
             item = item.nextSiblingElement())
            onto.appendChild(doc.importNode(item, false));
    }
    return true;
}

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

ReadStatus SettingsFiles::read(QDomDocument &doc, QString *note)
{
    const ReadStatus status = readSettingsDocument(game, doc, &gameAtRead, &gameUnsavable);
    copyAtRead = files::identityOf(copy);
    if (status != ReadStatus::Ok || !copyAtRead.exists)
        return status;
    QDomDocument choices;
    const bool readable = readSettingsDocument(copy, choices) == ReadStatus::Ok;
    if (readable && layChoicesOver(choices, doc))
        return status;
    // Kept for the player to look at, and out of the way of the next save's new copy.
    const QString aside = copy + QStringLiteral(".set-aside");
    const bool setAside =
        ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(aside).constData()) == 0;
    if (note)
        *note = copy +
                (readable ? QStringLiteral(" does not fit ") + game
                          : QStringLiteral(" could not be read")) +
                (setAside ? QStringLiteral("; set aside as ") + aside
                          : QStringLiteral("; it could not be set aside: ") +
                                QString::fromLocal8Bit(std::strerror(errno)));
    copyAtRead = files::identityOf(copy);
    return status;
}

SaveOutcome SettingsFiles::save(const QDomDocument &doc) const
{
    QString unsaved = gameUnsavable;
    const QByteArray bytes = unsaved.isEmpty() ? serializeSettingsDocument(doc, &unsaved) : "";
    if (bytes.isEmpty())
        return {{}, game + QStringLiteral(": ") + unsaved};
    const files::Replacement gameSave = writeSettingsFile(game, bytes, gameAtRead);
    const bool gameSaved = gameSave.failure.isEmpty();
    const QString gameFailure =
        gameSaved ? QString() : game + QStringLiteral(": ") + gameSave.failure;
    // Another file in config.xml's place, or none: a copy saved now would go over it.
    if (gameSave.otherFile)
        return {{}, gameFailure};
    if (gameSaved && !gameSave.inPlace && !copyAtRead.exists)
        return {game, {}};
    QString copyFailure = makeFolder(copyFolder);
    if (copyFailure.isEmpty())
        copyFailure =
            writeSettingsFile(copy, serializeSettingsDocument(choicesOf(doc)), copyAtRead).failure;
    if (!copyFailure.isEmpty())
        return {gameSaved ? game : QString(),
                (gameSaved ? QString() : gameFailure + QStringLiteral("; ")) + copy +
                    QStringLiteral(": ") + copyFailure};
    // A shared config.xml that may be written and did not take the choices is worth a word.
    return {gameSaved ? game : copy, gameSave.inPlace ? gameFailure : QString()};
}

} // namespace settings
