#include "Pg.h"

#include "bde/Db.h"

namespace erp {

QString displayUri(const QString& uri) { return bde::maskedServerName(uri); }

QString uriPasswordProblem(const QString& uri) { return bde::serverNamePasswordProblem(uri); }

Pg::Pg(const QString& uri, const QString& dbname)
{
    if (const QString problem = uriPasswordProblem(uri); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    const QByteArray u = uri.toUtf8(), d = dbname.toUtf8();
    // expand_dbname: the first dbname is the URI; a later dbname overrides the URI's database.
    std::vector<const char*> keys = {"dbname", "client_encoding"}, values = {u.constData(), "UTF8"};
    if (!dbname.isEmpty()) {
        keys.push_back("dbname");
        values.push_back(d.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("cannot connect to " + displayUri(uri).toStdString() + ": " + QString::fromUtf8(msg.c_str()).trimmed().toStdString());
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgResult Pg::check(PGresult* r, const QString& what)
{
    PgResult res(r);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN) {
        const QString msg = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)).trimmed();
        throw std::runtime_error((what.isEmpty() ? msg : what + QStringLiteral(": ") + msg).toStdString());
    }
    return res;
}

PgResult Pg::exec(const QString& sql) { return check(PQexec(conn_, sql.toUtf8().constData()), QString()); }

PgResult Pg::exec(const QString& sql, const QStringList& params)
{
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    bytes.reserve(size_t(params.size()));
    for (const QString& p : params) {
        bytes.push_back(p.toUtf8());
        values.push_back(p.isNull() ? nullptr : bytes.back().constData());
    }
    return check(PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), QString());
}

void Pg::copy(const QString& table, const QByteArray& data)
{
    check(PQexec(conn_, QStringLiteral("COPY %1 FROM STDIN").arg(table).toUtf8().constData()), table);
    if (PQputCopyData(conn_, data.constData(), int(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
        throw std::runtime_error("COPY into " + table.toStdString() + " failed: " + PQerrorMessage(conn_));
    check(PQgetResult(conn_), table);
    while (PGresult* extra = PQgetResult(conn_))
        PQclear(extra);
}

void appendCopyText(QByteArray& out, const QByteArray& utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace erp
