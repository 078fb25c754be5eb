/*
 * Replaces a file in one step: the constructor resolves the target and creates an empty temporary
 * file beside it, the caller fills that file by its path, and commit() syncs it and renames it
 * over the target. Until the rename succeeds the target keeps its old content, and the destructor
 * removes the temporary file. The writer must have finished with the file before commit() is
 * called.
 */
#include "ReplacingFile_p.h"

#include "xls/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xls::detail {

QString saveErrorMessage(const QString& target, const QString& reason)
{
    return QStringLiteral("Cannot save the workbook \"%1\": %2").arg(QDir::toNativeSeparators(target), reason);
}

static QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

static int retryingClose(int fd)
{
    int r;
    do
        r = ::close(fd);
    while (r == -1 && errno == EINTR);
    return r;
}

ReplacingFile::ReplacingFile(const QString& target)
{
    if (target.isEmpty())
        throw EXlsError(QStringLiteral("Cannot save the workbook: no file name was given"));
    QFileInfo info(target);
    // Saving through a link replaces the file it points at, not the link.
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        // A link to a missing file has no canonical path, so the path stored in the link is used
        // and the file is created there.
        info = QFileInfo(resolved.isEmpty() ? info.symLinkTarget() : resolved);
    }
    target_ = info.absoluteFilePath();
    targetEncoded_ = QFile::encodeName(target_);
    if (info.isDir())
        throw EXlsError(saveErrorMessage(target, QStringLiteral("it is a folder")));
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw EXlsError(saveErrorMessage(target, QStringLiteral("the folder \"%1\" does not exist")
                                                     .arg(QDir::toNativeSeparators(dir))));

    // Hidden, unique and short enough for any file system, whatever the target's name.
    const QString stem = info.fileName().left(40);
    // The random part makes a clash unlikely, and O_EXCL makes the creation fail if one happens,
    // so another process's file is not overwritten.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = dir + QStringLiteral("/.") + stem + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
        const QByteArray encoded = QFile::encodeName(candidate);
        // 0666 under the process umask: a new target gets the permissions any new file would.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Only the name is reserved here; the content is written by opening the path again.
            retryingClose(fd);
            temp_ = candidate;
            tempEncoded_ = encoded;
            return;
        }
        // A taken name is worth another try. Other errors, such as a missing write permission,
        // would repeat for each name.
        if (errno != EEXIST)
            throw EXlsError(saveErrorMessage(target, errnoText(errno)));
    }
    throw EXlsError(saveErrorMessage(target, QStringLiteral("no temporary file name is free in its folder")));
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
        throw EXlsError(saveErrorMessage(target_, errnoText(errno)));
    struct stat existing;
    if (::stat(targetEncoded_.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777); // best effort: the content matters more than the mode
    if (::fsync(fd) != 0) {
        // Closing may change errno, so the cause is saved first.
        const int err = errno;
        retryingClose(fd);
        throw EXlsError(saveErrorMessage(target_, errnoText(err)));
    }
    retryingClose(fd);
    // Both names lie in the same folder, so the rename stays within one directory and the target
    // name switches from old to new content at once. The content was synced before, so the new
    // name does not point at unwritten data.
    if (::rename(tempEncoded_.constData(), targetEncoded_.constData()) != 0)
        throw EXlsError(saveErrorMessage(target_, errnoText(errno)));
    // The temporary name no longer exists after the rename, so the destructor must leave it alone.
    committed_ = true;
    // Make the rename itself durable; a failure here no longer endangers either file.
    const QByteArray dir = QFile::encodeName(QFileInfo(target_).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        retryingClose(dfd);
    }
}

} // namespace xls::detail
