// The report archive reader on arbitrary bytes. Pages are given unpacked and packed here, and the
// checksums of the sections are put right before reading: the fuzzer could forge neither, and the unit
// tests cover both checks, so that damage reaches the checks of the pages' contents behind them. An archive that reads is painted, a few pages at a small
// scale: whatever it holds, the reader must only hand over pages that draw without touching anything outside them.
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

// Packs every page section and writes the checksum of every section whose bytes are all there; the
// rest of the input is kept as it is.
QByteArray prepare(const QByteArray& in)
{
    QByteArray out = in.left(12);
    qsizetype at = 12;
    while (at + 8 <= in.size()) {
        const quint32 len = qFromLittleEndian<quint32>(in.constData() + at + 4);
        if (qint64(len) > in.size() - at - 12)
            break;
        const QByteArray tag = in.mid(at, 4);
        QByteArray payload = in.mid(at + 8, qsizetype(len));
        if (tag == "PAGE")
            payload = qCompress(payload, 1);
        char n[4];
        qToLittleEndian(quint32(payload.size()), n);
        quint32 crc = crc32(tag.constData(), 4, 0);
        crc = crc32(payload.constData(), payload.size(), crc);
        out += tag + QByteArray(n, 4) + payload;
        qToLittleEndian(crc, n);
        out += QByteArray(n, 4);
        at += 12 + qsizetype(len);
    }
    return out + in.mid(at);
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
    QByteArray bytes = prepare(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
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
