// The spreadsheet component: a workbook held in memory (named sheets in order, typed cells, column
// widths, bold cells) and saved as an Office Open XML workbook (.xlsx).
//
// Rows and columns are 0-based here, as the spreadsheet component counts them; the automation layer
// (office/) counts from 1 like the spreadsheet program does.
#pragma once

#include "sysutils/SysUtils.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace xls {

// Every failure of the component: bad sheet names, cells out of the sheet, values a workbook cannot
// hold, and saving. The message names the file, sheet or cell concerned.
class EXlsError : public sys::Exception {
public:
    using sys::Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EXlsError"); }
};

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxTextLength = 32767; // characters in one cell
inline constexpr int kMaxSheetNameLength = 31;
inline constexpr double kDefaultColumnWidth = 8.43; // in characters of the default font

// Display formats for date cells (spreadsheet number-format codes).
inline constexpr QStringView kDateFormat = u"dd/mm/yyyy";
inline constexpr QStringView kDateTimeFormat = u"dd/mm/yyyy hh:mm:ss";

enum class CellType { Empty, Number, Text, DateTime, Boolean };

// A cell as read back from the model.
struct Cell {
    CellType type = CellType::Empty;
    double number = 0; // Number; DateTime as a day count (sys::TDateTime); Boolean as 0 or 1
    QString text; // Text
    QString format; // number format code, empty for the general format
    bool bold = false;
};

class Workbook;

class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    QString name() const;
    // Names are 1 to 31 characters, without [ ] : * ? / \, not starting or ending with an apostrophe,
    // and unique in the workbook regardless of case.
    void setName(const QString& name);
    int index() const;

    // Writing a cell replaces its value and keeps its bold flag. A number must be finite.
    void setNumber(int row, int col, double value, QStringView numberFormat = {});
    void setText(int row, int col, QStringView text);
    // A date-time is stored as a spreadsheet date (a serial day number shown through the format).
    // Dates before 30/12/1899, which a spreadsheet cannot hold as dates, are stored as text
    // "yyyy-mm-dd[ hh:mm:ss]" so that nothing is lost.
    void setDateTime(int row, int col, sys::TDateTime value, QStringView numberFormat = kDateTimeFormat);
    void setBoolean(int row, int col, bool value);
    void setEmpty(int row, int col);
    void setBold(int row, int col, bool bold);

    Cell cell(int row, int col) const;
    // The used extent: one past the last row and column ever written since the last clear().
    int rowCount() const;
    int columnCount() const;
    // Removes every cell; the name and the column widths stay.
    void clear();

    double columnWidth(int col) const;
    void setColumnWidth(int col, double width);

private:
    friend class Workbook;
    struct Private;
    explicit Worksheet(Workbook* book, QString name);
    std::unique_ptr<Private> d;
};

class Workbook {
public:
    // A new workbook has one empty sheet named "Sheet1".
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    int sheetCount() const;
    Worksheet& sheet(int index);
    const Worksheet& sheet(int index) const;
    Worksheet* findSheet(const QString& name); // case-insensitive; null when absent
    // Appends a sheet. Without a name it takes the first free "SheetN" from N = its position on.
    Worksheet& addSheet(const QString& name = {});

    QString fileName() const;
    void setFileName(const QString& fileName);

    // Writes the workbook to fileName() as .xlsx. The workbook goes to a temporary file beside the
    // target first and replaces the target only once it is complete, so a failed save leaves an
    // existing file as it was. An existing file keeps its permissions; a symbolic link is followed.
    // A target that must not be replaced (a read-only file, a folder, anything but a regular file) or
    // that has no folder is refused before anything is written (sys::checkFileTarget).
    void save() const;
    // Saves to fileName and makes it the workbook's file name.
    void saveAs(const QString& fileName);

private:
    friend class Worksheet;
    struct Private;
    std::unique_ptr<Private> d;
};

// "A1"-style reference of a 0-based cell, for messages.
QString cellReference(int row, int col);

} // namespace xls
