// Writing a large report workbook through the spreadsheet component, against writing the same cells
// straight with the .xlsx library (the floor), in the same run. Prints both times and their ratio.
//
//     bench-xls [rows]        (default 100000 rows of 25 columns)

#include "xls/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

namespace {

// Makes a table of typed cells in memory, then times writing it through xls::Workbook and straight
// through libxlsxwriter. kindOf decides each column's kind for makeData and for both writers, so a
// cell is read back as the type it was stored as. All three walk the cells row by row in the same
// order, which a flat vector relies on. main runs the writers in turn for three rounds and
// compares their best times.
constexpr int kColumns = 25;

// Column kinds of a typical export: codes, quantities and values, names, dates and date-times.
enum class Kind { Integer, Number, Text, Date, DateTime };
// The pattern repeats every ten columns, so column 13 is pattern[3], a Date. The 25 columns come
// to 8 texts, 7 numbers, 5 integers, 3 dates and 2 date-times.
Kind kindOf(int col)
{
    static const Kind pattern[]
        = {Kind::Integer, Kind::Text, Kind::Number, Kind::Date, Kind::Text, Kind::Number, Kind::DateTime, Kind::Text, Kind::Number, Kind::Integer};
    return pattern[col % 10];
}

using Value = std::variant<double, QString>;

// Every cell made up front, so that both runs time only the writing.
std::vector<Value> makeData(int rows)
{
    std::vector<Value> cells;
    // The default 100,000 rows make 2.5 million cells. The cast comes first so that the product is
    // computed in size_t, not int.
    cells.reserve(std::size_t(rows) * kColumns);
    const QString names[] = {QStringLiteral("Fazenda São João"), QStringLiteral("Transportadora Boi Gordo Ltda"), QStringLiteral("Frigorífico Central"),
        QStringLiteral("NF 000123/1")};
    const double firstDay = sys::toDateTime(QDate(2024, 1, 1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            switch (kindOf(c)) {
            case Kind::Integer:
                cells.emplace_back(double(r * 7 + c));
                break;
            case Kind::Number:
                cells.emplace_back(r * 1.25 + c / 8.0);
                break;
            case Kind::Text:
                // The row number at the end keeps the texts of a column different from row to row,
                // although only four names are used.
                cells.emplace_back(names[(r + c) % 4] + QLatin1Char(' ') + QString::number(r));
                break;
            case Kind::Date:
                cells.emplace_back(firstDay + r % 366);
                break;
            case Kind::DateTime:
                // The time of day is a fraction of a day, in minutes: row 720 adds 720 / 1440 =
                // 0.5, which is noon.
                cells.emplace_back(firstDay + r % 366 + (r % 1440) / 1440.0);
                break;
            }
    return cells;
}

const QString kHeader = QStringLiteral("Coluna %1");

// The clock covers filling the model as well as saving it, since a caller pays for both.
double throughModel(const std::vector<Value>& cells, int rows, const QString& path)
{
    QElapsedTimer t;
    t.start();
    xls::Workbook wb;
    xls::Worksheet& sheet = wb.sheet(0);
    sheet.setName(QStringLiteral("Relatório"));
    // An empty second sheet, matching the one straight() adds, so that both files have the same
    // shape.
    wb.addSheet();
    for (int c = 0; c < kColumns; ++c)
        sheet.setText(0, c, kHeader.arg(c + 1));
    // i runs on across rows and equals r * kColumns + c, the order in which makeData stored the
    // cells. If a kind and its stored type disagreed, std::get would throw.
    std::size_t i = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c, ++i)
            switch (kindOf(c)) {
            case Kind::Integer:
            case Kind::Number:
                sheet.setNumber(r + 1, c, std::get<double>(cells[i]));
                break;
            case Kind::Text:
                sheet.setText(r + 1, c, std::get<QString>(cells[i]));
                break;
            case Kind::Date:
                sheet.setDateTime(r + 1, c, std::get<double>(cells[i]), xls::kDateFormat);
                break;
            case Kind::DateTime:
                sheet.setDateTime(r + 1, c, std::get<double>(cells[i]), xls::kDateTimeFormat);
                break;
            }
    wb.saveAs(path);
    return t.nsecsElapsed() / 1e9;
}

double straight(const std::vector<Value>& cells, int rows, const QString& path)
{
    QElapsedTimer t;
    t.start();
    lxw_workbook_options options{};
    // Rows are flushed as later ones begin, so memory stays low but cells must be written in row
    // order, as the loops below do.
    options.constant_memory = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Relatório");
    workbook_add_worksheet(wb, "Sheet2");
    // Each format is created once and shared by its cells; the workbook owns it and frees it on
    // closing.
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), kHeader.arg(c + 1).toUtf8().constData(), nullptr);
    std::size_t i = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c, ++i) {
            const auto row = lxw_row_t(r + 1);
            const auto col = lxw_col_t(c);
            switch (kindOf(c)) {
            case Kind::Integer:
            case Kind::Number:
                worksheet_write_number(ws, row, col, std::get<double>(cells[i]), nullptr);
                break;
            case Kind::Text:
                worksheet_write_string(ws, row, col, std::get<QString>(cells[i]).toUtf8().constData(), nullptr);
                break;
            case Kind::Date:
                worksheet_write_number(ws, row, col, std::get<double>(cells[i]), date);
                break;
            case Kind::DateTime:
                worksheet_write_number(ws, row, col, std::get<double>(cells[i]), dateTime);
                break;
            }
        }
    // Closing packs the .xlsx file and frees the workbook, so it belongs in the measured time.
    if (workbook_close(wb) != LXW_NO_ERROR)
        std::fprintf(stderr, "straight write failed\n");
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max then turns that, or a negative count,
    // into one row.
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString modelPath = dir.filePath(QStringLiteral("model.xlsx"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.xlsx"));
    const std::vector<Value> cells = makeData(rows);

    // Alternate the two so that neither gets the warmer machine; keep each one's best.
    double model = 1e9, floor = 1e9;
    // The starting 1e9 loses to any real time, so the first round sets both. Each round overwrites
    // the same two files, and the sizes printed below are those of the last.
    for (int round = 0; round < 3; ++round) {
        floor = std::min(floor, straight(cells, rows, floorPath));
        model = std::min(model, throughModel(cells, rows, modelPath));
    }
    std::printf("bench-xls: %d rows x %d columns (%lld cells)\n", rows, kColumns, (long long)rows * kColumns);
    std::printf("  straight libxlsxwriter (floor): %.3f s, %lld bytes\n", floor, (long long)QFileInfo(floorPath).size());
    std::printf("  workbook model:                 %.3f s, %lld bytes\n", model, (long long)QFileInfo(modelPath).size());
    std::printf("  ratio model/floor: %.2f (target <= 1.50)\n", model / floor);
    return 0;
}
