#include "ErpFixture.h"

#include "bde/Db.h"

#include <QDate>
#include <gtest/gtest.h>
#include <cmath>

using namespace bde;

namespace {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.setDatabaseName(QStringLiteral("Data_Base"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = erp.loginParams();
    }

    // Opens a one-row statement and returns the first column.
    QVariant one(const QString& sql)
    {
        TQuery q;
        q.setDatabaseName(QStringLiteral("data_base"));
        q.setSQLText(sql);
        q.Open();
        EXPECT_FALSE(q.IsEmpty()) << sql.toStdString();
        return q.Fields(0).AsVariant();
    }

    void exec(const QString& sql)
    {
        TQuery q;
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(sql);
        q.ExecSQL();
    }

    ErpFixtureDb erp;
    TDatabase db;
};

TEST_F(DbTest, RepeatedParameterTakesOneValueAndEachTypeBinds)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select :n + :n twice, :d d, :dt dt, :s s, :i i, :z z from dual where :n = :n"));
    EXPECT_EQ(QStringList({"n", "n", "d", "dt", "s", "i", "z", "n", "n"}), parameterNames(q.SQLText()));
    EXPECT_EQ(6, q.Params().Count()); // one per distinct name when none were declared
    q.ParamByName(QStringLiteral("n")).setAsFloat(1.25);
    q.ParamByName(QStringLiteral("d")).setAsDate(sys::toDateTime(QDate(2024, 3, 14)));
    q.ParamByName(QStringLiteral("dt")).setAsDateTime(sys::toDateTime(QDateTime(QDate(2024, 3, 14), QTime(13, 5, 9))));
    q.ParamByName(QStringLiteral("s")).setAsString(QStringLiteral("O'Brien; --"));
    q.ParamByName(QStringLiteral("i")).setAsInteger(42);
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

TEST_F(DbTest, DeclaredDuplicateParametersBindFromTheFirstEntry)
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

TEST_F(DbTest, UnboundParameterIsRefused)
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

struct Idiom {
    const char* sql;
    QVariant expected;
};

TEST_F(DbTest, DialectIdioms)
{
    erp.sql(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*X', 'v', 1)"));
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, one(QString::fromUtf8(c.sql))) << c.sql;
}

TEST_F(DbTest, SysdateIsTheServerClockAsADateTime)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.Open();
    EXPECT_EQ(QStringLiteral("Data"), q.Fields(0).FieldName()); // a quoted alias keeps its case
    EXPECT_EQ(TFieldType::ftDateTime, q.Fields(0).DataType());
    const QDateTime server = sys::fromDateTime(q.FieldByName(QStringLiteral("DATA")).AsDateTime());
    EXPECT_LT(std::abs(server.secsTo(QDateTime::currentDateTime())), 5);

    qputenv("FRETES_DB_CLOCK_SKEW", "10860"); // 3 h 01 min ahead
    q.Close();
    q.Open();
    const QDateTime ahead = sys::fromDateTime(q.Fields(0).AsDateTime());
    qunsetenv("FRETES_DB_CLOCK_SKEW");
    EXPECT_NEAR(10860, QDateTime::currentDateTime().secsTo(ahead), 5);
}

TEST_F(DbTest, UnquotedColumnNamesComeBackUpperCase)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select 1 codigo, 2 \"Código\", 3 \"x\"\"y\" from dual"));
    q.Open();
    EXPECT_EQ(QStringLiteral("CODIGO"), q.Fields(0).FieldName());
    EXPECT_EQ(QStringLiteral("Código"), q.Fields(1).FieldName());
    EXPECT_EQ(QStringLiteral("x\"y"), q.Fields(2).FieldName());
}

TEST_F(DbTest, RefusedConstructsNameThemselves)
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
            one(QString::fromUtf8(sql));
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(named))) << e.Message().toStdString();
        }
    }
}

TEST_F(DbTest, EngineErrorReachesTheCallerWithItsText)
{
    try {
        one(QStringLiteral("select * from qorva.no_such_table"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("no such table: qorva.no_such_table"))) << e.Message().toStdString();
    }
}

TEST_F(DbTest, ColumnTypeIsStableFromRowToRow)
{
    erp.sql(QStringLiteral("INSERT INTO qorva_fin.cidade VALUES (1, 'A', 'RS'), (2, 'B', 'SC')"));
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select id_cidade, case when id_cidade = 1 then null else id_cidade * 2 end dobro, "
                                "descricao from qorva_fin.cidade order by id_cidade"));
    q.Open();
    EXPECT_EQ(TFieldType::ftInteger, q.Fields(0).DataType()); // declared
    EXPECT_EQ(TFieldType::ftFloat, q.Fields(1).DataType());   // expression: from the first non-null value
    EXPECT_EQ(TFieldType::ftString, q.Fields(2).DataType());
    EXPECT_TRUE(q.Fields(1).IsNull());
    q.Next();
    EXPECT_DOUBLE_EQ(4, q.Fields(1).AsFloat());
    EXPECT_EQ(2, q.RecordCount());
}

TEST_F(DbTest, BlocksRunAsOneAndDeleteWithoutFrom)
{
    erp.sql(QStringLiteral("INSERT INTO qorva.qorva_session VALUES ('*BDE*A', '1', 1), ('other', '2', 2)"));
    exec(QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'"));
    EXPECT_EQ(1, one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());

    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); QORVA.SET_NLS_PARAMETERS; END;"));
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(7);
    q.ExecSQL();
    EXPECT_EQ(7, one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")).toInt());

    // A failing statement undoes the block's earlier ones.
    try {
        exec(QStringLiteral("BEGIN DELETE qorva.qorva_session; INSERT INTO qorva.nope VALUES (1); END;"));
        FAIL();
    } catch (const EDatabaseError&) {
    }
    EXPECT_EQ(1, one(QStringLiteral("select count(*) from qorva.qorva_session")).toInt());
}

TEST_F(DbTest, SetRoleChecksThePasswordSetting)
{
    qputenv("ERP_DB_ROLE_PASSWORD", "S3CR3T");
    exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY S3CR3T"));
    try {
        exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY WRONG"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid password for role")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("WRONG"))); // the password is never echoed
    }
    qunsetenv("ERP_DB_ROLE_PASSWORD");
    EXPECT_THROW(exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY S3CR3T")), EDatabaseError);
}

TEST_F(DbTest, HandlesOfTheSessionAttachAndOthersAreRefused)
{
    // The host logs in through the engine and hands its handle over.
    TDatabase host;
    host.setDatabaseName(QStringLiteral("HostDB"));
    host.Params() = erp.loginParams(QStringLiteral("host_user"));
    int hostAfterConnect = 0, moduleAfterConnect = 0;
    host.AfterConnect = [&](TDatabase*) { ++hostAfterConnect; };
    db.AfterConnect = [&](TDatabase*) { ++moduleAfterConnect; };
    host.Open();
    EXPECT_EQ(1, hostAfterConnect);
    ASSERT_NE(0u, host.Handle());

    EXPECT_THROW(db.setHandle(12345), EDatabaseError);
    EXPECT_THROW(db.setHandle(host.Handle() + 1), EDatabaseError);
    EXPECT_FALSE(db.Connected());

    db.setHandle(host.Handle());
    EXPECT_TRUE(db.Connected());
    db.Close(); // closing an attached database releases the handle; the host's stays valid
    EXPECT_TRUE(host.Connected());
    db.setHandle(host.Handle());
    EXPECT_EQ(QVariant("host_user"), one(QStringLiteral("select user from dual")));
    EXPECT_EQ(0, moduleAfterConnect); // attaching is no login

    // Releasing the handle leaves the host's connection open.
    db.setHandle(0);
    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(host.Connected());

    // A query on a database without handle logs in with its own parameters.
    EXPECT_EQ(QVariant("tester"), one(QStringLiteral("select user from dual")));
    EXPECT_EQ(1, moduleAfterConnect);
}

TEST_F(DbTest, ClosingTheDatabaseClosesItsDataSets)
{
    TQuery q;
    q.setDatabaseName(QStringLiteral("Data_Base"));
    q.setSQLText(QStringLiteral("select 1 from dual"));
    q.Open();
    EXPECT_EQ(1, db.DataSetCount());
    db.CloseDataSets();
    EXPECT_FALSE(q.Active());
    q.Open();
    db.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(db.Connected());
}

TEST_F(DbTest, ErpRoutines)
{
    erp.sql(QStringLiteral(R"(
        INSERT INTO qorva_fis.empresa VALUES (1, 'Um', NULL), (2, 'Dois', NULL);
        INSERT INTO qorva.usuario_empresa VALUES ('TESTER', 1);
        INSERT INTO qorva_pec.parametros VALUES (1, 1.5), (2, 2.3);
        INSERT INTO qorva_pec.fundesa_especie VALUES (1, 10, 1.55);
        INSERT INTO qorva_pec.ordem_compra_gado VALUES (100, 1, 1, 1, NULL, 'CIF', 'P', 0), (200, 2, 1, 1, NULL, 'CIF', 'P', 0);
        INSERT INTO qorva_pec.animal_abate VALUES (1, 50, 'M', 400, 210), (2, 50, 'M', 500.5, 260), (3, 50, 'F', 380, 190);
        INSERT INTO qorva.mensagem_erro VALUES (2, 'ORA-', 'generic'), (1, 'ORA-00001', 'duplicate'), (3, 'zzz', NULL);
        INSERT INTO qorva_fis.inconsistencia_pendente VALUES (1, '2024-03-14', 5, 'NFE', '123', 'falhou');
    )"));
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
        const QVariant v = one(QString::fromUtf8(c.sql));
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull()) << c.sql;
        else
            EXPECT_EQ(c.expected.toString(), v.toString()) << c.sql;
    }

    exec(QStringLiteral("BEGIN  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;"));
    EXPECT_EQ(1, one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_contabilizacao")).toInt());
    exec(QStringLiteral("BEGIN  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE QORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"));
    EXPECT_EQ(0, one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_contabilizacao")).toInt());
    EXPECT_EQ(0, one(QStringLiteral("select count(*) from qorva_fis.inconsistencia_pendente")).toInt());
}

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
