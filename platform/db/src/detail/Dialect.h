// Adaptation of the ERP's SQL dialect to SQLite, at token level: literals, quoted identifiers and comments
// are never touched; a listed set of idioms is rewritten; anything else that SQLite would misread is
// refused with an error naming the construct.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace bde::detail {

struct AdaptedStatement {
    QString sql;              // SQLite text, parameters as ?1, ?2, ...
    QStringList paramNames;   // name of ?1, ?2, ... (one entry per distinct name, in order of appearance)
};

struct Adapted {
    std::vector<AdaptedStatement> statements; // more than one for an anonymous block
    bool isBlock = false;
    QSet<QString> quotedIdentifiers; // column names written as "quoted" identifiers keep their case
};

// isRoutine: whether a mangled routine name ("schema__package__routine") is a function of the database.
Adapted adaptStatement(const QString& sql, const std::function<bool(const QString&)>& isRoutine);

// "qorva_pec.pkg_lote_abate.peso_vivo_lote" -> "qorva_pec__pkg_lote_abate__peso_vivo_lote"
QString mangleRoutineName(const QStringList& parts);

} // namespace bde::detail
