#include "files/safefile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStringConverter>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Whether a file of that size passes this process's file-size limit. Nothing is written past
// it: such a write raises SIGXFSZ, which ends a process that does not ignore it.
bool withinFileSizeLimit(off_t size)
{
    rlimit limit = {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           rlim_t(size) <= limit.rlim_cur;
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

// A blank in the encoding the file starts in: after the root element, blanks keep a document
// whole, and in UTF-16 or UTF-32 a blank of one byte would not be one.
QByteArray blankFor(int fd)
{
    char head[4] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(QByteArrayView(head, std::max<ssize_t>(got, 0)), u'<');
    return encoding ? QByteArray(QStringEncoder(*encoding).encode(u" ")) : QByteArray(" ");
}

// What of the free room statfs counts a btrfs keeps for itself: where data and metadata share
// their chunks (as on small disks), the reserve for metadata counts as free for data too.
qint64 btrfsReserve(int fd)
{
    constexpr int kSlots = 16;
    alignas(btrfs_ioctl_space_args) char
        buffer[sizeof(btrfs_ioctl_space_args) + kSlots * sizeof(btrfs_ioctl_space_info)] = {};
    auto *spaces = reinterpret_cast<btrfs_ioctl_space_args *>(buffer);
    spaces->space_slots = kSlots;
    if (::ioctl(fd, BTRFS_IOC_SPACE_INFO, spaces) != 0)
        return 0;
    bool shared = false;
    qint64 reserve = 0;
    for (__u64 i = 0; i < std::min<__u64>(spaces->total_spaces, kSlots); ++i) {
        const __u64 flags = spaces->spaces[i].flags;
        shared |= (flags & BTRFS_BLOCK_GROUP_DATA) && (flags & BTRFS_BLOCK_GROUP_METADATA);
        if (flags & BTRFS_SPACE_INFO_GLOBAL_RSV)
            reserve = qint64(spaces->spaces[i].total_bytes);
    }
    return shared ? reserve : 0;
}

// Whether the file system has room for an overwrite of size bytes. Elsewhere the blocks the
// file has take it; a btrfs writes every changed block anew and keeps the old ones until its
// next commit, and what it reserves for a write counts the new blocks' metadata as well: a
// full disk there cut the text short with nearly its size free, never with twice.
bool roomToOverwrite(int fd, off_t size)
{
    struct statfs status = {};
    if (::fstatfs(fd, &status) != 0 || status.f_type != BTRFS_SUPER_MAGIC)
        return true;
    return qint64(status.f_bavail) * status.f_bsize - btrfsReserve(fd) >= 2 * qint64(size);
}

// Overwrites the file's text without ever leaving less than a whole document at the end of a
// system call: the room for the new text is claimed first, by blanks past the old end (which
// also a file system without fallocate takes, and which a kill leaves as the old document),
// and a shorter text is padded with blanks to the length the file has, so that nothing is
// truncated after it. What cannot fit fails before the first byte of text changes.
QString rewriteOpenFile(int fd, const QByteArray &bytes)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return failure(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    const off_t oldSize = status.st_size;
    const QByteArray blank = blankFor(fd);
    const off_t growth = std::max<off_t>(0, off_t(bytes.size()) - oldSize);
    const off_t size =
        oldSize + (growth + off_t(blank.size()) - 1) / off_t(blank.size()) * off_t(blank.size());
    if (!withinFileSizeLimit(size))
        return failure(EFBIG);
    if (!roomToOverwrite(fd, size))
        return failure(ENOSPC);
    int error = 0;
    if (size > oldSize &&
        !writeAll(fd, blank.repeated(qsizetype((size - oldSize) / blank.size())), oldSize, error)) {
        // Back to the old document as it was; where even that fails, its blanks stay.
        if (::ftruncate(fd, oldSize) != 0) {
            // nothing more to do: blanks after the root element read as the old document
        }
        return failure(error);
    }
    if (!writeAll(fd, bytes + QByteArray(qsizetype(size) - bytes.size(), ' '), 0, error))
        return failure(error);
    if (::fsync(fd) != 0)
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

// The new file under a temporary name beside the old one (an unnamed one would need /proc to
// be linked, and a kill's leftover goes at the next save all the same). Removed, whatever
// happened, unless published.
class Temporary
{
public:
    Temporary(int folder, const QByteArray &name, mode_t mode) : folder(folder), target(name)
    {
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

    // Gives the file its name: over the old file, or, where none was there, only if none came
    // meanwhile (otherFile is set then).
    bool publish(bool replace, bool &otherFile, int &failed)
    {
        // Closed first: whoever watches the folder sees the file written under its own name
        // once, by the rename.
        ::close(file.fd);
        file.fd = -1;
        const int renamed = replace
                                ? ::renameat(folder, named.constData(), folder, target.constData())
                                : ::renameat2(folder, named.constData(), folder, target.constData(),
                                              RENAME_NOREPLACE);
        if (renamed != 0) {
            failed = errno;
            otherFile = !replace && failed == EEXIST;
            return false;
        }
        named.clear();
        return true;
    }

private:
    int folder;
    QByteArray target;
    Descriptor file;
    QByteArray named;
    int error = 0;
};

Replacement otherFile()
{
    return {QStringLiteral("not the file that was read"), true};
}

// Removes the temporary files an interrupted save of name left in folder: only those of its
// own naming, owned by this user, and older than a minute, so that a save still under way in
// another launcher is left alone.
void removeStale(int folder, const QByteArray &name)
{
    // Nothing can go from a folder this user may not write.
    if (::faccessat(folder, ".", W_OK, AT_EACCESS) != 0)
        return;
    const int listing = ::dup(folder);
    if (listing < 0)
        return;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    const QByteArray prefix = QFile::encodeName(temporaryPrefix(QFile::decodeName(name)));
    const time_t minuteAgo = ::time(nullptr) - 60;
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status = {};
        if (isTemporaryName(QByteArray(entry->d_name), prefix) &&
            ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_mtime < minuteAgo)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Writes bytes into a new file beside the old one and renames it over the old one (or, where
// none exists, gives it the name, unless one came meanwhile).
// inPlace is set where the old file should be rewritten in place instead.
Replacement writeBeside(int folder, const QByteArray &name, const QByteArray &bytes, bool exists,
                        int old, const struct stat &oldStatus, bool &inPlace)
{
    inPlace = false;
    // A new file gets the mode new files get; a replacement is private until it has the old
    // one's.
    Temporary temporary(folder, name, exists ? 0600 : 0666);
    if (temporary.fd() < 0) {
        inPlace = exists;
        return {failure(temporary.openError()), false};
    }
    if (!withinFileSizeLimit(bytes.size()))
        return {failure(EFBIG), false};
    int error = 0;
    if (!writeAll(temporary.fd(), bytes, 0, error))
        return {failure(error), false};
    if (::fsync(temporary.fd()) != 0)
        return {failure(errno), false};
    if (exists)
        takeOver(old, oldStatus, temporary.fd());
    bool other = false;
    if (temporary.publish(exists, other, error))
        return {};
    if (other)
        return otherFile();
    inPlace = error == EPERM && exists;
    return {failure(error), false};
}

} // namespace

FileIdentity identityOf(const QString &path)
{
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    return {::stat(name.constData(), &status) == 0, followLinks(name)};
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
        *identity = identityOf(path);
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
    // Only through the links the path had: one that came since, or leads elsewhere now, may
    // lead to anyone's file. What is at the end of them is saved over, whoever put it there.
    const QByteArray target = followLinks(QFile::encodeName(path));
    if (target != expected.target)
        return otherFile();
    Place place;
    if (!open(target, place))
        return {failure(errno), false};
    const int folder = place.folder.fd;
    const QByteArray &name = place.name;
    struct stat oldStatus = {};
    const bool exists = ::fstatat(folder, name.constData(), &oldStatus, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return {failure(errno), false};
    // A file taken away meanwhile is not made anew.
    if (expected.exists && !exists)
        return otherFile();
    // What an interrupted save left goes first: on a full disk it holds the room this one needs.
    removeStale(folder, name);

    // Only a user who may write the old file replaces it, as the rename alone would not ask.
    // Its attributes are taken from it, opened read-only: a file opened for writing tells
    // whoever watches it that it was written.
    Descriptor old;
    if (exists) {
        if (!S_ISREG(oldStatus.st_mode))
            return {QStringLiteral("not a regular file"), false};
        if (::faccessat(folder, name.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return {failure(errno), false};
        old.fd = ::openat(folder, name.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }

    bool takeInPlace = false;
    Replacement result = writeBeside(folder, name, bytes, exists, old.fd, oldStatus, takeInPlace);
    if (!takeInPlace)
        return result;
    // The folder takes no new file, or none in the old one's place (a sticky folder, the
    // file another user's): the file itself may still be writable, and no link is followed.
    const Descriptor inPlace(::openat(folder, name.constData(),
                                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (inPlace.fd < 0)
        return errno == ELOOP ? otherFile() : Replacement{failure(errno), false};
    return {rewriteOpenFile(inPlace.fd, bytes), false, true};
}

QString temporaryPrefix(const QString &fileName)
{
    return fileName + QStringLiteral(".gamestarter-");
}

} // namespace files
