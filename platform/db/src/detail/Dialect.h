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

enum class Engine { Sqlite, Postgres };

struct AdaptedStatement {
    QString sql; // the engine's text, parameters as ?1, ?2, ... (SQLite) or $1, $2, ... (PostgreSQL)
    QStringList paramNames; // name of parameter 1, 2, ... (one entry per distinct name, in order of appearance)
    // A role's password on PostgreSQL: the server logs statements and their bound values, so the password
    // reaches it apart (the driver stores it in the session's table pg_temp.fretes_secret, which the
    // statement reads). It comes from the parameter secretParam, or is secretValue as written in the text;
    // secretRole is the role it enables.
    bool hasSecret = false;
    QString secretRole;
    QString secretParam;
    QString secretValue;
};

struct Adapted {
    std::vector<AdaptedStatement> statements; // more than one for an anonymous block
    bool isBlock = false;
    QSet<QString> quotedIdentifiers; // column names written as "quoted" identifiers keep their case
};

// isRoutine: whether a mangled routine name ("schema__package__routine") is a function of the database.
Adapted adaptStatement(const QString& sql, const std::function<bool(const QString&)>& isRoutine);

// The name the engine calls for the ERP routine written as `parts` (schema, package, routine; or schema,
// routine; or a routine alone), or an empty string when the database has no such routine.
using RoutineLookup = std::function<QString(const QStringList& parts)>;
// `clockSkew`: seconds the connection adds to the server's clock (SYSDATE), for trying the module's clock check.
Adapted adaptStatement(const QString& sql, Engine engine, const RoutineLookup& routineFor, qint64 clockSkew = 0);

// Names of the ":name" parameters in a text, in order of appearance, repeats kept, read by the same tokenizer
// as a statement (nothing inside literals, quoted names or comments, nor the second ':' of a "::" cast);
// never refuses a text, so an unterminated literal or comment hides the rest.
QStringList parameterNamesIn(const QString& sql);

// PostgreSQL's name of an ERP routine: "qorva_pec.pkg_lote_abate.peso_vivo_lote" ->
// "qorva_pec.pkg_lote_abate__peso_vivo_lote"; two parts stay as they are; lower case.
QString postgresRoutineName(const QStringList& parts);

// "qorva_pec.pkg_lote_abate.peso_vivo_lote" -> "qorva_pec__pkg_lote_abate__peso_vivo_lote"
QString mangleRoutineName(const QStringList& parts);

} // namespace bde::detail
