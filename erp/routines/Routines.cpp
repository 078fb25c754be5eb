// The ERP database's own routines, as a SQLite loadable extension: the engine's SQLite driver loads it on
// every connection to an ERP database. Names are "schema__package__routine" (the engine maps the ERP's
// dotted names onto them). Session state (user, current company, role, national-language settings) lives
// per connection here.
//
// Settings (environment):
//   ERP_DB_ROLE_PASSWORD  password of the role QORVA_USER; when unset the role cannot be enabled.
//   ERP_DB_PASSWORD       when set, the password every login must give.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Session {
    sqlite3* db = nullptr;
    // Names this connection's rows of the session parameter table. Random, so that no other connection,
    // in this process or another, now or later, takes the same one.
    sqlite3_int64 id = 0;
    std::string user;
    std::optional<double> company;
    bool roleEnabled = false;
    bool nlsSet = false;
    std::map<std::string, sqlite3_stmt*> statements;

    sqlite3_stmt* prepare(const char* sql)
    {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return nullptr;
        statements.emplace(sql, st);
        return st;
    }
    void finalizeAll()
    {
        for (auto& [sql, st] : statements)
            sqlite3_finalize(st);
        statements.clear();
    }
};

Session* session(sqlite3_context* ctx) { return static_cast<Session*>(sqlite3_user_data(ctx)); }

void fail(sqlite3_context* ctx, const std::string& msg) { sqlite3_result_error(ctx, msg.c_str(), -1); }

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string text(sqlite3_value* v)
{
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_value_bytes(v))) : std::string();
}

// Runs a one-value query with the given arguments bound in order; copies its first value to the result,
// or `fallback` when there is no row. Returns false (with the error set) on failure.
bool scalar(sqlite3_context* ctx, const char* sql, int argc, sqlite3_value** argv, bool nullWhenNoRow, double fallback = 0)
{
    Session* s = session(ctx);
    sqlite3_stmt* st = s->prepare(sql);
    if (!st) {
        fail(ctx, sqlite3_errmsg(s->db));
        return false;
    }
    for (int i = 0; i < argc; ++i)
        sqlite3_bind_value(st, i + 1, argv[i]);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
    else if (rc == SQLITE_DONE)
        nullWhenNoRow ? sqlite3_result_null(ctx) : sqlite3_result_double(ctx, fallback);
    else {
        fail(ctx, sqlite3_errmsg(s->db));
        sqlite3_reset(st);
        return false;
    }
    sqlite3_reset(st);
    return true;
}

bool execute(sqlite3_context* ctx, const char* sql)
{
    Session* s = session(ctx);
    char* err = nullptr;
    if (sqlite3_exec(s->db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        fail(ctx, err ? err : "error");
        sqlite3_free(err);
        return false;
    }
    return true;
}

void dropEndedSessions(Session* s);

void sessionLogin(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* required = std::getenv("ERP_DB_PASSWORD");
    if (required && *required && text(argv[1]) != required) {
        fail(ctx, "ORA-01017: invalid username/password; logon denied");
        return;
    }
    session(ctx)->user = text(argv[0]);
    dropEndedSessions(session(ctx));
    sqlite3_result_int(ctx, 1);
}

// The rows a session wrote and nobody read end with it. Looked for first, so that a session without rows
// (nearly every one) never waits for the write lock on its way out.
void dropSessionRows(Session* s)
{
    sqlite3_stmt* any = s->prepare("SELECT 1 FROM qorva.qorva_session_row WHERE session = ?1 LIMIT 1");
    if (!any)
        return; // a database made before the table was per session
    sqlite3_bind_int64(any, 1, s->id);
    const bool found = sqlite3_step(any) == SQLITE_ROW;
    sqlite3_reset(any);
    if (!found)
        return;
    if (sqlite3_stmt* del = s->prepare("DELETE FROM qorva.qorva_session_row WHERE session = ?1")) {
        sqlite3_bind_int64(del, 1, s->id);
        sqlite3_step(del);
        sqlite3_reset(del);
    }
}

// The process that writes a session's rows, as "host pid start": the start time (in clock ticks since
// boot, from /proc) tells a process from a later one that took its number.
std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    std::string h = name;
    for (char& c : h)
        if (c == ' ')
            c = '_';
    return h;
}

// The start time of a running process, when /proc tells it. `gone` is set when no process has that number.
std::optional<std::string> processStart(long pid, bool& gone)
{
    gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    if (gone)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in)
        return std::nullopt;
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold blanks and parentheses: the fields follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i)
        if (i == 22)
            return field;
    return std::nullopt;
}

std::string ownerOfThisProcess()
{
    bool gone = false;
    return hostName() + ' ' + std::to_string(::getpid()) + ' ' + processStart(::getpid(), gone).value_or("0");
}

void sessionOwner(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Looked up on every call: a process forked after the connection was made is another writer.
    static thread_local pid_t cachedPid = 0;
    static thread_local std::string cached;
    if (cachedPid != ::getpid()) {
        cached = ownerOfThisProcess();
        cachedPid = ::getpid();
    }
    sqlite3_result_text(ctx, cached.c_str(), int(cached.size()), SQLITE_TRANSIENT);
}

// True when the process that `owner` names ran on this host and has ended. A process of another host
// cannot be seen from here, and a number in use may still be the writer: those rows stay.
bool ownerEnded(const std::string& owner)
{
    std::istringstream in(owner);
    std::string host, start;
    long pid = 0;
    if (!(in >> host >> pid >> start) || host != hostName() || pid <= 0)
        return false;
    bool gone = false;
    const std::optional<std::string> now = processStart(pid, gone);
    return gone || (now && start != "0" && *now != start);
}

// The rows of sessions whose process ended without their logout (killed, crashed): nobody else will
// ever remove them. Run at each login; it only reads while there is nothing to remove, and a database
// that is busy, or made before rows had owners, is left for a later login.
void dropEndedSessions(Session* s)
{
    sqlite3_stmt* list = s->prepare("SELECT DISTINCT session, owner FROM qorva.qorva_session_row WHERE session <> ?1 AND owner IS NOT NULL");
    if (!list)
        return;
    sqlite3_bind_int64(list, 1, s->id);
    std::vector<std::pair<sqlite3_int64, std::string>> ended;
    while (sqlite3_step(list) == SQLITE_ROW) {
        const unsigned char* owner = sqlite3_column_text(list, 1);
        if (owner && ownerEnded(reinterpret_cast<const char*>(owner)))
            ended.emplace_back(sqlite3_column_int64(list, 0), reinterpret_cast<const char*>(owner));
    }
    sqlite3_reset(list);
    sqlite3_stmt* del = ended.empty() ? nullptr : s->prepare("DELETE FROM qorva.qorva_session_row WHERE session = ?1 AND owner = ?2");
    for (const auto& [id, owner] : ended) {
        if (!del)
            break;
        sqlite3_bind_int64(del, 1, id);
        sqlite3_bind_text(del, 2, owner.c_str(), int(owner.size()), SQLITE_TRANSIENT);
        sqlite3_step(del);
        sqlite3_reset(del);
    }
}

void sessionLogout(sqlite3_context* ctx, int, sqlite3_value**)
{
    dropSessionRows(session(ctx));
    session(ctx)->finalizeAll();
    sqlite3_result_int(ctx, 1);
}

void sessionId(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int64(ctx, session(ctx)->id); }

void setRole(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const std::string role = text(argv[0]);
    if (upper(role) != "QORVA_USER") {
        fail(ctx, "ORA-01924: role '" + role + "' not granted or does not exist");
        return;
    }
    const char* password = std::getenv("ERP_DB_ROLE_PASSWORD");
    // The password is compared as given, every character and its case: it is data, not a name.
    if (!password || !*password || text(argv[1]) != password) {
        fail(ctx, "ORA-01979: missing or invalid password for role '" + role + "'");
        return;
    }
    session(ctx)->roleEnabled = true;
    sqlite3_result_null(ctx);
}

void setNls(sqlite3_context* ctx, int, sqlite3_value**)
{
    session(ctx)->nlsSet = true;
    sqlite3_result_null(ctx);
}

void getEmpresa(sqlite3_context* ctx, int, sqlite3_value**)
{
    const auto& c = session(ctx)->company;
    if (!c)
        sqlite3_result_null(ctx);
    else if (*c == std::floor(*c))
        sqlite3_result_int64(ctx, sqlite3_int64(*c));
    else
        sqlite3_result_double(ctx, *c);
}

void setEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        session(ctx)->company.reset();
    else
        session(ctx)->company = sqlite3_value_double(argv[0]);
    sqlite3_result_null(ctx);
}

void permissaoEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Session* s = session(ctx);
    sqlite3_stmt* st = s->prepare("SELECT 1 FROM qorva.usuario_empresa WHERE upper(usuario) = upper(?1) AND codigo_empresa = ?2");
    if (!st) {
        fail(ctx, sqlite3_errmsg(s->db));
        return;
    }
    sqlite3_bind_text(st, 1, s->user.c_str(), int(s->user.size()), SQLITE_TRANSIENT);
    sqlite3_bind_value(st, 2, argv[0]);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail(ctx, sqlite3_errmsg(s->db));
        return;
    }
    sqlite3_result_int(ctx, rc == SQLITE_ROW ? 1 : 0);
}

void pesoVivoLote(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    scalar(ctx, "SELECT coalesce(sum(peso_vivo), 0) FROM qorva_pec.animal_abate WHERE id_lote_abate = ?1 AND sexo = ?2", argc, argv, false);
}

void pesoCarcacaLote(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    scalar(ctx, "SELECT coalesce(sum(peso_carcaca), 0) FROM qorva_pec.animal_abate WHERE id_lote_abate = ?1 AND sexo = ?2", argc, argv, false);
}

void aliquotaFunrural(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    scalar(ctx,
        "SELECT p.aliquota_funrural FROM qorva_pec.ordem_compra_gado o"
        " JOIN qorva_pec.parametros p ON p.codigo_empresa = o.codigo_empresa WHERE o.id_ordem_compra_gado = ?1",
        argc, argv, true);
}

void valorFundesaCabeca(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    scalar(ctx,
        "SELECT f.valor_cabeca FROM qorva_pec.ordem_compra_gado o"
        " JOIN qorva_pec.fundesa_especie f ON f.codigo_empresa = o.codigo_empresa AND f.id_especie_gado = ?2"
        " WHERE o.id_ordem_compra_gado = ?1",
        argc, argv, true);
}

void mensagemErro(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    Session* s = session(ctx);
    sqlite3_stmt* st = s->prepare("SELECT mensagem FROM qorva.mensagem_erro WHERE padrao <> '' AND instr(?1, padrao) > 0 ORDER BY prioridade LIMIT 1");
    if (!st) {
        fail(ctx, sqlite3_errmsg(s->db));
        return;
    }
    sqlite3_bind_value(st, 1, argv[0]);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
    else if (rc == SQLITE_DONE)
        sqlite3_result_value(ctx, argv[0]);
    else
        fail(ctx, sqlite3_errmsg(s->db));
    sqlite3_reset(st);
}

void gravaInconsistencia(sqlite3_context* ctx, int, sqlite3_value**)
{
    if (execute(ctx,
            "INSERT INTO qorva_fis.inconsistencia_contabilizacao"
            " (codigo_empresa, data, chave, especie, documento, descricao_erro)"
            " SELECT codigo_empresa, data, chave, especie, documento, descricao_erro FROM qorva_fis.inconsistencia_pendente"))
        sqlite3_result_null(ctx);
}

void zeraInconsistencia(sqlite3_context* ctx, int, sqlite3_value**)
{
    if (execute(ctx, "DELETE FROM qorva_fis.inconsistencia_pendente"))
        sqlite3_result_null(ctx);
}

struct Routine {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    // Called by the schema's own views and triggers: harmless, so allowed there whatever the trust setting.
    int flags = 0;
};

const Routine kRoutines[] = {
    {"session_login", 2, sessionLogin},
    {"session_logout", 0, sessionLogout},
    {"session_id", 0, sessionId, SQLITE_INNOCUOUS},
    {"session_owner", 0, sessionOwner, SQLITE_INNOCUOUS},
    {"set_role", 2, setRole},
    {"qorva__set_nls_parameters", 0, setNls},
    {"qorva__pkg_qorva__get_empresa", 0, getEmpresa},
    {"qorva__pkg_qorva__set_empresa", 1, setEmpresa},
    {"qorva__permissao_empresa", 1, permissaoEmpresa},
    {"qorva_pec__pkg_lote_abate__peso_vivo_lote", 2, pesoVivoLote},
    {"qorva_pec__pkg_lote_abate__peso_carcaca_lote", 2, pesoCarcacaLote},
    {"qorva_pec__pkg_parametros__aliquta_funrural_pecuarista", 1, aliquotaFunrural},
    {"qorva_pec__pkg_parametros__valor_fundesa_cabeca", 2, valorFundesaCabeca},
    {"qorva__pkg_erro__mensagem_erro", 1, mensagemErro},
    {"qorva_fis__pkg_inconsistencia_contabil__grava_inconsistencia", 0, gravaInconsistencia},
    {"qorva_fis__pkg_inconsistencia_contabil__zera_inconsistencia", 0, zeraInconsistencia},
};

} // namespace

void destroySession(void* p) { delete static_cast<Session*>(p); }

extern "C" __attribute__((visibility("default"))) int erp_routines_init(sqlite3* db, char** errmsg, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    auto* s = new Session;
    s->db = db;
    while (s->id <= 0) {
        sqlite3_randomness(sizeof s->id, &s->id);
        s->id &= 0x7fffffffffffffffLL; // positive: easy to read in the sqlite3 shell
    }
    bool first = true;
    for (const Routine& r : kRoutines) {
        // The session is freed with the last routine that refers to it (the first one registered owns it).
        const int rc = sqlite3_create_function_v2(db, r.name, r.args, SQLITE_UTF8 | r.flags, s, r.fn, nullptr, nullptr, first ? &destroySession : nullptr);
        if (rc != SQLITE_OK) {
            if (errmsg)
                *errmsg = sqlite3_mprintf("cannot register %s", r.name);
            return rc;
        }
        first = false;
    }
    return SQLITE_OK;
}
