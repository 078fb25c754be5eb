// The same seed on both engines: statement-rows gives the same rows from the SQLite folder and from the
// PostgreSQL database, and on PostgreSQL the order totals are exact (checked against a computation in
// exact decimals, in python, on the raw rows read with psql); the host prints the same statement totals
// from either (read back with pdftotext).
#include "PgTestDatabase.h"
#include "Schema.h"
#include "Seed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <map>

namespace {

QString binary(const char* name) { return qEnvironmentVariable("FRETES_BINARY_DIR") + QStringLiteral("/bin/") + QLatin1String(name); }

QStringList parseCsvLine(const QString& line)
{
    QStringList out;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    out << field;
    return out;
}

// The statement's rows, each tie of the statement's own order (one freight document reached through
// two producer invoices of its order) put in one canonical order: which of two tied rows carries the
// order's totals is the engine's choice, so the totals are taken as the tie's and the rows sorted.
struct Tie {
    QStringList totals; // the order's columns, from the row that carries them
    QList<QStringList> documents; // the document columns of every row, sorted
};

constexpr int kFirstDocumentColumn = 14;

QList<Tie> canonical(const QByteArray& csv, QStringList* header)
{
    QList<Tie> ties;
    QString lastKey;
    const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = parseCsvLine(lines[i]);
        if (i == 0) {
            *header = f;
            continue;
        }
        // data_abate, order, document, complement: the statement's order by.
        const QString key = f[0] + QLatin1Char('|') + f[1] + QLatin1Char('|') + f[14] + QLatin1Char('|') + f[24];
        if (ties.isEmpty() || key != lastKey)
            ties.append(Tie{});
        lastKey = key;
        Tie& t = ties.last();
        if (!f[2].isEmpty())
            t.totals = f.mid(0, kFirstDocumentColumn);
        t.documents.append(f.mid(kFirstDocumentColumn));
        std::sort(t.documents.begin(), t.documents.end());
    }
    return ties;
}

// Text equal, or two numbers equal to the 15 digits a double holds (SQLite's doubles against
// PostgreSQL's exact decimals).
bool sameValue(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    return okA && okB && std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(x));
}

struct Case {
    const char* line;
    const char* company;
    const char* from;
    const char* to;
    QStringList filters;
};

class CrossEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pg = new PgTestDatabase;
        lite = new QTemporaryDir;
        erp::SeedOptions o;
        o.orders = 1500;
        o.seed = 20240229;
        o.from = QDate(2024, 1, 1);
        o.days = 366;
        erp::createDatabase(lite->path());
        erp::seedDatabase(lite->path(), o);
        erp::createPostgresDatabase(pg->uri(), false, QString());
        erp::seedDatabase(pg->uri(), o);
    }
    static void TearDownTestSuite()
    {
        delete pg;
        delete lite;
        pg = nullptr;
        lite = nullptr;
    }

    static QByteArray rows(const QString& erp, const Case& c)
    {
        QProcess p;
        p.start(binary("statement-rows"), QStringList{"--erp", erp, "--line", c.line, "--company", c.company, "--from", c.from, "--to", c.to} + c.filters);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    static PgTestDatabase* pg;
    static QTemporaryDir* lite;
};
PgTestDatabase* CrossEngine::pg = nullptr;
QTemporaryDir* CrossEngine::lite = nullptr;

// Kilogram and arroba companies, a month and the whole year, a leap day, the supplier, carrier and city
// filters, and a period with no row.
const Case kCases[] = {
    {"1", "1", "2024-03-01", "2024-03-31", {}},
    {"1", "1", "2024-01-01", "2024-12-31", {}},
    {"2", "1", "2024-02-29", "2024-02-29", {}},
    {"5", "2", "2024-01-01", "2024-12-31", {}},
    {"5", "2", "2024-06-01", "2024-06-30", {"--carrier", "203"}},
    {"1", "1", "2024-01-01", "2024-12-31", {"--city", "4301"}},
    {"1", "1", "2024-01-01", "2024-12-31", {"--supplier", "1003"}},
    {"1", "1", "2023-01-01", "2023-12-31", {}},
};

TEST_F(CrossEngine, StatementRowsAreTheSameOnBothEngines)
{
    int nonEmpty = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(QStringLiteral("line %1, %2..%3 %4").arg(c.line, c.from, c.to, c.filters.join(QLatin1Char(' '))).toStdString());
        QStringList hLite, hPg;
        const QList<Tie> a = canonical(rows(lite->path(), c), &hLite), b = canonical(rows(pg->uri(), c), &hPg);
        ASSERT_EQ(hLite, hPg);
        ASSERT_EQ(hLite.size(), 25);
        ASSERT_EQ(a.size(), b.size());
        nonEmpty += a.isEmpty() ? 0 : 1;
        for (int i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].totals.size(), b[i].totals.size()) << "tie " << i;
            for (int k = 0; k < a[i].totals.size(); ++k)
                EXPECT_TRUE(sameValue(a[i].totals[k], b[i].totals[k]))
                    << hLite[k].toStdString() << " of tie " << i << ": " << a[i].totals[k].toStdString() << " / " << b[i].totals[k].toStdString();
            ASSERT_EQ(a[i].documents.size(), b[i].documents.size()) << "tie " << i;
            for (int r = 0; r < a[i].documents.size(); ++r)
                for (int k = 0; k < a[i].documents[r].size(); ++k)
                    EXPECT_TRUE(sameValue(a[i].documents[r][k], b[i].documents[r][k]))
                        << hLite[kFirstDocumentColumn + k].toStdString() << " of tie " << i << ": " << a[i].documents[r][k].toStdString() << " / "
                        << b[i].documents[r][k].toStdString();
        }
    }
    EXPECT_EQ(nonEmpty, int(std::size(kCases)) - 1); // only the year before the data is empty
}

TEST_F(CrossEngine, PostgresTotalsAreExactToTheCent)
{
    // Kilogram (company 1) and arroba (company 2, weights divided by 15), over the whole year.
    for (const Case& c : {kCases[1], kCases[3]}) {
        SCOPED_TRACE(QStringLiteral("line %1").arg(c.line).toStdString());
        QTemporaryDir tmp;
        const QString csv = tmp.filePath(QStringLiteral("rows.csv"));
        {
            QFile f(csv);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(rows(pg->uri(), c));
        }
        QProcess py;
        py.start(QStringLiteral("python3"),
            {qEnvironmentVariable("FRETES_SOURCE_DIR") + QStringLiteral("/tests/statement/exact_totals.py"), pg->name(), QLatin1String(c.from),
                QLatin1String(c.to), csv});
        ASSERT_TRUE(py.waitForFinished(120000));
        const QString out = QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError());
        EXPECT_EQ(py.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("orders checked"))) << out.toStdString();
    }
}

// The printed statement's total lines (per slaughter date and overall), as pdftotext reads them.
QStringList printedTotals(const QString& erpName, const QString& dir)
{
    const QString pdf = dir + QStringLiteral("/statement.pdf"), script = dir + QStringLiteral("/statement.script");
    {
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("report modal\nset cxDateEdit1 01/03/2024\nset cxDateEdit2 31/03/2024\nprinter-pdf %1\n"
                               "click B_Imprime\nwait\nclick B_Sair\n")
                    .arg(pdf)
                    .toUtf8());
    }
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(binary("erp-host"), {"--erp", erpName, "--user", "demo", "--script", script});
    EXPECT_TRUE(host.waitForFinished(300000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString() << host.readAllStandardOutput().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
    EXPECT_TRUE(text.waitForFinished(60000));
    QStringList totals;
    for (const QString& line : QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QLatin1String("Total")))
            totals << line.simplified();
    return totals;
}

TEST_F(CrossEngine, HostPrintsTheSameTotalsFromBothEngines)
{
    QTemporaryDir a, b;
    const QStringList fromPg = printedTotals(pg->uri(), a.path());
    const QStringList fromLite = printedTotals(lite->path(), b.path());
    ASSERT_FALSE(fromPg.isEmpty());
    EXPECT_TRUE(fromPg.last().startsWith(QLatin1String("Total Geral "))) << fromPg.last().toStdString();
    EXPECT_GT(fromPg.size(), 20); // a total per slaughter day of the month, and the overall one
    EXPECT_EQ(fromPg, fromLite);
}

} // namespace
