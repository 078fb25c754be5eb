// The ERP database stand-in on PostgreSQL: the same schemas, tables and indexes as the SQLite folder, in
// one database, with numeric for the ERP's numbers and date for its dates, and the ERP's routines in
// PL/pgSQL (the four the statement calls for each lot in C, where the server can load them). Session
// state (user, current company, role, national-language settings, the id that names the session's
// parameter rows) lives in the connection's own settings (set_config(..., false)), so that two
// connections never see each other's.
#include "Pg.h"
#include "Schema.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace erp {

namespace {

// The SQLite DDL of a schema in PostgreSQL's types. The tables and indexes are the same by construction.
QString postgresDdl(const QString& schema)
{
    // Starts from the SQLite text and changes only type words, so a column added in Schema.cpp
    // reaches both engines. An unknown schema name makes schemaDdl throw before any SQL is built.
    // The schema "qorva" must not be passed: its triggers are written in SQLite's syntax, which
    // PostgreSQL does not parse.
    QString ddl = schemaDdl(schema);
    // Matches whole words in upper case only, so lower-case column names such as data or documento
    // stay as they are: "peso NUMBER NOT NULL" becomes "peso numeric NOT NULL". A type written in
    // lower case in the DDL would pass through unconverted.
    ddl.replace(QRegularExpression(QStringLiteral("\\bNUMBER\\b")), QStringLiteral("numeric"));
    ddl.replace(QRegularExpression(QStringLiteral("\\bBLOB\\b")), QStringLiteral("bytea"));
    ddl.replace(QRegularExpression(QStringLiteral("\\bDATE\\b")), QStringLiteral("date"));
    ddl.replace(QRegularExpression(QStringLiteral("\\bTEXT\\b")), QStringLiteral("text"));
    // SQLite's INTEGER holds 64 bits.
    ddl.replace(QRegularExpression(QStringLiteral("\\bINTEGER\\b")), QStringLiteral("bigint"));
    // Table names in the result carry no schema, so whoever runs it has to point search_path at
    // the right schema first, as createPostgresDatabase does.
    return ddl;
}

// The session parameter table: every session reads, writes and deletes only its own rows through the
// view, whose rows are those of session_id(); the view is updatable, and an insert takes the session's id
// from the column's default.
const char* const kQorvaSession = R"(
CREATE TABLE qorva.qorva_session_row (session bigint NOT NULL DEFAULT public.session_id(), name text NOT NULL,
  c_value text, n_value numeric);
CREATE INDEX qorva_session_row_session ON qorva.qorva_session_row(session, name);
CREATE VIEW qorva.qorva_session AS SELECT name, c_value, n_value FROM qorva.qorva_session_row
  WHERE session = public.session_id();
CREATE TABLE qorva.usuario_empresa (usuario text NOT NULL, codigo_empresa bigint NOT NULL,
  PRIMARY KEY (usuario, codigo_empresa));
CREATE TABLE qorva.mensagem_erro (prioridade bigint NOT NULL, padrao text NOT NULL, mensagem text);
-- The database's own secrets: for the role's password, the SHA-256 (verifier, hex) of the key that
-- PBKDF2-HMAC-SHA256 derives from it with the salt (hex) and iterations kept beside it. The client derives
-- the key and hands it over; the verifier alone opens nothing. No one but the owner reads the table; the
-- routines that hand out the parameters and check a key run as the owner.
CREATE TABLE qorva.erp_secret (name text PRIMARY KEY, algorithm text NOT NULL, iterations integer NOT NULL,
  salt text NOT NULL, verifier text NOT NULL);
REVOKE ALL ON qorva.erp_secret FROM PUBLIC;
)";

// The session routines, in schema public. Settings named erp.* hold the session's state; a setting made
// with set_config(..., false) lasts for the connection (and goes back with a transaction that rolls back,
// with everything else that transaction did).
const char* const kSessionRoutines = R"(
CREATE FUNCTION public.session_id() RETURNS bigint LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v text := current_setting('erp.session_id', true);
BEGIN
  -- Random, so that no other connection, now or later, takes the same one (a backend's pid comes back).
  -- The connection holds an advisory lock on its id until it ends, however it ends: the rows of an id
  -- whose lock is free belong to a session that is gone (session_drop_ended).
  IF v IS NULL OR v = '' THEN
    LOOP
      v := (1 + floor(random() * 9007199254740990))::bigint::text;
      EXIT WHEN pg_try_advisory_lock(v::bigint);
    END LOOP;
    PERFORM set_config('erp.session_id', v, false);
  END IF;
  RETURN v::bigint;
END $$;

-- Removes the rows of sessions that ended without their logout (a host killed, a connection lost):
-- nobody holds their id's lock any more. Every login calls it; it only reads while there is nothing to
-- remove, and never waits for a lock.
CREATE FUNCTION public.session_drop_ended() RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  own text := current_setting('erp.session_id', true);
  s bigint;
  n integer := 0;
BEGIN
  FOR s IN SELECT DISTINCT r.session FROM qorva.qorva_session_row r
            WHERE own IS NULL OR own = '' OR r.session <> own::bigint LOOP
    IF pg_try_advisory_lock(s) THEN
      DELETE FROM qorva.qorva_session_row WHERE session = s;
      PERFORM pg_advisory_unlock(s);
      n := n + 1;
    END IF;
  END LOOP;
  RETURN n;
END $$;

CREATE FUNCTION public.session_login(p_user text, p_password text) RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  PERFORM public.session_drop_ended();
  -- The server authenticated the connection; the login names the ERP user the session acts for.
  PERFORM set_config('erp.user', coalesce(p_user, ''), false);
  RETURN 1;
END $$;

CREATE FUNCTION public.session_logout() RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  -- The rows a session wrote and nobody read end with it.
  DELETE FROM qorva.qorva_session_row WHERE session = public.session_id();
  PERFORM set_config('erp.user', '', false);
  PERFORM set_config('erp.company', '', false);
  PERFORM set_config('erp.role', '', false);
  PERFORM set_config('erp.nls', '', false);
  RETURN 1;
END $$;

-- What a session keeps in its connection's settings beside its role (user, company, national-language
-- settings, id), as a text a client remembers so that a connection that took over from a lost one goes
-- on as the same session (session_resume). It reads the id without taking one.
CREATE FUNCTION public.session_state() RETURNS text LANGUAGE sql STABLE AS $$
  SELECT json_build_object('user', current_setting('erp.user', true), 'company', current_setting('erp.company', true),
                           'nls', current_setting('erp.nls', true), 'session_id', current_setting('erp.session_id', true))::text
$$;

-- Takes up, on a new connection, a session whose connection was lost: its settings, and its id while
-- the id's lock can be had, so that its parameter rows stay its own. The lost connection's backend may
-- not have ended yet; it is waited for up to p_wait_ms. An id another connection still holds is left to
-- it, and the session takes a new one on first use. Returns the id taken up, or null.
CREATE FUNCTION public.session_resume(p_state text, p_wait_ms integer) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
  s json := p_state::json;
  id text := s->>'session_id';
  deadline timestamptz := clock_timestamp() + make_interval(secs => greatest(coalesce(p_wait_ms, 0), 0) / 1000.0);
BEGIN
  PERFORM set_config('erp.user', coalesce(s->>'user', ''), false);
  PERFORM set_config('erp.company', coalesce(s->>'company', ''), false);
  PERFORM set_config('erp.nls', coalesce(s->>'nls', ''), false);
  IF id IS NULL OR id !~ '^[1-9][0-9]{0,17}$' THEN
    RETURN NULL;
  END IF;
  IF current_setting('erp.session_id', true) = id THEN
    RETURN id::bigint;
  END IF;
  LOOP
    IF pg_try_advisory_lock(id::bigint) THEN
      PERFORM set_config('erp.session_id', id, false);
      RETURN id::bigint;
    END IF;
    EXIT WHEN clock_timestamp() >= deadline;
    PERFORM pg_sleep(0.05);
  END LOOP;
  RETURN NULL;
END $$;

-- The ERP user of the session: the one it logged in as, or the server's own user before a login.
CREATE FUNCTION public.user_name() RETURNS text LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('erp.user', true), ''), session_user::text)
$$;

-- The enabled application role of the session, or null.
CREATE FUNCTION public.session_role() RETURNS text LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('erp.role', true), '')
$$;

-- How a client derives the key of a role's password: salts are no secret, and a role without a password
-- has no row.
CREATE FUNCTION public.role_password_kdf(p_role text) RETURNS TABLE (algorithm text, iterations integer, salt text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT s.algorithm, s.iterations, s.salt FROM qorva.erp_secret s WHERE s.name = 'role:' || upper(p_role)
$$;

-- p_key: the derived key in hex. Anything else (a password handed over as it is) matches nothing.
CREATE FUNCTION public.erp_password_matches(p_name text, p_key text) RETURNS boolean
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT coalesce(p_key ~ '^[0-9a-f]{64}$'
                  AND (SELECT s.verifier = encode(sha256(decode(p_key, 'hex')), 'hex') FROM qorva.erp_secret s WHERE s.name = p_name), false)
$$;
REVOKE ALL ON FUNCTION public.erp_password_matches(text, text) FROM PUBLIC;

CREATE FUNCTION public.set_role(p_role text, p_password text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF upper(p_role) IS DISTINCT FROM 'QORVA_USER' THEN
    RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', p_role;
  END IF;
  -- p_password is the key the client derived from the password as given, every character and its case: it
  -- is data, not a name.
  IF p_password IS NULL OR p_password = '' OR NOT public.erp_password_matches('role:QORVA_USER', p_password) THEN
    RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', p_role;
  END IF;
  PERFORM set_config('erp.role', 'QORVA_USER', false);
END $$;
)";

// The ERP's packaged routines: schema.package.routine is the function schema.package__routine.
const char* const kErpRoutines = R"(
CREATE FUNCTION qorva.set_nls_parameters() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('erp.nls', '1', false);
END $$;

CREATE FUNCTION qorva.pkg_qorva__get_empresa() RETURNS numeric LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('erp.company', true), '')::numeric
$$;

CREATE FUNCTION qorva.pkg_qorva__set_empresa(p_empresa numeric) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('erp.company', coalesce(p_empresa::text, ''), false);
END $$;

CREATE FUNCTION qorva.permissao_empresa(p_empresa numeric) RETURNS integer LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN EXISTS (SELECT 1 FROM qorva.usuario_empresa
                            WHERE upper(usuario) = upper(public.user_name()) AND codigo_empresa = p_empresa)
              THEN 1 ELSE 0 END
$$;

-- Ids arrive as numeric: compared as bigint, so that the lookups use the indexes; an id with a fraction
-- names no row.
CREATE FUNCTION qorva_pec.pkg_lote_abate__peso_vivo_lote(p_lote numeric, p_sexo text) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_lote <> trunc(p_lote) THEN RETURN 0; END IF;
  RETURN (SELECT coalesce(sum(peso_vivo), 0) FROM qorva_pec.animal_abate
           WHERE id_lote_abate = p_lote::bigint AND sexo = p_sexo);
END $$;

CREATE FUNCTION qorva_pec.pkg_lote_abate__peso_carcaca_lote(p_lote numeric, p_sexo text) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_lote <> trunc(p_lote) THEN RETURN 0; END IF;
  RETURN (SELECT coalesce(sum(peso_carcaca), 0) FROM qorva_pec.animal_abate
           WHERE id_lote_abate = p_lote::bigint AND sexo = p_sexo);
END $$;

CREATE FUNCTION qorva_pec.pkg_parametros__aliquta_funrural_pecuarista(p_ordem numeric) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_ordem <> trunc(p_ordem) THEN RETURN NULL; END IF;
  RETURN (SELECT p.aliquota_funrural FROM qorva_pec.ordem_compra_gado o
            JOIN qorva_pec.parametros p ON p.codigo_empresa = o.codigo_empresa
           WHERE o.id_ordem_compra_gado = p_ordem::bigint);
END $$;

CREATE FUNCTION qorva_pec.pkg_parametros__valor_fundesa_cabeca(p_ordem numeric, p_especie numeric) RETURNS numeric
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_ordem <> trunc(p_ordem) OR p_especie <> trunc(p_especie) THEN RETURN NULL; END IF;
  RETURN (SELECT f.valor_cabeca FROM qorva_pec.ordem_compra_gado o
            JOIN qorva_pec.fundesa_especie f ON f.codigo_empresa = o.codigo_empresa AND f.id_especie_gado = p_especie::bigint
           WHERE o.id_ordem_compra_gado = p_ordem::bigint);
END $$;

-- The first pattern found in the error gives its message, a null one included; no pattern, the error itself.
CREATE FUNCTION qorva.pkg_erro__mensagem_erro(p_erro text) RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
  v text;
BEGIN
  IF p_erro IS NULL THEN RETURN NULL; END IF;
  SELECT mensagem INTO v FROM qorva.mensagem_erro
   WHERE padrao <> '' AND strpos(p_erro, padrao) > 0 ORDER BY prioridade LIMIT 1;
  IF NOT FOUND THEN RETURN p_erro; END IF;
  RETURN v;
END $$;

CREATE FUNCTION qorva_fis.pkg_inconsistencia_contabil__grava_inconsistencia() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO qorva_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, documento, descricao_erro)
  SELECT codigo_empresa, data, chave, especie, documento, descricao_erro FROM qorva_fis.inconsistencia_pendente;
END $$;

CREATE FUNCTION qorva_fis.pkg_inconsistencia_contabil__zera_inconsistencia() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM qorva_fis.inconsistencia_pendente;
END $$;
)";

// Doubles embedded quotes, so a"b becomes "a""b". The name is copied first because replace()
// changes the string in place. A quoted identifier keeps its case, so the name has to be spelled
// exactly as the server stores it.
QString quoteIdent(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

} // namespace

// Derives the key and its verifier in memory first and then swaps the stored row in one
// transaction. A failure at any step leaves the earlier password in force. The schemas must exist
// already, since the row goes into qorva.erp_secret.
void setPostgresRolePassword(Pg& db, const QString& password)
{
    // The current recommendation for PBKDF2-HMAC-SHA256 (OWASP, 2023): about a third of a second a guess.
    constexpr int kIterations = 600'000;
    // An empty row doubles as the sign for "no password": the transaction below then deletes the
    // old row and writes none. erp_password_matches finds no verifier and returns false, so
    // set_role refuses every key.
    QByteArray row;
    if (!password.isEmpty()) {
        // The key's 32 bytes make 64 hex digits, exactly the length that the pattern in
        // erp_password_matches asks for. Changing the size here means changing the pattern there
        // and the clients that derive the key.
        unsigned char salt[16], key[32];
        // The derivation works on the UTF-8 bytes, so a client has to encode the password the same
        // way: an accented letter in another encoding gives a different key and no match.
        const QByteArray secret = password.toUtf8();
        // Both OpenSSL calls return 1 on success. The || runs the derivation only once the salt
        // has been filled, and a failure throws before the database is touched.
        if (RAND_bytes(salt, int(sizeof salt)) != 1
            || PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), salt, int(sizeof salt), kIterations, EVP_sha256(), int(sizeof key), key) != 1)
            throw std::runtime_error("the key of the role's password could not be derived");
        // Hashes the 32 raw bytes, as the SQL side does with sha256(decode(p_key, 'hex')); hashing
        // the hex text instead would never match. Both sides produce lower-case hex, so the two
        // strings compare equal.
        const QByteArray verifier = QCryptographicHash::hash(QByteArrayView(key, sizeof key), QCryptographicHash::Sha256).toHex();
        // The key itself is what enables the role, so its buffer is overwritten as soon as the
        // verifier has been taken. A plain memset on an array that is not read again may be
        // optimised away; OPENSSL_cleanse is not.
        OPENSSL_cleanse(key, sizeof key);
        // One line of COPY text: fields separated by tabs and ended by a newline, in the order of
        // the column list passed to db.copy below. Digits, hex and the fixed words hold no tab,
        // newline or backslash, so nothing needs escaping.
        row = "role:QORVA_USER\tpbkdf2-sha256\t" + QByteArray::number(kIterations) + '\t' + QByteArray(reinterpret_cast<const char*>(salt), sizeof salt).toHex()
            + '\t' + verifier + '\n';
    }
    // Neither the password nor anything derived from it is statement text or a bound value, which the
    // server's log records.
    try {
        // The delete comes first because name is the primary key: the new row would collide with
        // the old one. Other sessions go on seeing the old row until COMMIT, so there is no moment
        // at which a role with a password appears to have none.
        db.exec(QStringLiteral("BEGIN; DELETE FROM qorva.erp_secret WHERE name = 'role:QORVA_USER'"));
        if (!row.isEmpty())
            db.copy(QStringLiteral("qorva.erp_secret (name, algorithm, iterations, salt, verifier)"), row);
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Goes to libpq directly, since db.exec could throw here and hide the first error. The
        // result of ROLLBACK is not examined, only freed; PQclear accepts a null one, which PQexec
        // may return when the connection is gone.
        PQclear(PQexec(db.handle(), "ROLLBACK"));
        // Passes on the original exception, now that the connection is out of the failed
        // transaction.
        throw;
    }
}

namespace {

// Makes an SQL string literal by doubling single quotes: it's becomes 'it''s'. Backslashes pass
// through unchanged, which PostgreSQL reads literally under standard_conforming_strings, its
// default.
QString quoteLiteral(const QString& text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); }

// The library of the lot and parameter routines in C: ERP_PG_ROUTINES, else beside this program's own
// libraries; empty when there is none.
QString compiledRoutinesLibrary()
{
    // A variable that is set decides alone: if its file does not exist the result is empty, with
    // no fallback to the default place. Naming a missing file therefore keeps the PL/pgSQL
    // routines. Unset and empty count the same. The path is made absolute because the server
    // process opens it, from a working directory of its own.
    if (const QString given = qEnvironmentVariable("ERP_PG_ROUTINES"); !given.isEmpty())
        return QFileInfo::exists(given) ? QFileInfo(given).canonicalFilePath() : QString();
    // dladdr, given the address of this very function, tells which executable or shared library
    // contains it. That finds the install folder without relying on the current directory. It
    // returns 0 when the address belongs to no loaded object.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&compiledRoutinesLibrary), &info) || !info.dli_fname)
        return QString();
    // Climbing one level and entering lib works from a program and from a library alike:
    // /opt/erp/bin/tool and /opt/erp/lib/libx.so both lead to /opt/erp/lib/liberp_pg_routines.so
    // once canonicalFilePath has removed the "..".
    const QString path = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/../lib/liberp_pg_routines.so");
    return QFileInfo::exists(path) ? QFileInfo(path).canonicalFilePath() : QString();
}

// The statement calls the lot and parameter routines once for each lot: in PL/pgSQL each call starts the
// executor anew, which took most of the statement's time. Where the server can load this build's library
// (a server on this machine, a superuser creating the schema), they are replaced by the library's, which
// answer the same. Otherwise the PL/pgSQL ones stay, and a warning says why.
void useCompiledRoutines(Pg& db)
{
    // Must run after the PL/pgSQL versions are committed: those are what remains when anything
    // here fails.
    const QString library = compiledRoutinesLibrary();
    // Having no library is an ordinary case and passes without a warning; the warning below is for
    // a library that was found but refused.
    if (library.isEmpty())
        return;
    // Each name and argument list repeats a declaration in kErpRoutines. CREATE OR REPLACE
    // replaces a function only when name and argument types agree; other types would add an
    // overload beside the PL/pgSQL one, and PostgreSQL rejects a changed parameter name.
    static const struct {
        // The SQL name with its schema, as the statement calls it.
        const char* name;
        // Parameter names and types, placed as they are between the parentheses of CREATE
        // FUNCTION.
        const char* arguments;
        // The entry point in the library. It is independent of the SQL name, so the two may be
        // spelled differently, as aliquta and aliquota are in the third entry.
        const char* symbol;
    } kRoutines[] = {
        {"qorva_pec.pkg_lote_abate__peso_vivo_lote", "p_lote numeric, p_sexo text", "erp_peso_vivo_lote"},
        {"qorva_pec.pkg_lote_abate__peso_carcaca_lote", "p_lote numeric, p_sexo text", "erp_peso_carcaca_lote"},
        {"qorva_pec.pkg_parametros__aliquta_funrural_pecuarista", "p_ordem numeric", "erp_aliquota_funrural_pecuarista"},
        {"qorva_pec.pkg_parametros__valor_fundesa_cabeca", "p_ordem numeric, p_especie numeric", "erp_valor_fundesa_cabeca"},
    };
    // One transaction for the whole table, so either all the routines move to C or none does, and
    // no mixture is left behind.
    QString sql = QStringLiteral("BEGIN;\n");
    // The four texts go into a single arg() call, which substitutes them in one pass: a %1 inside
    // the library's path is not expanded again. The functions are not declared STRICT, so the
    // server calls the C code for null arguments too, and that code has to test for them.
    for (const auto& r : kRoutines)
        sql += QStringLiteral("CREATE OR REPLACE FUNCTION %1(%2) RETURNS numeric LANGUAGE c STABLE AS %3, '%4';\n")
                   .arg(QLatin1String(r.name), QLatin1String(r.arguments), quoteLiteral(library), QLatin1String(r.symbol));
    sql += QStringLiteral("COMMIT;\n");
    try {
        // PostgreSQL loads the library and looks up each symbol while creating the function. A
        // file it cannot read, a build for another server version or a missing superuser right
        // therefore shows up here and not at the first call.
        db.exec(sql);
    } catch (const std::exception& e) {
        // Ends the failed transaction. Without this the connection would refuse every further
        // statement, and setPostgresRolePassword runs next on the same one.
        PQclear(PQexec(db.handle(), "ROLLBACK"));
        // A warning is enough, because the database is already complete with the slower routines.
        qWarning().noquote() << QStringLiteral("The lot and parameter routines stay in PL/pgSQL: the server did not take %1 (%2).")
                                    .arg(library, QString::fromUtf8(e.what()).trimmed());
    }
}

} // namespace

// Works in four steps on one connection: the check for existing tables, one script that makes
// everything in a single transaction, the C routines, and the role's password. The last two have
// transactions of their own, so a failure there does not undo the schemas.
void createPostgresDatabase(const QString& uri, bool force, const QString& rolePassword)
{
    Pg db(uri);
    const QStringList& schemas = schemaNames();
    // The query looks for tables, views, materialized views, partitioned and foreign tables;
    // functions and sequences do not count. Relations that belong to an extension (deptype 'e')
    // are passed over. The escaped underscore keeps the exclusion to names that begin with pg_:
    // pg_toast is skipped, a schema named pgdata is not. The ERP's own tables count as well, so a
    // second run needs force.
    if (!force) {
        // Tables or views of any schema but the server's own: a database in use, which this would change.
        const PgResult r
            = db.exec(QStringLiteral("SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                     " WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
                                     " AND n.nspname NOT LIKE 'pg\\_%' AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = c.oid AND d.deptype = 'e')"
                                     " ORDER BY 1 LIMIT 1"));
        // One row is enough to refuse, hence the LIMIT 1; its name goes into the message so that
        // the user can see what was found.
        if (r.rows() > 0)
            throw std::runtime_error("the database " + db.database().toStdString() + " already holds tables (" + r.text(0, 0).toStdString()
                + "); give --force to make the ERP schemas there all the same");
    }
    // Checking of function bodies is off because the session routines come before the tables they
    // read: role_password_kdf, for one, selects from qorva.erp_secret, which is created later in
    // the script. SET LOCAL lasts until COMMIT, while client_min_messages, set before BEGIN, stays
    // for the connection and quiets the notices of DROP ... IF EXISTS.
    QString sql
        = QStringLiteral("SET client_min_messages = warning;\nBEGIN;\nSET LOCAL check_function_bodies = off;\nCREATE EXTENSION IF NOT EXISTS orafce;\n");
    // CASCADE removes everything inside these schemas, data included. They go before the functions
    // below because qorva's session table and view use public.session_id(), and a DROP FUNCTION
    // without CASCADE is refused while they exist.
    for (const QString& s : schemas)
        sql += QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;\nCREATE SCHEMA %1;\n").arg(quoteIdent(s));
    // Names every function that kSessionRoutines creates, with its argument types. That script
    // uses plain CREATE FUNCTION, which fails on one left from an earlier run, so a new routine or
    // a changed signature has to be entered here too.
    for (const char* f : {"session_id()", "session_drop_ended()", "session_login(text, text)", "session_logout()", "user_name()", "session_role()",
             "set_role(text, text)", "erp_password_matches(text, text)", "role_password_kdf(text)", "session_state()", "session_resume(text, integer)"})
        sql += QStringLiteral("DROP FUNCTION IF EXISTS public.%1;\n").arg(QLatin1String(f));
    // Before kQorvaSession, whose column default and view refer to session_id() and need it to
    // exist when they are created.
    sql += QLatin1String(kSessionRoutines);
    sql += QLatin1String(kQorvaSession);
    for (const QString& s : schemas) {
        // qorva is made by kQorvaSession instead. A change to its tables therefore has to be made
        // twice, there and in schemaDdl.
        if (s == QLatin1String("qorva"))
            continue;
        // The DDL's unqualified names are created in the first schema of search_path. The
        // converted text is appended after arg() has run, so a percent sign in it would not be
        // taken for a placeholder.
        sql += QStringLiteral("SET LOCAL search_path = %1;\n").arg(quoteIdent(s)) + postgresDdl(s);
    }
    // Otherwise qorva_fis, the last schema of the loop, would stay the place where unqualified
    // names land.
    sql += QStringLiteral("SET LOCAL search_path = public;\n");
    // Creates the PL/pgSQL versions in every case; useCompiledRoutines only replaces some of them
    // afterwards.
    sql += QLatin1String(kErpRoutines);
    // orafce's Oracle functions by their Oracle names, after the server's own.
    sql += QStringLiteral("ALTER DATABASE %1 SET search_path = \"$user\", public, oracle;\n").arg(quoteIdent(db.database()));
    // The search path set by ALTER DATABASE just above takes hold only for connections opened
    // after this commit; the present one keeps its own.
    sql += QStringLiteral("COMMIT;\n");
    // Everything is one transaction, so an error in any statement also takes back the DROP SCHEMA
    // commands, and a forced run that fails leaves the old schemas in place.
    db.exec(sql);
    useCompiledRoutines(db);
    // Comes last because it writes to a table the script has just made. Remaking qorva has removed
    // any earlier row, so an empty rolePassword leaves the role without a password even if it had
    // one before.
    setPostgresRolePassword(db, rolePassword);
}

} // namespace erp
