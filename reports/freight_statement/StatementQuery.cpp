/*
 * Loads SQL text compiled into the program and prepares two queries with it: one lists production
 * lines, the other feeds the report. A query is set up first, and the report query then gets its
 * values before it is opened. None of these functions opens or closes a query; the caller does.
 */
#include "StatementQuery.h"

#include "bde/Db.h"

#include <QFile>

// Q_INIT_RESOURCE has to be used outside any namespace because it declares a function of the
// global scope, hence this wrapper above namespace fretes.
static void initStatementResources() { Q_INIT_RESOURCE(fretes_statement_sql); }

namespace fretes {

QStringList sqlResource(const QString& name)
{
    initStatementResources();
    QFile f(QStringLiteral(":/sql/") + name + QStringLiteral(".sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("SQL resource %s missing", qPrintable(name)); // compiled in: missing means a broken build
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Text ending in a newline splits into one extra empty string: two lines give "a", "b" and "",
    // and the loop leaves the first two. Blank lines in the middle stay.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void setupQ_Relatorio(bde::TQuery& q)
{
    using bde::TFieldType;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    // Without this, a second setup of the same query would append its parameters to the old ones.
    q.Params().Clear();
    // In the order the statement names them: the orders' totals once, then each kind of freight document.
    q.Params().CreateParam(TFieldType::ftDate, QStringLiteral("data_abate_inicial"));
    q.Params().CreateParam(TFieldType::ftDate, QStringLiteral("data_abate_final"));
    q.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("id_linha_producao"));
    q.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("codigo_fornecedor"));
    q.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("codigo_fornecedor"));
    for (int branch = 0; branch < 2; ++branch)
        for (const char* name : {"codigo_transportador", "id_cidade"}) {
            q.Params().CreateParam(TFieldType::ftFloat, QString::fromLatin1(name));
            q.Params().CreateParam(TFieldType::ftFloat, QString::fromLatin1(name));
        }
    q.setSQL(sqlResource(QStringLiteral("Q_Relatorio")));
    // The report lays out the first rows while the rest are read.
    q.setFetchOnDemand(true);
}

void setupQ_LinhaProducao(bde::TQuery& q)
{
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQL(sqlResource(QStringLiteral("Q_LinhaProducao")));
}

void bindQ_Relatorio(bde::TQuery& q, double dataInicial, double dataFinal, double linha, double fornecedor, double transportador, double cidade)
{
    q.ParamByName(QStringLiteral("data_abate_inicial")).setAsDate(dataInicial);
    q.ParamByName(QStringLiteral("data_abate_final")).setAsDate(dataFinal);
    // Declared in lower case above, so the lookup by name has to ignore case.
    q.ParamByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    q.ParamByName(QStringLiteral("codigo_fornecedor")).setAsFloat(fornecedor);
    q.ParamByName(QStringLiteral("codigo_transportador")).setAsFloat(transportador);
    q.ParamByName(QStringLiteral("id_cidade")).setAsFloat(cidade);
}

} // namespace fretes
