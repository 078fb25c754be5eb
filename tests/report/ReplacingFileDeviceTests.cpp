// The one writer of a replacing file's temporary file, which the PDF and archive devices share: what it
// does with a write that fails, a file that does not hold what was written, and a seek back.
#include "FileFaults.h"

#include "sysutils/ReplacingFile.h"

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    // Read with the standard library, not through the writer's own Qt device.
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string whatOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const sys::EWriteError& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(ReplacingFileDevice, KeepsTheFirstFailureAndTheTargetUnchanged)
{
    const QByteArray old = "o relatório de ontem";
    const QByteArray block(4096, 'x');
    struct Case {
        const char* what;
        rlim_t sizeLimit; // 0: none
        // What is done with the device and its file; returns how the failure was first seen.
        std::function<std::string(sys::ReplacingFile&, sys::ReplacingFileDevice&)> act;
        const char* reason; // the system's words the message ends with, or null for success
        QByteArray written; // the target's bytes after a success
    };
    const Case cases[] = {
        {"a write past what the disk takes stops the writer that stops at the first failure", 6000,
            [&](sys::ReplacingFile&, sys::ReplacingFileDevice& out) {
                out.writeAll(block);
                const std::string first = whatOf([&] { out.writeAll(block); });
                // Every write after the failure is refused, even one that would fit.
                EXPECT_EQ(-1, out.write("y", 1));
                EXPECT_EQ(EFBIG, out.error());
                EXPECT_EQ(first, whatOf([&] { out.finish(); }));
                return first;
            },
            "File too large", {}},
        {"a failed write through the device interface is told by finish()", 6000,
            [&](sys::ReplacingFile&, sys::ReplacingFileDevice& out) {
                EXPECT_EQ(qint64(block.size()), out.write(block));
                EXPECT_EQ(-1, out.write(block));
                EXPECT_FALSE(out.seek(0)) << "a seek after a failure is refused too";
                return whatOf([&] { out.finish(); });
            },
            "File too large", {}},
        {"a file cut short behind the writer's back", 0,
            [&](sys::ReplacingFile& file, sys::ReplacingFileDevice& out) {
                out.writeAll(block);
                EXPECT_EQ(0, ::ftruncate(file.fd(), 100));
                return whatOf([&] { out.finish(); });
            },
            "Input/output error", {}},
        {"a seek back over what was written keeps the file's length", 0,
            [&](sys::ReplacingFile&, sys::ReplacingFileDevice& out) {
                out.writeAll("0000000000 %%EOF");
                EXPECT_TRUE(out.seek(0));
                out.writeAll("Ação-12345");
                return whatOf([&] { out.finish(); });
            },
            nullptr, QByteArray("Ação-12345") + QByteArray("0000000000 %%EOF").mid(QByteArray("Ação-12345").size())},
        {"nothing written gives an empty file", 0, [&](sys::ReplacingFile&, sys::ReplacingFileDevice& out) { return whatOf([&] { out.finish(); }); }, nullptr,
            QByteArray()},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("relatório de março.pdf"));
        filefaults::writeContents(target, old);
        std::string seen;
        {
            sys::ReplacingFile file(target, sys::ReplacingFile::Temporary::Unnamed);
            sys::ReplacingFileDevice out(file, target);
            {
                std::optional<filefaults::FileSizeLimit> limit;
                if (c.sizeLimit) {
                    limit.emplace(c.sizeLimit);
                    ASSERT_TRUE(limit->active()) << c.what;
                }
                seen = c.act(file, out);
            }
            if (!c.reason)
                file.commit();
        }
        if (c.reason) {
            EXPECT_EQ(seen, sys::fileWriteErrorMessage(target, QString::fromUtf8(c.reason)).toStdString()) << c.what;
            EXPECT_EQ(bytesOf(target), old) << c.what;
        } else {
            EXPECT_EQ(seen, "(nothing thrown)") << c.what;
            EXPECT_EQ(bytesOf(target), c.written) << c.what;
        }
        EXPECT_EQ(filefaults::entries(dir.path()), QStringList{QStringLiteral("relatório de março.pdf")}) << c.what;
    }
}
