// Making file writes fail the way a user's disk does, and looking at what a failed write left behind.
// Shared by the tests of everything that writes a user's file (PDF, .xlsx).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace filefaults {

// While it lives, no file of this process may grow past `bytes`: a write beyond that fails with EFBIG,
// as it would with ENOSPC on a full disk (the signal the kernel would send is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return ok_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline void writeContents(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A target that a failed write must have left alone: an old file with its bytes, a folder with the file
// "dentro.txt" in it, or nothing at all.
inline ::testing::AssertionResult unchanged(const QString& target, const QByteArray& old)
{
    const QFileInfo info(target);
    if (!info.exists())
        return ::testing::AssertionSuccess();
    const QString file = info.isDir() ? target + QStringLiteral("/dentro.txt") : target;
    const QByteArray now = contents(file);
    if (now == old)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file.toStdString() << " changed: " << now.size() << " bytes, was " << old.size() << "; it begins with \""
                                         << now.left(40).toStdString() << '"';
}

// Every entry of a folder, hidden ones included (where a temporary file would hide).
inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace filefaults
