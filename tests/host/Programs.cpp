/*
 * Starts child processes and returns their exit status and output as an Outcome. runTool and
 * runHostScript build a command line and end in runProgram, which blocks until the child ends or
 * its time is up. FRETES_BINARY_DIR and FRETES_SOURCE_DIR must be set beforehand, or the paths
 * lose their root. seededErp shares one database across the process, while each FreshErp owns its
 * folder.
 */
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

QString binDir() { return qEnvironmentVariable("FRETES_BINARY_DIR") + QStringLiteral("/bin"); }
QString sourceDir() { return qEnvironmentVariable("FRETES_SOURCE_DIR"); }

QProcessEnvironment testEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ERP_DB_ROLE_PASSWORD"), QStringLiteral("TESTROLE"));
    env.insert(QStringLiteral("FRETES_ROLE_PASSWORD"), QStringLiteral("TESTROLE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Values from the developer's shell must not reach the programs; a test that wants a clock
    // skew inserts it into the returned copy.
    env.remove(QStringLiteral("FRETES_DB_CLOCK_SKEW"));
    env.remove(QStringLiteral("ERP_DB_PASSWORD"));
    return env;
}

Outcome runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted()) {
        r.err = QStringLiteral("cannot start ") + program;
        return r;
    }
    // A child that reads standard input gets end of file instead of waiting until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait reaps the killed child; what it wrote until then is still read below,
        // and status stays -1.
        p.kill();
        p.waitForFinished();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    return r;
}

Outcome runTool(const QString& name, const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    return runProgram(binDir() + QLatin1Char('/') + name, args, env, timeoutMs);
}

Outcome runHostScript(const QString& work, QString text, const QString& erp, const QProcessEnvironment& env)
{
    // Paths inside the script become absolute here, so the host's working directory does not
    // matter.
    text.replace(QStringLiteral("@W@"), work);
    const QString path = QDir(work).filePath(QStringLiteral("test.script"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    return runTool(
        QStringLiteral("erp-host"), {QStringLiteral("--erp"), erp, QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("--script"), path}, env);
}

const QString& seededErp()
{
    static std::unique_ptr<QTemporaryDir> tmp;
    static QString dir;
    // tmp is set before the tools run, so a failed create or seed is reported once and not retried
    // by later callers. The folder goes when the process exits normally.
    if (!tmp) {
        tmp = std::make_unique<QTemporaryDir>();
        dir = tmp->filePath(QStringLiteral("erp"));
        const Outcome c = runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), dir});
        EXPECT_EQ(0, c.status) << c.err.toStdString();
        const Outcome s = runTool(QStringLiteral("erp-db"),
            {QStringLiteral("seed"), dir, QStringLiteral("--orders"), QStringLiteral("400"), QStringLiteral("--seed"), QStringLiteral("11"),
                QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--days"), QStringLiteral("30")});
        EXPECT_EQ(0, s.status) << s.err.toStdString();
    }
    return dir;
}

FreshErp::FreshErp(bool create)
{
    // dir() then names a path that does not exist yet, inside an existing temporary folder.
    if (!create)
        return;
    const Outcome c = runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), dir()});
    EXPECT_EQ(0, c.status) << c.err.toStdString();
}

QString sqliteShell(const QString& schemaFile, const QString& sql)
{
    const Outcome r = runProgram(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), schemaFile, sql});
    EXPECT_EQ(0, r.status) << sql.toStdString() << ": " << r.err.toStdString();
    return r.out.trimmed();
}
