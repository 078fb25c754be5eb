// Reading saved workbooks back with readers we did not write: xlsx2csv for what a user sees, and the
// raw sheet XML (through Python's zip reader, which xlsx2csv itself runs on) for how a cell is typed.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <ostream>
#include <vector>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace xlstest {

using Rows = std::vector<QStringList>;

// Runs xlsx2csv with the arguments; fails the test when it does not run or exits non-zero.
QString xlsx2csv(const QStringList& args);
// Names of the workbook's sheets, in order (xlsx2csv -a).
QStringList sheetNames(const QString& file);
// One sheet (1-based) as rows of fields; extraArgs go before the file name (e.g. a date format).
Rows sheetRows(const QString& file, int sheet, const QStringList& extraArgs = {});

// A member of the .xlsx package, e.g. "xl/worksheets/sheet1.xml".
QString packageMember(const QString& file, const QString& member);
// How each cell of a sheet is stored: 'n' number, 's' text, 'b' boolean; keyed by "A1" references.
std::map<QString, char> cellKinds(const QString& sheetXml);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace xlstest
