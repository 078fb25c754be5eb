/*
 * Reads saved workbooks back through child processes and turns what those print into values a test
 * can compare. Sheet names and rows come from xlsx2csv's output, and cell types from the sheet's
 * raw XML. The helpers share one runner, which records a test failure and returns an empty string
 * when a program fails, so a caller goes on with an empty result instead of stopping.
 */
#include "XlsTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace xlstest {

static QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // This wait also returns false when the program could not be started or ran past two minutes.
    // The exit status is tested before the code, because the code means nothing after a crash.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed: " << p.readAllStandardError().toStdString()
                      << p.errorString().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString xlsx2csv(const QStringList& args) { return run(QStringLiteral("xlsx2csv"), args); }

QStringList sheetNames(const QString& file)
{
    // With -a, a line such as "-------- 1 - Sheet1" precedes each sheet's rows. The multiline
    // option lets ^ and $ match at each line, not just at the ends of the whole output.
    static const QRegularExpression header(QStringLiteral("^-------- \\d+ - (.*)$"), QRegularExpression::MultilineOption);
    QStringList names;
    auto it = header.globalMatch(xlsx2csv({QStringLiteral("-a"), file}));
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names;
}

// CSV as xlsx2csv writes it: comma-separated, fields with commas, quotes or line breaks quoted, quotes
// doubled.
static Rows parseCsv(const QString& text)
{
    Rows rows;
    QStringList row;
    QString field;
    // any is true while characters have been read since the last row ended. It gives a last line
    // without a line break its row, while "a,b\n" yields one row and empty text none.
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (quoted) {
            // A doubled quote stands for one quote, so both characters are consumed here; tested
            // later, the first would end the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(field);
            field.clear();
        } else if (c == u'\n') {
            row.append(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (any) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

Rows sheetRows(const QString& file, int sheet, const QStringList& extraArgs)
{
    return parseCsv(xlsx2csv(QStringList{QStringLiteral("-s"), QString::number(sheet)} + extraArgs + QStringList{file}));
}

QString packageMember(const QString& file, const QString& member)
{
    // xlsx2csv is a Python program, so this interpreter is there wherever it is.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStringLiteral("python3");
    return run(python,
        {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"), file, member});
}

std::map<QString, char> cellKinds(const QString& sheetXml)
{
    // The reference has to be the first attribute of the cell element; the attributes after it are
    // captured for the type search.
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"([^>]*)>"));
    static const QRegularExpression type(QStringLiteral("\\bt=\"([^\"]*)\""));
    std::map<QString, char> kinds;
    auto it = cell.globalMatch(sheetXml);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString t = type.match(m.captured(2)).captured(1);
        // A cell without a t attribute is a number by default, which is also how dates are stored.
        // A type not listed here, such as an error, becomes '?'.
        kinds[m.captured(1)] = t.isEmpty() || t == u"n" ? 'n' : t == u"b" ? 'b' : (t == u"s" || t == u"inlineStr" || t == u"str") ? 's' : '?';
    }
    return kinds;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this function alone; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

} // namespace xlstest
