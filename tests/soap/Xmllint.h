// The independent reader of the XML tests: libxml2's xmllint. Our own reader is lenient in places
// (it once accepted a namespace declared twice on one element), so what we write is checked here too.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace soaptest {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs a program to its end with the given standard input. A program that is missing or does not
// finish is a failure of the test, never a pass.
inline ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    ProgramRun r;
    if (program.isEmpty()) {
        ADD_FAILURE() << "program not found";
        return r;
    }
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not start: " << p.errorString().toStdString();
        return r;
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QString xmllint()
{
    static const QString path = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (path.isEmpty())
        ADD_FAILURE() << "xmllint not found: install libxml2-utils (scripts/setup-deps does)";
    return path;
}

// Empty when xmllint reads the text as well-formed XML and has nothing to say about its namespaces;
// else its complaint (a std::string, so that a failure shows it as text).
inline std::string xmllintProblem(const QString& xml)
{
    const ProgramRun r = runProgram(xmllint(), {QStringLiteral("--noout"), QStringLiteral("-")}, xml.toUtf8());
    if (r.status == 0 && r.err.isEmpty())
        return {};
    return (r.err.isEmpty() ? QStringLiteral("xmllint status %1").arg(r.status) : r.err).toStdString();
}

// The same for many texts at once (one xmllint run): the complaints, empty when every one is sound.
inline std::string xmllintProblems(const QStringList& xmls)
{
    QTemporaryDir dir;
    QStringList files;
    for (qsizetype i = 0; i < xmls.size(); ++i) {
        const QString name = dir.filePath(QStringLiteral("%1.xml").arg(i));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(xmls[i].toUtf8()) < 0)
            return "cannot write " + name.toStdString();
        files << name;
    }
    const ProgramRun r = runProgram(xmllint(), QStringList{QStringLiteral("--noout")} + files);
    if (r.status == 0 && r.err.isEmpty())
        return {};
    return (r.err.isEmpty() ? QStringLiteral("xmllint status %1").arg(r.status) : r.err).toStdString();
}

// The W3C canonical form of the text as xmllint makes it (with comments): two texts that mean the same
// XML have the same canonical form, and the form shows a carriage return or a tab in an attribute as
// a character reference (&#xD;, &#x9;).
inline std::string canonical(const QString& xml)
{
    const ProgramRun r = runProgram(xmllint(), {QStringLiteral("--c14n"), QStringLiteral("-")}, xml.toUtf8());
    EXPECT_EQ(r.status, 0) << r.err.toStdString() << "\n" << xml.toStdString();
    return r.out.toStdString();
}

} // namespace soaptest
