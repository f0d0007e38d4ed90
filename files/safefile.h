#pragma once

// File work that no file, device or folder the user was given can hang or blow up.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace files {

enum class FileRead
{
    Ok,
    // Missing, unreadable, or not a regular file (a FIFO, a device, a folder).
    NotOpened,
    // A regular file of more than the limit.
    TooLarge,
    Failed,
};

// Reads a regular file, after following symlinks, of at most maxBytes. The open never waits
// (a FIFO would block it until someone writes), and no more than maxBytes + 1 bytes are read.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes);

// Images the launcher shows from the game's folder: the banner and the credits' pictures.
constexpr qint64 kMaxImageFileBytes = qint64(4) * 1024 * 1024;

// The image in a regular file of at most kMaxImageFileBytes; a null image for anything else.
// Decoding keeps Qt's own allocation limit, so a small file cannot claim a huge image.
QImage readImageFile(const QString &path);

// Writes bytes over the regular file at path (through a symlink to one) in place, keeping its
// inode, owner and mode: for a file its user may write in a folder where nothing may be
// created beside it. Not atomic, so what can be foreseen fails before the first byte changes:
// the room on the disk is taken first and the file-size limit looked at. Empty when it was
// written, else why not.
QString rewriteInPlace(const QString &path, const QByteArray &bytes);

// Gives the file at fd, which is about to replace the file at path, the group and the
// extended attributes (the access ACL among them) of that file, where this process may.
// The owner is kept only where the process may give files away, which takes privileges.
void copyOwnershipAndAttributes(const QString &path, int fd);

} // namespace files
