// Report archives: pages written and read back paint the same PDF, damaged or foreign files are refused
// with a message naming the fault, and the print paths write archives and start at the user's documents.
#include "FileFaults.h"
#include "Helpers.h"
#include "Report_p.h"

#include "report/Archive.h"
#include "sysutils/ReplacingFile.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QImageWriter>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace report;
using namespace testutil;

namespace {

// Two nested groups over a small page, a logo on every page, a filled caption, lines, three fonts and
// texts with accents, quotes and a character outside the 16-bit plane.
const char* kDesign = R"({
 "name": "rptArquivo",
 "documentName": "Relatório de Fretes",
 "page": {"paper": "Custom", "width": 120, "height": 70, "margins": 5},
 "font": {"family": "Arial", "size": 8},
 "groups": [{"name": "grpData", "field": "DATA", "keepTogether": true},
            {"name": "grpOrdem", "field": "ORDEM", "keepTogether": true}],
 "bands": [
  {"type": "pageHeader", "name": "hdr", "height": 14, "elements": [
     {"type": "image", "name": "logo", "x": 0, "y": 0, "w": 20, "h": 8},
     {"type": "label", "name": "lblTitle", "caption": "Demonstrativo — Compra de Matéria-Prima", "x": 22, "y": 0, "w": 88, "h": 5,
      "font": {"size": 9, "bold": true}, "align": "right"},
     {"type": "label", "name": "lblCod", "caption": "ABT051", "x": 95, "y": 8, "w": 15, "h": 4, "background": "#c0c0c0",
      "font": {"size": 7, "bold": true}},
     {"type": "line", "name": "rule", "x": 0, "y": 13, "w": 110, "h": 1, "weight": 0.75}]},
  {"type": "groupHeader", "group": "grpData", "name": "ghData", "height": 0},
  {"type": "groupHeader", "group": "grpOrdem", "name": "ghOrdem", "height": 0},
  {"type": "detail", "name": "det", "height": 5, "elements": [
     {"type": "dbText", "name": "txtOrdem", "field": "ORDEM", "x": 0, "y": 0, "w": 15, "h": 4},
     {"type": "dbText", "name": "txtNome", "field": "NOME", "x": 16, "y": 0, "w": 50, "h": 4, "font": {"italic": true}},
     {"type": "dbText", "name": "txtValor", "field": "VALOR", "x": 70, "y": 0, "w": 38, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpOrdem", "name": "gfOrdem", "height": 5, "elements": [
     {"type": "calc", "name": "sumOrdem", "field": "VALOR", "reset": "grpOrdem", "x": 70, "y": 0, "w": 38, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpData", "name": "gfData", "height": 5, "elements": [
     {"type": "label", "caption": "Total Data Abate", "x": 0, "y": 0, "w": 30, "h": 4},
     {"type": "calc", "name": "sumData", "field": "VALOR", "reset": "grpData", "x": 70, "y": 0, "w": 38, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "summary", "name": "summ", "height": 5, "elements": [
     {"type": "label", "caption": "Total Geral", "x": 0, "y": 0, "w": 30, "h": 4},
     {"type": "calc", "name": "sumTotal", "field": "VALOR", "x": 70, "y": 0, "w": 38, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "pageFooter", "name": "ftr", "height": 5, "elements": [
     {"type": "systemVariable", "name": "pg", "variable": "pageNo", "x": 90, "y": 0, "w": 20, "h": 4, "align": "right"}]}
 ]
})";

// Reads the sections of an archive so that a test can damage one and give it back a valid checksum.
struct Sections {
    // The file's first 12 bytes, kept as they are: no checksum covers them, so a test can change
    // the version at byte 8 or byte 10 and write nothing else.
    QByteArray header;
    // In file order, which is part of the format: pictures are numbered by their place among the
    // IMAG sections, and END. has to be last. Lengths and checksums are not kept, since bytes()
    // works them out again.
    std::vector<std::pair<QByteArray, QByteArray>> list; // tag, payload

    // The usual CRC-32, bit by bit from the low end: it starts with all bits set and is inverted
    // at the end. It is worked out here and not borrowed from the archive code, so a mistake there
    // cannot cancel itself out in these tests.
    static quint32 crc(const QByteArray& data)
    {
        quint32 c = 0xffffffffu;
        for (char ch : data) {
            c ^= quint8(ch);
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only when a one is shifted out, without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    }
    // Splits an archive into its header and sections without checking a checksum or a version. It
    // is meant for archives this program has just written: a section cut short would come back
    // with the bytes that are there and no error.
    static Sections parse(const QByteArray& b)
    {
        Sections s;
        s.header = b.left(12);
        qsizetype at = 12;
        while (at + 8 <= b.size()) {
            // A section is a 4-byte tag, a 32-bit little-endian length, the payload and a 32-bit
            // checksum. With a payload of 100 bytes at offset 12 the next section starts at 12 +
            // 12 + 100 = 124.
            const quint32 len = qFromLittleEndian<quint32>(b.constData() + at + 4);
            s.list.emplace_back(b.mid(at, 4), b.mid(at + 8, len));
            at += 12 + len;
        }
        return s;
    }
    // The reverse of parse(), with each length and checksum made anew from the payload as it now
    // is. Damage done to a payload in between therefore passes the checksum test and reaches the
    // check behind it, which is the one the case is about.
    QByteArray bytes() const
    {
        QByteArray out = header;
        for (const auto& [tag, payload] : list) {
            char n[4];
            qToLittleEndian(quint32(payload.size()), n);
            out += tag + QByteArray(n, 4) + payload;
            // The checksum covers the tag and the payload but not the length between them.
            qToLittleEndian(crc(tag + payload), n);
            out += QByteArray(n, 4);
        }
        return out;
    }
    // Index of the nth section with this tag, counted from 0, or -1. nth goes down only on a
    // matching tag, because && does not evaluate its right side otherwise: find("PAGE", 1) passes
    // over the first PAGE, which takes nth to 0, and returns the second. Check for -1 before using
    // the result as an index.
    int find(const char* tag, int nth = 0) const
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == tag && nth-- == 0)
                return int(i);
        return -1;
    }
};

// Offsets inside an unpacked page: number, item count, picture count, pictures, text, then the items.
qsizetype firstItemOffset(const QByteArray& raw)
{
    // The picture count is at byte 8, after the page number and the item count, and the references
    // of 4 bytes each start at 12. With one picture and a text of 10 units: text at 16, items at
    // 16 + 4 + 20 = 40.
    const quint32 refs = qFromLittleEndian<quint32>(raw.constData() + 8);
    const qsizetype textAt = 12 + qsizetype(refs) * 4;
    // The text's length is in UTF-16 units of two bytes, so a character outside the 16-bit plane,
    // such as the 𝄞 in the test data, counts as two.
    const quint32 units = qFromLittleEndian<quint32>(raw.constData() + textAt);
    return textAt + 4 + qsizetype(units) * 2;
}

// The first text item of the first page, changed by `change` (the 36 bytes of the item).
QByteArray withFirstPageItem(const QByteArray& good, const std::function<void(char*)>& change)
{
    // Unpacks the page, changes the item and packs it again; bytes() then gives the section a
    // valid checksum. The reader so finds a well-formed file whose only fault is in that one item.
    Sections s = Sections::parse(good);
    auto& page = s.list[size_t(s.find("PAGE"))].second;
    QByteArray raw = qUncompress(page);
    qsizetype at = firstItemOffset(raw);
    // There is no check for the end of the page: the page must hold a text item, which the
    // captions in the fixture's page header provide.
    while (raw[at] != 0) // kind Text
        at += 36;
    // The offsets the cases use inside the item: the kind at 0, the font index (16 bits) at 2, the
    // first of the position's floats at 4, the start of the text range at 28 and its length at 32.
    change(raw.data() + at);
    page = qCompress(raw);
    return s.bytes();
}

// As withFirstPageItem, but for the fields before the items: `change` gets the whole unpacked
// page, with the item count at byte 4 and the first picture reference at byte 12.
QByteArray withFirstPageRaw(const QByteArray& good, const std::function<void(QByteArray&)>& change)
{
    Sections s = Sections::parse(good);
    auto& page = s.list[size_t(s.find("PAGE"))].second;
    QByteArray raw = qUncompress(page);
    change(raw);
    page = qCompress(raw);
    return s.bytes();
}

// A report over a small dataset, with a folder of its own for the files. The tests call
// rep.generate() for a document, and goodArchive() when they need the bytes of an undamaged
// archive to alter.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        brazilianSettings();
        ds = std::make_unique<TMemoryDataset>();
        ds->addField(QStringLiteral("DATA"), TFieldType::ftInteger);
        ds->addField(QStringLiteral("ORDEM"), TFieldType::ftString);
        ds->addField(QStringLiteral("NOME"), TFieldType::ftString);
        ds->addField(QStringLiteral("VALOR"), TFieldType::ftFloat);
        // The last name is a null string, so a row without a name is carried through the archive
        // too.
        const QStringList names = {
            QStringLiteral("Agropecuária São João Ltda."), QStringLiteral("Frigorífico \"Ñandú\" & Cia"), QStringLiteral("Fazenda Û 𝄞 Três Irmãos"), QString()};
        // Values past 32 bits and at the rounding boundary of two decimals.
        const double values[] = {4294967296.005, 0.005, -1234567.895, 1e15 / 7, 0.0};
        // The date changes every 9 rows and the order every 3, so each full date holds three
        // orders, and row 36 is alone in its date and its order. Row 35 has date 3, order 880011,
        // no name (35 % 4 = 3) and no value (35 % 6 = 5).
        for (int i = 0; i < 37; ++i)
            ds->appendRow({i / 9, QStringLiteral("%1").arg(880000 + i / 3), names[i % names.size()], i % 6 == 5 ? QVariant() : QVariant(values[i % 5])});
        pipeline.setDataSet(ds.get());
        rep.setDesign(testutil::design(kDesign));
        rep.setDataPipeline(&pipeline);
        logo = QImage(60, 24, QImage::Format_ARGB32);
        // The colour is partly transparent, so an archive that dropped the alpha channel would
        // fail the picture comparison.
        logo.fill(QColor(200, 30, 40, 180));
        // A diagonal that makes the picture differ from its mirrored or turned self. The last
        // column, 59, gives row 59 * 24 / 60 = 23, the last one, so the index stays inside.
        for (int x = 0; x < 60; ++x)
            logo.setPixelColor(x, x * 24 / 60, Qt::blue);
        // The design names the logo but holds no picture; it is set here whenever a report is
        // printed or generated. The lambda reads the fixture's `logo`, which must outlive the
        // report run.
        rep.setBeforePrint([this](QObject*) { rep.Component(QStringLiteral("logo"))->setPicture(logo); });
    }
    void TearDown() override
    {
        // Both settings are global to the process. A dialog hook left in place would keep
        // references to the locals of a finished test and be called by the next one that prints.
        setPrinterToPdf(QString());
        setPrintDialogHook(nullptr);
    }

    // Generates the report again on each call. A test that works with offsets should take the
    // bytes once and derive its sections and positions from that same copy.
    QByteArray goodArchive()
    {
        const QString path = tmp.filePath(QStringLiteral("good.raf"));
        writeArchive(*rep.generate(), path);
        return filefaults::contents(path);
    }
    // -1 when pdfinfo shows no page count, for example because the file is not there. Two missing
    // files would compare equal, so compare at least one side with the document's own page count.
    static int pdfPages(const QString& path)
    {
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pdfInfo(path));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    static QString pdfText(const QString& path) { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}); }

    // Members are destroyed in reverse order: the report goes before the pipeline it points to,
    // the pipeline before its dataset, and the folder last of all.
    QTemporaryDir tmp;
    std::unique_ptr<TMemoryDataset> ds;
    TppDBPipeline pipeline;
    TppReport rep;
    QImage logo;
};

// Compares at two levels: the document's own data, field by field and byte by byte, and then what
// poppler's tools read out of the PDFs painted from both. The first finds what was lost in the
// archive, the second shows that nothing needed for painting is missing from it.
TEST_F(ArchiveTest, WrittenAndReadBackPaintsTheSamePages)
{
    const auto original = rep.generate();
    // With a single page the numbering of pages and the sharing of the logo would go untested;
    // TheLogoOfEveryPageIsStoredOnce looks for a fourth page.
    ASSERT_GE(original->pages.size(), 4u) << "the fixture spans several pages";
    ASSERT_FALSE(original->outline.empty());
    const QString raf = tmp.filePath(QStringLiteral("Relatório.raf"));
    writeArchive(*original, raf);
    const auto reopened = readArchive(raf);

    EXPECT_TRUE(reopened->complete);
    EXPECT_EQ(reopened->title, QStringLiteral("Relatório de Fretes"));
    EXPECT_EQ(reopened->page.width, 120);
    EXPECT_EQ(reopened->page.marginTop, 5);
    EXPECT_EQ(reopened->fonts, original->fonts);
    // The sizes are compared with ASSERT here and below because the loops index both sides by the
    // original's size.
    ASSERT_EQ(reopened->outline.size(), original->outline.size());
    for (size_t i = 0; i < original->outline.size(); ++i) {
        EXPECT_EQ(reopened->outline[i].kind, original->outline[i].kind);
        EXPECT_EQ(reopened->outline[i].level, original->outline[i].level);
        EXPECT_EQ(reopened->outline[i].page, original->outline[i].page);
        EXPECT_EQ(reopened->outline[i].text, original->outline[i].text);
    }
    ASSERT_EQ(reopened->pages.size(), original->pages.size());
    for (size_t p = 0; p < original->pages.size(); ++p) {
        const TppPage& a = original->pages[p];
        const TppPage& b = reopened->pages[p];
        EXPECT_EQ(b.pageNo, a.pageNo);
        EXPECT_EQ(b.text, a.text);
        ASSERT_EQ(b.items.size(), a.items.size());
        // The items are compared as raw memory, so floats must come back bit for bit, and a field
        // added to TppPageItem is covered without a change here. Padding bytes would count as
        // well, so the item has to stay free of them or have them set.
        EXPECT_EQ(0, std::memcmp(b.items.data(), a.items.data(), a.items.size() * sizeof(TppPageItem)));
        ASSERT_EQ(b.images.size(), a.images.size());
        // QImage's == also compares the pixel format, and a picture read back may come in another
        // format than the one it was stored from; both are brought to ARGB32 so that only the
        // pixels count.
        for (size_t i = 0; i < a.images.size(); ++i)
            EXPECT_EQ(b.images[i].convertToFormat(QImage::Format_ARGB32), a.images[i].convertToFormat(QImage::Format_ARGB32));
    }

    // What a reader of the PDF sees is the same, word for word and place for place.
    const QString pdfA = tmp.filePath(QStringLiteral("a.pdf")), pdfB = tmp.filePath(QStringLiteral("b.pdf"));
    writePdf(*original, pdfA);
    writePdf(*reopened, pdfB);
    // This comes before the comparison of the two files: pdfPages() gives -1 for both when neither
    // can be read, and that alone would look like agreement.
    EXPECT_EQ(pdfPages(pdfB), int(original->pages.size()));
    EXPECT_EQ(pdfPages(pdfA), pdfPages(pdfB));
    const QString text = pdfText(pdfB);
    EXPECT_EQ(text, pdfText(pdfA));
    for (const char* s : {"Agropecuária São João Ltda.", "Frigorífico \"Ñandú\" & Cia", "4.294.967.296,01", "Total Geral"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    const auto wordsA = readPdf(pdfA), wordsB = readPdf(pdfB);
    ASSERT_EQ(wordsA.size(), wordsB.size());
    for (size_t p = 0; p < wordsA.size(); ++p) {
        ASSERT_EQ(wordsA[p].words.size(), wordsB[p].words.size());
        for (size_t w = 0; w < wordsA[p].words.size(); ++w) {
            EXPECT_EQ(wordsA[p].words[w].text, wordsB[p].words[w].text);
            // The top left corner of each word is enough to notice a shifted or differently
            // aligned text; since the items are equal bit by bit, no tolerance for rounding is
            // needed beyond that of the macro.
            EXPECT_DOUBLE_EQ(wordsA[p].words[w].xMin, wordsB[p].words[w].xMin);
            EXPECT_DOUBLE_EQ(wordsA[p].words[w].yMin, wordsB[p].words[w].yMin);
        }
    }
}

// The fixture sets the same QImage on each page, so the writer has to recognise it and let the
// pages refer to one IMAG section. The search for a fourth page makes sure that there were several
// pages to share it.
TEST_F(ArchiveTest, TheLogoOfEveryPageIsStoredOnce)
{
    const QByteArray good = goodArchive();
    const Sections s = Sections::parse(good);
    EXPECT_GE(s.find("PAGE", 3), 0);
    EXPECT_GE(s.find("IMAG", 0), 0);
    EXPECT_EQ(s.find("IMAG", 1), -1);
    EXPECT_EQ(s.list.back().first, QByteArray("END."));
}

// A report without data, groups or texts, so the empty lists are written and read too. It also
// covers a named paper and landscape, where the fixture's page has a custom size.
TEST_F(ArchiveTest, AnEmptyReportRoundTrips)
{
    TppReport r;
    r.setDesign(testutil::design(R"({"name": "vazio", "page": {"paper": "A4", "orientation": "landscape"},
      "bands": [{"type": "pageHeader", "height": 10, "elements": []}]})"));
    const auto doc = r.generate();
    const QString raf = tmp.filePath(QStringLiteral("vazio.raf"));
    writeArchive(*doc, raf);
    const auto back = readArchive(raf);
    EXPECT_EQ(back->pages.size(), doc->pages.size());
    EXPECT_TRUE(back->page.landscape);
    EXPECT_EQ(back->page.paper, QStringLiteral("A4"));
}

// Each case damages a good archive in one place and expects the message of the check responsible
// for it. Damage through `good` leaves the checksums as they were; damage through Sections gives
// them anew, so the checks behind the checksum are reached.
TEST_F(ArchiveTest, DamagedTruncatedOrForeignFilesAreRefusedNamingTheFault)
{
    const QByteArray good = goodArchive();
    const Sections s = Sections::parse(good);
    const int firstPage = s.find("PAGE");
    ASSERT_GE(firstPage, 0);
    // Where the first PAGE section starts in the file: the 12 bytes of the header, then for each
    // section before it 12 bytes of tag, length and checksum plus its payload. From there, +4 is
    // the length and +8 the packed page.
    qsizetype firstPageAt = 12;
    for (int i = 0; i < firstPage; ++i)
        firstPageAt += 12 + s.list[size_t(i)].second.size();

    // The bytes are made by a function when the case is run, so a case that fails to build its
    // archive is reported under its own name.
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        const char* message; // part of the error
    };
    // The cuts aim at different places: firstPageAt + 5 leaves the tag and one byte of the length,
    // firstPageAt + 40 leaves 32 bytes of the payload. Taking 12 + 16 bytes off the end removes
    // exactly the END. section, so all that is left is intact and only the missing end gives the
    // cut away.
    const std::vector<Case> cases = {
        {"empty file", [] { return QByteArray(); }, "is not a report archive"},
        {"a PDF", [] { return QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"); }, "is not a report archive"},
        {"plain text", [] { return QByteArray("Relatório de Fretes\n"); }, "is not a report archive"},
        {"copied as text (CR LF to LF)",
            [&] {
                // Bytes 4 and 5 of the signature are a CR LF pair, there to show up a transfer in
                // text mode. All later bytes move up by one, so the signature must be checked
                // before anything else, or the message would be about the version or a section.
                QByteArray b = good;
                return b.replace(4, 2, "\n");
            },
            "signature was altered"},
        {"newer format",
            [&] {
                QByteArray b = good;
                // Byte 8 is the low byte of the main version, and a higher one is refused.
                // SectionsALaterVersionMayAddAreSkipped changes byte 10, the minor version, which
                // is accepted.
                b[8] = 2;
                return b;
            },
            "format version 2; this program reads version 1"},
        {"cut in the header", [&] { return good.left(10); }, "ends inside its header"},
        {"header only", [&] { return good.left(12); }, "is incomplete"},
        {"cut in a section heading", [&] { return good.left(firstPageAt + 5); }, "ends inside the heading of a section"},
        {"cut in a page", [&] { return good.left(firstPageAt + 40); }, "ends inside section \"PAGE\""},
        {"cut before its end", [&] { return good.left(good.size() - 12 - 16); }, "is incomplete"},
        {"one byte of page 1 flipped",
            [&] {
                QByteArray b = good;
                // Payload byte 22 of the packed page, one bit changed and the checksum left alone:
                // the checksum has to catch it before the page is unpacked.
                b[firstPageAt + 30] = char(b[firstPageAt + 30] ^ 0x10);
                return b;
            },
            "page 1 does not match its checksum"},
        {"data after the end", [&] { return good + QByteArray("\0", 1); }, "data after the end"},
        {"a section length no file has",
            [&] {
                QByteArray b = good;
                // 0xfffffff0 is 4294967280. Added to the section's offset in 32 bits it would wrap
                // to a small number and seem to fit, so the reader has to compare it with what is
                // left of the file.
                qToLittleEndian(0xfffffff0u, b.data() + firstPageAt + 4);
                return b;
            },
            "claims 4294967280 bytes"},
        {"unknown section",
            [&] {
                Sections t = s;
                // Put before END., since anything after it would be refused as data after the end.
                // An unknown tag in capitals is refused, while "xnot" in small letters is passed
                // over in the next test.
                t.list.insert(t.list.end() - 1, {QByteArray("XTRA"), QByteArray("?")});
                return t.bytes();
            },
            "section \"XTRA\" that this program does not know"},
        {"missing page",
            [&] {
                Sections t = s;
                // The second page is taken out, so the third arrives in its place. The number
                // inside the packed page shows the gap, even though each remaining section is
                // intact.
                t.list.erase(t.list.begin() + t.find("PAGE", 1));
                return t.bytes();
            },
            "page 2 is numbered 3"},
        {"end counts more pages",
            [&] {
                Sections t = s;
                auto& end = t.list.back().second;
                // The first four bytes of END. are the page count. One more than the file holds
                // stands for an archive that lost pages without losing its end.
                qToLittleEndian(qFromLittleEndian<quint32>(end.constData()) + 1, end.data());
                return t.bytes();
            },
            "page(s) of the"},
        {"pages before the document",
            [&] {
                Sections t = s;
                // Section 0 is the description of the document. The pages need its fonts and page
                // size, so it must come first.
                std::swap(t.list[0], t.list[size_t(firstPage)]);
                return t.bytes();
            },
            "does not start with the description"},
        {"page that does not unpack",
            [&] {
                Sections t = s;
                // Leaves the 4-byte size that qCompress puts in front and 16 bytes of packed data.
                // The checksum is made anew, so only the unpacking can notice.
                t.list[size_t(firstPage)].second.truncate(20);
                return t.bytes();
            },
            "page 1 cannot be unpacked"},
        {"page claiming 2 GiB unpacked",
            [&] {
                Sections t = s;
                // qCompress puts the unpacked size in front of its data, big-endian, unlike the
                // rest of the archive. qUncompress takes it as a hint for the memory to reserve,
                // so the reader has to judge it before it calls qUncompress.
                qToBigEndian(0x7fffffffu, t.list[size_t(firstPage)].second.data());
                return t.bytes();
            },
            "page 1 claims 2147483647 bytes"},
        {"unknown font", [&] { return withFirstPageItem(good, [](char* it) { qToLittleEndian(quint16(0xffff), it + 2); }); },
            "page 1 uses a font the archive does not hold"},
        {"text range past the page's text", [&] { return withFirstPageItem(good, [](char* it) { qToLittleEndian(0xfffffff0u, it + 28); }); },
            "page 1 shows text it does not hold"},
        {"range whose end wraps past 32 bits",
            [&] {
                // Start 1 plus length 0xffffffff is 2^32, which is 0 in 32 bits: a check of start
                // + length against the size of the text would let it through unless it is done in
                // a wider type.
                return withFirstPageItem(good, [](char* it) {
                    qToLittleEndian(1u, it + 28);
                    qToLittleEndian(0xffffffffu, it + 32);
                });
            },
            "page 1 shows text it does not hold"},
        {"unknown drawing", [&] { return withFirstPageItem(good, [](char* it) { it[0] = 9; }); }, "unknown kind 9"},
        {"position not a number",
            [&] {
                return withFirstPageItem(good, [](char* it) {
                    // Each comparison with NaN is false, so a check written as "below the minimum
                    // or above the maximum" would accept it. The position must be tested for being
                    // inside the range, or for being finite.
                    const float nan = std::nanf("");
                    std::memcpy(it + 4, &nan, 4);
                });
            },
            "page 1 draws at nan mm"},
        {"item count past the limit", [&] { return withFirstPageRaw(good, [](QByteArray& r) { qToLittleEndian(0xffffffffu, r.data() + 4); }); },
            "page 1 claims 4294967295 drawings"},
        {"item count the page does not hold",
            [&] { return withFirstPageRaw(good, [](QByteArray& r) { qToLittleEndian(qFromLittleEndian<quint32>(r.constData() + 4) + 1, r.data() + 4); }); },
            "does not hold the"},
        {"picture the archive does not hold", [&] { return withFirstPageRaw(good, [](QByteArray& r) { qToLittleEndian(7u, r.data() + 12); }); },
            "page 1 uses a picture the archive does not hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes();
        // The buffer reads from `bytes` without a copy of its own, so `bytes` is declared first
        // and outlives it. The name given to readArchive is used only for the message here; no
        // such file exists.
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        try {
            readArchive(buf, QStringLiteral("fretes.raf"));
            ADD_FAILURE() << "accepted";
        } catch (const EArchiveError& e) {
            const QString msg = e.Message();
            EXPECT_TRUE(msg.startsWith(QStringLiteral("The report archive \"fretes.raf\" "))) << msg.toStdString();
            EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << msg.toStdString();
        }
    }
}

// The counterpart of the "XTRA" case: a section with a tag in small letters, put between known
// ones, and a higher minor version must not keep an archive from being read.
TEST_F(ArchiveTest, SectionsALaterVersionMayAddAreSkipped)
{
    Sections s = Sections::parse(goodArchive());
    s.list.insert(s.list.begin() + 2, {QByteArray("xnot"), QByteArray("uma nota qualquer")});
    s.header[10] = 7; // a later minor version of the same format
    QByteArray bytes = s.bytes();
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    const auto doc = readArchive(buf, QStringLiteral("x.raf"));
    EXPECT_EQ(doc->pages.size(), rep.generate()->pages.size());
}

// Each message must give the reason and the full path, as the user may have typed the name or
// taken it from a list.
TEST_F(ArchiveTest, FilesThatCannotBeOpenedNameTheCause)
{
    struct Case {
        QString path;
        const char* message;
    } cases[] = {
        {tmp.filePath(QStringLiteral("não-existe.raf")), "cannot be opened: No such file or directory"},
        {tmp.path(), "cannot be opened: it is a folder"},
        // Neither may block or read forever.
        {tmp.filePath(QStringLiteral("fila.raf")), "cannot be opened: it is not an ordinary file"},
        {QStringLiteral("/dev/zero"), "cannot be opened: it is not an ordinary file"},
        {tmp.filePath(QStringLiteral("zero.raf")), "cannot be opened: it is not an ordinary file"},
    };
    // Opening a pipe that nobody writes to blocks, and reading /dev/zero never ends, so a reader
    // that missed its check would hang the test here. The link checks that the kind of file is
    // taken from the target and not from the link itself.
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("fila.raf"))).constData(), 0600));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), tmp.filePath(QStringLiteral("zero.raf"))));
    for (const Case& c : cases) {
        try {
            readArchive(c.path);
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const EArchiveError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(c.path));
        }
    }
}

// Two ways to fail: in the middle of writing, and before a byte is written. In both the old file
// has to keep its contents.
TEST_F(ArchiveTest, AFailedWriteLeavesTheOldArchiveAsItWas)
{
    const QString raf = tmp.filePath(QStringLiteral("old.raf"));
    filefaults::writeContents(raf, "o arquivo de ontem");
    const auto doc = rep.generate();
    {
        // The limit is in a block of its own so that it ends before the files are looked at. The
        // report's archive has to be larger than these 2000 bytes, or the write would succeed.
        filefaults::FileSizeLimit limit(2000);
        ASSERT_TRUE(limit.active());
        EXPECT_THROW(writeArchive(*doc, raf), sys::EWriteError);
    }
    EXPECT_TRUE(filefaults::unchanged(raf, "o arquivo de ontem"));
    // Putting a new file in place by renaming asks only for rights on the folder, so a
    // write-protected target would be replaced without a word. The writer is expected to respect
    // the protection and refuse.
    QFile::setPermissions(raf, QFile::ReadOwner);
    EXPECT_THROW(writeArchive(*doc, raf), sys::EFCreateError);
    QFile::setPermissions(raf, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(filefaults::unchanged(raf, "o arquivo de ontem"));
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("old.raf")}) << "no temporary file stays behind";
}

namespace {

// A PNG of w x h pixels of one colour (small on disk however many pixels it claims), 8 or 16 bits a channel.
QByteArray uniformPng(int w, int h, bool sixteenBits)
{
    // 8 bytes a pixel against 4, so 8192 x 2048 pixels take 128 MiB in the first format and 64 MiB
    // in the second. One colour packs so well that the file itself stays small.
    QImage img(w, h, sixteenBits ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    img.fill(QColor(10, 120, 200));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QImageWriter(&buf, "png").write(img);
    return png;
}

// The payload of an IMAG section: width and height as 32-bit little-endian numbers, then the PNG
// file. The size is given by the caller, so it can be made to agree with the PNG or not.
QByteArray imagePayload(int w, int h, const QByteArray& png)
{
    QByteArray p(8, '\0');
    qToLittleEndian(quint32(w), p.data());
    qToLittleEndian(quint32(h), p.data() + 4);
    return p + png;
}

} // namespace

// What a desktop can hold: the pictures' decoded size is counted from their headers before a pixel is
// decoded, and the outline has at most two entries a page of the largest archive.
TEST_F(ArchiveTest, ArchivesPastWhatADesktopHoldsAreRefusedBeforeTheyAreDecoded)
{
    const Sections good = Sections::parse(goodArchive());
    const int firstImage = good.find("IMAG");
    ASSERT_GE(firstImage, 0);
    // 8192 x 2048 pixels of 16 bits a channel: 128 MiB each once decoded.
    const QByteArray big = imagePayload(8192, 2048, uniformPng(8192, 2048, true));
    QByteArray headerOnly = uniformPng(8192, 2048, true);
    // Keeps the chunk's name and drops all that follows. If the reader decoded the picture before
    // adding up the sizes, the case would end with a message about the picture and not about the
    // memory.
    headerOnly.truncate(headerOnly.indexOf("IDAT") + 4); // its header, no pixels: decoding it would fail
    const QByteArray bigWithoutPixels = imagePayload(8192, 2048, headerOnly);

    QByteArray outline(4, '\0');
    // One more than allowed, and all the entries are really there (4 + 10 * 2000001 bytes): the
    // refusal must come from the limit and not from a payload that is too short.
    const quint32 entries = TArchiveLimits::OutlineNodes + 1;
    qToLittleEndian(entries, outline.data());
    QByteArray entry(10, '\0');
    entry[0] = 0;
    qToLittleEndian(1, entry.data() + 2); // page 1, an empty text
    outline += entry.repeated(entries);

    struct Case {
        const char* name;
        std::vector<std::pair<QByteArray, QByteArray>> extra; // sections put before the first picture
        const char* message; // empty: accepted
    };
    // The sums: 3 * 128 + 64 = 448 MiB plus a logo of 60 * 24 * 4 bytes stays below 512. Four of
    // 128 are exactly 512 and still allowed, so it is the fifth that goes past the limit.
    const std::vector<Case> cases = {
        {"three of 128 MiB and one of 64, with the logo",
            {{"IMAG", big}, {"IMAG", big}, {"IMAG", big}, {"IMAG", imagePayload(8192, 2048, uniformPng(8192, 2048, false))}}, ""},
        {"a fifth, refused before its pixels are read", {{"IMAG", big}, {"IMAG", big}, {"IMAG", big}, {"IMAG", big}, {"IMAG", bigWithoutPixels}},
            "is too big to open: its pictures would take more than 512 MiB of memory"},
        {"outline entries past the limit", {{"OUTL", outline}}, "is damaged: its outline claims 2000001 more entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sections t = good;
        // Pictures numbered before the report's logo: the pages' references move along.
        t.list.insert(t.list.begin() + firstImage, c.extra.begin(), c.extra.end());
        // Only pictures shift the numbering. The outline case adds none, so its pages are packed
        // again with the same references.
        int images = 0;
        for (const auto& e : c.extra)
            images += e.first == "IMAG";
        // Pages refer to pictures by number, and END. holds the picture count at byte 8. With four
        // pictures put in front, the logo moves from 0 to 4; without these corrections the archive
        // would be refused for a wrong count or show the wrong picture.
        for (auto& [tag, payload] : t.list) {
            if (tag == "PAGE") {
                QByteArray raw = qUncompress(payload);
                const quint32 refs = qFromLittleEndian<quint32>(raw.constData() + 8);
                for (quint32 i = 0; i < refs; ++i)
                    qToLittleEndian(qFromLittleEndian<quint32>(raw.constData() + 12 + 4 * i) + quint32(images), raw.data() + 12 + 4 * i);
                payload = qCompress(raw);
            } else if (tag == "END.") {
                qToLittleEndian(qFromLittleEndian<quint32>(payload.constData() + 8) + quint32(images), payload.data() + 8);
            }
        }
        QByteArray bytes = t.bytes();
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        try {
            const auto doc = readArchive(buf, QStringLiteral("grande.raf"));
            // Reached only when the archive was read. A case that names an error fails here, and
            // one that should be accepted but is refused fails at the comparison in the handler,
            // so neither outcome slips by.
            EXPECT_STREQ("", c.message) << "accepted";
        } catch (const EArchiveError& e) {
            EXPECT_EQ(QStringLiteral("The report archive \"grande.raf\" %1.").arg(QString::fromUtf8(c.message)), e.Message()) << e.Message().toStdString();
        }
    }
}

// A write that fails tells what the system said, as the PDF writer does; nothing is left beside the target.
TEST_F(ArchiveTest, AFullDiskIsToldAsSuch)
{
    const auto doc = rep.generate();
    const QString disk = tmp.filePath(QStringLiteral("disco"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // A file system of 64 KiB that the report's archive and PDF fill up.
    ASSERT_EQ(0, ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k")) << "needs root: " << std::strerror(errno);
    // Unmounts however the test ends, also when an ASSERT returns early. It is a local, so it runs
    // before the fixture removes its folder, and MNT_DETACH takes the mount out of the tree even
    // if something still has a file open in it.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    filefaults::writeContents(disk + QStringLiteral("/lastro"), QByteArray(128 * 1024, 'x')); // fills it: the rest does not fit
    // Makes sure that the filler was really cut short. On a file system with room left the writers
    // below might succeed and the cases would prove nothing.
    ASSERT_LT(QFileInfo(disk + QStringLiteral("/lastro")).size(), 128 * 1024);

    struct Case {
        const char* name;
        QString target;
        std::function<void(const QString&)> write;
        // The system error expected: its text from strerror must appear in the exception's
        // message, so "disk full" and "file too large" are told apart.
        int err;
        bool limitSize; // the process may write at most 2000 bytes a file instead
    };
    const Case cases[] = {
        {"archive on a full disk", disk + QStringLiteral("/cheio.raf"), [&](const QString& p) { writeArchive(*doc, p); }, ENOSPC, false},
        {"PDF on a full disk", disk + QStringLiteral("/cheio.pdf"), [&](const QString& p) { writePdf(*doc, p); }, ENOSPC, false},
        {"archive past the size limit", tmp.filePath(QStringLiteral("limite.raf")), [&](const QString& p) { writeArchive(*doc, p); }, EFBIG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = filefaults::entries(QFileInfo(c.target).absolutePath());
        try {
            // Made inside the try block, so it is destroyed while the exception leaves it and
            // before the handler runs: the limit is there for the write and not for the checks
            // after it.
            std::optional<filefaults::FileSizeLimit> limit;
            if (c.limitSize)
                limit.emplace(2000);
            c.write(c.target);
            ADD_FAILURE() << "written";
        } catch (const sys::EWriteError& e) {
            EXPECT_EQ(sys::fileWriteErrorMessage(c.target, QString::fromLocal8Bit(std::strerror(c.err))), e.Message());
        }
        // The whole folder is compared with what it held before, so a temporary file left under
        // whatever name is noticed, and so is a target that was created half written.
        EXPECT_EQ(before, filefaults::entries(QFileInfo(c.target).absolutePath()));
    }
}

// A writer killed while it writes leaves nothing beside its target; what a killed writer of a named
// temporary file left is removed by the next one to write in that folder, and a live writer's file stays.
TEST_F(ArchiveTest, AWriterKilledWhileWritingLeavesNothingForLong)
{
    // A folder of its own, so that the listings below hold nothing but the target and what the
    // writers put beside it.
    const QString dir = tmp.filePath(QStringLiteral("saída"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto doc = rep.generate();
    const QString target = dir + QStringLiteral("/Relatório.raf");
    filefaults::writeContents(target, "o arquivo de ontem");

    struct Case {
        const char* name;
        std::function<void()> inChild; // what the child does until it kills itself
        int leftAtOnce; // temporary files beside the target once it is killed
    };
    const Case cases[] = {
        {"archive writer",
            [&] {
                // A document with the page setup and fonts but no pages, as a sink gets it when
                // pages are handed over one by one. The process is killed after the last page and
                // before the archive is finished, so the target must not have been touched.
                TppDocument copy;
                copy.page = doc->page;
                copy.fonts = doc->fonts;
                TppArchiveSink sink(target);
                sink.begin(copy);
                for (size_t i = 0; i < doc->pages.size(); ++i)
                    sink.addPage(copy, doc->pages.share(i));
                ::raise(SIGKILL);
            },
            0},
        {"writer that needs a named file",
            [&] {
                sys::ReplacingFile file(target);
                // 12 is the length of the text. A short write ends the child with status 3, which
                // the parent reports, since it accepts nothing but death by SIGKILL.
                if (::write(file.fd(), "meio arquivo", 12) != 12)
                    std::_Exit(3);
                ::raise(SIGKILL);
            },
            1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real process is needed: SIGKILL cannot be caught and runs no destructor, so none of
        // the writer's own cleaning up takes place.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test: it would run the remaining tests a second time
        // and remove the parent's temporary folder. _Exit ends it without destructors, and status
        // 4 shows that the signal did not come.
        if (child == 0) {
            c.inChild();
            std::_Exit(4);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const QStringList left = filefaults::entries(dir);
        // The one added is the target, which lies there from the start.
        EXPECT_EQ(qsizetype(c.leftAtOnce) + 1, left.size()) << left.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(filefaults::unchanged(target, "o arquivo de ontem"));

        // A live writer's named file beside it, then the next write in the folder.
        sys::ReplacingFile live(dir + QStringLiteral("/outro.xlsx"));
        // This write has to tell the two kinds of leftover apart: the dead child's file goes,
        // while the temporary file of `live` in the same folder stays. The list shows no
        // outro.xlsx, because `live` has not been put in place.
        writeArchive(*doc, dir + QStringLiteral("/próximo.raf"));
        EXPECT_EQ(QStringList({QFileInfo(live.temporaryPath()).fileName(), QStringLiteral("Relatório.raf"), QStringLiteral("próximo.raf")}),
            filefaults::entries(dir));
        // Back to the target alone for the next case; the file of `live` goes when it is destroyed
        // at the end of the round.
        QFile::remove(dir + QStringLiteral("/próximo.raf"));
    }
    EXPECT_EQ(QStringList({QStringLiteral("Relatório.raf")}), filefaults::entries(dir));
}

// The tool killed while it writes a PDF: the file it was writing is not left beside the target.
TEST_F(ArchiveTest, TheToolKilledWhileWritingAPdfLeavesNothing)
{
    const QString tool = QString::fromLocal8Bit(qgetenv("FRETES_BINARY_DIR")) + QStringLiteral("/bin/report-archive");
    const auto one = rep.generate();
    TppDocument big;
    big.page = one->page;
    big.fonts = one->fonts;
    big.complete = true;
    // The report's pages 400 times over, at least 1600 of them, so that writing the PDF takes long
    // enough to be caught in the middle.
    for (int i = 0; i < 400; ++i)
        for (const TppPage& p : one->pages) {
            TppPage copy = p;
            // Numbered on from 1 without a gap, because the reader refuses an archive whose pages
            // do not follow one another.
            copy.pageNo = int(big.pages.size()) + 1;
            big.pages.push_back(std::move(copy));
        }
    const QString raf = tmp.filePath(QStringLiteral("grande.raf"));
    writeArchive(big, raf);
    const QString dir = tmp.filePath(QStringLiteral("pdf"));
    ASSERT_TRUE(QDir().mkpath(dir));

    QProcess p;
    p.start(tool, {raf, QStringLiteral("--pdf"), dir + QStringLiteral("/grande.pdf")});
    ASSERT_TRUE(p.waitForStarted());
    // Killed once it holds a file in the target's folder, as kill -9 would.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    bool writing = false;
    while (!writing && p.state() == QProcess::Running) {
        // Each entry of /proc/PID/fd is a link to the open file. A file without a name shows a
        // target that does not exist, in the form "folder/#number (deleted)"; QDir lists such
        // broken links only with the System filter, and comparing the start of the path finds them
        // as well as named files.
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            writing = writing || fd.symLinkTarget().startsWith(dir + QLatin1Char('/'));
        // Besides the pause of a millisecond, this lets QProcess notice the end of the tool.
        // Without an event loop p.state() would otherwise stay at Running and the loop would not
        // end if the tool finished first.
        if (!writing)
            p.waitForFinished(1);
    }
    ASSERT_TRUE(writing) << "the tool finished before it could be killed";
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(60000));
    // A killed process counts as a crash. A normal exit would mean that the tool was done before
    // the signal came, and the empty folder would then say nothing.
    EXPECT_EQ(QProcess::CrashExit, p.exitStatus());
    EXPECT_EQ(QStringList(), filefaults::entries(dir));
}

// Three ways to an archive: the report's own device, printing to a file from the layout, and
// printing pages already made. Each must hold as many pages as the report generates.
TEST_F(ArchiveTest, ArchiveDeviceAndPrintingToARafFileWriteArchives)
{
    const int pages = int(rep.generate()->pages.size());
    // The archive device, at the archive file name the report is given.
    rep.setDeviceType(QStringLiteral("ArchiveFile"));
    const QString raf = tmp.filePath(QStringLiteral("device.raf"));
    rep.setArchiveFileName(raf);
    rep.Print();
    EXPECT_EQ(int(readArchive(raf)->pages.size()), pages);

    // The printer dialog's print to file with a ".raf" name, from the layout and from the viewer's pages.
    const QString printed = tmp.filePath(QStringLiteral("impresso.RAF"));
    // Takes the place of the dialog: it sets the file name as the user would, and true means
    // accepted. The ending is in capitals, so the choice between archive and PDF must not depend
    // on case.
    setPrintDialogHook([&](QPrinter& p) {
        p.setOutputFileName(printed);
        return true;
    });
    rep.setDeviceType(QStringLiteral("Printer"));
    rep.Print();
    EXPECT_EQ(int(readArchive(printed)->pages.size()), pages);
    // Removed so that the next read cannot find the archive of the first print and pass without a
    // second one.
    QFile::remove(printed);
    rep.printDocument(*rep.generate());
    EXPECT_EQ(int(readArchive(printed)->pages.size()), pages);
}

// The archive alone has to be enough for printing: the second report takes its pages from the
// document handed to it, and its PDF and outline must match those of the report that still has its
// data.
TEST_F(ArchiveTest, AnArchivedReportPrintsAsTheOriginalWithoutItsData)
{
    const auto original = rep.generate();
    const QString raf = tmp.filePath(QStringLiteral("a.raf"));
    writeArchive(*original, raf);
    const QString pdfA = tmp.filePath(QStringLiteral("original.pdf"));
    writePdf(*original, pdfA);

    TppReport archived; // no design, no data
    archived.setArchivedDocument(readArchive(raf));
    archived.setDeviceType(QStringLiteral("PDFFile"));
    const QString pdfB = tmp.filePath(QStringLiteral("arquivo.pdf"));
    archived.setTextFileName(pdfB);
    archived.Print();
    EXPECT_EQ(pdfPages(pdfB), int(original->pages.size()));
    EXPECT_EQ(pdfText(pdfB), pdfText(pdfA));
    EXPECT_EQ(archived.generate()->outline.size(), original->outline.size());
}

TEST_F(ArchiveTest, FileNamesStartInTheDocumentsFolderElseHome)
{
    // Kept for the end of the test, since the environment belongs to the whole process and later
    // tests would otherwise look for their settings in a deleted folder.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    const QString fakeHome = tmp.filePath(QStringLiteral("casa"));
    QDir().mkpath(fakeHome + QStringLiteral("/.config"));
    qputenv("HOME", fakeHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", (fakeHome + QStringLiteral("/.config")).toUtf8());
    // The file in which the desktop keeps the user's folders, and from which Qt reads them. With
    // both variables pointing into the test's folder, the result does not depend on the machine.
    filefaults::writeContents(fakeHome + QStringLiteral("/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Meus Documentos\"\n");

    // The documents folder not there (yet): the home folder.
    EXPECT_EQ(expandFileName(defaultPrintFileName()), fakeHome + QStringLiteral("/Report.pdf"));
    // Only now does the folder exist. The same name must give another path than a moment ago, so
    // the answer must not be kept from the first call.
    QDir().mkpath(fakeHome + QStringLiteral("/Meus Documentos"));
    EXPECT_EQ(expandFileName(defaultPrintFileName()), fakeHome + QStringLiteral("/Meus Documentos/Report.pdf"));
    EXPECT_EQ(expandFileName(defaultArchiveFileName()), fakeHome + QStringLiteral("/Meus Documentos/ReportArchive.raf"));
    // The separator right after the placeholder becomes a slash, and a later backslash stays,
    // since it is an ordinary character in a file name here.
    EXPECT_EQ(expandFileName(QStringLiteral("($MyDocuments)\\sub\\x.pdf")), fakeHome + QStringLiteral("/Meus Documentos/sub\\x.pdf"));
    // In the middle of a path the placeholder is plain text: it is replaced only at the start.
    EXPECT_EQ(expandFileName(QStringLiteral("/tmp/($MyDocuments).pdf")), QStringLiteral("/tmp/($MyDocuments).pdf"));

    // The archive device writes there unless told otherwise.
    TppReport r;
    EXPECT_EQ(r.ArchiveFileName(), QStringLiteral("($MyDocuments)/ReportArchive.raf"));
    rep.setDeviceType(QStringLiteral("ArchiveFile"));
    rep.Print();
    EXPECT_TRUE(QFile::exists(fakeHome + QStringLiteral("/Meus Documentos/ReportArchive.raf")));

    // The printer dialog's file starts there too.
    QPrinter printer;
    QPrintDialog dialog(&printer);
    presetPrintToFile(dialog, printer);
    // The field belongs to Qt's own dialog and is found by its object name, which is no part of
    // Qt's interface. Should it change, the pointer is null and the last line of the test says so.
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    QString shown;
    if (edit) {
        // Runs once the event loop of exec() has started, so it reads the field as the user would
        // see it, and then closes the dialog, without which exec() would not return.
        QTimer::singleShot(0, &dialog, [&] {
            shown = edit->text();
            dialog.reject();
        });
        dialog.exec();
        EXPECT_EQ(shown, fakeHome + QStringLiteral("/Meus Documentos/Report.pdf"));
    }

    // Put back before the last ASSERT, which leaves the function when it fails and would skip the
    // lines after it.
    qputenv("HOME", home);
    // qgetenv gives a null array for a variable that is not set. Putting back an empty value
    // instead would define it, which is not the state found at the start.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
    ASSERT_TRUE(edit) << "Qt's print dialog has a file field named \"filename\"";
}

// The exit status tells the kinds of failure apart: 0 done, 1 the file could not be used, 2 a
// wrong command line. The files are checked after the loop, which has to run the first case for
// saída.pdf to exist.
TEST_F(ArchiveTest, TheToolTurnsAnArchiveIntoThePdfOfTheOriginal)
{
    const QString tool = QString::fromLocal8Bit(qgetenv("FRETES_BINARY_DIR")) + QStringLiteral("/bin/report-archive");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    const auto original = rep.generate();
    const QString raf = tmp.filePath(QStringLiteral("Relatório arquivado.raf"));
    writeArchive(*original, raf);
    const QString expected = tmp.filePath(QStringLiteral("original.pdf"));
    writePdf(*original, expected);

    struct Case {
        QStringList args;
        int status;
        const char* stderrPart;
    } cases[] = {
        {{raf, QStringLiteral("--pdf"), tmp.filePath(QStringLiteral("saída.pdf"))}, 0, ""},
        {{raf, QStringLiteral("--pdf")}, 2, "usage"},
        {{QStringLiteral("--pdf"), tmp.filePath(QStringLiteral("x.pdf"))}, 2, "usage"},
        {{raf, QStringLiteral("--zoom"), QStringLiteral("2")}, 2, "usage"},
        {{tmp.filePath(QStringLiteral("original.pdf")), QStringLiteral("--pdf"), tmp.filePath(QStringLiteral("y.pdf"))}, 1, "is not a report archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.start(tool, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.status);
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QLatin1String(c.stderrPart)));
    }
    const QString out = tmp.filePath(QStringLiteral("saída.pdf"));
    EXPECT_EQ(pdfPages(out), int(original->pages.size()));
    EXPECT_EQ(pdfText(out), pdfText(expected));
    EXPECT_TRUE(pdfText(out).contains(QStringLiteral("Frigorífico \"Ñandú\" & Cia")));
    // A refused input must not leave an output file, not even an empty one.
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("y.pdf"))));
}

// Without a display, and with a wrong command line, the tool says what is wrong instead of aborting; a
// PDF needs no display.
TEST_F(ArchiveTest, TheToolRunsWithoutADisplay)
{
    const QString tool = QString::fromLocal8Bit(qgetenv("FRETES_BINARY_DIR")) + QStringLiteral("/bin/report-archive");
    const QString raf = tmp.filePath(QStringLiteral("sem tela.raf"));
    writeArchive(*rep.generate(), raf);
    // QT_QPA_PLATFORM is taken out with the display variables because a test run may set it to a
    // platform that needs no screen, and the tool would inherit it.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        headless.remove(QString::fromLatin1(name));

    struct Case {
        QStringList args;
        int status;
        const char* stderrPart;
    } cases[] = {
        {{}, 2, "usage: report-archive ARCHIVE.raf [--pdf FILE.pdf]"},
        {{QStringLiteral("--zoom")}, 2, "usage: report-archive"},
        {{raf, QStringLiteral("outro.raf")}, 2, "usage: report-archive"},
        {{raf, QStringLiteral("--pdf"), QString()}, 2, "usage: report-archive"},
        {{raf}, 1, "report-archive: there is no display to show the preview on"},
        {{raf, QStringLiteral("--pdf"), tmp.filePath(QStringLiteral("sem tela.pdf"))}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.setProcessEnvironment(headless);
        p.start(tool, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Qt aborts the process when it finds no display to connect to, which would show as
        // CrashExit. The tool has to notice this itself and end normally with a message.
        EXPECT_EQ(QProcess::NormalExit, p.exitStatus());
        EXPECT_EQ(c.status, p.exitCode());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.stderrPart))) << err.toStdString();
    }
    // The exit status alone does not prove that there is a PDF, so its pages are counted against a
    // newly generated report.
    EXPECT_EQ(pdfPages(tmp.filePath(QStringLiteral("sem tela.pdf"))), int(rep.generate()->pages.size()));
}

} // namespace
