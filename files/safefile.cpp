#include "files/safefile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace files {

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

QString failure(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileIdentity identityFrom(const struct stat &status)
{
    return {true, status.st_dev, status.st_ino};
}

// The path a chain of symlinks at the end of path leads to, the links followed one by one so
// that a link to nothing still gives the name it would create. The folders on the way are left
// to the kernel.
QByteArray followLinks(QByteArray path)
{
    // As many as the kernel follows.
    constexpr int kMaxLinks = 40;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status = {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char target[4096];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target)
            return path;
        QByteArray next(target, length);
        if (!next.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0)
                next.prepend(path.left(slash + 1));
        }
        path = next;
    }
    return path;
}

// The folder a path names its file in, open, and the file's name in it.
struct Place
{
    Descriptor folder;
    QByteArray name;
};

bool open(const QByteArray &path, Place &place)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
    place.name = slash < 0 ? path : path.mid(slash + 1);
    place.folder.fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return place.folder.fd >= 0 && !place.name.isEmpty();
}

bool writeAll(int fd, const QByteArray &bytes, off_t at, int &error)
{
    const auto size = off_t(bytes.size());
    for (off_t written = 0; written < size;) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + written, size_t(size - written), at + written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        written += n;
    }
    return true;
}

QString rewriteOpenFile(int fd, const QByteArray &bytes)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return failure(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    const auto size = off_t(bytes.size());
    if (rlimit limit = {}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                           limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return failure(EFBIG);
    // A file system that cannot reserve room says so; the write then finds out.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return failure(errno);
    int error = 0;
    if (!writeAll(fd, bytes, 0, error))
        return failure(error);
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        return failure(errno);
    return {};
}

// The extended attributes of one open file onto another, where this process may set them
// (security.* stays behind for most).
void copyExtendedAttributes(int from, int to)
{
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray list(listSize, '\0');
    const ssize_t listed = ::flistxattr(from, list.data(), size_t(list.size()));
    if (listed <= 0)
        return;
    list.truncate(listed);
    for (const QByteArray &attribute : list.split('\0')) {
        if (attribute.isEmpty())
            continue;
        const ssize_t valueSize = ::fgetxattr(from, attribute.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        const ssize_t got =
            ::fgetxattr(from, attribute.constData(), value.data(), size_t(value.size()));
        if (got >= 0)
            (void)::fsetxattr(to, attribute.constData(), value.constData(), size_t(got), 0);
    }
}

// The old file's attributes, group, owner where we may, and then its mode: a change of owner
// clears the set-id bits, so the mode comes last. A set-id bit is kept only with the owner or
// group it gives: on a file that now belongs to the saver it would give the saver's.
void takeOver(int old, const struct stat &oldStatus, int fd)
{
    if (old >= 0)
        copyExtendedAttributes(old, fd);
    if (::fchown(fd, oldStatus.st_uid, oldStatus.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), oldStatus.st_gid) != 0) {
        // not ours to give: the new file keeps this process's group
    }
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
        return;
    mode_t mode = oldStatus.st_mode & 07777;
    if (now.st_uid != oldStatus.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != oldStatus.st_gid)
        mode &= ~mode_t(S_ISGID);
    (void)::fchmod(fd, mode);
}

QByteArray randomTemporaryName(const QByteArray &name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray result = QFile::encodeName(temporaryPrefix(QFile::decodeName(name)));
    for (int i = 0; i < 6; ++i)
        result += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return result;
}

// Whether name is a temporary of replaceFile: prefix (temporaryPrefix of the file's name), then
// six letters or digits.
bool isTemporaryName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The new file, not yet in the folder: unnamed where the file system can, else under a
// temporary name. Removed, whatever happened, unless published.
class Temporary
{
public:
    Temporary(int folder, const QByteArray &name, mode_t mode) : folder(folder), target(name)
    {
        file.fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (file.fd >= 0)
            return;
        // EOPNOTSUPP where the file system has no unnamed files, EISDIR on kernels that do
        // not know the flag.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = errno;
            return;
        }
        for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
            named = randomTemporaryName(name);
            file.fd = ::openat(folder, named.constData(),
                               O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
            if (file.fd < 0 && errno != EEXIST)
                break;
        }
        if (file.fd < 0) {
            error = errno;
            named.clear();
        }
    }
    ~Temporary()
    {
        if (!named.isEmpty())
            ::unlinkat(folder, named.constData(), 0);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    int fd() const { return file.fd; }
    int openError() const { return error; }

    // Gives the file its name. Where none was there, only if none came meanwhile: otherFile is
    // set then. Else over the old file, by rename.
    bool publish(bool replace, bool &otherFile, int &failed)
    {
        if (named.isEmpty() && !link(replace, failed, otherFile))
            return false;
        if (!replace) {
            if (!named.isEmpty() && ::renameat2(folder, named.constData(), folder,
                                                target.constData(), RENAME_NOREPLACE) != 0) {
                failed = errno;
                otherFile = failed == EEXIST;
                return false;
            }
            named.clear();
            return true;
        }
        if (::renameat(folder, named.constData(), folder, target.constData()) != 0) {
            failed = errno;
            return false;
        }
        named.clear();
        return true;
    }

private:
    // An unnamed file gets a name of its own: the target where there is none to replace
    // (linkat never replaces), else a temporary one to rename over the old file.
    bool link(bool replace, int &failed, bool &otherFile)
    {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = replace ? randomTemporaryName(target) : target;
            if (::linkat(AT_FDCWD, self, folder, name.constData(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT &&
                 ::linkat(file.fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0)) {
                if (replace)
                    named = name;
                return true;
            }
            failed = errno;
            if (failed != EEXIST || !replace) {
                otherFile = failed == EEXIST;
                return false;
            }
        }
        return false;
    }

    int folder;
    QByteArray target;
    Descriptor file;
    QByteArray named;
    int error = 0;
};

bool sameFile(int folder, const QByteArray &name, const FileIdentity &expected)
{
    struct stat status = {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return !expected.exists && errno == ENOENT;
    return expected.exists && identityFrom(status) == expected;
}

} // namespace

FileIdentity identityOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return identityFrom(status);
}

FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes,
                         FileIdentity *identity)
{
    bytes.clear();
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return FileRead::NotOpened;
    if (identity)
        *identity = identityFrom(status);
    if (status.st_size > maxBytes)
        return FileRead::TooLarge;
    // Where memory runs out, the file is one that could not be read, like any other.
    try {
        // The size can change under us: read in pieces, and one byte past the limit at most.
        bytes.reserve(qsizetype(status.st_size));
        char piece[64 * 1024];
        for (;;) {
            const qint64 room = maxBytes + 1 - bytes.size();
            if (room <= 0)
                return FileRead::TooLarge;
            const ssize_t got = ::read(file.fd, piece, size_t(qMin<qint64>(room, sizeof piece)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return FileRead::Failed;
            if (got == 0)
                return FileRead::Ok;
            bytes.append(piece, got);
        }
    } catch (const std::bad_alloc &) {
        bytes = QByteArray();
        return FileRead::Failed;
    }
}

QImage readImageFile(const QString &path)
{
    QByteArray bytes;
    if (readRegularFile(path, kMaxImageFileBytes, bytes) != FileRead::Ok)
        return {};
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    return reader.read();
}

QString rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    // Never waits on a FIFO that was put in the file's place.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0)
        return failure(errno);
    return rewriteOpenFile(file.fd, bytes);
}

Replacement replaceFile(const QString &path, const QByteArray &bytes, const FileIdentity &expected)
{
    Place place;
    if (!open(followLinks(QFile::encodeName(path)), place))
        return {failure(errno), false};
    const int folder = place.folder.fd;
    const QByteArray &name = place.name;
    Replacement otherFile = {QStringLiteral("not the file that was read"), true};
    if (!sameFile(folder, name, expected))
        return otherFile;

    // The old file as it is now, not whatever a link leads to. Its status and attributes are
    // taken from it; only a user who may write it replaces it, as the rename alone would
    // not ask.
    struct stat oldStatus = {};
    Descriptor old;
    if (expected.exists) {
        if (::fstatat(folder, name.constData(), &oldStatus, AT_SYMLINK_NOFOLLOW) != 0)
            return {failure(errno), false};
        if (!S_ISREG(oldStatus.st_mode))
            return {QStringLiteral("not a regular file"), false};
        if (::faccessat(folder, name.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return {failure(errno), false};
        // Read-only: a file opened for writing tells whoever watches it that it was written.
        old.fd = ::openat(folder, name.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (old.fd >= 0 &&
            (::fstat(old.fd, &oldStatus) != 0 || identityFrom(oldStatus) != expected))
            return otherFile;
    }

    // A new file gets the mode new files get; a replacement is private until it has the old
    // one's.
    Temporary temporary(folder, name, expected.exists ? 0600 : 0666);
    if (temporary.fd() < 0) {
        if (!expected.exists)
            return {failure(temporary.openError()), false};
        // No new file beside it: a folder the player may not write, in which the file itself
        // may still be writable. The file opened is the one read, or nothing is written.
        const Descriptor inPlace(::openat(
            folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat status = {};
        if (inPlace.fd < 0)
            return errno == ELOOP ? otherFile : Replacement{failure(errno), false};
        if (::fstat(inPlace.fd, &status) != 0 || identityFrom(status) != expected)
            return otherFile;
        return {rewriteOpenFile(inPlace.fd, bytes), false};
    }
    int error = 0;
    if (!writeAll(temporary.fd(), bytes, 0, error))
        return {failure(error), false};
    if (::fsync(temporary.fd()) != 0)
        return {failure(errno), false};
    if (expected.exists)
        takeOver(old.fd, oldStatus, temporary.fd());
    // Looked at once more just before the rename: what is renamed over is the file read.
    if (!sameFile(folder, name, expected))
        return otherFile;
    bool other = false;
    if (!temporary.publish(expected.exists, other, error))
        return other ? otherFile : Replacement{failure(error), false};
    return {};
}

QString temporaryPrefix(const QString &fileName)
{
    return fileName + QStringLiteral(".gamestarter-");
}

void removeStaleTemporaries(const QString &path)
{
    Place place;
    if (!open(followLinks(QFile::encodeName(path)), place))
        return;
    const int listing = ::dup(place.folder.fd);
    if (listing < 0)
        return;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    const QByteArray prefix = QFile::encodeName(temporaryPrefix(QFile::decodeName(place.name)));
    const time_t minuteAgo = ::time(nullptr) - 60;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        struct stat status = {};
        if (isTemporaryName(name, prefix) &&
            ::fstatat(place.folder.fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_mtime < minuteAgo)
            ::unlinkat(place.folder.fd, entry->d_name, 0);
    }
    ::closedir(entries);
}

} // namespace files
