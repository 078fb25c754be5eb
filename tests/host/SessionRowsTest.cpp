// The session parameter rows belong to the database session that wrote them: another connection, in this
// process or another, now or later, neither sees nor deletes them, and a host that died before the module
// read its rows cannot change a later host's settings.
#include "Programs.h"

#include "bde/Db.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A login of its own to an ERP folder, under a database name of its own.
std::unique_ptr<bde::TDatabase> connect(const QString& erp, const QString& name)
{
    auto db = std::make_unique<bde::TDatabase>();
    db->setDatabaseName(name);
    db->setDriverName(QStringLiteral("ORACLE"));
    db->Params().setValue(QStringLiteral("SERVER NAME"), erp);
    db->Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("host_") + name);
    db->Open();
    return db;
}

void exec(const QString& database, const QString& sql)
{
    bde::TQuery q;
    q.setDatabaseName(database);
    q.setSQLText(sql);
    q.ExecSQL();
}

void writeRow(const QString& database, const QString& name, const QString& value, double order)
{
    bde::TQuery q;
    q.setDatabaseName(database);
    q.setSQLText(QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values (:name, :valor, :ordem)"));
    q.ParamByName(QStringLiteral("name")).setAsString(name);
    q.ParamByName(QStringLiteral("valor")).setAsString(value);
    q.ParamByName(QStringLiteral("ordem")).setAsFloat(order);
    q.ExecSQL();
}

// The rows as the module reads them: NAME=VALUE in n_value order.
QStringList readRows(const QString& database)
{
    bde::TQuery q;
    q.setDatabaseName(database);
    q.setSQLText(QStringLiteral("select * from qorva.qorva_session where name like '*BDE*%' order by n_value"));
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next())
        rows << q.FieldByName(QStringLiteral("name")).AsString() + QLatin1Char('=') + q.FieldByName(QStringLiteral("c_value")).AsString();
    return rows;
}

const QString kDelete = QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'");

QString stored(const FreshErp& erp, const QString& where)
{
    return sqliteShell(QDir(erp.dir()).filePath(QStringLiteral("qorva.sqlite")), QStringLiteral("select count(*) from qorva_session_row where ") + where);
}

TEST(SessionRows, EachConnectionSeesAndDeletesOnlyItsOwn)
{
    FreshErp erp;
    auto a = connect(erp.dir(), QStringLiteral("A"));
    auto b = connect(erp.dir(), QStringLiteral("B"));
    writeRow(QStringLiteral("A"), QStringLiteral("*BDE*USER NAME"), QStringLiteral("José"), 2);
    writeRow(QStringLiteral("A"), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1);
    writeRow(QStringLiteral("B"), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    writeRow(QStringLiteral("B"), QStringLiteral("OTHER"), QStringLiteral("kept"), 9);

    EXPECT_EQ(QStringList({"*BDE*LANGUAGE=2", "*BDE*USER NAME=José"}), readRows(QStringLiteral("A")));
    EXPECT_EQ(QStringList({"*BDE*LANGUAGE=3"}), readRows(QStringLiteral("B")));

    // Changes stay within the session.
    exec(QStringLiteral("A"), QStringLiteral("update qorva.qorva_session set c_value = 'x' where name = '*BDE*LANGUAGE'"));
    EXPECT_EQ(QStringList({"*BDE*LANGUAGE=x", "*BDE*USER NAME=José"}), readRows(QStringLiteral("A")));
    EXPECT_EQ(QStringList({"*BDE*LANGUAGE=3"}), readRows(QStringLiteral("B")));

    exec(QStringLiteral("A"), kDelete);
    EXPECT_EQ(QStringList(), readRows(QStringLiteral("A")));
    EXPECT_EQ(QStringList({"*BDE*LANGUAGE=3"}), readRows(QStringLiteral("B")));

    exec(QStringLiteral("B"), kDelete);
    EXPECT_EQ(QStringList(), readRows(QStringLiteral("B")));
    // B's row that was not a parameter is still B's.
    EXPECT_EQ(QStringLiteral("1"), stored(erp, QStringLiteral("name = 'OTHER'")));

    // A session that ends cleanly takes what is left of its rows with it.
    b->Close();
    EXPECT_EQ(QStringLiteral("0"), stored(erp, QStringLiteral("1")));
}

// A host writes its parameters and dies before any module reads them (no clean logout).
void hostDiesAfterWriting(const QString& erp)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            auto db = connect(erp, QStringLiteral("Dying"));
            writeRow(QStringLiteral("Dying"), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 0);
            writeRow(QStringLiteral("Dying"), QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("2"), 0);
            std::_Exit(0);
        } catch (...) {
            std::_Exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SessionRows, RowsOfAHostThatDiedReachNoLaterSessionAndGoAtTheNextLogin)
{
    FreshErp erp;
    hostDiesAfterWriting(erp.dir());
    ASSERT_EQ(QStringLiteral("2"), stored(erp, QStringLiteral("name like '*BDE*%'"))); // they are there

    // A later session never sees them, and its login removes them: their process is gone.
    auto later = connect(erp.dir(), QStringLiteral("Later"));
    EXPECT_EQ(QStringList(), readRows(QStringLiteral("Later")));
    EXPECT_EQ(QStringLiteral("0"), stored(erp, QStringLiteral("1")));
    later.reset();

    // A later host speaks its own language, not the dead one's; nothing of either is left.
    hostDiesAfterWriting(erp.dir());
    ASSERT_EQ(QStringLiteral("2"), stored(erp, QStringLiteral("name like '*BDE*%'")));
    QFile script(erp.path(QStringLiteral("language.script")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("report nonmodal\nexpect lbpessoa < Todas >\nclose\n");
    script.close();
    const Outcome r = runTool(QStringLiteral("erp-host"),
        {QStringLiteral("--erp"), erp.dir(), QStringLiteral("--language"), QStringLiteral("1"), QStringLiteral("--script"), script.fileName()});
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_EQ(QStringLiteral("0"), stored(erp, QStringLiteral("1")));
}

// Rows whose writer cannot be judged from here stay: another host's process, a process of this host
// that still runs (this one), and rows without an owner.
TEST(SessionRows, RowsOfProcessesThatMayLiveStay)
{
    FreshErp erp;
    const QString qorva = QDir(erp.dir()).filePath(QStringLiteral("qorva.sqlite"));
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    const QString me = QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(host)).arg(getpid());
    struct Case {
        const char* name;
        QString owner; // Null: no owner
        bool removed;
    };
    const Case cases[] = {
        {"another host's process", QStringLiteral("outra-máquina 1 1"), false},
        {"this process", me + QStringLiteral(" 0"), false},
        {"no owner", QString(), false},
        {"a process number no process has", QStringLiteral("%1 %2 1").arg(QString::fromLocal8Bit(host)).arg(std::numeric_limits<int>::max()), true},
        {"a number this process took over from one that ended", me + QStringLiteral(" 1"), true},
    };
    int session = 100;
    for (const Case& c : cases) {
        const QString owner = c.owner.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(c.owner);
        sqliteShell(qorva,
            QStringLiteral("insert into qorva_session_row (session, name, c_value, n_value, owner) values (%1, '*BDE*LANGUAGE', '2', 1, %2)")
                .arg(++session)
                .arg(owner));
    }
    auto later = connect(erp.dir(), QStringLiteral("Later"));
    session = 100;
    for (const Case& c : cases)
        EXPECT_EQ(c.removed ? QStringLiteral("0") : QStringLiteral("1"), stored(erp, QStringLiteral("session = %1").arg(++session))) << c.name;
}

// The schema opens in the sqlite3 shell, which has none of the database's routines: the table, its view
// and its triggers are all there.
TEST(SessionRows, SchemaOpensInTheSqliteShell)
{
    FreshErp erp;
    const QString qorva = QDir(erp.dir()).filePath(QStringLiteral("qorva.sqlite"));
    EXPECT_EQ(QStringLiteral("ok"), sqliteShell(qorva, QStringLiteral("pragma integrity_check")));
    EXPECT_EQ(QStringLiteral("qorva_session|view\nqorva_session_delete|trigger\nqorva_session_insert|trigger\n"
                             "qorva_session_row|table\nqorva_session_update|trigger"),
        sqliteShell(qorva,
            QStringLiteral("select name, type from sqlite_schema where name like 'qorva_session%' and type <> 'index' "
                           "order by name")));
    EXPECT_EQ(QStringLiteral("0"), sqliteShell(qorva, QStringLiteral("select count(*) from qorva_session_row")));
}

} // namespace
