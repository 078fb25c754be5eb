// The ERP dialect adapter on arbitrary text: it must never crash, refuse only with EDatabaseError, give the
// same text twice for the same input, and what it accepts must be whole statements for the engine: each
// adapted statement prepares (on an in-memory copy of the ERP's schemas, never run) without text left over
// and with no parameter markers but its own ?1..?n.
#include "Schema.h"
#include "bde/Db.h"
#include "detail/Dialect.h"

#include <QSet>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

#include "detail/DialectFunctions.inc"

namespace {

void stub(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

// The routines an ERP database offers, as the engine sees them (mangled names), with stand-ins that do nothing.
const QSet<QString>& routines()
{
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
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK || registerDialectFunctions(d) != SQLITE_OK)
            std::abort();
        for (const char* name : {"sysdate", "user_name"})
            sqlite3_create_function_v2(d, name, 0, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
        for (const QString& r : routines())
            sqlite3_create_function_v2(d, r.toUtf8().constData(), -1, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
        sqlite3_exec(d, "CREATE TEMP TABLE dual(dummy TEXT)", nullptr, nullptr, nullptr);
        for (const QString& schema : erp::schemaNames()) {
            const QString attach = QStringLiteral("ATTACH ':memory:' AS %1").arg(schema);
            const QString ddl = erp::schemaDdl(schema).replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE %1.").arg(schema))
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
    const char* end = text.constData() + text.size();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK || !stmt)
        return; // the engine refuses it: nothing runs
    const int markers = sqlite3_bind_parameter_count(stmt);
    sqlite3_finalize(stmt);
    if (markers != st.paramNames.size())
        finding("parameter markers other than the adapter's own", st.sql);
    while (tail < end) {
        sqlite3_stmt* extra = nullptr;
        const char* next = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, int(end - tail), &extra, &next);
        if (extra) {
            sqlite3_finalize(extra);
            finding("a second statement after the adapted one", st.sql);
        }
        if (rc != SQLITE_OK || !next || next <= tail)
            finding("text the engine would not read after the adapted statement", st.sql);
        tail = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    auto isRoutine = [](const QString& name) { return routines().contains(name); };
    bde::detail::Adapted first, second;
    try {
        first = bde::detail::adaptStatement(sql, isRoutine);
    } catch (const bde::EDatabaseError&) {
        return 0; // refused, with the engine's kind of error
    }
    second = bde::detail::adaptStatement(sql, isRoutine);
    if (first.isBlock != second.isBlock || first.statements.size() != second.statements.size() || first.quotedIdentifiers != second.quotedIdentifiers)
        finding("two adaptations of one text differ", sql);
    for (size_t i = 0; i < first.statements.size(); ++i) {
        if (first.statements[i].sql != second.statements[i].sql || first.statements[i].paramNames != second.statements[i].paramNames)
            finding("two adaptations of one text differ", sql);
        check(first.statements[i]);
    }
    return 0;
}
