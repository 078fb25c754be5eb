// Report archives: pages written and read back paint the same PDF, damaged or foreign files are refused
// with a message naming the fault, and the print paths write archives and start at the user's documents.
#include "FileFaults.h"
#include "Helpers.h"

#include "report/Archive.h"
#include "sysutils/ReplacingFile.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <functional>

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
    QByteArray header;
    std::vector<std::pair<QByteArray, QByteArray>> list; // tag, payload

    static quint32 crc(const QByteArray& data)
    {
        quint32 c = 0xffffffffu;
        for (char ch : data) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    }
    static Sections parse(const QByteArray& b)
    {
        Sections s;
        s.header = b.left(12);
        qsizetype at = 12;
        while (at + 8 <= b.size()) {
            const quint32 len = qFromLittleEndian<quint32>(b.constData() + at + 4);
            s.list.emplace_back(b.mid(at, 4), b.mid(at + 8, len));
            at += 12 + len;
        }
        return s;
    }
    QByteArray bytes() const
    {
        QByteArray out = header;
        for (const auto& [tag, payload] : list) {
            char n[4];
            qToLittleEndian(quint32(payload.size()), n);
            out += tag + QByteArray(n, 4) + payload;
            qToLittleEndian(crc(tag + payload), n);
            out += QByteArray(n, 4);
        }
        return out;
    }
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
    const quint32 refs = qFromLittleEndian<quint32>(raw.constData() + 8);
    const qsizetype textAt = 12 + qsizetype(refs) * 4;
    const quint32 units = qFromLittleEndian<quint32>(raw.constData() + textAt);
    return textAt + 4 + qsizetype(units) * 2;
}

// The first text item of the first page, changed by `change` (the 36 bytes of the item).
QByteArray withFirstPageItem(const QByteArray& good, const std::function<void(char*)>& change)
{
    Sections s = Sections::parse(good);
    auto& page = s.list[size_t(s.find("PAGE"))].second;
    QByteArray raw = qUncompress(page);
    qsizetype at = firstItemOffset(raw);
    while (raw[at] != 0) // kind Text
        at += 36;
    change(raw.data() + at);
    page = qCompress(raw);
    return s.bytes();
}

QByteArray withFirstPageRaw(const QByteArray& good, const std::function<void(QByteArray&)>& change)
{
    Sections s = Sections::parse(good);
    auto& page = s.list[size_t(s.find("PAGE"))].second;
    QByteArray raw = qUncompress(page);
    change(raw);
    page = qCompress(raw);
    return s.bytes();
}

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
        const QStringList names = {
            QStringLiteral("Agropecuária São João Ltda."), QStringLiteral("Frigorífico \"Ñandú\" & Cia"), QStringLiteral("Fazenda Û 𝄞 Três Irmãos"), QString()};
        // Values past 32 bits and at the rounding boundary of two decimals.
        const double values[] = {4294967296.005, 0.005, -1234567.895, 1e15 / 7, 0.0};
        for (int i = 0; i < 37; ++i)
            ds->appendRow({i / 9, QStringLiteral("%1").arg(880000 + i / 3), names[i % names.size()], i % 6 == 5 ? QVariant() : QVariant(values[i % 5])});
        pipeline.setDataSet(ds.get());
        rep.setDesign(testutil::design(kDesign));
        rep.setDataPipeline(&pipeline);
        logo = QImage(60, 24, QImage::Format_ARGB32);
        logo.fill(QColor(200, 30, 40, 180));
        for (int x = 0; x < 60; ++x)
            logo.setPixelColor(x, x * 24 / 60, Qt::blue);
        rep.setBeforePrint([this](QObject*) { rep.Component(QStringLiteral("logo"))->setPicture(logo); });
    }
    void TearDown() override
    {
        setPrinterToPdf(QString());
        setPrintDialogHook(nullptr);
    }

    QByteArray goodArchive()
    {
        const QString path = tmp.filePath(QStringLiteral("good.raf"));
        writeArchive(*rep.generate(), path);
        return filefaults::contents(path);
    }
    static int pdfPages(const QString& path)
    {
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pdfInfo(path));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    static QString pdfText(const QString& path) { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}); }

    QTemporaryDir tmp;
    std::unique_ptr<TMemoryDataset> ds;
    TppDBPipeline pipeline;
    TppReport rep;
    QImage logo;
};

TEST_F(ArchiveTest, WrittenAndReadBackPaintsTheSamePages)
{
    const auto original = rep.generate();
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
        EXPECT_EQ(0, std::memcmp(b.items.data(), a.items.data(), a.items.size() * sizeof(TppPageItem)));
        ASSERT_EQ(b.images.size(), a.images.size());
        for (size_t i = 0; i < a.images.size(); ++i)
            EXPECT_EQ(b.images[i].convertToFormat(QImage::Format_ARGB32), a.images[i].convertToFormat(QImage::Format_ARGB32));
    }

    // What a reader of the PDF sees is the same, word for word and place for place.
    const QString pdfA = tmp.filePath(QStringLiteral("a.pdf")), pdfB = tmp.filePath(QStringLiteral("b.pdf"));
    writePdf(*original, pdfA);
    writePdf(*reopened, pdfB);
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
            EXPECT_DOUBLE_EQ(wordsA[p].words[w].xMin, wordsB[p].words[w].xMin);
            EXPECT_DOUBLE_EQ(wordsA[p].words[w].yMin, wordsB[p].words[w].yMin);
        }
    }
}

TEST_F(ArchiveTest, TheLogoOfEveryPageIsStoredOnce)
{
    const QByteArray good = goodArchive();
    const Sections s = Sections::parse(good);
    EXPECT_GE(s.find("PAGE", 3), 0);
    EXPECT_GE(s.find("IMAG", 0), 0);
    EXPECT_EQ(s.find("IMAG", 1), -1);
    EXPECT_EQ(s.list.back().first, QByteArray("END."));
}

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

TEST_F(ArchiveTest, DamagedTruncatedOrForeignFilesAreRefusedNamingTheFault)
{
    const QByteArray good = goodArchive();
    const Sections s = Sections::parse(good);
    const int firstPage = s.find("PAGE");
    ASSERT_GE(firstPage, 0);
    qsizetype firstPageAt = 12;
    for (int i = 0; i < firstPage; ++i)
        firstPageAt += 12 + s.list[size_t(i)].second.size();

    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        const char* message; // part of the error
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return QByteArray(); }, "is not a report archive"},
        {"a PDF", [] { return QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"); }, "is not a report archive"},
        {"plain text", [] { return QByteArray("Relatório de Fretes\n"); }, "is not a report archive"},
        {"copied as text (CR LF to LF)",
            [&] {
                QByteArray b = good;
                return b.replace(4, 2, "\n");
            },
            "signature was altered"},
        {"newer format",
            [&] {
                QByteArray b = good;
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
                b[firstPageAt + 30] = char(b[firstPageAt + 30] ^ 0x10);
                return b;
            },
            "page 1 does not match its checksum"},
        {"data after the end", [&] { return good + QByteArray("\0", 1); }, "data after the end"},
        {"a section length no file has",
            [&] {
                QByteArray b = good;
                qToLittleEndian(0xfffffff0u, b.data() + firstPageAt + 4);
                return b;
            },
            "claims 4294967280 bytes"},
        {"unknown section",
            [&] {
                Sections t = s;
                t.list.insert(t.list.end() - 1, {QByteArray("XTRA"), QByteArray("?")});
                return t.bytes();
            },
            "section \"XTRA\" that this program does not know"},
        {"missing page",
            [&] {
                Sections t = s;
                t.list.erase(t.list.begin() + t.find("PAGE", 1));
                return t.bytes();
            },
            "page 2 is numbered 3"},
        {"end counts more pages",
            [&] {
                Sections t = s;
                auto& end = t.list.back().second;
                qToLittleEndian(qFromLittleEndian<quint32>(end.constData()) + 1, end.data());
                return t.bytes();
            },
            "page(s) of the"},
        {"pages before the document",
            [&] {
                Sections t = s;
                std::swap(t.list[0], t.list[size_t(firstPage)]);
                return t.bytes();
            },
            "does not start with the description"},
        {"page that does not unpack",
            [&] {
                Sections t = s;
                t.list[size_t(firstPage)].second.truncate(20);
                return t.bytes();
            },
            "page 1 cannot be unpacked"},
        {"page claiming 2 GiB unpacked",
            [&] {
                Sections t = s;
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

TEST_F(ArchiveTest, FilesThatCannotBeOpenedNameTheCause)
{
    struct Case {
        QString path;
        const char* message;
    } cases[] = {{tmp.filePath(QStringLiteral("não-existe.raf")), "cannot be opened"}, {tmp.path(), "it is a folder"}};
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

TEST_F(ArchiveTest, AFailedWriteLeavesTheOldArchiveAsItWas)
{
    const QString raf = tmp.filePath(QStringLiteral("old.raf"));
    filefaults::writeContents(raf, "o arquivo de ontem");
    const auto doc = rep.generate();
    {
        filefaults::FileSizeLimit limit(2000);
        ASSERT_TRUE(limit.active());
        EXPECT_THROW(writeArchive(*doc, raf), sys::EWriteError);
    }
    EXPECT_TRUE(filefaults::unchanged(raf, "o arquivo de ontem"));
    QFile::setPermissions(raf, QFile::ReadOwner);
    EXPECT_THROW(writeArchive(*doc, raf), sys::EFCreateError);
    QFile::setPermissions(raf, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(filefaults::unchanged(raf, "o arquivo de ontem"));
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("old.raf")}) << "no temporary file stays behind";
}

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
    setPrintDialogHook([&](QPrinter& p) {
        p.setOutputFileName(printed);
        return true;
    });
    rep.setDeviceType(QStringLiteral("Printer"));
    rep.Print();
    EXPECT_EQ(int(readArchive(printed)->pages.size()), pages);
    QFile::remove(printed);
    rep.printDocument(*rep.generate());
    EXPECT_EQ(int(readArchive(printed)->pages.size()), pages);
}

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
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    const QString fakeHome = tmp.filePath(QStringLiteral("casa"));
    QDir().mkpath(fakeHome + QStringLiteral("/.config"));
    qputenv("HOME", fakeHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", (fakeHome + QStringLiteral("/.config")).toUtf8());
    filefaults::writeContents(fakeHome + QStringLiteral("/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Meus Documentos\"\n");

    // The documents folder not there (yet): the home folder.
    EXPECT_EQ(expandFileName(defaultPrintFileName()), fakeHome + QStringLiteral("/Report.pdf"));
    QDir().mkpath(fakeHome + QStringLiteral("/Meus Documentos"));
    EXPECT_EQ(expandFileName(defaultPrintFileName()), fakeHome + QStringLiteral("/Meus Documentos/Report.pdf"));
    EXPECT_EQ(expandFileName(defaultArchiveFileName()), fakeHome + QStringLiteral("/Meus Documentos/ReportArchive.raf"));
    EXPECT_EQ(expandFileName(QStringLiteral("($MyDocuments)\\sub\\x.pdf")), fakeHome + QStringLiteral("/Meus Documentos/sub\\x.pdf"));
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
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    QString shown;
    if (edit) {
        QTimer::singleShot(0, &dialog, [&] {
            shown = edit->text();
            dialog.reject();
        });
        dialog.exec();
        EXPECT_EQ(shown, fakeHome + QStringLiteral("/Meus Documentos/Report.pdf"));
    }

    qputenv("HOME", home);
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
    ASSERT_TRUE(edit) << "Qt's print dialog has a file field named \"filename\"";
}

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
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("y.pdf"))));
}

} // namespace
