// The ERP database on a PostgreSQL server: exact numbers, 64-bit integers, dates, the dialect's statements,
// handles, the server's errors, and a role's password that never reaches the server's log.
#include "PgTestDatabase.h"
#include "Schema.h"

#include "bde/Db.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace bde;

namespace {

// Every test runs on a new fixture object, so tables and settings of one test don't reach the
// next. pg.sql() and pg.value() bypass the driver, for setup and for cross-checks; open(), one(),
// exec() and errorOf() go through it, finding db by the name Pg_Base.
class PgDbTest : public ::testing::Test {
protected:
    // Only sets the login up and opens nothing: the first query that needs db connects it. Tests
    // rely on that to change the server's settings, or to hook AfterConnect, before the driver's
    // session starts.
    void SetUp() override
    {
        db.setDatabaseName(QStringLiteral("Pg_Base"));
        // The statements of these tests are in Oracle's dialect (dual, DECODE, SYSDATE), although
        // PostgreSQL answers them.
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = pg.loginParams();
        // Fixed here so that the expected display texts don't hang on the machine's locale.
        // DisplayText() uses the decimal separator but groups no thousands: 1234567.8 is expected
        // as 1234567,8.
        fs.DecimalSeparator = QLatin1Char(',');
        fs.ThousandSeparator = QLatin1Char('.');
    }

    // Returns the query opened on its first row. Callers keep the pointer for as long as they read
    // its fields; an error of the statement leaves as an exception.
    std::unique_ptr<TQuery> open(const QString& sql)
    {
        auto q = std::make_unique<TQuery>();
        q->setDatabaseName(QStringLiteral("Pg_Base"));
        q->setSQLText(sql);
        q->Open();
        return q;
    }

    // For statements of one value: the first field of the first row, returned as a QVariant so
    // that the query can go. An empty result is recorded as a failure of the test but doesn't stop
    // it.
    QVariant one(const QString& sql)
    {
        auto q = open(sql);
        EXPECT_FALSE(q->IsEmpty()) << sql.toStdString();
        return q->Fields(0).AsVariant();
    }

    // For statements whose rows nobody reads. It lets EDatabaseError through, which errorOf()
    // builds on.
    void exec(const QString& sql)
    {
        TQuery q;
        q.setDatabaseName(QStringLiteral("Pg_Base"));
        q.setSQLText(sql);
        q.ExecSQL();
    }

    // Expects the statement to fail and returns the driver's message. Even a SELECT runs through
    // ExecSQL() here, so its error has to come up on execution, without a row being read. If
    // nothing is thrown, the failure is recorded and the empty result makes the caller's text
    // checks fail too.
    QString errorOf(const QString& sql)
    {
        try {
            exec(sql);
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no error: " << sql.toStdString();
        return QString();
    }

    // Declared before db on purpose of order: members are destroyed in reverse, so db goes first
    // and pg, which owns the database db is logged in to, after it.
    PgTestDatabase pg;
    TDatabase db;
    sys::TFormatSettings fs;
};

// numeric arrives exact: the field's text and display show the server's decimal, a float read gives the
// nearest double, and whole numbers past 2^53 keep every digit.
TEST_F(PgDbTest, NumericStaysExactUpToTheField)
{
    // w holds 2^53 + 1 and -(2^53 + 3), odd numbers that no double can represent, so a detour
    // through a double shows as a changed last digit. i holds both ends of the 64-bit range, and
    // ord fixes the order of the rows.
    pg.sql(QStringLiteral("CREATE TABLE valor (n numeric, m numeric(14, 2), i int8, w numeric, f numeric, k numeric(18, 0), ord int);"
                          "INSERT INTO valor VALUES"
                          " (0.1, 1234567.80, 9223372036854775807, 9007199254740993, 12345678901234567890.5, 999999999999999999, 1),"
                          " (0.2, -0.05, -9223372036854775808, -9007199254740995, 0.000000000000000001, -1, 2),"
                          " (NULL, 0.10, 3000000000, 4, 1, 0, 3)"));
    struct Case {
        const char* sql;
        TFieldType type;
        const char* text; // AsString
        const char* display; // DisplayText with ',' for decimals
        double nearest; // AsFloat
    };
    // 0.1 + 0.2 summed as doubles is 0.30000000000000004, so "0.3" and the exact match with 0.3
    // need the server's decimal. Trailing zeros go (1234567.80 shows as 1234567.8), and sum(m) is
    // 1234567.80 - 0.05 + 0.10 = 1234567.85. 6327 / 15 would be 421 by PostgreSQL's own integer
    // division. For the column of doubles the expected number is written 0.1 + 0.2, since there
    // the binary sum is the right one.
    const Case cases[] = {
        {"select sum(n) s from valor", TFieldType::ftFloat, "0.3", "0,3", 0.3},
        {"select 0.1 + 0.2 x from dual", TFieldType::ftFloat, "0.3", "0,3", 0.3},
        {"select sum(0.01) x from generate_series(1, 100000)", TFieldType::ftFloat, "1000", "1000", 1000.0},
        {"select m from valor where ord = 1", TFieldType::ftFloat, "1234567.8", "1234567,8", 1234567.8},
        {"select m from valor where ord = 2", TFieldType::ftFloat, "-0.05", "-0,05", -0.05},
        {"select sum(m) from valor", TFieldType::ftFloat, "1234567.85", "1234567,85", 1234567.85},
        {"select f from valor where ord = 1", TFieldType::ftFloat, "12345678901234567890.5", "12345678901234567890,5", 12345678901234567890.5},
        {"select f from valor where ord = 2", TFieldType::ftFloat, "0.000000000000000001", "0,000000000000000001", 1e-18},
        {"select 6327 / 15 x from dual", TFieldType::ftFloat, "421.8", "421,8", 421.8},
        // A float column is a double: its sum is the doubles' sum, shown with 15 digits.
        {"select cast(0.1 as double precision) + cast(0.2 as double precision) x from dual", TFieldType::ftFloat, "0.3", "0,3", 0.1 + 0.2},
        {"select cast(-1.5e300 as double precision) x from dual", TFieldType::ftFloat, "-1.5e+300", "-1,5e+300", -1.5e300},
    };
    // The type is checked along with the value: sum(0.01) comes to a whole 1000 and must still be
    // a float field.
    for (const auto& c : cases) {
        auto q = open(QString::fromUtf8(c.sql));
        const TField& f = q->Fields(0);
        EXPECT_EQ(c.type, f.DataType()) << c.sql;
        EXPECT_EQ(QString::fromUtf8(c.text), f.AsString()) << c.sql;
        EXPECT_EQ(QString::fromUtf8(c.display), f.DisplayText(fs)) << c.sql;
        EXPECT_EQ(c.nearest, f.AsFloat()) << c.sql; // the nearest double, not a sum of doubles
        EXPECT_EQ(c.nearest, f.AsVariant().toDouble()) << c.sql;
    }
    // Values without decimal digits still have to arrive as a float. NaN equals nothing, itself
    // included, hence isnan().
    auto special = open(QStringLiteral("select cast('-Infinity' as double precision) a, cast('NaN' as numeric) b from dual"));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), special->Fields(0).AsFloat());
    EXPECT_TRUE(std::isnan(special->Fields(1).AsFloat()));
    // The server's own text, read without the driver, agrees.
    EXPECT_EQ(QStringLiteral("0.3"), pg.value(QStringLiteral("select sum(n) from valor")));
    EXPECT_EQ(QStringLiteral("1234567.85"), pg.value(QStringLiteral("select sum(m) from valor")));

    // 64-bit integers: int8, numeric(18, 0), and a numeric column of whole numbers past 2^53.
    const qint64 ints[][3] = {{std::numeric_limits<qint64>::max(), 9007199254740993LL, 999999999999999999LL},
        {std::numeric_limits<qint64>::min(), -9007199254740995LL, -1}, {3000000000LL, 4, 0}};
    // The columns come in the order of each row of ints, and "order by ord" lines the rows up with
    // it. w is a numeric with no declared scale: it counts as ftLargeint because its values have
    // no fraction.
    auto q = open(QStringLiteral("select i, w, k from valor order by ord"));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(TFieldType::ftLargeint, q->Fields(c).DataType()) << c;
    for (const auto& row : ints) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(row[c], q->Fields(c).AsInteger());
            EXPECT_EQ(QString::number(row[c]), q->Fields(c).AsString());
            EXPECT_EQ(QString::number(row[c]), q->Fields(c).DisplayText(fs));
            EXPECT_EQ(QVariant(row[c]), q->Fields(c).AsVariant());
        }
        // Only after all three columns of the row are checked; Open() already stands on the first
        // row.
        q->Next();
    }
    // A whole number past 2^53 in a column with fractions stays a float field, its integer part exact.
    auto big = open(QStringLiteral("select w + 0.5 x from valor where ord = 1"));
    // The value is 9007199254740993.5. Neighbouring doubles are 2 apart at this size, so a double
    // would give 9007199254740994; AsInteger() must cut the fraction off the exact decimal
    // instead.
    EXPECT_EQ(TFieldType::ftFloat, big->Fields(0).DataType());
    EXPECT_EQ(9007199254740993LL, big->Fields(0).AsInteger());
    EXPECT_EQ(QStringLiteral("9007199254740993,5"), big->Fields(0).DisplayText(fs));

    // Parameters: a float arrives as the decimal a user typed, a 64-bit integer whole.
    TQuery p;
    // With 0.1 bound as a double's full binary value, :x * 3 would not come out as 0.3. :x stands
    // twice in the text and is set once by name. :big is 2^53 + 1: rounded to a double it would
    // become 9007199254740992, match no w, and the count would be 0 instead of 1.
    p.setDatabaseName(QStringLiteral("Pg_Base"));
    p.setSQLText(QStringLiteral("select :x * 3 t, :x + :y s, (select count(*) from valor where w = :big) c from dual"));
    p.ParamByName(QStringLiteral("x")).setAsFloat(0.1);
    p.ParamByName(QStringLiteral("y")).setAsFloat(0.2);
    p.ParamByName(QStringLiteral("big")).setAsInteger(9007199254740993LL);
    p.Open();
    // The aliases are written t, s and c without quotes, so the fields are named in upper case.
    EXPECT_EQ(QStringLiteral("0.3"), p.FieldByName(QStringLiteral("T")).AsString());
    EXPECT_EQ(QStringLiteral("0,3"), p.FieldByName(QStringLiteral("S")).DisplayText(fs));
    EXPECT_EQ(1, p.FieldByName(QStringLiteral("C")).AsInteger());
}

// One row holds a value of each type and a second row holds only Nulls. The types are checked
// once, on the first row, and the same fields are then read again on the second.
TEST_F(PgDbTest, DatesTimestampsAndNullOfEachType)
{
    // The doubled backslash is C++'s: the server reads \x00ff41, its hex form for the three bytes
    // 00, FF and 41.
    pg.sql(QStringLiteral("CREATE TABLE evento (d date, t timestamp, tz timestamptz, s varchar(20), n numeric, i int4, b bytea, ord int);"
                          "INSERT INTO evento VALUES ('2024-02-29', '2024-03-14 13:05:09', '2023-12-31 23:59:59+00', 'Pão de açúcar',"
                          " 1.5, 2147483647, '\\x00ff41', 1), (NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2)"));
    auto q = open(QStringLiteral("select d, t, s, n, i, b, tz from evento order by ord"));
    // In the order of the select list, where tz stands last. Only the type of tz is checked: the
    // time shown for a timestamptz depends on the session's time zone, and 23:59:59+00 may already
    // be the next year elsewhere.
    const TFieldType types[] = {TFieldType::ftDate, TFieldType::ftDateTime, TFieldType::ftString, TFieldType::ftFloat, TFieldType::ftInteger,
        TFieldType::ftBlob, TFieldType::ftDateTime};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(types[c], q->Fields(c).DataType()) << c;
    EXPECT_EQ(QDate(2024, 2, 29), sys::fromDateTime(q->Fields(0).AsDateTime()).date());
    EXPECT_EQ(QStringLiteral("29/02/2024"), q->Fields(0).DisplayText(fs));
    EXPECT_EQ(QDateTime(QDate(2024, 3, 14), QTime(13, 5, 9)), sys::fromDateTime(q->Fields(1).AsDateTime()));
    EXPECT_EQ(QStringLiteral("14/03/2024 13:05:09"), q->Fields(1).DisplayText(fs));
    EXPECT_EQ(QStringLiteral("Pão de açúcar"), q->Fields(2).AsString());
    EXPECT_EQ(2147483647, q->Fields(4).AsInteger());
    // The length is given because the first byte is zero: without it the expected array would end
    // there and be empty.
    EXPECT_EQ(QByteArray("\x00\xff\x41", 3), q->Fields(5).AsBytes());
    q->Next();
    for (int c = 0; c < 7; ++c) {
        // On a Null, AsFloat() and AsInteger() give 0 and AsString() an empty text, as a real zero
        // or empty string might. Code that has to tell them apart needs IsNull() or the invalid
        // variant.
        const TField& f = q->Fields(c);
        EXPECT_TRUE(f.IsNull()) << c;
        EXPECT_FALSE(f.AsVariant().isValid()) << c;
        EXPECT_EQ(QString(), f.AsString()) << c;
        EXPECT_EQ(QString(), f.DisplayText(fs)) << c;
        EXPECT_EQ(0.0, f.AsFloat()) << c;
        EXPECT_EQ(0, f.AsInteger()) << c;
    }

    // Date parameters compare with date columns; Null parameters of each type bind as Null.
    TQuery p;
    p.setDatabaseName(QStringLiteral("Pg_Base"));
    // The second row has Null dates, for which neither comparison is true, so just the first row
    // counts. ":nf is null" compares the parameter with nothing that would tell its type.
    p.setSQLText(QStringLiteral("select count(*) from evento where d = :d and t < :t and :nf is null and :ni is null and :ns is null"));
    p.ParamByName(QStringLiteral("d")).setAsDate(sys::toDateTime(QDate(2024, 2, 29)));
    // One second after the stored 13:05:09. Had the parameter lost its seconds, it would read
    // 13:05:00, the strict "<" would fail and the count would be 0.
    p.ParamByName(QStringLiteral("t")).setAsDateTime(sys::toDateTime(QDateTime(QDate(2024, 3, 14), QTime(13, 5, 10))));
    p.ParamByName(QStringLiteral("nf")).setDataType(TFieldType::ftFloat);
    p.ParamByName(QStringLiteral("nf")).Clear();
    p.ParamByName(QStringLiteral("ni")).setDataType(TFieldType::ftInteger);
    p.ParamByName(QStringLiteral("ni")).Clear();
    // ns gets no data type at all, unlike nf and ni, and has to bind as Null all the same.
    p.ParamByName(QStringLiteral("ns")).Clear();
    p.Open();
    EXPECT_EQ(1, p.Fields(0).AsInteger());

    // SYSDATE is the server's clock, a date and time of whole seconds.
    auto s = open(QStringLiteral("select sysdate \"Agora\" from dual"));
    EXPECT_EQ(QStringLiteral("Agora"), s->Fields(0).FieldName());
    EXPECT_EQ(TFieldType::ftDateTime, s->Fields(0).DataType());
    // SYSDATE has to read as the local time of the machine that runs the test. The five seconds
    // allow for the round trip; a clock in another time zone would be off by far more.
    EXPECT_LT(std::abs(QDateTime::currentDateTime().secsTo(sys::fromDateTime(s->Fields(0).AsDateTime()))), 5);
}

// The kind of the expected variant picks the comparison: a null one asks for Null, a double is
// compared within 1e-12, and the rest by text, so that an int 1 matches whatever number type the
// server answers with.
struct Idiom {
    const char* sql;
    QVariant expected;
};

// Runs Oracle idioms through the driver and compares the answers with Oracle's. In the random
// DECODE further down, floor(random() * 3) is 0, 1 or 2, so one evaluation matches a branch for
// sure. Evaluated anew for each of the three branches it would miss them all with a chance of
// (2/3)^3, about 30 %, or some 119 of the 400 rows.
TEST_F(PgDbTest, DialectIdioms)
{
    // Exactly one row, so that count(*) is 1 and the selects without a condition are unambiguous.
    pg.sql(QStringLiteral("CREATE SCHEMA qorva; CREATE TABLE qorva.qorva_session (name varchar(100), c_value varchar(4000), n_value numeric);"
                          "INSERT INTO qorva.qorva_session VALUES ('*BDE*X', 'v', 2)"));
    // DECODE matches Null with Null, which "=" would not, and gives Null when nothing matches and
    // there is no default. It compares 3.0 and 3 by value, yet keeps 9007199254740993 and
    // 9007199254740992 apart, which are the same number as doubles. Words, colons and dashes
    // inside a literal or a comment must stay untouched. LIKE minds the case, so 'Abc' is not like
    // 'a%'.
    const Idiom cases[] = {
        {"select 1 x from dual", 1},
        {"SELECT DECODE(2, 1, 'a', 2, 'b', 'c') FROM DUAL", "b"},
        {"select decode(7, 1, 'a', 'other') from dual", "other"},
        {"select decode(7, 1, 'a') from dual", QVariant()},
        {"select decode(null, null, 'null matches', 'x') from dual", "null matches"},
        {"select decode(3.0, 3, 'numbers by value') from dual", "numbers by value"},
        {"select decode(9007199254740993, 9007199254740992, 'rounded', 'exact') from dual", "exact"},
        {"select decode(c_value, 'v', n_value) from qorva.qorva_session", 2.0},
        {"select nvl(null, 5) from dual", 5},
        {"select NVL('a', 'b') from dual", "a"},
        {"select 'a' || 'b' || 1 from dual", "ab1"},
        {"select user from dual", "tester"},
        {"select ':x user sysdate -- not a comment' t from dual", ":x user sysdate -- not a comment"},
        {"select c_value from qorva.qorva_session -- comment with :p and user\n where name = '*BDE*X'", "v"},
        {"select count(*) from qorva.qorva_session; ", 1},
        {"select 1 from dual minus select 2 from dual", 1},
        {"select count(*) from (select 1 from dual minus select 1 from dual) x", 0},
        {"select upper('joão') from dual", "JOÃO"},
        {"select lower('ÉLCIO') from dual", "élcio"},
        {"select count(*) from dual where 'Abc' like 'a%'", 0},
        {"select 7 / 2 from dual", 3.5},
        {"select -7 / -2 from dual", 3.5},
        {"select 1 / 3 * 3 from dual", 1.0},
    };
    for (const auto& c : cases) {
        const QVariant v = one(QString::fromUtf8(c.sql));
        // The tolerance of the double branch is for quotients that don't end: 1 / 3 * 3 may come
        // back as 0.999... from a decimal division and still counts as 1.
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull()) << c.sql;
        else if (c.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(c.expected.toDouble(), v.toDouble(), 1e-12) << c.sql;
        else
            EXPECT_EQ(c.expected.toString(), v.toString()) << c.sql;
    }
    // A DECODE evaluates its first argument once: a random one per branch would often match none.
    EXPECT_EQ(QVariant(0),
        one(QStringLiteral("select count(*) from (select decode(floor(random() * 3), 0, 'a', 1, 'b', 2, 'c') d"
                           " from generate_series(1, 400)) x where d is null")));
    // A parameter written right after a word stays a parameter (PostgreSQL's names may hold '$').
    TQuery p;
    p.setDatabaseName(QStringLiteral("Pg_Base"));
    p.setSQLText(QStringLiteral("select case when 1 = 1 then:v end x from dual"));
    // Past 32 bits, so that a parameter bound as a plain int would fail or change here.
    p.ParamByName(QStringLiteral("v")).setAsInteger(3000000000LL);
    p.Open();
    EXPECT_EQ(3000000000LL, p.Fields(0).AsInteger());
    // Unquoted names upper-case, quoted ones as written.
    auto q = open(QStringLiteral("select 1 codigo, 2 \"Código\", 3 \"x\"\"y\" from dual"));
    EXPECT_EQ(QStringLiteral("CODIGO"), q->Fields(0).FieldName());
    EXPECT_EQ(QStringLiteral("Código"), q->Fields(1).FieldName());
    // A doubled quote inside a quoted name stands for one.
    EXPECT_EQ(QStringLiteral("x\"y"), q->Fields(2).FieldName());
}

// Package routines live on the server as plain functions: QORVA.PKG_QORVA.SET_EMPRESA is
// qorva.pkg_qorva__set_empresa, the package and the routine joined by two underscores.
TEST_F(PgDbTest, RoutinesBlocksAndDeleteWithoutFrom)
{
    // The false in set_config() keeps the value for the whole session, not just the transaction,
    // so a later select can read it back as long as it runs on the same connection. nullif() turns
    // an empty setting into Null before the cast to numeric, which would fail on it.
    pg.sql(QStringLiteral(R"(
        CREATE SCHEMA qorva;
        CREATE TABLE qorva.qorva_session (name varchar(100), c_value varchar(4000), n_value numeric);
        CREATE FUNCTION qorva.pkg_qorva__set_empresa(p numeric) RETURNS void LANGUAGE sql
          AS $$ SELECT set_config('qorva.empresa', p::text, false) $$;
        CREATE FUNCTION qorva.pkg_qorva__get_empresa() RETURNS numeric LANGUAGE sql
          AS $$ SELECT nullif(current_setting('qorva.empresa', true), '')::numeric $$;
        CREATE FUNCTION qorva.set_nls_parameters() RETURNS void LANGUAGE sql AS $$ SELECT $$;
        CREATE FUNCTION qorva.permissao_empresa(p numeric) RETURNS int LANGUAGE sql AS $$ SELECT CASE WHEN p = 1 THEN 1 ELSE 0 END $$;
    )"));
    exec(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*A', '1', 1), ('other', '2', 2)"));
    // Oracle allows DELETE without FROM, PostgreSQL does not. The pattern matches '*BDE*A' and
    // leaves 'other', hence the count of 1.
    exec(QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'"));
    EXPECT_EQ(1, one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());

    TQuery q;
    q.setDatabaseName(QStringLiteral("Pg_Base"));
    // Two calls in one block: one with a bound parameter, the other written without parentheses,
    // as Oracle allows for a routine without arguments.
    q.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); QORVA.SET_NLS_PARAMETERS; END;"));
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(7);
    q.ExecSQL();
    // Here the routine stands in an expression, again without parentheses, and the word after it
    // is the column's alias.
    EXPECT_EQ(7, one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")).toInt());
    EXPECT_EQ(1, one(QStringLiteral("select QORVA.PERMISSAO_EMPRESA(1) from dual")).toInt());
    // Oracle's division has to hold inside a call's arguments too: with PostgreSQL's integer
    // division the stored value would be 3, not 3.5.
    exec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(7 / 2); END;"));
    EXPECT_EQ(QStringLiteral("3.5"), open(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa from dual"))->Fields(0).AsString());

    // A failing statement undoes the block's earlier ones.
    const QString err = errorOf(QStringLiteral("BEGIN DELETE qorva.qorva_session; INSERT INTO qorva.nope VALUES (1); END;"));
    EXPECT_TRUE(err.contains(QStringLiteral("relation \"qorva.nope\" does not exist"))) << err.toStdString();
    EXPECT_EQ(1, one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());
    // Both messages name the routine in the spelling of the statement, upper case here and lower
    // case in the next check, so that a user can find it in the SQL.
    EXPECT_TRUE(errorOf(QStringLiteral("BEGIN QORVA.NO_SUCH_ROUTINE; END;")).contains(QStringLiteral("QORVA.NO_SUCH_ROUTINE")));
    EXPECT_TRUE(errorOf(QStringLiteral("select qorva.pkg_x.nada(1) from dual")).contains(QStringLiteral("Unknown database routine qorva.pkg_x.nada")));
}

// The messages must begin with the expected text, with no prefix such as a severity before it;
// what may follow is left open. Errors raised by the database's own code keep their ORA number,
// and failures of a division read as Oracle words them.
TEST_F(PgDbTest, ServerErrorsCarryTheServerText)
{
    pg.sql(QStringLiteral(R"(
        CREATE TABLE unico (id int PRIMARY KEY); INSERT INTO unico VALUES (1);
        CREATE FUNCTION falha() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'ORA-20001: Empresa não permitida'; END $$;
    )"));
    // unico holds the single id 1, so sum(id - 1) is 0: a divisor known only once the rows are
    // read. In 1.5 / (2 - 2) it is an expression, and 'x' is no number at all, which gives the
    // other error.
    const std::pair<const char*, const char*> cases[] = {
        {"select * from no_such_table", "relation \"no_such_table\" does not exist"},
        {"insert into unico values (1)", "duplicate key value violates unique constraint \"unico_pkey\""},
        {"select falha() from dual", "ORA-20001: Empresa não permitida"},
        {"select 1 / 0 from dual", "ORA-01476: divisor is equal to zero"},
        {"select 1.5 / (2 - 2) from dual", "ORA-01476: divisor is equal to zero"},
        {"select sum(id) / sum(id - 1) from unico", "ORA-01476: divisor is equal to zero"},
        {"select 1 / 'x' from dual", "ORA-01722: invalid number"},
    };
    for (const auto& [sql, text] : cases) {
        const QString err = errorOf(QString::fromUtf8(sql));
        EXPECT_TRUE(err.startsWith(QString::fromUtf8(text))) << sql << ": " << err.toStdString();
    }
    // The connection stays usable after an error.
    EXPECT_EQ(QVariant(1), one(QStringLiteral("select 1 from dual")));
    // A zero divisor never divided by raises nothing.
    EXPECT_EQ(QVariant(0), one(QStringLiteral("select case when id - 1 = 0 then 0 else id / (id - 1) end from unico")));

    // A TDatabase with a name of its own, so that the failed login leaves Pg_Base alone.
    TDatabase bad;
    bad.setDatabaseName(QStringLiteral("Pg_Nowhere"));
    bad.Params() = pg.loginParams();
    // Everything else stays a working login; the database's name is the one thing wrong, and the
    // message has to mention it.
    bad.Params().setValue(QStringLiteral("SERVER NAME"), QStringLiteral("postgresql:///fretes_no_such_database"));
    try {
        bad.Open();
        ADD_FAILURE() << "connected to a database that does not exist";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("fretes_no_such_database"))) << e.Message().toStdString();
    }
}

// A host application logs in and db, in the part of a module, takes over its connection by handle.
// Then db gives it back and logs in by itself, which has to leave the host's session open.
TEST_F(PgDbTest, HandlesOfTheSessionAdoptAServerConnection)
{
    TDatabase host;
    host.setDatabaseName(QStringLiteral("HostPg"));
    host.Params() = pg.loginParams(QStringLiteral("host_user"));
    int moduleAfterConnect = 0;
    // Counts the logins db makes of its own. The lambda refers to a local variable while db
    // belongs to the fixture and outlives it, so db must not connect again after the test's body.
    db.AfterConnect = [&](TDatabase*) { ++moduleAfterConnect; };
    host.Open();
    // Stops the test on 0, since setHandle(0) has a meaning of its own: it gives an adopted
    // connection back.
    ASSERT_NE(0u, host.Handle());
    // A number that is no open connection's handle has to be refused with an error.
    EXPECT_THROW(db.setHandle(host.Handle() + 1), EDatabaseError);

    // The host's connection itself: its temporary table and its backend are the module's.
    TQuery t;
    // PostgreSQL shows a temporary table only to the session that created it. The count on
    // so_do_host below therefore works on the host's own connection and would fail on a second
    // login to the same database.
    t.setDatabaseName(QStringLiteral("HostPg"));
    t.setSQLText(QStringLiteral("CREATE TEMP TABLE so_do_host (x int)"));
    t.ExecSQL();
    t.setSQLText(QStringLiteral("select pg_backend_pid() from dual"));
    t.Open();
    const qint64 hostPid = t.Fields(0).AsInteger();

    // db has not connected yet. Adopting a handle is no login: the user stays host_user, whatever
    // db's own parameters say, and AfterConnect doesn't fire.
    db.setHandle(host.Handle());
    EXPECT_EQ(hostPid, one(QStringLiteral("select pg_backend_pid() from dual")).toLongLong());
    EXPECT_EQ(0, one(QStringLiteral("select count(*) from so_do_host")).toInt());
    EXPECT_EQ(QVariant("host_user"), one(QStringLiteral("select user from dual")));
    EXPECT_EQ(0, moduleAfterConnect);

    // From here db has no connection. The next query makes it log in with its own parameters,
    // hence another backend, the user tester and the first AfterConnect.
    db.setHandle(0);
    EXPECT_TRUE(host.Connected());
    // Its own login is another connection.
    EXPECT_NE(hostPid, one(QStringLiteral("select pg_backend_pid() from dual")).toLongLong());
    EXPECT_EQ(QVariant("tester"), one(QStringLiteral("select user from dual")));
    EXPECT_EQ(1, moduleAfterConnect);
}

// These statements are refused because PostgreSQL would read them differently from Oracle, or
// because they have no direct counterpart there. The message names both the construct and
// PostgreSQL.
TEST_F(PgDbTest, RefusedConstructsNameThemselves)
{
    const std::pair<const char*, const char*> cases[] = {
        {"select E'\\'' from dual; drop table x; --'", "E'...'"},
        {"select e'a' from dual", "E'...'"},
        {"select 1 /* /* */ ' */ from dual; drop table x; --' from dual", "'/*' inside a comment"},
        {"select $1 from dual", "$"},
        {"select $$a$$ from dual", "$"},
        {"select 1::int from dual", "':'"},
        {"select 1 from dual; select 2 from dual", "several statements"},
        {"select rownum from dual", "ROWNUM"},
        {"select a.x from t a, t b where a.x = b.x(+)", "(+)"},
    };
    for (const auto& [sql, named] : cases) {
        const QString err = errorOf(QString::fromUtf8(sql));
        EXPECT_TRUE(err.contains(QString::fromUtf8(named))) << sql << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("PostgreSQL"))) << sql << ": " << err.toStdString();
    }
    // Backslashes are plain characters in a literal.
    EXPECT_EQ(QVariant(QStringLiteral("a\\b\\'")), one(QStringLiteral("select 'a\\b\\''' from dual")));
}

// The role's password reaches the database's check and nothing of it the server's log, which records every
// statement of the driver's sessions with their bound values.
TEST_F(PgDbTest, RolePasswordNeverReachesTheServerLog)
{
    // The random part makes the password findable in the log and distinct from that of an earlier
    // run. The accents, quote, backslash, tab, semicolon and dashes around it are the characters
    // that careless quoting would break.
    const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString password = QStringLiteral("Senha-%1-ação'\\\t;--").arg(unique);
    // In upper case because the statement below gives this password without quotes, and an
    // unquoted name is read that way.
    const QString plain = QStringLiteral("PLAIN%1").arg(unique).toUpper();
    // This setup session is not logged; the driver's sessions, opened after it, are.
    pg.sql(QStringLiteral("SET log_statement = 'none'"));
    // set_role() compares the password with a setting named after the role in lower case; IS
    // DISTINCT FROM also refuses a Null password where one is set. ALTER DATABASE ... SET applies
    // to sessions that start later, so db must not have connected before this.
    // log_min_error_statement makes the server log the text of failing statements too, which is
    // where a refused password could show up.
    pg.sql(
        QStringLiteral(R"(
        CREATE FUNCTION public.set_role(r text, p text) RETURNS int LANGUAGE plpgsql AS $$
        BEGIN
          IF p IS DISTINCT FROM current_setting('fretes_test.pw_' || lower(r), true) THEN
            RAISE EXCEPTION 'ORA-01979: missing or invalid password for role %', r;
          END IF;
          PERFORM set_config('fretes_test.role', r, false);
          RETURN 1;
        END $$;
        ALTER DATABASE %1 SET fretes_test.pw_qorva_user = %2;
        ALTER DATABASE %1 SET fretes_test.pw_outro = %3;
        ALTER DATABASE %1 SET log_statement = 'all';
        ALTER DATABASE %1 SET log_min_error_statement = 'error';
    )")
            .arg(pg.name(), QStringLiteral("'%1'").arg(QString(password).replace(QLatin1Char('\''), QLatin1String("''"))), QStringLiteral("'%1'").arg(plain)));
    // Null unless the server's logging collector is running. Reading the file later also needs a
    // superuser or a role granted that right.
    const QString logFile = pg.value(QStringLiteral("select pg_current_logfile()"));
    ASSERT_FALSE(logFile.isEmpty()) << "the server keeps no log file to read (start it with scripts/with-postgres)";

    TQuery q;
    q.setDatabaseName(QStringLiteral("Pg_Base"));
    q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"));
    q.ParamByName(QStringLiteral("senha")).setAsString(password);
    q.ExecSQL();
    // set_role() stored the role for the session, so this also shows that the check ran on the
    // connection db goes on using.
    EXPECT_EQ(QVariant("QORVA_USER"), one(QStringLiteral("select current_setting('fretes_test.role') from dual")));
    exec(QStringLiteral("SET ROLE OUTRO IDENTIFIED BY plain%1").arg(unique)); // a plain name reads upper-case
    EXPECT_EQ(QVariant("OUTRO"), one(QStringLiteral("select current_setting('fretes_test.role') from dual")));
    // Between double quotes the password keeps its case, and its single quote and backslash need
    // no escape; a double quote would have to be doubled.
    exec(QStringLiteral("SET ROLE \"QORVA_USER\" IDENTIFIED BY \"%1\"").arg(QString(password).replace(QLatin1Char('"'), QLatin1String("\"\""))));
    // A beginning of the password, the password with one character too many, and none. q still
    // holds the statement with :senha, so only the value changes.
    for (const QString& wrong : {password.left(10), password + QStringLiteral("x"), QString()}) {
        q.ParamByName(QStringLiteral("senha")).setAsString(wrong);
        try {
            q.ExecSQL();
            ADD_FAILURE() << "accepted a wrong password";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid password for role"))) << e.Message().toStdString();
            // The message goes to the user, so the refused value must not be repeated in it
            // either.
            EXPECT_FALSE(e.Message().contains(unique)) << e.Message().toStdString();
        }
    }
    // A text that only this run can have logged. Without it, a log that records nothing would pass
    // the checks for absent passwords.
    const QString marker = QStringLiteral("marker-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(QVariant(marker), one(QStringLiteral("select '%1' from dual").arg(marker)));
    db.Close();

    // Read through pg's own session, whose statements are not logged, and after db's session has
    // been closed.
    const QString log = pg.value(QStringLiteral("select pg_read_file(pg_current_logfile())"));
    // The log did record the driver's statements, the role's check among them ...
    EXPECT_TRUE(log.contains(marker)) << "the server log holds none of the session's statements";
    // The role's name stands in the logged call as a literal, so this finds the check itself and
    // shows that the password was not written next to it.
    EXPECT_TRUE(log.contains(QStringLiteral("set_role('QORVA_USER'"))) << "the server log holds no SET ROLE";
    EXPECT_TRUE(log.contains(QStringLiteral("invalid password for role"))) << "the server log holds no refused SET ROLE";
    // ... and no trace of any password.
    EXPECT_FALSE(log.contains(unique)) << "a password reached the server log";
    // Catches what the check on the random part can't: the shortened password tried above is
    // "Senha-" with just the first four characters of that part.
    EXPECT_FALSE(log.contains(QStringLiteral("Senha-"))) << "a password reached the server log";
}

// The server's notices reach the log under their own category, as the server words them, and only when
// that category is switched on: a tool's output stays as it was.
TEST_F(PgDbTest, ServerNoticesAreLoggedOnlyWhenTheirCategoryIsOn)
{
    // The number is 2^32 and the text has accents; both have to come through as the server sent
    // them.
    pg.sql(QStringLiteral("CREATE FUNCTION public.fretes_aviso() RETURNS integer LANGUAGE plpgsql AS "
                          "$$ BEGIN RAISE NOTICE 'Atenção: frete 4294967296 recalculado'; RETURN 1; END $$"));
    // Static because a message handler is a plain function pointer: the lambda can capture nothing
    // and reaches only statics. The mutex is there because Qt calls the handler on whatever thread
    // logs. The list is cleared since a static keeps its content when the test is repeated in one
    // process.
    static QMutex mutex;
    static QStringList seen;
    seen.clear();
    // Installs the handler on construction and puts back the old one and the default filter rules
    // on destruction, so that a query that throws doesn't leave them changed for the tests after
    // it.
    struct Capture {
        QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // Messages of other categories are dropped while the handler is in place, not passed
            // on to the one before.
            if (context.category && QByteArray(context.category) == "fretes.db.server") {
                QMutexLocker lock(&mutex);
                seen << QStringLiteral("%1 %2").arg(type == QtInfoMsg ? QStringLiteral("info") : QStringLiteral("other"), message);
            }
        });
        ~Capture()
        {
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(before);
        }
    } capture;

    // The function raises its notice on this call too; with no rule set, none of it may reach the
    // handler.
    EXPECT_EQ(1, one(QStringLiteral("select fretes_aviso() from dual")).toInt());
    EXPECT_EQ(QStringList(), seen);

    QLoggingCategory::setFilterRules(QStringLiteral("fretes.db.server.info=true"));
    EXPECT_EQ(1, one(QStringLiteral("select fretes_aviso() from dual")).toInt());
    // Held to the end of the test. It is declared after capture and so released before capture's
    // destructor runs; a server notice logged on this thread in between would block on it.
    QMutexLocker lock(&mutex);
    // Exactly one entry, at info level, with the server's two spaces after the colon and no line
    // break at the end.
    EXPECT_EQ(QStringList({QStringLiteral("info NOTICE:  Atenção: frete 4294967296 recalculado")}), seen);
}

} // namespace

// The ERP stand-in's lot and parameter routines, which the statement calls once for each lot: in C where
// the server loads this build's library (checked, so that the test reads the library's answers), and
// answering as the queries they stand for: Nulls, ids with a fraction, ids past 32 and 53 bits, lots and
// orders without rows, and bigint's own error for an id past its range.
TEST_F(PgDbTest, LotAndParameterRoutinesAnswerAsTheirQueries)
{
    // The server runs as a user of its own, which may not reach the build's folder: the library goes where
    // it can read it.
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/liberp_pg_routines.so");
    // Lives until the end of the test, because the server takes the library from this folder when
    // a session first needs it.
    QTemporaryDir readable(QDir::tempPath() + QStringLiteral("/pg-routines-XXXXXX"));
    const QString library = readable.filePath(QStringLiteral("liberp_pg_routines.so"));
    // Decides which language the routines are expected in. Without a built library the same
    // answers are demanded of the plpgsql versions.
    const bool compiled = QFileInfo::exists(built);
    if (compiled) {
        ASSERT_TRUE(readable.isValid());
        ASSERT_TRUE(QFile::copy(built, library));
        // QTemporaryDir creates its folder for the owner alone. Others need the execute right to
        // enter it and the read right on the library; the owner keeps write on the folder, so that
        // it can be removed afterwards.
        const auto open
            = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(readable.path(), open | QFileDevice::WriteOwner));
        ASSERT_TRUE(QFile::setPermissions(library, open));
        qputenv("ERP_PG_ROUTINES", library.toLocal8Bit());
    }
    // The variable must be set before this call, which creates the routines, and is taken back
    // right after it so that later databases of this process don't pick it up.
    erp::createPostgresDatabase(pg.uri(), true, QStringLiteral("Senha-de-teste-1"));
    qunsetenv("ERP_PG_ROUTINES");
    // One entry for each of the four routines. A missing one shortens the list and a mixed result
    // shows which kind slipped in; as all entries should be equal, their order doesn't matter.
    const QString languages = pg.value(QStringLiteral("SELECT string_agg(l.lanname, ',') FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang"
                                                      " WHERE p.proname IN ('pkg_lote_abate__peso_vivo_lote', 'pkg_lote_abate__peso_carcaca_lote',"
                                                      " 'pkg_parametros__aliquta_funrural_pecuarista', 'pkg_parametros__valor_fundesa_cabeca')"));
    EXPECT_EQ(compiled ? QStringLiteral("c,c,c,c") : QStringLiteral("plpgsql,plpgsql,plpgsql,plpgsql"), languages);
    // Company 1 has a rate, company 2 has a Null one and company 3 has no row in parametros;
    // orders 10, 11 and 12 belong to them in turn. Order 9007199254740993 and lot 3000000000 are
    // the ids past 53 and 32 bits.
    pg.sql(QStringLiteral(R"(
        INSERT INTO qorva_pec.parametros VALUES (1, 2.3), (2, NULL);
        INSERT INTO qorva_pec.fundesa_especie VALUES (1, 1, 1.25), (1, 2, NULL), (2, 1, 0.5);
        INSERT INTO qorva_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, id_linha_producao, id_entidade_proprietario)
          VALUES (10, 1, 1, 1), (11, 2, 1, 1), (12, 3, 1, 1), (9007199254740993, 1, 1, 1);
        INSERT INTO qorva_pec.animal_abate VALUES
          (1, 5, 'M', 450.5, 250.25), (2, 5, 'M', 300.25, 160.125), (3, 5, 'F', 200, 110),
          (4, 3000000000, 'M', 1.005, 0.5), (5, 3000000000, 'M', 2.995, 1.5), (6, 6, 'F', 0, 0);
    )"));
    // Lot 5 'M' weighs 450.5 + 300.25 = 750.75, and 1.005 + 2.995 gives 4.000 with the scale kept.
    // Weights without rows are 0, rates Null. An id with a fraction equals no bigint, so 5.5 finds
    // nothing, while 5.0 is 5. 1e30 is whole but too large and raises the error; 1e30 + 0.5 has a
    // fraction and gives 0. With two arguments, a fraction in the second gives Null before the
    // first one's range matters: (1e30, 1.5) against (1e30, 1).
    const struct {
        const char* call;
        const char* expected; // the server's text; nullptr: Null; "!...": an error holding the rest
    } cases[] = {
        {"pkg_lote_abate__peso_vivo_lote(5, 'M')", "750.75"},
        {"pkg_lote_abate__peso_carcaca_lote(5, 'M')", "410.375"},
        {"pkg_lote_abate__peso_vivo_lote(5, 'F')", "200"},
        {"pkg_lote_abate__peso_vivo_lote(5.0, 'F')", "200"},
        {"pkg_lote_abate__peso_vivo_lote(5, 'X')", "0"},
        {"pkg_lote_abate__peso_vivo_lote(6, 'F')", "0"},
        {"pkg_lote_abate__peso_vivo_lote(7, 'M')", "0"},
        {"pkg_lote_abate__peso_vivo_lote(3000000000, 'M')", "4.000"},
        {"pkg_lote_abate__peso_vivo_lote(5.5, 'M')", "0"},
        {"pkg_lote_abate__peso_vivo_lote(NULL, 'M')", "0"},
        {"pkg_lote_abate__peso_vivo_lote(5, NULL)", "0"},
        {"pkg_lote_abate__peso_vivo_lote(1e30, 'M')", "!bigint out of range"},
        {"pkg_lote_abate__peso_carcaca_lote(1e30 + 0.5, 'M')", "0"},
        {"pkg_parametros__aliquta_funrural_pecuarista(10)", "2.3"},
        {"pkg_parametros__aliquta_funrural_pecuarista(9007199254740993)", "2.3"},
        {"pkg_parametros__aliquta_funrural_pecuarista(11)", nullptr},
        {"pkg_parametros__aliquta_funrural_pecuarista(12)", nullptr},
        {"pkg_parametros__aliquta_funrural_pecuarista(13)", nullptr},
        {"pkg_parametros__aliquta_funrural_pecuarista(10.5)", nullptr},
        {"pkg_parametros__aliquta_funrural_pecuarista(NULL)", nullptr},
        {"pkg_parametros__aliquta_funrural_pecuarista(-1e30)", "!bigint out of range"},
        {"pkg_parametros__valor_fundesa_cabeca(10, 1)", "1.25"},
        {"pkg_parametros__valor_fundesa_cabeca(11, 1)", "0.5"},
        {"pkg_parametros__valor_fundesa_cabeca(10, 2)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(10, 3)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(12, 1)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(10, 1.5)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(NULL, 1)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(10, NULL)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(1e30, 1.5)", nullptr},
        {"pkg_parametros__valor_fundesa_cabeca(1e30, 1)", "!bigint out of range"},
    };
    // Goes through pg and not the driver, so the comparison is with the server's own text, scale
    // included.
    for (const auto& c : cases) {
        const QString sql = QStringLiteral("SELECT qorva_pec.%1").arg(QLatin1String(c.call));
        try {
            const QString v = pg.value(sql);
            // isNull() and not isEmpty(): an empty text would be a wrong answer here.
            if (!c.expected)
                EXPECT_TRUE(v.isNull()) << c.call << " gave " << v.toStdString();
            else
                EXPECT_EQ(QString::fromUtf8(c.expected), v) << c.call;
        } catch (const std::runtime_error& e) {
            // An error passes only where one is expected and its text holds what follows the "!".
            // If such a call returns a value instead, the comparison above fails, since no answer
            // starts with that mark.
            EXPECT_TRUE(c.expected && c.expected[0] == '!' && QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.expected + 1)))
                << c.call << ": " << e.what();
        }
    }
    // Every lot and order of the table, against the queries themselves.
    EXPECT_EQ(QStringLiteral("0"), pg.value(QStringLiteral(R"(
        SELECT count(*) FROM (SELECT DISTINCT id_lote_abate FROM qorva_pec.animal_abate) l CROSS JOIN (VALUES ('M'), ('F')) s(sexo)
         WHERE qorva_pec.pkg_lote_abate__peso_vivo_lote(l.id_lote_abate, s.sexo)
               IS DISTINCT FROM (SELECT coalesce(sum(peso_vivo), 0) FROM qorva_pec.animal_abate a WHERE a.id_lote_abate = l.id_lote_abate AND a.sexo = s.sexo)
            OR qorva_pec.pkg_lote_abate__peso_carcaca_lote(l.id_lote_abate, s.sexo)
               IS DISTINCT FROM (SELECT coalesce(sum(peso_carcaca), 0) FROM qorva_pec.animal_abate a WHERE a.id_lote_abate = l.id_lote_abate AND a.sexo = s.sexo)
    )")));
}
