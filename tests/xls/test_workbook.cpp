/*
 * Tests the workbook writer by filling a workbook, saving it and reading the file back through
 * xlsx2csv, the raw XML and the file system. One helper writes the export's content for several
 * tests, so their expected rows and cell references depend on its exact cells. Rows, columns and
 * sheets are counted from 0 in the calls, while cell references and the reader's sheet numbers
 * start at 1: row 1, column 3 is D2. The last tests make saves fail and check that the files and
 * the workbook's name stay as they were.
 */
#include "XlsTestSupport.h"
#include "../report/FileFaults.h"
#include "xls/Workbook.h"
#include "xls/detail/Testing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace xlstest;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Holds what CSV must quote (comma, quote, line break) together with a semicolon, accents and
// characters outside Latin-1.
const QString kTextWithEverything = s("Boi; \"gordo\", ok\nsegunda linha çãé € 日本");

// What the report export writes: a renamed first sheet with a header row and typed data, and the
// appended sheet that stays empty.
void fillExport(xls::Workbook& wb, bool withData)
{
    // This reference is used again after addSheet below, so adding a sheet must not move the
    // existing ones.
    xls::Worksheet& sheet = wb.sheet(0);
    sheet.clear();
    wb.addSheet();
    // On a second export the sheet already has this name, so setting a sheet's own name again must
    // not count as a duplicate.
    sheet.setName(s("Relatório"));
    const QStringList header{s("Código"), s("Descrição"), s("Peso"), s("Abate"), s("Emissão"), s("Liberado"), s("Obs")};
    for (int c = 0; c < header.size(); ++c) {
        sheet.setText(0, c, header[c]);
        sheet.setBold(0, c, true);
    }
    sheet.setColumnWidth(1, 30);
    if (!withData)
        return;
    sheet.setNumber(1, 0, 7);
    sheet.setText(1, 1, kTextWithEverything);
    sheet.setNumber(1, 2, 3.5);
    sheet.setDateTime(1, 3, sys::toDateTime(QDate(2024, 2, 29)), xls::kDateFormat);
    sheet.setDateTime(1, 4, sys::toDateTime(QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7))), xls::kDateTimeFormat);
    sheet.setBoolean(1, 5, true);
    sheet.setText(1, 6, u"3,5"); // text that looks like a number stays text
    // A row of nulls as the export writes them: zeros, the zero date-time, empty text.
    sheet.setNumber(2, 0, 0);
    sheet.setText(2, 1, u"");
    sheet.setNumber(2, 2, -1234567.125);
    // Day zero is 30/12/1899, and it is still stored as a number with a date format.
    sheet.setDateTime(2, 3, 0, xls::kDateFormat);
    // Stored as text in ISO form, so E3 is expected as 's' and reads 1850-05-17 whatever date
    // format the reader is given.
    sheet.setDateTime(2, 4, sys::toDateTime(QDate(1850, 5, 17)), xls::kDateFormat); // before any spreadsheet date
    sheet.setEmpty(2, 5);
    sheet.setText(2, 6, u"_x0041_");
}

} // namespace

TEST(Workbook, SavedExportReadsBackInAnotherReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("relatório 1.xlsx"));
    xls::Workbook wb;
    fillExport(wb, true);
    wb.saveAs(path);
    EXPECT_EQ(wb.fileName(), path);

    EXPECT_EQ(sheetNames(path), (QStringList{s("Relatório"), s("Sheet2")}));
    const Rows rows = sheetRows(path, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (QStringList{s("Código"), s("Descrição"), s("Peso"), s("Abate"), s("Emissão"), s("Liberado"), s("Obs")}));
    EXPECT_EQ(rows[1], (QStringList{s("7"), kTextWithEverything, s("3.5"), s("29/02/2024"), s("01/03/2024 13:45:07"), s("TRUE"), s("3,5")}));
    // Just the first five fields are compared. F3 is empty, and G3 is checked in the raw XML
    // below, because what a reader shows for it depends on whether it decodes escapes.
    EXPECT_EQ(rows[2].mid(0, 5), (QStringList{s("0"), QString(), s("-1234567.125"), s("30/12/1899"), s("1850-05-17")}));
    // The appended sheet has no cells, so the reader prints no rows for it.
    EXPECT_TRUE(sheetRows(path, 2).empty());

    // Dates are dates: a reader told to show dates its own way changes them and nothing else.
    const Rows iso = sheetRows(path, 1, {s("-f"), s("%Y-%m-%dT%H:%M:%S")});
    ASSERT_EQ(iso.size(), 3u);
    EXPECT_EQ(iso[1][3], s("2024-02-29T00:00:00"));
    EXPECT_EQ(iso[1][4], s("2024-03-01T13:45:07"));
    EXPECT_EQ(iso[2][4], s("1850-05-17"));
    EXPECT_EQ(iso[1][6], s("3,5"));

    // Numbers are numbers, texts are texts.
    const QString xml = packageMember(path, s("xl/worksheets/sheet1.xml"));
    // B3, an empty text, and F3, an emptied cell, are left out of both lists below.
    const auto kinds = cellKinds(xml);
    for (const char* ref : {"A2", "C2", "D2", "E2", "A3", "C3", "D3"})
        EXPECT_EQ(kinds.at(s(ref)), 'n') << ref;
    for (const char* ref : {"A1", "B2", "G2", "E3", "G3"})
        EXPECT_EQ(kinds.at(s(ref)), 's') << ref;
    EXPECT_EQ(kinds.at(s("F2")), 'b');
    // A text that looks like the package's escape of a character is itself escaped, so that a reader
    // that decodes escapes shows it as it was written.
    EXPECT_TRUE(xml.contains(s("_x005F_x0041_")));
    // The XML counts columns from 1, so column 1 of the call is column 2 here. The pattern stops
    // after 30 without the closing quote, so a width written with decimals also matches.
    EXPECT_TRUE(xml.contains(s("<col min=\"2\" max=\"2\" width=\"30")));
    EXPECT_TRUE(packageMember(path, s("xl/styles.xml")).contains(s("<b/>")));
}

TEST(Workbook, ExportingAgainOnTheSameWorkbookReplacesTheFirstSheetAndAppendsAnother)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("export.xlsx"));
    xls::Workbook wb;
    fillExport(wb, true);
    wb.saveAs(path);
    fillExport(wb, false); // an empty query: the header only
    // Saves under the name that saveAs set, replacing the first export's file.
    wb.save();

    // Each export appends one sheet: Sheet2 came from the first and Sheet3 from the second.
    EXPECT_EQ(sheetNames(path), (QStringList{s("Relatório"), s("Sheet2"), s("Sheet3")}));
    const Rows rows = sheetRows(path, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first(), s("Código"));
    EXPECT_EQ(wb.sheet(0).rowCount(), 1);
    // The first export put -1234567.125 in this cell; clear() has to have removed it.
    EXPECT_EQ(wb.sheet(0).cell(2, 2).type, xls::CellType::Empty);
}

TEST(Workbook, CellsReadBackAsWrittenAcrossManyOverwrites)
{
    xls::Workbook wb;
    xls::Worksheet& sheet = wb.sheet(0);
    sheet.setText(0, 0, u"first");
    sheet.setNumber(0, 1, 2.25, QStringLiteral("0.00"));
    sheet.setText(5, 3, u"far");
    // Enough rewrites of one cell to make the text store reclaim its dead space several times.
    const QString big(5000, u'x');
    // Writes some 10 million characters in all, of which just the last 5004 stay in use. The other
    // cells' texts must survive whatever the store moves meanwhile.
    for (int i = 0; i < 2000; ++i)
        sheet.setText(1, 0, big + QString::number(i));
    // Written after the rewrites, to show that the store still takes new text correctly.
    sheet.setText(0, 2, u"after");

    EXPECT_EQ(sheet.cell(0, 0).text, s("first"));
    EXPECT_EQ(sheet.cell(1, 0).text, big + s("1999"));
    EXPECT_EQ(sheet.cell(5, 3).text, s("far"));
    EXPECT_EQ(sheet.cell(0, 2).text, s("after"));
    const xls::Cell number = sheet.cell(0, 1);
    EXPECT_EQ(number.type, xls::CellType::Number);
    EXPECT_EQ(number.number, 2.25);
    EXPECT_EQ(number.format, s("0.00"));
    EXPECT_EQ(sheet.cell(100, 100).type, xls::CellType::Empty);
    // The furthest cell written is row 5, column 3, hence 6 rows and 4 columns. Reading row 100,
    // column 100 just above must not have enlarged the sheet.
    EXPECT_EQ(sheet.rowCount(), 6);
    EXPECT_EQ(sheet.columnCount(), 4);

    sheet.setBold(0, 0, true);
    sheet.setNumber(0, 0, 1); // a new value keeps the cell's bold
    EXPECT_TRUE(sheet.cell(0, 0).bold);
    // No width was set for column 9, so the default is returned.
    EXPECT_EQ(sheet.columnWidth(9), xls::kDefaultColumnWidth);
}

TEST(Workbook, RefusesWhatAWorkbookCannotHold)
{
    xls::Workbook wb;
    wb.sheet(0).setName(s("Relatório"));
    xls::Worksheet& sheet = wb.addSheet();
    // The name follows the sheet's position: it is Sheet2 although the first sheet was renamed and
    // Sheet1 is free.
    EXPECT_EQ(sheet.name(), s("Sheet2"));
    // The limits are tried just past their edge. Names may have 31 characters, so 32 are refused.
    // Rows and columns count from 0, so kMaxRows and kMaxColumns are themselves the first invalid
    // indexes. With two sheets, index 2 is the first that does not exist. Name comparison ignores
    // case for accented letters too.
    const struct {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"empty sheet name", [&] { sheet.setName({}); }},
        {"32-character name", [&] { sheet.setName(QString(32, u'a')); }},
        {"slash in name", [&] { sheet.setName(s("a/b")); }},
        {"leading apostrophe", [&] { sheet.setName(s("'a")); }},
        {"duplicate name, other case", [&] { sheet.setName(s("RELATÓRIO")); }},
        {"duplicate added sheet", [&] { wb.addSheet(s("relatório")); }},
        {"negative row", [&] { sheet.setNumber(-1, 0, 1); }},
        {"row past the last", [&] { sheet.setText(xls::kMaxRows, 0, u"x"); }},
        {"column past the last", [&] { sheet.setBoolean(0, xls::kMaxColumns, true); }},
        {"not a number", [&] { sheet.setNumber(0, 0, std::nan("")); }},
        {"infinite date", [&] { sheet.setDateTime(0, 0, INFINITY); }},
        {"text over the cell limit", [&] { sheet.setText(0, 0, QString(xls::kMaxTextLength + 1, u'x')); }},
        {"column too wide", [&] { sheet.setColumnWidth(0, 300); }},
        {"sheet index", [&] { wb.sheet(2); }},
        {"save without a name", [&] { wb.save(); }},
    };
    for (const auto& c : cases) {
        // Each action has to throw EXlsError; returning normally is recorded as a failure, and the
        // loop goes on to the next case.
        try {
            c.action();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const xls::EXlsError& e) {
            EXPECT_FALSE(e.Message().isEmpty()) << c.what;
        }
    }
    // None of the refused calls may have left a trace: the name is unchanged and no third sheet
    // was added.
    EXPECT_EQ(sheet.name(), s("Sheet2"));
    EXPECT_EQ(wb.sheetCount(), 2);
    sheet.setText(0, 0, QString(xls::kMaxTextLength, u'x')); // the limit itself fits
}

TEST(Workbook, AFailedSaveLeavesTheExistingFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("a b;c.xlsx"));
    const QByteArray previous("the previous workbook, byte for byte\n");
    writeFile(path, previous);
    xls::Workbook wb;
    fillExport(wb, true);

    // arrange brings the failure about and restore takes it away again, so that the next case and
    // the folder's clean-up start from normal conditions.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    std::vector<Case> cases{
        {"failure after the workbook was written",
            [] {
                // The hook receives the temporary file's path once the workbook is in it. The size
                // check shows that there really was a file to clean up, and the throw then makes
                // the save fail before the target is replaced.
                xls::detail::setSaveHookForTesting([](const QString& temp) {
                    EXPECT_GT(QFileInfo(temp).size(), 0);
                    throw xls::EXlsError(QStringLiteral("injected"));
                });
            },
            [] { xls::detail::setSaveHookForTesting({}); }},
    };
    // An optional lets arrange put the limit in force and restore lift it at a chosen moment,
    // rather than at the end of a scope.
    std::optional<filefaults::FileSizeLimit> fullDisk;
    cases.push_back({"full disk while writing", [&] { fullDisk.emplace(1024); }, [&] { fullDisk.reset(); }});
    // Root writes into read-only folders, so only an ordinary user can see this one fail.
    if (::geteuid() != 0)
        cases.push_back({"read-only folder", [&] { QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
            [&] { QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }});
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_THROW(wb.saveAs(path), xls::EXlsError) << c.what;
        // Runs even if the expectation above failed, because EXPECT does not leave the loop. It
        // comes before the checks so that they read the folder without the limit or the changed
        // permissions.
        c.restore();
        EXPECT_EQ(readFile(path), previous) << c.what;
        // Hidden entries are listed as well, since a leftover temporary file could have a name
        // starting with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("a b;c.xlsx")}) << c.what;
        EXPECT_TRUE(wb.fileName().isEmpty()) << c.what; // a failed Save As does not rename the workbook
    }

    // Where the target cannot be, the message names it.
    for (const QString& bad : {dir.filePath(s("missing/x.xlsx")), dir.path()}) {
        // Tried with a file in a folder that does not exist and with the folder itself as the
        // target.
        try {
            wb.saveAs(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const xls::EXlsError& e) {
            EXPECT_TRUE(e.Message().contains(bad)) << e.Message().toStdString();
        }
    }
}

TEST(Workbook, SavingOverAFileKeepsItsPermissionsAndFollowsALink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(s("real.xlsx"));
    const QString link = dir.filePath(s("link.xlsx"));
    writeFile(real, "old");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(real, mode);
    ASSERT_TRUE(QFile::link(real, link));

    xls::Workbook wb;
    wb.sheet(0).setText(0, 0, u"new");
    wb.saveAs(link);

    // The save has to write to the file the link points to. Replacing the link itself would turn
    // it into an ordinary file and leave "old" in the real one.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const auto notUser = QFileDevice::Permissions(0x7077); // the "user" bits depend on who runs the test
    // The mask clears the 0x0700 digit. The mode set above is 0x4000, 0x2000 and 0x0040, so 0x6040
    // is what has to remain on both sides.
    EXPECT_EQ(QFile::permissions(real) & notUser, mode & notUser);
    EXPECT_EQ(sheetRows(real, 1), (Rows{{s("new")}}));
    // The two entries are the real file and the link, so no temporary file is left. The System
    // flag also lists a link whose target is gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A file its owner made read-only is not replaced behind their back, also by a process that could (root),
// and also when the name given is a link to it; nor is anything that is not an ordinary file.
TEST(Workbook, RefusesToReplaceWhatMustNotBeReplaced)
{
    QTemporaryDir dir;
    const QByteArray previous("the protected workbook\n");
    struct Case {
        const char* what;
        std::function<QString()> arrange; // returns the name to save under
        // Text the error message must contain, so that a refusal for some other cause does not
        // pass.
        const char* reason;
    };
    const auto readOnly = [&](const char* name, QFileDevice::Permissions mode) {
        const QString path = dir.filePath(s(name));
        // Written before the mode is set, as an ordinary user could not open the file for writing
        // afterwards.
        writeFile(path, previous);
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    };
    const std::vector<Case> cases{
        {"read-only for everyone", [&] { return readOnly("todos.xlsx", QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther); },
            "read-only"},
        {"readable by its owner only", [&] { return readOnly("dono.xlsx", QFileDevice::ReadOwner); }, "read-only"},
        {"a link to a read-only file",
            [&] {
                const QString real = readOnly("alvo.xlsx", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
                const QString link = dir.filePath(s("atalho.xlsx"));
                EXPECT_TRUE(QFile::link(real, link));
                // The link's path is returned, so the message has to name what the caller gave and
                // not the link's target.
                return link;
            },
            "read-only"},
        {"a named pipe",
            [&] {
                const QString path = dir.filePath(s("cano.xlsx"));
                // Opening a pipe for writing normally waits until a reader opens it, so the save
                // has to recognise it before opening it or this test would hang.
                EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
                return path;
            },
            "not an ordinary file"},
        {"a folder",
            [&] {
                const QString path = dir.filePath(s("pasta.xlsx"));
                EXPECT_TRUE(QDir(dir.path()).mkdir(s("pasta.xlsx")));
                return path;
            },
            "folder"},
        {"a missing folder", [&] { return dir.filePath(s("não há/planilha.xlsx")); }, "does not exist"},
    };
    // One workbook serves every case, so a refusal that changed its name would also show in the
    // cases after it.
    xls::Workbook wb;
    fillExport(wb, true);
    for (const Case& c : cases) {
        // Adds the case's name to any failure in this pass, including those inside arrange.
        SCOPED_TRACE(c.what);
        const QString path = c.arrange();
        // Taken after arrange, so the listing already holds the file, link, pipe or folder that
        // the case made.
        const QStringList before = filefaults::entries(dir.path());
        QFileInfo info(path);
        // isFile follows links, so the link case counts as a file and its target's content and
        // mode are checked. It is false for the pipe, which must not be read below, because that
        // could block.
        const bool wasFile = info.isFile();
        const auto mode = wasFile ? QFile::permissions(path) : QFileDevice::Permissions();
        try {
            wb.saveAs(path);
            ADD_FAILURE() << "saved over " << path.toStdString();
        } catch (const xls::EXlsError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(s(c.reason))) << e.Message().toStdString();
        }
        EXPECT_EQ(filefaults::entries(dir.path()), before);
        if (wasFile) {
            EXPECT_EQ(readFile(path), previous);
            // Compared with the mode read back before the save, not with the one requested,
            // because the bits reported for the current user depend on who runs the test.
            EXPECT_EQ(QFile::permissions(path), mode);
        }
        EXPECT_TRUE(wb.fileName().isEmpty());
    }
}
