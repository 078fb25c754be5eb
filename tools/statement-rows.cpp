// statement-rows: runs the freight statement's own report query on an ERP database and writes its rows as
// CSV, for diagnosis and for checking the printed statement.
#include "reports/freight_statement/StatementQuery.h"

#include "../erp/db/DatabaseName.h"

#include "bde/Db.h"
#include "bde/Interrupt.h"
#include "bde/Limits.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

// Returns the exit code 2, so main can end with "return usage();". A bad command line gives 2, and
// a failure after the database work has begun gives 1.
int usage()
{
    std::cerr << "usage: statement-rows --erp DIR|URI --line ID --from YYYY-MM-DD --to YYYY-MM-DD [--supplier N] [--carrier N]\n"
                 "                      [--city N] [--user NAME] [--company N] [--sql]\n"
                 "  --sql  print the statement as the engine runs it, with the parameters' values, instead of the rows\n";
    return 2;
}

// Turns one field into CSV text according to its type. NULL and an empty string both come out as
// nothing between the commas, so the output doesn't tell them apart.
QString csvField(const bde::TField& f)
{
    if (f.IsNull())
        return QString();
    QString s;
    switch (f.DataType()) {
    case bde::TFieldType::ftDate:
        s = sys::fromDateTime(f.AsDateTime()).date().toString(Qt::ISODate);
        break;
    case bde::TFieldType::ftDateTime:
        s = sys::fromDateTime(f.AsDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        break;
    case bde::TFieldType::ftFloat:
    case bde::TFieldType::ftInteger:
        // The exact decimal where the engine keeps one (PostgreSQL's numeric), else 15 digits of the double.
        s = f.AsString();
        break;
    default:
        s = f.AsString();
    }
    // Quotes inside the value are doubled before the outer pair is added; the other way round, the
    // outer pair would be doubled too. For example, 5" pipe, steel becomes "5"" pipe, steel".
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))) {
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        s = QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// A code or id: a whole number, 0 or more, that the ERP's NUMBER (a double) holds exactly.
bool parseCode(const QString& v, double& out)
{
    bool ok = false;
    // The whole text has to be an integer: "12" passes, while "12.5" and "12x" leave ok false. The
    // upper bound is the point after which a double skips integers: 9007199254740992 is accepted,
    // 9007199254740993 is refused.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < 0 || n > (1LL << 53))
        return false;
    out = double(n);
    return true;
}

// A calendar date written yyyy-mm-dd, and nothing else.
bool parseDate(const QString& v, QDate& out)
{
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!iso.match(v).hasMatch())
        return false;
    // The pattern checks only the shape, so the calendar is checked here: 2024-02-30 matches the
    // pattern but gives an invalid date. In that case out has already been overwritten, and the
    // caller must go by the result.
    out = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
    return out.isValid();
}

// Prints the reason and returns 2, so a caller can return it directly. Where the usage text should
// follow, the caller drops this result and returns usage(), which is also 2.
int refuse(const QString& why)
{
    std::cerr << "statement-rows: " << why.toStdString() << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything starts a thread: Ctrl+C then stops the server's statement before the program ends.
    bde::InterruptGuard interrupt(QStringLiteral("statement-rows"));
    QCoreApplication app(argc, argv);
    QString erp, user = QStringLiteral("qorva$admin");
    double line = -1, supplier = 0, carrier = 0, city = 0, company = 1;
    QDate from, to;
    bool printSql = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--sql")) {
            printSql = true;
            continue;
        }
        // This list and the chain of comparisons below must be kept in step. An option listed here
        // but without a branch there would be accepted and its value silently dropped, because ok
        // starts as true.
        static const QStringList withValue = {"--erp", "--line", "--from", "--to", "--supplier", "--carrier", "--city", "--user", "--company"};
        if (!withValue.contains(a)) {
            refuse(QStringLiteral("unknown argument '%1'").arg(a));
            return usage();
        }
        if (i + 1 >= args.size()) {
            refuse(QStringLiteral("%1 needs a value").arg(a));
            return usage();
        }
        // Takes the next argument as the value whatever it looks like, and moves i past it. So
        // "--line --sql" is refused as a bad line and doesn't switch on --sql. An option given
        // twice keeps its last value.
        const QString v = args[++i];
        bool ok = true;
        if (a == QLatin1String("--erp"))
            ok = !(erp = v).isEmpty();
        else if (a == QLatin1String("--line"))
            ok = parseCode(v, line);
        else if (a == QLatin1String("--from"))
            ok = parseDate(v, from);
        else if (a == QLatin1String("--to"))
            ok = parseDate(v, to);
        else if (a == QLatin1String("--supplier"))
            ok = parseCode(v, supplier);
        else if (a == QLatin1String("--carrier"))
            ok = parseCode(v, carrier);
        else if (a == QLatin1String("--city"))
            ok = parseCode(v, city);
        else if (a == QLatin1String("--user"))
            ok = !(user = v).isEmpty();
        else if (a == QLatin1String("--company"))
            ok = parseCode(v, company) && company >= 1;
        if (!ok)
            return refuse(QStringLiteral("bad value for %1: '%2'").arg(a, v));
    }
    // Dates that were not given are still default-constructed, hence invalid, and are caught here
    // together with the -1 of the line.
    if (erp.isEmpty() || line < 0 || !from.isValid() || !to.isValid()) {
        refuse(QStringLiteral("--erp, --line, --from and --to are required"));
        return usage();
    }
    if (const QString problem = bde::serverNamePasswordProblem(erp); !problem.isEmpty())
        return refuse(problem);
    if (!erp::isPostgresUri(erp) && !QFileInfo(erp).isDir())
        return refuse(QStringLiteral("no ERP database folder '%1'").arg(erp));
    // A period of a single day, with both dates equal, is allowed.
    if (to < from)
        return refuse(QStringLiteral("the period ends (%1) before it starts (%2)").arg(to.toString(Qt::ISODate), from.toString(Qt::ISODate)));
    if (const QString problem = bde::environmentLimitsProblem(); !problem.isEmpty())
        return refuse(problem);
    try {
        // Declared before the queries, so it is destroyed after them. They find it by the name
        // "Data_Base", which must be the same in each setDatabaseName call below.
        bde::TDatabase db;
        db.setDatabaseName(QStringLiteral("Data_Base"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params().setValue(QStringLiteral("SERVER NAME"), erp::serverName(erp));
        db.Params().setValue(QStringLiteral("USER NAME"), user);
        // A server authenticates the connection itself, with libpq's password (PGPASSWORD, ~/.pgpass).
        if (!erp::isPostgresUri(erp))
            db.Params().setValue(QStringLiteral("PASSWORD"), QString::fromUtf8(qgetenv("ERP_DB_PASSWORD")));
        // Added before Open, into the same parameters from which connectionLimits later takes the
        // limits for the cancelling connection.
        bde::addLimitsFromEnvironment(db.Params());
        db.Open();
        if (erp::isPostgresUri(erp)) {
            // The engine's link is its own; Ctrl+C stops its statement from a connection of the tool's.
            bde::TQuery pid;
            pid.setDatabaseName(QStringLiteral("Data_Base"));
            pid.setSQLText(QStringLiteral("select pg_backend_pid() pid from dual"));
            pid.Open();
            // The lambda holds its own copies of the server name, backend number and limits, so it
            // doesn't depend on these local variables when it is called.
            bde::InterruptGuard::addCancel([server = db.Params().value(QStringLiteral("SERVER NAME")), backend = int(pid.Fields(0).AsInteger()),
                                               limits = bde::connectionLimits(db.Params())] { bde::cancelPostgresBackend(server, backend, limits); });
        }
        bde::TQuery set;
        set.setDatabaseName(QStringLiteral("Data_Base"));
        set.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
        set.ParamByName(QStringLiteral("empresa")).setAsFloat(company);
        set.ExecSQL();

        bde::TQuery q;
        // The query is set up first, since binding fills in parameters that must already exist.
        fretes::setupQ_Relatorio(q);
        fretes::bindQ_Relatorio(q, sys::toDateTime(from), sys::toDateTime(to), line, supplier, carrier, city);
        if (printSql) {
            QStringList names;
            // Fills names along with the text. Both printed forms rely on the order of names to
            // match values to placeholders.
            const QString text = db.adaptedSQL(q.SQLText(), &names);
            if (erp::isPostgresUri(erp)) {
                // For running by hand in psql: the statement prepared, then executed with the values.
                QStringList values;
                // EXECUTE takes its values by position, so they are collected in the order of
                // names.
                for (const QString& name : names) {
                    const bde::TParam& p = q.ParamByName(name);
                    // Dates are held as numbers in the parameter and are turned back into a
                    // calendar date here. For other values, 17 significant digits are enough to
                    // read back the same double.
                    values << (p.DataType() == bde::TFieldType::ftDate
                            ? QStringLiteral("date '%1'").arg(sys::fromDateTime(p.Value().toDouble()).date().toString(Qt::ISODate))
                            : QString::number(p.Value().toDouble(), 'g', 17));
                }
                std::cout << "PREPARE statement_rows AS\n"
                          << text.toStdString() << ";\nEXECUTE statement_rows(" << values.join(QStringLiteral(", ")).toStdString() << ");\n";
                return 0;
            }
            // For running by hand in the sqlite3 shell: one ".parameter set" line per parameter, then the text.
            for (int i = 0; i < names.size(); ++i) {
                const bde::TParam& p = q.ParamByName(names[i]);
                // The shell strips the outer double quotes and evaluates the rest as SQL, so the
                // inner single quotes keep the date a text. Without them 2024-01-31 would be a
                // subtraction giving 1992.
                const QString value = p.DataType() == bde::TFieldType::ftDate
                    ? QStringLiteral("\"'%1'\"").arg(sys::fromDateTime(p.Value().toDouble()).date().toString(Qt::ISODate))
                    : QString::number(p.Value().toDouble(), 'g', 15);
                // The placeholders count from 1 and the list from 0: names[0] sets ?1.
                std::cout << ".parameter set ?" << i + 1 << " " << value.toStdString() << "\n";
            }
            std::cout << text.toStdString() << ";\n";
            return 0;
        }
        q.Open();
        QStringList header;
        // The header is written before the first row is read, so a result without rows still gives
        // a line of column names.
        for (int c = 0; c < q.FieldCount(); ++c)
            header << q.Fields(c).FieldName().toLower();
        std::cout << header.join(QLatin1Char(',')).toStdString() << "\n";
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c)
                row << csvField(q.Fields(c));
            std::cout << row.join(QLatin1Char(',')).toStdString() << "\n";
        }
        // The loop can also end without an exception after Ctrl+C, so the interrupt is checked
        // before the run is reported as complete with 0.
        return bde::InterruptGuard::interrupted() ? bde::InterruptGuard::report() : 0;
    } catch (const std::exception& e) {
        // Checked first, because a statement stopped by Ctrl+C may arrive here as an ordinary
        // database error.
        if (bde::InterruptGuard::interrupted())
            return bde::InterruptGuard::report();
        std::cerr << "statement-rows: " << sys::exceptionMessage(e).toStdString() << "\n";
        return 1;
    }
}
