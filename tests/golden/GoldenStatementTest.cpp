// The freight statement end to end: a small fixed seed, the module loaded and synchronised as the host does
// it, the statement window printing March 2024 under a Brazilian locale to a PDF file and exporting the
// same rows to a workbook. What an outside reader (pdftotext -layout, xlsx2csv) makes of them must equal
// the references beside this file, with the emission date and time masked. FRETES_UPDATE_GOLDEN=1 (see
// scripts/update-golden) writes the references instead, so that a deliberate change shows as a text diff.
#include "ErpFixture.h"
#include "ModalDriver.h"
#include "PdfReaders.h"
#include "QtPrinters.h"

#include "Seed.h"
#include "module/Module.h"
#include "reports/freight_statement/U_RDemonstrativoFreteCompraMateriaPrima.h"

#include "report/Report.h"
#include "vcl/Application.h"
#include "vcl/DateEdit.h"
#include "vcl/ScriptedUi.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What a program prints for a file; the test fails when the program cannot run.
QString readerOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The moment of printing is the only thing that changes from run to run: today's date (with the time after
// it, when there is one, its hour of one or two digits, and the blanks that follow it) becomes a fixed mark.
// Trailing blanks go too: they are layout noise.
QString masked(QString text)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    text.replace(
        QRegularExpression(QRegularExpression::escape(today) + QStringLiteral("( \\d{1,2}:\\d\\d(:\\d\\d)?)? *")), QStringLiteral("DD/MM/AAAA HH:MM "));
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+(?=\\n|\\f|$)")), QString());
    return text;
}

void compareWithReference(const QString& actual, const QString& name)
{
    const QString path = QStringLiteral(GOLDEN_DIR "/") + name;
    QFile f(path);
    if (qEnvironmentVariableIntValue("FRETES_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(actual.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString() << ": no reference (run scripts/update-golden)";
    const QString expected = QString::fromUtf8(f.readAll());
    if (expected == actual)
        return;
    // The difference as a reviewer would read it.
    QTemporaryDir tmp;
    QFile got(tmp.filePath(name));
    EXPECT_TRUE(got.open(QIODevice::WriteOnly));
    got.write(actual.toUtf8());
    got.close();
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), path, got.fileName()});
    diff.waitForFinished(30000);
    ADD_FAILURE() << name.toStdString() << " differs from the reference (scripts/update-golden rewrites it after a "
                  << "deliberate change):\n"
                  << diff.readAllStandardOutput().toStdString();
}

class GoldenStatement : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ERP_DB_ROLE_PASSWORD", "ROLEPASS");
        qputenv("FRETES_ROLE_PASSWORD", "ROLEPASS");
        erp::SeedOptions seed;
        seed.orders = 12;
        seed.seed = 5;
        seed.from = QDate(2024, 3, 1);
        seed.days = 30;
        erp::seedDatabase(erp.serverName(), seed);
        ui = new vcl::TScriptedUi;
        vcl::setUiServices(std::unique_ptr<vcl::TUiServices>(ui));
        modal.activate = false;
        modal.act([](QWidget*) {}); // nothing may wait for a user
        host.setDatabaseName(QStringLiteral("Host"));
        host.Params() = erp.loginParams(QStringLiteral("demo"));
        host.Open();
        fretes::loadModule();
        fretes::DBSync(host.Handle());
        vcl::Application()->setOnException([this](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    }
    void TearDown() override
    {
        report::setPrinterToPdf(QString());
        modal.clear();
        fretes::LibExit();
        fretes::unloadModule();
        vcl::setUiServices(nullptr);
    }

    // The statement of March 2024, printed to `pdf` from its window.
    static void printMarch(TF_RDemonstrativoFreteCompraMateriaPrima& w, const QString& pdf)
    {
        w.show();
        w.cxDateEdit1->setText(QStringLiteral("01/03/2024"));
        w.cxDateEdit2->setText(QStringLiteral("31/03/2024"));
        report::setPrinterToPdf(pdf);
        w.B_Imprime->click();
    }

    ErpFixture erp;
    bde::TDatabase host;
    vcl::TScriptedUi* ui = nullptr;
    ModalDriver modal;
    QStringList errors;
};

TEST_F(GoldenStatement, PrintedAndExportedStatementOfMarch2024)
{
    ASSERT_EQ(QLatin1Char(','), vcl::FormatSettings().DecimalSeparator) << "the test runs under LC_ALL=pt_BR.UTF-8";
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("statement.pdf")), xlsx = out.filePath(QStringLiteral("statement.xlsx"));

    TF_RDemonstrativoFreteCompraMateriaPrima w;
    printMarch(w, pdf);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    ASSERT_TRUE(w.Q_Relatorio.Active());
    w.exportar_excel2(&w.Q_Relatorio, xlsx);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(0, modal.runs) << modal.windows.join(QLatin1Char(' ')).toStdString();

    expectReadersAccept(pdf);

    compareWithReference(
        // A fixed pitch: the columns pdftotext finds do not move when the moment printed is a character
        // shorter (an hour of one digit).
        masked(readerOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-fixed"), QStringLiteral("3"), pdf, QStringLiteral("-")})),
        QStringLiteral("statement.txt"));
    compareWithReference(masked(readerOutput(QStringLiteral("xlsx2csv"), {QStringLiteral("-a"), xlsx})), QStringLiteral("statement.csv"));
}

} // namespace

namespace {

// The type of every cell of the first sheet, row by row, as Python's zip and XML readers see the sheet:
// one line per row, "A:n B:s ...", n a number (dates included), s a text (shared or inline).
QStringList cellTypes(const QString& xlsx)
{
    static const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
sheet = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))
for row in sheet.iter(m + 'row'):
    cells = []
    for c in row.findall(m + 'c'):
        t = c.get('t', 'n')
        cells.append(c.get('r').rstrip('0123456789') + ':' + ('s' if t in ('s', 'inlineStr', 'str') else t))
    print(' '.join(cells))
)";
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), xlsx});
    p.waitForFinished(60000);
    EXPECT_EQ(0, p.exitCode()) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Each column of the exported statement has one cell type, the same on either engine: numbers (codes,
// order and document numbers, quantities, values) are numbers, whether the engine types the column as
// an integer or a float, a null one 0; texts are texts. On SQLite the order's codes are expressions typed
// by their values (float fields), on PostgreSQL they keep the bigint of their columns (large integers).
TEST_F(GoldenStatement, EveryColumnOfTheWorkbookHasOneCellType)
{
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("statement.pdf")), xlsx = out.filePath(QStringLiteral("statement.xlsx"));
    TF_RDemonstrativoFreteCompraMateriaPrima w;
    printMarch(w, pdf);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(w.Q_Relatorio.Active());
    ui->answers = {vcl::mrNo};
    w.exportar_excel2(&w.Q_Relatorio, xlsx);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // The statement's 25 columns, A to Y.
    const QString types = QStringLiteral("n" // data_abate (a date)
                                         "nnsnss" // order, supplier code and name, adviser code and name, freight type
                                         "nnnnnnn" // heads, weights, values
                                         "nssnsnsnnnn"); // document, kind, series, carrier code and name, origin, city, mode, value, heads, complement
    ASSERT_EQ(25, types.size());
    const QStringList rows = cellTypes(xlsx);
    ASSERT_EQ(w.Q_Relatorio.RecordCount() + 1, rows.size());
    ASSERT_GT(rows.size(), 2);
    QString header;
    for (int c = 0; c < 25; ++c)
        header += QStringLiteral("%1:s ").arg(QChar(u'A' + c));
    EXPECT_EQ(header.trimmed(), rows[0]);
    int adviserCodes = 0;
    for (int r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE("sheet row " + std::to_string(r + 1));
        for (const QString& cell : rows[r].split(QLatin1Char(' '))) {
            const int c = cell.at(0).unicode() - 'A';
            ASSERT_TRUE(c >= 0 && c < 25 && cell.size() == 3) << cell.toStdString();
            EXPECT_EQ(types[c].toLatin1(), cell[2].toLatin1()) << "column " << cell.toStdString();
        }
        // A number column has a cell in every row, also where the value is null.
        for (int c = 0; c < 25; ++c) {
            if (types[c] == QLatin1Char('n')) {
                EXPECT_TRUE(rows[r].contains(QStringLiteral("%1:n").arg(QChar(u'A' + c)))) << "column " << char('A' + c);
            }
        }
        adviserCodes += rows[r].contains(QStringLiteral("F:s")) ? 1 : 0; // an adviser's name: its code is a real one
    }
    EXPECT_GT(adviserCodes, 0) << "the seed has orders with an adviser";

    // As xlsx2csv reads them, the integer columns (order, codes, heads, document numbers, city, mode,
    // complement) hold whole numbers, written without a fraction.
    const QStringList csv
        = readerOutput(QStringLiteral("xlsx2csv"), {QStringLiteral("-d"), QStringLiteral("tab"), xlsx}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), csv.size());
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    for (int r = 1; r < csv.size(); ++r) {
        QString line = csv[r];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 25) << csv[r].toStdString();
        for (int c : {1, 2, 4, 7, 14, 17, 19, 21, 23, 24})
            EXPECT_TRUE(whole.match(f[c]).hasMatch()) << "column " << char('A' + c) << ": " << csv[r].toStdString();
    }
}
