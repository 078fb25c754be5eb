// Lays out and writes to PDF a statement-like report of N pages through the report engine, and draws
// the same text items and lines straight onto a QPdfWriter (the floor). Each phase runs in a child
// process of its own, so that its peak memory (getrusage maxrss) is its own. The preview phase
// generates onto a shown viewer with its outline and thumbnail panes: the time until the first page is
// painted against the time for the whole report, then a text search over every page.
//
//   bench-report [--pages N]          runs every phase and prints times, ratio and peak memory
//   bench-report --sample FILE.pdf    writes a short sample report for a look
#include "report/Report.h"
#include "report/Viewer.h"
#include "report/ViewerPanes.h"
#include "sysutils/Format.h"

#include <QHBoxLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sys/resource.h>

using namespace report;

namespace {

// A landscape statement: header with logo, title, filter lines and column captions; a detail row of
// fourteen columns; order and date footers with sums; summary; footer with the date and the page.
const char* kDesign = R"({
 "name": "benchStatement",
 "documentName": "Report",
 "page": {"paper": "A4", "orientation": "landscape", "margins": 6.35},
 "font": {"family": "Arial", "size": 8},
 "groups": [{"name": "grpData", "field": "DATA_ABATE", "keepTogether": true},
            {"name": "grpOrdem", "field": "ID_ORDEM_COMPRA_GADO", "keepTogether": true}],
 "bands": [
  {"type": "pageHeader", "name": "ppHeaderBand", "height": 53.446, "elements": [
    {"type": "image", "name": "ppImage1", "x": 0.794, "y": 0.794, "w": 48.154, "h": 16.404},
    {"type": "label", "caption": "Demonstrativo de Frete - Compra de Matéria-Prima", "x": 147.380, "y": 10.846, "w": 135.467, "h": 6.6, "font": {"size": 16, "bold": true}, "align": "right"},
    {"type": "line", "x": 0, "y": 18.256, "w": 284.3},
    {"type": "line", "x": 0, "y": 46.057, "w": 284.3},
    {"type": "line", "x": 0, "y": 53.181, "w": 284.3},
    {"type": "label", "caption": "Empresa:", "x": 0, "y": 20.375, "w": 27, "h": 3.4, "font": {"italic": true}, "align": "right"},
    {"type": "label", "name": "ppLabel41", "caption": "1 - FRIGORÍFICO EXEMPLO S.A.", "x": 27.781, "y": 20.375, "autoSize": true, "h": 3.4, "font": {"italic": true}},
    {"type": "label", "caption": "Periodo:", "x": 0, "y": 28.312, "w": 27, "h": 3.4, "font": {"italic": true}, "align": "right"},
    {"type": "label", "name": "ppLabel34", "caption": "01/03/2024 a 31/03/2024", "x": 27.781, "y": 28.312, "autoSize": true, "h": 3.4, "font": {"italic": true}},
    {"type": "label", "caption": "ABT051", "x": 273.844, "y": 42.083, "w": 10.583, "h": 3.4, "font": {"bold": true}, "background": "silver"},
    {"type": "label", "caption": "Abate", "x": 67.469, "y": 46.570, "w": 64.823, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "center"},
    {"type": "label", "caption": "Transporte", "x": 136.531, "y": 46.572, "w": 137.054, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "center"},
    {"type": "line", "x": 67.469, "y": 49.742, "w": 64.823},
    {"type": "line", "x": 135.736, "y": 49.742, "w": 148.184},
    {"type": "label", "caption": "Data Abate", "x": 0.794, "y": 49.746, "w": 14.820, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "O.C.", "x": 17.477, "y": 49.746, "w": 12.438, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Fornecedor", "x": 30.678, "y": 49.746, "w": 34.660, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Cabeças", "x": 67.443, "y": 49.746, "w": 11.113, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Peso Vivo", "x": 79.350, "y": 49.746, "w": 14.023, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Peso Carcaça", "x": 94.431, "y": 49.746, "w": 17.727, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Valor Líquido", "x": 114.289, "y": 49.746, "w": 17.992, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Transportador", "x": 135.469, "y": 49.746, "w": 44.979, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Esp.", "x": 182.568, "y": 49.746, "w": 5.556, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Documento", "x": 189.174, "y": 49.746, "w": 15.346, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Série", "x": 205.587, "y": 49.746, "w": 6.877, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Cidade Origem", "x": 213.260, "y": 49.746, "w": 33.073, "h": 2.9, "font": {"size": 7, "bold": true}},
    {"type": "label", "caption": "Cabeças", "x": 247.138, "y": 49.746, "w": 15.346, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"},
    {"type": "label", "caption": "Valor", "x": 263.542, "y": 49.746, "w": 17.463, "h": 2.9, "font": {"size": 7, "bold": true}, "align": "right"}]},
  {"type": "groupHeader", "group": "grpData", "height": 0},
  {"type": "groupHeader", "group": "grpOrdem", "height": 0},
  {"type": "detail", "name": "ppDetailBand", "height": 2.646, "font": {"size": 6}, "elements": [
    {"type": "dbText", "name": "txtData", "field": "DATA_ABATE", "x": 0.794, "y": 0, "w": 14.813, "h": 2.6, "font": {"bold": true}},
    {"type": "dbText", "name": "txtOrdem", "field": "ID_ORDEM_COMPRA_GADO", "x": 17.477, "y": 0, "w": 12.438, "h": 2.6, "align": "right"},
    {"type": "dbText", "name": "txtFornecedor", "field": "NOME_FORNECEDOR", "x": 30.693, "y": 0, "w": 34.661, "h": 2.6},
    {"type": "dbText", "field": "QUANTIDADE_CABECA", "x": 67.447, "y": 0, "w": 11.113, "h": 2.6, "align": "right"},
    {"type": "dbText", "field": "PESO_VIVO", "x": 79.353, "y": 0, "w": 14.023, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "dbText", "field": "PESO_CARCACA", "x": 94.435, "y": 0, "w": 17.727, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "dbText", "field": "VALOR_LIQUIDO", "x": 114.292, "y": 0, "w": 17.992, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "dbText", "field": "NOME_TRANSPORTADOR", "x": 135.468, "y": 0, "w": 44.979, "h": 2.6},
    {"type": "dbText", "field": "ESPECIE", "x": 182.566, "y": 0, "w": 5.494, "h": 2.6},
    {"type": "dbText", "field": "NOTA_ENTRADA", "x": 189.173, "y": 0, "w": 15.299, "h": 2.6},
    {"type": "dbText", "field": "SERIE", "x": 205.580, "y": 0, "w": 6.819, "h": 2.6},
    {"type": "dbText", "field": "CIDADE_ORIGEM", "x": 213.251, "y": 0, "w": 33.073, "h": 2.6},
    {"type": "dbText", "field": "CABECAS_TRANSPORTE", "x": 247.139, "y": 0, "w": 15.342, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "dbText", "field": "VALOR_NOTA_FRETE", "x": 263.535, "y": 0, "w": 17.462, "h": 2.6, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpOrdem", "height": 5.556, "font": {"size": 6, "bold": true}, "elements": [
    {"type": "line", "x": 135.732, "y": 0.265, "w": 148.699},
    {"type": "calc", "field": "CABECAS_TRANSPORTE", "reset": "grpOrdem", "x": 247.121, "y": 0.8, "w": 15.342, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "calc", "field": "VALOR_NOTA_FRETE", "reset": "grpOrdem", "x": 263.526, "y": 0.8, "w": 17.462, "h": 2.6, "align": "right", "format": "#,##0.00"}]},
  {"type": "groupFooter", "group": "grpData", "height": 7.408, "font": {"size": 6, "bold": true}, "elements": [
    {"type": "line", "x": 0, "y": 0.265, "w": 284.3},
    {"type": "label", "caption": "Total Data Abate", "x": 0, "y": 1, "w": 30, "h": 3, "font": {"size": 7}},
    {"type": "calc", "field": "CABECAS_TRANSPORTE", "reset": "grpData", "x": 247.143, "y": 1, "w": 15.342, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "calc", "field": "VALOR_NOTA_FRETE", "reset": "grpData", "x": 263.531, "y": 1, "w": 17.462, "h": 2.6, "align": "right", "format": "#,##0.00"}]},
  {"type": "summary", "height": 5, "font": {"size": 6, "bold": true}, "elements": [
    {"type": "label", "caption": "Total Geral", "x": 0.529, "y": 1, "w": 30, "h": 3, "font": {"size": 7}},
    {"type": "calc", "field": "CABECAS_TRANSPORTE", "x": 247.134, "y": 1, "w": 15.342, "h": 2.6, "align": "right", "format": "#,##0.00"},
    {"type": "calc", "field": "VALOR_NOTA_FRETE", "x": 263.538, "y": 1, "w": 17.462, "h": 2.6, "align": "right", "format": "#,##0.00"}]},
  {"type": "pageFooter", "height": 5.027, "elements": [
    {"type": "line", "x": 0, "y": 0, "w": 284.3},
    {"type": "label", "caption": "BRIVANTA Software", "x": 2.117, "y": 0.8, "w": 40, "h": 3.4},
    {"type": "label", "name": "ppNomeUsuario", "caption": "USUARIO", "x": 132.821, "y": 0.8, "w": 40, "h": 3.4},
    {"type": "label", "caption": "Emissão:", "x": 224.103, "y": 0.8, "w": 15, "h": 3.4},
    {"type": "systemVariable", "variable": "printDateTime", "format": "dd/mm/yyyy h:nn", "x": 239.978, "y": 0.8, "w": 25, "h": 3.4},
    {"type": "label", "caption": "Pag.:", "x": 269.616, "y": 0.8, "w": 8, "h": 3.4},
    {"type": "systemVariable", "variable": "pageNo", "x": 270, "y": 0.8, "w": 11.787, "h": 3.4, "align": "right"}]}
 ]
})";

// Field order of the generated rows.
enum Col {
    // These values are column indexes. makeRows() fills a row by them and the handlers and the
    // floor read fields by them, so their order must stay the same as that of fields[] in
    // makeRows(). The name ID_ORDEM stands here for the field ID_ORDEM_COMPRA_GADO.
    DATA_ABATE,
    ID_ORDEM,
    NOME_FORNECEDOR,
    QUANTIDADE_CABECA,
    PESO_VIVO,
    PESO_CARCACA,
    VALOR_LIQUIDO,
    NOME_TRANSPORTADOR,
    ESPECIE,
    NOTA_ENTRADA,
    SERIE,
    CIDADE_ORIGEM,
    CABECAS_TRANSPORTE,
    VALOR_NOTA_FRETE,
    // The number of columns, 14, which sizes each generated row.
    NCOLS
};

// An order (3 rows and its footer) takes 13.5 mm of the 138.8 mm body: ten orders a page.
constexpr int kOrdersPerPage = 10;
// The sum behind the page size: 3 x 2.646 + 5.556 = 13.494 mm an order, so ten take 134.94 of the
// 138.827 mm body. The 3.887 mm left cannot hold the 7.408 mm footer of a date, so the engine's
// page count may differ from the pages asked for.
constexpr int kRowsPerOrder = 3;

// Builds pages x 10 orders of three rows, so 2000 pages give 60,000 rows. The rows come out sorted
// by date and then by order, as the design's two groups need: a group breaks when its field
// changes.
std::unique_ptr<TMemoryDataset> makeRows(int pages)
{
    auto ds = std::make_unique<TMemoryDataset>();
    // The names must match the field entries of kDesign, which the report looks up by name.
    const std::pair<const char*, TFieldType> fields[] = {{"DATA_ABATE", TFieldType::ftDate}, {"ID_ORDEM_COMPRA_GADO", TFieldType::ftInteger},
        {"NOME_FORNECEDOR", TFieldType::ftString}, {"QUANTIDADE_CABECA", TFieldType::ftInteger}, {"PESO_VIVO", TFieldType::ftFloat},
        {"PESO_CARCACA", TFieldType::ftFloat}, {"VALOR_LIQUIDO", TFieldType::ftFloat}, {"NOME_TRANSPORTADOR", TFieldType::ftString},
        {"ESPECIE", TFieldType::ftString}, {"NOTA_ENTRADA", TFieldType::ftInteger}, {"SERIE", TFieldType::ftString}, {"CIDADE_ORIGEM", TFieldType::ftString},
        {"CABECAS_TRANSPORTE", TFieldType::ftFloat}, {"VALOR_NOTA_FRETE", TFieldType::ftFloat}};
    for (const auto& [n, t] : fields)
        ds->addField(QString::fromLatin1(n), t);
    // The fixed seed gives every child process the same rows for the same number of pages, which
    // keeps the phases comparable. Adding, removing or moving a draw changes the rows that follow
    // it.
    std::mt19937 rng(42);
    // Both ends of each range are included. pick indexes the 50 names built below, and heads stays
    // above 0, which matters because a quantity above 0 is what marks the first row of an order.
    std::uniform_int_distribution<int> pick(0, 49), heads(10, 60), money(1000, 90000);
    QStringList suppliers, carriers, cities;
    for (int i = 0; i < 50; ++i) {
        suppliers << QStringLiteral("FORNECEDOR %1 AGROPECUARIA LTDA").arg(i);
        carriers << QStringLiteral("TRANSPORTADORA %1 DE CARGAS VIVAS").arg(i);
        cities << QStringLiteral("CIDADE ORIGEM %1").arg(i);
    }
    const int orders = pages * kOrdersPerPage;
    const QDate start(2024, 1, 1);
    for (int o = 0; o < orders; ++o) {
        // Integer division: orders 0 to 39 fall on 1 January, order 40 opens 2 January.
        const QDate day = start.addDays(o / 40); // 40 orders a slaughter day
        const int id = 100000 + o;
        const int h = heads(rng);
        const QString supplier = suppliers[pick(rng)];
        for (int r = 0; r < kRowsPerOrder; ++r) {
            // The order's date, number and supplier on every row; its totals on the first row only.
            QVariantList row(NCOLS);
            row[DATA_ABATE] = day;
            row[ID_ORDEM] = id;
            row[NOME_FORNECEDOR] = supplier;
            row[QUANTIDADE_CABECA] = r == 0 ? QVariant(h) : QVariant();
            row[PESO_VIVO] = r == 0 ? QVariant(h * 480.25) : QVariant();
            row[PESO_CARCACA] = r == 0 ? QVariant(h * 262.5) : QVariant();
            row[VALOR_LIQUIDO] = r == 0 ? QVariant(h * 1500.75) : QVariant();
            row[NOME_TRANSPORTADOR] = carriers[pick(rng)];
            row[ESPECIE] = QStringLiteral("NFE");
            // The number is different on each row: order 2, row 1 gives 500000 + 6 + 1 = 500007.
            // The factor 3 must not fall below kRowsPerOrder, or neighbouring orders would share
            // numbers.
            row[NOTA_ENTRADA] = 500000 + o * 3 + r;
            row[SERIE] = QStringLiteral("1");
            row[CIDADE_ORIGEM] = cities[pick(rng)];
            // Two rows carry half the heads each and the third carries none, so the order's footer
            // adds up to its head count: 25 heads give 12.5 + 12.5 = 25.
            row[CABECAS_TRANSPORTE] = r == 2 ? QVariant() : QVariant(double(h) / 2);
            // Drawn in hundredths, so the values run from 10.00 to 900.00.
            row[VALOR_NOTA_FRETE] = money(rng) / 100.0;
            ds->appendRow(row);
        }
    }
    return ds;
}

QByteArray designJson() { return QByteArray(kDesign); }

// The peak of the whole process so far, which Linux reports in kilobytes. It never falls again and
// includes the building of the rows, so the data phase exists to show how much of a figure the
// rows account for.
long maxRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Draws the picture in memory, so the benchmark needs no image file. Writing text onto an image
// uses Qt's fonts, so the QApplication made in main() must already exist.
QImage logo()
{
    QImage img(240, 80, QImage::Format_RGB32);
    img.fill(QColor(30, 80, 160));
    QPainter p(&img);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Arial"), 28, QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
    return img;
}

// Shared by the phases that use the engine. The design goes in first, because Band() and
// Component() look up names that it defines. The handlers keep references to rep and pipeline, so
// both must live until the report has run.
void setupReport(TppReport& rep, TppDBPipeline& pipeline)
{
    rep.setDesign(parseDesign(designJson(), QStringLiteral("bench")));
    rep.setDataPipeline(&pipeline);
    const QImage pic = logo();
    // The picture is captured by value, since the local one is gone when the report starts. A
    // QImage copy shares its pixels, so this costs little.
    rep.setBeforePrint([&rep, pic](QObject*) { rep.Component(QStringLiteral("ppImage1"))->setPicture(pic); });
    // Runs for the detail band and reads the row the dataset stands on at that moment. The
    // visibility is set both ways each time, because a component hidden for one row would
    // otherwise stay hidden for the next order.
    rep.Band(QStringLiteral("ppDetailBand"))->setBeforePrint([&rep, &pipeline](QObject*) {
        TDataset* ds = pipeline.DataSet();
        const bool first = ds->FieldValue(QUANTIDADE_CABECA).toDouble() > 0;
        rep.Component(QStringLiteral("txtData"))->setVisible(first);
        rep.Component(QStringLiteral("txtOrdem"))->setVisible(first);
        rep.Component(QStringLiteral("txtFornecedor"))->setVisible(first);
    });
}

// ---- phases (each in its own process) ----

int phaseData(int pages)
{
    // Builds the rows and nothing else, to give the memory that every other phase also spends on
    // them.
    auto ds = makeRows(pages);
    // The zeros for time and pages are there because runChild() accepts a result line only with
    // all three fields.
    std::printf("RESULT seconds=0 maxrss_kb=%ld pages=0\n", maxRssKb());
    return 0;
}

// Times the layout and the writing of the PDF together. Also serves --sample, with a file name
// given by the user.
int phaseEngine(int pages, const QString& out)
{
    // The order of declaration matters in the phases that use the engine: locals are destroyed in
    // reverse, so the report goes before its pipeline and the pipeline before the rows.
    auto ds = makeRows(pages);
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    setupReport(rep, pipeline);
    rep.setDeviceType(QStringLiteral("PDFFile"));
    rep.setTextFileName(out);
    // The clock starts after the rows are built and the design is parsed, so neither counts in the
    // engine's time.
    QElapsedTimer t;
    t.start();
    rep.Print();
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("RESULT seconds=%.3f maxrss_kb=%ld pages=%d\n", secs, maxRssKb(), rep.AbsolutePageNo());
    return 0;
}

// All pages kept in memory, as the viewer keeps them.
int phaseViewer(int pages)
{
    auto ds = makeRows(pages);
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    setupReport(rep, pipeline);
    QElapsedTimer t;
    t.start();
    // The document stays in doc until the result line is printed, so the peak covers all of its
    // pages at once.
    auto doc = rep.generate();
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("RESULT seconds=%.3f maxrss_kb=%ld pages=%d\n", secs, maxRssKb(), int(doc->pages.size()));
    return 0;
}

// Generation onto a viewer as the preview does it: the first page painted, the whole report, then a search.
int phasePreview(int pages, bool panes)
{
    auto ds = makeRows(pages);
    TppDBPipeline pipeline;
    pipeline.setDataSet(ds.get());
    TppReport rep;
    setupReport(rep, pipeline);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The panes and the viewer are children of window, which deletes them. As window is declared
    // after rep, they are gone before the report they point to.
    auto* outline = new TppOutlineView(&window);
    auto* thumbs = new TppThumbnailView(&window);
    auto* viewer = new TppViewer(&window);
    layout->addWidget(outline);
    layout->addWidget(thumbs);
    layout->addWidget(viewer, 1);
    // Without the call to setViewer() the hidden panes are not connected to anything, so the
    // difference between the two runs is the cost of the panes.
    if (panes) {
        outline->setViewer(viewer);
        thumbs->setViewer(viewer);
    } else {
        outline->hide();
        thumbs->hide();
    }
    window.resize(1280, 900);
    window.show();
    // Lets the empty window appear and paint before the clock starts, so that opening it is not
    // charged to the report.
    QApplication::processEvents();
    viewer->setReport(&rep);

    // The first page is "shown" when the page area paints it.
    struct FirstPaint : QObject {
        TppViewer* viewer;
        QElapsedTimer* clock;
        // A negative value means that no page has been painted yet. It is printed as it is, and
        // the pattern in orchestrate() accepts the minus sign.
        double at = -1;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Paint events of the viewer while it has no pages are passed over, and once a time is
            // recorded later ones change nothing. A filter runs before its target, so this is the
            // moment the painting begins.
            if (at < 0 && e->type() == QEvent::Paint && viewer->PageCount() > 0)
                at = clock->nsecsElapsed() / 1e9;
            // Returning false passes the event on. Returning true would swallow it and the
            // viewport would not paint.
            return false;
        }
    } first;
    QElapsedTimer t;
    first.viewer = viewer;
    first.clock = &t;
    // A scroll area paints its content through its viewport, so the filter sits there. Its two
    // pointers are set before it is installed, because the first event may use them.
    viewer->ScrollBox()->viewport()->installEventFilter(&first);
    t.start();
    rep.PrintToDevices();
    const double whole = t.nsecsElapsed() / 1e9;

    // Search over every page: a carrier's name, folded as the user types it.
    QElapsedTimer st;
    st.start();
    viewer->FindText(QStringLiteral("transportadora 17 de cargas"));
    const double search = st.nsecsElapsed() / 1e9;
    QElapsedTimer nt;
    nt.start();
    // Repeats the same search 100 times and keeps the average per call, apart from the first
    // search above. orchestrate() prints it as the time to the next occurrence.
    for (int i = 0; i < 100; ++i)
        viewer->FindText(QStringLiteral("transportadora 17 de cargas"));
    const double next = nt.nsecsElapsed() / 1e9 / 100;
    QElapsedTimer pt;
    pt.start();
    // The events are processed after each step so that the painting of the page is counted along
    // with the move to it.
    for (int i = 0; i < 100; ++i) {
        viewer->NextPage();
        QApplication::processEvents();
    }
    const double paging = pt.nsecsElapsed() / 1e9 / 100;
    // The first three fields keep the form that runChild() parses. The ones after them are picked
    // out by name in orchestrate().
    std::printf("RESULT seconds=%.3f maxrss_kb=%ld pages=%d first=%.3f search=%.3f hits=%d next=%.4f paging=%.4f thumbs=%d\n", whole, maxRssKb(),
        viewer->PageCount(), first.at, search, viewer->FoundCount(), next, paging, thumbs->drawnCount());
    return 0;
}

// The floor: the same texts, in the same fonts and places, and the same lines, drawn directly. Pages
// hold a fixed number of orders; no handlers, no groups to keep together, no stretching.
int phaseFloor(int pages, const QString& out)
{
    // Rows, design and format settings are made ready before the clock starts. The header is drawn
    // from the parsed design, while the detail row, the order footer and the page footer repeat
    // the numbers of kDesign by hand, so a change to those bands has to be made here as well.
    auto ds = makeRows(pages);
    const TReportDesign design = parseDesign(designJson(), QStringLiteral("bench"));
    const sys::TFormatSettings fs = vcl::FormatSettings();
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(out);
    writer.setResolution(1200);
    // With margins of zero the origin is the corner of the paper, so the code below adds the
    // margin m itself.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    QPainter p(&writer);
    // s turns millimetres into writer units: 1200 / 25.4 is about 47.24. An element at x = 0.794
    // lands at (6.35 + 0.794) x 47.24, about 337.5 units.
    const double s = 1200 / 25.4, m = 6.35;
    const QImage pic = logo();
    auto fontOf = [](double pt, bool bold = false, bool italic = false) {
        TFontSpec f;
        f.size = pt;
        f.bold = bold;
        f.italic = italic;
        return makeFont(f, pt);
    };
    const QFont f6 = fontOf(6), f6b = fontOf(6, true), f7b = fontOf(7, true), f8 = fontOf(8), f16b = fontOf(16, true);
    // The metrics are taken for the writer, so widths and ascents come out in its 1200 dpi units.
    // Metrics for the screen would put right-aligned text in the wrong place.
    const QFontMetricsF fm6(f6, &writer), fm6b(f6b, &writer);
    // Places one string by its top left corner in millimetres. drawText() expects the baseline,
    // hence the added ascent. Right-aligned text starts at the right edge less its own width; w
    // has no other use, so a long text is not cut.
    auto text = [&](const QFont& f, const QFontMetricsF& fm, double x, double y, double w, bool right, const QString& str) {
        p.setFont(f);
        const double px = right ? (x + w) * s - fm.horizontalAdvance(str) : x * s;
        p.drawText(QPointF(px, y * s + fm.ascent()), str);
    };
    auto line = [&](double x, double y, double w) {
        // A width of 0.75 point is 0.75 / 72 x 1200 = 12.5 units. The flat cap ends the line
        // exactly at its end points, where a square one would lengthen it by half the width on
        // each side.
        QPen pen(Qt::black, 0.75 / 72 * 1200);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(x * s, y * s), QPointF((x + w) * s, y * s));
        p.setPen(Qt::black);
    };
    const QFontMetricsF fm7b(f7b, &writer), fm8(f8, &writer), fm16b(f16b, &writer);
    // Relies on the page header being the first band in kDesign.
    const TBandDesign& header = design.bands[0];
    // Formatted once, so every page bears the same time.
    const QString stamp = sys::FormatDateTime(QStringLiteral("dd/mm/yyyy h:nn"), sys::Now(), fs);
    // A null becomes empty text, not a zero, which leaves the totals blank on the second and third
    // rows of an order. With the separators set in main(), 1234.5 becomes 1.234,50.
    auto money = [&](const QVariant& v) { return v.isNull() ? QString() : sys::FormatFloat(QStringLiteral("#,##0.00"), v.toDouble(), fs); };

    ds->First();
    int page = 0;
    while (!ds->Eof()) {
        // The writer opens with a page ready, so a new one is asked for from the second page on;
        // otherwise the file would begin with a blank page.
        if (page > 0)
            writer.newPage();
        ++page;
        // header: the same labels and lines as the design's page header
        p.drawImage(QRectF((m + 0.794) * s, (m + 0.794) * s, 48.154 * s, 16.404 * s), pic);
        for (const TElementDesign& e : header.elements) {
            if (e.kind == TElementKind::Line) {
                line(m + e.x, m + e.y, e.w);
            } else if (e.kind == TElementKind::Label) {
                // The size alone picks the font: 16 for the title, 7 for the column captions, and
                // the 8 point font for any other value.
                const QFont& f = e.font.size == 16 ? f16b : e.font.size == 7 ? f7b : f8;
                const QFontMetricsF& fm = e.font.size == 16 ? fm16b : e.font.size == 7 ? fm7b : fm8;
                // The background goes down before the text, which it would otherwise cover.
                if (e.background.isValid())
                    p.fillRect(QRectF((m + e.x) * s, (m + e.y) * s, e.w * s, e.h * s), e.background);
                text(f, fm, m + e.x, m + e.y, e.w, e.align == TTextAlign::Right, e.caption);
            }
        }
        // The body starts below the margin and the header, at 6.35 + 53.446 = 59.796 mm.
        double y = m + 53.446;
        for (int o = 0; o < kOrdersPerPage && !ds->Eof(); ++o) {
            double sumHeads = 0, sumValue = 0;
            // The dataset moves on together with r, so the row counter and the cursor stay in
            // step. The test for the end of the data guards both this loop and the one around it.
            for (int r = 0; r < kRowsPerOrder && !ds->Eof(); ++r, ds->Next()) {
                const bool first = ds->FieldValue(QUANTIDADE_CABECA).toDouble() > 0;
                if (first) {
                    text(f6b, fm6b, m + 0.794, y, 14.813, false, sys::DateToStr(sys::toDateTime(ds->FieldValue(DATA_ABATE).toDate()), fs));
                    text(f6, fm6, m + 17.477, y, 12.438, true, ds->FieldValue(ID_ORDEM).toString());
                    text(f6, fm6, m + 30.693, y, 34.661, false, ds->FieldValue(NOME_FORNECEDOR).toString());
                }
                text(f6, fm6, m + 67.447, y, 11.113, true, ds->FieldValue(QUANTIDADE_CABECA).toString());
                text(f6, fm6, m + 79.353, y, 14.023, true, money(ds->FieldValue(PESO_VIVO)));
                text(f6, fm6, m + 94.435, y, 17.727, true, money(ds->FieldValue(PESO_CARCACA)));
                text(f6, fm6, m + 114.292, y, 17.992, true, money(ds->FieldValue(VALOR_LIQUIDO)));
                text(f6, fm6, m + 135.468, y, 44.979, false, ds->FieldValue(NOME_TRANSPORTADOR).toString());
                text(f6, fm6, m + 182.566, y, 5.494, false, ds->FieldValue(ESPECIE).toString());
                text(f6, fm6, m + 189.173, y, 15.299, false, ds->FieldValue(NOTA_ENTRADA).toString());
                text(f6, fm6, m + 205.580, y, 6.819, false, ds->FieldValue(SERIE).toString());
                text(f6, fm6, m + 213.251, y, 33.073, false, ds->FieldValue(CIDADE_ORIGEM).toString());
                text(f6, fm6, m + 247.139, y, 15.342, true, money(ds->FieldValue(CABECAS_TRANSPORTE)));
                text(f6, fm6, m + 263.535, y, 17.462, true, money(ds->FieldValue(VALOR_NOTA_FRETE)));
                // A null counts as 0 here, so the third row of an order leaves the sum of heads as
                // it was.
                sumHeads += ds->FieldValue(CABECAS_TRANSPORTE).toDouble();
                sumValue += ds->FieldValue(VALOR_NOTA_FRETE).toDouble();
                y += 2.646;
            }
            line(m + 135.732, y + 0.265, 148.699);
            text(f6b, fm6b, m + 247.121, y + 0.8, 15.342, true, money(sumHeads));
            text(f6b, fm6b, m + 263.526, y + 0.8, 17.462, true, money(sumValue));
            // The height of the order's footer. After ten orders y stands at 59.796 + 134.94 =
            // 194.736 mm, clear of the page footer.
            y += 5.556;
        }
        // footer
        const double fy = 210 - m - 5.027;
        // The footer hangs from the bottom of the 210 mm page: 210 - 6.35 - 5.027 = 198.623 mm,
        // whatever number of orders the page holds.
        line(m, fy, 284.3);
        text(f8, fm8, m + 2.117, fy + 0.8, 40, false, QStringLiteral("BRIVANTA Software"));
        text(f8, fm8, m + 132.821, fy + 0.8, 40, false, QStringLiteral("USUARIO"));
        text(f8, fm8, m + 224.103, fy + 0.8, 15, false, QStringLiteral("Emissão:"));
        text(f8, fm8, m + 239.978, fy + 0.8, 25, false, stamp);
        text(f8, fm8, m + 269.616, fy + 0.8, 8, false, QStringLiteral("Pag.:"));
        text(f8, fm8, m + 270, fy + 0.8, 11.787, true, QString::number(page));
    }
    // Ending the painter completes the document, so this has to happen before the clock is read.
    p.end();
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("RESULT seconds=%.3f maxrss_kb=%ld pages=%d\n", secs, maxRssKb(), page);
    return 0;
}

// What one child process reported. Negative seconds mean that it gave no usable result, and out
// keeps its full output for the extra fields of the preview phase.
struct Result {
    double seconds = -1;
    long rssKb = -1;
    int pages = 0;
    QString out;
};

// Starts this same program again with other arguments and waits for it without a time limit.
// Success is judged by the result line, not by the exit code: without a matching line the defaults
// of Result are returned and the output goes to stderr.
Result runChild(const QStringList& args)
{
    QProcess child;
    // Error messages of the child go straight to the terminal, which leaves its standard output
    // for the result line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("RESULT seconds=([\\d.]+) maxrss_kb=(\\d+) pages=(\\d+)")).match(out);
    Result r;
    if (m.hasMatch()) {
        r.seconds = m.captured(1).toDouble();
        r.rssKb = m.captured(2).toLong();
        r.pages = m.captured(3).toInt();
        r.out = out;
    } else {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(args.join(QLatin1Char(' '))), qPrintable(out));
    }
    return r;
}

int orchestrate(int pages)
{
    // The directory and the PDF files in it are removed when this function returns.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("engine.pdf")), b = dir.filePath(QStringLiteral("floor.pdf"));
    const QString n = QString::number(pages);
    std::printf("Statement-like report, A4 landscape, %d orders of %d rows a page, %d pages asked\n", kOrdersPerPage, kRowsPerOrder, pages);
    // Alternate the two phases and keep each one's best time: the machine is shared.
    Result engine, floor;
    for (int round = 0; round < 2; ++round) {
        const Result e = runChild({QStringLiteral("--phase"), QStringLiteral("engine"), QStringLiteral("--pages"), n, QStringLiteral("--out"), a});
        const Result f = runChild({QStringLiteral("--phase"), QStringLiteral("floor"), QStringLiteral("--pages"), n, QStringLiteral("--out"), b});
        // A run replaces the kept one if there is none yet, or if it succeeded and was faster.
        // After 4.2 s and 3.9 s the second stays; a failed run, at -1, does not displace a good
        // one. Memory and page count come from the same run as the time.
        if (engine.seconds < 0 || (e.seconds >= 0 && e.seconds < engine.seconds))
            engine = e;
        if (floor.seconds < 0 || (f.seconds >= 0 && f.seconds < floor.seconds))
            floor = f;
    }
    const Result data = runChild({QStringLiteral("--phase"), QStringLiteral("data"), QStringLiteral("--pages"), n});
    std::printf("engine -> PDF : %8.3f s  %5d pages  peak %7.1f MB\n", engine.seconds, engine.pages, engine.rssKb / 1024.0);
    std::printf("floor  -> PDF : %8.3f s  %5d pages  peak %7.1f MB\n", floor.seconds, floor.pages, floor.rssKb / 1024.0);
    std::printf("rows only     :                    peak %7.1f MB\n", data.rssKb / 1024.0);
    std::printf("ratio engine/floor: %.2f (target <= 2.0)\n", engine.seconds / floor.seconds);

    const Result pv = runChild({QStringLiteral("--phase"), QStringLiteral("preview"), QStringLiteral("--pages"), n});
    // The same phase without the panes, so the two lines printed below show what the panes cost in
    // time and memory.
    const Result bare = runChild({QStringLiteral("--phase"), QStringLiteral("preview"), QStringLiteral("--pages"), n, QStringLiteral("--no-panes")});
    // Finds a name=value pair in the output of the preview child. The text is printed as it was
    // found and is empty if the child gave no such field.
    auto field = [&](const char* name) { return QRegularExpression(QStringLiteral("%1=([\\d.-]+)").arg(QLatin1String(name))).match(pv.out).captured(1); };
    std::printf("\nPreview (viewer with outline and thumbnails): first page painted after %s s, whole report %.3f s, %d pages, "
                "peak %.1f MB\n",
        qPrintable(field("first")), pv.seconds, pv.pages, pv.rssKb / 1024.0);
    std::printf("the same viewer without the panes: whole report %.3f s, peak %.1f MB\n", bare.seconds, bare.rssKb / 1024.0);
    std::printf("search over every page: %s s (%s occurrences); next occurrence %s s; paging %s s a page; %s thumbnails drawn\n", qPrintable(field("search")),
        qPrintable(field("hits")), qPrintable(field("next")), qPrintable(field("paging")), qPrintable(field("thumbs")));

    std::printf("\nPeak memory by pages (engine -> PDF, pages streamed; and all pages kept, as in the viewer):\n");
    // For 2000 pages this measures 500, 1000 and 2000. If pages are truly streamed, the PDF peak
    // should grow little beyond what the rows add, while the peak with the pages kept grows with
    // their number.
    for (int k : {pages / 4, pages / 2, pages}) {
        const QString kn = QString::number(k);
        const Result pdf = runChild({QStringLiteral("--phase"), QStringLiteral("engine"), QStringLiteral("--pages"), kn, QStringLiteral("--out"), a});
        const Result view = runChild({QStringLiteral("--phase"), QStringLiteral("viewer"), QStringLiteral("--pages"), kn});
        const Result rows = runChild({QStringLiteral("--phase"), QStringLiteral("data"), QStringLiteral("--pages"), kn});
        std::printf("  %5d pages: PDF peak %7.1f MB | kept in memory peak %7.1f MB (%.3f s) | rows alone %7.1f MB\n", pdf.pages, pdf.rssKb / 1024.0,
            view.rssKb / 1024.0, view.seconds, rows.rssKb / 1024.0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is created, so it must be set before the
    // next line. A platform chosen by the user is respected, and the child processes inherit the
    // setting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A reference to the shared settings, so the two assignments apply to the whole process.
    // Children pass through main() as well and get the same separators.
    auto& fs = vcl::FormatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    const QStringList args = app.arguments();
    // Returns the argument that follows the first occurrence of the name, or the default if the
    // name is absent or comes last.
    auto value = [&](const char* name, const QString& def) {
        const int i = int(args.indexOf(QString::fromLatin1(name)));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
    };
    const int pages = value("--pages", QStringLiteral("2000")).toInt();
    const QString phase = value("--phase", QString());
    if (phase == QLatin1String("engine"))
        return phaseEngine(pages, value("--out", QStringLiteral("engine.pdf")));
    if (phase == QLatin1String("floor"))
        return phaseFloor(pages, value("--out", QStringLiteral("floor.pdf")));
    if (phase == QLatin1String("viewer"))
        return phaseViewer(pages);
    if (phase == QLatin1String("preview"))
        return phasePreview(pages, !args.contains(QStringLiteral("--no-panes")));
    if (phase == QLatin1String("data"))
        return phaseData(pages);
    const QString sample = value("--sample", QString());
    // The page count is read again because pages already fell back to 2000 above, and a sample
    // should default to 3.
    if (!sample.isEmpty())
        return phaseEngine(value("--pages", QStringLiteral("3")).toInt(), sample);
    // Reached with neither a known phase nor a sample, which is the case of the parent process
    // that starts the others.
    return orchestrate(pages);
}
