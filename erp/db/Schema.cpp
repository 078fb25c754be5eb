/*
 * Supplies the list of schemas and the DDL of each, and builds the SQLite form of the database
 * from them. createDatabase walks the list and runs each schema's script in a file of its own,
 * which is why table names in the scripts carry no schema. The PostgreSQL creation takes the same
 * scripts for the schemas other than qorva and swaps the type words, so a new column has to use
 * INTEGER, NUMBER, TEXT, DATE or BLOB. The seed inserts rows by position, without column names, so
 * adding, removing or reordering columns means changing its rows as well.
 */
#include "Schema.h"

#include "Sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace erp {

// Returns a reference to one list that lives until the program ends, so callers may keep it.
const QStringList& schemaNames()
{
    // The seed's PostgreSQL sink writes the same names out in its queries and compares their count
    // with this list's size. A schema added here alone would make that check fail.
    static const QStringList names = {QStringLiteral("qorva"), QStringLiteral("qorva_pec"), QStringLiteral("qorva_ven"), QStringLiteral("qorva_mat"),
        QStringLiteral("qorva_fin"), QStringLiteral("qorva_pcp"), QStringLiteral("qorva_fis")};
    return names;
}

// Returns several statements in one text with no transaction around them; callers add BEGIN and
// COMMIT. Names are matched exactly, case included. The view and triggers of qorva call
// session_id() and session_owner(), which are not SQLite built-ins, so a connection that uses them
// must have both registered.
QString schemaDdl(const QString& schema)
{
    // The session parameter table is per database session, as its name says: a host writes its rows and the
    // module reads and deletes them on the same connection, and no other session (another host, or one
    // that died before its rows were read) sees or deletes them. session_id() is the connection's own,
    // kept by the database's routines; a session that ends cleanly takes its rows with it. owner names the
    // process that wrote the rows (session_owner(): host, pid, start time), so that the next login removes
    // the rows of a process that was killed or crashed before its logout.
    if (schema == QLatin1String("qorva"))
        return QStringLiteral(R"(
CREATE TABLE qorva_session_row (session INTEGER NOT NULL, name TEXT NOT NULL, c_value TEXT, n_value NUMBER, owner TEXT);
CREATE INDEX qorva_session_row_session ON qorva_session_row(session, name);
CREATE VIEW qorva_session AS SELECT name, c_value, n_value FROM qorva_session_row WHERE session = session_id();
CREATE TRIGGER qorva_session_insert INSTEAD OF INSERT ON qorva_session BEGIN
  INSERT INTO qorva_session_row (session, name, c_value, n_value, owner)
    VALUES (session_id(), NEW.name, NEW.c_value, NEW.n_value, session_owner());
END;
CREATE TRIGGER qorva_session_update INSTEAD OF UPDATE ON qorva_session BEGIN
  UPDATE qorva_session_row SET name = NEW.name, c_value = NEW.c_value, n_value = NEW.n_value
   WHERE session = session_id() AND name = OLD.name AND c_value IS OLD.c_value AND n_value IS OLD.n_value;
END;
CREATE TRIGGER qorva_session_delete INSTEAD OF DELETE ON qorva_session BEGIN
  DELETE FROM qorva_session_row
   WHERE session = session_id() AND name = OLD.name AND c_value IS OLD.c_value AND n_value IS OLD.n_value;
END;
CREATE TABLE usuario_empresa (usuario TEXT NOT NULL, codigo_empresa INTEGER NOT NULL,
  PRIMARY KEY (usuario, codigo_empresa));
CREATE TABLE mensagem_erro (prioridade INTEGER NOT NULL, padrao TEXT NOT NULL, mensagem TEXT);
)");
    // Tables refer to each other only by equal ids; no foreign key is declared, so rows may be
    // loaded in any table order. The index on animal_abate covers lot and sex together, the two
    // columns by which the weight routines filter.
    if (schema == QLatin1String("qorva_pec"))
        return QStringLiteral(R"(
CREATE TABLE parametros (codigo_empresa INTEGER PRIMARY KEY, aliquota_funrural NUMBER);
CREATE TABLE parametro_ordem_compra_gado (codigo_empresa INTEGER PRIMARY KEY, unidade_compra TEXT);
CREATE TABLE especie_gado (id_especie_gado INTEGER PRIMARY KEY, descricao TEXT NOT NULL, sexo TEXT NOT NULL);
CREATE TABLE tipificacao_gado (id_tipificacao_gado INTEGER PRIMARY KEY, descricao TEXT NOT NULL);
CREATE TABLE fundesa_especie (codigo_empresa INTEGER NOT NULL, id_especie_gado INTEGER NOT NULL, valor_cabeca NUMBER,
  PRIMARY KEY (codigo_empresa, id_especie_gado));
CREATE TABLE ordem_compra_gado (id_ordem_compra_gado INTEGER PRIMARY KEY, codigo_empresa INTEGER NOT NULL,
  id_linha_producao INTEGER NOT NULL, id_entidade_proprietario INTEGER NOT NULL, id_entidade_acessor INTEGER,
  tipo_frete TEXT, tipo_abate TEXT, peso_morto INTEGER NOT NULL DEFAULT 0);
CREATE INDEX ordem_compra_gado_linha ON ordem_compra_gado(id_linha_producao);
CREATE INDEX ordem_compra_gado_proprietario ON ordem_compra_gado(id_entidade_proprietario);
CREATE TABLE lote_abate (id_lote_abate INTEGER PRIMARY KEY, id_ordem_compra_gado INTEGER NOT NULL,
  sequencia INTEGER NOT NULL, data DATE NOT NULL, data_liberacao_fat DATE);
CREATE INDEX lote_abate_data ON lote_abate(data);
CREATE INDEX lote_abate_ordem ON lote_abate(id_ordem_compra_gado);
CREATE TABLE lote_abate_preco (id_lote_abate_preco INTEGER PRIMARY KEY, id_lote_abate INTEGER NOT NULL,
  id_especie_gado_nota INTEGER NOT NULL, id_tipificacao_gado INTEGER NOT NULL, tipo_peso TEXT NOT NULL,
  quantidade INTEGER NOT NULL, peso NUMBER NOT NULL, peso_liquido NUMBER NOT NULL, valor_unitario NUMBER NOT NULL);
CREATE INDEX lote_abate_preco_lote ON lote_abate_preco(id_lote_abate);
CREATE TABLE animal_abate (id_animal_abate INTEGER PRIMARY KEY, id_lote_abate INTEGER NOT NULL, sexo TEXT NOT NULL,
  peso_vivo NUMBER NOT NULL, peso_carcaca NUMBER NOT NULL);
CREATE INDEX animal_abate_lote ON animal_abate(id_lote_abate, sexo);
CREATE TABLE nota_fiscal_produtor (id_nota_fiscal_produtor INTEGER PRIMARY KEY, id_ordem_compra_gado INTEGER NOT NULL,
  numero INTEGER NOT NULL, serie TEXT, data_emissao DATE);
CREATE INDEX nota_fiscal_produtor_ordem ON nota_fiscal_produtor(id_ordem_compra_gado);
CREATE TABLE item_nota_fiscal_produtor (id_item_nota_fiscal_produtor INTEGER PRIMARY KEY,
  id_nota_fiscal_produtor INTEGER NOT NULL, id_especie_gado INTEGER, quantidade INTEGER NOT NULL);
CREATE INDEX item_nota_fiscal_produtor_nota ON item_nota_fiscal_produtor(id_nota_fiscal_produtor);
)");
    // The unique index means that owners, advisers and carriers share one range of codes without
    // overlap. The seed keeps them apart by starting at 1000, 500 and 200.
    if (schema == QLatin1String("qorva_ven"))
        return QStringLiteral(R"(
CREATE TABLE entidade (id_entidade INTEGER PRIMARY KEY, codigo_entidade INTEGER NOT NULL, nome TEXT NOT NULL);
CREATE UNIQUE INDEX entidade_codigo ON entidade(codigo_entidade);
)");
    // The primary key of nota_entrada_documentos starts with the producer's invoice, which serves
    // a lookup from that invoice to its freight documents, and it refuses the same pair twice. A
    // complementary document names its main one by number, series and supplier, and the index
    // holds those three columns.
    if (schema == QLatin1String("qorva_mat"))
        return QStringLiteral(R"(
CREATE TABLE fornecedor (codigo_fornecedor INTEGER PRIMARY KEY, razao_social TEXT NOT NULL);
CREATE TABLE nota_entrada (sequencial_nota_entrada INTEGER PRIMARY KEY, nota_entrada INTEGER NOT NULL,
  especie TEXT, serie TEXT, codigo_fornecedor INTEGER NOT NULL, origem_frete INTEGER, id_modalidade_transporte INTEGER,
  valor_total NUMBER, data_entrada DATE, nota_complemento INTEGER, serie_complemento TEXT);
CREATE INDEX nota_entrada_complemento ON nota_entrada(nota_complemento, serie_complemento, codigo_fornecedor);
CREATE TABLE nota_entrada_documentos (sequencial_nota_entrada INTEGER NOT NULL, id_nota_fiscal_produtor INTEGER NOT NULL,
  PRIMARY KEY (id_nota_fiscal_produtor, sequencial_nota_entrada));
)");
    if (schema == QLatin1String("qorva_fin"))
        return QStringLiteral(R"(
CREATE TABLE cidade (id_cidade INTEGER PRIMARY KEY, descricao TEXT NOT NULL, uf TEXT NOT NULL);
)");
    // ativa is a flag kept as 0 or 1. Its default applies only to an insert that leaves the column
    // out.
    if (schema == QLatin1String("qorva_pcp"))
        return QStringLiteral(R"(
CREATE TABLE linha_producao (id_linha_producao INTEGER PRIMARY KEY, codigo_empresa INTEGER NOT NULL,
  descricao TEXT NOT NULL, ativa INTEGER NOT NULL DEFAULT 1, tipo_processo TEXT NOT NULL);
)");
    // The two inconsistencia tables have the same columns because grava_inconsistencia copies the
    // pending rows into the other by name. A column added to one needs adding to the other and to
    // that routine.
    if (schema == QLatin1String("qorva_fis"))
        return QStringLiteral(R"(
CREATE TABLE empresa (codigo_empresa INTEGER PRIMARY KEY, razao_social TEXT NOT NULL, logotipo BLOB);
CREATE TABLE inconsistencia_contabilizacao (codigo_empresa INTEGER, data DATE, chave INTEGER, especie TEXT,
  documento TEXT, descricao_erro TEXT);
CREATE TABLE inconsistencia_pendente (codigo_empresa INTEGER, data DATE, chave INTEGER, especie TEXT,
  documento TEXT, descricao_erro TEXT);
)");
    // Reached when no name matched; throwing keeps a misspelt schema from turning into an empty
    // database.
    throw std::invalid_argument("unknown schema " + schema.toStdString());
}

// Each file is complete in itself, but there is no transaction across files. When a later schema
// fails, the files already made stay, and the next run stops at the first of them until they are
// removed.
void createDatabase(const QString& dir)
{
    // mkpath also makes missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create folder " + dir.toStdString());
    for (const QString& schema : schemaNames()) {
        const QString path = QDir(dir).filePath(schema + QStringLiteral(".sqlite"));
        // Tested before the file is opened, because SQLite by default creates a missing file on
        // opening and accepts an existing one just the same.
        if (QFileInfo::exists(path))
            throw std::runtime_error(path.toStdString() + " already exists");
        Sqlite db(path);
        // Has to come before BEGIN: SQLite does not switch to or from WAL inside a transaction.
        // The mode is recorded in the file, so later connections find it set.
        db.exec("PRAGMA journal_mode=WAL");
        // A single transaction gives the file either its whole schema or none of it, and saves a
        // commit for each statement.
        db.exec(QStringLiteral("BEGIN;") + schemaDdl(schema) + QStringLiteral("COMMIT;"));
    }
}

} // namespace erp
