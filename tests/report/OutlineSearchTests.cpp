// The outline the layout builds from a design's groups, the text search over laid-out pages, and the
// viewer's side panes. Expected values come from the PDF as pdftotext reads it, and the search's folding
// is checked against Python's own Unicode tables.
#include "Helpers.h"

#include "lang/SiLang.h"
#include "report/Language.h"
#include "report/Search.h"
#include "report/Viewer.h"
#include "report/ViewerPanes.h"

#include <QApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace report;
using namespace testutil;

namespace {

// A small page (printable 120 x 70 mm): a few orders fill it. The date prints in its group header, the
// order on each of its rows; both groups keep together, so a group that does not fit moves to the next
// page and its outline node must move with it.
const char* kDesign = R"({
 "name": "rptOutline",
 "page": {"paper": "Custom", "width": 130, "height": 80, "margins": 5},
 "font": {"family": "Arial", "size": 8},
 "groups": [{"name": "grpData", "field": "DATA", "keepTogether": true},
            {"name": "grpOrdem", "field": "ORDEM", "keepTogether": true}],
 "bands": [
  {"type": "pageHeader", "height": 10, "elements": [
     {"type": "label", "name": "lblEmpresa", "caption": "Empresa:", "x": 0, "y": 0, "w": 14, "h": 5, "font": {"italic": true}},
     {"type": "label", "name": "lblNome", "caption": "1 - AÇOUGUE SÃO JOÃO", "x": 16, "y": 0, "w": 80, "h": 5}]},
  {"type": "groupHeader", "group": "grpData", "height": 5, "elements": [
     {"type": "dbText", "field": "DATA", "format": "dd/mm/yyyy", "x": 0, "y": 0, "w": 25, "h": 4, "font": {"bold": true}}]},
  {"type": "detail", "height": 5, "elements": [
     {"type": "dbText", "field": "ORDEM", "x": 0, "y": 0, "w": 25, "h": 4},
     {"type": "dbText", "field": "NOME", "x": 27, "y": 0, "w": 50, "h": 4},
     {"type": "dbText", "field": "VALOR", "format": "#,##0.00", "x": 80, "y": 0, "w": 30, "h": 4, "align": "right"}]},
  {"type": "groupFooter", "group": "grpOrdem", "height": 5, "elements": [
     {"type": "label", "caption": "Total Ordem", "x": 27, "y": 0, "w": 30, "h": 4},
     {"type": "calc", "field": "VALOR", "reset": "grpOrdem", "format": "#,##0.00", "x": 80, "y": 0, "w": 30, "h": 4, "align": "right"}]},
  {"type": "pageFooter", "height": 5, "elements": [
     {"type": "systemVariable", "variable": "pageNo", "format": "'Pag. '0", "x": 90, "y": 0, "w": 30, "h": 4, "align": "right"}]}
 ]})";

const QString kNames[] = {QStringLiteral("José Ávila"), QStringLiteral("JOSE AVILA"), QStringLiteral("Maria da Conceição"), QStringLiteral("João Müller & Cia"),
    QStringLiteral("Frigorífico São João"), QStringLiteral("Ângela Straße")};

class OutlineSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        brazilianSettings();
        ds.addField(QStringLiteral("DATA"), TFieldType::ftDate);
        ds.addField(QStringLiteral("ORDEM"), TFieldType::ftInteger);
        ds.addField(QStringLiteral("NOME"), TFieldType::ftString);
        ds.addField(QStringLiteral("VALOR"), TFieldType::ftFloat);
        // Orders past 32 bits, one to five rows each, over three slaughter dates.
        qint64 order = 4294967290LL;
        int n = 0;
        for (int day : {1, 2, 29}) {
            for (int o = 0; o < 6; ++o) {
                ++order;
                const int rowsOfOrder = 1 + (o * 3 + day) % 5;
                for (int r = 0; r < rowsOfOrder; ++r, ++n)
                    ds.appendRow({QDate(2024, 2, day), order, kNames[size_t(n) % 6], 1234.565 + n});
            }
        }
        pipeline.setDataSet(&ds);
        rep.setDesign(parseDesign(QByteArray(kDesign), QStringLiteral("outline")));
        rep.setDataPipeline(&pipeline);
    }

    QString pdfOf(const TppDocument& doc)
    {
        const QString path = tmp.filePath(QStringLiteral("out.pdf"));
        writePdf(doc, path);
        return path;
    }

    TMemoryDataset ds;
    TppDBPipeline pipeline;
    TppReport rep;
    QTemporaryDir tmp;
};

TEST_F(OutlineSearchTest, OutlineHasEveryPageAndEveryGroupValueOnThePageItStartsInOrder)
{
    const auto doc = rep.generate();
    ASSERT_GE(doc->pages.size(), 4u);

    // What the reader sees: every page, then each date and order the first time it prints, on that page.
    static const QRegularExpression dateRe(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$")), orderRe(QStringLiteral("^\\d{10}$"));
    std::vector<TppOutlineNode> expected;
    QSet<QString> seen;
    const auto pages = readPdf(pdfOf(*doc));
    ASSERT_EQ(pages.size(), doc->pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        expected.push_back({TppOutlineNode::Page, 0, int(p + 1), QStringLiteral("Página %1").arg(p + 1)});
        auto words = pages[p].words; // top to bottom, each line left to right
        std::stable_sort(words.begin(), words.end(),
            [](const PdfWord& a, const PdfWord& b) { return std::lround(a.yMax) != std::lround(b.yMax) ? a.yMax < b.yMax : a.xMin < b.xMin; });
        for (const PdfWord& word : words) {
            const QString& w = word.text;
            const bool date = dateRe.match(w).hasMatch(), order = orderRe.match(w).hasMatch();
            if ((date || order) && !seen.contains(w)) {
                seen.insert(w);
                expected.push_back({TppOutlineNode::Group, quint8(date ? 1 : 2), int(p + 1), w});
            }
        }
    }
    ASSERT_EQ(seen.size(), 3 + 18) << "every date and order printed";
    ASSERT_EQ(doc->outline.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& a = doc->outline[i];
        const auto& e = expected[i];
        EXPECT_TRUE(a.kind == e.kind && a.level == e.level && a.page == e.page && a.text == e.text)
            << "node " << i << ": " << a.text.toStdString() << " level " << int(a.level) << " page " << a.page << ", expected " << e.text.toStdString()
            << " level " << int(e.level) << " page " << e.page;
    }
    // Some group moved whole to the next page: its node is on the page it moved to.
    bool moved = false;
    for (size_t i = 1; i < doc->outline.size(); ++i)
        moved |= doc->outline[i].kind == TppOutlineNode::Group && doc->outline[i - 1].kind == TppOutlineNode::Page && doc->outline[i].level == 2;
    EXPECT_TRUE(moved) << "the fixture must make an order start a page";
}

// The PDF's outline as pypdf reads it: "depth page title" for each entry, in order.
QStringList pdfOutline(const QString& pdf)
{
    const Ran r = runAll(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, pypdf\n"
                           "r = pypdf.PdfReader(sys.argv[1])\n"
                           "def walk(items, depth):\n"
                           "    for it in items:\n"
                           "        if isinstance(it, list): walk(it, depth + 1)\n"
                           "        else: sys.stdout.buffer.write(f'{depth} {r.get_destination_page_number(it) + 1} {it.title}\\n'.encode())\n"
                           "walk(r.outline, 0)\n"),
            pdf});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The same, from the laid-out document: a node's parent is the nearest earlier node of a smaller level.
QStringList outlineOf(const TppDocument& doc)
{
    QStringList out;
    std::vector<int> open; // levels on the path from the root
    for (const TppOutlineNode& n : doc.outline) {
        while (!open.empty() && open.back() >= n.level)
            open.pop_back();
        out << QStringLiteral("%1 %2 %3").arg(open.size()).arg(n.page).arg(n.text);
        open.push_back(n.level);
    }
    return out;
}

TEST_F(OutlineSearchTest, ThePdfOffersTheOutlineAsItsBookmarks)
{
    const auto doc = rep.generate();
    ASSERT_GE(doc->outline.size(), 20u);
    const QString pdf = pdfOf(*doc);
    expectReadersAccept(pdf);
    EXPECT_EQ(pdfOutline(pdf).join(QLatin1Char('\n')).toStdString(), outlineOf(*doc).join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(run(QStringLiteral("mutool"), {QStringLiteral("show"), pdf, QStringLiteral("outline")}).contains(QStringLiteral("4294967291")));
}

TEST_F(OutlineSearchTest, OutlineOfAGroupWithoutItsFieldPrintedUsesTheFieldsOwnTextAndNoGroupsMeansOnlyPages)
{
    TReportDesign d = parseDesign(QByteArray(kDesign), QStringLiteral("outline"));
    d.bands[1].elements.clear(); // the date prints nowhere: its node reads as the date's short text
    rep.setDesign(d);
    auto doc = rep.generate();
    ASSERT_GE(doc->outline.size(), 2u);
    EXPECT_EQ(doc->outline[1].text, QStringLiteral("01/02/2024"));
    EXPECT_EQ(doc->outline[2].text, QStringLiteral("4294967291"));

    d.groups.clear();
    d.bands.erase(std::remove_if(d.bands.begin(), d.bands.end(),
                      [](const TBandDesign& b) { return b.kind == TBandKind::GroupHeader || b.kind == TBandKind::GroupFooter; }),
        d.bands.end());
    rep.setDesign(d);
    doc = rep.generate();
    ASSERT_EQ(doc->outline.size(), doc->pages.size());
    for (size_t i = 0; i < doc->outline.size(); ++i)
        EXPECT_EQ(doc->outline[i].page, int(i + 1));
    // Without groups the PDF's bookmarks are its pages.
    const QStringList bookmarks = pdfOutline(pdfOf(*doc));
    ASSERT_EQ(bookmarks.size(), qsizetype(doc->pages.size()));
    EXPECT_EQ(bookmarks.back().toStdString(), QStringLiteral("0 %1 Página %1").arg(doc->pages.size()).toStdString());
}

// Python folds the PDF's text on its own (NFKD, combining marks dropped, casefold, blanks collapsed)
// and counts each query per page.
std::vector<std::vector<int>> pythonCounts(const QString& pdf, const QStringList& queries)
{
    const QString layout = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QTemporaryDir dir;
    QFile t(dir.filePath(QStringLiteral("text")));
    EXPECT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(layout.toUtf8());
    t.close();
    const char* script = R"py(
import sys, json, unicodedata, re
def fold(s):
    s = unicodedata.normalize('NFKD', s)
    s = ''.join(c for c in s if not unicodedata.category(c).startswith('M'))
    return re.sub(r'\s+', ' ', s.casefold()).strip()
pages = open(sys.argv[1], encoding='utf-8').read().split('\f')
if pages and not pages[-1].strip(): pages = pages[:-1]
out = []
for q in json.loads(sys.argv[2]):
    fq = fold(q)
    out.append([fold(p).count(fq) for p in pages])
print(json.dumps(out))
)py";
    QJsonArray qa;
    for (const QString& q : queries)
        qa.append(q);
    const QString json = run(QStringLiteral("python3"),
        {QStringLiteral("-c"), QString::fromUtf8(script), t.fileName(), QString::fromUtf8(QJsonDocument(qa).toJson(QJsonDocument::Compact))});
    std::vector<std::vector<int>> counts;
    for (const auto& row : QJsonDocument::fromJson(json.toUtf8()).array()) {
        counts.emplace_back();
        for (const auto& v : row.toArray())
            counts.back().push_back(v.toInt());
    }
    EXPECT_EQ(counts.size(), size_t(queries.size())) << json.toStdString();
    return counts;
}

TEST_F(OutlineSearchTest, SearchFindsWhatIsPrintedAcrossTextsIgnoringCaseAndAccents)
{
    const auto doc = rep.generate();
    const QStringList queries = {
        QStringLiteral("sao joao"), // accents and case
        QStringLiteral("Empresa: 1 - açougue"), // a caption and its value: two texts of one line
        QStringLiteral("jose avila"), // "José Ávila" and "JOSE AVILA"
        QStringLiteral("CONCEICAO"),
        QStringLiteral("angela strasse"), // ß folds to ss
        QStringLiteral("müller   &  cia"), // blanks of any width
        QStringLiteral("1.234,57"), // a value as printed, rounding included
        QStringLiteral("4294967301"), // an order past 32 bits
        QStringLiteral("total ordem 3.7"), // a footer's caption and the start of its sum
        QStringLiteral("JOAO 4294967"), // the end of one line and the start of the next
        QStringLiteral("não está impresso"),
    };
    const auto expected = pythonCounts(pdfOf(*doc), queries);
    ASSERT_EQ(expected.size(), size_t(queries.size()));
    for (qsizetype q = 0; q < queries.size(); ++q) {
        TppTextSearch s;
        s.start(queries[q]);
        s.update(*doc);
        std::vector<int> perPage(doc->pages.size(), 0);
        for (const auto& h : s.hits())
            ++perPage[size_t(h.page)];
        EXPECT_EQ(perPage, expected[size_t(q)]) << queries[q].toStdString();
    }
    // The fixture has what the table means to cover.
    auto total = [&](int q) {
        int n = 0;
        for (int c : expected[size_t(q)])
            n += c;
        return n;
    };
    EXPECT_EQ(total(1), int(doc->pages.size()));
    EXPECT_GT(total(2), total(3));
    EXPECT_GT(total(4), 0);
    EXPECT_GT(total(6), 0);
    EXPECT_GT(total(8), 0);
    EXPECT_EQ(total(10), 0);
}

TEST_F(OutlineSearchTest, MarkedBoxesCoverTheOccurrencesWherePdftotextPlacesThem)
{
    const auto doc = rep.generate();
    const auto pages = readPdf(pdfOf(*doc));
    std::vector<int> first;
    // "SÃO JOÃO" in the header (the page's first occurrence): one box inside one text, from "SÃO" to "JOÃO".
    auto boxes = searchBoxes(*doc, doc->pages[0], foldForSearch(QStringLiteral("são joão")), &first);
    ASSERT_GE(boxes.size(), 1u);
    ASSERT_EQ(first.size(), boxes.size());
    const PdfWord* sao = pages[0].find(QStringLiteral("SÃO"));
    const PdfWord* joao = pages[0].find(QStringLiteral("JOÃO"));
    ASSERT_TRUE(sao && joao);
    ASSERT_LT(sao->yMin, 5 * kPtPerMm + 5) << "the header's words come first";
    EXPECT_NEAR(boxes[0].left() * kPtPerMm, sao->xMin, 0.6);
    EXPECT_NEAR(boxes[0].right() * kPtPerMm, joao->xMax, 0.6);
    EXPECT_LT(boxes[0].top() * kPtPerMm, sao->yMax);
    EXPECT_GT(boxes[0].bottom() * kPtPerMm, sao->yMin);

    // A phrase over two texts gets a box in each; every occurrence on the page is marked.
    boxes = searchBoxes(*doc, doc->pages[0], foldForSearch(QStringLiteral("empresa: 1")), &first);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(first, std::vector<int>({0}));
    const PdfWord* one = pages[0].find(QStringLiteral("1"));
    ASSERT_TRUE(one);
    EXPECT_NEAR(boxes[1].left() * kPtPerMm, one->xMin, 0.6);
    EXPECT_NEAR(boxes[1].right() * kPtPerMm, one->xMax, 0.6);

    TppTextSearch s;
    s.start(QStringLiteral("total ordem"));
    s.update(*doc);
    for (size_t p = 0; p < doc->pages.size(); ++p) {
        const auto onPage = std::count_if(s.hits().begin(), s.hits().end(), [&](const TppSearchHit& h) { return h.page == int(p); });
        EXPECT_EQ(long(searchBoxes(*doc, doc->pages[p], s.text(), &first).size()), long(onPage)) << "page " << p + 1;
        EXPECT_EQ(long(first.size()), long(onPage));
    }
}

TEST_F(OutlineSearchTest, ViewerGoesToNextAndPreviousOccurrenceWrappingAndSaysWhichOfHowMany)
{
    TppViewer viewer;
    viewer.resize(500, 400);
    viewer.show();
    viewer.setReport(&rep);
    rep.PrintToDevices();
    const auto doc = viewer.Document();
    ASSERT_TRUE(doc && doc->complete);

    TppTextSearch s;
    s.start(QStringLiteral("jose avila"));
    s.update(*doc);
    const auto& hits = s.hits();
    ASSERT_GE(hits.size(), 4u);
    ASSERT_NE(hits.front().page, hits.back().page);

    const int n = int(hits.size());
    for (int i = 0; i < n + 2; ++i) { // forward, once round and past the start
        ASSERT_TRUE(viewer.FindText(QStringLiteral("JOSÉ ÁVILA"), true));
        EXPECT_EQ(viewer.FoundIndex(), i % n);
        EXPECT_EQ(viewer.AbsolutePageNo(), hits[size_t(i % n)].page + 1);
        EXPECT_EQ(
            viewer.Status(), QStringLiteral("Página %1 de %2 - ocorrência %3 de %4").arg(viewer.AbsolutePageNo()).arg(doc->pages.size()).arg(i % n + 1).arg(n));
    }
    // Every occurrence of the page shown is marked, the current one among them.
    const auto onPage = std::count_if(hits.begin(), hits.end(), [&](const TppSearchHit& h) { return h.page == viewer.AbsolutePageNo() - 1; });
    EXPECT_EQ(long(viewer.ScrollBox()->highlights().size()), long(onPage));
    EXPECT_GE(viewer.ScrollBox()->currentHighlight(), 0);

    // Backward from the first wraps to the last.
    viewer.FirstPage();
    EXPECT_FALSE(viewer.FindText(QStringLiteral("<FindText>")));
    ASSERT_TRUE(viewer.FindText(QStringLiteral("jose avila"), false)); // looked for anew: nothing before page 1
    EXPECT_EQ(viewer.FoundIndex(), n - 1);
    EXPECT_EQ(viewer.AbsolutePageNo(), hits.back().page + 1);
    ASSERT_TRUE(viewer.FindText(QStringLiteral("jose avila"), false));
    EXPECT_EQ(viewer.FoundIndex(), n - 2);
    EXPECT_EQ(viewer.AbsolutePageNo(), hits[size_t(n - 2)].page + 1);

    // A text that is nowhere leaves the page and says so; no marks remain.
    const int page = viewer.AbsolutePageNo();
    EXPECT_FALSE(viewer.FindText(QStringLiteral("<FindText>")));
    EXPECT_EQ(viewer.AbsolutePageNo(), page);
    EXPECT_EQ(viewer.Status(), QStringLiteral("Página %1 de %2 - texto não encontrado").arg(page).arg(doc->pages.size()));
    EXPECT_TRUE(viewer.ScrollBox()->highlights().empty());
}

TEST_F(OutlineSearchTest, OutlinePaneNestsNodesAndAClickGoesToTheirPage)
{
    TppViewer viewer;
    TppOutlineView outline;
    outline.setViewer(&viewer);
    outline.resize(250, 600);
    outline.show();
    viewer.resize(500, 400);
    viewer.show();
    viewer.setReport(&rep);
    rep.PrintToDevices();
    const auto doc = viewer.Document();
    ASSERT_EQ(outline.topLevelItemCount(), int(doc->pages.size()));

    // The tree holds every node once, under the nearest earlier node of a smaller level.
    int items = 0;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* it, int depth) {
        const TppOutlineNode& n = doc->outline[size_t(items++)];
        EXPECT_EQ(it->text(0), n.text);
        EXPECT_EQ(TppOutlineView::pageOf(it), n.page);
        EXPECT_LE(depth, int(n.level));
        for (int c = 0; c < it->childCount(); ++c)
            walk(it->child(c), depth + 1);
    };
    for (int i = 0; i < outline.topLevelItemCount(); ++i)
        walk(outline.topLevelItem(i), 0);
    EXPECT_EQ(items, int(doc->outline.size()));

    // A click on an order that starts on a later page shows that page.
    const TppOutlineNode* later = nullptr;
    for (const auto& n : doc->outline)
        if (n.kind == TppOutlineNode::Group && n.level == 2 && n.page >= 3) {
            later = &n;
            break;
        }
    ASSERT_TRUE(later);
    const auto found = outline.findItems(later->text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    outline.expandAll();
    outline.scrollToItem(found[0]);
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualItemRect(found[0]).center());
    EXPECT_EQ(viewer.AbsolutePageNo(), later->page);
}

TEST(Thumbnails, OnlyThoseInViewAreDrawnTheShownPageIsMarkedAndAClickGoesToItsPage)
{
    // 3,000 pages laid out by hand: what matters is the strip, not the layout.
    auto doc = std::make_shared<TppDocument>();
    doc->page.width = 210;
    doc->page.height = 297;
    doc->fonts.push_back(TFontSpec());
    TppViewer viewer;
    viewer.resize(500, 400);
    viewer.show();
    TppThumbnailView strip;
    strip.setViewer(&viewer);
    strip.resize(140, 420);
    strip.show();
    viewer.beginDocument(*doc);
    for (int p = 1; p <= 3000; ++p) {
        TppPage page;
        page.pageNo = p;
        page.text = QStringLiteral("página %1").arg(p);
        TppPageItem it;
        it.x = 20;
        it.y = 30;
        it.w = 60;
        it.h = 5;
        it.length = quint32(page.text.size());
        page.items.push_back(it);
        viewer.addPage(*doc, std::make_shared<const TppPage>(std::move(page)));
    }
    doc->complete = true;
    viewer.endDocument(*doc);
    QApplication::processEvents();
    ASSERT_EQ(strip.model()->rowCount(), 3000);
    EXPECT_GT(strip.drawnCount(), 0);
    EXPECT_LT(strip.drawnCount(), 10) << "a thumbnail is drawn only when it comes into view";

    viewer.GotoPage(2500);
    QApplication::processEvents();
    EXPECT_EQ(strip.currentIndex().row(), 2499);
    EXPECT_TRUE(strip.viewport()->rect().intersects(strip.visualRect(strip.currentIndex())));
    EXPECT_LT(strip.drawnCount(), 20);

    const QModelIndex next = strip.model()->index(2500, 0);
    strip.scrollTo(next);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.visualRect(next).center());
    EXPECT_EQ(viewer.AbsolutePageNo(), 2501);
}

// The engine's own texts follow the dispatcher the module hands over: Portuguese as the system writes
// them, Spanish and English from the engine's table; a language chosen while a page shows changes the
// status at once, and a dispatcher that goes leaves Portuguese.
TEST(EngineTexts, TheViewerStatusAndTheThumbnailCaptionsFollowTheActiveLanguage)
{
    struct Case {
        int language;
        const char* generating; // nothing laid out yet
        const char* growing; // the first page of two shown, more to come
        const char* complete; // the second page of three
        const char* found; // the search's one match, on page 3
        const char* notFound;
        const char* stopped; // one page, the layout stopped
        const char* thumbnail; // the third thumbnail's caption
    };
    const Case cases[] = {
        {1, "Gerando página 1...", "Página 1 de 2...", "Página 2 de 3", "Página 3 de 3 - ocorrência 1 de 1", "Página 3 de 3 - texto não encontrado",
            "Página 1 de 1 (geração interrompida)", "Página 3"},
        {2, "Generando página 1...", "Página 1 de 2...", "Página 2 de 3", "Página 3 de 3 - coincidencia 1 de 1", "Página 3 de 3 - texto no encontrado",
            "Página 1 de 1 (generación interrumpida)", "Página 3"},
        {3, "Generating page 1...", "Page 1 of 2...", "Page 2 of 3", "Page 3 of 3 - match 1 of 1", "Page 3 of 3 - text not found",
            "Page 1 of 1 (generation stopped)", "Page 3"},
    };
    const auto page = [](int n, const QString& text) {
        TppPage p;
        p.pageNo = n;
        p.text = text;
        TppPageItem it;
        it.x = 20;
        it.y = 30;
        it.w = 60;
        it.h = 5;
        it.length = quint32(text.size());
        p.items.push_back(it);
        return p;
    };
    const auto newDocument = [] {
        auto doc = std::make_shared<TppDocument>();
        doc->page.width = 210;
        doc->page.height = 297;
        doc->fonts.push_back(TFontSpec());
        return doc;
    };
    auto dispatcher = std::make_unique<lang::TsiLangDispatcher>();
    TppLanguage::instance().setDispatcher(dispatcher.get());
    TppViewer viewer;
    viewer.resize(500, 400);
    TppThumbnailView strip;
    strip.setViewer(&viewer);
    for (const Case& c : cases) {
        dispatcher->setActiveLanguage(c.language);
        auto doc = newDocument();
        viewer.beginDocument(*doc);
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.generating)) << c.language;
        viewer.addPage(*doc, std::make_shared<const TppPage>(page(1, QStringLiteral("Frigorífico São João"))));
        viewer.addPage(*doc, std::make_shared<const TppPage>(page(2, QStringLiteral("Açougue"))));
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.growing)) << c.language;
        viewer.addPage(*doc, std::make_shared<const TppPage>(page(3, QStringLiteral("José Ávila"))));
        doc->complete = true;
        viewer.endDocument(*doc);
        viewer.GotoPage(2);
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.complete)) << c.language;
        ASSERT_TRUE(viewer.FindText(QStringLiteral("jose avila")));
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.found)) << c.language;
        EXPECT_FALSE(viewer.FindText(QStringLiteral("Straße")));
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.notFound)) << c.language;
        QApplication::processEvents();
        ASSERT_EQ(strip.model()->rowCount(), 3);
        EXPECT_EQ(strip.model()->index(2, 0).data(Qt::ToolTipRole).toString(), QString::fromUtf8(c.thumbnail)) << c.language;

        auto cut = newDocument();
        viewer.beginDocument(*cut);
        viewer.addPage(*cut, std::make_shared<const TppPage>(page(1, QStringLiteral("Maria da Conceição"))));
        viewer.endDocument(*cut);
        EXPECT_EQ(viewer.Status(), QString::fromUtf8(c.stopped)) << c.language;
    }

    // Chosen while a page shows: the status changes at once.
    dispatcher->setActiveLanguage(2);
    EXPECT_EQ(viewer.Status(), QStringLiteral("Página 1 de 1 (generación interrumpida)"));
    dispatcher.reset();
    EXPECT_EQ(viewer.Status(), QStringLiteral("Página 1 de 1 (geração interrompida)"));
    EXPECT_EQ(strip.model()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Página 1"));
}

} // namespace
