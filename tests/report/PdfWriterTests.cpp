// The report's PDF writer against Qt's own PDF engine painting the same laid-out pages (the painter
// path that viewer and printer use): poppler must read the same words at the same places and render
// the same picture. And the TrueType subsets it embeds.
#include "Helpers.h"

#include "FontSubset.h"
#include "PdfWriter.h"
#include "pdf/ContentStream.h"
#include "report/Document.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QHashSeed>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QTimeZone>
#include <QMutex>

#include <functional>

using namespace report;
using namespace testutil;

namespace {

// A landscape A4 document whose pages are filled by hand.
struct Pages {
    TppDocument doc;

    Pages()
    {
        doc.page.landscape = true;
        doc.page.width = 297;
        doc.page.height = 210;
        doc.title = QStringLiteral("Teste");
    }

    int font(const QString& family, double size, bool bold = false, bool italic = false, bool underline = false)
    {
        TFontSpec f;
        f.family = family;
        f.size = size;
        f.bold = bold;
        f.italic = italic;
        f.underline = underline;
        doc.fonts.push_back(f);
        return int(doc.fonts.size() - 1);
    }

    // A new page of the document, filled by hand before the document is written.
    TppPage& page()
    {
        auto p = std::make_shared<TppPage>();
        p->pageNo = int(doc.pages.size()) + 1;
        doc.pages.push_back(p);
        return *p;
    }

    void text(TppPage& p, int font, double x, double y, const QString& s, QRgb color = 0xff000000)
    {
        TppPageItem it;
        it.kind = TppPageItem::Text;
        it.font = quint16(font);
        it.x = float(x);
        it.y = float(y);
        const TFontSpec& design = doc.fonts[size_t(font)];
        QImage points(1, 1, QImage::Format_RGB32); // a device of 72 dots per inch: pixels are points
        points.setDotsPerMeterX(2835);
        points.setDotsPerMeterY(2835);
        it.w = float(QFontMetricsF(makeFont(design, design.size), &points).horizontalAdvance(s) * 25.4 / 72);
        it.color = color;
        it.start = quint32(p.text.size());
        it.length = quint32(s.size());
        p.text += s;
        p.items.push_back(it);
    }

    void item(TppPage& p, TppPageItem::Kind kind, double x, double y, double w, double h, QRgb color, double weight = 0)
    {
        TppPageItem it;
        it.kind = kind;
        it.x = float(x);
        it.y = float(y);
        it.w = float(w);
        it.h = float(h);
        it.color = color;
        it.weight = float(weight);
        p.items.push_back(it);
    }

    void image(TppPage& p, const QImage& img, double x, double y, double w, double h)
    {
        TppPageItem it;
        it.kind = TppPageItem::Image;
        it.x = float(x);
        it.y = float(y);
        it.w = float(w);
        it.h = float(h);
        it.start = quint32(p.images.size());
        p.images.push_back(img);
        p.items.push_back(it);
    }
};

// The pages as Qt's PDF engine writes them when the page renderer paints on it at 1200 dpi.
void writeWithQt(const TppDocument& doc, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(), QPageLayout::Millimeter));
    QPainter painter(&writer);
    TppPageRenderer renderer(painter, doc, writer.logicalDpiX() / 25.4);
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        renderer.paint(doc.pages[i]);
    }
}

QString layoutText(const QString& pdf) { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }

// The words of both files, in order, at the same places within `tolerance` points.
void expectSameWords(const QString& ours, const QString& qt, double tolerance)
{
    expectReadersAccept(ours);
    const auto a = readPdf(ours), b = readPdf(qt);
    ASSERT_EQ(a.size(), b.size());
    for (size_t p = 0; p < a.size(); ++p) {
        // Compatibility forms folded: Qt's engine gave an Arabic letter's contextual form where ours gives
        // the letter that was printed.
        ASSERT_EQ(a[p].texts().join(QLatin1Char('|')).normalized(QString::NormalizationForm_KC).toStdString(),
            b[p].texts().join(QLatin1Char('|')).normalized(QString::NormalizationForm_KC).toStdString())
            << "page " << p + 1;
        ASSERT_FALSE(a[p].words.empty());
        int off = 0;
        for (size_t i = 0; i < a[p].words.size(); ++i) {
            const PdfWord &x = a[p].words[i], &y = b[p].words[i];
            if (std::abs(x.xMin - y.xMin) > tolerance || std::abs(x.xMax - y.xMax) > tolerance || std::abs(x.yMin - y.yMin) > tolerance) {
                if (++off <= 5)
                    ADD_FAILURE() << "page " << p + 1 << " \"" << x.text.toStdString() << "\": ours " << x.xMin << ".." << x.xMax << " at " << x.yMin
                                  << ", Qt's " << y.xMin << ".." << y.xMax << " at " << y.yMin;
            }
        }
        EXPECT_EQ(off, 0) << "words placed elsewhere on page " << p + 1;
    }
}

QImage rendered(const QString& pdf, int page, const QString& prefix)
{
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
            QStringLiteral("-png"), pdf, prefix});
    QDir dir = QFileInfo(prefix).dir();
    const QStringList found = dir.entryList({QFileInfo(prefix).fileName() + QStringLiteral("-*.png")});
    return found.isEmpty() ? QImage() : QImage(dir.filePath(found.first())).convertToFormat(QImage::Format_RGB32);
}

// Both pictures alike but for anti-aliased edges of glyphs here and there; `b` has at least `ink` dark pixels.
void expectSamePicture(const QImage& a, const QImage& b, qint64 ink)
{
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    qint64 differing = 0, inked = 0;
    for (int yy = 0; yy < a.height(); ++yy)
        for (int xx = 0; xx < a.width(); ++xx) {
            const QRgb pa = a.pixel(xx, yy), pb = b.pixel(xx, yy);
            inked += qGray(pb) < 250;
            const int d = std::max({std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)), std::abs(qBlue(pa) - qBlue(pb))});
            differing += d > 48;
        }
    EXPECT_GT(inked, ink) << "the page draws something";
    EXPECT_LT(differing, inked / 50) << differing << " of " << inked << " inked pixels differ";
}

// Runs of ASCII blanks as one space; a no-break space stays what it is.
QString collapsed(const QString& s)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n\\f\\v]+"));
    return QString(s).replace(blanks, QStringLiteral(" ")).trimmed();
}

// What a reader copies from the page: pdftotext's text, or pypdf's, with runs of blanks as one space.
QString copied(const QString& reader, const QString& pdf)
{
    QString text;
    if (reader == QLatin1String("poppler")) {
        text = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    } else {
        const Ran r = runAll(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, pypdf\nfor p in pypdf.PdfReader(sys.argv[1]).pages: sys.stdout.buffer.write(p.extract_text().encode())"), pdf});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        text = r.out;
    }
    return collapsed(text);
}

class PdfWriterTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(PdfWriterTest, EveryPairOfLettersSitsWhereQtsEnginePutsIt)
{
    // Two-letter words of every pair of the characters a Brazilian report prints, so that each pair's
    // kerning and each letter's advance show in a word box; in the styles and sizes of the designs.
    const QString chars = QString::fromUtf8("ATVWYLPFKRXvwyoe.,-/:()0123456789 fjrtaçãõáéíóúâêôàüÇÃÕÁÉÍÓÚÂÊÔÀ“”–€'\"&");
    Pages pages;
    const int fonts[] = {pages.font(QStringLiteral("Arial"), 7), pages.font(QStringLiteral("Arial"), 8, true),
        pages.font(QStringLiteral("Arial"), 8, false, true), pages.font(QStringLiteral("Arial"), 16, true, true)};
    for (int f : fonts) {
        const double size = pages.doc.fonts[size_t(f)].size;
        const double lineMm = size * 0.5;
        TppPage* page = &pages.page();
        double y = 10;
        QString line;
        const auto flush = [&] {
            pages.text(*page, f, 8.3, y, line);
            line.clear();
            y += lineMm;
            if (y > 200) {
                page = &pages.page();
                y = 10;
            }
        };
        for (QChar a : chars)
            for (QChar b : chars) {
                if (a == QLatin1Char(' ') || b == QLatin1Char(' '))
                    continue;
                line += a;
                line += b;
                line += QLatin1Char(' ');
                if (line.size() * size > 2400)
                    flush();
            }
        flush();
        // Right-aligned amounts, as the statement's columns print them.
        for (int i = 0; i < 12; ++i)
            pages.text(*page, f, 250 - i * 0.37, y + i * lineMm, QStringLiteral("%1,%2").arg(1000 + i * 137).arg(i * 7 % 100, 2, 10, QLatin1Char('0')));
    }
    writeWithQt(pages.doc, path("qt.pdf"));
    writePdf(pages.doc, path("ours.pdf"));
    expectSameWords(path("ours.pdf"), path("qt.pdf"), 0.005);
    EXPECT_EQ(layoutText(path("ours.pdf")), layoutText(path("qt.pdf")));

    const QString fontsList = run(QStringLiteral("pdffonts"), {path("ours.pdf")});
    for (const char* style : {"LiberationSans ", "LiberationSans-Bold ", "LiberationSans-Italic ", "LiberationSans-BoldItalic "})
        EXPECT_TRUE(
            fontsList.contains(QRegularExpression(QStringLiteral("[A-Z]{6}\\+%1\\s*CID TrueType\\s+Identity-H\\s+yes yes yes").arg(QLatin1String(style)))))
            << style << "\n"
            << fontsList.toStdString();
}

TEST_F(PdfWriterTest, OtherScriptsLinesFillsPicturesAndTransparencyLookAsQtDrawsThem)
{
    Pages pages;
    const int regular = pages.font(QStringLiteral("Arial"), 10);
    const int underlined = pages.font(QStringLiteral("Arial"), 10, false, false, true);
    const int type1 = pages.font(QStringLiteral("Nimbus Sans"), 12); // Type 1 outlines, made into a TrueType font
    const int cff = pages.font(QStringLiteral("C059"), 12); // CFF outlines, embedded as CFF
    TppPage& p = pages.page();
    // Text beyond the writer's own shaping: Qt shapes it (combining marks, Greek, Cyrillic, Arabic from a
    // fallback font, a soft hyphen that shaping hides, a character past 16 bits).
    const QStringList shaped = {QStringLiteral("Jose\u0301 Conceic\u0327a\u0303o"), QStringLiteral("Ωμέγα Δέλτα"), QStringLiteral("Москва Ростов"),
        QStringLiteral("مرحبا بالعالم"), QStringLiteral("co\u00ADoperativa")};
    double y = 12;
    for (const QString& s : shaped) {
        pages.text(p, regular, 10, y, s);
        y += 6;
    }
    pages.text(p, underlined, 10, y, QStringLiteral("Total sublinhado"));
    pages.text(p, type1, 10, y + 8, QStringLiteral("Transportes Wave"));
    pages.text(p, cff, 10, y + 16, QStringLiteral("Fretes Ágil Çarmo"));
    pages.text(p, regular, 120, 12, QStringLiteral("Vermelho"), 0xffd01010);
    pages.text(p, regular, 120, 18, QStringLiteral("Meio transparente"), 0x800000ff);
    pages.text(p, regular, 120, 24, QStringLiteral("Invisível"), 0x00000000);
    for (int i = 0; i < 4; ++i) // hairline, the designs' 0.75 pt, thick, translucent
        pages.item(p, TppPageItem::Line, 10, 80 + i * 6, 120, i == 3 ? 10 : 0, i == 3 ? 0x80008000 : 0xff000000, i == 0 ? 0 : i == 1 ? 0.75 : 3);
    pages.item(p, TppPageItem::Fill, 150, 60, 40, 20, 0xffc0c0c0);
    pages.item(p, TppPageItem::Fill, 170, 70, 40, 20, 0x80ff0000);
    QImage logo(60, 30, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter lp(&logo);
    lp.fillRect(0, 0, 30, 30, QColor(200, 0, 0));
    lp.fillRect(30, 0, 30, 15, QColor(0, 0, 200, 128));
    lp.end();
    pages.image(p, logo, 200, 100, 60, 30);
    QImage opaque(8, 8, QImage::Format_RGB32);
    opaque.fill(QColor(20, 120, 20));
    pages.image(p, opaque, 200, 140, 20, 20);
    pages.image(p, opaque, 230, 140, 10, 20); // the same picture again: written once
    writeWithQt(pages.doc, path("qt.pdf"));
    writePdf(pages.doc, path("ours.pdf"));

    expectSameWords(path("ours.pdf"), path("qt.pdf"), 0.05);
    const auto words = readPdf(path("ours.pdf"))[0].texts();
    for (const char* w : {"Jose\u0301", "Ωμέγα", "Москва", "cooperativa", "Transportes", "Vermelho", "Ágil"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(w))) << w << " in " << words.join(QLatin1Char(' ')).toStdString();

    const QImage a = rendered(path("ours.pdf"), 1, path("ours")), b = rendered(path("qt.pdf"), 1, path("qt"));
    expectSamePicture(a, b, 20000);
    const auto at = [&](double xmm, double ymm) { return QColor(a.pixel(int(xmm / 25.4 * 100), int(ymm / 25.4 * 100))); };
    EXPECT_EQ(at(175, 75).name(), QColor(b.pixel(int(175 / 25.4 * 100), int(75 / 25.4 * 100))).name()) << "translucent red over silver";
    EXPECT_GT(at(207, 115).red(), 150) << "the logo's opaque half";
    EXPECT_GT(at(245, 125).lightness(), 240) << "the logo's transparent corner";

    const QByteArray file = [&] {
        QFile f(path("ours.pdf"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(file.count("/Subtype /Image"), 3) << "two pictures, one with its transparency mask";
    const QString fontsList = run(QStringLiteral("pdffonts"), {path("ours.pdf")});
    EXPECT_TRUE(fontsList.contains(QRegularExpression(QStringLiteral("[A-Z]{6}\\+C059-Roman\\s+CID Type 0C\\s+")))) << fontsList.toStdString();
}

TEST_F(PdfWriterTest, AFaceWithoutItalicsIsSlantedAsQtSlantsItAndEmbeddedOnce)
{
    if (!QFontDatabase::hasFamily(QStringLiteral("Lohit Devanagari")))
        GTEST_SKIP() << "no Devanagari face without italics on this machine";
    Pages pages;
    const int regular = pages.font(QStringLiteral("Arial"), 14), italic = pages.font(QStringLiteral("Arial"), 14, false, true);
    TppPage& p = pages.page();
    for (int i = 0; i < 6; ++i) {
        pages.text(p, italic, 10, 15 + i * 20, QStringLiteral("Fazenda नमस्ते क्षेत्र"));
        pages.text(p, regular, 10, 25 + i * 20, QStringLiteral("Fazenda नमस्ते क्षेत्र"));
    }
    writeWithQt(pages.doc, path("qt.pdf"));
    writePdf(pages.doc, path("ours.pdf"));
    expectReadersAccept(path("ours.pdf"));
    expectSamePicture(rendered(path("ours.pdf"), 1, path("ours")), rendered(path("qt.pdf"), 1, path("qt")), 5000);
    const QString fontsList = run(QStringLiteral("pdffonts"), {path("ours.pdf")});
    EXPECT_EQ(fontsList.count(QStringLiteral("Lohit")), 1) << fontsList.toStdString();
    // Qt's engine lost the conjunct's letters from the text; ours copies what was printed.
    EXPECT_EQ(copied(QStringLiteral("poppler"), path("ours.pdf")).count(QStringLiteral("नमस्ते क्षेत्र")), 12);
}

TEST_F(PdfWriterTest, EachFaceIsASmallSubsetWithATagOfItsOwnAndTheFileNamesTheModule)
{
    Pages pages;
    TppPage& p = pages.page();
    for (int style = 0; style < 4; ++style) // the same glyph ids in four faces
        pages.text(p, pages.font(QStringLiteral("Arial"), 9, style & 1, style & 2), 10, 10 + style * 8, QStringLiteral("Frete 10,00"));
    writePdf(pages.doc, path("styles.pdf"));
    expectReadersAccept(path("styles.pdf"));
    static const QRegularExpression tagRe(QStringLiteral("([A-Z]{6})\\+LiberationSans"));
    QSet<QString> tags;
    for (auto it = tagRe.globalMatch(run(QStringLiteral("pdffonts"), {path("styles.pdf")})); it.hasNext();)
        tags.insert(it.next().captured(1));
    EXPECT_EQ(tags.size(), 4);

    const QString info = pdfInfo(path("styles.pdf"));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Demonstrativo Fretes \\d+\\.\\d+")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Producer:\\s+Demonstrativo Fretes \\d+\\.\\d+")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Teste\\n")))) << info.toStdString();

    // One letter of one face: its outline and a few tables, not the face's whole glyph index.
    Pages one;
    one.text(one.page(), one.font(QStringLiteral("Arial"), 9), 10, 10, QStringLiteral("A"));
    writePdf(one.doc, path("one.pdf"));
    EXPECT_LT(QFileInfo(path("one.pdf")).size(), 6000);

    // With SOURCE_DATE_EPOCH the same pages give the same bytes.
    qputenv("SOURCE_DATE_EPOCH", "1718000000");
    writePdf(pages.doc, path("again1.pdf"));
    writePdf(pages.doc, path("again2.pdf"));
    qunsetenv("SOURCE_DATE_EPOCH");
    const auto bytes = [](const QString& f) {
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_FALSE(bytes(path("again1.pdf")).isEmpty());
    EXPECT_EQ(bytes(path("again1.pdf")), bytes(path("again2.pdf")));
    EXPECT_TRUE(bytes(path("again1.pdf")).contains("/CreationDate (D:20240610061320+00'00')"));
}

TEST_F(PdfWriterTest, CharactersPastSixteenBitsCanBeFoundInTheFile)
{
    // Qt's writer left these out of the text a reader extracts; they are printed all the same.
    Pages pages;
    const int f = pages.font(QStringLiteral("Arial"), 10);
    pages.text(pages.page(), f, 10, 10, QString::fromUtf8("Nota 𝟏𝟐 ok"));
    writePdf(pages.doc, path("astral.pdf"));
    EXPECT_EQ(readPdf(path("astral.pdf"))[0].texts(), (QStringList{QStringLiteral("Nota"), QString::fromUtf8("𝟏𝟐"), QStringLiteral("ok")}));
}

TEST_F(PdfWriterTest, ADocumentWithoutPagesIsOneBlankPage)
{
    Pages pages;
    writePdf(pages.doc, path("empty.pdf"));
    EXPECT_TRUE(pdfInfo(path("empty.pdf")).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << pdfInfo(path("empty.pdf")).toStdString();
    EXPECT_EQ(layoutText(path("empty.pdf")).trimmed(), QString());
}

TEST(FontSubset, KeepsTheOutlinesOfTheGlyphsUsedAndOfTheirComponents)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(2048);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const auto table = [&raw](const char* tag) { return raw.fontTable(tag); };
    QList<quint32> used = raw.glyphIndexesForString(QStringLiteral("Aéx"));
    std::sort(used.begin(), used.end());
    const detail::FontSubset sub = detail::subsetFont(table, {used.begin(), used.end()});
    ASSERT_EQ(sub.kind, detail::FontSubset::TrueType);
    ASSERT_EQ(sub.newGlyph.size(), size_t(used.size()));
    // Glyph locations and widths for the glyphs kept only, not for the whole face.
    EXPECT_LT(sub.file.size(), (raw.fontTable("glyf").size() + raw.fontTable("loca").size()) / 20) << "a handful of outlines out of a whole face";

    const QRawFont back(sub.file, 2048);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.unitsPerEm(), raw.unitsPerEm());
    const QByteArray maxp = back.fontTable("maxp");
    ASSERT_GE(maxp.size(), 6);
    EXPECT_LE(uchar(maxp[4]) << 8 | uchar(maxp[5]), 6) << ".notdef, the three glyphs and the parts of é";
    for (qsizetype i = 0; i < used.size(); ++i)
        EXPECT_EQ(back.pathForGlyph(sub.newGlyph[size_t(i)]), raw.pathForGlyph(used[i])) << "glyph " << used[i];
    const quint32 eAcute = raw.glyphIndexesForString(QStringLiteral("é"))[0];
    const auto at = std::find(used.begin(), used.end(), eAcute) - used.begin();
    EXPECT_FALSE(back.pathForGlyph(sub.newGlyph[size_t(at)]).isEmpty()) << "é, made of the letter and its accent";
}

TEST(FontSubset, CffOutlinesStayCff)
{
    QFont font(QStringLiteral("C059"));
    font.setPixelSize(1000);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_FALSE(raw.fontTable("CFF ").isEmpty()) << "C059 of the URW fonts is an OpenType CFF font";
    const QList<quint32> used = raw.glyphIndexesForString(QStringLiteral("Wave"));
    const detail::FontSubset sub = detail::subsetFont([&raw](const char* tag) { return raw.fontTable(tag); }, {used.begin(), used.end()});
    ASSERT_EQ(sub.kind, detail::FontSubset::Cff);
    EXPECT_EQ(sub.file.left(1), QByteArray("\x01", 1)) << "a bare CFF program, major version 1";
    EXPECT_LT(sub.file.size(), raw.fontTable("CFF ").size() / 10);
    for (quint32 g : sub.newGlyph)
        EXPECT_GT(g, 0u);
}

TEST(FontSubset, DamagedOrForeignTablesGiveNoFontOrAUsableOneAndNoCrash)
{
    QFont font(QStringLiteral("Liberation Sans"));
    const QRawFont raw = QRawFont::fromFont(font);
    const std::vector<quint32> glyphs = {0, 36, 37, 60000};
    struct Case {
        const char* name;
        std::function<QByteArray(const char*)> table;
        bool none; // no font can come out
    };
    const auto with = [&raw](const char* which, std::function<QByteArray(QByteArray)> change) {
        return [&raw, which, change](const char* tag) {
            const QByteArray t = raw.fontTable(tag);
            return qstrcmp(tag, which) == 0 ? change(t) : t;
        };
    };
    // Every glyph offset past the end of the outlines; a composite that names itself.
    const auto pastEnd = [](QByteArray loca) {
        for (qsizetype i = 2; i < loca.size(); ++i)
            loca[i] = char(0xff);
        return loca;
    };
    const auto selfComposite = [](QByteArray glyf) {
        // glyph data at offset 0: -1 contours, then one component naming glyph 0 with more to come
        QByteArray g("\xff\xff\0\0\0\0\0\0\0\0\0\x20\0\0\0\0", 16);
        return g + glyf.mid(16);
    };
    const std::vector<Case> cases = {
        {"no tables", [](const char*) { return QByteArray(); }, true},
        {"no outlines of either kind", with("glyf", [](QByteArray) { return QByteArray(); }), true},
        {"short head", with("head", [](QByteArray t) { return t.left(20); }), false},
        {"short loca", with("loca", [](QByteArray t) { return t.left(10); }), false},
        {"offsets past the outlines", with("loca", pastEnd), false},
        {"a composite made of itself", with("glyf", selfComposite), false},
        {"no glyphs",
            with("maxp",
                [](QByteArray t) {
                    t[4] = t[5] = 0;
                    return t;
                }),
            false},
        {"a CFF table of garbage",
            [&raw](const char* tag) {
                return qstrcmp(tag, "CFF ") == 0 ? QByteArray(300, '\x7f') : qstrcmp(tag, "glyf") == 0 ? QByteArray() : raw.fontTable(tag);
            },
            false},
    };
    for (const Case& c : cases) {
        const detail::FontSubset out = detail::subsetFont(c.table, glyphs);
        if (c.none) {
            EXPECT_EQ(out.kind, detail::FontSubset::None) << c.name;
        }
        if (out.kind == detail::FontSubset::None) {
            EXPECT_TRUE(out.file.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(out.newGlyph.size(), glyphs.size()) << c.name;
        if (out.kind == detail::FontSubset::TrueType) {
            EXPECT_TRUE(QRawFont(out.file, 12).isValid()) << c.name;
        }
    }
}

TEST(FontSubset, OutlinesOfAnotherKindBecomeATrueTypeFontOfTheSameShapes)
{
    // Curves become quadratic ones: the shapes stay within a unit or two of the font's own.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(2048);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> source = raw.glyphIndexesForString(QStringLiteral("Oé8"));
    std::vector<detail::OutlineGlyph> glyphs(source.size() + 1);
    for (qsizetype i = 0; i < source.size(); ++i) {
        glyphs[size_t(i + 1)].path = raw.pathForGlyph(source[i]);
        glyphs[size_t(i + 1)].advance = 1139;
    }
    const QByteArray file = detail::trueTypeFromOutlines(glyphs, 2048, 1854, -434);
    const QRawFont made(file, 2048);
    ASSERT_TRUE(made.isValid());
    EXPECT_EQ(made.unitsPerEm(), 2048);
    EXPECT_EQ(made.fontTable("maxp").size(), 32);
    EXPECT_EQ(made.fontTable("hhea").size(), 36);
    EXPECT_EQ(made.fontTable("head").size(), 54);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QRectF a = made.pathForGlyph(quint32(i + 1)).boundingRect(), b = raw.pathForGlyph(source[i]).boundingRect();
        EXPECT_NEAR(a.left(), b.left(), 2) << i;
        EXPECT_NEAR(a.top(), b.top(), 2) << i;
        EXPECT_NEAR(a.right(), b.right(), 2) << i;
        EXPECT_NEAR(a.bottom(), b.bottom(), 2) << i;
    }
    // The O's counter stays empty and its ring stays ink.
    const QPainterPath o = made.pathForGlyph(1);
    const QRectF box = o.boundingRect();
    EXPECT_FALSE(o.contains(box.center()));
    EXPECT_TRUE(o.contains(QPointF(box.left() + box.width() * 0.04, box.center().y())));
    QPointF advance;
    quint32 one = 1;
    made.advancesForGlyphIndexes(&one, &advance, 1, QRawFont::UseDesignMetrics);
    EXPECT_EQ(advance.x(), 1139);

    // Glyphs without outlines (blanks only): the font's box is empty, not inverted.
    const QByteArray blanks = detail::trueTypeFromOutlines(std::vector<detail::OutlineGlyph>(3), 2048, 1854, -434);
    const QByteArray head = QRawFont(blanks, 2048).fontTable("head");
    ASSERT_GE(head.size(), 54);
    const auto at = [&head](int i) { return qint16(quint16(uchar(head[i]) << 8 | uchar(head[i + 1]))); };
    EXPECT_LE(at(36), at(40)) << "xMin <= xMax";
    EXPECT_LE(at(38), at(42)) << "yMin <= yMax";
}

// Names as real data holds them: scripts that a machine may have no font for, line breaks and tabs
// inside a value, characters that share a glyph, clusters of several characters, characters past 16
// bits. None may crash the writer, lose text or copy as anything but what was printed. The test also
// runs where fontconfig knows Latin fonts only (report_tests_latin_fonts).
TEST_F(PdfWriterTest, AwkwardNamesPrintWholeAndCopyAsPrinted)
{
    struct Case {
        const char* name;
        QString text;
        QString copy; // what a reader copies: line breaks and tabs as blanks
    };
    const QString nbsp = QStringLiteral("Fazenda\u00a0Boa Vista");
    const std::vector<Case> cases = {
        {"Devanagari", QStringLiteral("Fazenda नमस्ते क्षत्रिय"), {}},
        {"Bengali", QStringLiteral("Transportes বাংলা"), {}},
        {"Bengali vowel in two parts", QStringLiteral("Fazenda কোশল কৌশল"), {}},
        {"Gurmukhi, Gujarati, Oriya", QStringLiteral("ਪੰਜਾਬ ગુજરાત ଓଡ଼ିଆ"), {}},
        {"Tamil, Telugu, Kannada, Malayalam", QStringLiteral("தமிழ் తెలుగు ಕನ್ನಡ മലയാളം"), {}},
        {"Sinhala, Khmer", QStringLiteral("සිංහල ខ្មែរ"), {}},
        {"line feed", QStringLiteral("Antes\nDepois"), QStringLiteral("Antes Depois")},
        {"carriage return and line feed", QStringLiteral("Linha\r\nSeguinte"), QStringLiteral("Linha Seguinte")},
        {"line separator", QStringLiteral("Frete\u2028Pago"), QStringLiteral("Frete Pago")},
        {"tab", QStringLiteral("Código\tValor"), QStringLiteral("Código Valor")},
        {"no-break space, then spaces", nbsp + QStringLiteral(" e Rio Verde"), {}},
        {"middle dot and bullet operator", QStringLiteral("a·b c∙d"), {}},
        {"emoji sequence and flag", QStringLiteral("Família 👨‍👩‍👧 🇧🇷"), {}},
        {"past 16 bits", QStringLiteral("Nota 𝟏𝟐 ok"), {}},
    };
    Pages pages;
    const int regular = pages.font(QStringLiteral("Arial"), 10);
    const int italic = pages.font(QStringLiteral("Arial"), 10, false, true);
    int n = 0;
    for (const Case& c : cases) {
        Pages one;
        one.doc.fonts = pages.doc.fonts;
        TppPage& p = one.page();
        one.text(p, regular, 10, 20, c.text);
        one.text(p, italic, 10, 40, c.text);
        const QString file = path("name") + QString::number(n++) + QStringLiteral(".pdf");
        writePdf(one.doc, file);
        expectReadersAccept(file);
        QString expected = c.copy.isEmpty() ? c.text : c.copy;
        expected = collapsed(expected + QLatin1Char(' ') + expected);
        for (const char* reader : {"poppler", "pypdf"}) {
            const QString got = copied(QString::fromLatin1(reader), file);
            // poppler breaks words at a no-break space and writes a space there; pypdf tells them apart.
            const QString want = qstrcmp(reader, "poppler") == 0 ? QString(expected).replace(QChar(0xa0), QLatin1Char(' ')) : expected;
            EXPECT_EQ(got.toStdString(), want.toStdString()) << c.name << ", read by " << reader;
        }
    }
}

// Shaped text goes out as one TJ array a run, its glyphs where Qt's engine puts them to the end of a long
// line: the moves between glyphs are rounded without adding up.
TEST_F(PdfWriterTest, ShapedTextIsOneArrayARunAndKeepsItsPlacesToTheEndOfALongLine)
{
    Pages pages;
    const int f = pages.font(QStringLiteral("Arial"), 7), big = pages.font(QStringLiteral("Arial"), 16, true);
    TppPage& p = pages.page();
    QString greek, cyrillic;
    for (int i = 0; i < 12; ++i) {
        greek += QStringLiteral("Ωμέγα Δέλτα ");
        cyrillic += QStringLiteral("Москва Ростов ");
    }
    pages.text(p, f, 5, 20, greek.trimmed());
    pages.text(p, f, 5, 30, cyrillic.trimmed());
    pages.text(p, big, 5, 50, QStringLiteral("Fazenda Conceição Ωμέγα"));
    writeWithQt(pages.doc, path("qt.pdf"));
    writePdf(pages.doc, path("ours.pdf"));
    expectSameWords(path("ours.pdf"), path("qt.pdf"), 0.005);

    ASSERT_EQ(
        runAll(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path("ours.pdf"), path("plain.pdf")}).status, 0);
    QFile plain(path("plain.pdf"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray content = plain.readAll();
    EXPECT_EQ(content.count(" TJ\n"), 3) << "a run a line";
    EXPECT_EQ(content.count(" Tj\n"), 0);
    EXPECT_EQ(content.count(" Tm\n"), 3);
}

// The creation date a caller gives is the file's: the same pages on the same date give the same bytes,
// another date changes the date and the file's ID drawn from it, and nothing else.
TEST_F(PdfWriterTest, TheSamePagesOnTheSameGivenDateGiveTheSameBytes)
{
    Pages pages;
    const int f = pages.font(QStringLiteral("Arial"), 9);
    TppPage& p = pages.page();
    pages.text(p, f, 10, 10, QStringLiteral("Frete São João 1.234,56"));
    pages.text(p, f, 10, 20, QStringLiteral("Ωμέγα नमस्ते"));
    const auto write = [&pages](const QDateTime& created) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        detail::PdfWriter writer(out, pages.doc, QSizeF(842, 595), pages.doc.title, created);
        for (const TppPage& page : pages.doc.pages)
            writer.addPage(page);
        writer.finish();
        return out.data();
    };
    const auto span = [](const QByteArray& file, const char* from, char to) {
        const qsizetype at = file.indexOf(from);
        return std::pair{at, at < 0 ? at : file.indexOf(to, at)};
    };
    const QDateTime june(QDate(2024, 6, 10), QTime(6, 13, 20), Qt::UTC);
    const QDateTime newYearsEve(QDate(2031, 12, 31), QTime(23, 59, 59), QTimeZone(-3 * 3600));
    const QByteArray a = write(june), again = write(june), b = write(newYearsEve);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, again);
    EXPECT_TRUE(a.contains("/CreationDate (D:20240610061320+00'00')"));
    EXPECT_TRUE(b.contains("/CreationDate (D:20311231235959-03'00')"));
    ASSERT_EQ(a.size(), b.size());
    const auto [dateFrom, dateTo] = span(a, "/CreationDate (", ')');
    const auto [idFrom, idTo] = span(a, "/ID [", ']');
    ASSERT_GE(dateFrom, 0);
    ASSERT_GE(idFrom, 0);
    qsizetype inDate = 0, inId = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (i > dateFrom && i < dateTo)
            ++inDate;
        else if (i > idFrom && i < idTo)
            ++inId;
        else
            ADD_FAILURE() << "byte " << i << " differs, outside the date and the ID";
    }
    EXPECT_GT(inDate, 0);
    EXPECT_GT(inId, 0) << "another date, another ID";

    QFile file(path("dated.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
    file.close();
    expectReadersAccept(path("dated.pdf"));
    const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), path("dated.pdf")});
    EXPECT_TRUE(info.contains(QStringLiteral("CreationDate:    2031-12-31T23:59:59-03"))) << info.toStdString();

    // A date given wins over SOURCE_DATE_EPOCH, which is the date when none is given; a date past what
    // a PDF date can write (four-digit years) is the nearest one it can.
    struct Case {
        const char* name;
        const char* epoch; // nullptr: unset
        QDateTime given;
        const char* date;
    };
    const std::vector<Case> cases = {
        {"given over the environment", "1718000000", newYearsEve, "D:20311231235959-03'00'"},
        {"the environment's", "1718000000", QDateTime(), "D:20240610061320+00'00'"},
        {"before 1970", "-86400", QDateTime(), "D:19691231000000+00'00'"},
        {"an epoch past year 9999", "999999999999", QDateTime(), "D:99991231235959+00'00'"},
        {"an epoch past what a date holds", "-9223372036854775807", QDateTime(), "D:00010101000000+00'00'"},
        {"an epoch past 64 bits", "99999999999999999999999", QDateTime(), "D:99991231235959+00'00'"},
        {"a negative epoch past 64 bits", "-99999999999999999999999", QDateTime(), "D:00010101000000+00'00'"},
        {"an epoch between blanks", " 1718000000\n", QDateTime(), "D:20240610061320+00'00'"},
        {"a given year past 9999", nullptr, QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC), "D:99991231235959+00'00'"},
        {"a given year before 1", nullptr, QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC), "D:00010101000000+00'00'"},
    };
    for (const Case& c : cases) {
        if (c.epoch)
            qputenv("SOURCE_DATE_EPOCH", c.epoch);
        else
            qunsetenv("SOURCE_DATE_EPOCH");
        const QByteArray out = write(c.given);
        qunsetenv("SOURCE_DATE_EPOCH");
        EXPECT_TRUE(out.contains("/CreationDate (" + QByteArray(c.date) + ")"))
            << c.name << ": " << out.mid(span(out, "/CreationDate", ')').first, 40).toStdString();
    }
}

namespace {

// Warnings on Qt's log while it lives (the writer's last steps run beside the event loop).
struct LoggedWarnings {
    LoggedWarnings() { previous = qInstallMessageHandler(&LoggedWarnings::handle); }
    ~LoggedWarnings() { qInstallMessageHandler(previous); }
    QStringList take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(messages, {});
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtWarningMsg)
            return;
        QMutexLocker lock(&mutex);
        messages << text;
    }
    QtMessageHandler previous = nullptr;
    static inline QMutex mutex;
    static inline QStringList messages;
};

} // namespace

// A SOURCE_DATE_EPOCH that is no whole number of seconds dates nothing: the file is dated when it is
// written, and the log says why; an empty one is no date either, and needs no word.
TEST_F(PdfWriterTest, ASourceDateEpochThatIsNoWholeNumberIsIgnoredWithAWarning)
{
    Pages pages;
    pages.text(pages.page(), pages.font(QStringLiteral("Arial"), 9), 10, 10, QStringLiteral("Frete"));
    struct Case {
        const char* epoch;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"1718000000.5", true},
        {"1.7e9", true},
        {"0x66670000", true},
        {"1718000000s", true},
        {"ontem", true},
        {"", false},
    };
    LoggedWarnings warnings;
    for (const Case& c : cases) {
        qputenv("SOURCE_DATE_EPOCH", c.epoch);
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        writePdf(pages.doc, path("clock.pdf"));
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        qunsetenv("SOURCE_DATE_EPOCH");
        QFile file(path("clock.pdf"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("/CreationDate (D:");
        ASSERT_GE(at, 0) << c.epoch;
        const QString date = QString::fromLatin1(bytes.mid(at + 17, 14));
        EXPECT_TRUE(date >= before && date <= after) << c.epoch << ": dated " << date.toStdString() << ", written between " << before.toStdString() << " and "
                                                     << after.toStdString();
        const QStringList logged = warnings.take();
        if (c.warned) {
            ASSERT_EQ(logged.size(), 1) << c.epoch;
            EXPECT_TRUE(logged[0].contains(QStringLiteral("SOURCE_DATE_EPOCH")) && logged[0].contains(QString::fromUtf8(c.epoch))) << logged[0].toStdString();
        } else {
            EXPECT_EQ(logged, QStringList()) << "\"" << c.epoch << "\"";
        }
    }
}

// Pictures are listed in the page resources in the order the pages first draw them, whatever the
// order the program made them in, so that the same pages give the same file in any session.
TEST_F(PdfWriterTest, PicturesAreNamedAndListedInTheOrderTheyAreFirstDrawn)
{
    QImage madeFirst(4, 4, QImage::Format_RGB32), madeLater(4, 4, QImage::Format_RGB32);
    madeFirst.fill(Qt::blue);
    madeLater.fill(Qt::red);
    ASSERT_LT(madeFirst.cacheKey(), madeLater.cacheKey());
    Pages pages;
    TppPage& p = pages.page();
    pages.image(p, madeLater, 10, 10, 20, 20);
    pages.image(p, madeFirst, 40, 10, 20, 20);
    pages.image(p, madeLater, 70, 10, 20, 20);
    writePdf(pages.doc, path("pictures.pdf"));
    expectReadersAccept(path("pictures.pdf"));
    QFile file(path("pictures.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QRegularExpression xobjects(QStringLiteral("/XObject << (/Im\\d+) \\d+ 0 R (/Im\\d+) \\d+ 0 R >>"));
    const QRegularExpressionMatch m = xobjects.match(QString::fromLatin1(bytes));
    ASSERT_TRUE(m.hasMatch()) << "two pictures, each once";
    EXPECT_EQ(m.captured(1), QStringLiteral("/Im0"));
    EXPECT_EQ(m.captured(2), QStringLiteral("/Im1"));
}

// Text shaped by Qt goes out in the same order in every run of the program: Qt gathers a line's glyph
// runs in a hash whose order depends on the process's hash seed, which is drawn anew here between
// writes.
TEST_F(PdfWriterTest, ShapedTextIsWrittenTheSameWhateverTheOrderOfQtsHashes)
{
    Pages pages;
    const int serif = pages.font(QStringLiteral("DejaVu Serif"), 8, false, true), sans = pages.font(QStringLiteral("Arial"), 9);
    TppPage& p = pages.page();
    pages.text(p, serif, 10, 10, QStringLiteral("Ωμέγα नमस्ते क्षेत्र مرحبا \t tab\nlinha"));
    pages.text(p, sans, 10, 20, QStringLiteral("Frete مرحبا بالعالم 123 São"));
    pages.text(p, sans, 10, 30, QStringLiteral("𝔘 ⼀ \u200d x 😀 🇧🇷"));
    const auto write = [&pages] {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        detail::PdfWriter writer(out, pages.doc, QSizeF(842, 595), pages.doc.title, QDateTime(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC));
        for (const TppPage& page : pages.doc.pages)
            writer.addPage(page);
        writer.finish();
        return out.data();
    };
    const QByteArray first = write();
    ASSERT_FALSE(first.isEmpty());
    for (int i = 0; i < 12; ++i) {
        QHashSeed::resetRandomGlobalSeed();
        EXPECT_EQ(write(), first) << "seed " << i;
    }
    QHashSeed::resetRandomGlobalSeed();
}

// The content stream writes an operator only where the state a reader is in differs from the one
// asked for; what is set after a save is forgotten at the matching restore.
TEST(PdfContentStream, WritesOnlyChangesAndRestoresTheStateSaved)
{
    using detail::pdf::ContentStream;
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), halfRed = qRgba(255, 0, 0, 128);
    struct Case {
        const char* name;
        std::function<void(ContentStream&)> draw;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"a colour set twice",
            [&](ContentStream& c) {
                c.setFill(red);
                c.setFill(red);
                c.setStroke(red);
            },
            "1 0 0 rg\n1 0 0 RG\n"},
        {"a colour's opacity is no colour change",
            [&](ContentStream& c) {
                c.setFill(red);
                c.setFill(halfRed);
            },
            "1 0 0 rg\n"},
        {"restored to the colour before",
            [&](ContentStream& c) {
                c.setFill(red);
                c.save();
                c.setFill(blue);
                c.restore();
                c.setFill(red);
            },
            "1 0 0 rg\nq 0 0 1 rg\nQ\n"},
        {"a colour set inside is gone after",
            [&](ContentStream& c) {
                c.save();
                c.setFill(blue);
                c.restore();
                c.setFill(blue);
            },
            "q 0 0 1 rg\nQ\n0 0 1 rg\n"},
        {"the line width",
            [&](ContentStream& c) {
                c.setLineWidth(2);
                c.save();
                c.setLineWidth(2.5);
                c.restore();
                c.setLineWidth(2);
                c.setLineWidth(2.5);
            },
            "2 w\nq 2.5 w\nQ\n2.5 w\n"},
        {"nested saves",
            [&](ContentStream& c) {
                c.setFill(red);
                c.save();
                c.setFill(blue);
                c.save();
                c.setFill(red);
                c.restore();
                c.setFill(blue);
                c.restore();
                c.setFill(red);
            },
            "1 0 0 rg\nq 0 0 1 rg\nq 1 0 0 rg\nQ\nQ\n"},
        {"a restore without a save",
            [&](ContentStream& c) {
                c.setFill(red);
                c.restore();
                c.setFill(red);
            },
            "1 0 0 rg\n"},
        {"the font stays across text objects",
            [&](ContentStream& c) {
                c.beginText(0, "/F0", 12);
                c.endText();
                c.beginText(0, "/F0", 12);
                c.beginText(0, "/F0", 14);
                c.beginText(1, "/F1", 14);
            },
            "BT\n/F0 12 Tf\nET\nBT\n/F0 14 Tf\n/F1 14 Tf\n"},
        {"a save ends the text object, the font set inside is forgotten",
            [&](ContentStream& c) {
                c.beginText(0, "/F0", 12);
                c.save();
                c.beginText(0, "/F0", 12);
                c.beginText(1, "/F1", 12);
                c.restore();
                c.beginText(1, "/F1", 12);
            },
            "BT\n/F0 12 Tf\nET\nq BT\n/F1 12 Tf\nET\nQ\nBT\n/F1 12 Tf\n"},
        {"opacity inside a save",
            [&](ContentStream& c) {
                c.withAlpha(halfRed, [&] { c.setFill(halfRed); });
                c.setFill(red);
            },
            "q /GA128 gs\n1 0 0 rg\nQ\n1 0 0 rg\n"},
        {"an opaque colour needs no save", [&](ContentStream& c) { c.withAlpha(red, [&] { c.setFill(red); }); }, "1 0 0 rg\n"},
    };
    for (const Case& c : cases) {
        ContentStream content;
        content.beginPage(595);
        const qsizetype start = content.bytes().size();
        c.draw(content);
        EXPECT_EQ(content.bytes().mid(start).toStdString(), c.expected.toStdString()) << c.name;
        // A new page starts from the reader's own state again.
        content.beginPage(595);
        content.setFill(red);
        EXPECT_TRUE(content.bytes().endsWith(" cm\n1 0 0 rg\n")) << c.name;
    }
    ContentStream content;
    content.withAlpha(halfRed, [] {});
    content.withAlpha(qRgba(0, 0, 0, 0), [] {});
    ASSERT_EQ(content.alphaStates().size(), 2u);
    EXPECT_EQ(content.alphaStates().at(0), QByteArray("/GA0"));
    EXPECT_EQ(content.alphaStates().at(128), QByteArray("/GA128"));
}
