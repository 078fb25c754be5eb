// Stand-in of the spreadsheet program's automation interface ("Excel.Application"): a new application
// instance with its workbooks, worksheets, cells and columns, saving through the spreadsheet component.
// Cells and columns count from 1, as in the spreadsheet program.
//
//     auto excel = office::ExcelApplication::create(vcl::FormatSettings());
//     if (excel->Workbooks().Count() == 0)
//         excel->Workbooks().Add(office::xlWBATWorksheet);
//     office::ExcelWorksheet& sheet = excel->Workbooks().Item(1).Worksheets().Item(1);
//     sheet.Cells(1, 1).setValue(QStringLiteral("3,5"));   // the number 3.5 under a comma decimal separator
//     excel->Workbooks().Item(1).SaveAs(path);
//     excel->Quit();
#pragma once

#include "sysutils/SysUtils.h"
#include "xls/Workbook.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace office {

// Misuse of the automation objects (an index out of range, a call after Quit).
class EOleException : public sys::Exception {
public:
    using sys::Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EOleException"); }
};

// Template of Workbooks.Add: a workbook of one worksheet.
inline constexpr int xlWBATWorksheet = -4167;

class ExcelApplication;
class ExcelWorkbook;
class ExcelWorksheet;

// One cell, Cells(row, column). A small handle: copy it freely while its worksheet lives.
class ExcelRange {
public:
    // Like assigning to the program's Range.Value: a number (any arithmetic type) is a number; a
    // QDate or QDateTime a date (shown in the short date format, with the time when it has one); a
    // bool a boolean; a null or invalid variant empties the cell; text is typed by what it reads as
    // under the application's format settings: a number, else a date in the short date format, else
    // text. An empty text empties the cell.
    void setValue(const QVariant& value);
    QVariant Value() const; // double, QDateTime, bool, QString, or an invalid variant when empty

    // Explicit types, for a caller that has already decided (a field's float or date-time value).
    void setNumber(double value);
    void setDateTime(sys::TDateTime value); // shown like a date assigned through setValue
    void setText(const QString& text); // stays text even when it reads as a number

    bool Bold() const;
    void setBold(bool bold);

    int Row() const { return row_; }
    int Column() const { return col_; }

private:
    friend class ExcelWorksheet;
    ExcelRange(ExcelWorksheet* sheet, int row, int col) : sheet_(sheet), row_(row), col_(col) { }
    ExcelWorksheet* sheet_;
    int row_;
    int col_;
};

// One column, Columns(column).
class ExcelColumn {
public:
    double ColumnWidth() const; // in characters; 8.43 until set
    void setColumnWidth(double width);

private:
    friend class ExcelWorksheet;
    ExcelColumn(ExcelWorksheet* sheet, int col) : sheet_(sheet), col_(col) { }
    ExcelWorksheet* sheet_;
    int col_;
};

class ExcelWorksheet {
public:
    ExcelRange Cells(int row, int col);
    ExcelColumn Columns(int col);
    QString Name() const;
    void setName(const QString& name);

    xls::Worksheet& sheet() { return *sheet_; }

private:
    friend class ExcelRange;
    friend class ExcelColumn;
    friend class ExcelWorksheets;
    ExcelWorksheet(ExcelWorkbook* book, xls::Worksheet* sheet) : book_(book), sheet_(sheet) { }
    const sys::TFormatSettings& formatSettings() const;
    ExcelWorkbook* book_;
    xls::Worksheet* sheet_;
};

class ExcelWorksheets {
public:
    int Count() const;
    ExcelWorksheet& Item(int index); // 1-based
    ExcelWorksheet& Add(); // appended, with the next free default name

private:
    friend class ExcelWorkbook;
    explicit ExcelWorksheets(ExcelWorkbook* book) : book_(book) { }
    void sync();
    ExcelWorkbook* book_;
    std::vector<std::unique_ptr<ExcelWorksheet>> sheets_;
};

class ExcelWorkbook {
public:
    ExcelWorksheets& Worksheets() { return worksheets_; }
    // Writes the workbook (.xlsx) at fileName, replacing a file there, and makes it the workbook's name.
    void SaveAs(const QString& fileName);
    // Closes the workbook without saving; it leaves the application's Workbooks, and any later call on
    // it raises.
    void Close();
    QString FullName() const { return book_.fileName(); }

    xls::Workbook& workbook() { return book_; }

private:
    friend class ExcelApplication;
    friend class ExcelWorkbooks;
    friend class ExcelWorksheet;
    friend class ExcelWorksheets;
    friend class ExcelRange;
    friend class ExcelColumn;
    explicit ExcelWorkbook(ExcelApplication* app);
    void checkUsable() const;
    ExcelApplication* app_;
    xls::Workbook book_;
    ExcelWorksheets worksheets_;
    bool closed_ = false;
};

class ExcelWorkbooks {
public:
    int Count() const;
    // A new workbook from a template; only the one-worksheet template is offered.
    ExcelWorkbook& Add(int Template = xlWBATWorksheet);
    ExcelWorkbook& Item(int index); // 1-based

private:
    friend class ExcelApplication;
    friend class ExcelWorkbook;
    explicit ExcelWorkbooks(ExcelApplication* app) : app_(app) { }
    ExcelApplication* app_;
    std::vector<std::unique_ptr<ExcelWorkbook>> books_;
};

class ExcelApplication {
public:
    // A new instance of the program, with no workbook open. Text assigned to cells is read under the
    // given settings (the module's format settings), copied now.
    static std::unique_ptr<ExcelApplication> create(const sys::TFormatSettings& formatSettings);
    ~ExcelApplication();

    ExcelWorkbooks& Workbooks();
    bool Visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    // Ends the program: open workbooks are discarded without saving; any later call on the application
    // or on one of its objects raises, except Quit itself. The objects themselves stay valid until the application is freed.
    void Quit();

    const sys::TFormatSettings& formatSettings() const { return formatSettings_; }

private:
    friend class ExcelWorkbook;
    friend class ExcelWorkbooks;
    explicit ExcelApplication(const sys::TFormatSettings& formatSettings);
    void checkRunning() const;
    sys::TFormatSettings formatSettings_;
    ExcelWorkbooks workbooks_;
    std::vector<std::unique_ptr<ExcelWorkbook>> closed_; // kept so that references to them stay valid
    bool visible_ = false;
    bool quit_ = false;
};

// The spreadsheet number format equivalent to a short date format such as "dd/mm/yyyy" (d, dd, m, mm,
// yy, yyyy; '/' stands for the settings' date separator).
QString spreadsheetDateFormat(const sys::TFormatSettings& formatSettings, bool withTime);

} // namespace office
