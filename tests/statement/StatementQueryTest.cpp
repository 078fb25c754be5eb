// The report query on small fixtures: which rows, in which order, where the order's totals land, and
// the values of the totals; the production-line list; and the diagnosis tool against the sqlite3 shell.
#include "ErpFixture.h"
#include "Schema.h"
#include "Seed.h"
#include "reports/freight_statement/StatementQuery.h"

#include "bde/Db.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace bde;

namespace {

// The part of a result row that the tests compare: two keys, and whether the order's totals are on
// it. Field order matters, since both the expected lists and rows() fill it by position.
struct Row {
    int order;
    int document;
    bool totals; // carries the order's identification and totals
};

// Month and day count from 1, as in QDate. The result is the double that bindQ_Relatorio takes for
// its dates.
double day(int y, int m, int d) { return sys::toDateTime(QDate(y, m, d)); }

// The data is loaded once and shared by the tests, while each test gets its own q. The helpers
// work on q's state and go in this order: rows() runs the statement, goToDocument() picks a row,
// f() reads a number from it.
class StatementQueryTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The fixture comes first because the login parameters are
    // taken from it.
    static void SetUpTestSuite()
    {
        erp = new ErpFixtureDb;
        erp->sql(QStringLiteral(R"(
        INSERT INTO qorva_fis.empresa VALUES (1, 'Um', NULL), (2, 'Dois', NULL), (3, 'Tres', NULL);
        INSERT INTO qorva_pec.parametros VALUES (1, 1.5), (2, 2.0), (3, 1.0);
        INSERT INTO qorva_pec.parametro_ordem_compra_gado VALUES (1, 'KG'), (2, 'ARROBA'), (3, 'KG');
        INSERT INTO qorva_pec.especie_gado VALUES (1, 'BOI', 'M'), (2, 'VACA', 'F');
        INSERT INTO qorva_pec.tipificacao_gado VALUES (1, 'JOVEM');
        INSERT INTO qorva_pec.fundesa_especie VALUES (1, 1, 1.55);
        INSERT INTO qorva_ven.entidade VALUES (1, 1001, 'Dono A'), (2, 1002, 'Dono B'), (3, 501, 'Assessor'), (4, 200, 'Carrier');
        INSERT INTO qorva_mat.fornecedor VALUES (200, 'Transportes 200'), (201, 'Transportes 201');
        INSERT INTO qorva_fin.cidade VALUES (4300, 'Bagé', 'RS'), (4301, 'Lages', 'SC');
        INSERT INTO qorva.usuario_empresa VALUES ('tester', 1), ('tester', 2);
        INSERT INTO qorva_pcp.linha_producao VALUES
          (10, 1, 'ZETA', 1, 'M'), (11, 1, 'ALFA', 1, 'M'), (12, 1, 'DESOSSA', 1, 'D'), (13, 1, 'INATIVA', 0, 'M'),
          (20, 2, 'BETA', 1, 'M'), (30, 3, 'TERCEIROS', 1, 'M');

        -- order 100: documents A (3), B (6) and C (2, complements B); totals land on C.
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (100, 1, 10, 1, 3, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.lote_abate VALUES (1000, 100, 1, '2024-03-10', '2024-03-10');
        INSERT INTO qorva_pec.lote_abate_preco VALUES
          (1, 1000, 1, 1, 'V', 10, 4000, 4000, 10.0), (2, 1000, 1, 1, 'M', 10, 2100, 2100, 20.0);
        INSERT INTO qorva_pec.animal_abate VALUES (1, 1000, 'M', 400, 210), (2, 1000, 'M', 500, 260), (3, 1000, 'F', 999, 999);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (1, 100, 1, '1', '2024-03-10');
        INSERT INTO qorva_pec.item_nota_fiscal_produtor VALUES (1, 1, 1, 10);
        INSERT INTO qorva_mat.nota_entrada VALUES
          (1, 3, 'CTE', '1', 200, 4300, 1, 100.0, '2024-03-10', NULL, NULL),
          (2, 6, 'CTE', '1', 200, 4300, 1, 200.0, '2024-03-10', NULL, NULL),
          (3, 2, 'CTE', '1', 200, 4301, 2, 50.0, '2024-03-12', 6, '1');
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (1, 1), (2, 1);

        -- order 200: no adviser; one document on two producer invoices of the order.
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (200, 1, 10, 2, NULL, 'FOB', 'P', 0);
        INSERT INTO qorva_pec.lote_abate VALUES (2000, 200, 1, '2024-03-10', '2024-03-11');
        INSERT INTO qorva_pec.lote_abate_preco VALUES (3, 2000, 2, 1, 'V', 5, 2000, 2000, 10.0);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (2, 200, 2, '1', '2024-03-10'), (3, 200, 3, '1', '2024-03-10');
        INSERT INTO qorva_pec.item_nota_fiscal_produtor VALUES (2, 2, 2, 3), (3, 3, 2, 2);
        INSERT INTO qorva_mat.nota_entrada VALUES (4, 7, 'CTE', '1', 201, 4301, 1, 300.0, '2024-03-10', NULL, NULL);
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (4, 2), (4, 3);

        -- orders that contribute nothing: lot not released (300), slaughter type not P (400), weight 0 (500),
        -- and one with no freight document (550).
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (300, 1, 10, 1, NULL, 'CIF', 'P', 0), (400, 1, 10, 1, NULL, 'CIF', 'T', 0),
                                                         (500, 1, 10, 1, NULL, 'CIF', 'P', 0), (550, 1, 10, 1, NULL, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.lote_abate VALUES (3000, 300, 1, '2024-03-10', NULL), (4000, 400, 1, '2024-03-10', '2024-03-10'),
                                                (5000, 500, 1, '2024-03-10', '2024-03-10'), (5500, 550, 1, '2024-03-10', '2024-03-10');
        INSERT INTO qorva_pec.lote_abate_preco VALUES (4, 3000, 1, 1, 'V', 1, 100, 100, 1), (5, 4000, 1, 1, 'V', 1, 100, 100, 1),
                                                      (6, 5000, 1, 1, 'V', 1, 0, 100, 1), (7, 5500, 1, 1, 'V', 1, 100, 100, 1);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (4, 300, 4, '1', NULL), (5, 400, 5, '1', NULL), (6, 500, 6, '1', NULL);
        INSERT INTO qorva_mat.nota_entrada VALUES (5, 8, 'CTE', '1', 200, 4300, 1, 1.0, NULL, NULL, NULL),
                                                  (6, 9, 'CTE', '1', 200, 4300, 1, 1.0, NULL, NULL, NULL),
                                                  (7, 10, 'CTE', '1', 200, 4300, 1, 1.0, NULL, NULL, NULL);
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (5, 4), (6, 5), (7, 6);

        -- order 600, company 2 buys by the arroba: value = price * weight / 15; no per-head fund amount.
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (600, 2, 20, 1, NULL, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.lote_abate VALUES (6000, 600, 1, '2024-03-10', '2024-03-10');
        INSERT INTO qorva_pec.lote_abate_preco VALUES (8, 6000, 1, 1, 'V', 4, 1500, 1500, 300.0);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (7, 600, 7, '1', NULL);
        INSERT INTO qorva_mat.nota_entrada VALUES (8, 11, 'CTE', '1', 200, 4300, 1, 10.0, NULL, NULL, NULL);
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (8, 7);

        -- order 700, bought by dead weight: only the M lines count; funrural rounded on each lot.
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (700, 1, 11, 1, NULL, 'CIF', 'P', 1);
        INSERT INTO qorva_pec.lote_abate VALUES (7000, 700, 1, '2024-03-11', '2024-03-11'), (7001, 700, 2, '2024-03-12', '2024-03-12');
        INSERT INTO qorva_pec.lote_abate_preco VALUES (9, 7000, 2, 1, 'V', 2, 999, 999, 99),
          (10, 7000, 2, 1, 'M', 2, 100, 100, 6.1728), (11, 7001, 2, 1, 'M', 1, 100, 100, 6.1728);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (8, 700, 8, '1', NULL);
        INSERT INTO qorva_mat.nota_entrada VALUES (9, 12, 'CTE', '1', 200, 4300, 1, 10.0, NULL, NULL, NULL);
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (9, 8);

        -- order 800, company 2 buys by the arroba: net weights that 15 does not divide, whole prices, a whole
        -- funrural rate (2) and a per-head amount for cows; two lots on two days.
        INSERT INTO qorva_pec.fundesa_especie VALUES (2, 2, 1.55);
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (800, 2, 20, 2, NULL, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.lote_abate VALUES (8000, 800, 1, '2024-03-20', '2024-03-20'), (8001, 800, 2, '2024-03-21', '2024-03-21');
        INSERT INTO qorva_pec.lote_abate_preco VALUES (12, 8000, 2, 1, 'V', 14, 6327, 6327, 300), (13, 8001, 2, 1, 'V', 3, 1001, 1001, 287);
        INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (9, 800, 9, '1', NULL);
        INSERT INTO qorva_pec.item_nota_fiscal_produtor VALUES (4, 9, 2, 17);
        INSERT INTO qorva_mat.nota_entrada VALUES (10, 13, 'CTE', '1', 200, 4300, 1, 10.0, NULL, NULL, NULL);
        INSERT INTO qorva_mat.nota_entrada_documentos VALUES (10, 9);
        )"));
        db = new TDatabase;
        // The production-line test names this same connection when it sets the current company.
        db->setDatabaseName(QStringLiteral("Data_Base"));
        db->Params() = erp->loginParams();
    }
    static void TearDownTestSuite()
    {
        // The connection goes before the database it is connected to.
        delete db;
        delete erp;
    }

    // (order, document, carries the totals) of every row.
    std::vector<Row> rows(double line, double from, double to, double supplier = 0, double carrier = 0, double city = 0)
    {
        // A test may call rows() more than once, so the result of the call before is closed first.
        q.Close();
        // Setup gives q its SQL text and with it the parameters, so it has to come before the
        // binding.
        fretes::setupQ_Relatorio(q);
        // The order here is from, to, line, but rows() takes line, from, to. All are doubles, so
        // the compiler would not notice a swap. A supplier, carrier or city of 0 leaves that
        // filter off; a line of 0 is no such wildcard and matches no row.
        fretes::bindQ_Relatorio(q, from, to, line, supplier, carrier, city);
        q.Open();
        std::vector<Row> out;
        // Only a row that carries the totals has a value in VALOR_BRUTO, so its null state tells
        // the two kinds apart. The loop leaves q past its last row: a test must move to a row
        // before it reads fields.
        for (q.First(); !q.Eof(); q.Next())
            out.push_back({int(q.FieldByName(QStringLiteral("ID_ORDEM_COMPRA_GADO")).AsInteger()),
                int(q.FieldByName(QStringLiteral("NOTA_ENTRADA")).AsInteger()), !q.FieldByName(QStringLiteral("VALOR_BRUTO")).IsNull()});
        return out;
    }

    // Occurrence counts from 1 and is for a document listed more than once in an order: (200, 7,
    // 2) is the second listing of document 7.
    void goToDocument(int order, int document, int occurrence = 1)
    {
        // The countdown stands last in the condition, so it drops only on a row where order and
        // document both match.
        for (q.First(); !q.Eof(); q.Next())
            if (q.FieldByName(QStringLiteral("ID_ORDEM_COMPRA_GADO")).AsInteger() == order
                && q.FieldByName(QStringLiteral("NOTA_ENTRADA")).AsInteger() == document && --occurrence == 0)
                return;
        // FAIL returns from this helper only, which is why it must be void. The calling test goes
        // on, with q past the end.
        FAIL() << "no row for order " << order << " document " << document;
    }
    // Reads from the row q stands on, so goToDocument() comes first.
    double f(const char* name) { return q.FieldByName(QString::fromLatin1(name)).AsFloat(); }

    // Static because the suite's setup runs before an object of the class exists.
    static ErpFixtureDb* erp;
    static TDatabase* db;
    TQuery q;
};

ErpFixtureDb* StatementQueryTest::erp = nullptr;
TDatabase* StatementQueryTest::db = nullptr;

// EXPECT_EQ on two vectors of Row needs this, and it must be in Row's namespace to be found from
// inside the standard library.
bool operator==(const Row& a, const Row& b) { return a.order == b.order && a.document == b.document && a.totals == b.totals; }

// Lets a failed comparison print rows as (100, 2, totals) or (100, 3) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << "(" << r.order << ", " << r.document << (r.totals ? ", totals)" : ")"); }

TEST_F(StatementQueryTest, DeclaresTheParametersInOrderOfAppearance)
{
    // Setup alone is enough here: the parameters are there before anything is bound or opened.
    fretes::setupQ_Relatorio(q);
    QStringList names;
    for (int i = 0; i < q.Params().Count(); ++i)
        names << q.Params()[i].Name();
    // The orders' totals are computed once for both kinds of freight document: their filters appear once.
    const QStringList totals = {"data_abate_inicial", "data_abate_final", "id_linha_producao", "codigo_fornecedor", "codigo_fornecedor"};
    // A name is listed once for each place it is used, so a filter used twice in the SQL is here
    // twice.
    const QStringList documents = {"codigo_transportador", "codigo_transportador", "id_cidade", "id_cidade"};
    // 5 + 4 + 4 = 13 entries, indexes 0 to 12, with the block of document filters once for each
    // kind of freight document.
    EXPECT_EQ(totals + documents + documents, names);
    EXPECT_EQ(names, parameterNames(q.SQLText()));
    // Index 1 is data_abate_final, and index 12 is the id_cidade that closes the second block of
    // document filters.
    EXPECT_EQ(TFieldType::ftDate, q.Params()[1].DataType());
    EXPECT_EQ(TFieldType::ftFloat, q.Params()[12].DataType());
}

TEST_F(StatementQueryTest, RowsOrderAndWhereTheTotalsLand)
{
    // The same day as start and end: both limits belong to the period.
    const auto got = rows(10, day(2024, 3, 10), day(2024, 3, 10));
    // Order 100: A(3), C(2, complements 6), B(6); row number 1 is C, the lowest document number.
    // Order 200: the document on two producer invoices is listed twice.
    const std::vector<Row> expected = {{100, 3, false}, {100, 2, true}, {100, 6, false}, {200, 7, true}, {200, 7, false}};
    // The sequence is checked too. C stands next to document 6, which it complements, and not
    // first, although its own number is the lowest.
    EXPECT_EQ(expected, got);

    // Stops the test on a different column count, as the checks below read columns by index up to
    // 24.
    ASSERT_EQ(25, q.FieldCount());
    EXPECT_EQ(QStringLiteral("DATA_ABATE"), q.Fields(0).FieldName());
    EXPECT_EQ(QStringLiteral("NOTA_COMPLEMENTO"), q.Fields(24).FieldName());
    EXPECT_EQ(TFieldType::ftDate, q.Fields(0).DataType());

    // C carries the totals of order 100, so they can be read from this row and not from those of A
    // or B.
    goToDocument(100, 2);
    EXPECT_EQ(1001, q.FieldByName(QStringLiteral("CODIGO_FORNECEDOR")).AsInteger());
    EXPECT_EQ(501, q.FieldByName(QStringLiteral("CODIGO_ASSESSOR")).AsInteger());
    // From the V line alone; the M line has 10 heads as well and would make it 20.
    EXPECT_DOUBLE_EQ(10, f("QUANTIDADE_CABECA"));
    // 400 + 500; the third animal, 999, is female while the lot was bought as BOI, a male species.
    // The carcass weight follows the same rule: 210 + 260 = 470.
    EXPECT_DOUBLE_EQ(900, f("PESO_VIVO")); // the lot's male animals only
    EXPECT_DOUBLE_EQ(470, f("PESO_CARCACA"));
    // 10.0 * 4000. The M line, 20.0 * 2100 = 42000, stays out because this order is not bought by
    // dead weight.
    EXPECT_DOUBLE_EQ(40000, f("VALOR_BRUTO")); // KG: price * net weight, live-weight lines only
    // Company 1's rate of 1.5% on 40000.
    EXPECT_DOUBLE_EQ(600, f("VALOR_FUNRURAL"));
    // 10 heads at 1.55 each.
    EXPECT_DOUBLE_EQ(15.5, f("VALOR_FUNDESA"));
    EXPECT_DOUBLE_EQ(40000 - 600 - 15.5, f("VALOR_LIQUIDO"));
    EXPECT_DOUBLE_EQ(6, f("NOTA_COMPLEMENTO"));
    // C is linked to no producer invoice of its own, so there are no heads to show for it.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("CABEAS_TRANSPORTE")).IsNull());
    // C's own city is 4301, so a 4301 here would mean the origin was read from the wrong document.
    // Value and transport mode, below, do come from C itself: 50 and 2.
    EXPECT_EQ(4300, q.FieldByName(QStringLiteral("ORIGEM_FRETE")).AsInteger()); // of the complemented document
    EXPECT_EQ(QStringLiteral("Bagé - RS"), q.FieldByName(QStringLiteral("CIDADE_ORIGEM")).AsString());
    EXPECT_DOUBLE_EQ(50, f("VALOR_NOTA_FRETE"));
    EXPECT_EQ(2, q.FieldByName(QStringLiteral("ID_MODALIDADE_TRANSPORTE")).AsInteger());

    goToDocument(100, 3);
    // Away from the totals row the supplier is empty, but the slaughter date is filled in, and so
    // are the document's own columns.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("NOME_FORNECEDOR")).IsNull());
    EXPECT_EQ(QStringLiteral("2024-03-10"), q.FieldByName(QStringLiteral("DATA_ABATE")).AsString());
    EXPECT_DOUBLE_EQ(10, f("CABEAS_TRANSPORTE"));
    EXPECT_EQ(QStringLiteral("Transportes 200"), q.FieldByName(QStringLiteral("NOME_TRANSPORTADOR")).AsString());

    // No adviser: the order is listed, adviser columns empty; each listing has one invoice's heads and
    // the whole document value.
    goToDocument(200, 7);
    EXPECT_TRUE(q.FieldByName(QStringLiteral("CODIGO_ASSESSOR")).IsNull());
    EXPECT_TRUE(q.FieldByName(QStringLiteral("NOME_ASSESSOR")).IsNull());
    EXPECT_DOUBLE_EQ(0, f("VALOR_FUNDESA")); // no amount for the category
    // The invoices have 3 and 2 heads, and nothing in the sort order separates the two listings.
    // The sum of 5 holds whichever comes first.
    const double heads1 = f("CABEAS_TRANSPORTE");
    goToDocument(200, 7, 2);
    EXPECT_DOUBLE_EQ(5, heads1 + f("CABEAS_TRANSPORTE"));
    // Read on the second listing: the value of 300 is repeated in full, not split between the
    // invoices.
    EXPECT_DOUBLE_EQ(300, f("VALOR_NOTA_FRETE"));
}

// The field type of each column decides how a workbook export writes it: the engine's integer columns are
// 64-bit fields (written as text), numbers of expressions and NUMBER columns floats (numbers), dates dates.
TEST_F(StatementQueryTest, ColumnTypesHoldEveryValueTheirColumnsCarry)
{
    // Run only to have q open with its fields defined; the rows themselves are not looked at.
    rows(10, day(2024, 3, 10), day(2024, 3, 10));
    const char* F = "float";
    const char* L = "large integer";
    const char* S = "text";
    // SQLite gives a CASE over an integer column no type (a float field); PostgreSQL keeps the column's.
    const char* caseOfInteger = erp->postgres() ? L : F;
    // In the statement's column order, since the loop below matches by index.
    const std::pair<const char*, const char*> expected[] = {{"DATA_ABATE", "date"}, {"ID_ORDEM_COMPRA_GADO", L}, {"CODIGO_FORNECEDOR", caseOfInteger},
        {"NOME_FORNECEDOR", S}, {"CODIGO_ASSESSOR", caseOfInteger}, {"NOME_ASSESSOR", S}, {"TIPO_FRETE", S}, {"QUANTIDADE_CABECA", F}, {"PESO_VIVO", F},
        {"PESO_CARCACA", F}, {"VALOR_BRUTO", F}, {"VALOR_FUNRURAL", F}, {"VALOR_FUNDESA", F}, {"VALOR_LIQUIDO", F}, {"NOTA_ENTRADA", L}, {"ESPECIE", S},
        {"SERIE", S}, {"CODIGO_TRANSPORTADOR", L}, {"NOME_TRANSPORTADOR", S}, {"ORIGEM_FRETE", L}, {"CIDADE_ORIGEM", S}, {"ID_MODALIDADE_TRANSPORTE", L},
        {"VALOR_NOTA_FRETE", F}, {"CABEAS_TRANSPORTE", F}, {"NOTA_COMPLEMENTO", L}};
    // Types become words so that a failure can be read. The 32-bit integer has its own word
    // because a column that shrank to it could no longer hold every 64-bit value.
    auto name = [](TFieldType t) {
        switch (t) {
        case TFieldType::ftDate:
            return "date";
        case TFieldType::ftFloat:
            return "float";
        case TFieldType::ftLargeint:
            return "large integer";
        case TFieldType::ftString:
            return "text";
        case TFieldType::ftInteger:
            return "32-bit integer";
        default:
            return "other";
        }
    };
    ASSERT_EQ(25, q.FieldCount());
    for (int c = 0; c < 25; ++c) {
        EXPECT_EQ(QString::fromLatin1(expected[c].first), q.Fields(c).FieldName());
        // EXPECT_STREQ compares the text; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(expected[c].second, name(q.Fields(c).DataType())) << expected[c].first;
    }
}

TEST_F(StatementQueryTest, FiltersAndPeriods)
{
    struct Case {
        const char* what;
        double line, from, to, supplier, carrier, city;
        // One entry per row, not per order, so order 200 with its document listed twice gives
        // {200, 200}.
        std::vector<int> orders;
    };
    const Case cases[] = {
        {"supplier", 10, day(2024, 3, 10), day(2024, 3, 10), 1002, 0, 0, {200, 200}},
        {"carrier", 10, day(2024, 3, 10), day(2024, 3, 10), 0, 201, 0, {200, 200}},
        {"city of the complemented document", 10, day(2024, 3, 10), day(2024, 3, 10), 0, 0, 4300, {100, 100, 100}},
        {"unknown supplier", 10, day(2024, 3, 10), day(2024, 3, 10), 9999, 0, 0, {}},
        {"line 0", 0, day(2024, 3, 1), day(2024, 3, 31), 0, 0, 0, {}},
        {"one day", 11, day(2024, 3, 12), day(2024, 3, 12), 0, 0, 0, {700}},
        {"a day without slaughter", 10, day(2024, 3, 11), day(2024, 3, 11), 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (const Row& r : rows(c.line, c.from, c.to, c.supplier, c.carrier, c.city))
            got.push_back(r.order);
        EXPECT_EQ(c.orders, got) << c.what;
    }
}

TEST_F(StatementQueryTest, ArrobaDeadWeightAndFunruralRounding)
{
    // Order 600 is alone on this line and day. Company 2's rate of 2% gives 600 on 30000, and its
    // only per-head amount is for cows while this order is BOI, so the fund amount is 0.
    rows(20, day(2024, 3, 10), day(2024, 3, 10));
    goToDocument(600, 11);
    EXPECT_DOUBLE_EQ(30000, f("VALOR_BRUTO")); // 300 * 1500 / 15
    EXPECT_DOUBLE_EQ(600, f("VALOR_FUNRURAL"));
    EXPECT_DOUBLE_EQ(0, f("VALOR_FUNDESA"));

    // The period has to cover both lots, or the totals would be those of one lot.
    rows(11, day(2024, 3, 11), day(2024, 3, 12));
    goToDocument(700, 12);
    EXPECT_EQ(QStringLiteral("2024-03-11"), q.FieldByName(QStringLiteral("DATA_ABATE")).AsString()); // first date
    // 2 + 1 from the M lines; the V line's 2 heads are left out.
    EXPECT_DOUBLE_EQ(3, f("QUANTIDADE_CABECA"));
    // 2 * 100 * 6.1728. Had the V line counted, it would add 99 * 999 = 98901.
    EXPECT_NEAR(1234.56, f("VALOR_BRUTO"), 1e-9);
    // 617.28 * 1.5% = 9.2592 on each lot, rounded there: 9.26 + 9.26 (not 18.5184 rounded once).
    EXPECT_NEAR(18.52, f("VALOR_FUNRURAL"), 1e-9);
}

// Weights bought by the arroba keep the fraction of the division by 15, and the funrural percentage that
// of the division by 100, also when every operand is stored whole. Expected values worked out apart:
//   lot 8000: 300 * 6327 / 15 = 126540;          funrural round(126540 * 2 / 100, 2) = 2530.80
//   lot 8001: 287 * 1001 / 15 = 19152.4666...;    funrural round(383.0493..., 2)      = 383.05
//   fundesa: (14 + 3) * 1.55 = 26.35
//   gross 145692.4666..., funrural 2913.85, net 145692.4666... - 2913.85 - 26.35 = 142752.2666...
// (dividing as integers would give gross 145242 and funrural 2904).
TEST_F(StatementQueryTest, ArrobaWeightsThatFifteenDoesNotDivide)
{
    // Starting on 20 March keeps out order 600, which is on the same line on 10 March.
    rows(20, day(2024, 3, 20), day(2024, 3, 21));
    goToDocument(800, 13);
    EXPECT_EQ(QStringLiteral("2024-03-20"), q.FieldByName(QStringLiteral("DATA_ABATE")).AsString());
    EXPECT_DOUBLE_EQ(17, f("QUANTIDADE_CABECA"));
    // The endless decimal is written as 7/15, so the expected value is not itself rounded.
    EXPECT_NEAR(145692.0 + 7.0 / 15.0, f("VALOR_BRUTO"), 1e-6);
    EXPECT_NEAR(2913.85, f("VALOR_FUNRURAL"), 1e-9);
    EXPECT_NEAR(26.35, f("VALOR_FUNDESA"), 1e-9);
    // 7/15 less the cents of the two deductions, 0.85 and 0.35, leaves 4/15 after borrowing one
    // unit from the whole part.
    EXPECT_NEAR(142752.0 + 4.0 / 15.0, f("VALOR_LIQUIDO"), 1e-6);
}

TEST_F(StatementQueryTest, ProductionLinesOfPermittedCompaniesCurrentCompanyFirst)
{
    TQuery set;
    set.setDatabaseName(QStringLiteral("Data_Base"));
    // The company is set before the list is opened, because the list puts the current company's
    // lines first.
    set.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:e); END;"));
    set.ParamByName(QStringLiteral("e")).setAsFloat(2);
    set.ExecSQL();
    fretes::setupQ_LinhaProducao(q);
    q.Open();
    QStringList got;
    for (q.First(); !q.Eof(); q.Next())
        got << q.FieldByName(QStringLiteral("DESCRICAO")).AsString() + QLatin1Char('/') + q.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString();
    // BETA leads as company 2 is current; the others follow by name, ALFA before ZETA, against
    // their ids. Left out are DESOSSA (kind D), INATIVA (flag 0) and TERCEIROS, whose company 3 is
    // not among the user's companies.
    EXPECT_EQ(QStringList({"BETA/Dois", "ALFA/Um", "ZETA/Um"}), got);
    // The loop above ended past the last row.
    q.First();
    EXPECT_EQ(20, q.FieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).AsInteger());
    EXPECT_EQ(2, q.FieldByName(QStringLiteral("CODIGO_EMPRESA")).AsInteger());
}

// The diagnosis tool's rows are the statement's rows as the sqlite3 shell gives them.
QList<QStringList> parseCsv(const QString& text)
{
    // Reads the whole text rather than line by line, so a line break inside quotes stays part of
    // its cell.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one, and the extra step skips its second
            // half: "a ""b""" gives a "b".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            // A row is stored only at its line break, so text after the last one is not returned.
            // An empty line gives a row with one empty cell.
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (c != QLatin1Char('\r')) {
            // Carriage returns outside quotes are dropped, as the sqlite3 shell ends its CSV rows
            // with CR and LF.
            cell += c;
        }
    }
    return rows;
}

TEST(StatementRowsTool, SameRowsAsTheSqliteShell)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sqlite3 shell cannot load the sanitized routines library; the default build runs this";
#endif
    QTemporaryDir dir;
    erp::createDatabase(dir.path());
    erp::SeedOptions o;
    o.orders = 600;
    // A fixed seed, so each run compares the same data.
    o.seed = 7;
    o.from = QDate(2024, 1, 1);
    o.days = 60;
    erp::seedDatabase(dir.path(), o);
    const QString bin = qEnvironmentVariable("FRETES_BINARY_DIR");
    const QStringList args = {"--erp", dir.path(), "--line", "1", "--from", "2024-01-01", "--to", "2024-01-31"};

    QProcess tool;
    tool.start(bin + "/bin/statement-rows", args);
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(0, tool.exitCode()) << tool.readAllStandardError().toStdString();
    const auto mine = parseCsv(QString::fromUtf8(tool.readAllStandardOutput()));

    QProcess sql;
    // The same arguments with --sql added, so the SQL handed to the shell is for the same line and
    // period as the rows above.
    sql.start(bin + "/bin/statement-rows", args + QStringList{"--sql"});
    ASSERT_TRUE(sql.waitForFinished(60000));
    // The libraries are loaded before the statement that needs their functions. The entry points
    // are named because they are not the ones sqlite3 would work out from the file names.
    QString script = QStringLiteral(".load %1/lib/liberp_routines erp_routines_init\n.load %1/lib/libbde_dialect bde_dialect_init\n").arg(bin);
    // Each file is attached under its schema's name, so that names such as qorva_pec.lote_abate
    // resolve in the shell.
    for (const char* s : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"})
        script += QStringLiteral("attach '%1/%2.sqlite' as %2;\n").arg(dir.path(), QLatin1String(s));
    // With headers on, the shell's first row is the column names and lines up with the tool's
    // header. The closing select has a false condition and adds no row to the output.
    script
        += QStringLiteral(".mode csv\n.headers on\n") + QString::fromUtf8(sql.readAllStandardOutput()) + QStringLiteral("select session_logout() where 0;\n");
    QProcess shell;
    // Started without a file, so its main database is empty and in memory; the data comes through
    // the attached files.
    shell.start(QStringLiteral("sqlite3"), {});
    shell.write(script.toUtf8());
    // End of input is what makes the shell exit; without it the wait below would run into its
    // limit.
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(60000));
    const auto theirs = parseCsv(QString::fromUtf8(shell.readAllStandardOutput()));

    // Keeps two empty results from passing as equal.
    ASSERT_GT(mine.size(), 20);
    ASSERT_EQ(theirs.size(), mine.size());
    for (int r = 0; r < mine.size(); ++r) {
        ASSERT_EQ(theirs[r].size(), mine[r].size());
        for (int c = 0; c < mine[r].size(); ++c) {
            bool a = false, b = false;
            const double x = mine[r][c].toDouble(&a), y = theirs[r][c].toDouble(&b);
            // Numbers are compared by value, as the two programs may write the same one
            // differently, such as 10 and 10.0. Headers, texts and empty cells do not convert and
            // must match exactly.
            if (a && b)
                EXPECT_DOUBLE_EQ(y, x) << "row " << r << " column " << c;
            else
                EXPECT_EQ(theirs[r][c], mine[r][c]) << "row " << r << " column " << c;
        }
    }
}

} // namespace
