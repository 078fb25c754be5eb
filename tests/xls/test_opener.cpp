/*
 * Checks which program is started for a spreadsheet and that the file's path reaches it as one
 * unchanged argument. Each test fills a temporary folder with small shell scripts and has programs
 * looked up there, so the outcome does not depend on what the machine has installed. A started
 * script leaves a record of its arguments, which the test waits for and compares. The search path
 * and the working directory belong to the whole process, so they are put back before the next
 * case.
 */
#include "XlsTestSupport.h"
#include "office/SpreadsheetOpener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace xlstest;
using office::SpreadsheetProgram;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// A folder of stand-in programs. Each records the arguments it was started with, NUL-separated, into
// "<name>.args" beside it; xdg-mime answers the default-application query as told.
class FakePrograms {
public:
    // dir_ is declared further down but is constructed before this body runs, so bin() can use it.
    FakePrograms() { office::setProgramSearchPath(QStringList{bin()}); }
    // Goes back to the normal lookup while the folder still exists; dir_ is removed after this
    // body.
    ~FakePrograms() { office::setProgramSearchPath(std::nullopt); }

    QString bin() const { return dir_.filePath(s("bin")); }
    QString record(const QString& name) const { return dir_.filePath(name + s(".args")); }

    void addRecorder(const QString& name)
    {
        // The record is written under a .part name and then renamed, so once the final name exists
        // its content is complete. argumentsOf relies on this, as it polls for existence alone.
        add(name, s("{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '%1.part' && mv '%1.part' '%1'\n").arg(record(name)));
    }
    // An empty answer prints a blank line, which is how the script says that no default
    // application is set.
    void addXdgMime(const char* defaultApplication) { add(s("xdg-mime"), s("echo '%1'\n").arg(s(defaultApplication))); }

    // The arguments a program was started with; empty when it did not run within a few seconds.
    QStringList argumentsOf(const QString& name, int waitMs = 10000) const
    {
        // With a wait of 0 the deadline has already passed, so the record is looked for once.
        QDeadlineTimer deadline(waitMs);
        while (!QFile::exists(record(name)) && !deadline.hasExpired())
            QThread::msleep(20);
        // Each argument ends in a NUL, so splitting leaves one empty piece at the end: "a" NUL
        // gives "a" and "". A missing record gives a single empty piece. Dropping the last empty
        // piece makes these one argument and none.
        QStringList args = QString::fromLocal8Bit(readFile(record(name))).split(QChar(0));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }

    QTemporaryDir dir_;

private:
    void add(const QString& name, const QString& body)
    {
        QDir().mkpath(bin());
        const QString path = bin() + u'/' + name;
        writeFile(path, ("#!/bin/sh\n" + body).toLocal8Bit());
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// A name a shell would split, expand or cut short.
const char* const kAwkwardName = "planilha de 'fretes' \"março\"; touch pwned $(touch pwned2) `id`.xlsx";

} // namespace

TEST(Opener, StartsTheFirstProgramThatCanOpenTheFileWithItsPathAsOneArgument)
{
    const struct {
        const char* what;
        QStringList recorders;
        const char* xdgMimeAnswer; // null: no xdg-mime on the path
        SpreadsheetProgram expected;
        const char* started;
    } cases[] = {
        {"desktop default", {s("xdg-open"), s("soffice")}, "libreoffice-calc.desktop", SpreadsheetProgram::DesktopDefault, "xdg-open"},
        {"xdg-open that cannot be asked", {s("xdg-open")}, nullptr, SpreadsheetProgram::DesktopDefault, "xdg-open"},
        {"no default application", {s("xdg-open"), s("soffice")}, "", SpreadsheetProgram::OfficeSuite, "soffice"},
        {"office suite only", {s("libreoffice")}, nullptr, SpreadsheetProgram::OfficeSuite, "libreoffice"},
        {"neither", {s("xdg-open")}, "", SpreadsheetProgram::None, nullptr},
        {"no programs", {}, nullptr, SpreadsheetProgram::None, nullptr},
    };
    for (const auto& c : cases) {
        FakePrograms programs;
        for (const QString& name : c.recorders)
            programs.addRecorder(name);
        if (c.xdgMimeAnswer)
            programs.addXdgMime(c.xdgMimeAnswer);
        // A case without any scripts still needs the folder to exist.
        QDir().mkpath(programs.bin());
        const QString work = programs.dir_.filePath(s("work"));
        QDir().mkpath(work);
        const QString file = work + u'/' + s(kAwkwardName);
        writeFile(file, "workbook");

        // A relative name, as a caller may hold it, reaches the program as the absolute path.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work);
        const SpreadsheetProgram result = office::openSpreadsheet(s(kAwkwardName));
        // Restored before the checks, since the folder is deleted when this case ends.
        QDir::setCurrent(previous);

        EXPECT_EQ(result, c.expected) << c.what;
        if (c.started) {
            EXPECT_EQ(programs.argumentsOf(s(c.started)), QStringList{file}) << c.what;
        }
        for (const QString& name : c.recorders) {
            if (!c.started || name != s(c.started)) {
                // When a program was expected, its record has been waited for already, so the
                // others are looked at once. When none was, 300 ms are allowed for one that starts
                // late.
                EXPECT_TRUE(programs.argumentsOf(name, c.started ? 0 : 300).isEmpty()) << c.what << ": " << name.toStdString() << " ran";
            }
        }
        // A shell that interpreted the name in this folder would leave a pwned or pwned2 file
        // beside the workbook.
        EXPECT_EQ(QDir(work).entryList(QDir::Files), QStringList{s(kAwkwardName)}) << c.what;
    }
}

TEST(Opener, AFileThatIsNotThereOpensNowhere)
{
    FakePrograms programs;
    programs.addRecorder(s("xdg-open"));
    programs.addRecorder(s("soffice"));
    // Both programs are present, so None can come from the missing file alone.
    EXPECT_EQ(office::openSpreadsheet(programs.dir_.filePath(s("missing.xlsx"))), SpreadsheetProgram::None);
    EXPECT_EQ(office::openSpreadsheet(QString()), SpreadsheetProgram::None);
    EXPECT_TRUE(programs.argumentsOf(s("xdg-open"), 300).isEmpty());
}

TEST(Opener, TheEnvironmentVariableChoosesWhereProgramsAreFound)
{
    FakePrograms programs;
    programs.addRecorder(s("soffice"));
    const QString file = programs.dir_.filePath(s("a.xlsx"));
    writeFile(file, "workbook");
    // The constructor set an explicit search path; it has to be cleared for the variable to be
    // consulted.
    office::setProgramSearchPath(std::nullopt);
    qputenv("FRETES_OPENER_PATH", QFile::encodeName(programs.bin()));
    const SpreadsheetProgram result = office::openSpreadsheet(file);
    // This folder is never created. The second call has to read the variable again; a lookup kept
    // from the first would still find soffice.
    qputenv("FRETES_OPENER_PATH", QFile::encodeName(programs.dir_.filePath(s("empty"))));
    const SpreadsheetProgram none = office::openSpreadsheet(file);
    // Unset before the checks, so that later tests do not inherit it.
    qunsetenv("FRETES_OPENER_PATH");

    EXPECT_EQ(result, SpreadsheetProgram::OfficeSuite);
    EXPECT_EQ(programs.argumentsOf(s("soffice")), QStringList{file});
    EXPECT_EQ(none, SpreadsheetProgram::None);
}
