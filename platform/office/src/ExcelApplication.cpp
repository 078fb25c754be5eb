/*
 * Maps a tree of application, workbooks, worksheets and cells, counted from 1, onto an
 * xls::Workbook counted from 0. Cell and column handles hold only a sheet pointer and a position,
 * and their reads and writes first pass the workbook's checkUsable(), which tests the application
 * and then the workbook. Closed workbooks move to a list the application keeps, so an old
 * reference raises an error instead of dangling.
 */
#include "office/ExcelApplication.h"

#include <algorithm>
#include <cmath>

namespace office {

static EOleException quitError() { return EOleException(QStringLiteral("The spreadsheet application has been closed")); }

// Works letter by letter: with '.' as the date separator, "dd/mm/yyyy" becomes "dd\.mm\.yyyy", and
// " hh:mm:ss" follows when a time is wanted.
QString spreadsheetDateFormat(const sys::TFormatSettings& fs, bool withTime)
{
    QString out;
    for (const QChar ch : fs.ShortDateFormat) {
        const QChar lower = ch.toLower();
        if (lower == u'd' || lower == u'm' || lower == u'y')
            out += lower;
        else {
            const QChar shown = ch == u'/' ? fs.DateSeparator : ch;
            // Only these show as themselves in a number format; anything else is escaped.
            if (shown != u'/' && shown != u'-' && shown != u' ')
                out += u'\\';
            out += shown;
        }
    }
    if (withTime)
        out += QStringLiteral(" hh:mm:ss");
    return out;
}

// The whole part of the value counts days and the fraction is the time of day: 45000.5 has a time,
// 45000 has none.
static bool hasTimeOfDay(sys::TDateTime v) { return v != std::trunc(v); }

// ---------------------------------------------------------------------------------------------------

void ExcelRange::setNumber(double value)
{
    sheet_->book_->checkUsable();
    // The handle counts from 1 and the sheet from 0. The range is not tested here, because
    // Cells(), which creates the handles, has already done so.
    sheet_->sheet_->setNumber(row_ - 1, col_ - 1, value);
}

void ExcelRange::setDateTime(sys::TDateTime value)
{
    sheet_->book_->checkUsable();
    sheet_->sheet_->setDateTime(row_ - 1, col_ - 1, value, spreadsheetDateFormat(sheet_->formatSettings(), hasTimeOfDay(value)));
}

void ExcelRange::setText(const QString& text)
{
    sheet_->book_->checkUsable();
    if (text.isEmpty())
        sheet_->sheet_->setEmpty(row_ - 1, col_ - 1);
    else
        sheet_->sheet_->setText(row_ - 1, col_ - 1, text);
}

void ExcelRange::setValue(const QVariant& value)
{
    sheet_->book_->checkUsable();
    if (value.isNull() || !value.isValid()) {
        sheet_->sheet_->setEmpty(row_ - 1, col_ - 1);
        return;
    }
    // Values that carry a type are settled by it; strings and types not listed go on to be read as
    // text below.
    switch (value.typeId()) {
    case QMetaType::Bool:
        sheet_->sheet_->setBoolean(row_ - 1, col_ - 1, value.toBool());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        setNumber(value.toDouble());
        return;
    case QMetaType::QDate:
        setDateTime(sys::toDateTime(value.toDate()));
        return;
    case QMetaType::QDateTime:
        setDateTime(sys::toDateTime(value.toDateTime()));
        return;
    default:
        break;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        sheet_->sheet_->setEmpty(row_ - 1, col_ - 1);
        return;
    }
    const sys::TFormatSettings& fs = sheet_->formatSettings();
    double number = 0;
    // A number is tried before a date, so text that could be read as either becomes a number.
    if (sys::TryStrToFloat(text, number, fs)) {
        setNumber(number);
        return;
    }
    // StrToDate reports failure by throwing, so EConvertError only means the text is no date and
    // may be stored as it is. Other exceptions pass through to the caller.
    try {
        setDateTime(sys::StrToDate(text, fs));
        return;
    } catch (const sys::EConvertError&) {
    }
    sheet_->sheet_->setText(row_ - 1, col_ - 1, text);
}

QVariant ExcelRange::Value() const
{
    sheet_->book_->checkUsable();
    const xls::Cell c = sheet_->sheet_->cell(row_ - 1, col_ - 1);
    switch (c.type) {
    case xls::CellType::Empty:
        return {};
    case xls::CellType::Number:
        return c.number;
    case xls::CellType::DateTime:
        // Dates are held as a day count in the cell's number, so a stored QDate comes back as a
        // QDateTime at midnight.
        return sys::fromDateTime(c.number);
    case xls::CellType::Boolean:
        return c.number != 0;
    case xls::CellType::Text:
        return c.text;
    }
    return {};
}

bool ExcelRange::Bold() const
{
    sheet_->book_->checkUsable();
    return sheet_->sheet_->cell(row_ - 1, col_ - 1).bold;
}

void ExcelRange::setBold(bool bold)
{
    sheet_->book_->checkUsable();
    sheet_->sheet_->setBold(row_ - 1, col_ - 1, bold);
}

double ExcelColumn::ColumnWidth() const
{
    sheet_->book_->checkUsable();
    return sheet_->sheet_->columnWidth(col_ - 1);
}

void ExcelColumn::setColumnWidth(double width)
{
    sheet_->book_->checkUsable();
    sheet_->sheet_->setColumnWidth(col_ - 1, width);
}

// ---------------------------------------------------------------------------------------------------

static void checkPosition(int row, int col)
{
    // The limits are inclusive because positions count from 1. The handles subtract 1 without
    // looking, so a zero let through here would reach the sheet as -1.
    if (row < 1 || col < 1 || row > xls::kMaxRows || col > xls::kMaxColumns)
        throw EOleException(QStringLiteral("Cells(%1, %2) is outside the worksheet").arg(row).arg(col));
}

ExcelRange ExcelWorksheet::Cells(int row, int col)
{
    book_->checkUsable();
    checkPosition(row, col);
    return ExcelRange(this, row, col);
}

ExcelColumn ExcelWorksheet::Columns(int col)
{
    book_->checkUsable();
    // Row 1 is in range, so only the column can fail; the message for column 0 then reads
    // "Cells(1, 0)".
    checkPosition(1, col);
    return ExcelColumn(this, col);
}

QString ExcelWorksheet::Name() const
{
    book_->checkUsable();
    return sheet_->name();
}

void ExcelWorksheet::setName(const QString& name)
{
    book_->checkUsable();
    sheet_->setName(name);
}

// The application owns its workbooks, open or closed, so app_ stays valid for as long as they
// exist.
const sys::TFormatSettings& ExcelWorksheet::formatSettings() const { return book_->app_->formatSettings(); }

// ---------------------------------------------------------------------------------------------------

void ExcelWorksheets::sync()
{
    // Wraps only the sheets that have no wrapper yet, so references already handed out stay good.
    // With one wrapper and three sheets, indexes 1 and 2 are added. This also picks up sheets
    // added directly through workbook().
    xls::Workbook& wb = book_->book_;
    for (int i = int(sheets_.size()); i < wb.sheetCount(); ++i)
        sheets_.push_back(std::unique_ptr<ExcelWorksheet>(new ExcelWorksheet(book_, &wb.sheet(i))));
}

int ExcelWorksheets::Count() const
{
    book_->checkUsable();
    // Asks the underlying workbook, since the wrappers may lag behind until the next sync().
    return book_->book_.sheetCount();
}

ExcelWorksheet& ExcelWorksheets::Item(int index)
{
    book_->checkUsable();
    sync();
    if (index < 1 || index > int(sheets_.size()))
        throw EOleException(QStringLiteral("Worksheets(%1): the workbook has %2 worksheets").arg(index).arg(sheets_.size()));
    return *sheets_[std::size_t(index - 1)];
}

ExcelWorksheet& ExcelWorksheets::Add()
{
    book_->checkUsable();
    book_->book_.addSheet();
    sync();
    return *sheets_.back();
}

// sync() reads book_, which is declared before worksheets_ and so is already built here.
ExcelWorkbook::ExcelWorkbook(ExcelApplication* app) : app_(app), worksheets_(this) { worksheets_.sync(); }

void ExcelWorkbook::checkUsable() const
{
    // Tested first because Quit() also marks the workbooks closed; the error then names the
    // application as the cause.
    app_->checkRunning();
    if (closed_)
        throw EOleException(QStringLiteral("The workbook has been closed"));
}

void ExcelWorkbook::SaveAs(const QString& fileName)
{
    checkUsable();
    book_.saveAs(fileName);
}

void ExcelWorkbook::Close()
{
    checkUsable();
    auto& open = app_->workbooks_.books_;
    const auto it = std::find_if(open.begin(), open.end(), [this](const auto& b) { return b.get() == this; });
    closed_ = true;
    if (it != open.end()) {
        // Ownership moves out before the erase. Otherwise erasing would destroy this workbook
        // while its own method is running.
        app_->closed_.push_back(std::move(*it));
        open.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------------

int ExcelWorkbooks::Count() const
{
    app_->checkRunning();
    return int(books_.size());
}

ExcelWorkbook& ExcelWorkbooks::Add(int Template)
{
    app_->checkRunning();
    if (Template != xlWBATWorksheet)
        throw EOleException(
            QStringLiteral("Workbooks.Add: template %1 is not available; only the worksheet template (%2) is").arg(Template).arg(xlWBATWorksheet));
    // Held by pointer, so references returned by Add() and Item() survive growth of the list. The
    // constructor is private, which rules out std::make_unique.
    books_.push_back(std::unique_ptr<ExcelWorkbook>(new ExcelWorkbook(app_)));
    return *books_.back();
}

ExcelWorkbook& ExcelWorkbooks::Item(int index)
{
    app_->checkRunning();
    if (index < 1 || index > int(books_.size()))
        throw EOleException(QStringLiteral("Workbooks(%1): %2 workbooks are open").arg(index).arg(books_.size()));
    // Positions shift when a workbook closes: after closing the first of two, the second becomes
    // Item(1).
    return *books_[std::size_t(index - 1)];
}

std::unique_ptr<ExcelApplication> ExcelApplication::create(const sys::TFormatSettings& formatSettings)
{
    return std::unique_ptr<ExcelApplication>(new ExcelApplication(formatSettings));
}

ExcelApplication::ExcelApplication(const sys::TFormatSettings& formatSettings) : formatSettings_(formatSettings), workbooks_(this) { }

ExcelApplication::~ExcelApplication() = default;

void ExcelApplication::checkRunning() const
{
    if (quit_)
        throw quitError();
}

ExcelWorkbooks& ExcelApplication::Workbooks()
{
    checkRunning();
    return workbooks_;
}

void ExcelApplication::Quit()
{
    if (quit_)
        return; // a second Quit, typically from clean-up code, has nothing left to end
    // Each workbook is marked closed and handed to the keeping list; the clear() below then drops
    // only the emptied pointers.
    for (auto& b : workbooks_.books_) {
        b->closed_ = true;
        closed_.push_back(std::move(b));
    }
    workbooks_.books_.clear();
    quit_ = true;
}

} // namespace office
