// The report archive reader on arbitrary bytes. The checksums of the sections are put right before
// reading (the fuzzer could not forge them, and the unit tests cover their check), so that damage reaches
// the checks behind them. An archive that reads is painted, a few pages at a small scale: whatever it
// holds, the reader must only hand over pages that draw without touching anything outside them.
#include "report/Archive.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

namespace {

quint32 crc32(const char* data, qsizetype n, quint32 c)
{
    c = ~c;
    for (qsizetype i = 0; i < n; ++i) {
        c ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Rewrites the checksum of every section whose bytes are all there.
void fixChecksums(QByteArray& b)
{
    qsizetype at = 12;
    while (at + 8 <= b.size()) {
        const quint32 len = qFromLittleEndian<quint32>(b.constData() + at + 4);
        if (qint64(len) > b.size() - at - 12)
            return;
        quint32 crc = crc32(b.constData() + at, 4, 0);
        crc = crc32(b.constData() + at + 8, qsizetype(len), crc);
        qToLittleEndian(crc, b.data() + at + 8 + len);
        at += 12 + qsizetype(len);
    }
}

} // namespace

// Fontconfig keeps what it allocates for a font pattern the first time a font is matched, and never
// frees it: a library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char arg0[] = "fuzz-archive";
    static char* qargv[] = {arg0, nullptr};
    new QApplication(qargc, qargv); // fonts need it; lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fixChecksums(bytes);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    std::shared_ptr<report::TppDocument> doc;
    try {
        doc = report::readArchive(in, QStringLiteral("fuzz.raf"));
    } catch (const report::EArchiveError&) {
        return 0; // refused with a message: the defined answer to a bad archive
    }
    QImage canvas(64, 48, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    report::TppPageRenderer renderer(painter, *doc, 0.2);
    for (size_t i = 0; i < doc->pages.size() && i < 3; ++i)
        renderer.paint(doc->pages[i]);
    return 0;
}
