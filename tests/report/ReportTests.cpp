/*
 * Lays out small banded reports from rows held in memory and checks the resulting pages, the files
 * written from them and the viewer. Rows go into a TMemoryDataset, through a TppDBPipeline, into a
 * TppReport that holds a parsed design; generate() then returns the pages as a document, while
 * Print() sends them to the device chosen beforehand. Tests of layout read the document's texts
 * and positions in millimetres, and tests of files use command-line PDF tools or compare bytes.
 * The printer's output file and the dialog hook are set by free functions outside the report
 * object, so a test that sets them has to clear them again.
 */
#include "FileFaults.h"
#include "Helpers.h"

#include "report/Viewer.h"
#include "sysutils/Format.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

using namespace report;
using namespace testutil;

namespace {

// A small page (printable 90 x 50 mm) so that a few rows fill it: header 10, footer 5, body 35 mm,
// detail rows and footers 5 mm each.
const char* kGroupsDesign = R"({
 "name": "rptGroups",
 "page": {"paper": "Custom", "width": 100, "height": 60, "margins": 5},
 "font": {"family": "Arial", "size": 8},
 "groups": [{"name": "grpData", "field": "DATA", "keepTogether": true},
            {"name": "grpOrdem", "field": "ordem", "keepTogether": KT}],
 "bands": [
  {"type": "pageHeader", "name": "hdr", "height": 10, "elements": [
     {"type": "label", "name": "lblTitle", "caption": "Title", "x": 0, "y": 0, "w": 90, "h": 5, "align": "center"}]},
  {"type": "groupHeader", "group": "grpData", "name": "ghData", "height": 0},
  {"type": "detail", "name": "det", "height": 5, "elements": [
     {"type": "dbText", "name": "txtOrdem", "field": "ORDEM", "x": 0, "y": 0, "w": 15, "h": 4},
     {"type": "dbText", "name": "txtValor", "field": "VALOR", "x": 20, "y": 0, "w": 30, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpOrdem", "name": "gfOrdem", "height": 5, "elements": [
     {"type": "label", "caption": "TO", "x": 0, "y": 0, "w": 10, "h": 4},
     {"type": "calc", "name": "sumOrdem", "field": "VALOR", "reset": "grpOrdem", "x": 20, "y": 0, "w": 30, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpData", "name": "gfData", "height": 5, "elements": [
     {"type": "label", "caption": "TD", "x": 0, "y": 0, "w": 10, "h": 4},
     {"type": "calc", "name": "sumData", "field": "VALOR", "reset": "grpData", "x": 20, "y": 0, "w": 30, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "summary", "name": "summ", "height": 5, "elements": [
     {"type": "label", "caption": "TG", "x": 0, "y": 0, "w": 10, "h": 4},
     {"type": "calc", "name": "sumTotal", "field": "VALOR", "x": 20, "y": 0, "w": 30, "h": 4, "align": "right", "format": "#,##0.00"}]},
  {"type": "pageFooter", "name": "ftr", "height": 5, "elements": [
     {"type": "systemVariable", "name": "pg", "variable": "pageNo", "format": "'P'0", "x": 70, "y": 0, "w": 20, "h": 4, "align": "right"}]}
 ]
})";

// The design text is not valid JSON until its KT mark is replaced, so it has to pass through here
// before it is parsed. The flag affects the order group alone; the outer DATA group is kept
// together in both variants.
TReportDesign groupsDesign(bool orderKeepTogether = true)
{
    // This makes a fresh copy for each call, so replacing the mark leaves the shared design text
    // ready for the other variant.
    QByteArray json(kGroupsDesign);
    json.replace("KT", orderKeepTogether ? "true" : "false");
    return parseDesign(json, QStringLiteral("groups"));
}

// Builds the three columns that groupsDesign() binds to. An invalid QVariant as the third value
// stands for a null. The caller owns the dataset and has to keep it alive while the pipeline,
// which is given a bare pointer, is in use.
std::unique_ptr<TMemoryDataset> rows(const std::vector<std::tuple<int, QString, QVariant>>& values)
{
    auto ds = std::make_unique<TMemoryDataset>();
    // The names are in capitals while the design groups by "ordem" in small letters, so these
    // tests also depend on field names being matched without regard to case.
    ds->addField(QStringLiteral("DATA"), TFieldType::ftInteger);
    ds->addField(QStringLiteral("ORDEM"), TFieldType::ftString);
    ds->addField(QStringLiteral("VALOR"), TFieldType::ftFloat);
    for (const auto& [data, ordem, valor] : values)
        ds->appendRow({data, ordem, valor});
    return ds;
}

// Texts of the body (without the page header's title and the page numbers), in page order.
QStringList bodyTexts(const TppDocument& doc)
{
    // Page numbers are recognised by their shape, a P and at most two more characters, so P1 to
    // P99 are dropped. A body text of that shape would be dropped too, which is why the rows use
    // digits or single letters such as A for their order.
    QStringList out;
    for (const auto& p : doc.pages)
        for (const QString& t : p.texts())
            if (t != QLatin1String("Title") && !(t.startsWith(QLatin1Char('P')) && t.size() <= 3))
                out << t;
    return out;
}

// Gives the first page that shows the text, so for a group spread over several pages it tells
// where the group starts. Zero means the text was not found, which cannot be mistaken for a page
// because numbering starts at 1.
int pageOf(const TppDocument& doc, const QString& text)
{
    for (const auto& p : doc.pages)
        if (p.findText(text))
            return p.pageNo;
    return 0;
}

// Number and date settings belong to the whole application, so they are set before each test; the
// expected texts such as "1,00" depend on them. The temporary folder goes away with the fixture,
// together with the files a test wrote there.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { brazilianSettings(); }
    QTemporaryDir tmp;
};

TEST_F(ReportTest, GroupSumsResetPerGroupIgnoreNullsAndFootersPrintForSingleRows)
{
    // Order 10 sums 1 and a null to 1,00 and order 11 gives 2,00, so DATA 1 ends with 3,00. When
    // DATA changes to 2, the inner order footer prints before the outer one. The last group adds
    // 4, for a grand total of 7,00.
    auto ds = rows({{1, QStringLiteral("10"), 1.0}, {1, QStringLiteral("10"), QVariant()}, {1, QStringLiteral("11"), 2.0}, {2, QStringLiteral("12"), 4.0}});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(groupsDesign());
    rep.setDataPipeline(&pipeline);
    const auto doc = rep.generate();

    const QStringList expected = {QStringLiteral("10"), QStringLiteral("1,00"), QStringLiteral("10"), // the null value prints nothing
        QStringLiteral("TO"), QStringLiteral("1,00"), QStringLiteral("11"), QStringLiteral("2,00"), QStringLiteral("TO"),
        QStringLiteral("2,00"), // one-row group
        QStringLiteral("TD"), QStringLiteral("3,00"), QStringLiteral("12"), QStringLiteral("4,00"), QStringLiteral("TO"), QStringLiteral("4,00"),
        QStringLiteral("TD"), QStringLiteral("4,00"), QStringLiteral("TG"), QStringLiteral("7,00")};
    // The whole list is compared, in page order, so a footer that is missing, printed twice or out
    // of its place fails here just as a wrong sum does.
    EXPECT_EQ(bodyTexts(*doc), expected);
    EXPECT_TRUE(doc->complete);
    EXPECT_TRUE(ds->Eof()) << "the pipeline reads every row and leaves the dataset at its end";
}

// Three rows and a footer take 4 x 5 = 20 mm. After A, 15 mm of the 35 mm body are left, so B
// moves to page 2 when it is kept together and starts on page 1 when it is not. C needs 11 x 5 =
// 55 mm and would fit on no page, so moving it would gain nothing.
TEST_F(ReportTest, KeepTogetherMovesAGroupThatDoesNotFitButNotOneLongerThanAPage)
{
    struct Case {
        bool keepTogether;
        int pageOfB;
    } cases[] = {{true, 2}, {false, 1}};
    for (const Case& c : cases) {
        // All rows share DATA 1, so the outer group, also kept together, is longer than a page as
        // well. It must not push its contents off page 1, which is what the check on A shows.
        std::vector<std::tuple<int, QString, QVariant>> values;
        for (int i = 0; i < 3; ++i)
            values.emplace_back(1, QStringLiteral("A"), 1.0);
        for (int i = 0; i < 3; ++i)
            values.emplace_back(1, QStringLiteral("B"), 1.0);
        for (int i = 0; i < 10; ++i) // 10 rows + footer: longer than a page body (35 mm)
            values.emplace_back(1, QStringLiteral("C"), 1.0);
        auto ds = rows(values);
        TppDBPipeline pipeline;
        pipeline.setDataSet(ds.get());
        TppReport rep;
        rep.setDesign(groupsDesign(c.keepTogether));
        rep.setDataPipeline(&pipeline);
        const auto doc = rep.generate();

        EXPECT_EQ(pageOf(*doc, QStringLiteral("A")), 1);
        EXPECT_EQ(pageOf(*doc, QStringLiteral("B")), c.pageOfB) << "keepTogether " << c.keepTogether;
        if (c.keepTogether) {
            // B fills 20 mm of page 2; C, longer than a page, starts right under it.
            ASSERT_EQ(pageOf(*doc, QStringLiteral("C")), 2);
            const auto* b0 = doc->pages[1].findText(QStringLiteral("B"));
            const auto* c0 = doc->pages[1].findText(QStringLiteral("C"));
            ASSERT_TRUE(b0 && c0);
            // The distance is B's three rows and its footer, 4 x 5 mm. A larger one would mean
            // that C had been moved or that a gap had been left before it.
            EXPECT_NEAR(c0->y - b0->y, 20.0, 1e-3);
        }
        // Nothing is lost or repeated across the page breaks.
        int rowsSeen = 0;
        // Only detail rows print the order's letter, since the footers show TO, TD and sums. The
        // count is therefore the number of rows printed: 3 + 3 + 10 = 16.
        for (const QString& t : bodyTexts(*doc))
            rowsSeen += t == QLatin1String("A") || t == QLatin1String("B") || t == QLatin1String("C");
        EXPECT_EQ(rowsSeen, 16);
    }
}

TEST_F(ReportTest, PageFooterOnEveryPageWithItsNumberAndHeaderOnTop)
{
    // Twenty rows alone take 100 mm, which needs three bodies of 35 mm even before the group
    // footers are added. That is why at least three pages can be demanded below.
    std::vector<std::tuple<int, QString, QVariant>> values;
    for (int i = 0; i < 20; ++i)
        values.emplace_back(i / 5, QStringLiteral("%1").arg(100 + i / 2), double(i));
    auto ds = rows(values);
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(groupsDesign());
    rep.setDataPipeline(&pipeline);
    const auto doc = rep.generate();
    ASSERT_GE(doc->pages.size(), 3u);
    for (const auto& p : doc->pages) {
        const auto* num = p.findText(QStringLiteral("P%1").arg(p.pageNo));
        ASSERT_TRUE(num) << "page " << p.pageNo;
        // The box starts at 70 mm inside a margin of 5 mm and is 20 mm wide, so its right edge
        // lies at 5 + 70 + 20 = 95 mm from the edge of the sheet. Item positions include the
        // margin.
        EXPECT_NEAR(num->x + num->w, 95.0, 1e-3) << "right-aligned at the box's right edge";
        const auto* title = p.findText(QStringLiteral("Title"));
        ASSERT_TRUE(title);
        EXPECT_LT(title->y, num->y);
        // Footer band at the bottom of the printable area: its top at 60 - 5 (margin) - 5 (height).
        EXPECT_GT(num->y, 50.0);
        EXPECT_LT(num->y, 55.0);
        // The title and the page number are excluded by address, not by text. What remains has to
        // start above 50 mm, where the footer band begins, so a body row that ran into the footer
        // would be caught.
        for (const auto& it : p.items) {
            if (it.kind == TppPageItem::Text && &it != num && &it != title) {
                EXPECT_LT(it.y, 50.0) << "body text inside the body";
            }
        }
    }
    // The summary comes last and adds all values from 0 to 19, which is 190. A row lost or counted
    // twice at a page break would change it.
    EXPECT_EQ(bodyTexts(*doc).last(), QStringLiteral("190,00"));
}

TEST_F(ReportTest, EmptyDatasetGivesOnePageWithHeaderSummaryAndFooter)
{
    auto ds = rows({});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(groupsDesign());
    rep.setDataPipeline(&pipeline);
    const auto doc = rep.generate();
    ASSERT_EQ(doc->pages.size(), 1u);
    // Without rows there is no group to open or close, so neither TO nor TD appears. The summary
    // still prints, and its sum over nothing is 0,00 rather than blank, unlike a null field in a
    // detail row.
    EXPECT_EQ(doc->pages[0].texts(), (QStringList{QStringLiteral("Title"), QStringLiteral("TG"), QStringLiteral("0,00"), QStringLiteral("P1")}));
}

// Handlers run before their band is laid out, so what they change shows in that same band. The
// report's own handler runs once per run and early enough to change the title in the first page
// header.
TEST_F(ReportTest, HandlersSeeTheCurrentRowAndHideElements)
{
    auto ds = rows({{1, QStringLiteral("10"), 5.0}, {1, QStringLiteral("11"), 0.0}, {1, QStringLiteral("12"), QVariant()}});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(groupsDesign());
    rep.setDataPipeline(&pipeline);
    int reportStarts = 0;
    rep.setBeforePrint([&](QObject*) {
        ++reportStarts;
        rep.Component(QStringLiteral("lblTitle"))->setCaption(QStringLiteral("Relatório"));
    });
    rep.Band(QStringLiteral("det"))->setBeforePrint([&](QObject*) {
        const double v = ds->FieldValue(ds->FieldIndex(QStringLiteral("valor"))).toDouble(); // null reads as 0
        // Visibility is set on every row, in both directions, because a component keeps its state
        // from one row to the next. Setting it only to hide would leave later rows hidden too.
        rep.Component(QStringLiteral("txtOrdem"))->setVisible(v > 0);
    });
    const auto doc = rep.generate();
    EXPECT_EQ(reportStarts, 1);
    const QStringList texts = doc->pages[0].texts();
    EXPECT_EQ(texts.first(), QStringLiteral("Relatório"));
    EXPECT_TRUE(texts.contains(QStringLiteral("10")));
    EXPECT_FALSE(texts.contains(QStringLiteral("11")));
    EXPECT_FALSE(texts.contains(QStringLiteral("12")));
    // Hiding the order number leaves its neighbours alone: the second row still prints its own
    // value of zero, and the sums print as usual.
    EXPECT_TRUE(texts.contains(QStringLiteral("0,00")));
}

TEST_F(ReportTest, MissingFieldAndBadDesignsFailClearly)
{
    // The dataset has DATA but not the field of the second group. The failure must come as an
    // exception that names the field as the design spells it, not as a report with empty columns.
    auto ds = std::make_unique<TMemoryDataset>();
    ds->addField(QStringLiteral("DATA"), TFieldType::ftInteger);
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(groupsDesign());
    rep.setDataPipeline(&pipeline);
    try {
        rep.generate();
        FAIL() << "expected an exception";
    } catch (const sys::Exception& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("\"ordem\""))) << e.Message().toStdString();
    }
    // The running flag has to fall on the way out of a failure as well, otherwise the report would
    // look busy from then on.
    EXPECT_FALSE(rep.Generating());

    // Each design has one mistake: a misspelt key, a group that does not exist, a second detail
    // band, an unknown paper, text that ends too early, and a dbText without its field. The
    // message has to hold both the name given to parseDesign and the fault, so that a reader can
    // find the place.
    struct Bad {
        const char* json;
        const char* fault;
    } bad[] = {
        {R"({"bands": [{"type": "detail", "height": 5, "elements": [{"type": "label", "widht": 3}]}]})", "widht"},
        {R"({"bands": [{"type": "groupFooter", "group": "nope", "height": 5}]})", "nope"},
        {R"({"bands": [{"type": "detail"}, {"type": "detail"}]})", "already has"},
        {R"({"page": {"paper": "B7"}})", "B7"},
        {R"({"bands": [)", "offset"},
        {R"({"bands": [{"type": "detail", "elements": [{"type": "dbText", "name": "x"}]}]})", "field"},
    };
    for (const auto& b : bad) {
        try {
            parseDesign(QByteArray(b.json), QStringLiteral("bad.json"));
            ADD_FAILURE() << b.json;
        } catch (const sys::Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("bad.json")) && e.Message().contains(QLatin1String(b.fault))) << e.Message().toStdString();
        }
    }
    EXPECT_THROW(loadDesign(QStringLiteral("/nonexistent/design.json")), sys::Exception);
}

// The first row mixes an empty line, both kinds of line ending and a long paragraph to wrap; the
// second shows where the next band goes; the third is taller than a page. The band is designed
// 3.704 mm high, so its growth comes from the memo's stretching.
TEST_F(ReportTest, StretchingMemoKeepsEmptyLinesPushesTheNextBandAndSplitsAcrossPages)
{
    const char* json = R"({
     "page": {"paper": "A4", "orientation": "portrait", "margins": {"left": 6.35, "top": 6.35, "right": 6.35, "bottom": 19.05}},
     "bands": [
      {"type": "detail", "name": "det", "height": 3.704, "elements": [
        {"type": "dbText", "field": "ID", "x": 0, "y": 0, "w": 10, "h": 3.7, "font": {"size": 8}},
        {"type": "dbMemo", "name": "memo", "field": "TEXTO", "x": 107.95, "y": 0, "w": 85.461, "h": 3.704, "stretch": true, "font": {"size": 8}}]}
     ]})";
    auto ds = std::make_unique<TMemoryDataset>();
    ds->addField(QStringLiteral("ID"), TFieldType::ftString);
    ds->addField(QStringLiteral("TEXTO"), TFieldType::ftString);
    // The trailing space is trimmed, and since every word is the same, each wrapped line starts
    // with "palavra". The checks below find the wrapped lines by that prefix.
    const QString words = QStringLiteral("palavra ").repeated(40).trimmed(); // wraps to several lines
    ds->appendRow({QStringLiteral("r1"), QStringLiteral("um\n\ntrês\r\n") + words});
    ds->appendRow({QStringLiteral("r2"), QStringLiteral("curto")});
    QStringList longLines;
    for (int i = 0; i < 150; ++i)
        longLines << QStringLiteral("linha %1").arg(i);
    ds->appendRow({QStringLiteral("r3"), longLines.join(QLatin1Char('\n'))});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(parseDesign(QByteArray(json), QStringLiteral("memo")));
    rep.setDataPipeline(&pipeline);
    const auto doc = rep.generate();

    const TppPage& p1 = doc->pages[0];
    const auto* um = p1.findText(QStringLiteral("um"));
    const auto* tres = p1.findText(QStringLiteral("três"));
    ASSERT_TRUE(um && tres);
    // Type of 8 points is about 2.8 mm high, so one line step stays well under 5 mm and two steps
    // exceed it. Dropping the empty line would bring the two texts one step apart.
    const double line = tres->y - um->y;
    EXPECT_GT(line, 5.0) << "the empty line between them is kept";
    // Wrapped lines stay inside the memo's width.
    int wrapped = 0;
    for (const auto& it : p1.items)
        if (it.kind == TppPageItem::Text && p1.textOf(it).startsWith(QLatin1String("palavra"))) {
            ++wrapped;
            // The right limit is the left margin plus the memo's position and width, 6.35 + 107.95
            // + 85.461 = 199.761 mm. The small extra absorbs rounding in the stored positions.
            EXPECT_LE(it.x + it.w, 6.35 + 107.95 + 85.461 + 1e-3);
        }
    EXPECT_GE(wrapped, 3);
    // The next row starts under the last line of the memo.
    const auto* r2 = p1.findText(QStringLiteral("r2"));
    ASSERT_TRUE(r2);
    double lastMemoLine = 0;
    for (const auto& it : p1.items)
        if (it.kind == TppPageItem::Text && p1.textOf(it).startsWith(QLatin1String("palavra")))
            lastMemoLine = std::max<double>(lastMemoLine, it.y);
    EXPECT_GT(r2->y, lastMemoLine);
    // 150 lines do not fit on one A4 page: every line is printed once, in order, over two pages.
    QStringList seen;
    for (const auto& p : doc->pages)
        for (const QString& t : p.texts())
            if (t.startsWith(QLatin1String("linha ")))
                seen << t;
    // Comparing the full lists shows at once that no line is cut away at the page break, printed
    // on both pages or moved out of order.
    EXPECT_EQ(seen, longLines);
    EXPECT_GE(doc->pages.size(), 2u);
    // The last line has to sit on the last page, so a blank page added after a split memo would
    // fail here.
    EXPECT_EQ(pageOf(*doc, QStringLiteral("linha 149")), int(doc->pages.size()));
}

TEST_F(ReportTest, PdfPositionsPageSizeFontsAndImage)
{
    // The landscape header of a statement-like report: positions in mm from the left margin.
    const char* json = R"({
     "documentName": "Report",
     "page": {"paper": "A4", "orientation": "landscape", "margins": 6.35},
     "font": {"family": "Arial", "size": 8},
     "bands": [
      {"type": "pageHeader", "name": "ppHeaderBand", "height": 53.446, "elements": [
        {"type": "image", "name": "ppImage1", "x": 0.794, "y": 0.794, "w": 48.154, "h": 16.404},
        {"type": "label", "name": "title", "caption": "Demonstrativo de Frete", "x": 147.380, "y": 10.846, "w": 135.467, "h": 6.5,
         "font": {"size": 16, "bold": true}, "align": "right"},
        {"type": "line", "x": 0, "y": 18.256, "w": 284.3, "weight": 0.75},
        {"type": "label", "caption": "Empresa:", "x": 10, "y": 20.375, "w": 17, "h": 3.5, "font": {"italic": true}, "align": "right"},
        {"type": "label", "name": "ppLabel41", "caption": "-", "x": 27.781, "y": 20.375, "autoSize": true, "h": 3.5, "font": {"italic": true}},
        {"type": "label", "caption": "ABT051", "x": 273.844, "y": 42.083, "w": 10.583, "h": 3.5, "font": {"bold": true},
         "background": "silver"},
        {"type": "label", "caption": "Abate", "x": 67.469, "y": 46.570, "w": 64.823, "h": 3, "font": {"size": 7, "bold": true}, "align": "center"}]},
      {"type": "detail", "name": "det", "height": 2.646, "font": {"size": 6}, "elements": [
        {"type": "dbText", "field": "VALOR", "x": 263.535, "y": 0, "w": 17.462, "h": 2.6, "align": "right", "format": "#,##0.00"}]},
      {"type": "pageFooter", "name": "ftr", "height": 5.027, "elements": [
        {"type": "systemVariable", "variable": "printDateTime", "format": "dd/mm/yyyy h:nn", "x": 239.978, "y": 0.5, "w": 25, "h": 3.5},
        {"type": "systemVariable", "variable": "pageNo", "x": 270, "y": 0.5, "w": 11.787, "h": 3.5, "align": "right"}]}
     ]})";
    auto ds = std::make_unique<TMemoryDataset>();
    ds->addField(QStringLiteral("VALOR"), TFieldType::ftFloat);
    // The body is 210 - 2 x 6.35 - 53.446 - 5.027 = 138.8 mm high, room for 52 whole rows of 2.646
    // mm. Two pages hold 104 of the 150 rows, so a third is needed and is enough.
    for (int i = 0; i < 150; ++i) // about 55 rows per page: three pages
        ds->appendRow({1234.5 + i});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(parseDesign(QByteArray(json), QStringLiteral("landscape")));
    rep.setDataPipeline(&pipeline);
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    rep.setBeforePrint([&](QObject*) { rep.Component(QStringLiteral("ppImage1"))->setPicture(logo); });
    // This handler belongs to the page header band, whereas the picture is set by the handler of
    // the whole report. The caption grows from "-" to a long text in a label that sizes itself,
    // and it must still start at the label's left edge.
    rep.Band(QStringLiteral("ppHeaderBand"))->setBeforePrint([&](QObject*) {
        rep.Component(QStringLiteral("ppLabel41"))->setCaption(QStringLiteral("1 - EMPRESA TESTE"));
    });
    const QString pdf = tmp.filePath(QStringLiteral("out.pdf"));
    rep.setDeviceType(QStringLiteral("PDFFile"));
    rep.setTextFileName(pdf);
    rep.Print();

    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
    // The wider side comes first: 297 mm are about 842 points and 210 mm about 595. A portrait
    // sheet with turned contents would show the two numbers the other way round.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12][.\\d]* x 595[.\\d]* pts \\(A4\\)")))) << info.toStdString();
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    // Embedded as subsets (the tag before the name), with a map back to the characters: only the glyphs
    // used travel with the file (one whole face is about 140 kB).
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("[A-Z]{6}\\+(Arial|LiberationSans)\\S*\\s+CID TrueType\\s+\\S+\\s+yes yes yes"))))
        << fonts.toStdString();
    EXPECT_LT(QFileInfo(pdf).size(), 80 * 1024);

    const auto pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 3u);
    // Design positions count from the margin and PDF positions from the edge of the sheet, so the
    // margin is added before converting to points. For ABT051 that is (6.35 + 273.844) mm, about
    // 794 points.
    const double m = 6.35;
    const PdfPage& p1 = pages[0];
    const auto* abt = p1.find(QStringLiteral("ABT051"));
    ASSERT_TRUE(abt);
    EXPECT_NEAR(abt->xMin, (m + 273.844) * kPtPerMm, 1.0);
    const auto* frete = p1.find(QStringLiteral("Frete")); // last word of the right-aligned title
    ASSERT_TRUE(frete);
    // For right-aligned text the right edge is compared, because the left one depends on the
    // font's widths. The title is split into words in the PDF, so its last word carries that edge.
    EXPECT_NEAR(frete->xMax, (m + 147.380 + 135.467) * kPtPerMm, 1.0);
    const auto* empresa = p1.find(QStringLiteral("Empresa:")); // right-aligned, ends at x 27
    ASSERT_TRUE(empresa);
    EXPECT_NEAR(empresa->xMax, (m + 27) * kPtPerMm, 1.0);
    const auto* value = p1.find(QStringLiteral("1")); // the handler's text, left at x 27.781
    ASSERT_TRUE(value);
    EXPECT_NEAR(value->xMin, (m + 27.781) * kPtPerMm, 1.0);
    EXPECT_NEAR(value->yMin, empresa->yMin, 0.5);
    const auto* abate = p1.find(QStringLiteral("Abate"));
    ASSERT_TRUE(abate);
    // Centred text is checked by its middle, which stays put whatever the width of the glyphs:
    // 6.35 + 67.469 + 32.41 = 106.23 mm from the left edge.
    EXPECT_NEAR((abate->xMin + abate->xMax) / 2, (m + 67.469 + 64.823 / 2) * kPtPerMm, 1.0);
    const auto* firstValue = p1.find(QStringLiteral("1.234,50"));
    ASSERT_TRUE(firstValue);
    EXPECT_NEAR(firstValue->xMax, (m + 263.535 + 17.462) * kPtPerMm, 1.0);
    // The first row starts right under the header band, at 6.35 + 53.446 = 59.796 mm. The
    // tolerance is wider here because a word's top in the PDF depends on the font as well as on
    // the box.
    EXPECT_NEAR(firstValue->yMin, (m + 53.446) * kPtPerMm, 1.5);
    for (int i = 0; i < 3; ++i) {
        const PdfWord* num = nullptr;
        // On page 1 the company line in the header also begins with the word 1. Asking for more
        // than 500 points, about 176 mm down the sheet, leaves only the foot of the page, where
        // the footer band starts at 198.6 mm.
        for (const auto& w : pages[size_t(i)].words)
            if (w.text == QString::number(i + 1) && w.yMin > 500)
                num = &w;
        ASSERT_TRUE(num) << "page number on page " << i + 1;
        EXPECT_NEAR(num->xMax, (m + 281.787) * kPtPerMm, 1.0);
        EXPECT_GT(num->yMin, (210 - m - 5.027) * kPtPerMm - 1);
    }
    // The date is taken from the report and not from the clock, so a run that passes midnight
    // still agrees with its own file. The time is left out because the PDF reader yields it as a
    // separate word.
    const QString stamp = sys::FormatDateTime(QStringLiteral("dd/mm/yyyy"), rep.PrintDateTime(), vcl::FormatSettings());
    EXPECT_TRUE(p1.find(stamp)) << "the date the report was produced";

    // The logo fills its box: red inside, white beside it.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-png"), pdf, tmp.filePath(QStringLiteral("p"))});
    // At 72 dots per inch one pixel is one point, so millimetres times kPtPerMm are pixel
    // positions directly and the lambda below needs no other scale.
    QImage png(tmp.filePath(QStringLiteral("p-1.png")));
    ASSERT_FALSE(png.isNull());
    auto px = [&](double xmm, double ymm) { return png.pixelColor(int(xmm * kPtPerMm), int(ymm * kPtPerMm)); };
    auto isRed = [](const QColor& c) { return c.red() > 240 && c.green() < 20 && c.blue() < 20; };
    EXPECT_TRUE(isRed(px(m + 0.794 + 24, m + 0.794 + 8)));
    // The picture is 2:1 and the box nearly 3:1. Kept in proportion, the picture would be about 33
    // mm wide, so red at 47 mm across shows that it is stretched to fill the box.
    EXPECT_TRUE(isRed(px(m + 0.794 + 47, m + 0.794 + 15.5)));
    EXPECT_EQ(px(m + 0.794 + 52, m + 0.794 + 8), QColor(Qt::white));
    EXPECT_LT(px(m + 283.5, m + 42.5).lightness(), 230) << "the silver background of the report code";
}

// Covers what the landscape test leaves at its defaults: no orientation, no data pipeline and a
// device name in small letters. The page header alone still makes one page, upright, and the
// accented text has to come back from the PDF unchanged.
TEST_F(ReportTest, PortraitPdfSize)
{
    TReportDesign d = design(R"({"page": {"paper": "A4"}, "bands": [{"type": "pageHeader", "height": 10, "elements": [
        {"type": "label", "caption": "Relação", "x": 0, "y": 0, "w": 50, "h": 5}]}]})");
    TppReport rep;
    rep.setDesign(d);
    const QString pdf = tmp.filePath(QStringLiteral("portrait.pdf"));
    rep.setDeviceType(QStringLiteral("pdffile"));
    rep.setTextFileName(pdf);
    rep.Print();
    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595[.\\d]* x 84[12][.\\d]* pts \\(A4\\)")))) << info.toStdString();
    EXPECT_EQ(readPdf(pdf)[0].texts(), QStringList{QStringLiteral("Relação")});
}

// Works for `us` microseconds without letting anything else run: a handler of a known cost.
void spend(qint64 us)
{
    QElapsedTimer t;
    t.start();
    // A busy loop is used because waiting through Qt would turn the event loop, and the tests that
    // count those turns need the handler to hold it. The argument is in microseconds and the timer
    // in nanoseconds, hence the factor of 1000.
    while (t.nsecsElapsed() < us * 1000) { }
}

// Gives each device test a report that is ready to run, with 20 rows whose design needs at least
// three pages. A test only has to choose the device and its target.
class DeviceTest : public ReportTest {
protected:
    void SetUp() override
    {
        // The base set-up has to be called explicitly, because this override replaces it and the
        // Brazilian settings would otherwise be missing.
        ReportTest::SetUp();
        std::vector<std::tuple<int, QString, QVariant>> values;
        for (int i = 0; i < 20; ++i)
            values.emplace_back(i / 5, QStringLiteral("%1").arg(100 + i / 2), double(i));
        ds = rows(values);
        pipeline.setDataSet(ds.get());
        rep.setDesign(groupsDesign());
        rep.setDataPipeline(&pipeline);
    }
    void TearDown() override
    {
        // Neither setting belongs to the fixture's report, so both would outlive the test. A later
        // test would then print into a folder that is gone or call a hook whose captured variables
        // no longer exist.
        setPrinterToPdf(QString());
        setPrintDialogHook(nullptr);
    }
    // One slaughter day of kLongDay rows in orders of three, orders not kept together: the day is one group
    // kept together over about 110 pages.
    static constexpr int kLongDay = 700;
    void useOneLongDay()
    {
        std::vector<std::tuple<int, QString, QVariant>> values;
        for (int i = 0; i < kLongDay; ++i)
            values.emplace_back(1, QStringLiteral("%1").arg(1000 + i / 3), i + 0.005);
        // The assignment destroys the dataset made in SetUp, so the pipeline has to be given the
        // new one before the report runs again.
        ds = rows(values);
        pipeline.setDataSet(ds.get());
        rep.setDesign(groupsDesign(false));
    }
    int pdfPages(const QString& path)
    {
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pdfInfo(path));
        // Minus one when the tool prints no page count, for example for a file that is not a PDF.
        // It can equal no real number of pages, so the comparison in the test fails instead of
        // passing by accident.
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // report goes before the pipeline it points to, and the pipeline before its dataset.
    std::unique_ptr<TMemoryDataset> ds;
    TppDBPipeline pipeline;
    TppReport rep;
};

TEST_F(DeviceTest, PrinterWritesThePdfSetForScriptModeAndHonoursTheDialog)
{
    const QString out = tmp.filePath(QStringLiteral("printer.pdf"));
    setPrinterToPdf(out);
    rep.setDeviceType(QStringLiteral("Printer"));

    int dialogs = 0;
    // Returning false from the hook is the user's cancel. It must lead neither to an exception nor
    // to an empty file, which the two checks after the print show.
    setPrintDialogHook([&](QPrinter&) {
        ++dialogs;
        return false;
    });
    EXPECT_NO_THROW(rep.Print()) << "cancelling the printer dialog is silent";
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(QFile::exists(out));

    setPrintDialogHook([&](QPrinter& p) {
        ++dialogs;
        // The range is chosen on the printer inside the dialog, so it must be read after the hook
        // returns. Pages 2 and 3 give a file of two pages whose first one carries the number P2.
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 3);
        return true;
    });
    rep.Print();
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(pdfPages(out), 2);
    EXPECT_TRUE(readPdf(out)[0].find(QStringLiteral("P2")));

    setPrintDialogHook(nullptr); // default: no dialog while the printer writes a file
    rep.setShowPrintDialog(false);
    rep.Print();
    // The full count also shows that the range 2 to 3 from the print before is not carried over to
    // the next one.
    EXPECT_EQ(pdfPages(out), int(rep.generate()->pages.size()));
}

// With SOURCE_DATE_EPOCH set, the same report printed again a while later is the same file, byte for
// byte, by the PDF device and by the printer that prints to a file, and it is dated as the variable
// says.
TEST_F(DeviceTest, TheSameReportPrintedAgainWithSourceDateEpochIsTheSameFile)
{
    // The variable is tied to a scope, so it is removed even when a fatal assertion leaves the
    // test early. Otherwise later tests in this process would print with the fixed date.
    struct Epoch {
        Epoch() { qputenv("SOURCE_DATE_EPOCH", "1767225599"); } // 2025-12-31 23:59:59 UTC
        ~Epoch() { qunsetenv("SOURCE_DATE_EPOCH"); }
    } epoch;
    const auto bytes = [](const QString& f) {
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    struct Route {
        const char* name;
        std::function<void(const QString&)> print;
    };
    const std::vector<Route> routes = {
        {"the PDF device",
            [this](const QString& path) {
                rep.setDeviceType(QStringLiteral("PDFFile"));
                rep.setTextFileName(path);
                rep.Print();
            }},
        {"the printer's file",
            [this](const QString& path) {
                setPrinterToPdf(path);
                rep.setDeviceType(QStringLiteral("Printer"));
                rep.setShowPrintDialog(false);
                rep.Print();
            }},
    };
    for (const Route& r : routes) {
        const QString first = tmp.filePath(QStringLiteral("first.pdf")), again = tmp.filePath(QStringLiteral("again.pdf"));
        r.print(first);
        QTest::qWait(1100); // past the second the clock would write
        r.print(again);
        // The helper returns nothing for a file it cannot open, and two missing files would
        // compare as equal. This check has to come first for the comparison to mean something.
        ASSERT_FALSE(bytes(first).isEmpty()) << r.name;
        EXPECT_EQ(bytes(first), bytes(again)) << r.name;
        EXPECT_EQ(pdfPages(first), int(rep.generate()->pages.size())) << r.name;
        expectReadersAccept(first);
        const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), first});
        // The date is the one from the variable, not the time of printing. Either spelling of UTC
        // is accepted, since it depends on the tool that reads the file.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("CreationDate:\\s+2025-12-31T23:59:59(Z|\\+00)")))) << r.name << "\n" << info.toStdString();
    }
}

TEST_F(DeviceTest, FailuresRaiseAndLeaveAnExistingFileAlone)
{
    EXPECT_THROW(rep.setDeviceType(QStringLiteral("Fax")), sys::Exception);
    rep.setDeviceType(QStringLiteral("PDFFile"));
    rep.setTextFileName(tmp.filePath(QStringLiteral("no/such/folder/out.pdf")));
    EXPECT_THROW(rep.Print(), sys::Exception);

    const QString out = tmp.filePath(QStringLiteral("keep.pdf"));
    {
        // The extra block closes the file, so its contents are on disk before the report tries to
        // replace it.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    rep.setTextFileName(out);
    int details = 0;
    rep.Band(QStringLiteral("det"))->setBeforePrint([&](QObject*) {
        // A body holds at most seven rows, so the twelfth comes after the first page has been
        // filled. The failure therefore strikes in the middle of the run, when a careless writer
        // would already have damaged the old file.
        if (++details == 12)
            throw sys::Exception(QStringLiteral("handler failed"));
    });
    EXPECT_THROW(rep.Print(), sys::Exception);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));
    EXPECT_FALSE(rep.Generating());

    setPrinterToPdf(tmp.filePath(QStringLiteral("no/such/folder/printer.pdf")));
    rep.Band(QStringLiteral("det"))->setBeforePrint(nullptr);
    rep.setDeviceType(QStringLiteral("Printer"));
    rep.setShowPrintDialog(false);
    EXPECT_THROW(rep.Print(), sys::Exception) << "a printer that cannot print raises";
}

// Esc while pages go to a file stops them: the user is told nothing (the silent abort), the old file stays
// byte for byte and no temporary file is left; closing the window does the same, and the window closes once
// the run has stopped. The same report then prints whole at once.
TEST_F(DeviceTest, EscOrClosingTheWindowWhilePagesAreWrittenLeavesTheOldFile)
{
    struct Route {
        const char* name;
        std::function<void(TppReport&, const QString&)> write;
    };
    const Route routes[] = {
        {"PDF device",
            [](TppReport& r, const QString& t) {
                r.setDeviceType(QStringLiteral("PDFFile"));
                r.setTextFileName(t);
                r.Print();
            }},
        {"printer writing the host's file",
            [](TppReport& r, const QString& t) {
                setPrinterToPdf(t);
                r.setDeviceType(QStringLiteral("Printer"));
                r.setShowPrintDialog(false);
                r.Print();
            }},
        {"archive device",
            [](TppReport& r, const QString& t) {
                r.setDeviceType(QStringLiteral("ArchiveFile"));
                r.setArchiveFileName(t);
                r.Print();
            }},
    };
    enum class Stop { Esc, CloseWindow };
    const QByteArray old = QByteArray("the old report, which must survive\n") + QByteArray(3000, 'z');
    for (const Route& route : routes) {
        for (const Stop stop : {Stop::Esc, Stop::CloseWindow}) {
            SCOPED_TRACE(std::string(route.name) + (stop == Stop::Esc ? ", Esc" : ", window closed"));
            // Each round has its own folder, so the list of entries taken after the stop can show
            // nothing but the old file or a leftover of this very run.
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("relatório velho.pdf"));
            filefaults::writeContents(target, old);
            QWidget window;
            window.show();
            int details = 0;
            rep.Band(QStringLiteral("det"))->setBeforePrint([&](QObject*) {
                // Stopping from inside the twelfth row's handler makes the moment exact. The count
                // is checked afterwards: a thirteenth call would mean that the layout went on
                // after the stop.
                if (++details != 12)
                    return;
                if (stop == Stop::Esc)
                    QTest::keyClick(&window, Qt::Key_Escape);
                else
                    window.close();
            });
            EXPECT_THROW(route.write(rep, target), sys::EAbort);
            EXPECT_EQ(details, 12) << "no page is laid out after the stop";
            EXPECT_EQ(filefaults::contents(target), old);
            EXPECT_EQ(filefaults::entries(dir.path()), QStringList{QStringLiteral("relatório velho.pdf")});
            EXPECT_FALSE(rep.Generating());
            // Closing the window during a run only takes effect later, and this turn of the event
            // loop lets it happen. After Esc the window has to stay open.
            QCoreApplication::processEvents();
            EXPECT_EQ(window.isVisible(), stop == Stop::Esc);

            // The handler refers to variables of this round, so it has to be removed before they
            // go out of scope. It is also what lets the second print run to its end.
            rep.Band(QStringLiteral("det"))->setBeforePrint(nullptr);
            route.write(rep, target);
            EXPECT_NE(filefaults::contents(target), old);
            setPrinterToPdf(QString());
        }
    }
}

// A long run goes in slices, and the event loop turns between them: while the rows are read, and while a
// group kept together over a hundred pages is placed. What happens there stops the run where it is: Esc,
// or a failure of a handler in a later slice, which reaches the caller as it was thrown. The old file stays.
TEST_F(DeviceTest, ALongRunTurnsTheEventLoopBetweenItsSlicesAndStopsThere)
{
    useOneLongDay();
    // Rows are counted by the detail handler and pages by the page footer's. While fewer than
    // kLongDay rows have been seen, a turn of the loop counts as reading, afterwards as placing.
    // This works because the whole day is one kept-together group, which is read to its end before
    // its pages are placed.
    int rowsRead = 0, footers = 0, turnsReading = 0, turnsPlacing = 0;
    std::function<void()> onTurn, onFooter;
    rep.Band(QStringLiteral("ftr"))->setBeforePrint([&](QObject*) {
        ++footers;
        spend(2000);
        if (onFooter)
            onFooter();
    });
    QTimer turns; // a zero timer fires once for every turn of the event loop
    QObject::connect(&turns, &QTimer::timeout, [&] {
        ++(rowsRead < kLongDay ? turnsReading : turnsPlacing);
        if (onTurn)
            onTurn();
    });
    turns.start(0);
    QWidget window;
    window.show();
    const QString target = tmp.filePath(QStringLiteral("relatório longo.pdf"));
    const QByteArray old("the old statement\n");
    auto print = [&] {
        // The counters start anew with each print and the old file is written again, so every
        // scenario below can be judged by itself.
        rowsRead = footers = turnsReading = turnsPlacing = 0;
        filefaults::writeContents(target, old);
        rep.setDeviceType(QStringLiteral("PDFFile"));
        rep.setTextFileName(target);
        rep.Print();
    };
    auto detail = [&](std::function<void()> atRow) {
        // The row action is captured by value because it is a parameter that ends with this call,
        // while the handler runs later. At 300 microseconds a row, 700 rows take at least 0.21
        // seconds, time for more than one slice.
        rep.Band(QStringLiteral("det"))->setBeforePrint([&rowsRead, atRow](QObject*) {
            ++rowsRead;
            spend(300);
            if (atRow)
                atRow();
        });
    };

    detail(nullptr);
    print();
    EXPECT_GE(turnsReading, 2);
    EXPECT_GE(turnsPlacing, 2);
    // A body holds seven rows of 5 mm, so 700 rows alone fill 100 pages; the group footers only
    // add to that.
    EXPECT_GE(footers, 100);
    EXPECT_EQ(pdfPages(target), footers);
    expectReadersAccept(target);
    const int pages = footers;

    SCOPED_TRACE("Esc while the group is placed");
    int footersAtEsc = -1;
    onTurn = [&] {
        // The timer raises its count before calling this, so the key arrives in the second turn of
        // the placing phase, between two slices and not inside a handler. The second condition
        // keeps it to a single key press.
        if (turnsPlacing == 2 && footersAtEsc < 0) {
            footersAtEsc = footers;
            QTest::keyClick(&window, Qt::Key_Escape);
        }
    };
    EXPECT_THROW(print(), sys::EAbort);
    EXPECT_EQ(rowsRead, kLongDay);
    EXPECT_GE(footersAtEsc, 0);
    EXPECT_LE(footers, footersAtEsc + 1) << "no page after Esc but the one being filled";
    // Compares with the full run printed before, so the stop is shown to have really cut the run
    // short and not merely to have been reported at its end.
    EXPECT_LT(footers, pages);
    EXPECT_EQ(filefaults::contents(target), old);
    EXPECT_FALSE(rep.Generating());
    onTurn = nullptr;

    // A handler's failure after the event loop has turned: while the rows are read, and in the middle of
    // placing the group, two steps deeper.
    for (const bool whilePlacing : {false, true}) {
        SCOPED_TRACE(whilePlacing ? "a page footer's handler fails while the group is placed" : "a detail handler fails while rows are read");
        const QString message = whilePlacing ? QStringLiteral("O rodapé 50 falhou.") : QStringLiteral("A linha 400 falhou.");
        int turnsAtFailure = -1;
        const auto fail = [&] {
            // Records how often the loop had turned by then. At least one turn is demanded below,
            // which shows that the exception starts in a later slice and still has to find its way
            // back to the caller of Print().
            turnsAtFailure = whilePlacing ? turnsPlacing : turnsReading;
            throw sys::Exception(message);
        };
        detail([&] {
            if (!whilePlacing && rowsRead == 400)
                fail();
        });
        onFooter = [&] {
            if (whilePlacing && footers == 50)
                fail();
        };
        try {
            print();
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const sys::Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_GE(turnsAtFailure, 1);
        EXPECT_EQ(rowsRead, whilePlacing ? kLongDay : 400);
        // A failure at row 400 leaves no footer printed, since no page is placed before the group
        // has been read. In the other case all rows have been read and the fiftieth footer is the
        // last one reached.
        EXPECT_EQ(footers, whilePlacing ? 50 : 0);
        EXPECT_EQ(filefaults::contents(target), old);
        EXPECT_FALSE(rep.Generating());
        EXPECT_EQ(filefaults::entries(tmp.path()), QStringList{QStringLiteral("relatório longo.pdf")});
    }
}

// The application quitting while pages are laid out ends every event loop, the run's own too: the run stops
// as on Esc, in the silent abort, and the old file stays. In a child process, whose application stays quit.
TEST_F(DeviceTest, TheApplicationQuittingStopsALongRun)
{
    // In this style the test program is started again for the child instead of being forked as it
    // stands, which matters once Qt has threads running. The fixture is therefore set up afresh in
    // the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [this] {
        useOneLongDay();
        int rowsRead = 0;
        rep.Band(QStringLiteral("det"))->setBeforePrint([&](QObject*) {
            ++rowsRead;
            spend(300);
        });
        const QString target = tmp.filePath(QStringLiteral("relatório.pdf"));
        filefaults::writeContents(target, "old");
        rep.setDeviceType(QStringLiteral("PDFFile"));
        rep.setTextFileName(target);
        // The rows cost at least 0.21 seconds in all, so a quit after 60 milliseconds falls while
        // they are being read. It can only fire because the run itself turns the event loop.
        QTimer::singleShot(60, [] { QCoreApplication::exit(0); });
        bool aborted = false;
        try {
            rep.Print();
        } catch (const sys::EAbort&) {
            aborted = true;
        }
        // The death test matches its pattern against the standard error output, so the result has
        // to be written there. The other values tell which condition failed when the exit code is
        // not 0.
        std::fprintf(stderr, "aborted %d, rows %d, old file %d, generating %d\n", aborted, rowsRead,
            filefaults::contents(target) == "old", rep.Generating());
        std::exit(aborted && rowsRead < kLongDay && filefaults::contents(target) == "old" && !rep.Generating() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "aborted 1");
}

// Every way the engine writes a PDF file: the PDF device, the printer writing a file (the host's script
// mode, or "print to file" chosen in the printer dialog), the viewer's pages printed, and laid-out pages
// written directly.
struct PdfRoute {
    const char* name;
    // A route may leave the printer's file or the dialog hook set when it returns or throws.
    // Whoever calls it has to clear both before the next route.
    std::function<void(TppReport& rep, const QString& target)> write;
};

// Each route through Print() or printDocument() sets its own dialog flag, so an earlier route's
// choice does not carry over. The last two lay the pages out first and write them as a separate
// step.
std::vector<PdfRoute> pdfRoutes()
{
    return {
        {"PDF device",
            [](TppReport& rep, const QString& target) {
                rep.setDeviceType(QStringLiteral("PDFFile"));
                rep.setTextFileName(target);
                rep.Print();
            }},
        {"printer writing the host's file",
            [](TppReport& rep, const QString& target) {
                setPrinterToPdf(target);
                rep.setDeviceType(QStringLiteral("Printer"));
                rep.setShowPrintDialog(false);
                rep.Print();
            }},
        {"print to file chosen in the dialog",
            [](TppReport& rep, const QString& target) {
                // The target is captured by value because the hook is stored and may be called
                // after the route's own reference has ended.
                setPrintDialogHook([target](QPrinter& p) {
                    p.setOutputFileName(target);
                    return true;
                });
                rep.setDeviceType(QStringLiteral("Printer"));
                rep.setShowPrintDialog(true);
                rep.Print();
            }},
        {"viewer's pages printed to a file",
            [](TppReport& rep, const QString& target) {
                const auto doc = rep.generate();
                setPrinterToPdf(target);
                rep.setShowPrintDialog(false);
                rep.printDocument(*doc);
            }},
        {"laid-out pages written", [](TppReport& rep, const QString& target) { writePdf(*rep.generate(), target); }},
    };
}

TEST_F(DeviceTest, EveryPdfRouteReplacesAnExistingFileWholeAndKeepsItsPermissions)
{
    const int pages = int(rep.generate()->pages.size());
    ASSERT_GE(pages, 3);
    for (const PdfRoute& route : pdfRoutes()) {
        SCOPED_TRACE(route.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("relatório de março.pdf"));
        // Were the old file overwritten in place, its longer tail of x would remain after the new
        // contents. The check that the file ends with the PDF end mark would then fail.
        filefaults::writeContents(target, QByteArray(100000, 'x')); // longer than the new file
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        ASSERT_TRUE(QFile::setPermissions(target, mode));

        route.write(rep, target);

        EXPECT_EQ(pdfPages(target), pages);
        EXPECT_TRUE(filefaults::contents(target).trimmed().endsWith("%%EOF"));
        const auto notUser = QFileDevice::Permissions(0x7077); // the "user" bits depend on who runs the test
        EXPECT_EQ(QFile::permissions(target) & notUser, mode & notUser);
        EXPECT_EQ(filefaults::entries(dir.path()), QStringList{QStringLiteral("relatório de março.pdf")});
        setPrinterToPdf(QString());
        setPrintDialogHook(nullptr);
    }
}

// A write that cannot complete, or a target that must not be replaced, raises an error that names the
// file, and leaves the folder as it was: the old file byte for byte, and no temporary file.
TEST_F(DeviceTest, EveryPdfRouteFailsWithoutTouchingTheOldFile)
{
    // The targets differ in what stands in the way: a good file that only the write can fail on, a
    // file that may not be written, a folder in the file's place, and a path whose folder does not
    // exist.
    enum class Target { OldFile, ReadOnlyOldFile, Folder, InMissingFolder };
    struct Fault {
        const char* name;
        Target target;
        const char* expectReason; // part of the message
        bool limitFileSize; // a full disk while the file is written
    };
    const Fault faults[] = {
        {"full disk", Target::OldFile, "", true},
        {"read-only file", Target::ReadOnlyOldFile, "read-only", false},
        {"a folder", Target::Folder, "folder", false},
        {"a missing folder", Target::InMissingFolder, "does not exist", false},
    };
    const QByteArray old = QByteArray("%PDF-1.4 the old report, which must survive\n") + QByteArray(3000, 'z');
    for (const PdfRoute& route : pdfRoutes()) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(route.name) + ", " + fault.name);
            QTemporaryDir dir;
            QString target = dir.filePath(QStringLiteral("relatório velho.pdf"));
            switch (fault.target) {
            case Target::OldFile:
                filefaults::writeContents(target, old);
                break;
            case Target::ReadOnlyOldFile:
                filefaults::writeContents(target, old);
                // On Unix a rename in a writable folder succeeds even over a read-only file. A
                // writer that replaces files this way has to look at the target's own permissions,
                // and this case fails if it does not.
                ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
                break;
            case Target::Folder:
                target = dir.filePath(QStringLiteral("pasta"));
                ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
                filefaults::writeContents(target + QStringLiteral("/dentro.txt"), old);
                break;
            case Target::InMissingFolder:
                target = dir.filePath(QStringLiteral("falta/novo.pdf"));
                break;
            }
            // The picture of the folder is taken after the target has been prepared and before the
            // route runs, so any temporary file left behind shows up as a difference.
            const QStringList before = filefaults::entries(dir.path());

            QString message;
            {
                // The limit covers only the route's own write. The old file is over 3000 bytes,
                // more than the 2048 allowed, so it has to be written before the limit is set.
                std::optional<filefaults::FileSizeLimit> limit;
                if (fault.limitFileSize) {
                    limit.emplace(2048); // the report's PDF is several times larger
                    ASSERT_TRUE(limit->active());
                }
                try {
                    route.write(rep, target);
                } catch (const sys::Exception& e) {
                    message = e.Message();
                }
            }
            setPrinterToPdf(QString());
            setPrintDialogHook(nullptr);

            // The message stays empty when nothing was thrown, so this is the check that the route
            // failed at all. The other checks tell whether it failed in the right way.
            EXPECT_FALSE(message.isEmpty()) << "the failure must raise";
            EXPECT_TRUE(message.contains(target)) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(fault.expectReason))) << message.toStdString();
            EXPECT_EQ(filefaults::entries(dir.path()), before);
            EXPECT_TRUE(filefaults::unchanged(target, old));
            EXPECT_FALSE(rep.Generating());
        }
    }
}

// The callbacks are set before the report runs, because the first status is expected while page 1
// is still being made. Page numbers outside the document are clamped: 99 goes to the last page and
// 0 to the first.
TEST_F(DeviceTest, ViewerNavigatesClampsAndReportsStatusAndPages)
{
    TppViewer viewer;
    viewer.resize(400, 250);
    viewer.show();
    viewer.setReport(&rep);
    QStringList statuses;
    std::vector<int> pagesShown;
    viewer.setOnStatusChange([&](QObject*) { statuses << viewer.Status(); });
    viewer.setOnPageChange([&](QObject*) { pagesShown.push_back(viewer.AbsolutePageNo()); });
    rep.PrintToDevices();
    const int count = viewer.PageCount();
    ASSERT_GE(count, 3);
    EXPECT_EQ(viewer.AbsolutePageNo(), 1);
    EXPECT_EQ(statuses.first(), QStringLiteral("Gerando página 1..."));
    EXPECT_EQ(viewer.Status(), QStringLiteral("Página 1 de %1").arg(count));
    viewer.GotoPage(3);
    EXPECT_EQ(viewer.AbsolutePageNo(), 3);
    EXPECT_EQ(viewer.Status(), QStringLiteral("Página 3 de %1").arg(count));
    viewer.GotoPage(99);
    EXPECT_EQ(viewer.AbsolutePageNo(), count);
    viewer.GotoPage(0);
    EXPECT_EQ(viewer.AbsolutePageNo(), 1);
    viewer.NextPage();
    viewer.NextPage();
    viewer.PriorPage();
    // From page 1, two steps forward and one back lead to page 2.
    EXPECT_EQ(viewer.AbsolutePageNo(), 2);
    viewer.LastPage();
    EXPECT_EQ(viewer.AbsolutePageNo(), count);
    viewer.FirstPage();
    EXPECT_EQ(pagesShown.back(), 1);

    // Zoom: a percentage shows the page at that size; the scroll range is the content's extent.
    viewer.setZoomPercentage(150);
    auto* box = viewer.ScrollBox();
    // The page's height in screen pixels at 150 percent. At 96 dots per inch it is 60 x 96 / 25.4
    // x 1.5, which rounds to 340; the scroll range is expected to be 60 pixels more than the page.
    const int pageH = int(std::lround(60 * viewer.logicalDpiY() / 25.4 * 1.5)); // the 60 mm page
    EXPECT_NEAR(box->VertScrollBar().Range(), pageH + 60, 2);
    box->VertScrollBar().setPosition(100000);
    // A position is the top of the visible part, so the largest one is the range less the visible
    // height. Values beyond either end are clamped and not refused.
    EXPECT_EQ(box->VertScrollBar().Position(), box->VertScrollBar().Range() - box->ClientHeight());
    box->VertScrollBar().setPosition(-5);
    EXPECT_EQ(box->VertScrollBar().Position(), 0);
    viewer.setZoomSetting(TppViewer::zsPageWidth);
    // Fitted to the width, the content is as wide as the visible area, so nothing is left to
    // scroll sideways.
    EXPECT_NEAR(box->HorzScrollBar().Range(), box->ClientWidth(), 2);
}

TEST_F(ReportTest, TheLayoutWritesWithTheSettingsItIsGiven)
{
    // Numbers past 32 bits, a half cent, a negative and a date; the application's settings are Brazil's.
    auto ds = std::make_unique<TMemoryDataset>();
    ds->addField(QStringLiteral("VALOR"), TFieldType::ftFloat);
    ds->addField(QStringLiteral("DIA"), TFieldType::ftDate);
    ds->appendRow({4294967296.005, QDate(2024, 2, 29)});
    ds->appendRow({-1234567.5, QDate(1999, 12, 31)});
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    rep.setDesign(design(R"({"name": "fmt", "page": {"paper": "Custom", "width": 100, "height": 60, "margins": 5},
      "bands": [{"type": "detail", "height": 5, "elements": [
        {"type": "dbText", "field": "VALOR", "x": 0, "y": 0, "w": 40, "h": 4, "format": "#,##0.00"},
        {"type": "dbText", "field": "VALOR", "x": 40, "y": 0, "w": 30, "h": 4},
        {"type": "dbText", "field": "DIA", "x": 70, "y": 0, "w": 20, "h": 4}]}]})"));
    rep.setDataPipeline(&pipeline);

    // The comma and the point in a format such as #,##0.00 mark places and are not printed as
    // such; the settings supply the characters. The slash in a date format works alike, so
    // yyyy/mm/dd with a dash as separator gives 2024-02-29.
    sys::TFormatSettings us;
    us.DecimalSeparator = QLatin1Char('.');
    us.ThousandSeparator = QLatin1Char(',');
    us.DateSeparator = QLatin1Char('-');
    us.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    struct Case {
        // Without a value the report is left as it is and has to follow the application's
        // settings. That case must come first, because nothing in the loop takes the given
        // settings away from the report again.
        std::optional<sys::TFormatSettings> given;
        QStringList texts;
    } cases[] = {
        {std::nullopt,
            {QStringLiteral("4.294.967.296,01"), QStringLiteral("4294967296,005"), QStringLiteral("29/02/2024"), QStringLiteral("-1.234.567,50"),
                QStringLiteral("-1234567,5"), QStringLiteral("31/12/1999")}},
        {us,
            {QStringLiteral("4,294,967,296.01"), QStringLiteral("4294967296.005"), QStringLiteral("2024-02-29"), QStringLiteral("-1,234,567.50"),
                QStringLiteral("-1234567.5"), QStringLiteral("1999-12-31")}},
    };
    for (const Case& c : cases) {
        if (c.given)
            rep.setFormatSettings(*c.given);
        // The same report and dataset run twice. A run leaves the dataset at its end, so the
        // second one has to go back to the first row to give both rows again.
        const auto doc = rep.generate();
        ASSERT_EQ(doc->pages.size(), 1u);
        EXPECT_EQ(doc->pages[0].texts(), c.texts);
    }
    EXPECT_EQ(vcl::FormatSettings().DecimalSeparator, QLatin1Char(',')) << "the application's settings stay as they were";
}

} // namespace
