#include "sysutils/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

ReplacingFile::ReplacingFile(const QString& target)
{
    target_ = checkFileTarget(target);
    targetEncoded_ = QFile::encodeName(target_);
    const QFileInfo info(target_);
    const QString dir = info.absolutePath();
    // Hidden, unique and short enough for any file system, whatever the target's name.
    const QString stem = info.fileName().left(40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate
            = dir + QStringLiteral("/.") + stem + QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
        const QByteArray encoded = QFile::encodeName(candidate);
        // 0666 under the process umask: a new target gets the permissions any new file would.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            retryingClose(fd);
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
    if (!committed_ && !tempEncoded_.isEmpty())
        ::unlink(tempEncoded_.constData());
}

void ReplacingFile::commit()
{
    const int fd = ::open(tempEncoded_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EWriteError(fileWriteError(target_, errnoText(errno)));
    struct stat existing;
    if (::stat(targetEncoded_.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777); // best effort: the content matters more than the mode
    if (::fsync(fd) != 0) {
        const int err = errno;
        retryingClose(fd);
        throw EWriteError(fileWriteError(target_, errnoText(err)));
    }
    retryingClose(fd);
    if (::rename(tempEncoded_.constData(), targetEncoded_.constData()) != 0)
        throw EWriteError(fileWriteError(target_, errnoText(errno)));
    committed_ = true;
    // Make the rename itself durable; a failure here no longer endangers either file.
    const QByteArray dir = QFile::encodeName(QFileInfo(target_).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        retryingClose(dfd);
    }
}

} // namespace sys
