// bench-statement: the statement's outputs at scale, each against a floor measured in the same run.
//  1. exportar_excel2 of a 100,000 x 25 query against writing the same cells straight with libxlsxwriter;
//  2. the whole statement of 100,000 orders slaughtered in one month, from opening the report query to
//     the last PDF page, against the sum of two floors: the same statement run straight on the SQLite API,
//     and the same detail texts drawn straight onto a QPdfWriter.
//   bench-statement [--erp DIR] [--rows N]
#include "forms/C_Print_Form5.h"
#include "../common/StatementReport.h"
#include "Schema.h"
#include "Seed.h"
#include "reports/freight_statement/StatementQuery.h"

#include "bde/Db.h"
#include "report/Report.h"
#include "sysutils/Format.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace {

// Times the statement module's workbook export and PDF, each beside a bare equivalent on the
// underlying library, and prints the ratios. main seeds the data folder if needed and rebuilds the
// export table over a plain SQLite connection before the bde connection opens. The two parts then
// run in turn, each with its own TQuery. The floors draw on that same query object: workbookFloor
// and pdfFloor walk its rows and so need it open, while queryFloor takes only its bound parameters
// and runs the SQL on a connection of its own.
double seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

// 25 columns: texts, numbers, integers and dates, like the statement's.
void makeExportTable(const QString& dir, int rows)
{
    sqlite3* db = nullptr;
    // This is the file that queryFloor attaches as qorva, and main selects the table as
    // qorva.exporta.
    sqlite3_open(QDir(dir).filePath(QStringLiteral("qorva.sqlite")).toUtf8().constData(), &db);
    QString cols;
    // The type follows from c % 5, so c7 is INTEGER (7 % 5 = 2) and remainders 1 and 4 are both
    // NUMBER: five columns each of text, integer and date, ten of numbers. The switch that fills
    // the rows uses the same remainders, so change the two together.
    for (int c = 0; c < 25; ++c)
        cols += QStringLiteral("%1c%2 %3")
                    .arg(c ? QStringLiteral(", ") : QString())
                    .arg(c)
                    .arg(c % 5 == 0      ? QStringLiteral("TEXT")
                            : c % 5 == 1 ? QStringLiteral("NUMBER")
                            : c % 5 == 2 ? QStringLiteral("INTEGER")
                            : c % 5 == 3 ? QStringLiteral("DATE")
                                         : QStringLiteral("NUMBER"));
    // The table is rebuilt on each run, even in a data folder that is being reused, so a new
    // --rows value takes effect.
    sqlite3_exec(db, QStringLiteral("DROP TABLE IF EXISTS exporta; CREATE TABLE exporta (%1)").arg(cols).toUtf8().constData(), nullptr, nullptr, nullptr);
    // One transaction spans all the inserts; without it SQLite would commit, and sync to disk,
    // once per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QString ph;
    for (int c = 0; c < 25; ++c)
        ph += c ? QStringLiteral(", ?") : QStringLiteral("?");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO exporta VALUES (%1)").arg(ph).toUtf8().constData(), -1, &st, nullptr);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 25; ++c) {
            switch (c % 5) {
            case 0: {
                const QByteArray t = QStringLiteral("Transportes Rápido %1").arg(r % 977).toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes. It is needed because t is gone at
                // the end of this case, before sqlite3_step reads the value.
                sqlite3_bind_text(st, c + 1, t.constData(), -1, SQLITE_TRANSIENT);
                break;
            }
            case 2:
                sqlite3_bind_int(st, c + 1, r + c);
                break;
            case 3: {
                // 2024 is a leap year, so r % 366 runs from 1 January to 31 December and row 366
                // starts again at 1 January.
                const QByteArray d = QDate(2024, 1, 1).addDays(r % 366).toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(st, c + 1, d.constData(), -1, SQLITE_TRANSIENT);
                break;
            }
            default:
                sqlite3_bind_double(st, c + 1, r * 1.25 + c);
            }
        }
        sqlite3_step(st);
        // A reset readies the prepared statement for the next row. It keeps the old bindings, but
        // the loop binds all 25 columns again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Writes the rows of the already open q straight with libxlsxwriter and returns the seconds taken.
// It leaves q's cursor at the end.
double workbookFloor(bde::TQuery& q, const QString& path)
{
    // The values are read before the clock starts: the floor is the writing alone.
    std::vector<QVariant> cells;
    std::vector<bde::TFieldType> types;
    for (int c = 0; c < q.FieldCount(); ++c)
        types.push_back(q.Fields(c).DataType());
    for (q.First(); !q.Eof(); q.Next())
        for (int c = 0; c < q.FieldCount(); ++c)
            cells.push_back(types[c] == bde::TFieldType::ftDate ? QVariant(q.Fields(c).AsDateTime()) : q.Fields(c).AsVariant());
    const int cols = q.FieldCount();
    return seconds([&] {
        lxw_workbook_options o{};
        // With constant_memory the library flushes a row once a later one begins, so cells must be
        // written in ascending row order: the header first, then the data from top to bottom.
        o.constant_memory = LXW_TRUE;
        lxw_workbook* wb = workbook_new_opt(path.toUtf8().constData(), &o);
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Relatório");
        workbook_add_worksheet(wb, nullptr);
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format(date, "dd/mm/yyyy");
        for (int c = 0; c < cols; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), q.Fields(c).DisplayName().toUtf8().constData(), nullptr);
        for (size_t i = 0; i < cells.size(); ++i) {
            // cells is flat, row after row. With 25 columns, index 27 lands in sheet row 27 / 25 +
            // 1 = 2 and column 2; the + 1 leaves row 0 to the header.
            const lxw_row_t r = lxw_row_t(i / size_t(cols) + 1);
            const lxw_col_t c = lxw_col_t(i % size_t(cols));
            const QVariant& v = cells[i];
            switch (types[c]) {
            case bde::TFieldType::ftFloat:
            case bde::TFieldType::ftInteger:
                worksheet_write_number(ws, r, c, v.toDouble(), nullptr);
                break;
            case bde::TFieldType::ftDate:
                // A spreadsheet date is a plain number that only its format shows as a date, which
                // is why date columns were read through AsDateTime above.
                worksheet_write_number(ws, r, c, v.toDouble(), date);
                break;
            default:
                worksheet_write_string(ws, r, c, v.toString().toUtf8().constData(), nullptr);
            }
        }
        // Closing assembles and compresses the file, so it has to stay inside the timed block.
        workbook_close(wb);
    });
}

// Runs the adapted statement on a fresh SQLite connection and returns its row count. names holds
// the parameter name for each placeholder in order, and q supplies the values without being
// executed here.
int queryFloor(const QString& dir, const QString& sql, const QStringList& names, bde::TQuery& q)
{
    sqlite3* db = nullptr;
    // The main database is an empty one in memory. The data files are attached under their own
    // names, so prefixes such as qorva. in the SQL resolve.
    sqlite3_open(":memory:", &db);
    for (const char* s : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"})
        sqlite3_exec(db, QStringLiteral("ATTACH DATABASE '%1/%2.sqlite' AS %2").arg(dir, QLatin1String(s)).toUtf8().constData(), nullptr, nullptr, nullptr);
    // SQLite refuses to load extensions until this is switched on. Both libraries must be loaded
    // before the prepare below, which looks up the functions the statement names.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    sqlite3_load_extension(
        db, (QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/liberp_routines.so")).toUtf8().constData(), "erp_routines_init", nullptr);
    sqlite3_load_extension(db, (QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libbde_dialect.so")).toUtf8().constData(), "bde_dialect_init",
        nullptr); // the engine functions of adapted statements
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    for (int i = 0; i < names.size(); ++i) {
        const bde::TParam* p = q.Params().FindParam(names[i]);
        // A date parameter holds a number, but it is bound as ISO text such as 2024-06-01; the
        // others are bound as doubles.
        if (p->DataType() == bde::TFieldType::ftDate)
            sqlite3_bind_text(st, i + 1, sys::fromDateTime(p->Value().toDouble()).date().toString(Qt::ISODate).toUtf8().constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_double(st, i + 1, p->Value().toDouble());
    }
    int rows = 0;
    // The rows are only stepped and counted. No column is read, so the floor holds the engine's
    // work without converting values.
    while (sqlite3_step(st) == SQLITE_ROW)
        ++rows;
    // The statement has to be finalized first, or sqlite3_close would refuse with SQLITE_BUSY.
    sqlite3_finalize(st);
    sqlite3_exec(db, "SELECT session_logout()", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rows;
}

// The detail texts of every row drawn straight onto a PDF writer, 60 rows a page.
double pdfFloor(bde::TQuery& q, const QString& path)
{
    const sys::TFormatSettings fs = vcl::FormatSettings();
    return seconds([&] {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        QPainter p(&writer);
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(6);
        p.setFont(f);
        // Device units per millimetre: 1200 / 25.4 is about 47.24. The positions below are in
        // millimetres, so x = 0.8 is drawn at (6.35 + 0.8) * 47.24, about 338 units from the left.
        const double s = 1200 / 25.4;
        const struct {
            const char* field;
            double x;
            bool money;
        } cols[] = {{"DATA_ABATE", 0.8, false}, {"ID_ORDEM_COMPRA_GADO", 17.5, false}, {"NOME_FORNECEDOR", 30.7, false}, {"QUANTIDADE_CABECA", 67.4, false},
            {"PESO_VIVO", 79.4, true}, {"PESO_CARCACA", 94.4, true}, {"VALOR_LIQUIDO", 114.3, true}, {"NOME_TRANSPORTADOR", 135.5, false},
            {"ESPECIE", 182.6, false}, {"NOTA_ENTRADA", 189.2, false}, {"SERIE", 205.6, false}, {"CIDADE_ORIGEM", 213.3, false},
            {"CABEAS_TRANSPORTE", 247.1, true}, {"VALOR_NOTA_FRETE", 263.5, true}};
        int row = 0;
        for (q.First(); !q.Eof(); q.Next(), ++row) {
            // The writer already starts on a first page, so row 0 must not ask for another; row 60
            // opens the second.
            if (row && row % 60 == 0)
                writer.newPage();
            const double y = (60 + (row % 60) * 2.646) * s;
            for (const auto& c : cols) {
                const bde::TField& fld = q.FieldByName(QString::fromLatin1(c.field));
                // A null amount goes through DisplayText like the plain columns, instead of being
                // formatted as a number.
                const QString t = c.money && !fld.IsNull() ? sys::FormatFloat(QStringLiteral("#,##0.00"), fld.AsFloat(), fs) : fld.DisplayText(fs);
                p.drawText(QPointF((6.35 + c.x) * s, y), t);
            }
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    // The statement window needs a platform: with no display the benchmark runs offscreen by itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable must be set before it.
    QApplication app(argc, argv);
    vcl::setUiServices(std::make_unique<vcl::TScriptedUi>()); // no box waits for a user
    QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench/erp100k-month");
    int rows = 100000;
    const QStringList args = app.arguments();
    // Options are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored. --rows sizes the export table only, not the statement's orders.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--erp"))
            dir = args[i + 1];
        else if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();
    }
    dir = QDir(dir).absolutePath();
    // This one file stands for the whole database: if it exists, the folder is used as it is and
    // nothing is seeded.
    if (!QFileInfo::exists(dir + QStringLiteral("/qorva_pec.sqlite"))) {
        std::printf("seeding 100,000 orders over June 2024 into %s\n", qPrintable(dir));
        erp::createDatabase(dir);
        erp::SeedOptions o;
        o.orders = 100000;
        o.from = QDate(2024, 6, 1);
        o.days = 30;
        erp::seedDatabase(dir, o);
    }
    std::printf("building the %d x 25 export table\n", rows);
    makeExportTable(dir, rows);

    bde::TDatabase db;
    db.setDatabaseName(QStringLiteral("Data_Base"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), dir);
    db.Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("bench"));
    db.Open();
    QTemporaryDir tmp;

    // 1. The workbook.
    {
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(QStringLiteral("select * from qorva.exporta"));
        q.Open();
        const double floor = workbookFloor(q, tmp.filePath(QStringLiteral("floor.xlsx")));
        TF_Print_Form5 form;
        const double mine = seconds([&] { form.exportar_excel2(&q, tmp.filePath(QStringLiteral("module.xlsx"))); });
        std::printf("workbook %d x 25: exportar_excel2 %.2f s, libxlsxwriter %.2f s, ratio %.2f (target <= 1.5)\n", q.RecordCount(), mine, floor, mine / floor);
    }

    // 2. The statement of one month.
    {
        bde::TQuery q;
        fretes::setupQ_Relatorio(q);
        fretes::bindQ_Relatorio(q, sys::toDateTime(QDate(2024, 6, 1)), sys::toDateTime(QDate(2024, 6, 30)), 1, 0, 0, 0);
        QStringList names;
        // Besides the SQL text this fills names with the parameters in placeholder order, which
        // queryFloor needs to bind them by position.
        const QString adapted = db.adaptedSQL(q.SQLText(), &names);
        const QString modulePdf = tmp.filePath(QStringLiteral("module.pdf"));
        StatementReport statement(q);
        report::TppReport& rep = statement.rep;
        rep.setDeviceType(QStringLiteral("PDFFile"));
        rep.setTextFileName(modulePdf);
        // Opening the query is timed here, unlike in the workbook part, because the floor it is
        // set against includes a query run too.
        const double mine = seconds([&] {
            q.Open();
            rep.Print();
        });
        int floorRows = 0;
        const double qf = seconds([&] { floorRows = queryFloor(dir, adapted, names, q); });
        // This must follow the timed run, which opened q; pdfFloor rewinds it and draws from the
        // same rows.
        const double pf = pdfFloor(q, tmp.filePath(QStringLiteral("floor.pdf")));
        std::printf("statement, one month: %d rows; query and PDF %.2f s; floors: query %.2f s + PDF %.2f s = %.2f s; ratio %.2f (target <= 2.5)\n",
            q.RecordCount(), mine, qf, pf, qf + pf, mine / (qf + pf));
    }
    return 0;
}
