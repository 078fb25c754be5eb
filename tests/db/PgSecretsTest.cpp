// Secrets on the server engine: a database URI never carries a password (refused, and never shown with
// it), and the role's password is kept as the hash of a slow key derivation that reaches the server only
// through COPY, so that the server's statement log holds neither the password, nor the key, nor the
// verifier.
#include "Pg.h"
#include "PgTestDatabase.h"
#include "Schema.h"

#include "bde/Db.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace bde;

namespace {

// A database of the engine named by `uri`, as the module names its own.
void nameDatabase(TDatabase& db, const QString& uri)
{
    db.setDatabaseName(QStringLiteral("Uri_Base"));
    db.setDriverName(QStringLiteral("ORACLE"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), uri);
    db.Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("tester"));
}

// Every refused form holds the secret "S3cr3t-XYZ" (or its percent-encoding) and must never show it.
const char* const kRefused[] = {
    "postgresql://tester:S3cr3t-XYZ@localhost/erp",
    "postgres://tester:S3cr3t-XYZ@localhost:5432/erp",
    "POSTGRESQL://tester:S3cr3t-XYZ@localhost/erp",
    "postgresql://tester:S3cr3t-XYZ@/erp",
    "postgresql://:S3cr3t-XYZ@localhost/erp",
    "postgresql://tester:S3cr3t-XYZ@",
    "postgresql://tester:S3cr3t%2DXYZ@localhost/erp",
    "postgresql://tester:S3cr3t-XYZ@[::1]:5432/erp",
    "postgresql://tester:S3cr3t-XYZ@host1:5432,host2:5433/erp?target_session_attrs=any",
    "postgresql://tester:S3cr3t-XYZ@localhost/erp?password=S3cr3t-XYZ",
    "postgresql:///erp?password=S3cr3t-XYZ",
    "postgresql://localhost?password=S3cr3t-XYZ",
    "postgresql://localhost/erp?sslmode=disable&password=S3cr3t-XYZ&application_name=x",
    "postgresql://localhost/erp?PASSWORD=S3cr3t-XYZ",
    "postgresql://localhost/erp?Password=S3cr3t-XYZ",
    "postgresql://localhost/erp?pass%77ord=S3cr3t-XYZ",
    "postgresql://localhost/erp?%70%61%73%73%77%6F%72%64=S3cr3t-XYZ",
    "postgresql://localhost/erp?password=S3cr3t%2DXYZ",
    // A password field left empty is still a password's place.
    "postgresql://tester:@localhost/erp",
    "postgresql://localhost/erp?password=",
    "postgresql://localhost/erp?password",
    // The passphrase of the client's SSL key is as secret.
    "postgresql://localhost/erp?sslpassword=S3cr3t-XYZ",
    "postgresql://tester@localhost/erp?sslcert=/k.crt&SSLPassword=S3cr3t-XYZ",
};

bool showsSecret(const QString& text)
{
    return text.contains(QLatin1String("S3cr3t"), Qt::CaseInsensitive) || text.contains(QLatin1String("XYZ")) || text.contains(QLatin1String("%2D"));
}

TEST(PostgresUri, PasswordsInAnyFormAreRefusedSayingWhereTheyGoAndNeverShown)
{
    for (const char* form : kRefused) {
        const QString uri = QString::fromUtf8(form);
        const QString problem = serverNamePasswordProblem(uri);
        EXPECT_FALSE(problem.isEmpty()) << form;
        for (const char* where : {"PGPASSWORD", "~/.pgpass", "settings file"})
            EXPECT_TRUE(problem.contains(QLatin1String(where))) << form << ": " << problem.toStdString();
        EXPECT_FALSE(showsSecret(problem)) << problem.toStdString();
        EXPECT_FALSE(showsSecret(maskedServerName(uri))) << maskedServerName(uri).toStdString();
        EXPECT_TRUE(maskedServerName(uri).contains(QLatin1String("***"))) << form;

        // The engine refuses to open it, before it reaches any server.
        TDatabase db;
        nameDatabase(db, uri);
        try {
            db.Open();
            ADD_FAILURE() << "opened " << form;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("PGPASSWORD"))) << e.Message().toStdString();
            EXPECT_FALSE(showsSecret(e.Message())) << e.Message().toStdString();
        }
        EXPECT_FALSE(db.Connected());
        // ... and so does the ERP database's own tooling.
        try {
            erp::Pg pg(uri);
            ADD_FAILURE() << "the ERP tools connected to " << form;
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("PGPASSWORD"))) << e.what();
            EXPECT_FALSE(showsSecret(QString::fromUtf8(e.what()))) << e.what();
        }
    }
}

// Names that carry no password are left alone, shown as written.
TEST(PostgresUri, NamesWithoutAPasswordAreNotRefused)
{
    const char* const kKept[] = {
        "postgresql://",
        "postgresql:///erp",
        "postgresql://tester@localhost:5432/erp",
        "postgresql://us%3Aer@localhost/erp", // a colon in the user's name, not a password
        "postgresql://[::1]:5432/erp?application_name=a:b@c",
        "postgresql://localhost/erp?passfile=/home/tester/.pgpass&sslmode=require",
        "/var/lib/erp/password=x",
        "postgresql-backup:password=x",
    };
    for (const char* form : kKept) {
        const QString name = QString::fromUtf8(form);
        EXPECT_EQ(QString(), serverNamePasswordProblem(name)) << form;
        EXPECT_EQ(name, maskedServerName(name)) << form;
    }
}

// The forms a user writes without a password still open on a real server (the password from PGPASSWORD).
TEST(PostgresUri, NamesWithoutAPasswordOpenOnTheServer)
{
    PgTestDatabase pg;
    const QString user = QString::fromUtf8(qgetenv("PGUSER"));
    ASSERT_FALSE(user.isEmpty()) << "no PGUSER (run the tests under scripts/with-postgres)";
    const QString forms[] = {
        pg.uri(),
        QStringLiteral("postgres:///%1").arg(pg.name()),
        QStringLiteral("postgresql://%1@/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(user)), pg.name()),
        QStringLiteral("postgresql:///%1?application_name=fretes%20test&connect_timeout=10").arg(pg.name()),
        QStringLiteral("postgresql:///%1?passfile=/nonexistent/pgpass").arg(pg.name()),
    };
    for (const QString& uri : forms) {
        TDatabase db;
        nameDatabase(db, uri);
        try {
            db.Open();
            TQuery q;
            q.setDatabaseName(QStringLiteral("Uri_Base"));
            q.setSQLText(QStringLiteral("select current_database() from dual"));
            q.Open();
            EXPECT_EQ(pg.name(), q.Fields(0).AsString()) << uri.toStdString();
        } catch (const EDatabaseError& e) {
            ADD_FAILURE() << uri.toStdString() << ": " << e.Message().toStdString();
        }
        EXPECT_NO_THROW(erp::Pg{uri}) << uri.toStdString();
    }
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray key(32, '\0');
    EXPECT_EQ(1,
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
            EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char*>(key.data())));
    return key;
}

// The database keeps the SHA-256 of a PBKDF2-HMAC-SHA256 key of the role's password with its parameters;
// the client derives the key. Setting the password and enabling the role, rightly and wrongly, leave no
// password, key, verifier or salt in the server's log, which records every statement with its values.
TEST(RolePassword, SlowDerivationKeptWithItsParametersAndNothingOfItLogged)
{
    PgTestDatabase pg;
    erp::createPostgresDatabase(pg.uri(), false, QString());
    const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString password = QStringLiteral("Senha-%1-ação'\\\t;-- \"x\"").arg(unique);
    // This setup session is not logged; every session opened after it is.
    pg.sql(QStringLiteral("SET log_statement = 'none'"));
    pg.sql(QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'; ALTER DATABASE %1 SET log_min_error_statement = 'error'").arg(pg.name()));
    ASSERT_FALSE(pg.value(QStringLiteral("select pg_current_logfile()")).isEmpty())
        << "the server keeps no log file to read (start it with scripts/with-postgres)";

    {
        erp::Pg tool(pg.uri());
        erp::setPostgresRolePassword(tool, password);
    }

    TDatabase db;
    db.setDatabaseName(QStringLiteral("Role_Base"));
    db.setDriverName(QStringLiteral("ORACLE"));
    db.Params() = pg.loginParams();
    TQuery q;
    q.setDatabaseName(QStringLiteral("Role_Base"));
    q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"));
    q.ParamByName(QStringLiteral("senha")).setAsString(password);
    EXPECT_NO_THROW(q.ExecSQL());
    for (const QString& wrong : {password.left(12), password + QStringLiteral("x"), password.toUpper()}) {
        q.ParamByName(QStringLiteral("senha")).setAsString(wrong);
        try {
            q.ExecSQL();
            ADD_FAILURE() << "accepted a wrong password";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("invalid password for role"))) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(unique, Qt::CaseInsensitive)) << e.Message().toStdString();
        }
    }
    const QString marker = QStringLiteral("marker-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    TQuery m;
    m.setDatabaseName(QStringLiteral("Role_Base"));
    m.setSQLText(QStringLiteral("select '%1' from dual").arg(marker));
    m.Open();
    m.Close();
    db.Close();

    // What the database keeps, read by the server's superuser.
    const QString algorithm = pg.value(QStringLiteral("select algorithm from qorva.erp_secret where name = 'role:QORVA_USER'"));
    const int iterations = pg.value(QStringLiteral("select iterations from qorva.erp_secret where name = 'role:QORVA_USER'")).toInt();
    const QString salt = pg.value(QStringLiteral("select salt from qorva.erp_secret where name = 'role:QORVA_USER'"));
    const QString verifier = pg.value(QStringLiteral("select verifier from qorva.erp_secret where name = 'role:QORVA_USER'"));
    EXPECT_EQ(QStringLiteral("pbkdf2-sha256"), algorithm);
    EXPECT_GE(iterations, 600000);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32,}$")).match(salt).hasMatch()) << salt.toStdString();
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), QByteArray::fromHex(salt.toLatin1()), iterations);
    const QString keyHex = QString::fromLatin1(key.toHex());
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()), verifier);

    const QString log = pg.value(QStringLiteral("select pg_read_file(pg_current_logfile())"));
    // The log did record the sessions' statements: the tool's COPY, the derivation's parameters asked for,
    // the role's checks ...
    EXPECT_TRUE(log.contains(marker)) << "the server log holds none of the session's statements";
    EXPECT_TRUE(log.contains(QLatin1String("COPY qorva.erp_secret"))) << "the server log holds no COPY of the role's password";
    EXPECT_TRUE(log.contains(QLatin1String("role_password_kdf"))) << "the server log holds no request for the derivation";
    EXPECT_TRUE(log.contains(QLatin1String("invalid password for role"))) << "the server log holds no refused SET ROLE";
    // ... and nothing of the secret.
    EXPECT_FALSE(log.contains(unique, Qt::CaseInsensitive)) << "the password reached the server log";
    EXPECT_FALSE(log.contains(keyHex, Qt::CaseInsensitive)) << "the derived key reached the server log";
    EXPECT_FALSE(log.contains(verifier, Qt::CaseInsensitive)) << "the verifier reached the server log";
    EXPECT_FALSE(log.contains(salt, Qt::CaseInsensitive)) << "the salt reached the server log";

    // The key opens the role; what the database keeps does not, nor the single salted SHA-256 of old.
    const auto matches
        = [&](const QString& given) { return pg.value(QStringLiteral("select public.erp_password_matches('role:QORVA_USER', '%1')").arg(given)); };
    EXPECT_EQ(QStringLiteral("t"), matches(keyHex));
    EXPECT_EQ(QStringLiteral("f"), matches(verifier));
    EXPECT_EQ(
        QStringLiteral("f"), matches(QString::fromLatin1(QCryptographicHash::hash(salt.toLatin1() + password.toUtf8(), QCryptographicHash::Sha256).toHex())));
    EXPECT_EQ(QStringLiteral("f"), matches(QStringLiteral("not hex")));

    // An empty password leaves the role no password: it can no longer be enabled.
    {
        erp::Pg tool(pg.uri());
        erp::setPostgresRolePassword(tool, QString());
    }
    EXPECT_EQ(QStringLiteral("0"), pg.value(QStringLiteral("select count(*) from qorva.erp_secret")));
    db.Open();
    q.ParamByName(QStringLiteral("senha")).setAsString(password);
    EXPECT_THROW(q.ExecSQL(), EDatabaseError);
}

// Derivation parameters the engine does not take are refused with a clear error, before any key is derived
// (a count in the billions would hold the session for hours).
TEST(RolePassword, DerivationsTheEngineDoesNotTakeAreRefused)
{
    PgTestDatabase pg;
    erp::createPostgresDatabase(pg.uri(), false, QStringLiteral("ROLEPASS"));
    const char* const kBad[] = {
        "algorithm = 'md5'",
        "iterations = 2147483647",
        "iterations = 0",
        "salt = 'zz'",
        "salt = ''",
    };
    for (const char* change : kBad) {
        pg.sql(QStringLiteral("UPDATE qorva.erp_secret SET %1").arg(QString::fromLatin1(change)));
        TDatabase db;
        db.setDatabaseName(QStringLiteral("Role_Base"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = pg.loginParams();
        try {
            TQuery q;
            q.setDatabaseName(QStringLiteral("Role_Base"));
            q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY ROLEPASS"));
            q.ExecSQL();
            ADD_FAILURE() << "enabled the role with " << change;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("does not take"))) << change << ": " << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(QLatin1String("ROLEPASS"))) << e.Message().toStdString();
        }
        erp::Pg tool(pg.uri());
        erp::setPostgresRolePassword(tool, QStringLiteral("ROLEPASS"));
    }
}

} // namespace
