#pragma once

// File work that no file, device or folder the user was given can hang or blow up.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace files {

// Where a path led when it was looked at: the path its symlinks lead to (the path itself where
// it is none), and whether a file was there. A save compares it with where the path leads then.
struct FileIdentity
{
    bool exists = false;
    QByteArray target;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// Where path leads now; a file exists there where one can be looked at through it.
FileIdentity identityOf(const QString &path);

enum class FileRead
{
    Ok,
    // Missing, unreadable, or not a regular file (a FIFO, a device, a folder).
    NotOpened,
    // A regular file of more than the limit.
    TooLarge,
    // A read error, or no memory left to hold the bytes.
    Failed,
};

// Reads a regular file, after following symlinks, of at most maxBytes. The open never waits
// (a FIFO would block it until someone writes), and no more than maxBytes + 1 bytes are read.
// Where identity is given, it receives the file that was opened.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes,
                         FileIdentity *identity = nullptr);

// Images the launcher shows from the game's folder: the banner and the credits' pictures.
constexpr qint64 kMaxImageFileBytes = qint64(4) * 1024 * 1024;

// The image in a regular file of at most kMaxImageFileBytes; a null image for anything else.
// Decoding keeps Qt's own allocation limit, so a small file cannot claim a huge image.
QImage readImageFile(const QString &path);

// Writes bytes over the regular file at path (through a symlink to one) in place, keeping its
// inode, owner and mode: for a file its user may write in a folder where nothing may be
// created beside it, or nothing renamed over it. Not atomic, but what can be foreseen fails
// before the first byte changes: the room on the disk is taken first (by blanks past the old
// end; on a copy-on-write file system the free room must hold the whole file) and the
// file-size limit looked at. No system call leaves less than a whole document: a shorter text
// is padded with blanks to the old length. Empty when it was written, else why not.
QString rewriteInPlace(const QString &path, const QByteArray &bytes);

struct Replacement
{
    // Empty when the bytes were written, else why not.
    QString failure;
    // The path led elsewhere than expected, or the file there is gone: nothing was written.
    bool otherFile = false;
    // The old file was opened to be rewritten in place: it may be written, but the folder
    // took no replacement.
    bool inPlace = false;
};

// Writes bytes as the file at path, only where path still leads through the links it had to
// the place `expected` names (the links stay), and not where a file that was there is gone.
// Whatever file is there then is saved over: the last save wins. The new file replaces the
// old one in one step where the folder lets a file be made beside it and renamed over the old
// one; it gets the old one's mode, special bits included, its group and extended attributes
// (the access ACL among them), and its owner where this process may give files away. Where
// the folder takes no new file, or the rename is refused (a sticky folder, the file another
// user's), the old file is rewritten in place (rewriteInPlace). A failed replacement leaves
// the old file untouched, and no temporary file is left behind, except by a kill while it is
// written: the next replaceFile of that path removes such a file of its own naming, owned by
// this user, once it is a minute old.
Replacement replaceFile(const QString &path, const QByteArray &bytes, const FileIdentity &expected);

// The name a temporary file of replaceFile for fileName starts with.
QString temporaryPrefix(const QString &fileName);

} // namespace files
