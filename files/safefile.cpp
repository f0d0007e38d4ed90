#include "files/safefile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstring>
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
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

} // namespace

FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes)
{
    bytes.clear();
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return FileRead::NotOpened;
    if (status.st_size > maxBytes)
        return FileRead::TooLarge;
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
    const auto failure = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // Never waits on a FIFO that was put in the file's place.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0)
        return failure(errno);
    struct stat status = {};
    if (::fstat(file.fd, &status) != 0)
        return failure(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    const auto size = off_t(bytes.size());
    if (rlimit limit = {}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                           limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return failure(EFBIG);
    // A file system that cannot reserve room says so; the write then finds out.
    if (::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return failure(errno);
    for (off_t written = 0; written < size;) {
        const ssize_t n =
            ::pwrite(file.fd, bytes.constData() + written, size_t(size - written), written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failure(n < 0 ? errno : EIO);
        written += n;
    }
    if (::ftruncate(file.fd, size) != 0 || ::fsync(file.fd) != 0)
        return failure(errno);
    return {};
}

void copyOwnershipAndAttributes(const QString &path, int fd)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat old = {};
    if (::stat(name.constData(), &old) != 0)
        return;
    // Owner and group where we may; else the group alone, which a member of it may set. A
    // refusal leaves the new file ours, and the save goes on.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // not ours to give: the new file keeps this process's group
    }

    const ssize_t listSize = ::listxattr(name.constData(), nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray list(listSize, '\0');
    const ssize_t listed = ::listxattr(name.constData(), list.data(), size_t(list.size()));
    if (listed <= 0)
        return;
    list.truncate(listed);
    for (const QByteArray &attribute : list.split('\0')) {
        if (attribute.isEmpty())
            continue;
        const ssize_t valueSize = ::getxattr(name.constData(), attribute.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        const ssize_t got =
            ::getxattr(name.constData(), attribute.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            continue;
        // What this process may not set (security.* for most) stays behind.
        (void)::fsetxattr(fd, attribute.constData(), value.constData(), size_t(got), 0);
    }
}

} // namespace files
