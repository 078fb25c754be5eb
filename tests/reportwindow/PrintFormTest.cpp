// The print form base: the busy guard, Enter navigation, and the spreadsheet and PDF exporters read back
// with programs we did not write (xlsx2csv, pdfinfo).
#include "Fixture.h"

#include "forms/C_Print_Form5.h"
#include "forms/U_RelatorioExportar.h"
#include "forms/UserText.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Application.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A report window with an edit, a second edit, a grid over a query and a memo.
class TestWindow : public TF_Print_Form5 {
public:
    // Each control has Body as its Qt parent, so they are all destroyed with the window and the
    // raw pointers below need no delete.
    explicit TestWindow(bde::TQuery* q) : TF_Print_Form5(nullptr, false)
    {
        auto* l = new QVBoxLayout(Body);
        l->addWidget(edit1 = new QLineEdit(Body));
        l->addWidget(edit2 = new QLineEdit(Body));
        source = new dbctrls::TDataSource(this);
        source->setDataSet(q);
        l->addWidget(grid = new dbctrls::TDBGrid(Body));
        grid->setDataSource(source);
        l->addWidget(memo = new QPlainTextEdit(Body));
        // The click is wired by hand to the virtual handler, so B_Visualiza->click() lands in the
        // override below.
        B_Visualiza->setOnClick([this](QObject* s) { B_VisualizaClick(s); });
        // FormCreate runs last, once the controls sit in Body and the button has its handler.
        FormCreate(this);
    }
    // The steps run in a fixed order: count, nested click, callback, throw. Since the count comes
    // first, a run that fails is counted too.
    void B_VisualizaClick(QObject*) override
    {
        ++runs;
        // clickAgain stays true during the nested click, so only the busy guard keeps this call
        // from recursing without end.
        if (clickAgain)
            B_Visualiza->click(); // a second click while the command runs
        if (onCommand)
            onCommand();
        if (fail)
            throw sys::Exception(QStringLiteral("falhou"));
    }
    // Runs inside the command, while the window counts as busy, so a test can look at the state
    // that exists only during a run.
    std::function<void()> onCommand;
    QLineEdit* edit1;
    QLineEdit* edit2;
    dbctrls::TDataSource* source;
    dbctrls::TDBGrid* grid;
    QPlainTextEdit* memo;
    int runs = 0;
    bool clickAgain = false, fail = false;
};

class PrintFormTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        // One row is full and the other is null in its number, integer and date. The texts '3,5'
        // and '007' look like numbers on purpose: one exporter must keep them as text, the other
        // must turn them into 3.5 and 7.
        erp.sql(QStringLiteral("CREATE TABLE qorva.exporta (nome TEXT, valor NUMBER, quantidade INTEGER, dia DATE, texto TEXT);"
                               "INSERT INTO qorva.exporta VALUES ('Boi', 3.5, 7, '2024-03-14', '3,5'), ('Vaca', NULL, NULL, NULL, '007');"));
        q.setDatabaseName(QStringLiteral("Data_Base"));
        // The quoted aliases keep their case and become the header row of the exports. Ordering by
        // nome fixes Boi as row 1 and Vaca as row 2, which the tests index directly.
        q.setSQLText(QStringLiteral("select nome \"Nome\", valor \"Valor\", quantidade \"Qtde\", dia \"Dia\", texto \"Texto\" "
                                    "from qorva.exporta order by nome"));
        q.Open();
        qputenv("FRETES_OPENER_PATH", tmp.path().toUtf8()); // no spreadsheet program to start
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so it would otherwise still point at this
        // test's temporary directory when the next fixture runs.
        qunsetenv("FRETES_OPENER_PATH");
        ModuleFixture::TearDown();
    }
    // Returns one sheet as CSV text, with sheets counted from 1. The exit status is not looked at,
    // so callers check the rows of sheet 1 before they read anything into an empty sheet 2.
    QString csv(const QString& path, int sheet)
    {
        QProcess p;
        p.start(QStringLiteral("xlsx2csv"), {QStringLiteral("-s"), QString::number(sheet), path});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // With -a the program prints every sheet, each under a line such as "-------- 2 - Sheet2". The
    // names are picked from those lines, in the order printed.
    QStringList sheetNames(const QString& path)
    {
        QProcess p;
        p.start(QStringLiteral("xlsx2csv"), {QStringLiteral("-a"), path});
        p.waitForFinished(30000);
        QStringList names;
        // The multiline option lets ^ and $ match at each line of the output; without it they
        // would match only at the ends of the whole text.
        static const QRegularExpression header(QStringLiteral("^-------- \\d+ - (.*)$"), QRegularExpression::MultilineOption);
        for (auto it = header.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
            names << it.next().captured(1).trimmed();
        return names;
    }

    bde::TQuery q;
    // Removed together with the fixture object, which is new for each test, so file names may
    // repeat between tests without meeting.
    QTemporaryDir tmp;
};

TEST_F(PrintFormTest, BusyGuardDropsASecondCommandAndClearsAlsoAfterAnError)
{
    TestWindow w(&q);
    w.show();
    w.clickAgain = true;
    w.B_Visualiza->click();
    EXPECT_EQ(1, w.runs); // the click inside was dropped silently
    EXPECT_TRUE(ui->shown().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(w.busy());

    w.clickAgain = false;
    w.fail = true;
    // The exception does not leave click(); if it did, the test would end here and the guard could
    // not be checked.
    w.B_Visualiza->click();
    EXPECT_EQ(QStringList({"falhou"}), errors); // reached the application's handler
    EXPECT_FALSE(w.busy());
    w.fail = false;
    w.B_Visualiza->click();
    // Three runs: the first click, the failing one and this last one. The third can only count if
    // the error released the guard.
    EXPECT_EQ(3, w.runs);
}

TEST_F(PrintFormTest, EnterMovesOnInEditsColumnsInGridsAndLinesInMemos)
{
    TestWindow w(&q);
    w.show();
    // Qt reports hasFocus() only for a widget in the active window, so the focus checks below
    // depend on this call.
    QApplication::setActiveWindow(&w);
    w.edit1->setFocus();
    QTest::keyClick(w.edit1, Qt::Key_Return);
    EXPECT_TRUE(w.edit2->hasFocus());
    EXPECT_TRUE(w.edit1->text().isEmpty());

    w.grid->setFocus();
    // Starts on the last of the five columns, index 4. The first Enter must wrap to column 0 and
    // the second go on to column 1; the row is not checked.
    w.grid->setCurrentIndex(w.grid->model()->index(0, w.grid->model()->columnCount() - 1));
    QTest::keyClick(w.grid, Qt::Key_Return);
    EXPECT_EQ(0, w.grid->currentIndex().column());
    QTest::keyClick(w.grid, Qt::Key_Return);
    EXPECT_EQ(1, w.grid->currentIndex().column());

    // In the memo Enter belongs to the text: it must insert a line break between "a" and "b" and
    // leave the focus where it is.
    w.memo->setFocus();
    QTest::keyClicks(w.memo, QStringLiteral("a"));
    QTest::keyClick(w.memo, Qt::Key_Return);
    QTest::keyClicks(w.memo, QStringLiteral("b"));
    EXPECT_EQ(QStringLiteral("a\nb"), w.memo->toPlainText());
    EXPECT_TRUE(w.memo->hasFocus());
}

TEST_F(PrintFormTest, WorkbookExportTypesCellsByFieldAndAppendsAnEmptySheet)
{
    // With a decimal comma in force, a number written by its display text would come out as 3,5.
    // Reading back 3.5 shows that the cell holds a number.
    vcl::FormatSettings().DecimalSeparator = QLatin1Char(',');
    vcl::FormatSettings().ThousandSeparator = QLatin1Char('.');
    TF_Print_Form5 form;
    const QString path = tmp.filePath(QStringLiteral("rel.xlsx"));
    // A file that is no workbook already stands at the target. It is closed before the export so
    // that its bytes are on disk and the handle is released.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // The reply for the box that offers to open the workbook; No keeps this test away from
    // starting a program.
    ui->answers = {vcl::mrNo};
    form.exportar_excel2(&q, path);
    // Overwritten without a question; the only box offers to open the workbook.
    EXPECT_EQ(QStringList({".:: Processo Concluído ::. | Exportação concluída! \r\nDeseja visualizar a planilha?"}), ui->shown());
    EXPECT_EQ(QStringList({"Relatório", "Sheet2"}), sheetNames(path));
    const QStringList rows = csv(path, 1).trimmed().split(QLatin1Char('\n'));
    // Header, Boi and Vaca. This is an ASSERT because the lines below index rows[1] and rows[2].
    ASSERT_EQ(3, rows.size());
    EXPECT_EQ(QStringLiteral("Nome,Valor,Qtde,Dia,Texto"), rows[0].trimmed());
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("Boi,3.5,7,"))) << rows[1].toStdString(); // numbers as numbers
    EXPECT_TRUE(rows[1].contains(QStringLiteral("14/03/2024"))) << rows[1].toStdString(); // a real date
    EXPECT_TRUE(rows[1].trimmed().endsWith(QStringLiteral("\"3,5\""))) << rows[1].toStdString(); // text stays text
    // Nulls by their type: 0 for the float and for the large integer of an INTEGER column, empty text.
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("Vaca,0,0,"))) << rows[2].toStdString();
    EXPECT_TRUE(csv(path, 2).trimmed().isEmpty());

    // An empty query: the header only; each call on the same window appends one more sheet.
    bde::TQuery empty;
    empty.setDatabaseName(QStringLiteral("Data_Base"));
    // The false condition still yields the column list, so the export has a header to write and no
    // rows.
    empty.setSQLText(QStringLiteral("select nome \"Nome\" from qorva.exporta where 1 = 0"));
    empty.Open();
    ui->answers = {vcl::mrNo};
    form.exportar_excel2(&empty, path);
    EXPECT_EQ(QStringLiteral("Nome"), csv(path, 1).trimmed());
    EXPECT_EQ(QStringList({"Relatório", "Sheet2", "Sheet3"}), sheetNames(path));
}

// Each cell of the first sheet's data rows as "TYPE:VALUE", read with Python's own zip and XML (expat)
// readers: TYPE is "n" for a number and "s" for text, shared or inline.
QStringList workbookCells(const QString& path)
{
    // CSV shows a number and a text of the same digits alike, so the types are read from the
    // sheet's XML. A cell without a "t" attribute is a number, "s" holds an index into the shared
    // strings, and "inlineStr" and "str" carry their own text. Row 1, the header, is skipped.
    static const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for row in sheet.iter('{%s}row' % ns['m']):
    if row.get('r') == '1':
        continue
    for c in row.findall('m:c', ns):
        t = c.get('t', 'n')
        v = c.find('m:v', ns)
        if t == 's':
            print('s:' + shared[int(v.text)])
        elif t == 'inlineStr':
            print('s:' + ''.join(x.text or '' for x in c.iter('{%s}t' % ns['m'])))
        elif t == 'str':
            print('s:' + (v.text if v is not None else ''))
        else:
            print('n:' + (v.text if v is not None else ''))
)";
    QProcess p;
    // With -c, Python puts the script's first argument in sys.argv[1], which is the workbook's
    // path.
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    p.waitForFinished(30000);
    EXPECT_EQ(0, p.exitCode()) << p.readAllStandardError().toStdString();
    // Dropping empty parts removes only the piece after the last line break; an empty text cell
    // still prints "s:" and is kept.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Integers are numbers as far as a spreadsheet's number (a double) holds them exactly, |v| <= 2^53, so
// that they sort and sum; past that they are written whole as text rather than rounded. A float holding
// a whole number is a number.
TEST_F(PrintFormTest, WorkbookExportWritesIntegersAsNumbersWhileADoubleHoldsThem)
{
    // The values step over each limit on both sides of zero: 32 bits, 2^53 and the ends of 64
    // bits. The lowest 64-bit integer has no positive counterpart, so a range check that took its
    // absolute value in 64 bits would overflow. Column ordem keeps the rows in the order of the
    // expected list.
    erp.sql(QStringLiteral("CREATE TABLE qorva.grandes (n INTEGER, x NUMBER, ordem INTEGER);"
                           "INSERT INTO qorva.grandes VALUES (3000000000, 3000000000, 1), (-3000000000, 2.5, 2),"
                           " (9007199254740992, -4294967296, 3), (-9007199254740992, 0, 4), (9007199254740993, 0, 5),"
                           " (-9007199254740993, 0, 6), (9223372036854775807, 0, 7), (-9223372036854775808, 0, 8), (NULL, 0, 9);"));
    bde::TQuery g;
    g.setDatabaseName(QStringLiteral("Data_Base"));
    g.setSQLText(QStringLiteral("select n \"N\", x \"X\" from qorva.grandes order by ordem"));
    g.Open();
    // The test is about the large integer type; if the column came back as another type, the
    // checks below would exercise a different branch.
    ASSERT_EQ(bde::TFieldType::ftLargeint, g.Fields(0).DataType());
    TF_Print_Form5 form;
    const QString path = tmp.filePath(QStringLiteral("grandes.xlsx"));
    ui->answers = {vcl::mrNo};
    form.exportar_excel2(&g, path);
    // Nine rows of two cells, N then X, give eighteen entries, one pair to a line.
    EXPECT_EQ(QStringList({"n:3000000000", "n:3000000000", // past 32 bits
                  "n:-3000000000", "n:2.5", //
                  "n:9007199254740992", "n:-4294967296", // 2^53: the last integer a double holds with its neighbours
                  "n:-9007199254740992", "n:0", //
                  "s:9007199254740993", "n:0", // 2^53 + 1 would round to 2^53
                  "s:-9007199254740993", "n:0", //
                  "s:9223372036854775807", "n:0", // the 64-bit ends
                  "s:-9223372036854775808", "n:0", //
                  "n:0", "n:0"}), // a null integer is 0, as a null float
        workbookCells(path));
}

TEST_F(PrintFormTest, OpeningTheWorkbookWithoutASpreadsheetProgramWarnsOnce)
{
    TF_Print_Form5 form;
    const QString path = tmp.filePath(QStringLiteral("abrir.xlsx"));
    // Yes asks for the workbook to be opened, and the opener path set in SetUp leads to a
    // directory without any such program.
    ui->answers = {vcl::mrYes};
    form.exportar_excel2(&q, path);
    // The offer and then one warning. This ASSERT also protects the index 1 used next.
    ASSERT_EQ(2, ui->shown().size());
    EXPECT_EQ(QStringLiteral(".:: Advertência ::. | Não foi possível iniciar o Microsoft Excel ou o OpenOffice.\r\n"
                             "Verifique se algum destes softwares estão instalado!"),
        ui->shown()[1]);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(PrintFormTest, WorkbookFailureShowsItsMessage)
{
    TF_Print_Form5 form;
    // SetUp opened the query, so closing it here is what makes the export fail.
    q.Close(); // the rows cannot be read (a target that cannot take the file is refused before this box)
    // The failure has to end in the box; an exception leaving this call would fail the test.
    form.exportar_excel2(&q, tmp.filePath(QStringLiteral("x.xlsx")));
    EXPECT_EQ(QStringList({"Information | Erro ao Gerar Arquivo! Por favor verifique se esta instalado o programa: Office ou OpenOffice."}), ui->shown());
}

TEST_F(PrintFormTest, AutomationExportTypesValuesByTheirText)
{
    // This exporter reads texts as numbers by the current separator, so "3,5" becomes 3.5 only
    // while the comma is the decimal sign.
    vcl::FormatSettings().DecimalSeparator = QLatin1Char(',');
    TF_Print_Form5 form;
    const QString path = tmp.filePath(QStringLiteral("auto.xlsx"));
    form.exportar_excel(&q, path, 0);
    EXPECT_EQ(QStringList({"Information | Relatório exportado com sucesso"}), ui->shown());
    const QStringList rows = csv(path, 1).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(3, rows.size());
    // Texto is the last column. Text left as it was would end in a quoted "3,5" here and in ",007"
    // on the next row, and neither ending would match.
    EXPECT_TRUE(rows[1].trimmed().endsWith(QStringLiteral(",3.5"))) << rows[1].toStdString(); // "3,5" became 3.5
    EXPECT_TRUE(rows[2].trimmed().endsWith(QStringLiteral(",7"))) << rows[2].toStdString(); // "007" became 7
}

TEST_F(PrintFormTest, PdfExportAsksBeforeOverwriting)
{
    TF_Print_Form5 form;
    report::TppReport rep;
    // The smallest design that prints something: one page header band with a single label.
    rep.setDesign(report::parseDesign(R"({"page": {"paper": "A4"}, "bands": [{"type": "pageHeader", "height": 10,
        "elements": [{"type": "label", "caption": "Teste", "x": 0, "y": 0, "w": 50, "h": 5}]}]})",
        QStringLiteral("test")));
    const QString path = tmp.filePath(QStringLiteral("rel.pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    // After No the file must keep its old bytes, and no success message may follow the question.
    ui->answers = {vcl::mrNo};
    form.exportar_pdf(&rep, path);
    EXPECT_EQ(QStringList({"Warning | O Arquivo informado já existe. \r\nDeseja sobrescrever o arquivo existente?"}), ui->shown());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("keep me"), f.readAll());
    f.close();

    // The recorded boxes pile up, so without this the second export would count three instead of
    // two.
    ui->boxes.clear();
    ui->answers = {vcl::mrYes};
    form.exportar_pdf(&rep, path);
    EXPECT_EQ(2, ui->shown().size());
    // value(1) gives an empty string when there is no second box, so a miss fails the comparison
    // instead of indexing out of range.
    EXPECT_EQ(QStringLiteral("Information | Relatório exportado com sucesso"), ui->shown().value(1));
    // The same QFile is opened again after its close above, so it reads what now stands at the
    // path. A PDF starts with the bytes %PDF.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
}

TEST_F(PrintFormTest, MessageCaptionsFollowTheWindowsLanguage)
{
    TF_Print_Form5 form;
    // The form is tied to the dispatcher first, so that the language set on the next line reaches
    // it.
    form.siLang_F_Print_Form5->setDispatcher(DataModule_Library->siLangDispatcher_Main);
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(2);
    EXPECT_EQ(QStringLiteral("&Ver"), form.B_Visualiza->text());
    EXPECT_EQ(QStringLiteral("Reporte"), form.windowTitle());
    // Only the caption follows the language; the text "x" is passed through as given.
    form.messageBox(QStringLiteral("x"), vcl::TMsgDlgType::mtWarning, vcl::mbYes | vcl::mbNo);
    EXPECT_EQ(QStringLiteral("Advertencia | x"), ui->shown().value(0));
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(3);
    EXPECT_EQ(QStringLiteral("E&xit"), form.B_Sair->text());
}

TEST_F(PrintFormTest, EscInAnyControlLeavesTheWindowOpen)
{
    TestWindow w(&q);
    QStringList closedBy;
    // Registered before ShowModal, which blocks: the callback runs while the window is open and
    // writes its findings to closedBy by reference.
    modal.act([&](QWidget*) {
        QApplication::setActiveWindow(&w);
        w.edit1->setText(QStringLiteral("filtro"));
        for (QWidget* control : std::initializer_list<QWidget*>{w.edit1, w.edit2, w.grid, w.memo}) {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Escape);
            // A window closed by Esc is noted by the control's class and shown again, so one
            // failing control does not hide the result of the next.
            if (!w.isVisible()) {
                closedBy << control->metaObject()->className();
                w.show();
            }
        }
        // The exit button is the proper way out and lets ShowModal return.
        w.B_Sair->click();
    });
    w.ShowModal();
    EXPECT_TRUE(closedBy.isEmpty()) << closedBy.join(QLatin1Char(' ')).toStdString();
    // Esc must not clear the edit either.
    EXPECT_EQ(QStringLiteral("filtro"), w.edit1->text());
}

TEST_F(PrintFormTest, ABareBaseWindowAndTheExportBoxesFollowTheHostsLanguage)
{
    resync(2);
    q.Open(); // DBSync closed it
    // Created after the resync and never given a dispatcher here, so the Spanish texts must come
    // from the host's language alone.
    TF_Print_Form5 form;
    EXPECT_EQ(QStringLiteral("Reporte"), form.windowTitle());
    EXPECT_EQ(QStringLiteral("&Ver"), form.B_Visualiza->text());
    EXPECT_EQ(QStringLiteral("Cierre la ventana"), form.B_Sair->toolTip());

    report::TppReport rep;
    rep.setDesign(report::parseDesign(R"({"page": {"paper": "A4"}, "bands": [{"type": "pageHeader", "height": 10,
        "elements": [{"type": "label", "caption": "Teste", "x": 0, "y": 0, "w": 50, "h": 5}]}]})",
        QStringLiteral("test")));
    QFile existing(tmp.filePath(QStringLiteral("rel.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    // In the export window: a PDF onto the existing file (overwrite, done), then a workbook (not opened).
    ui->answers = {vcl::mrYes, vcl::mrOk, vcl::mrNo};
    // Must be in place before exportar_relatorio opens its window, because that call returns only
    // once the window is closed.
    modal.act([&](QWidget* m) {
        auto* e = qobject_cast<TF_RelatorioExportar*>(m);
        // Inside a lambda an ASSERT leaves only the lambda. The test goes on and then stops at the
        // count of three boxes below.
        ASSERT_NE(nullptr, e);
        // Index 1 is the PDF and index 0 the workbook. The path is given without an extension, and
        // the overwrite question for rel.pdf shows that one was added.
        e->cxComboFormaExportar->setCurrentIndex(1);
        e->caminho->setText(tmp.filePath(QStringLiteral("rel")));
        e->B_Localiza->click();
        e->cxComboFormaExportar->setCurrentIndex(0);
        e->caminho->setText(tmp.filePath(QStringLiteral("rel.xlsx")));
        e->B_Localiza->click();
        e->close();
    });
    form.exportar_relatorio(&q, &rep, 0);
    // Overwrite question, PDF done, offer to open the workbook. The loop below indexes all three.
    ASSERT_EQ(3, ui->boxes.size()) << ui->shown().join(QLatin1Char('\n')).toStdString();
    struct Expected {
        const char* caption;
        QStringList buttons;
    };
    // The third caption is fixed Portuguese even though its buttons are translated.
    const Expected expected[] = {{"Advertencia", {"&Sí", "&No"}}, {"Información", {"OK"}}, {".:: Processo Concluído ::.", {"&Sí", "&No"}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QString::fromUtf8(expected[i].caption), ui->boxes[i].caption) << i;
        EXPECT_EQ(expected[i].buttons, ui->boxes[i].buttonCaptions) << i;
    }
    // The texts themselves stay Portuguese.
    EXPECT_EQ(QStringLiteral("Relatório exportado com sucesso"), ui->boxes[1].text);

    // The host switches to English with the window open.
    resync(3);
    EXPECT_EQ(QStringLiteral("Report"), form.windowTitle());
    EXPECT_EQ(QStringLiteral("E&xit"), form.B_Sair->text());
    // Makes the next message box the first entry, read below as boxes[0].
    ui->boxes.clear();
    form.messageBox(QStringLiteral("x"), vcl::TMsgDlgType::mtConfirmation, vcl::mbYes | vcl::mbCancel);
    ASSERT_EQ(1, ui->boxes.size());
    EXPECT_EQ(QStringLiteral("Confirm"), ui->boxes[0].caption);
    EXPECT_EQ(QStringList({"&Yes", "Cancel"}), ui->boxes[0].buttonCaptions);
}

} // namespace

namespace {

// While its own command waits for long work, the window's status line says what the work does, in the
// host's language and with the count grouped; work that another window waits for leaves it hidden.
TEST_F(PrintFormTest, TheStatusLineSaysWhatItsCommandWaitsForInTheHostsLanguage)
{
    TestWindow form(&q);
    form.siLang_F_Print_Form5->setDispatcher(DataModule_Library->siLangDispatcher_Main);
    form.show();
    using sys::TranslatableText;
    // The English template is what gets translated, while the count travels beside it as plain
    // digits. The window must turn "12345" into the grouped form.
    const TranslatableText reading = TranslatableText::of(QStringLiteral("Reading data... %1 rows"), {TranslatableText::verbatim(QStringLiteral("12345"))});
    // No command of this window is running, so the status must be taken as another window's.
    emit vcl::Application()->longWorkStatus(reading);
    EXPECT_FALSE(form.L_Progresso->isVisible()) << "no command of this window is waiting";

    // Built with the program's own function, so the expected texts do not hard-code a grouping
    // sign.
    const QString count = fretes::countText(12345);
    const struct {
        int language;
        QString expected;
    } cases[] = {
        {1, QStringLiteral("Lendo dados... %1 linhas  Esc cancela.").arg(count)},
        {2, QStringLiteral("Leyendo datos... %1 filas  Esc cancela.").arg(count)},
        {3, QStringLiteral("Reading data... %1 rows  Esc cancels.").arg(count)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        DataModule_Library->siLangDispatcher_Main->setActiveLanguage(c.language);
        QString shown;
        bool hiddenAtTheEnd = false;
        // The lambda holds references to this pass's locals, which is fine because it runs only
        // during the click below.
        form.onCommand = [&] {
            emit vcl::Application()->longWorkStatus(reading);
            // A label that is hidden counts as empty, so setting the text without showing it would
            // fail.
            shown = form.L_Progresso->isVisible() ? form.L_Progresso->text() : QString();
            // An empty status means that the work has ended. The label is checked still inside the
            // command, so it is this signal that must hide it and not the command's return.
            emit vcl::Application()->longWorkStatus(TranslatableText());
            hiddenAtTheEnd = !form.L_Progresso->isVisible();
        };
        form.B_Visualiza->click();
        EXPECT_EQ(shown, c.expected);
        EXPECT_TRUE(hiddenAtTheEnd);
    }
    // The dispatcher belongs to DataModule_Library and not to the form, so its language would
    // outlast this window.
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(1);
}

} // namespace
