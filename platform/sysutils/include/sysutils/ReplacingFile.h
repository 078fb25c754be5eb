// Files that replace their target only once complete: the content goes to a temporary file beside the
// target and is renamed over it after it has reached the disk, so that a failed or interrupted write
// (a full disk, a killed process) leaves an existing file exactly as it was.
#pragma once

#include "sysutils/SysUtils.h"

#include <QByteArray>
#include <QString>

namespace sys {

// No file can be written at the path asked for; nothing was written.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EFCreateError"); }
};

// Writing the file failed; an existing target is unchanged.
class EWriteError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EWriteError"); }
};

// "Cannot write the file "<target>": <reason>", the message of every failure here; the reason is one
// of the texts below or the system's (osErrorText), so that the translation tables can give it.
TranslatableText fileWriteError(const QString& target, const TranslatableText& reason);
QString fileWriteErrorMessage(const QString& target, const QString& reason);

// The file that writing to target replaces (a symbolic link is followed to the file it names), as an
// absolute path. Throws EFCreateError when that file must not or cannot be replaced: a read-only file
// (no write permission bit at all, or none for this process), something other than a regular file
// (a folder, a device), or a folder that does not exist. The permission bits are looked at, not only
// access(): a process with override rights would otherwise replace a file its owner protected.
QString checkFileTarget(const QString& target);

class ReplacingFile {
public:
    // Checks the target (checkFileTarget) and creates the empty temporary file beside it.
    // Throws EFCreateError.
    explicit ReplacingFile(const QString& target);
    ~ReplacingFile(); // removes the temporary file unless commit() succeeded
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The resolved target.
    const QString& target() const { return target_; }
    const QString& temporaryPath() const { return temp_; }
    const QByteArray& encodedTemporaryPath() const { return tempEncoded_; }

    // Flushes the temporary file to disk, gives it an existing target's permissions and renames it over
    // the target. Throws EWriteError on failure; the target is then unchanged.
    void commit();

private:
    QString target_;
    QByteArray targetEncoded_;
    QString temp_;
    QByteArray tempEncoded_;
    bool committed_ = false;
};

} // namespace sys
