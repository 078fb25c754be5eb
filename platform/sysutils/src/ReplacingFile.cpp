#include "sysutils/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

TranslatableText errnoText(int err) { return TranslatableText::of(osErrorText(err)); }

int retryingClose(int fd)
{
    int r;
    do
        r = ::close(fd);
    while (r == -1 && errno == EINTR);
    return r;
}

[[noreturn]] void refuse(const QString& target, const TranslatableText& reason) { throw EFCreateError(fileWriteError(target, reason)); }

} // namespace

TranslatableText fileWriteError(const QString& target, const TranslatableText& reason)
{
    return TranslatableText::of(QStringLiteral("Cannot write the file \"%1\": %2"), {TranslatableText::verbatim(QDir::toNativeSeparators(target)), reason});
}

QString fileWriteErrorMessage(const QString& target, const QString& reason) { return fileWriteError(target, TranslatableText::of(reason)).toString(); }

QString checkFileTarget(const QString& target)
{
    if (target.isEmpty())
        throw EFCreateError(TranslatableText::of(QStringLiteral("Cannot write a file: no file name was given")));
    QFileInfo info(target);
    // Writing through a link replaces the file it points at, not the link.
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        info = QFileInfo(resolved.isEmpty() ? info.symLinkTarget() : resolved);
    }
    const QString path = info.absoluteFilePath();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            refuse(target, TranslatableText::of(QStringLiteral("it is a folder")));
        if (!S_ISREG(st.st_mode))
            refuse(target, TranslatableText::of(QStringLiteral("it is not an ordinary file")));
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(encoded.constData(), W_OK) != 0)
            refuse(target, TranslatableText::of(QStringLiteral("the file is read-only")));
        return path;
    }
    if (errno != ENOENT)
        refuse(target, errnoText(errno));
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir())
        refuse(target, TranslatableText::of(QStringLiteral("the folder \"%1\" does not exist"), {TranslatableText::verbatim(QDir::toNativeSeparators(dir))}));
    return path;
}

namespace {

// The host's name as it may stand in a file name: letters, digits and '-' (a dot would end it).
QString hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return QStringLiteral("localhost");
    QString tag = QString::fromLatin1(name).left(64);
    for (QChar& c : tag)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('-');
    return tag;
}

const QRegularExpression& temporaryPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\..+\\.([A-Za-z0-9-]+)\\.([0-9]{1,10})\\.[0-9a-f]{1,8}\\.tmp$"));
    return re;
}

// Reopening /proc/self/fd/N is how an unnamed file gets its name back without extra rights
// (linkat's AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
bool canNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

QString freshTemporaryName(const QString& dir, const QString& stem)
{
    return dir + QStringLiteral("/.") + stem + QLatin1Char('.') + hostTag() + QLatin1Char('.') + QString::number(::getpid()) + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
}

} // namespace

int removeAbandonedTemporaryFiles(const QString& folder)
{
    const QByteArray dirEncoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirEncoded.constData());
    if (!dir)
        return 0;
    const QString host = hostTag();
    const uid_t me = ::geteuid();
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const size_t len = std::strlen(e->d_name);
        if (e->d_name[0] != '.' || len < 5 || std::strcmp(e->d_name + len - 4, ".tmp") != 0)
            continue;
        const QRegularExpressionMatch m = temporaryPattern().match(QFile::decodeName(e->d_name));
        // Another host's writer cannot be seen from here, whatever its number.
        if (!m.hasMatch() || m.captured(1) != host)
            continue;
        bool ok = false;
        const qlonglong pid = m.captured(2).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        // A running process with that number (this one, or another that took the number over) may still be
        // writing: only a number no process has is proof that the writer is gone.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

ReplacingFile::ReplacingFile(const QString& target, Temporary kind)
{
    target_ = checkFileTarget(target);
    targetEncoded_ = QFile::encodeName(target_);
    const QFileInfo info(target_);
    const QString dir = info.absolutePath();
    removeAbandonedTemporaryFiles(dir);

    // 0666 under the process umask: a new target gets the permissions any new file would.
    if (kind == Temporary::Unnamed && canNameUnnamedFiles()) {
        do
            fd_ = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0)
            return;
        // EOPNOTSUPP (and EISDIR from kernels that predate it): this file system has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            refuse(target, errnoText(errno));
    }
    // Hidden, unique and short enough for any file system, whatever the target's name.
    const QString stem = info.fileName().left(40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = freshTemporaryName(dir, stem);
        const QByteArray encoded = QFile::encodeName(candidate);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = candidate;
            tempEncoded_ = encoded;
            return;
        }
        if (errno != EEXIST)
            refuse(target, errnoText(errno));
    }
    refuse(target, TranslatableText::of(QStringLiteral("no temporary file name is free in its folder")));
}

ReplacingFile::~ReplacingFile()
{
    if (fd_ >= 0)
        retryingClose(fd_);
    if (!committed_ && !tempEncoded_.isEmpty())
        ::unlink(tempEncoded_.constData());
}

void ReplacingFile::commit()
{
    const auto fail = [this](int err) { throw EWriteError(fileWriteError(target_, errnoText(err))); };
    if (fd_ < 0)
        fail(EBADF);
    struct stat existing;
    if (::stat(targetEncoded_.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd_, existing.st_mode & 07777); // best effort: the content matters more than the mode
    if (::fsync(fd_) != 0)
        fail(errno);
    if (temp_.isEmpty()) {
        // The unnamed file gets a temporary name of the usual pattern, which the rename then takes away
        // at once: were the process killed in between, the next writer in the folder would remove it.
        const QFileInfo info(target_);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int attempt = 0; attempt < 100 && temp_.isEmpty(); ++attempt) {
            const QString candidate = freshTemporaryName(info.absolutePath(), info.fileName().left(40));
            const QByteArray encoded = QFile::encodeName(candidate);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded.constData(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = candidate;
                tempEncoded_ = encoded;
            } else if (errno != EEXIST) {
                fail(errno);
            }
        }
        if (temp_.isEmpty())
            fail(EEXIST);
    }
    const int fd = fd_;
    fd_ = -1;
    // close() is where some network file systems report a write that did not reach the server.
    if (retryingClose(fd) != 0 && errno != EINTR)
        fail(errno);
    if (::rename(tempEncoded_.constData(), targetEncoded_.constData()) != 0)
        fail(errno);
    committed_ = true;
    // Make the rename itself durable; a failure here no longer endangers either file.
    const QByteArray dir = QFile::encodeName(QFileInfo(target_).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        retryingClose(dfd);
    }
}

ReplacingFileDevice::ReplacingFileDevice(const ReplacingFile& file, QString shownName) : shownName_(std::move(shownName))
{
    // A descriptor of its own on the file: finish() closes it, the ReplacingFile its own.
    fd_ = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errno;
        throwError();
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

ReplacingFileDevice::~ReplacingFileDevice()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ReplacingFileDevice::throwError() const { throw EWriteError(fileWriteError(shownName_, errnoText(error_))); }

void ReplacingFileDevice::writeAll(const QByteArray& bytes)
{
    if (write(bytes) != bytes.size() || error_ != 0) {
        if (error_ == 0)
            error_ = EIO;
        throwError();
    }
}

bool ReplacingFileDevice::seek(qint64 pos)
{
    if (error_ == 0 && (fd_ < 0 || ::lseek(fd_, off_t(pos), SEEK_SET) < 0))
        error_ = fd_ < 0 ? EBADF : errno;
    return error_ == 0 && QIODevice::seek(pos);
}

qint64 ReplacingFileDevice::writeData(const char* data, qint64 len)
{
    if (error_ == 0 && fd_ < 0)
        error_ = EBADF;
    if (error_ != 0)
        return -1;
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd_, data + done, size_t(len - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            setErrorString(osErrorText(error_));
            return -1;
        }
        done += n;
    }
    end_ = std::max(end_, pos() + len);
    return len;
}

void ReplacingFileDevice::finish()
{
    if (fd_ < 0) {
        if (error_ == 0)
            error_ = EBADF;
        throwError();
    }
    struct stat st;
    if (error_ == 0 && ::fstat(fd_, &st) != 0)
        error_ = errno;
    if (error_ == 0 && qint64(st.st_size) != end_)
        error_ = EIO;
    const int fd = fd_;
    fd_ = -1;
    // close() is where some network file systems report a write that did not reach the server; on
    // EINTR the descriptor is closed all the same and nothing is known to be lost.
    if (::close(fd) != 0 && error_ == 0 && errno != EINTR)
        error_ = errno;
    QIODevice::close();
    if (error_ != 0)
        throwError();
}

} // namespace sys
