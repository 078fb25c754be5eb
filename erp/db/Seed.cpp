/*
 * Fills an already created ERP database, SQLite or PostgreSQL, with generated sample data.
 * seedDatabase checks the options, chooses a Sink by the form of the target, and draws the orders
 * and what belongs to them from one random generator, handing each row to Sink::row. A sink opens
 * its transaction when constructed and commits in finish(), so an exception on the way leaves no
 * seeded rows behind. Every draw moves the generator on, so adding, removing or reordering one
 * changes all data after it for the same seed. Row values are positional and must follow the
 * column order in Schema.cpp.
 */
#include "Seed.h"

#include "Pg.h"
#include "Schema.h"
#include "Sqlite.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <charconv>
#include <map>
#include <memory>
#include <random>
#include <variant>

namespace erp {

namespace {

// A small company logo as a Windows bitmap, drawn rather than shipped.
QByteArray logoBitmap()
{
    // RGB32 has no alpha channel and the pixels start out undefined, hence the fill before
    // drawing.
    QImage img(160, 60, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 255));
    QPainter p(&img);
    // Without a pen the shapes have no outline, so each covers just its stated size.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(4, 4, 52, 52);
    // Three bars beside the disc: no text, so no font is needed to draw it.
    p.setBrush(QColor(0, 0, 128));
    // The bars are 88, 70 and 50 pixels wide. The longest ends at x = 154, inside the 160-pixel
    // image.
    p.drawRect(66, 10, 88, 10);
    p.drawRect(66, 25, 70, 10);
    p.drawRect(66, 40, 50, 10);
    // The painter has to be finished with the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The format is named because a memory buffer has no file suffix from which Qt could tell it.
    img.save(&buf, "BMP");
    return bytes;
}

// Names are picked by index, so inserting or moving an entry here or in the next list gives other
// people for the same seed. The bytes are UTF-8 and are decoded in person().
const char* const kFirstNames[] = {"João", "José", "Antônio", "Francisco", "Carlos", "Paulo", "Pedro", "Lucas", "Luiz", "Marcos", "Maria", "Ana", "Luíza",
    "Sebastião", "Otávio", "Cláudio", "Élcio", "Jair"};
const char* const kLastNames[] = {"da Silva", "dos Santos", "Oliveira", "Souza", "Rodrigues", "Ferreira", "Alves", "Pereira", "Lima", "Gomes", "Ribeiro",
    "Carvalho", "Araújo", "Conceição", "Brandão", "Müller"};
// A city's id is 4300 plus its position, so a new entry belongs at the end if existing ids are to
// stay.
const char* const kCities[][2] = {{"Porto Alegre", "RS"}, {"Bagé", "RS"}, {"Santana do Livramento", "RS"}, {"Alegrete", "RS"}, {"Uruguaiana", "RS"},
    {"São Gabriel", "RS"}, {"Dom Pedrito", "RS"}, {"Lages", "SC"}, {"Chapecó", "SC"}, {"Campo Grande", "MS"}, {"Dourados", "MS"}, {"Três Lagoas", "MS"},
    {"Cuiabá", "MT"}, {"Rondonópolis", "MT"}, {"Goiânia", "GO"}, {"Rio Verde", "GO"}, {"Uberaba", "MG"}, {"Araçatuba", "SP"}, {"Presidente Prudente", "SP"},
    {"Londrina", "PR"}, {"Maringá", "PR"}, {"Guarapuava", "PR"}, {"Santa Maria", "RS"}, {"Pelotas", "RS"}, {"Rosário do Sul", "RS"}};
// Carrier codes are 200 plus the position. The ten entries take 200 to 209, well below the
// advisers' codes, which start at 500.
const char* const kCarrierNames[]
    = {"Transportes Rápido Gaúcho Ltda", "Transboi Logística S.A.", "Rodoviário Pampa Ltda", "Expresso Boiadeiro ME", "Transportadora Coxilha Ltda",
        "TransCampos Cargas Vivas", "Irmãos Weber Transportes", "Frete Certo Ltda", "Rodocarga Sul EIRELI", "Boiadeira São Jorge Ltda"};

struct Category {
    int id;
    const char* name;
    // "M" or "F", copied into animal_abate.sexo, where the weight routines compare it.
    const char* sex;
};
// The positions matter: the choice of a second category further down computes indexes into this
// array and relies on males at 0, 3 and 4 and females at 1 and 2. A sixth entry would also need
// that formula, the draw from 0 to 4 and sum.categories changed.
const Category kCategories[] = {{1, "BOI", "M"}, {2, "VACA", "F"}, {3, "NOVILHA", "F"}, {4, "NOVILHO", "M"}, {5, "TOURO", "M"}};

// The latest date the seed writes lies this many days after the last order's day (a complementary
// freight document).
constexpr int kDaysAfterLastOrder = 5;

// One value of a seeded row.
struct Value {
    // The alternative held decides how a sink writes the value; monostate stands for SQL null. The
    // constructors are implicit so that a braced list can mix numbers, texts and dates.
    std::variant<std::monostate, long long, double, QString, QDate, QByteArray> v;
    Value() = default;
    Value(int i) : v((long long)i) { }
    Value(long long i) : v(i) { }
    Value(double d) : v(d) { }
    // Settles that a C string is UTF-8 text, where QString and QByteArray would both accept one.
    Value(const char* s) : v(QString::fromUtf8(s)) { }
    Value(const QString& s) : v(s) { }
    Value(const QDate& d) : v(d) { }
    Value(const QByteArray& b) : v(b) { }
};
const Value kNull;

// Where the seeded rows go: the same rows, in the same order, whatever the engine.
class Sink {
public:
    // seedDatabase deletes the sink through a pointer to this base, which requires a virtual
    // destructor.
    virtual ~Sink() = default;
    // table carries its schema, and values must hold every column in table order, nulls included,
    // because neither sink names columns.
    virtual void row(const char* table, std::initializer_list<Value> values) = 0;
    // Must be the last call and is made once; the rows become permanent only here.
    virtual void finish() = 0;
};

// Opens an empty database in memory and attaches the schema files to it under their schema names.
// A name such as qorva_pec.lote_abate then means the same here as in PostgreSQL, and a single
// connection writes to all the files.
class SqliteSink : public Sink {
public:
    explicit SqliteSink(const QDir& dir) : db_(QStringLiteral(":memory:"))
    {
        for (const QString& schema : schemaNames()) {
            const QString path = dir.filePath(schema + QStringLiteral(".sqlite"));
            // Checked because SQLite by default creates a missing file when attaching, and the
            // first insert would then fail with a less helpful message.
            if (!QFileInfo::exists(path))
                throw std::runtime_error(path.toStdString() + " is missing: run 'erp-db create' first");
            // Path and name are bound as parameters, so quotes in a folder name need no escaping.
            Stmt attach(db_.handle(), "ATTACH DATABASE ?1 AS ?2");
            attach.bind(1, path).bind(2, schema).run();
        }
        // No waiting for the disk during the load; a power failure in the middle may damage the
        // files. It has to precede BEGIN, since SQLite refuses the change inside a transaction,
        // and it applies to this connection only.
        for (const QString& schema : schemaNames())
            db_.exec(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(schema));
        db_.exec("BEGIN");
    }
    // Prepares one INSERT for each table at its first row and uses it again for the rest. That
    // first row fixes the number of placeholders, so later rows of the table must have as many
    // values.
    void row(const char* table, std::initializer_list<Value> values) override
    {
        auto it = statements_.find(table);
        if (it == statements_.end()) {
            QByteArray sql = QByteArray("INSERT INTO ") + table + " VALUES (";
            // Placeholders are numbered from 1: three values give "VALUES (?1, ?2, ?3)".
            for (size_t i = 1; i <= values.size(); ++i)
                sql += (i > 1 ? ", ?" : "?") + QByteArray::number(qulonglong(i));
            sql += ")";
            it = statements_.emplace(table, std::make_unique<Stmt>(db_.handle(), sql.constData())).first;
        }
        Stmt& st = *it->second;
        int i = 0;
        // Each value goes to the bind call for the type it holds. Null is bound explicitly as
        // well, because SQLite keeps a parameter's earlier value across a reset, and the previous
        // row's would otherwise remain.
        for (const Value& v : values) {
            ++i;
            if (auto n = std::get_if<long long>(&v.v))
                st.bind(i, *n);
            else if (auto d = std::get_if<double>(&v.v))
                st.bind(i, *d);
            else if (auto t = std::get_if<QString>(&v.v))
                st.bind(i, *t);
            else if (auto day = std::get_if<QDate>(&v.v))
                st.bind(i, day->toString(Qt::ISODate));
            else if (auto b = std::get_if<QByteArray>(&v.v))
                st.bindBlob(i, *b);
            else
                st.bindNull(i);
        }
        st.run();
    }
    void finish() override
    {
        // Finalizes the prepared statements first, so that none is still open on the connection at
        // COMMIT.
        statements_.clear();
        db_.exec("COMMIT");
        // Gathers the statistics the query planner uses to choose among the indexes, which is
        // useful only once the rows are in.
        db_.exec("ANALYZE qorva_pec; ANALYZE qorva_mat; ANALYZE qorva_ven; ANALYZE qorva_fin; ANALYZE qorva_pcp; ANALYZE qorva_fis");
    }

private:
    Sqlite db_;
    // Declared after db_ and therefore destroyed before it: the statements are gone when the
    // connection closes, even if an exception skipped finish().
    std::map<std::string, std::unique_ptr<Stmt>> statements_;
};

// Rows in COPY text form, a table's buffer sent whenever it grows past a few megabytes, all in one
// transaction. Numbers are written as the shortest decimal that reads back as the same double, which is
// the decimal the seed meant (it rounds to cents): numeric holds it exactly.
class PostgresSink : public Sink {
public:
    explicit PostgresSink(const QString& uri) : db_(uri)
    {
        const PgResult r = db_.exec(QStringLiteral(
            "SELECT count(*) FROM pg_namespace WHERE nspname IN ('qorva', 'qorva_pec', 'qorva_ven', 'qorva_mat', 'qorva_fin', 'qorva_pcp', 'qorva_fis')"));
        // Fewer schemas than expected means the database was not created or is incomplete; this
        // stops before anything is changed.
        if (r.text(0, 0).toInt() != schemaNames().size())
            throw std::runtime_error("the database " + db_.database().toStdString() + " has no ERP schemas: run 'erp-db create' first");
        // The index drops below belong to this transaction too. A load that fails brings them back
        // together with the old contents.
        db_.exec(QStringLiteral("BEGIN"));
        // Indexes are built once after the load rather than kept up row by row during it: several
        // times faster for a large seed. Those of constraints (primary keys) stay.
        const PgResult indexes = db_.exec(
            QStringLiteral("SELECT i.schemaname || '.' || quote_ident(i.indexname), i.indexdef FROM pg_indexes i"
                           " WHERE i.schemaname IN ('qorva', 'qorva_pec', 'qorva_ven', 'qorva_mat', 'qorva_fin', 'qorva_pcp', 'qorva_fis')"
                           " AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = (i.schemaname || '.' || quote_ident(i.indexname))::regclass)"));
        for (int r = 0; r < indexes.rows(); ++r) {
            // The definition in indexdef is a complete CREATE INDEX statement with the schema in
            // it, so finish() can run it whatever the search path. Dropping an index locks its
            // table until COMMIT, and other sessions that use the table wait.
            db_.exec(QStringLiteral("DROP INDEX ") + indexes.text(r, 0));
            indexDdl_ << indexes.text(r, 1);
        }
    }
    void row(const char* table, std::initializer_list<Value> values) override
    {
        // The buffer comes into being, empty, with a table's first row.
        QByteArray& out = buffers_[table];
        bool first = true;
        for (const Value& v : values) {
            if (!first)
                out += '\t';
            first = false;
            if (auto n = std::get_if<long long>(&v.v)) {
                out += QByteArray::number(*n);
            } else if (auto d = std::get_if<double>(&v.v)) {
                char buf[64];
                // Writes 1.1 as "1.1" and not as a long binary expansion. The shortest form of a
                // double takes about two dozen characters at most, so 64 suffice; there is no
                // terminating zero, hence the length from res.ptr.
                const auto res = std::to_chars(buf, buf + sizeof buf, *d);
                out.append(buf, res.ptr - buf);
            } else if (auto t = std::get_if<QString>(&v.v)) {
                // Text is the one kind of value here that may contain a tab, a newline or a
                // backslash, which have a meaning of their own in COPY's format.
                appendCopyText(out, t->toUtf8());
            } else if (auto day = std::get_if<QDate>(&v.v)) {
                out += day->toString(Qt::ISODate).toLatin1();
            } else if (auto b = std::get_if<QByteArray>(&v.v)) {
                // Puts two backslashes and an x into the stream. COPY reduces the pair to one, and
                // bytea then reads \x followed by hex digits.
                out += "\\\\x";
                out += b->toHex();
            } else {
                // COPY's marker for null, distinct from an empty text, which is written as nothing
                // between two tabs.
                out += "\\N";
            }
        }
        out += '\n';
        // Tested only after a row is complete, so a COPY never ends in the middle of one. The
        // limit is 4 << 20 = 4,194,304 bytes for each table. Tables reach the server in another
        // order than their rows were made, which works because no foreign keys exist.
        if (out.size() > (4 << 20)) {
            db_.copy(QString::fromLatin1(table), out);
            out.clear();
        }
    }
    void finish() override
    {
        // Sends what remains below the limit; a table whose last batch has just gone out has
        // nothing left and is skipped.
        for (auto& [table, data] : buffers_)
            if (!data.isEmpty())
                db_.copy(QString::fromStdString(table), data);
        buffers_.clear();
        // Before COMMIT, so that other sessions never see the tables loaded but without their
        // indexes.
        for (const QString& ddl : indexDdl_)
            db_.exec(ddl);
        db_.exec(QStringLiteral("COMMIT"));
        db_.exec(QStringLiteral("ANALYZE"));
    }

private:
    Pg db_;
    std::map<std::string, QByteArray> buffers_;
    // The CREATE INDEX statements saved by the constructor, for finish() to run.
    QStringList indexDdl_;
};

} // namespace

// Returns the first problem as a message for the user, or an empty string when the options can be
// used. It touches no database, so a caller may ask before starting.
QString seedOptionsProblem(const SeedOptions& o)
{
    if (o.orders < 0)
        return QStringLiteral("the number of orders cannot be negative");
    if (o.days < 1)
        return QStringLiteral("the period needs at least one day");
    // Has to precede the date arithmetic below, which gives no usable result from an invalid date.
    if (!o.from.isValid())
        return QStringLiteral("the first day is not a date");
    // Dates are stored as yyyy-mm-dd: a later one would be written empty.
    const QDate last = o.from.addDays(qint64(o.days) - 1 + kDaysAfterLastOrder);
    // With 30 days the last order falls at most 29 days after the first day, and the last date
    // written at most 29 + 5 = 34 days after it. The sum is made in 64 bits so that a very large
    // number of days does not overflow.
    if (o.from.year() < 1 || !last.isValid() || last > QDate(9999, 12, 31))
        return QStringLiteral("the seeded dates would run past 9999-12-31 (the last one %1 days after the first day)")
            .arg(qint64(o.days) - 1 + kDaysAfterLastOrder);
    for (int i = 0; i < o.users.size(); ++i) {
        if (o.users[i].isEmpty())
            return QStringLiteral("a user name cannot be empty");
        // indexOf finds the first place of the name, so any other place is a repeat. It would
        // break the primary key of usuario_empresa in the middle of the load. Case counts in the
        // comparison.
        if (o.users.indexOf(o.users[i]) != i)
            return QStringLiteral("the user %1 is named twice").arg(o.users[i]);
    }
    return QString();
}

SeedSummary seedDatabase(const QString& target, const SeedOptions& o, const std::function<void(int, int)>& progress)
{
    // Checked again here, before a sink is made, so wrong options leave the database and its
    // indexes untouched.
    if (const QString problem = seedOptionsProblem(o); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    std::unique_ptr<Sink> sink;
    if (isPostgresUri(target))
        sink = std::make_unique<PostgresSink>(target);
    else
        sink = std::make_unique<SqliteSink>(QDir(target));
    Sink& db = *sink;

    // The engine's sequence is fixed by the C++ standard but the distributions' algorithms are
    // not, so the same seed promises the same data only with the same standard library.
    std::mt19937_64 rng(o.seed);
    // Both ends are included: uniform(0, 99) has 100 outcomes, and the thresholds below read
    // directly as percentages.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    // Rounds to two decimals, halves away from zero: 123.456 becomes 123.46.
    auto round2 = [](double v) { return std::round(v * 100.0) / 100.0; };
    SeedSummary sum;

    // Companies: 1 buys by the kilogram and has a logo; 2 buys by the arroba; 3 is nobody's.
    {
        const char* emp = "qorva_fis.empresa";
        db.row(emp, {1, "Frigorífico Qorva Demonstração Ltda", logoBitmap()});
        db.row(emp, {2, "Frigorífico Campanha do Sul S.A.", kNull});
        db.row(emp, {3, "Abatedouro Terceiros Ltda", kNull});
        sum.companies = 3;
        const char* par = "qorva_pec.parametros";
        db.row(par, {1, 1.5});
        db.row(par, {2, 2.3});
        db.row(par, {3, 1.2});
        const char* poc = "qorva_pec.parametro_ordem_compra_gado";
        db.row(poc, {1, "KG"});
        db.row(poc, {2, "ARROBA"});
        db.row(poc, {3, "KG"});
        // Gives each user companies 1 and 2. permissao_empresa answers 0 for company 3, whose
        // orders serve as data nobody may see.
        for (const QString& u : o.users) {
            db.row("qorva.usuario_empresa", {u, 1});
            db.row("qorva.usuario_empresa", {u, 2});
        }
    }
    // Cattle categories of both sexes, carcass classifications, per-head fund amounts (some missing).
    {
        for (const auto& c : kCategories)
            db.row("qorva_pec.especie_gado", {c.id, c.name, c.sex});
        sum.categories = 5;
        const char* tip = "qorva_pec.tipificacao_gado";
        db.row(tip, {1, "JOVEM"});
        db.row(tip, {2, "ADULTO"});
        db.row(tip, {3, "DESCARTE"});
        const char* fun = "qorva_pec.fundesa_especie";
        db.row(fun, {1, 1, 1.55});
        db.row(fun, {1, 2, 1.30});
        db.row(fun, {1, 3, 1.30});
        db.row(fun, {1, 4, 1.55}); // company 1 has no amount for TOURO
        // Company 2 has amounts for BOI and VACA only and company 3 for none;
        // pkg_parametros__valor_fundesa_cabeca returns null for the pairs left out.
        db.row(fun, {2, 1, 1.60});
        db.row(fun, {2, 2, 1.35});
    }
    // Production lines: active and inactive, process "M" and others, and one of company 3.
    struct Line {
        int id, company;
        const char* name;
        int active;
        const char* process;
    };
    // Orders pick their line by these ids further down, so id and company must stay in step with
    // that choice.
    const Line lines[] = {{1, 1, "ABATE BOVINOS", 1, "M"}, {2, 1, "ABATE BOVINOS - TURNO 2", 1, "M"}, {3, 1, "DESOSSA", 1, "D"},
        {4, 1, "ABATE BOVINOS - DESATIVADA", 0, "M"}, {5, 2, "ABATE CAMPANHA", 1, "M"}, {6, 3, "ABATE TERCEIROS", 1, "M"}};
    for (const auto& l : lines)
        db.row("qorva_pcp.linha_producao", {l.id, l.company, l.name, l.active, l.process});
    sum.lines = 6;
    // Cities.
    const int cityCount = int(std::size(kCities));
    for (int i = 0; i < cityCount; ++i)
        db.row("qorva_fin.cidade", {4300 + i, kCities[i][0], kCities[i][1]});
    sum.cities = cityCount;
    // Entities: owners, advisers, carriers (carriers also in the materials supplier register, same code).
    const int owners = std::clamp(o.orders / 20, 20, 5000);
    const int advisers = 12;
    const int carriers = int(std::size(kCarrierNames));
    {
        const char* e = "qorva_ven.entidade";
        const char* f = "qorva_mat.fornecedor";
        // Runs on through the three loops, giving owners, advisers and carriers consecutive ids in
        // that order. ownerBase and adviserBase below depend on it.
        int id = 1;
        auto person = [&] {
            return QString::fromUtf8(kFirstNames[uniform(0, int(std::size(kFirstNames)) - 1)]) + QLatin1Char(' ')
                + QString::fromUtf8(kLastNames[uniform(0, int(std::size(kLastNames)) - 1)]);
        };
        // There is one owner for every twenty orders, but at least 20 and at most 5000: 1000
        // orders give 50 owners with the codes 1000 to 1049.
        for (int i = 0; i < owners; ++i, ++id)
            db.row(e, {id, 1000 + i, person()});
        for (int i = 0; i < advisers; ++i, ++id)
            db.row(e, {id, 500 + i, QStringLiteral("Assessor ") + person()});
        for (int i = 0; i < carriers; ++i, ++id) {
            db.row(e, {id, 200 + i, kCarrierNames[i]});
            db.row(f, {200 + i, kCarrierNames[i]});
        }
        // Suppliers of the materials register that are not carriers.
        db.row(f, {900, "Embalagens Serrana Ltda"});
        db.row(f, {901, "Sal e Condimentos Pampa ME"});
        // id already points to the next free number, hence the minus one.
        sum.entities = id - 1;
        sum.carriers = carriers;
    }

    // Each counter holds the last id given out and is raised before use, so ids start at 1.
    long long lotId = 0, priceId = 0, animalId = 0, invoiceId = 0, itemId = 0, docSeq = 0;
    // Each carrier numbers its documents from 1, complements included, so carrier and number
    // together identify a document.
    std::vector<int> nextDocNumber(size_t(carriers), 1);
    // Gives about twenty progress calls. With fewer than 20 orders the division yields 0, and the
    // maximum keeps the remainder below from dividing by zero.
    const int step = std::max(1, o.orders / 20);
    const int ownerBase = 1, adviserBase = owners + 1, carrierCode = 200;

    for (int n = 1; n <= o.orders; ++n) {
        if (progress && n > 1 && (n - 1) % step == 0)
            progress(n - 1, o.orders);
        // Mostly company 1; some of company 2 (arroba) and of company 3.
        const int r = uniform(0, 99);
        // Gives 80, 15 and 5 percent: r = 79 is company 1, 80 to 94 company 2, and 95 to 99
        // company 3.
        const int company = r < 80 ? 1 : (r < 95 ? 2 : 3);
        int line;
        if (company == 1) {
            const int lr = uniform(0, 99);
            line = lr < 75 ? 1 : (lr < 90 ? 2 : (lr < 95 ? 3 : 4));
        } else {
            line = company == 2 ? 5 : 6;
        }
        const int owner = ownerBase + uniform(0, owners - 1);
        const bool hasAdviser = chance(0.7);
        const bool deadWeight = chance(0.5);
        const char* slaughterType = chance(0.95) ? "P" : "T";
        // Drawn in this order (adviser, freight type) whatever the engine: the same seed, the same data.
        const Value adviser = hasAdviser ? Value(adviserBase + uniform(0, advisers - 1)) : kNull;
        const char* freightType = chance(0.6) ? "CIF" : "FOB";
        db.row("qorva_pec.ordem_compra_gado", {n, company, line, owner, adviser, freightType, slaughterType, deadWeight ? 1 : 0});

        const QDate orderDate = o.from.addDays(uniform(0, std::max(0, o.days - 1)));
        const int lotCount = chance(0.25) ? 2 : 1;
        std::vector<std::pair<int, int>> headsByCategory; // category -> heads, for the producer invoice
        for (int s = 1; s <= lotCount; ++s) {
            ++lotId;
            const QDate lotDate = orderDate.addDays(s - 1);
            const bool released = chance(0.92);
            // The latest release is that of a second lot: one day after the order plus three, four
            // days in all. That stays within kDaysAfterLastOrder, which has to grow if these
            // offsets do.
            const Value release = released ? Value(lotDate.addDays(uniform(0, 3))) : kNull;
            db.row("qorva_pec.lote_abate", {lotId, n, s, lotDate, release});
            const int catCount = chance(0.35) ? 2 : 1;
            const int firstCat = uniform(0, 4);
            for (int c = 0; c < catCount; ++c) {
                // A second category is always of the other sex: the lot's weights are per lot and sex.
                const bool male = std::string(kCategories[firstCat].sex) == "M";
                // From a male first category, 1 + index % 2 gives VACA for BOI (0) and TOURO (4),
                // and NOVILHA for NOVILHO (3). From a female one, VACA (1) gives BOI and NOVILHA
                // (2) gives NOVILHO.
                const Category& cat = c == 0 ? kCategories[firstCat] : kCategories[male ? 1 + (firstCat % 2) : (firstCat == 1 ? 0 : 3)];
                const int heads = uniform(3, 30);
                double live = 0, carcass = 0;
                for (int a = 0; a < heads; ++a) {
                    const double pv = round2(real(380, 560));
                    // The carcass is 50 to 56 percent of the live weight: 500.00 at 0.53 gives
                    // 265.00. Both weights are rounded before they are added up, so the totals are
                    // sums of the stored figures.
                    const double pc = round2(pv * real(0.50, 0.56));
                    live += pv;
                    carcass += pc;
                    db.row("qorva_pec.animal_abate", {++animalId, lotId, cat.sex, pv, pc});
                }
                // Adding binary doubles leaves tiny errors; rounding again makes the total equal
                // to the exact sum of the animals' rows.
                live = round2(live);
                carcass = round2(carcass);
                // Price lines of both weight types; now and then one with weight 0.
                const bool kg = company != 2;
                // The price ranges follow the buying unit set above: companies 1 and 3 have "KG",
                // company 2 "ARROBA". Changing a company's unit there means changing the test for
                // kg as well.
                const double priceV = kg ? round2(real(9.5, 11.5)) : round2(real(270, 310));
                const double priceM = kg ? round2(real(18.5, 21.5)) : round2(real(290, 330));
                const bool zero = chance(0.03);
                // When zero is drawn, peso is 0 in this line and the next, while peso_liquido
                // keeps the real weight.
                db.row("qorva_pec.lote_abate_preco", {++priceId, lotId, cat.id, uniform(1, 3), "V", heads, zero ? 0.0 : live, live, priceV});
                db.row("qorva_pec.lote_abate_preco", {++priceId, lotId, cat.id, uniform(1, 3), "M", heads, zero ? 0.0 : carcass, carcass, priceM});
                sum.priceLines += 2;
                sum.animals += heads;
                // One entry for each lot and category, at most four. A category found in both lots
                // appears twice and is not merged.
                headsByCategory.emplace_back(cat.id, heads);
            }
        }
        sum.lots += lotCount;

        // Producer invoices (one, sometimes two) with their items; freight documents linked to them.
        const int invoiceCount = headsByCategory.size() > 1 && chance(0.5) ? 2 : 1;
        std::vector<long long> invoices;
        for (int i = 0; i < invoiceCount; ++i) {
            ++invoiceId;
            invoices.push_back(invoiceId);
            // The printed number stays between 1 and 900000: id 1 becomes 2, and id 900000 starts
            // again at 1. It may therefore repeat in a very large seed, whereas the id does not.
            db.row("qorva_pec.nota_fiscal_produtor", {invoiceId, n, int(invoiceId % 900000) + 1, "1", orderDate});
            for (size_t k = 0; k < headsByCategory.size(); ++k) {
                // With two invoices the entries alternate, 0 and 2 to the first, 1 and 3 to the
                // second. A second invoice is made only when there are at least two entries, so
                // neither is left without items.
                if (invoiceCount == 2 && int(k % 2) != i)
                    continue;
                db.row("qorva_pec.item_nota_fiscal_produtor", {++itemId, invoiceId, headsByCategory[k].first, headsByCategory[k].second});
            }
        }
        sum.invoices += invoiceCount;

        // Skips the rest of the loop body, so anything added further down would be missing for
        // about 8 percent of the orders.
        if (chance(0.08))
            continue; // an order with no freight document
        const int docCount = chance(0.3) ? 2 : 1;
        for (int d = 0; d < docCount; ++d) {
            const int carrier = uniform(0, carriers - 1);
            const int number = nextDocNumber[size_t(carrier)]++;
            const int city = 4300 + uniform(0, cityCount - 1);
            const double value = round2(real(800, 4500));
            ++docSeq;
            db.row("qorva_mat.nota_entrada", {docSeq, number, "CTE", "1", carrierCode + carrier, city, uniform(1, 3), value, orderDate, kNull, kNull});
            ++sum.documents;
            const long long docOwnSeq = docSeq;
            // Usually linked to one invoice; with two invoices, now and then to both.
            if (invoices.size() == 2 && chance(0.3)) {
                db.row("qorva_mat.nota_entrada_documentos", {docOwnSeq, invoices[0]});
                db.row("qorva_mat.nota_entrada_documentos", {docOwnSeq, invoices[1]});
            } else {
                // With a single invoice the range is 0 to 0 and that one is taken.
                db.row("qorva_mat.nota_entrada_documentos", {docOwnSeq, invoices[size_t(uniform(0, int(invoices.size()) - 1))]});
            }
            if (chance(0.12)) {
                // A complementary document of the same carrier to this one.
                const int cnumber = nextDocNumber[size_t(carrier)]++;
                ++docSeq;
                // The complement points to its main document by number and series under the same
                // carrier code. It gets no row in nota_entrada_documentos, so it leads to a
                // producer's invoice only through the main document. Its date is the latest the
                // seed writes.
                db.row("qorva_mat.nota_entrada",
                    {docSeq, cnumber, "CTE", "1", carrierCode + carrier, city, uniform(1, 3), round2(real(50, 600)), orderDate.addDays(kDaysAfterLastOrder),
                        number, "1"});
                // Counted apart: sum.documents holds the main documents only.
                ++sum.complements;
            }
        }
    }
    sum.orders = o.orders;
    // The closing call always reports completion. With no orders it is the only one and passes 0
    // of 0, so a callback that works out a percentage has to allow for a total of zero.
    if (progress)
        progress(o.orders, o.orders);

    // Translations of a few raw database errors.
    {
        const char* m = "qorva.mensagem_erro";
        // The lowest priority number that matches wins. An error with ORA-01017 also contains
        // "ORA-", so the general entry has to keep the highest number or it would hide the
        // specific one.
        db.row(m, {1, "ORA-01017", "Usuário ou senha inválidos."});
        db.row(m, {2, "is not a valid floating point value", "Valor informado não é um número válido."});
        db.row(m, {3, "no such table", "Tabela não encontrada no banco de dados."});
        db.row(m, {4, "ORA-", "Erro no banco de dados."});
    }
    // Without this call nothing generated above would be kept.
    db.finish();
    return sum;
}

} // namespace erp
