/*
 * Runs command-line programs to their end and turns what they report about a PDF into test
 * expectations, judging both the exit status and the text they print.
 */
#include "PdfReaders.h"

#include <QProcess>
#include <gtest/gtest.h>

Ran runAll(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Ran r;
    // A program that cannot be started also fails the wait, so Ran keeps status -1 and empty
    // texts, and the status check in expectReadersAccept fails.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void expectReadersAccept(const QString& path)
{
    const Ran q = runAll(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(q.status, 0) << path.toStdString() << "\n" << q.out.toStdString() << q.err.toStdString();
    EXPECT_FALSE((q.out + q.err).contains(QLatin1String("WARNING"), Qt::CaseInsensitive)) << q.out.toStdString() << q.err.toStdString();
    const Ran m = runAll(QStringLiteral("mutool"),
        {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("/dev/null"), path});
    EXPECT_EQ(m.status, 0) << path.toStdString() << "\n" << m.err.toStdString();
    QStringList complaints = m.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Removes only lines equal to this whole text. Any other line stays and fails the comparison
    // with "", which then shows it.
    complaints.removeAll(QStringLiteral("warning: ICC support is not available")); // how Debian built mupdf, not the file
    EXPECT_EQ(complaints.join(QLatin1Char('\n')).toStdString(), "") << path.toStdString();
}
