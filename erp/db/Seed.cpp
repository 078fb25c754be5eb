#include "Seed.h"

#include "Sqlite.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <random>

namespace erp {

namespace {

// A small company logo as a Windows bitmap, drawn rather than shipped.
QByteArray logoBitmap()
{
    QImage img(160, 60, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 255));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(4, 4, 52, 52);
    // Three bars beside the disc: no text, so no font is needed to draw it.
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(66, 10, 88, 10);
    p.drawRect(66, 25, 70, 10);
    p.drawRect(66, 40, 50, 10);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}

const char* const kFirstNames[] = {"João", "José", "Antônio", "Francisco", "Carlos", "Paulo", "Pedro", "Lucas", "Luiz",
                                   "Marcos", "Maria", "Ana", "Luíza", "Sebastião", "Otávio", "Cláudio", "Élcio", "Jair"};
const char* const kLastNames[] = {"da Silva", "dos Santos", "Oliveira", "Souza", "Rodrigues", "Ferreira", "Alves", "Pereira",
                                  "Lima", "Gomes", "Ribeiro", "Carvalho", "Araújo", "Conceição", "Brandão", "Müller"};
const char* const kCities[][2] = {
    {"Porto Alegre", "RS"}, {"Bagé", "RS"}, {"Santana do Livramento", "RS"}, {"Alegrete", "RS"}, {"Uruguaiana", "RS"},
    {"São Gabriel", "RS"}, {"Dom Pedrito", "RS"}, {"Lages", "SC"}, {"Chapecó", "SC"}, {"Campo Grande", "MS"},
    {"Dourados", "MS"}, {"Três Lagoas", "MS"}, {"Cuiabá", "MT"}, {"Rondonópolis", "MT"}, {"Goiânia", "GO"},
    {"Rio Verde", "GO"}, {"Uberaba", "MG"}, {"Araçatuba", "SP"}, {"Presidente Prudente", "SP"}, {"Londrina", "PR"},
    {"Maringá", "PR"}, {"Guarapuava", "PR"}, {"Santa Maria", "RS"}, {"Pelotas", "RS"}, {"Rosário do Sul", "RS"}};
const char* const kCarrierNames[] = {"Transportes Rápido Gaúcho Ltda", "Transboi Logística S.A.", "Rodoviário Pampa Ltda",
                                     "Expresso Boiadeiro ME", "Transportadora Coxilha Ltda", "TransCampos Cargas Vivas",
                                     "Irmãos Weber Transportes", "Frete Certo Ltda", "Rodocarga Sul EIRELI",
                                     "Boiadeira São Jorge Ltda"};

struct Category {
    int id;
    const char* name;
    const char* sex;
};
const Category kCategories[] = {{1, "BOI", "M"}, {2, "VACA", "F"}, {3, "NOVILHA", "F"}, {4, "NOVILHO", "M"}, {5, "TOURO", "M"}};

// The latest date the seed writes lies this many days after the last order's day (a complementary
// freight document).
constexpr int kDaysAfterLastOrder = 5;

} // namespace

QString seedOptionsProblem(const SeedOptions& o)
{
    if (o.orders < 0)
        return QStringLiteral("the number of orders cannot be negative");
    if (o.days < 1)
        return QStringLiteral("the period needs at least one day");
    if (!o.from.isValid())
        return QStringLiteral("the first day is not a date");
    // Dates are stored as yyyy-mm-dd: a later one would be written empty.
    const QDate last = o.from.addDays(qint64(o.days) - 1 + kDaysAfterLastOrder);
    if (o.from.year() < 1 || !last.isValid() || last > QDate(9999, 12, 31))
        return QStringLiteral("the seeded dates would run past 9999-12-31 (the last one %1 days after the first day)")
            .arg(qint64(o.days) - 1 + kDaysAfterLastOrder);
    for (int i = 0; i < o.users.size(); ++i) {
        if (o.users[i].isEmpty())
            return QStringLiteral("a user name cannot be empty");
        if (o.users.indexOf(o.users[i]) != i)
            return QStringLiteral("the user %1 is named twice").arg(o.users[i]);
    }
    return QString();
}

SeedSummary seedDatabase(const QString& dirPath, const SeedOptions& o, const std::function<void(int, int)>& progress)
{
    if (const QString problem = seedOptionsProblem(o); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    const QDir dir(dirPath);
    Sqlite db(QStringLiteral(":memory:"));
    for (const char* schema : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"}) {
        const QString path = dir.filePath(QString::fromLatin1(schema) + QStringLiteral(".sqlite"));
        if (!QFileInfo::exists(path))
            throw std::runtime_error(path.toStdString() + " is missing: run 'erp-db create' first");
        Stmt attach(db.handle(), "ATTACH DATABASE ?1 AS ?2");
        attach.bind(1, path).bind(2, schema).run();
    }
    for (const char* schema : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"})
        db.exec(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(QLatin1String(schema)));
    db.exec("BEGIN");

    std::mt19937_64 rng(o.seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    auto round2 = [](double v) { return std::round(v * 100.0) / 100.0; };
    SeedSummary sum;

    // Companies: 1 buys by the kilogram and has a logo; 2 buys by the arroba; 3 is nobody's.
    {
        Stmt emp(db.handle(), "INSERT INTO qorva_fis.empresa VALUES (?1, ?2, ?3)");
        emp.bind(1, 1).bind(2, QStringLiteral("Frigorífico Qorva Demonstração Ltda")).bindBlob(3, logoBitmap()).run();
        emp.bind(1, 2).bind(2, QStringLiteral("Frigorífico Campanha do Sul S.A.")).bindNull(3).run();
        emp.bind(1, 3).bind(2, QStringLiteral("Abatedouro Terceiros Ltda")).bindNull(3).run();
        sum.companies = 3;
        Stmt par(db.handle(), "INSERT INTO qorva_pec.parametros VALUES (?1, ?2)");
        par.bind(1, 1).bind(2, 1.5).run();
        par.bind(1, 2).bind(2, 2.3).run();
        par.bind(1, 3).bind(2, 1.2).run();
        Stmt poc(db.handle(), "INSERT INTO qorva_pec.parametro_ordem_compra_gado VALUES (?1, ?2)");
        poc.bind(1, 1).bind(2, "KG").run();
        poc.bind(1, 2).bind(2, "ARROBA").run();
        poc.bind(1, 3).bind(2, "KG").run();
        Stmt ue(db.handle(), "INSERT INTO qorva.usuario_empresa VALUES (?1, ?2)");
        for (const QString& u : o.users) {
            ue.bind(1, u).bind(2, 1).run();
            ue.bind(1, u).bind(2, 2).run();
        }
    }
    // Cattle categories of both sexes, carcass classifications, per-head fund amounts (some missing).
    {
        Stmt cat(db.handle(), "INSERT INTO qorva_pec.especie_gado VALUES (?1, ?2, ?3)");
        for (const auto& c : kCategories)
            cat.bind(1, c.id).bind(2, c.name).bind(3, c.sex).run();
        sum.categories = 5;
        Stmt tip(db.handle(), "INSERT INTO qorva_pec.tipificacao_gado VALUES (?1, ?2)");
        tip.bind(1, 1).bind(2, "JOVEM").run();
        tip.bind(1, 2).bind(2, "ADULTO").run();
        tip.bind(1, 3).bind(2, "DESCARTE").run();
        Stmt fun(db.handle(), "INSERT INTO qorva_pec.fundesa_especie VALUES (?1, ?2, ?3)");
        fun.bind(1, 1).bind(2, 1).bind(3, 1.55).run();
        fun.bind(1, 1).bind(2, 2).bind(3, 1.30).run();
        fun.bind(1, 1).bind(2, 3).bind(3, 1.30).run();
        fun.bind(1, 1).bind(2, 4).bind(3, 1.55).run(); // company 1 has no amount for TOURO
        fun.bind(1, 2).bind(2, 1).bind(3, 1.60).run();
        fun.bind(1, 2).bind(2, 2).bind(3, 1.35).run();
    }
    // Production lines: active and inactive, process "M" and others, and one of company 3.
    struct Line { int id, company; const char* name; int active; const char* process; };
    const Line lines[] = {{1, 1, "ABATE BOVINOS", 1, "M"}, {2, 1, "ABATE BOVINOS - TURNO 2", 1, "M"},
                          {3, 1, "DESOSSA", 1, "D"},        {4, 1, "ABATE BOVINOS - DESATIVADA", 0, "M"},
                          {5, 2, "ABATE CAMPANHA", 1, "M"}, {6, 3, "ABATE TERCEIROS", 1, "M"}};
    {
        Stmt ln(db.handle(), "INSERT INTO qorva_pcp.linha_producao VALUES (?1, ?2, ?3, ?4, ?5)");
        for (const auto& l : lines)
            ln.bind(1, l.id).bind(2, l.company).bind(3, l.name).bind(4, l.active).bind(5, l.process).run();
        sum.lines = 6;
    }
    // Cities.
    const int cityCount = int(std::size(kCities));
    {
        Stmt c(db.handle(), "INSERT INTO qorva_fin.cidade VALUES (?1, ?2, ?3)");
        for (int i = 0; i < cityCount; ++i)
            c.bind(1, 4300 + i).bind(2, kCities[i][0]).bind(3, kCities[i][1]).run();
        sum.cities = cityCount;
    }
    // Entities: owners, advisers, carriers (carriers also in the materials supplier register, same code).
    const int owners = std::clamp(o.orders / 20, 20, 5000);
    const int advisers = 12;
    const int carriers = int(std::size(kCarrierNames));
    {
        Stmt e(db.handle(), "INSERT INTO qorva_ven.entidade VALUES (?1, ?2, ?3)");
        Stmt f(db.handle(), "INSERT INTO qorva_mat.fornecedor VALUES (?1, ?2)");
        int id = 1;
        auto person = [&] {
            return QString::fromUtf8(kFirstNames[uniform(0, int(std::size(kFirstNames)) - 1)]) + QLatin1Char(' ')
                   + QString::fromUtf8(kLastNames[uniform(0, int(std::size(kLastNames)) - 1)]);
        };
        for (int i = 0; i < owners; ++i, ++id)
            e.bind(1, id).bind(2, 1000 + i).bind(3, person()).run();
        for (int i = 0; i < advisers; ++i, ++id)
            e.bind(1, id).bind(2, 500 + i).bind(3, QStringLiteral("Assessor ") + person()).run();
        for (int i = 0; i < carriers; ++i, ++id) {
            e.bind(1, id).bind(2, 200 + i).bind(3, QString::fromUtf8(kCarrierNames[i])).run();
            f.bind(1, 200 + i).bind(2, QString::fromUtf8(kCarrierNames[i])).run();
        }
        // Suppliers of the materials register that are not carriers.
        f.bind(1, 900).bind(2, "Embalagens Serrana Ltda").run();
        f.bind(1, 901).bind(2, "Sal e Condimentos Pampa ME").run();
        sum.entities = id - 1;
        sum.carriers = carriers;
    }

    Stmt order(db.handle(), "INSERT INTO qorva_pec.ordem_compra_gado VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Stmt lot(db.handle(), "INSERT INTO qorva_pec.lote_abate VALUES (?1, ?2, ?3, ?4, ?5)");
    Stmt price(db.handle(), "INSERT INTO qorva_pec.lote_abate_preco VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Stmt animal(db.handle(), "INSERT INTO qorva_pec.animal_abate VALUES (?1, ?2, ?3, ?4, ?5)");
    Stmt invoice(db.handle(), "INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (?1, ?2, ?3, ?4, ?5)");
    Stmt item(db.handle(), "INSERT INTO qorva_pec.item_nota_fiscal_produtor VALUES (?1, ?2, ?3, ?4)");
    Stmt doc(db.handle(), "INSERT INTO qorva_mat.nota_entrada VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    Stmt link(db.handle(), "INSERT INTO qorva_mat.nota_entrada_documentos VALUES (?1, ?2)");

    long long lotId = 0, priceId = 0, animalId = 0, invoiceId = 0, itemId = 0, docSeq = 0;
    std::vector<int> nextDocNumber(size_t(carriers), 1);
    const int step = std::max(1, o.orders / 20);
    const int ownerBase = 1, adviserBase = owners + 1, carrierCode = 200;

    for (int n = 1; n <= o.orders; ++n) {
        if (progress && n > 1 && (n - 1) % step == 0)
            progress(n - 1, o.orders);
        // Mostly company 1; some of company 2 (arroba) and of company 3.
        const int r = uniform(0, 99);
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
        order.bind(1, n).bind(2, company).bind(3, line).bind(4, owner);
        if (hasAdviser)
            order.bind(5, adviserBase + uniform(0, advisers - 1));
        else
            order.bindNull(5);
        order.bind(6, chance(0.6) ? "CIF" : "FOB").bind(7, slaughterType).bind(8, deadWeight ? 1 : 0).run();

        const QDate orderDate = o.from.addDays(uniform(0, std::max(0, o.days - 1)));
        const int lotCount = chance(0.25) ? 2 : 1;
        std::vector<std::pair<int, int>> headsByCategory; // category -> heads, for the producer invoice
        for (int s = 1; s <= lotCount; ++s) {
            ++lotId;
            const QDate lotDate = orderDate.addDays(s - 1);
            const bool released = chance(0.92);
            lot.bind(1, lotId).bind(2, n).bind(3, s).bind(4, lotDate.toString(Qt::ISODate));
            if (released)
                lot.bind(5, lotDate.addDays(uniform(0, 3)).toString(Qt::ISODate));
            else
                lot.bindNull(5);
            lot.run();
            const int catCount = chance(0.35) ? 2 : 1;
            const int firstCat = uniform(0, 4);
            for (int c = 0; c < catCount; ++c) {
                // A second category is always of the other sex: the lot's weights are per lot and sex.
                const bool male = std::string(kCategories[firstCat].sex) == "M";
                const Category& cat = c == 0 ? kCategories[firstCat] : kCategories[male ? 1 + (firstCat % 2) : (firstCat == 1 ? 0 : 3)];
                const int heads = uniform(3, 30);
                double live = 0, carcass = 0;
                for (int a = 0; a < heads; ++a) {
                    const double pv = round2(real(380, 560));
                    const double pc = round2(pv * real(0.50, 0.56));
                    live += pv;
                    carcass += pc;
                    animal.bind(1, ++animalId).bind(2, lotId).bind(3, cat.sex).bind(4, pv).bind(5, pc).run();
                }
                live = round2(live);
                carcass = round2(carcass);
                // Price lines of both weight types; now and then one with weight 0.
                const bool kg = company != 2;
                const double priceV = kg ? round2(real(9.5, 11.5)) : round2(real(270, 310));
                const double priceM = kg ? round2(real(18.5, 21.5)) : round2(real(290, 330));
                const bool zero = chance(0.03);
                price.bind(1, ++priceId).bind(2, lotId).bind(3, cat.id).bind(4, uniform(1, 3)).bind(5, "V").bind(6, heads)
                    .bind(7, zero ? 0.0 : live).bind(8, live).bind(9, priceV).run();
                price.bind(1, ++priceId).bind(2, lotId).bind(3, cat.id).bind(4, uniform(1, 3)).bind(5, "M").bind(6, heads)
                    .bind(7, zero ? 0.0 : carcass).bind(8, carcass).bind(9, priceM).run();
                sum.priceLines += 2;
                sum.animals += heads;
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
            invoice.bind(1, invoiceId).bind(2, n).bind(3, int(invoiceId % 900000) + 1).bind(4, "1")
                .bind(5, orderDate.toString(Qt::ISODate)).run();
            for (size_t k = 0; k < headsByCategory.size(); ++k) {
                if (invoiceCount == 2 && int(k % 2) != i)
                    continue;
                item.bind(1, ++itemId).bind(2, invoiceId).bind(3, headsByCategory[k].first).bind(4, headsByCategory[k].second).run();
            }
        }
        sum.invoices += invoiceCount;

        if (chance(0.08))
            continue; // an order with no freight document
        const int docCount = chance(0.3) ? 2 : 1;
        for (int d = 0; d < docCount; ++d) {
            const int carrier = uniform(0, carriers - 1);
            const int number = nextDocNumber[size_t(carrier)]++;
            const int city = 4300 + uniform(0, cityCount - 1);
            const double value = round2(real(800, 4500));
            ++docSeq;
            doc.bind(1, docSeq).bind(2, number).bind(3, "CTE").bind(4, "1").bind(5, carrierCode + carrier).bind(6, city)
                .bind(7, uniform(1, 3)).bind(8, value).bind(9, orderDate.toString(Qt::ISODate)).bindNull(10).bindNull(11).run();
            ++sum.documents;
            const long long docOwnSeq = docSeq;
            // Usually linked to one invoice; with two invoices, now and then to both.
            if (invoices.size() == 2 && chance(0.3)) {
                link.bind(1, docOwnSeq).bind(2, invoices[0]).run();
                link.bind(1, docOwnSeq).bind(2, invoices[1]).run();
            } else {
                link.bind(1, docOwnSeq).bind(2, invoices[size_t(uniform(0, int(invoices.size()) - 1))]).run();
            }
            if (chance(0.12)) {
                // A complementary document of the same carrier to this one.
                const int cnumber = nextDocNumber[size_t(carrier)]++;
                ++docSeq;
                doc.bind(1, docSeq).bind(2, cnumber).bind(3, "CTE").bind(4, "1").bind(5, carrierCode + carrier).bind(6, city)
                    .bind(7, uniform(1, 3)).bind(8, round2(real(50, 600))).bind(9, orderDate.addDays(kDaysAfterLastOrder).toString(Qt::ISODate))
                    .bind(10, number).bind(11, "1").run();
                ++sum.complements;
            }
        }
    }
    sum.orders = o.orders;
    if (progress)
        progress(o.orders, o.orders);

    // Translations of a few raw database errors.
    {
        Stmt m(db.handle(), "INSERT INTO qorva.mensagem_erro VALUES (?1, ?2, ?3)");
        m.bind(1, 1).bind(2, "ORA-01017").bind(3, "Usuário ou senha inválidos.").run();
        m.bind(1, 2).bind(2, "is not a valid floating point value").bind(3, "Valor informado não é um número válido.").run();
        m.bind(1, 3).bind(2, "no such table").bind(3, "Tabela não encontrada no banco de dados.").run();
        m.bind(1, 4).bind(2, "ORA-").bind(3, "Erro no banco de dados.").run();
    }
    db.exec("COMMIT");
    db.exec("ANALYZE qorva_pec; ANALYZE qorva_mat; ANALYZE qorva_ven; ANALYZE qorva_fin; ANALYZE qorva_pcp; ANALYZE qorva_fis");
    return sum;
}

} // namespace erp
