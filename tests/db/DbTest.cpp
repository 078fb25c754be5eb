/*
 * Runs one set of Oracle-style SQL scenarios through TDatabase and TQuery on two engines,
 * SqliteErp and PostgresErp, and expects the same answers from both. The fixture describes a
 * database under a name without opening it; queries find it by that name, and the first one to run
 * logs in. Tests prepare data through erp.sql or through exec, then read it back with one or with
 * a TQuery of their own. Where the engines really differ, TypeParam::postgres selects the
 * expectation. Refusals are expected as EDatabaseError with a telling text. Plain tests beside the
 * fixture cover failed logins, SQLite's statement cache and the listing of parameter names.
 */
#include "Engines.h"

#include "bde/Db.h"

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace bde;

namespace {

// Fixture holding one engine and one TDatabase per test. It is a template over the engine, so test
// bodies must reach its members through this->: the base class depends on the type parameter and
// unqualified names would not be looked up there.
template <class Engine>
class DbTest : public ::testing::Test {
protected:
    // Only describes the connection. No Open is needed here, because a query that names a closed
    // database logs it in. Tests that count logins or attach a foreign handle rely on db still
    // being closed when they start.
    void SetUp() override
    {
        db.setDatabaseName(QStringLiteral("Data_Base"));
        db.setDriverName(QStringLiteral("ORACLE"));
        // Replaces the whole parameter set with the engine's login settings. Tests that need one
        // more setting add it afterwards with setValue.
        db.Params() = erp.loginParams();
    }

    // Opens a one-row statement and returns the first column.
    QVariant one(const QString& sql)
    {
        TQuery q;
        // Spelled in lower case although the database is registered as Data_Base, so each call of
        // this helper also shows that the lookup by name ignores case.
        q.setDatabaseName(QStringLiteral("data_base"));
        q.setSQLText(sql);
        q.Open();
        // A fatal ASSERT cannot stand in a function that returns a value, so an empty result marks
        // the test as failed and reading goes on.
        EXPECT_FALSE(q.IsEmpty()) << sql.toStdString();
        return q.Fields(0).AsVariant();
    }

    // Runs a statement that yields no rows through TQuery, so it takes the same path as the
    // module's own SQL. A refusal leaves as EDatabaseError, which callers catch when they expect
    // it.
    void exec(const QString& sql)
    {
        TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(sql);
        q.ExecSQL();
    }

    // The order of these two members matters: members are destroyed in reverse, so db goes first,
    // while the engine it is connected to still exists.
    Engine erp;
    TDatabase db;
};

using Engines = ::testing::Types<SqliteErp, PostgresErp>;
// Instantiates each TYPED_TEST below once per engine. A body must therefore compile for both; code
// that fits only one belongs in an if constexpr on TypeParam::postgres.
TYPED_TEST_SUITE(DbTest, Engines);

// One value set through ParamByName must serve all occurrences of the name. :n stands twice in the
// select list and twice in the condition, so 1.25 gives 1.25 + 1.25 = 2.5 in TWICE, and the row
// only appears if both sides of :n = :n are bound.
TYPED_TEST(DbTest, RepeatedParameterTakesOneValueAndEachTypeBinds)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select :n + :n twice, :d d, :dt dt, :s s, :i i, :z z from dual where :n = :n"));
    // parameterNames reports occurrences in reading order, repeats included, which gives nine
    // entries here. Params() merges them to the six distinct names n, d, dt, s, i and z.
    EXPECT_EQ(QStringList({"n", "n", "d", "dt", "s", "i", "z", "n", "n"}), parameterNames(q.SQLText()));
    EXPECT_EQ(6, q.Params().Count()); // one per distinct name when none were declared
    q.ParamByName(QStringLiteral("n")).setAsFloat(1.25);
    q.ParamByName(QStringLiteral("d")).setAsDate(sys::toDateTime(QDate(2024, 3, 14)));
    q.ParamByName(QStringLiteral("dt")).setAsDateTime(sys::toDateTime(QDateTime(QDate(2024, 3, 14), QTime(13, 5, 9))));
    // A quote, a semicolon and a comment mark in one value: pasted into the statement's text it
    // would end the literal early, so it only comes back whole if it is bound as data.
    q.ParamByName(QStringLiteral("s")).setAsString(QStringLiteral("O'Brien; --"));
    q.ParamByName(QStringLiteral("i")).setAsInteger(42);
    // Clear counts as binding Null. A parameter that is neither set nor cleared is refused
    // instead, as UnboundParameterIsRefused shows.
    q.ParamByName(QStringLiteral("z")).Clear();
    q.Open();
    EXPECT_DOUBLE_EQ(2.5, q.FieldByName(QStringLiteral("TWICE")).AsFloat());
    EXPECT_EQ(TFieldType::ftDate, q.FieldByName(QStringLiteral("d")).DataType());
    EXPECT_EQ(QStringLiteral("2024-03-14"), q.FieldByName(QStringLiteral("d")).AsString());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 14), QTime(13, 5, 9)), sys::fromDateTime(q.FieldByName(QStringLiteral("dt")).AsDateTime()));
    EXPECT_EQ(QStringLiteral("O'Brien; --"), q.FieldByName(QStringLiteral("s")).AsString());
    EXPECT_EQ(42, q.FieldByName(QStringLiteral("i")).AsInteger());
    EXPECT_TRUE(q.FieldByName(QStringLiteral("z")).IsNull());
}

// Parameters declared before the text is set are kept as they are, duplicates included, so Count
// stays 2. ParamByName fills the first entry and the second stays without a value. Both :a and :A
// must still read 3, so binding ignores case and does not take the second entry, which would count
// as unbound.
TYPED_TEST(DbTest, DeclaredDuplicateParametersBindFromTheFirstEntry)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("a"));
    q.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("a"));
    q.setSQLText(QStringLiteral("select :a x, :A y from dual"));
    EXPECT_EQ(2, q.Params().Count());
    q.ParamByName(QStringLiteral("a")).setAsFloat(3);
    q.Open();
    EXPECT_DOUBLE_EQ(3, q.Fields(0).AsFloat());
    EXPECT_DOUBLE_EQ(3, q.Fields(1).AsFloat());
}

// Opening with a parameter that was given no value must fail and name it, rather than quietly bind
// Null and return a plausible row.
TYPED_TEST(DbTest, UnboundParameterIsRefused)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select :never x from dual"));
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("never")));
    }
}

// A statement, held as UTF-8, and the value its first column must have. A default-constructed
// QVariant stands for Null.
struct Idiom {
    const char* sql;
    QVariant expected;
};

TYPED_TEST(DbTest, DialectIdioms)
{
    // Has to come before the loop: several cases read this row, and the count(*) case expects it
    // to be the only one in the table.
    this->exec(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*X', 'v', 1)"));
    // Each entry pins one dialect rule. DECODE without a default gives Null, lets Null match Null
    // and compares 3.0 with 3 by value. Words such as user or sysdate, and :x, are left alone
    // inside literals and comments. LIKE respects case, which SQLite's own LIKE does not for ASCII
    // letters, and upper and lower handle accented letters, which SQLite's built-in functions
    // leave unchanged. Subqueries in FROM may come without an alias, and quoted upper-case names
    // still find the columns.
    const Idiom cases[] = {
        {"select 1 x from dual", 1},
        {"SELECT DECODE(2, 1, 'a', 2, 'b', 'c') FROM DUAL", "b"},
        {"select decode(7, 1, 'a', 'other') from dual", "other"},
        {"select decode(7, 1, 'a') from dual", QVariant()},
        {"select decode(null, null, 'null matches', 'x') from dual", "null matches"},
        {"select decode(3.0, 3, 'numbers by value') from dual", "numbers by value"},
        {"select nvl(null, 5) from dual", 5},
        {"select NVL('a', 'b') from dual", "a"},
        {"select substr('abcdef', 2, 3) from dual", "bcd"},
        {"select 'a' || 'b' || 1 from dual", "ab1"},
        {"select user from dual", "tester"},
        {"select ':x user sysdate -- not a comment' t from dual", ":x user sysdate -- not a comment"},
        {"select c_value from qorva.qorva_session -- comment with :p and user\n where name = '*BDE*X'", "v"},
        {"select count(*) from qorva.qorva_session; ", 1},
        {"select 1 from dual minus select 2 from dual", 1},
        {"select upper('joão') from dual", "JOÃO"},
        {"select lower('ÉLCIO') from dual", "élcio"},
        {"select count(*) from dual where 'Abc' like 'a%'", 0},
        {"select count(*) from dual where 'Abc' like 'A%'", 1},
        {"select count(*) from (select 1 x from dual union all select 2 from dual)", 2},
        {"select count(*) from (select 1 x from dual) where 1 = 1", 1},
        {"select sum(y) from (select 1 y from dual) a join (select 2 z from dual) on 1 = 1", 1},
        {"select n.x from (select 3 x from dual) n", 3},
        {"select m.x from (select 4 x from dual) \"m\"", 4},
        {"select (select 5 from dual) from dual", 5},
        {"select \"C_VALUE\" from qorva.qorva_session where \"NAME\" = '*BDE*X'", "v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, this->one(QString::fromUtf8(c.sql))) << c.sql;
}

// SYSDATE must arrive as a date with time and follow the CLOCK SKEW setting. The comparisons allow
// 5 seconds, because the server's time and the local time are read at different moments.
TYPED_TEST(DbTest, SysdateIsTheServerClockAsADateTime)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.Open();
    EXPECT_EQ(QStringLiteral("Data"), q.Fields(0).FieldName()); // a quoted alias keeps its case
    EXPECT_EQ(TFieldType::ftDateTime, q.Fields(0).DataType());
    const QDateTime server = sys::fromDateTime(q.FieldByName(QStringLiteral("DATA")).AsDateTime());
    EXPECT_LT(std::abs(server.secsTo(QDateTime::currentDateTime())), 5);

    // A connection whose server clock is 3 h 01 min ahead.
    this->db.Close();
    // Skew in seconds: 3 * 3600 + 60 = 10860. The database is closed before the change and opened
    // after it, so that the new login picks the setting up.
    this->db.Params().setValue(QStringLiteral("CLOCK SKEW"), QStringLiteral("10860"));
    this->db.Open();
    // The query still belongs to the connection that was closed above; it has to be opened again
    // to fetch a row from the new one.
    q.Close();
    q.Open();
    const QDateTime ahead = sys::fromDateTime(q.Fields(0).AsDateTime());
    EXPECT_NEAR(10860, QDateTime::currentDateTime().secsTo(ahead), 5);

    this->db.Close();
    // Text that is not a plain number must make Open fail. Reading it as 3, or as no skew at all,
    // would give wrong times without any sign.
    this->db.Params().setValue(QStringLiteral("CLOCK SKEW"), QStringLiteral("3 h"));
    EXPECT_THROW(this->db.Open(), EDatabaseError);
}

// Oracle's naming rule: an unquoted alias is folded to upper case, a quoted one keeps its case and
// accents, and a doubled quote inside it stands for one, so "x""y" is reported as x"y.
TYPED_TEST(DbTest, UnquotedColumnNamesComeBackUpperCase)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select 1 codigo, 2 \"Código\", 3 \"x\"\"y\" from dual"));
    q.Open();
    EXPECT_EQ(QStringLiteral("CODIGO"), q.Fields(0).FieldName());
    EXPECT_EQ(QStringLiteral("Código"), q.Fields(1).FieldName());
    EXPECT_EQ(QStringLiteral("x\"y"), q.Fields(2).FieldName());
}

// Each pair holds a statement that must be refused and the words its error must contain, so that
// whoever reads the message learns which construct or routine is the cause.
TYPED_TEST(DbTest, RefusedConstructsNameThemselves)
{
    const std::pair<const char*, const char*> cases[] = {
        {"select e.nome from qorva_ven.entidade e, qorva_ven.entidade a where e.id_entidade = a.id_entidade(+)", "(+)"},
        {"select rownum from dual", "ROWNUM"},
        {"select seq.nextval from dual", "NEXTVAL"},
        {"DECLARE x NUMBER; BEGIN NULL; END;", "DECLARE"},
        {"BEGIN IF 1 = 1 THEN NULL; END IF; END;", "IF"},
        {"select 1 from dual; select 2 from dual", "several statements"},
        {"BEGIN QORVA.NO_SUCH_ROUTINE; END;", "QORVA.NO_SUCH_ROUTINE"},
    };
    for (const auto& [sql, named] : cases) {
        try {
            this->one(QString::fromUtf8(sql));
            // ADD_FAILURE records the miss and lets the loop go on. FAIL would return from the
            // test and leave the remaining cases unchecked.
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(named))) << e.Message().toStdString();
        }
    }
}

TYPED_TEST(DbTest, EngineErrorReachesTheCallerWithItsText)
{
    try {
        this->one(QStringLiteral("select * from qorva.no_such_table"));
        FAIL();
    } catch (const EDatabaseError& e) {
        // The expected words are the engine's own. Both texts carry the name with its schema, so
        // the error has to name the table as the statement wrote it.
        const QString text
            = TypeParam::postgres ? QStringLiteral("relation \"qorva.no_such_table\" does not exist") : QStringLiteral("no such table: qorva.no_such_table");
        EXPECT_TRUE(e.Message().contains(text)) << e.Message().toStdString();
    }
}

// The second column is Null in the first row and 2 * 2 = 4 in the second. Its type must already be
// right while the Null row is current, so it cannot be taken from the current row's value alone.
TYPED_TEST(DbTest, ColumnTypeIsStableFromRowToRow)
{
    this->erp.sql(QStringLiteral("INSERT INTO qorva_fin.cidade VALUES (1, 'A', 'RS'), (2, 'B', 'SC')"));
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select id_cidade, case when id_cidade = 1 then null else id_cidade * 2 end dobro, "
                                "descricao from qorva_fin.cidade order by id_cidade"));
    q.Open();
    // if constexpr matters here: the discarded branch is not instantiated, so erp.pg needs to
    // exist only for the PostgreSQL engine.
    if constexpr (TypeParam::postgres) {
        // The column's declared type as the server's catalogue gives it: integer is 32 bits, bigint 64; the
        // expression takes the column's type.
        const QString declared
            = this->erp.pg.value(QStringLiteral("select data_type from information_schema.columns where table_schema = 'qorva_fin' and table_name = 'cidade'"
                                                " and column_name = 'id_cidade'"));
        const TFieldType expected = declared == QLatin1String("bigint") ? TFieldType::ftLargeint : TFieldType::ftInteger;
        EXPECT_EQ(expected, q.Fields(0).DataType()) << declared.toStdString();
        EXPECT_EQ(expected, q.Fields(1).DataType()) << declared.toStdString();
    } else {
        EXPECT_EQ(TFieldType::ftLargeint, q.Fields(0).DataType()); // declared INTEGER: 64 bits
        EXPECT_EQ(TFieldType::ftFloat, q.Fields(1).DataType()); // expression: from the first non-null value
    }
    EXPECT_EQ(TFieldType::ftString, q.Fields(2).DataType());
    EXPECT_TRUE(q.Fields(1).IsNull());
    q.Next();
    EXPECT_DOUBLE_EQ(4, q.Fields(1).AsFloat());
    // RecordCount still gives the whole result's two rows after Next has moved on.
    EXPECT_EQ(2, q.RecordCount());
}

TYPED_TEST(DbTest, BlocksRunAsOneAndDeleteWithoutFrom)
{
    // The LIKE pattern matches the first row only, since * is an ordinary character in LIKE and %
    // is the wildcard. The row named 'other' must survive, and the rollback checks further down
    // count on exactly that one row.
    this->exec(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*A', '1', 1), ('other', '2', 2)"));
    this->exec(QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'"));
    EXPECT_EQ(1, this->one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());

    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    // Two routine calls in one block, one with a parameter and one without an argument list. The 7
    // is then read back by a separate query, so the value set by the block must outlive the query
    // that set it.
    q.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); QORVA.SET_NLS_PARAMETERS; END;"));
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(7);
    q.ExecSQL();
    EXPECT_EQ(7, this->one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")).toInt());

    // A failing statement undoes the block's earlier ones.
    try {
        // The DELETE works and the INSERT hits a table that does not exist. If the statements were
        // committed one by one, the count below would be 0 instead of 1.
        this->exec(QStringLiteral("BEGIN DELETE qorva.qorva_session; INSERT INTO qorva.nope VALUES (1); END;"));
        FAIL();
    } catch (const EDatabaseError&) {
    }
    EXPECT_EQ(1, this->one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());

    // A failure after which the engine has already undone the whole transaction itself (SQLite's
    // RAISE(ROLLBACK)) reaches the caller with its own text, and nothing of the block stays.
    this->erp.sql(QStringLiteral("CREATE TABLE qorva.recusa_t (n INTEGER);"));
    // Both variants refuse only n = 2 and use the same words, so the checks below need no
    // distinction. The SQLite trigger ends the transaction on its own; a plain ROLLBACK sent after
    // that fails with an error of its own, which could hide the trigger's text.
    if constexpr (TypeParam::postgres)
        this->erp.sql(
            QStringLiteral("CREATE FUNCTION qorva.recusa() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'recusado pelo gatilho'; END $$;"
                           "CREATE TRIGGER recusa BEFORE INSERT ON qorva.recusa_t FOR EACH ROW WHEN (NEW.n = 2) EXECUTE FUNCTION qorva.recusa();"));
    else
        this->erp.sql(
            QStringLiteral("CREATE TRIGGER qorva.recusa BEFORE INSERT ON recusa_t WHEN NEW.n = 2 BEGIN SELECT RAISE(ROLLBACK, 'recusado pelo gatilho'); END;"));
    try {
        // Three steps, of which the last fails: the table is emptied, 1 is accepted, 2 is refused.
        // Afterwards the deleted row must be back (count 1) and the accepted 1 must be gone (count
        // 0).
        this->exec(QStringLiteral("BEGIN DELETE qorva.qorva_session; INSERT INTO qorva.recusa_t VALUES (1); INSERT INTO qorva.recusa_t VALUES (2); END;"));
        ADD_FAILURE() << "the trigger's refusal was not reported";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("recusado pelo gatilho"))) << e.Message().toStdString();
    }
    EXPECT_EQ(1, this->one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());
    EXPECT_EQ(0, this->one(QStringLiteral("select count(*) from qorva.recusa_t")).toInt());
}

TYPED_TEST(DbTest, SetRoleChecksThePasswordSetting)
{
    // Sets the password on the engine's side. SET ROLE is then compared with it: a match passes in
    // silence, a mismatch is an error that must not repeat what was typed.
    this->erp.setRolePassword(QStringLiteral("S3CR3T"));
    this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY S3CR3T"));
    try {
        this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY WRONG"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid password for role")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("WRONG"))); // the password is never echoed
    }
    this->erp.setRolePassword(QString());
    // The same statement that passed above now fails, so the check uses the setting as it stands
    // now and not one remembered from an earlier run.
    EXPECT_THROW(this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY S3CR3T")), EDatabaseError);
}

// Walks through the life of a borrowed connection: invented handles are refused, a real one
// attaches, closing or releasing it leaves the owner connected, and a query afterwards makes the
// database log in by itself.
TYPED_TEST(DbTest, HandlesOfTheSessionAttachAndOthersAreRefused)
{
    // The host logs in through the engine and hands its handle over.
    TDatabase host;
    host.setDatabaseName(QStringLiteral("HostDB"));
    host.Params() = this->erp.loginParams(QStringLiteral("host_user"));
    int hostAfterConnect = 0, moduleAfterConnect = 0;
    // The two counters tell a login from an attachment. The host's must reach 1 on Open, while the
    // module's must stay 0 through both setHandle calls that attach.
    host.AfterConnect = [&](TDatabase*) { ++hostAfterConnect; };
    this->db.AfterConnect = [&](TDatabase*) { ++moduleAfterConnect; };
    host.Open();
    EXPECT_EQ(1, hostAfterConnect);
    ASSERT_NE(0u, host.Handle());

    EXPECT_THROW(this->db.setHandle(12345), EDatabaseError);
    // A number right next to a real handle is refused just like an arbitrary one, so a handle must
    // match an open session exactly. Neither attempt may leave db connected.
    EXPECT_THROW(this->db.setHandle(host.Handle() + 1), EDatabaseError);
    EXPECT_FALSE(this->db.Connected());

    this->db.setHandle(host.Handle());
    EXPECT_TRUE(this->db.Connected());
    this->db.Close(); // closing an attached database releases the handle; the host's stays valid
    EXPECT_TRUE(host.Connected());
    this->db.setHandle(host.Handle());
    // The query finds db by name, but the user reported is the host's, which shows that the
    // statement ran in the attached session and not in a new login.
    EXPECT_EQ(QVariant("host_user"), this->one(QStringLiteral("select user from dual")));
    EXPECT_EQ(0, moduleAfterConnect); // attaching is no login

    // Releasing the handle leaves the host's connection open.
    this->db.setHandle(0);
    EXPECT_FALSE(this->db.Connected());
    EXPECT_TRUE(host.Connected());

    // A query on a database without handle logs in with its own parameters.
    EXPECT_EQ(QVariant("tester"), this->one(QStringLiteral("select user from dual")));
    // The query above made db log in with its own parameters, as 'tester', and this one real login
    // is what raised the count.
    EXPECT_EQ(1, moduleAfterConnect);
}

// A query given its database runs there whatever its name says; once that database is gone it fails
// rather than run on another of the same name, and without one it looks its database up by name.
TYPED_TEST(DbTest, AQueryRunsOnTheDatabaseItIsGiven)
{
    // Held by pointer so that it can be destroyed in mid-test while q still refers to it. For now
    // two databases with the same name exist side by side.
    auto host = std::make_unique<TDatabase>();
    host->setDatabaseName(QStringLiteral("Data_Base")); // the same name as the fixture's
    host->Params() = this->erp.loginParams(QStringLiteral("host_user"));
    TQuery q;
    // No database has this name, so the Open below can succeed only through the pointer given by
    // setDatabase.
    q.setDatabaseName(QStringLiteral("NotRegistered"));
    q.setDatabase(host.get());
    q.setSQLText(QStringLiteral("select user from dual"));
    q.Open();
    EXPECT_EQ(QVariant("host_user"), q.Fields(0).AsVariant());
    q.Close();

    // Destroying the database must reset the query's pointer, or the next Open would use freed
    // memory.
    host.reset();
    EXPECT_EQ(nullptr, q.Database());
    EXPECT_THROW(q.Open(), EDatabaseError);

    // Passing nullptr puts the query back to finding its database by name, and the fixture's own
    // login, 'tester', answers again.
    q.setDatabase(nullptr);
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.Open();
    EXPECT_EQ(QVariant("tester"), q.Fields(0).AsVariant());
}

// DataSetCount counts the one open query. CloseDataSets closes it and it can be opened again;
// Close ends the query and the connection together, so no query stays active on a closed database.
TYPED_TEST(DbTest, ClosingTheDatabaseClosesItsDataSets)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select 1 from dual"));
    q.Open();
    EXPECT_EQ(1, this->db.DataSetCount());
    this->db.CloseDataSets();
    EXPECT_FALSE(q.Active());
    q.Open();
    this->db.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(this->db.Connected());
}

TYPED_TEST(DbTest, ErpRoutines)
{
    // Rows chosen so that each routine has a hit and a miss. The males of lot 50 weigh 400 + 500.5
    // = 900.5, the female's carcass 190. Order 200 leads to the parametros row with 2.3. The
    // generic 'ORA-' message is inserted before 'ORA-00001', so the more specific entry must win
    // whatever the order of insertion.
    this->erp.sql(QStringLiteral(R"(
        INSERT INTO qorva_fis.empresa VALUES (1, 'Um', NULL), (2, 'Dois', NULL);
        INSERT INTO qorva.usuario_empresa VALUES ('TESTER', 1);
        INSERT INTO qorva_pec.parametros VALUES (1, 1.5), (2, 2.3);
        INSERT INTO qorva_pec.fundesa_especie VALUES (1, 10, 1.55);
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (100, 1, 1, 1, NULL, 'CIF', 'P', 0), (200, 2, 1, 1, NULL, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.animal_abate VALUES (1, 50, 'M', 400, 210), (2, 50, 'M', 500.5, 260), (3, 50, 'F', 380, 190);
        INSERT INTO qorva.mensagem_erro VALUES (2, 'ORA-', 'generic'), (1, 'ORA-00001', 'duplicate'), (3, 'zzz', NULL);
        INSERT INTO qorva_fis.inconsistencia_pendente VALUES (1, '2024-03-14', 5, 'NFE', '123', 'falhou');
    )"));
    // Misses differ by routine: a weight without animals is 0, while a fee without a matching row
    // is Null. An error text with no matching entry comes back unchanged, but an entry whose
    // message is Null gives Null.
    const Idiom cases[] = {
        {"select qorva_pec.pkg_lote_abate.peso_vivo_lote(50, 'M') from dual", 900.5},
        {"select qorva_pec.pkg_lote_abate.peso_carcaca_lote(50, 'F') from dual", 190.0},
        {"select qorva_pec.pkg_lote_abate.peso_vivo_lote(51, 'M') from dual", 0},
        {"select qorva_pec.pkg_parametros.aliquta_funrural_pecuarista(200) from dual", 2.3},
        {"select qorva_pec.pkg_parametros.valor_fundesa_cabeca(100, 10) from dual", 1.55},
        {"select qorva_pec.pkg_parametros.valor_fundesa_cabeca(100, 11) from dual", QVariant()},
        {"select qorva_pec.pkg_parametros.valor_fundesa_cabeca(200, 10) from dual", QVariant()},
        {"select QORVA.PERMISSAO_EMPRESA(1) from dual", 1},
        {"select QORVA.PERMISSAO_EMPRESA(2) from dual", 0},
        {"select QORVA.PKG_QORVA.GET_EMPRESA from dual", QVariant()},
        {"select qorva.pkg_erro.mensagem_erro('ORA-00001: unique constraint') from dual", "duplicate"},
        {"select qorva.pkg_erro.mensagem_erro('ORA-01722: invalid number') from dual", "generic"},
        {"select qorva.pkg_erro.mensagem_erro('plain text') from dual", "plain text"},
        {"select qorva.pkg_erro.mensagem_erro(null) from dual", QVariant()},
        {"select qorva.pkg_erro.mensagem_erro('zzz') from dual", QVariant()},
    };
    for (const auto& c : cases) {
        const QVariant v = this->one(QString::fromUtf8(c.sql));
        // Values are compared as text because the engines may hand back different numeric types:
        // the expected 190.0 turns into "190", which fits a float as well as an integer field.
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull()) << c.sql;
        else
            EXPECT_EQ(c.expected.toString(), v.toString()) << c.sql;
    }

    this->exec(QStringLiteral("BEGIN  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;"));
    EXPECT_EQ(1, this->one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_contabilizacao")).toInt());
    // The spacing is deliberate: double blanks and an END that touches the semicolon before it
    // must still be read as a block. Afterwards both tables must be empty.
    this->exec(QStringLiteral("BEGIN  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE QORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"));
    EXPECT_EQ(0, this->one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_contabilizacao")).toInt());
    EXPECT_EQ(0, this->one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_pendente")).toInt());
}

// Division keeps its fraction whatever the operands' storage, as in the ERP's database; a zero divisor is
// the database's error, Null stays Null.
TYPED_TEST(DbTest, DivisionKeepsTheFractionOfWholeOperands)
{
    // The three columns hold whole values in three storage forms. SQLite turns 15.0 in a NUMBER
    // column into the integer 15, and its own integer division would then make 6327 / 15 equal 421
    // instead of 421.8.
    this->erp.sql(QStringLiteral("CREATE TABLE qorva.divisao (a INTEGER, b NUMBER, c TEXT);"
                                 "INSERT INTO qorva.divisao VALUES (6327, 15.0, '15'), (-7, -2, '-2');"));
    struct Case {
        const char* sql;
        QVariant expected;
    };
    // The cases cover where an operand begins and ends: signs, parentheses, function calls, CASE,
    // subqueries and casts, as well as order from left to right, such as 10 / 4 / 5 = 2.5 / 5 =
    // 0.5. Over the table, sum(a) is 6327 - 7 = 6320, and divided by two rows gives 3160. Slashes
    // in literals, comments and quoted names must not be taken for divisions.
    const Case cases[] = {
        {"select 7 / 2 from dual", 3.5},
        {"select 6327/15 from dual", 421.8},
        {"select -7 / 2 from dual", -3.5},
        {"select 7 / -2 from dual", -3.5},
        {"select - 7 / - 2 from dual", 3.5},
        {"select 7 / +2 from dual", 3.5},
        {"select 1 / 3 * 3 from dual", 1.0},
        {"select 10 / 4 / 5 from dual", 0.5},
        {"select 2 * 7 / 4 from dual", 3.5},
        {"select 7 / 2 * 2 from dual", 7.0},
        {"select 1 + 7 / 2 - 1 from dual", 3.5},
        {"select (7) / (1 + 1) from dual", 3.5},
        {"select 7 / abs(-2) from dual", 3.5},
        {"select 7 / nvl(null, 2) from dual", 3.5},
        {"select 7 / decode(1, 1, 2, 4) from dual", 3.5},
        {"select decode(7 / 2, 3.5, 'exact', 'truncated') from dual", "exact"},
        {"select 7 / case when 1 = 1 then case when 2 = 2 then 2 end else 1 end from dual", 3.5},
        {"select 7 / (select 2 from dual) from dual", 3.5},
        {"select 7 / cast(2 as integer) from dual", 3.5},
        {"select 7 / '2' from dual", 3.5},
        {"select 7.0 / 2 from dual", 3.5},
        {"select 3000000000 / 2 from dual", 1500000000.0},
        {"select 7 / null from dual", QVariant()},
        {"select null / 2 from dual", QVariant()},
        {"select a / 15 from qorva.divisao where a > 0", 421.8},
        {"select a / b from qorva.divisao where a > 0", 421.8},
        {"select a / c from qorva.divisao where a > 0", 421.8},
        {"select d.a / d.b from qorva.divisao d where d.a < 0", 3.5},
        {"select sum(a) / count(*) from qorva.divisao", 3160.0},
        {"select avg(a) / 2 from qorva.divisao", 1580.0},
        {"select round(a * 2 / 100, 2) from qorva.divisao where a > 0", 126.54},
        {"select '7/2' from dual", "7/2"},
        {"select 7 /* 7/2 */ / 2 -- 1/2\n from dual", 3.5},
        {"select 14 \"a/b\" from dual", 14},
        {"select qorva_pec.pkg_lote_abate.peso_vivo_lote(1, 'M') / 2 from dual", 0.0},
    };
    for (const auto& c : cases) {
        const QVariant v = this->one(QString::fromUtf8(c.sql));
        // The expected value's type selects the comparison: Null by isNull, floats within 1e-9
        // because quotients such as 1 / 3 are not exact, and everything else by equality.
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull()) << c.sql << " gave " << v.toString().toStdString();
        else if (c.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(c.expected.toDouble(), v.toDouble(), 1e-9) << c.sql;
        else
            EXPECT_EQ(c.expected, v) << c.sql;
    }

    // Parameters bound as integers and a block's statements divide the same way.
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select :a / :b x from dual"));
    q.ParamByName(QStringLiteral("a")).setAsInteger(6327);
    q.ParamByName(QStringLiteral("b")).setAsInteger(15);
    q.Open();
    EXPECT_EQ(TFieldType::ftFloat, q.Fields(0).DataType());
    EXPECT_NEAR(421.8, q.Fields(0).AsFloat(), 1e-9);
    // Division inside a routine's argument counts too. Truncation to 3, in the division or when
    // the value is stored, would show in the read-back below.
    this->exec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(7 / 2); END;"));
    EXPECT_NEAR(3.5, this->one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa from dual")).toDouble(), 1e-12);
}

TYPED_TEST(DbTest, DivisionByZeroIsTheDatabasesError)
{
    this->erp.sql(QStringLiteral("CREATE TABLE qorva.divisao (a INTEGER, b NUMBER); INSERT INTO qorva.divisao VALUES (1, 0.0);"));
    // Zero in several guises: integer, float, negative zero, a computed value, text, a stored
    // column and a sum. Float arithmetic by itself would give infinity for some of these, so the
    // error has to come from an explicit check of the divisor.
    const char* cases[] = {
        "select 1 / 0 from dual",
        "select 1 / 0.0 from dual",
        "select 1 / -0.0 from dual",
        "select 1 / (2 - 2) from dual",
        "select 1.5 / '0' from dual",
        "select a / b from qorva.divisao",
        "select sum(a) / sum(b) from qorva.divisao",
    };
    for (const char* sql : cases) {
        try {
            this->one(QString::fromUtf8(sql));
            ADD_FAILURE() << "no error: " << sql;
        } catch (const EDatabaseError& e) {
            // One wording is expected from both engines, so callers can recognise the error
            // without knowing which one is running.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("divisor is equal to zero"))) << sql << ": " << e.Message().toStdString();
        }
    }
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select :a / :b x from dual"));
    q.ParamByName(QStringLiteral("a")).setAsInteger(1);
    q.ParamByName(QStringLiteral("b")).setAsInteger(0);
    EXPECT_THROW(q.Open(), EDatabaseError);
    // A zero divisor that is never divided by raises nothing.
    EXPECT_EQ(QVariant(0), this->one(QStringLiteral("select case when b = 0 then 0 else a / b end from qorva.divisao")));
    // (PostgreSQL works out a division of constants when it plans the statement, run or not.)
    if (!TypeParam::postgres) {
        // The inner query yields no row, so the division is not carried out and count(x) is 0.
        EXPECT_EQ(QVariant(0), this->one(QStringLiteral("select count(x) from (select 1 / 0 x from dual where 1 = 0)")));
    }
    // A divisor that is no number is the database's other error, never a silent zero.
    try {
        // Text that reads as a number is accepted as a divisor, as '2' and '0' show above; 'x'
        // does not, and must be reported as such instead of being taken for zero.
        this->one(QStringLiteral("select 1 / 'x' from dual"));
        ADD_FAILURE() << "no error for a text divisor";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid number"))) << e.Message().toStdString();
    }
}

// Values past 32 bits (and past a double's 53-bit mantissa) arrive, bind and show unchanged.
TYPED_TEST(DbTest, IntegersKeepAllSixtyFourBits)
{
    // Column x only fixes the order, so that the rows line up with the expected array; the Null
    // row comes last. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold:
    // it would turn into ...992.
    this->erp.sql(QStringLiteral("CREATE TABLE qorva.grande (n INTEGER, x NUMBER);"
                                 "INSERT INTO qorva.grande VALUES (3000000000, 1), (-3000000000, 2), (9007199254740993, 3),"
                                 " (9223372036854775807, 4), (-9223372036854775808, 5), (NULL, 6);"));
    const qint64 expected[] = {3000000000LL, -3000000000LL, 9007199254740993LL, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    sys::TFormatSettings fs;
    // Separators are set on purpose. The display text must still equal the bare digits, so a large
    // integer is shown without grouping.
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    // Reads each value twice, as a declared column and as an expression, because the two get their
    // field type in different ways.
    q.setSQLText(QStringLiteral("select n, n + 0 m from qorva.grande order by x"));
    q.Open();
    EXPECT_EQ(TFieldType::ftLargeint, q.Fields(0).DataType()); // a declared INTEGER column holds 64 bits
    EXPECT_EQ(TFieldType::ftLargeint, q.Fields(1).DataType()); // an expression whose integers a double cannot hold
    for (qint64 n : expected) {
        for (int f = 0; f < 2; ++f) {
            const TField& field = q.Fields(f);
            EXPECT_EQ(n, field.AsInteger()) << n;
            EXPECT_EQ(QString::number(n), field.AsString()) << n;
            EXPECT_EQ(QString::number(n), field.DisplayText(fs)) << n;
            EXPECT_EQ(QVariant(n), field.AsVariant()) << n;
        }
        q.Next();
    }
    // Five Next calls have led to the sixth row. There a Null reads as 0 through AsInteger and as
    // empty text for display, so only IsNull tells it from a real zero.
    EXPECT_TRUE(q.Fields(0).IsNull());
    EXPECT_EQ(0, q.Fields(0).AsInteger());
    EXPECT_EQ(QString(), q.Fields(0).DisplayText(fs));

    // Integers that a double holds exactly keep the numeric expression's float type (a bigint expression
    // stays one on PostgreSQL), shown whole.
    q.Close();
    // Only the two values of 3000000000 in size are read here, both well within a double's exact
    // range. Ascending order puts the negative one first.
    q.setSQLText(QStringLiteral("select n * 1 m from qorva.grande where n in (3000000000, -3000000000) order by n"));
    q.Open();
    EXPECT_EQ(TypeParam::postgres ? TFieldType::ftLargeint : TFieldType::ftFloat, q.Fields(0).DataType());
    EXPECT_EQ(-3000000000LL, q.Fields(0).AsInteger());
    EXPECT_EQ(QStringLiteral("-3000000000"), q.Fields(0).DisplayText(fs));

    // Parameters: as integers, and as plain values of any type.
    struct Bind {
        const char* how;
        std::function<void(TParam&)> set;
    };
    // 2^53 + 1 again: a binding that passes through a double changes its last digit.
    const qint64 big = 9007199254740993LL;
    const Bind binds[] = {
        {"setAsInteger", [&](TParam& p) { p.setAsInteger(big); }},
        {"setValue(qint64)", [&](TParam& p) { p.setValue(QVariant(big)); }},
        {"declared large integer",
            [&](TParam& p) {
                p.setDataType(TFieldType::ftLargeint);
                p.setValue(QVariant(big));
            }},
    };
    for (const auto& b : binds) {
        TQuery p;
        p.setDatabaseName(QStringLiteral("Data_Base"));
        // The parameter is used twice to check two things: column v shows the value as it arrived,
        // and the count shows that it matched the stored row. Rounded to ...992 it would match
        // nothing and give 0.
        p.setSQLText(QStringLiteral("select :v v, count(*) c from qorva.grande where n = :v"));
        b.set(p.ParamByName(QStringLiteral("v")));
        p.Open();
        EXPECT_EQ(big, p.Fields(0).AsInteger()) << b.how;
        EXPECT_EQ(1, p.Fields(1).AsInteger()) << b.how;
    }
    // A float too large for 64 bits is refused as an integer, never wrapped.
    EXPECT_THROW(
        {
            TQuery f;
            f.setDatabaseName(QStringLiteral("Data_Base"));
            f.setSQLText(QStringLiteral("select 1e19 x from dual"));
            f.Open();
            f.Fields(0).AsInteger();
        },
        sys::EConvertError);
}

// Every engine binds a parameter by the same rules: the declared type, else the type its value holds;
// dates as the calendar day or the second; numbers that do not read as one refused, naming the parameter.
TYPED_TEST(DbTest, ParametersBindAlikeOnEveryEngine)
{
    // One way of filling a parameter and what must come back. The type of expected decides which
    // accessor is checked; when error is set, opening must fail with exactly that text and
    // expected is not looked at.
    struct Case {
        const char* how;
        std::function<void(TParam&)> set;
        QVariant expected; // QString: the text; double: the number; QByteArray: the bytes; QDateTime; invalid: Null
        const char* error = nullptr; // what the refusal says instead
    };
    // The last second of a day, so that a date binding which rounded instead of cutting off the
    // time would show up as 2024-03-15.
    const QDateTime lastSecond(QDate(2024, 3, 14), QTime(23, 59, 59));
    // Boundary values for each kind of parameter. The largest unsigned value, 2^64 - 1, becomes
    // the nearest double, 2^64. 2.675 has no exact binary form and must return as the same double,
    // not as a rounded decimal. "007" must keep its zeros. The byte array is given its length,
    // because the NUL inside would otherwise end it.
    const Case cases[] = {
        {"declared date, time of day dropped", [&](TParam& p) { p.setAsDate(sys::toDateTime(lastSecond)); }, QStringLiteral("2024-03-14")},
        {"date type, then a value",
            [&](TParam& p) {
                // The type is declared first and the value set afterwards: setValue must keep the
                // declared type, so the time of day is still dropped.
                p.setDataType(TFieldType::ftDate);
                p.setValue(sys::toDateTime(lastSecond));
            },
            QStringLiteral("2024-03-14")},
        {"date and time to the second", [](TParam& p) { p.setAsDateTime(sys::toDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)))); },
            QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1))},
        {"accented text with a quote and a comment", [](TParam& p) { p.setAsString(QStringLiteral("Açougue São João'; --")); },
            QStringLiteral("Açougue São João'; --")},
        {"digits as text stay text", [](TParam& p) { p.setAsString(QStringLiteral("007")); }, QStringLiteral("007")},
        {"untyped integer past 2^53", [](TParam& p) { p.setValue(QVariant(qint64(9007199254740993LL))); }, QStringLiteral("9007199254740993")},
        {"untyped unsigned past 64 bits binds as a float", [](TParam& p) { p.setValue(QVariant(std::numeric_limits<quint64>::max())); },
            QVariant(18446744073709551616.0)},
        {"untyped truth", [](TParam& p) { p.setValue(QVariant(true)); }, QStringLiteral("1")},
        {"declared float at a rounding boundary", [](TParam& p) { p.setAsFloat(2.675); }, QVariant(2.675)},
        {"declared integer from its text",
            [](TParam& p) {
                // A parameter declared ftInteger is not limited to 32 bits: this text lies below
                // that range and must still arrive in full.
                p.setDataType(TFieldType::ftInteger);
                p.setValue(QStringLiteral("-3000000000"));
            },
            QStringLiteral("-3000000000")},
        {"declared integer from text that is none",
            [](TParam& p) {
                // The leading 12 must not be accepted on its own; the whole text has to read as an
                // integer.
                p.setDataType(TFieldType::ftInteger);
                p.setValue(QStringLiteral("12x"));
            },
            QVariant(), "Parameter 'v': '12x' is not a valid integer"},
        {"declared float from text that is none",
            [](TParam& p) {
                p.setDataType(TFieldType::ftFloat);
                p.setValue(QStringLiteral("abc"));
            },
            QVariant(), "Parameter 'v': 'abc' is not a valid number"},
        {"bytes with a NUL and a high byte", [](TParam& p) { p.setValue(QByteArray("a\0b\xff", 4)); }, QByteArray("a\0b\xff", 4)},
        {"Null declared as a date",
            [](TParam& p) {
                p.setDataType(TFieldType::ftDate);
                p.Clear();
            },
            QVariant()},
        {"Null without a type", [](TParam& p) { p.Clear(); }, QVariant()},
    };
    for (const Case& c : cases) {
        TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(QStringLiteral("select :v v from dual"));
        // Has to follow setSQLText, since it is the text that creates parameter v. It also stands
        // outside the try block: setting a bad value is accepted, and the refusal comes only on
        // Open.
        c.set(q.ParamByName(QStringLiteral("v")));
        if (c.error) {
            try {
                q.Open();
                ADD_FAILURE() << c.how << ": no error";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(QString::fromUtf8(c.error), e.Message()) << c.how;
            }
            continue;
        }
        q.Open();
        const TField& f = q.Fields(0);
        switch (c.expected.typeId()) {
        case QMetaType::QString:
            EXPECT_EQ(c.expected.toString(), f.AsString()) << c.how;
            break;
        case QMetaType::Double:
            EXPECT_DOUBLE_EQ(c.expected.toDouble(), f.AsFloat()) << c.how;
            break;
        case QMetaType::QByteArray:
            EXPECT_EQ(c.expected.toByteArray(), f.AsBytes()) << c.how;
            break;
        case QMetaType::QDateTime:
            EXPECT_EQ(c.expected.toDateTime(), sys::fromDateTime(f.AsDateTime())) << c.how;
            break;
        // An invalid QVariant matches none of the types above and stands for Null.
        default:
            EXPECT_TRUE(f.IsNull()) << c.how;
        }
    }
}

// DECODE is rewritten in linear size, evaluates its first argument once, keeps Null matching Null and
// refuses nesting beyond a bound with a clear error.
TYPED_TEST(DbTest, DecodeIsLinearEvaluatesItsArgumentOnceAndIsBounded)
{
    // Nested as the first argument of a two-branch DECODE, which the rewrite must not copy per branch.
    QString nested = QStringLiteral("1");
    // Each level wraps the text as the first argument of another DECODE with two branches. Copying
    // that argument into each branch's comparison would double the text at each of the 14 levels,
    // up to 2^14 = 16384 copies of the innermost 1.
    for (int i = 0; i < 14; ++i)
        nested = QStringLiteral("decode(%1, 1, 1, 2, 2, 0)").arg(nested);
    const QString sql = QStringLiteral("select %1 x from dual").arg(nested);
    const QString adapted = this->db.adaptedSQL(sql);
    // The source is 342 characters long, so the bound is 3420: generous for a fixed overhead per
    // level, far too small for a text that doubles.
    EXPECT_LT(adapted.size(), 10 * sql.size()) << adapted.size();
    EXPECT_EQ(QVariant(1), this->one(sql));

    // A random first argument evaluated per branch would often match no branch at all.
    const QString randomBelow3 = TypeParam::postgres ? QStringLiteral("floor(random() * 3)") : QStringLiteral("abs(random()) % 3");
    // Each of the 400 rows draws 0, 1 or 2, and all three have a branch, so no result may be Null.
    // With a fresh draw per branch, a row would miss all three with a chance of (2/3)^3, about
    // 0.3, which makes some 119 Nulls.
    EXPECT_EQ(QVariant(0),
        this->one(QStringLiteral("select count(*) from (with recursive n(i) as (select 1 from dual union all select i + 1 from n where i < 400)"
                                 " select decode(%1, 0, 'a', 1, 'b', 2, 'c') d from n) where d is null")
                      .arg(randomBelow3)));

    struct Case {
        const char* sql;
        QVariant expected;
    };
    // These pin how DECODE matches: Null matches only a Null branch wherever it stands, numbers
    // match by value, text respects case, and large integers are compared exactly. 2^53 + 1 and
    // 2^53 would be equal as doubles, so 'exact' is the right answer.
    const Case cases[] = {
        {"select decode(null, 1, 'one', null, 'null', 'other') from dual", "null"},
        {"select decode(1, null, 'null', 1, 'one') from dual", "one"},
        {"select decode(2, 1, 'one') from dual", QVariant()},
        {"select decode(2.0, 2, 'two') from dual", "two"},
        {"select decode('a', 'A', 'upper', 'a', 'lower') from dual", "lower"},
        {"select decode(3000000000, 3000000000, 'big', 'small') from dual", "big"},
        {"select decode(9007199254740993, 9007199254740992, 'rounded', 'exact') from dual", "exact"},
        {"select decode(c_value, 'v', n_value) from qorva.qorva_session", 2},
    };
    // The last case reads this row: c_value 'v' selects n_value, which is 2.
    this->exec(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*X', 'v', 2)"));
    for (const auto& c : cases) {
        const QVariant v = this->one(QString::fromUtf8(c.sql));
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull()) << c.sql;
        else
            EXPECT_EQ(c.expected.toString(), v.toString()) << c.sql;
    }

    // Deep nesting in any position is refused with an error, not a crashed stack.
    const std::pair<const char*, const char*> shapes[] = {{"decode(1, 1, ", ", 0)"}, {"decode(", ", 1, 1, 0)"}, {"(1 / ", ")"}, {"1 / (", ")"}};
    for (const auto& [left, right] : shapes) {
        const int depth = 5000; // far past the bound: refused at the bound, whatever the depth
        // Repeats the left part, puts a 1 in the middle and closes with as many right parts; a
        // depth of 2 gives decode(1, 1, decode(1, 1, 1, 0), 0). The shapes nest in a DECODE
        // result, in its first argument, in parentheses and in a divisor.
        const QString deep = QString::fromLatin1(left).repeated(depth) + QStringLiteral("1") + QString::fromLatin1(right).repeated(depth);
        try {
            // Calls the rewriting alone, without running anything, so the refusal must come from
            // there and not from an engine's own limit.
            this->db.adaptedSQL(QStringLiteral("select %1 from dual").arg(deep));
            ADD_FAILURE() << "accepted " << left << "1" << right;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("nested"))) << e.Message().toStdString();
        }
    }
}

// No text is ever run in part: whatever follows a statement's end is refused, never dropped.
TYPED_TEST(DbTest, TextsThatWouldRunInPartAreRefused)
{
    // The table is the witness: most cases try to drop it behind a harmless start, and its single
    // row is counted at the end.
    this->erp.sql(QStringLiteral("CREATE TABLE qorva.x (a INTEGER); INSERT INTO qorva.x VALUES (1);"));
    // Each text reads differently to different scanners. In the first, a reader unaware of
    // brackets takes the quote in [a'] for the start of a literal that swallows the DROP, while an
    // engine that knows brackets sees two statements. A colon followed by a no-break space or a
    // replacement character starts no name. The last literal is split because the letter a is a
    // hex digit and would be drawn into the escape before it.
    const std::pair<const char*, const char*> cases[] = {
        {"select 1 as [a'], 2 from dual; drop table qorva.x; --']", "bracketed identifier"},
        {"select 1 as `a'`, 2 from dual; drop table qorva.x; --'`", "back-quoted identifier"},
        {"select 1 from dual; drop table qorva.x", "several statements"},
        {"select 1 from dual;; drop table qorva.x", "several statements"},
        {"BEGIN QORVA.SET_NLS_PARAMETERS; END; drop table qorva.x", "END"},
        {"BEGIN QORVA.PKG_QORVA.SET_EMPRESA((1); drop table qorva.x; END; select (1); END;", "';' inside parentheses"},
        {"select ? from dual", "?"},
        {"select ?1 from dual", "?"},
        {"select $a from dual", "$"},
        {"select @a from dual", "@"},
        {"select a#b from dual", "#"},
        {"select 1 from dual where 1 = :\xC2\xA0x", "':'"},
        {"select :\xEF\xBF\xBD"
         "a from dual",
            "':'"},
    };
    for (const auto& [sql, named] : cases) {
        try {
            this->exec(QString::fromUtf8(sql));
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(named))) << sql << ": " << e.Message().toStdString();
        }
    }
    // The engine stops reading at a NUL wherever it stands: in the open, in a comment, in a literal.
    for (const char* around :
        {"select 1 from dual %1 drop table qorva.x", "select 1 from dual /* %1 */ , 2 x from dual", "select '%1' from dual; drop table qorva.x"}) {
        // The NUL is inserted at run time, since in the C string itself it would mark the end and
        // cut off the rest.
        const QString text = QString::fromLatin1(around).arg(QChar(0));
        try {
            this->exec(text);
            ADD_FAILURE() << "accepted a text with a NUL character: " << around;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("NUL"))) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(1, this->one(QStringLiteral("select count(*) from qorva.x")).toInt()); // still there

    // Blanks and comments after the end are fine.
    EXPECT_EQ(QVariant(1), this->one(QStringLiteral("select 1 from dual ; -- done\n /* really */ ")));
}

// The role's password is data: bound, it reaches the database unchanged whatever it holds, and it never
// appears in an error.
TYPED_TEST(DbTest, RolePasswordIsBoundAsData)
{
    // Each entry holds something that SQL text treats specially: comment marks, a leading digit,
    // quotes, a semicolon, outer blanks, accents or mixed case. If any of it were trimmed, folded
    // or parsed, the comparison with the setting would fail.
    const char* passwords[] = {
        "pass--word",
        "12AB",
        "O'Brien",
        "say \"hi\"",
        "a/*b",
        "x;y",
        " spaced out ",
        "ação É",
        "Senha",
        "DEMOROLEPASSWORD0000000000001",
    };
    for (const char* pw : passwords) {
        const QString password = QString::fromUtf8(pw);
        this->erp.setRolePassword(password);
        TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"));
        q.ParamByName(QStringLiteral("senha")).setAsString(password);
        EXPECT_NO_THROW(q.ExecSQL()) << pw;
        // Written into the text as a quoted name (its quotes doubled), it arrives just as well.
        QString quoted = password;
        // Inside a quoted name a quote is written twice, so say "hi" becomes "say ""hi""" in the
        // statement and must be reduced again before the comparison.
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        EXPECT_NO_THROW(this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY \"%1\"").arg(quoted))) << pw;
        // Near misses are refused, and the error names neither password.
        for (const QString& wrong :
            {password.left(4), password.toUpper() == password ? password.toLower() : password.toUpper(), password + QStringLiteral("x"), QString()}) {
            // A near miss can be the password itself: the first four characters of 12AB are all of
            // it. That would rightly be accepted, so it is skipped.
            if (wrong == password)
                continue;
            // Reuses the query with its text unchanged; the new value must take effect on the next
            // ExecSQL, not the one bound for the run before.
            q.ParamByName(QStringLiteral("senha")).setAsString(wrong);
            try {
                q.ExecSQL();
                ADD_FAILURE() << "accepted '" << wrong.toStdString() << "' for '" << pw << "'";
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid password for role"))) << e.Message().toStdString();
                // Trimmed, so that a message showing the password without its outer blanks is
                // caught as well.
                EXPECT_FALSE(e.Message().contains(password.trimmed())) << e.Message().toStdString();
                // Candidates of up to four characters are left out, as such a short piece could
                // turn up in any message by chance, and the empty one is contained in every text.
                if (wrong.size() > 4) {
                    EXPECT_FALSE(e.Message().contains(wrong.trimmed())) << e.Message().toStdString();
                }
            }
        }
    }
    this->erp.setRolePassword(QString());

    // Written into the text, a password with other characters than a name's must be quoted; unquoted it is
    // refused with an error that does not show it.
    this->erp.setRolePassword(QStringLiteral("pass--word"));
    this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY \"pass--word\""));
    try {
        // A name cannot start with a digit, so this is a syntax error. The message may point to
        // the IDENTIFIED BY clause, but the two checks on 12 and AB make sure that not even half
        // of the password is shown.
        this->exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY 12AB"));
        ADD_FAILURE() << "accepted an unquoted password that is no name";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("IDENTIFIED BY"))) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("12"))) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("AB"))) << e.Message().toStdString();
    }
    this->erp.setRolePassword(QString());
}

// Two failures before any statement runs: a login whose server name leads nowhere must report that
// path, and a query whose database name is not registered must fail on Open rather than wait or
// pick another database.
TEST(DbLogin, MissingFolderAndUnknownDatabaseAreClearErrors)
{
    TDatabase db;
    db.setDatabaseName(QStringLiteral("Nowhere"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), QStringLiteral("/no/such/erp"));
    try {
        db.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/no/such/erp")));
    }
    TQuery q;
    q.setDatabaseName(QStringLiteral("NotRegistered"));
    q.setSQLText(QStringLiteral("select 1 from dual"));
    EXPECT_THROW(q.Open(), EDatabaseError);
}

} // namespace

namespace {

// The module's own statements, read from its resources, adapt and run on each engine.
TYPED_TEST(DbTest, TheModulesStatementsRun)
{
    // Without the environment variable the path is relative, so the test then has to be started
    // from the source folder to find the files.
    const QString dir = qEnvironmentVariable("FRETES_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/resources/sql/");
    for (const char* file : {"Q_Relatorio.sql", "Q_LinhaProducao.sql"}) {
        QFile f(dir + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(QString::fromUtf8(f.readAll()));
        // All parameters need a value, or Open would refuse the statement. Names are the only
        // guide: those starting with data_ get a date, 1 December if they end in "final" and 1
        // January otherwise, so that a period runs forward; the rest get 0. Only that the
        // statement runs is checked, not what it returns.
        for (int i = 0; i < q.Params().Count(); ++i) {
            TParam& p = q.Params()[i];
            if (p.Name().startsWith(QLatin1String("data_")))
                p.setAsDate(sys::toDateTime(QDate(2024, p.Name().endsWith(QLatin1String("final")) ? 12 : 1, 1)));
            else
                p.setAsFloat(0);
        }
        EXPECT_NO_THROW(q.Open()) << file;
        EXPECT_TRUE(q.Active()) << file;
    }
}

} // namespace

namespace {

// ROWID names each row of a table: a column named ROWID, one value per row, which finds the row again.
TYPED_TEST(DbTest, RowIdNamesEachRow)
{
    // Sorted by descricao, Chapecó comes first and Ijuí second, so the identifier noted first
    // belongs to Chapecó. This is what the lookup at the end expects.
    this->erp.sql(QStringLiteral("INSERT INTO qorva_fin.cidade VALUES (1, 'Ijuí', 'RS'), (2, 'Chapecó', 'SC')"));
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select rowid, c.descricao from qorva_fin.cidade c order by c.descricao"));
    q.Open();
    ASSERT_EQ(2, q.RecordCount());
    // (The embedded engine names it after a table's integer key when the table has one.)
    if (TypeParam::postgres) {
        EXPECT_EQ(QStringLiteral("ROWID"), q.Fields(0).FieldName());
    }
    // Kept as a copy before Next, since the field shows the current row's value.
    const QString first = q.Fields(0).AsString();
    q.Next();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, q.Fields(0).AsString());
    TQuery back;
    back.setDatabaseName(QStringLiteral("Data_Base"));
    back.setSQLText(QStringLiteral("select descricao from qorva_fin.cidade where rowid = :r"));
    // The identifier goes back as plain text without a declared type. Comparing it with rowid must
    // still find the row on both engines, whatever form they store it in.
    back.ParamByName(QStringLiteral("r")).setValue(first);
    back.Open();
    EXPECT_EQ(QStringLiteral("Chapecó"), back.Fields(0).AsString());
}

// The embedded engine keeps the statements it prepared for their next run, the most recently used ones up to a
// bound: many distinct statements all run, a statement that keeps being used stays prepared, and what the
// connection holds does not grow with the statements it has run (SQLite's own sqlite_stmt table counts).
TEST(SqliteStatementCache, KeepsTheRecentlyUsedStatementsUpToABound)
{
    SqliteErp erp;
    TDatabase db;
    db.setDatabaseName(QStringLiteral("Cache_Base"));
    db.setDriverName(QStringLiteral("ORACLE"));
    db.Params() = erp.loginParams();
    // Creates a new TQuery for each call, so a statement can stay prepared only in the connection,
    // not in the query object.
    const auto value = [](const QString& sql) {
        TQuery q;
        q.setDatabaseName(QStringLiteral("Cache_Base"));
        q.setSQLText(sql);
        q.Open();
        return q.Fields(0).AsVariant();
    };
    // The alias serves as a marker by which this statement is found again in sqlite_stmt.
    const QString kept = QStringLiteral("select 4294967296 cache_kept from dual");
    EXPECT_EQ(4294967296LL, value(kept).toLongLong());
    // arg replaces both %1 marks, so each round has a text and an alias of its own and needs a new
    // prepared statement. Running the kept statement in between makes it the most recently used
    // one each time, so it must not be the one given up.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(QStringLiteral("preço %1").arg(i), value(QStringLiteral("select 'preço %1' s%1 from dual").arg(i)).toString());
        EXPECT_EQ(4294967296LL, value(kept).toLongLong());
    }
    // The first of the distinct statements was given up long ago and runs again.
    EXPECT_EQ(QStringLiteral("preço 0"), value(QStringLiteral("select 'preço 0' s0 from dual")).toString());
    // One run before the loop and 1000 within it make 1001. Had the statement been dropped and
    // prepared again, its counter would have started over. The pattern is put together from pieces
    // so that this query's own text does not match it.
    EXPECT_EQ(1001, value(QStringLiteral("select run from sqlite_stmt where sql like '%' || 'cache' || '_kept%'")).toInt());
    const int held = value(QStringLiteral("select count(*) from sqlite_stmt")).toInt();
    // The lower limit shows that statements are really kept; without it, a cache that holds
    // nothing would pass as well.
    EXPECT_GE(held, 10);
    EXPECT_LE(held, 65); // the bound, and the statement that counts
}

// A query lists the parameters of any text it is given, also one that cannot run: names inside literals,
// quoted names and comments are text, a "::" cast is no parameter, and an unterminated literal or comment
// hides the rest without an error.
TEST(ParameterNames, ReadAsTheStatementIsRead)
{
    // Expected names come in reading order with repeats. Names may contain # and $ or start with
    // an underscore or a digit, but not start with $. A run of two or three colons and the := of
    // an assignment yield no name. Brackets and back quotes hide nothing here, so :z is listed,
    // although running such a text is refused.
    const struct {
        const char* sql;
        QStringList names;
    } cases[] = {
        {"", {}},
        {"select :a, :b from dual where x = :a", {"a", "b", "a"}},
        {"select ':no', 'it'':no', :yes from dual", {"yes"}},
        {"select \"col:no\", \"a\"\":no\", :yes from dual", {"yes"}},
        {"select 1 -- :no\n, :yes from dual", {"yes"}},
        {"select /* :no\n :no */ :yes from dual", {"yes"}},
        {"select :v::numeric, x::text, y:::w from dual", {"v"}},
        {"begin x := :v; end;", {"v"}},
        {"select :preço, :ação_1 from dual", {"preço", "ação_1"}},
        {"select :a#b, :c$d, :_e, :1 from dual", {"a#b", "c$d", "_e", "1"}},
        {"select :$x, ?, @y, [:z], `w`||:t from dual", {"z", "t"}},
        {"select :a, 'open :no", {"a"}},
        {"select :a, \"open :no", {"a"}},
        {"select :a /* open :no", {"a"}},
        {"select :", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.names, parameterNames(QString::fromUtf8(c.sql))) << c.sql;
    // A NUL does not end the listing: b behind it is still found, while running such a text is
    // refused elsewhere. It is added as a QChar because a C string would stop there.
    EXPECT_EQ(QStringList({"a", "b"}), parameterNames(QStringLiteral("select :a") + QChar(0) + QStringLiteral(":b")));
    // The same name 100000 times: repeats are not merged, and a scan whose cost grew with the
    // square of the length would make this test noticeably slow.
    const QString huge = QStringLiteral("select ") + QStringLiteral(":p, ").repeated(100000) + QStringLiteral("1 from dual");
    EXPECT_EQ(100000, parameterNames(huge).size());
}

} // namespace
