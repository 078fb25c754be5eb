// A file written under a temporary name beside its target and renamed over the target once complete.
#pragma once

#include <QByteArray>
#include <QString>

namespace xls::detail {

class ReplacingFile {
public:
    // Resolves a symbolic link to the file it points at and creates the empty temporary file.
    // Throws EXlsError naming the target when the folder cannot take the file.
    explicit ReplacingFile(const QString& target);
    ~ReplacingFile(); // removes the temporary file unless commit() succeeded
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const QString& target() const { return target_; }
    const QString& temporaryPath() const { return temp_; }
    const QByteArray& encodedTemporaryPath() const { return tempEncoded_; }

    // Flushes the temporary file to disk, gives it the target's permissions and renames it over the
    // target. Throws EXlsError on failure; the target is then unchanged.
    void commit();

private:
    QString target_;
    QByteArray targetEncoded_;
    QString temp_;
    QByteArray tempEncoded_;
    bool committed_ = false;
};

// The message of every save failure.
QString saveErrorMessage(const QString& target, const QString& reason);

} // namespace xls::detail
