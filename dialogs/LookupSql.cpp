/*
 * Builds a lookup's SQL as a list of lines and edits it by looking up the marker lines.
 * wrappedStatement puts the WHERE marker ahead of the ORDER BY marker; withSearch and withOrder
 * take such a list and return a changed copy, so a new search keeps the ordering and a new
 * ordering keeps the search. Column names enter the text quoted, while the search value leaves
 * through boundValue for the caller to bind to kSearchParam.
 */
#include "dialogs/LookupSql.h"

namespace pesquisa {

const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderByMarker = QStringLiteral("/* Clausula ORDER BY */");
const QString kSearchParam = QStringLiteral("pesquisa_valor");

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int lastLineContaining(const QStringList& lines, const QString& text)
{
    // Searches from the end because the caller's own SQL stands above the markers and may hold the
    // same text.
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

QStringList wrappedStatement(const QString& sql, const QString& orderField)
{
    QStringList lines{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(")"), kWhereMarker, kOrderByMarker};
    if (!orderField.isEmpty())
        lines << QStringLiteral("ORDER BY ") + quoteIdentifier(orderField.trimmed());
    return lines;
}

Predicate predicate(const QString& operador, const QString& valor)
{
    const QString value = valor.trimmed();
    const QString param = QLatin1Char(':') + kSearchParam;
    // The user's % and _ keep their LIKE meaning: the pattern is only wrapped, never escaped.
    if (operador == QLatin1String("Iniciado"))
        return {QStringLiteral("LIKE ") + param, value + QLatin1Char('%')};
    if (operador == QLatin1String("Finalizado"))
        return {QStringLiteral("LIKE ") + param, QLatin1Char('%') + value};
    if (operador == QLatin1String("Contendo"))
        return {QStringLiteral("LIKE ") + param, QLatin1Char('%') + value + QLatin1Char('%')};
    // The operator is written into the SQL text itself, so only the names in this list get
    // through.
    static const QStringList comparisons{
        QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
    if (comparisons.contains(operador))
        return {operador + QLatin1Char(' ') + param, value};
    throw sys::Exception(QStringLiteral("Comparação de pesquisa desconhecida: \"%1\"").arg(operador));
}

QStringList withSearch(const QStringList& source, const QString& column, CaseMode mode, const QString& operador, const QString& text, QString& boundValue)
{
    QString expression = quoteIdentifier(column);
    QString value = text;
    switch (mode) {
    case CaseMode::Upper:
        expression = QStringLiteral("UPPER(%1)").arg(expression);
        value = value.toUpper();
        break;
    case CaseMode::Lower:
        expression = QStringLiteral("LOWER(%1)").arg(expression);
        value = value.toLower();
        break;
    case CaseMode::Identical:
        break;
    }
    const Predicate p = predicate(operador, value);

    QStringList lines = source;
    const int where = lastLineContaining(lines, kWhereMarker);
    const int orderBy = lastLineContaining(lines, kOrderByMarker);
    int at;
    if (where >= 0 && orderBy > where) {
        // Drops the marker with any earlier condition: a new search replaces the last one.
        lines.erase(lines.begin() + where, lines.begin() + orderBy);
        at = where;
    } else {
        // Without a marker pair in order, the condition goes before the ORDER BY marker, or at the
        // end.
        at = orderBy >= 0 ? orderBy : int(lines.size());
    }
    lines.insert(at, kWhereMarker);
    lines.insert(at + 1, QStringLiteral("WHERE %1 %2").arg(expression, p.comparison));
    boundValue = p.value;
    return lines;
}

QStringList withOrder(const QStringList& source, const QString& column)
{
    QStringList lines = source;
    const int orderBy = lastLineContaining(lines, kOrderByMarker);
    if (orderBy >= 0)
        lines = lines.mid(0, orderBy);
    lines << kOrderByMarker << QStringLiteral("ORDER BY ") + quoteIdentifier(column);
    return lines;
}

QVariant resultValue(bde::TQuery& query, int resultField)
{
    if (!query.Active())
        return QVariant();
    // Checked before the empty test, so a wrong column number is reported even when the search
    // found no rows.
    if (resultField < 1 || resultField > query.FieldCount())
        throw sys::Exception(QStringLiteral("A pesquisa não tem a coluna %1 (colunas: %2)").arg(resultField).arg(query.FieldCount()));
    if (query.IsEmpty() || query.Eof())
        return QVariant();
    return query.Fields(resultField - 1).AsVariant();
}

} // namespace pesquisa
