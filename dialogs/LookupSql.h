// The statement of a lookup: the caller's SQL wrapped with markers where the search condition and the
// ordering go, the search condition itself (the typed value always a bound parameter), and the value the
// lookup returns from the chosen row.
#pragma once

#include "bde/Db.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace pesquisa {

extern const QString kWhereMarker; // "/* Clausula WHERE */"
extern const QString kOrderByMarker; // "/* Clausula ORDER BY */"
// The bound parameter that carries the search value.
extern const QString kSearchParam;

// A name from data written as an identifier: in double quotes, embedded double quotes doubled.
QString quoteIdentifier(const QString& name);
// Index of the last line holding the text, or -1.
int lastLineContaining(const QStringList& lines, const QString& text);
// The wrapper around the caller's statement, with the two markers and an optional first ordering.
QStringList wrappedStatement(const QString& sql, const QString& orderField);

// What follows the column expression in the search condition, and the value bound to kSearchParam.
struct Predicate {
    QString comparison; // e.g. "LIKE :pesquisa_valor"
    QString value; // e.g. "ABC%"
};
// The value is trimmed first. Throws sys::Exception for a comparison name it does not know.
Predicate predicate(const QString& operador, const QString& valor);

enum class CaseMode { Upper, Lower, Identical };
// The statement with its search condition replaced (the lines between the markers) by
// "WHERE <column expression> <predicate>"; returns the value to bind to kSearchParam.
QStringList withSearch(const QStringList& lines, const QString& column, CaseMode mode, const QString& operador, const QString& text, QString& boundValue);
// The statement with everything from the ORDER BY marker on replaced by an ordering on the column.
QStringList withOrder(const QStringList& lines, const QString& column);

// The value of the 1-based column of the current row; Null when there is no current row or the value is
// null. Throws sys::Exception when the query has no such column.
QVariant resultValue(bde::TQuery& query, int resultField);

} // namespace pesquisa
