// The ERP dialect adapter on arbitrary text: it must never crash, refuse only with EDatabaseError, give the
// same text twice for the same input, and what it accepts must be whole statements for the engine: each
// adapted statement prepares (on an in-memory copy of the ERP's schemas, never run) without text left over
// and with no parameter markers but its own ?1..?n. For PostgreSQL, whose parser is not at hand here, the
// adapted text is read with the server's lexical rules: one statement, literals and comments closed where
// the server closes them, parameters only $1..$n, and a role's password never in the text.
#include "Schema.h"
#include "bde/Db.h"
#include "detail/Dialect.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

#include "detail/DialectFunctions.inc"

namespace {

// Statements are prepared and never stepped, so a function only has to exist under its name; what
// it returns does not matter.
void stub(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

// The routines an ERP database offers, as the engine sees them (mangled names), with stand-ins that do nothing.
const QSet<QString>& routines()
{
    // One list serves both engines: database() registers these names as functions, isRoutine looks
    // them up directly, and postgresRoutine looks them up after mangling. A name added here is
    // therefore known to all three.
    static const QSet<QString> names = {
        QStringLiteral("set_role"),
        QStringLiteral("qorva__set_nls_parameters"),
        QStringLiteral("qorva__pkg_qorva__get_empresa"),
        QStringLiteral("qorva__pkg_qorva__set_empresa"),
        QStringLiteral("qorva__permissao_empresa"),
        QStringLiteral("qorva_pec__pkg_lote_abate__peso_vivo_lote"),
        QStringLiteral("qorva_pec__pkg_lote_abate__peso_carcaca_lote"),
        QStringLiteral("qorva_pec__pkg_parametros__aliquta_funrural_pecuarista"),
        QStringLiteral("qorva_pec__pkg_parametros__valor_fundesa_cabeca"),
        QStringLiteral("qorva__pkg_erro__mensagem_erro"),
        QStringLiteral("qorva_fis__pkg_inconsistencia_contabil__grava_inconsistencia"),
        QStringLiteral("qorva_fis__pkg_inconsistencia_contabil__zera_inconsistencia"),
    };
    return names;
}

sqlite3* database()
{
    // Built on the first call and kept for the whole run, since attaching the schemas again for
    // each input would be slow. Nothing prepared on it is run, so inputs leave no data behind for
    // later ones.
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK || registerDialectFunctions(d) != SQLITE_OK)
            std::abort();
        for (const char* name : {"sysdate", "user_name"})
            sqlite3_create_function_v2(d, name, 0, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
        // An argument count of -1 accepts any number of arguments, so a call is not refused for
        // how many it passes.
        for (const QString& r : routines())
            sqlite3_create_function_v2(d, r.toUtf8().constData(), -1, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
        // A temporary table is found without a schema name, so a plain FROM dual resolves.
        sqlite3_exec(d, "CREATE TEMP TABLE dual(dummy TEXT)", nullptr, nullptr, nullptr);
        for (const QString& schema : erp::schemaNames()) {
            const QString attach = QStringLiteral("ATTACH ':memory:' AS %1").arg(schema);
            // Each schema becomes an attached database, and its tables must name it or they would
            // be created in main: for a schema s, "CREATE TABLE t" becomes "CREATE TABLE s.t". The
            // three replacements do not overlap, because "CREATE INDEX " does not occur inside
            // "CREATE UNIQUE INDEX ".
            const QString ddl = erp::schemaDdl(schema)
                                    .replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE %1.").arg(schema))
                                    .replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX %1.").arg(schema))
                                    .replace(QStringLiteral("CREATE UNIQUE INDEX "), QStringLiteral("CREATE UNIQUE INDEX %1.").arg(schema));
            // Tables that do not come about only make fewer statements prepare.
            if (sqlite3_exec(d, attach.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                sqlite3_exec(d, ddl.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
        return d;
    }();
    return db;
}

// The routines as a PostgreSQL ERP database names them.
QString postgresRoutine(const QStringList& parts)
{
    // The lookup uses the mangled name, while the result is the PostgreSQL spelling. A name of one
    // part gets the public schema in front, which is the form the SET ROLE pattern in
    // checkPostgres expects. An unknown routine gives a null string.
    QString name = bde::detail::postgresRoutineName(parts);
    QString mangled = bde::detail::mangleRoutineName(parts);
    if (parts.size() == 1)
        name.prepend(QLatin1String("public."));
    return routines().contains(mangled) ? name : QString();
}

// Aborting is what makes the fuzzer record the input as a failure. The callers rely on this not
// returning: the scanning loops would otherwise read past the end of the text.
[[noreturn]] void finding(const char* what, const QString& sql)
{
    std::fprintf(stderr, "dialect: %s\n%s\n", what, sql.toUtf8().constData());
    std::abort();
}

// Prepares one adapted statement without running it; accepted text must be whole.
void check(const bde::detail::AdaptedStatement& st)
{
    sqlite3* db = database();
    const QByteArray text = st.sql.toUtf8();
    // Both end and tail point into the buffer of text, which must stay alive and unchanged until
    // the loop below is done.
    const char* end = text.constData() + text.size();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Compiles the first statement only and leaves tail just behind it. A null statement without
    // an error means the text held nothing but blanks or comments.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK || !stmt)
        return; // the engine refuses it: nothing runs
    // This is the highest parameter index, not the number of markers: ?1 used twice counts as 1,
    // while a lone ?5 counts as 5. A stray named marker takes an index of its own and raises the
    // count too.
    const int markers = sqlite3_bind_parameter_count(stmt);
    sqlite3_finalize(stmt);
    if (markers != st.paramNames.size())
        finding("parameter markers other than the adapter's own", st.sql);
    // Blanks and comments may follow the statement: they prepare to a null statement and move tail
    // on. With "SELECT 1; SELECT 2" the second round yields a real statement, which is a finding.
    while (tail < end) {
        sqlite3_stmt* extra = nullptr;
        const char* next = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, int(end - tail), &extra, &next);
        if (extra) {
            sqlite3_finalize(extra);
            finding("a second statement after the adapted one", st.sql);
        }
        // Requiring next to move forward also guarantees that the loop ends.
        if (rc != SQLITE_OK || !next || next <= tail)
            finding("text the engine would not read after the adapted statement", st.sql);
        tail = next;
    }
}

// The dollar sign belongs here because PostgreSQL allows it inside an identifier, though not as
// its first character.
bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Reads an adapted statement as PostgreSQL's lexer does (standard_conforming_strings on).
void checkPostgres(const bde::detail::AdaptedStatement& st)
{
    const QString& s = st.sql;
    const int n = int(s.size());
    int maxParam = 0;
    QSet<int> seen;
    for (int i = 0; i < n;) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // In an E'...' literal a backslash can escape the quote, which the scan below does not
            // follow, so such literals are rejected outright. The e must stand alone: in name'x'
            // it is the end of a longer word and does not count.
            if (c == QLatin1Char('\'') && i > 0 && (s[i - 1] == QLatin1Char('e') || s[i - 1] == QLatin1Char('E')) && (i < 2 || !identChar(s[i - 2])))
                finding("an escape string literal in the PostgreSQL text", s);
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    finding("a literal PostgreSQL would not close", s);
                // A doubled quote is part of the literal. In 'it''s' the pair at positions 3 and 4
                // is skipped and the quote at 6 closes it, so scanning resumes at 7.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            int depth = 1;
            i += 2;
            while (depth > 0) {
                if (i + 1 >= n)
                    finding("a comment PostgreSQL would not close", s);
                if (s[i] == QLatin1Char('/') && s[i + 1] == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (s[i] == QLatin1Char('*') && s[i + 1] == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else if (identChar(c) && c != QLatin1Char('$')) {
            // Takes the whole word, dollar signs included, so a$1 is one name and its $1 is not
            // counted as a parameter.
            while (i < n && identChar(s[i]))
                ++i;
        } else if (c == QLatin1Char('$')) {
            // Reads at most eight digits, which keeps v within an int; a ninth digit is still an
            // identifier character and so ends in the finding below. That check also rejects $1a
            // and the dollar quotes $$ and $tag$, which have no digit after the sign.
            int j = i + 1, v = 0;
            while (j < n && s[j].isDigit() && j - i < 9)
                v = v * 10 + s[j++].digitValue();
            if (j == i + 1 || (j < n && identChar(s[j])))
                finding("a '$' that is no parameter of the adapter's", s);
            seen.insert(v);
            maxParam = std::max(maxParam, v);
            i = j;
        } else if (c == QLatin1Char(';')) {
            // Literals and comments are consumed above, so this semicolon is a real separator.
            // Even one at the very end is a finding.
            finding("a second statement in the PostgreSQL text", s);
        } else {
            ++i;
        }
    }
    // Together these tests demand exactly the numbers 1 to n, repeats allowed. With three names,
    // $1 and $3 fail because only two numbers were seen; with two names, $0 and $2 have the right
    // count and maximum but fail on the zero.
    if (maxParam != st.paramNames.size() || seen.size() != maxParam || (maxParam > 0 && seen.contains(0)))
        finding("PostgreSQL parameters other than $1..$n of the adapter's names", s);
    if (st.hasSecret) {
        // The whole text must match: the role's name is a quoted literal whose inner quotes are
        // doubled, and the password is referred to only through a subquery on a temporary table.
        static const QRegularExpression setRole(QStringLiteral("^SELECT public\\.set_role\\('(?:[^']|'')*', \\(SELECT v FROM pg_temp\\.fretes_secret\\)\\)$"));
        if (!setRole.match(s).hasMatch() || !st.paramNames.isEmpty())
            finding("a SET ROLE that carries more than the role's name", s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // Invalid UTF-8 becomes replacement characters, so arbitrary bytes still give a usable string.
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    auto isRoutine = [](const QString& name) { return routines().contains(name); };
    bde::detail::Adapted first, second;
    // Only EDatabaseError counts as a refusal; another exception type escapes and is reported as a
    // crash.
    try {
        first = bde::detail::adaptStatement(sql, isRoutine);
    } catch (const bde::EDatabaseError&) {
        return 0; // refused, with the engine's kind of error
    }
    // Left outside the try on purpose: this text was just accepted, so a refusal now is itself a
    // difference and must surface.
    second = bde::detail::adaptStatement(sql, isRoutine);
    // The sizes are compared first because the loop below indexes both lists with one counter.
    if (first.isBlock != second.isBlock || first.statements.size() != second.statements.size() || first.quotedIdentifiers != second.quotedIdentifiers)
        finding("two adaptations of one text differ", sql);
    for (size_t i = 0; i < first.statements.size(); ++i) {
        if (first.statements[i].sql != second.statements[i].sql || first.statements[i].paramNames != second.statements[i].paramNames)
            finding("two adaptations of one text differ", sql);
        check(first.statements[i]);
    }

    // Reached only by text that the first adaptation accepted.
    bde::detail::Adapted pgFirst, pgSecond;
    try {
        pgFirst = bde::detail::adaptStatement(sql, bde::detail::Engine::Postgres, postgresRoutine);
    } catch (const bde::EDatabaseError&) {
        return 0;
    }
    pgSecond = bde::detail::adaptStatement(sql, bde::detail::Engine::Postgres, postgresRoutine);
    if (pgFirst.isBlock != pgSecond.isBlock || pgFirst.statements.size() != pgSecond.statements.size())
        finding("two PostgreSQL adaptations of one text differ", sql);
    for (size_t i = 0; i < pgFirst.statements.size(); ++i) {
        if (pgFirst.statements[i].sql != pgSecond.statements[i].sql)
            finding("two PostgreSQL adaptations of one text differ", sql);
        checkPostgres(pgFirst.statements[i]);
    }
    return 0;
}
