// Files that replace their target only once complete: the content goes to a temporary file beside the
// target and is renamed over it after it has reached the disk, so that a failed or interrupted write
// (a full disk, a killed process) leaves an existing file exactly as it was.
//
// A process killed while writing must not leave its temporary file behind either. Where the file system
// allows it the temporary file has no name until commit() (O_TMPFILE), so the kernel drops it with the
// process. A named one (the caller needs a path, or the file system has no unnamed files) is called
// ".<target name>.<host>.<pid>.<random>.tmp"; every ReplacingFile removes, from its target's folder, the
// files of that pattern that its user owns and whose writer, a process of this host, is gone.
#pragma once

#include "sysutils/SysUtils.h"

#include <QByteArray>
#include <QIODevice>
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
    enum class Temporary {
        Named, // temporaryPath() names the file: for writers that open it by name
        Unnamed, // only fd() reaches it; named only where the file system has no unnamed files
    };

    // Checks the target (checkFileTarget), removes what dead writers left in its folder and creates the
    // empty temporary file beside it, open for writing. Throws EFCreateError.
    explicit ReplacingFile(const QString& target, Temporary kind = Temporary::Named);
    ~ReplacingFile(); // removes the temporary file unless commit() succeeded
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The resolved target.
    const QString& target() const { return target_; }
    // The temporary file's name; empty for an unnamed one.
    const QString& temporaryPath() const { return temp_; }
    const QByteArray& encodedTemporaryPath() const { return tempEncoded_; }
    // The temporary file, open for writing; it stays open (and this object's) until commit or destruction.
    int fd() const { return fd_; }

    // Flushes the temporary file to disk, gives it an existing target's permissions and renames it over
    // the target. Throws EWriteError on failure; the target is then unchanged.
    void commit();

private:
    QString target_;
    QByteArray targetEncoded_;
    QString temp_;
    QByteArray tempEncoded_;
    int fd_ = -1;
    bool committed_ = false;
};

// The one way to write a ReplacingFile's temporary file, through a descriptor of its own. A write that
// fails (a full disk) must not give a truncated file and a run that looks successful: the device keeps
// the first failure of write(2) with its errno (a write that takes nothing counts as EIO; EINTR is
// retried), refuses every write and seek after it, and finish() turns it into EWriteError, as it does a
// file that does not hold exactly what was written or a descriptor that does not close. The message
// says what the system said ("No space left on device"), which only errno knows.
class ReplacingFileDevice : public QIODevice {
public:
    // `shownName`: the file as messages name it. Throws EWriteError when no descriptor is left.
    ReplacingFileDevice(const ReplacingFile& file, QString shownName);
    ~ReplacingFileDevice() override;

    // Writes every byte or throws EWriteError, for writers that stop at the first failure.
    void writeAll(const QByteArray& bytes);
    bool seek(qint64 pos) override;
    // The errno of the first failure, 0 while there was none.
    int error() const { return error_; }
    // Closes the descriptor. Throws EWriteError unless every write succeeded, the file is as long as what
    // was written, and the descriptor closed; commit the ReplacingFile only after this.
    void finish();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    [[noreturn]] void throwError() const;

    QString shownName_;
    int fd_ = -1;
    int error_ = 0;
    qint64 end_ = 0;
};

// Removes from `folder` the temporary files of the pattern above that the current user owns and whose
// writer, a process of this host, is no longer running. Returns how many were removed.
int removeAbandonedTemporaryFiles(const QString& folder);

} // namespace sys
