/*
 * Checks the automation objects from creation to Quit: how text put in a cell is typed, what a
 * saved export holds, which calls are refused and how a date pattern becomes a spreadsheet format.
 * Two groups of settings, decimal comma with day-first dates and decimal point with year-first
 * dates, show that typing follows the settings. The tests walk from application to workbook, sheet
 * and cell, counting from 1 at each step. The export test saves and quits before it reads the file
 * back.
 */
#include "XlsTestSupport.h"
#include "office/ExcelApplication.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xlstest;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

sys::TFormatSettings commaSettings() { return {}; } // ',' decimal, '.' thousands, dd/mm/yyyy

sys::TFormatSettings dotSettings()
{
    sys::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    fs.DateSeparator = u'-';
    // The slash in the pattern stands for the date separator, so with '-' set above these settings
    // read 2024-02-29 and not 2024/02/29.
    fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    return fs;
}

} // namespace

TEST(Automation, TextIsTypedByWhatItReadsAsUnderTheFormatSettings)
{
    // An invalid variant is what a cell holds after an empty text is assigned.
    const QVariant none;
    const QDateTime leapDay(QDate(2024, 2, 29), QTime(0, 0));
    const struct {
        const char* settings;
        const char* text;
        QVariant expected;
    } cases[] = {
        {"comma", "3,5", 3.5},
        {"comma", "-2,5e3", -2500.0},
        {"comma", " 12 ", 12.0},
        {"comma", "007", 7.0},
        {"comma", "3.5", s("3.5")},
        {"comma", "1.234,5", s("1.234,5")},
        {"comma", "29/02/2024", leapDay},
        {"comma", "31/02/2024", s("31/02/2024")},
        {"comma", "2024-02-29", s("2024-02-29")},
        {"comma", "Boi gordo", s("Boi gordo")},
        {"comma", "", none},
        {"dot", "3.5", 3.5},
        {"dot", "3,5", s("3,5")},
        {"dot", "2024-02-29", leapDay},
        {"dot", "29/02/2024", s("29/02/2024")},
    };
    for (const auto& c : cases) {
        const bool comma = std::string(c.settings) == "comma";
        // Each case gets its own application, because the settings are given at creation.
        auto excel = office::ExcelApplication::create(comma ? commaSettings() : dotSettings());
        office::ExcelRange cell = excel->Workbooks().Add().Worksheets().Item(1).Cells(2, 3);
        cell.setValue(s(c.text));
        EXPECT_EQ(cell.Value(), c.expected) << c.settings << " '" << c.text << "'";
    }
}

TEST(Automation, ExportThroughTheProgramWritesTypedCellsFromTheSecondRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("automação.xlsx"));
    auto excel = office::ExcelApplication::create(commaSettings());
    ASSERT_EQ(excel->Workbooks().Count(), 0);
    office::ExcelWorkbook& book = excel->Workbooks().Add(office::xlWBATWorksheet);
    ASSERT_EQ(book.Worksheets().Count(), 1);
    office::ExcelWorksheet& sheet = book.Worksheets().Item(1);

    const QStringList header{s("Nome"), s("Valor"), s("Data"), s("Código")};
    const QList<QVariantList> rows{
        {s("Boi; \"gordo\""), s("3,5"), s("29/02/2024"), s("007")},
        {s("Vaca"), 10, QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7)), QVariant()},
    };
    for (int c = 1; c <= header.size(); ++c) {
        // No header here is longer than the default width of 8.43 (the longest, "Código", has 6
        // characters), so nothing is widened and column 2 can be expected at 8.43 below.
        if (sheet.Columns(c).ColumnWidth() < header[c - 1].size())
            sheet.Columns(c).setColumnWidth(header[c - 1].size() + 3);
        sheet.Cells(1, c).setValue(header[c - 1]);
    }
    // Row 1 holds the header, so the list's row 0 goes to sheet row 2.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 1; c <= header.size(); ++c)
            sheet.Cells(r + 2, c).setValue(rows[r][c - 1]);
    sheet.Columns(1).setColumnWidth(20);
    EXPECT_EQ(sheet.Columns(1).ColumnWidth(), 20);
    EXPECT_EQ(sheet.Columns(2).ColumnWidth(), 8.43);
    book.SaveAs(path);
    EXPECT_EQ(book.FullName(), path);
    excel->Quit();

    EXPECT_EQ(sheetNames(path), QStringList{s("Sheet1")});
    // The fields show the typing: "007" became the number 7 and "3,5" the number that the reader
    // prints as 3.5. A date at midnight is shown without a time, the one at 13:45:07 with it, and
    // the null variant leaves an empty field.
    EXPECT_EQ(sheetRows(path, 1),
        (Rows{
            {s("Nome"), s("Valor"), s("Data"), s("Código")},
            {s("Boi; \"gordo\""), s("3.5"), s("29/02/2024"), s("7")},
            {s("Vaca"), s("10"), s("01/03/2024 13:45:07"), QString()},
        }));
    const auto kinds = cellKinds(packageMember(path, s("xl/worksheets/sheet1.xml")));
    for (const char* ref : {"B2", "C2", "D2", "B3", "C3"})
        EXPECT_EQ(kinds.at(s(ref)), 'n') << ref;
    EXPECT_EQ(kinds.at(s("A2")), 's');

    // Once the program has quit, its objects refuse every call but another Quit.
    EXPECT_THROW(excel->Workbooks(), office::EOleException);
    // sheet was taken before Quit, so the object behind the reference has to outlive it in order
    // to throw.
    EXPECT_THROW(sheet.Cells(1, 1).setValue(1), office::EOleException);
    EXPECT_THROW(book.SaveAs(path), office::EOleException);
    excel->Quit();
}

TEST(Automation, RefusesMisuseWithAClearError)
{
    auto excel = office::ExcelApplication::create(commaSettings());
    EXPECT_THROW(excel->Workbooks().Item(1), office::EOleException);
    EXPECT_THROW(excel->Workbooks().Add(-4109), office::EOleException);
    office::ExcelWorkbook& book = excel->Workbooks().Add();
    office::ExcelWorksheet& sheet = book.Worksheets().Item(1);
    EXPECT_THROW(sheet.Cells(0, 1), office::EOleException);
    EXPECT_THROW(sheet.Cells(1, 0), office::EOleException);
    EXPECT_THROW(book.Worksheets().Item(2), office::EOleException);
    // A new workbook has one sheet, and the refused Item(2) must not have created another, so the
    // added one is the second.
    EXPECT_EQ(book.Worksheets().Add().Name(), s("Sheet2"));
    book.Close();
    EXPECT_EQ(excel->Workbooks().Count(), 0);
    // The sheet's workbook is closed but the program still runs; the old reference must throw here
    // too.
    EXPECT_THROW(sheet.Cells(1, 1).Value(), office::EOleException);
}

TEST(Automation, DateDisplayFollowsTheShortDateFormat)
{
    EXPECT_EQ(office::spreadsheetDateFormat(commaSettings(), false), s("dd/mm/yyyy"));
    EXPECT_EQ(office::spreadsheetDateFormat(commaSettings(), true), s("dd/mm/yyyy hh:mm:ss"));
    EXPECT_EQ(office::spreadsheetDateFormat(dotSettings(), false), s("yyyy-mm-dd"));
    sys::TFormatSettings dots;
    dots.DateSeparator = u'.';
    dots.ShortDateFormat = QStringLiteral("D/M/YY");
    // The pattern's letters come out in lower case, and the dot is escaped with a backslash so
    // that it is a literal character in the number format.
    EXPECT_EQ(office::spreadsheetDateFormat(dots, false), s("d\\.m\\.yy"));
}
