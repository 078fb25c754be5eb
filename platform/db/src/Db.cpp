/*
 * Statements go from a TQuery through its TDatabase down to a driver connection, and the rows come
 * back in chunks that TField reads cell by cell. TSession holds one table of handles and databases
 * for the whole process, so that a query can find its database by name and a database can attach
 * to another's connection. A connection opens at first use; a link found broken is reopened on the
 * same object, and a read outside a transaction is then repeated once. Queries and databases point
 * at each other without ownership, so each destructor clears the other side. Moving the cursor may
 * fetch rows, hence wait or throw.
 */
#include "bde/Db.h"
#include "detail/Beside.h"
#include "detail/Connection.h"
#include "detail/Dialect.h"
#include "sysutils/LongWork.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <limits>
#include <map>

namespace bde {

// ---- TParamList

static int indexOfName(const QStringList& lines, const QString& name)
{
    for (int i = 0; i < lines.size(); ++i) {
        // A line without "=" is a key as a whole. Blanks around the key and its case do not count,
        // and the first of several equal names wins, so "Lock Timeout =5" is found as "LOCK
        // TIMEOUT".
        const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? lines[i] : lines[i].left(eq);
        if (key.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Takes LF and CRLF line ends alike and drops empty lines, so the CRLF that text() puts after the
// last line adds no entry when its output is read back.
void TParamList::setText(const QString& text)
{
    lines_.clear();
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            lines_ << line;
    }
}

QString TParamList::text() const
{
    QString t;
    for (const QString& l : lines_)
        t += l + QLatin1String("\r\n");
    return t;
}

QString TParamList::value(const QString& name) const
{
    const int i = indexOfName(lines_, name);
    if (i < 0)
        return QString();
    // Cuts at the first "=" and leaves the rest untouched: "A=b=c" gives "b=c", and blanks after
    // the "=" stay for the caller to trim. A missing name and a line without "=" both give a null
    // string; contains() tells them apart.
    const qsizetype eq = lines_[i].indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : lines_[i].mid(eq + 1);
}

bool TParamList::contains(const QString& name) const { return indexOfName(lines_, name) >= 0; }

void TParamList::setValue(const QString& name, const QString& value)
{
    const int i = indexOfName(lines_, name);
    // The whole line is replaced, so the name takes the caller's spelling too. Further lines of
    // the same name stay, hidden behind the first.
    const QString line = name + QLatin1Char('=') + value;
    if (i < 0)
        lines_ << line;
    else
        lines_[i] = line;
}

// ---- TSession

struct TSession::Private {
    // Guards the three members below; each session method takes it for its whole body.
    mutable QMutex mutex;
    std::map<std::uint32_t, std::shared_ptr<detail::Connection>> handles;
    // Zero means "no handle" in TDatabase::setHandle(). Starting at a last hex digit of 1 and
    // stepping by 0x10 (0x00A10001, 0x00A10011, ...) keeps that digit, so no handle can come out
    // as zero.
    std::uint32_t next = 0x00A10001u;
    // Not owned: a TDatabase enters itself in its constructor and leaves in its destructor.
    std::vector<TDatabase*> databases;
};

std::shared_ptr<TSession::Private> TSession::d() const
{
    static auto p = std::make_shared<Private>();
    return p;
}

TSession& TSession::Default()
{
    static TSession s;
    return s;
}

// Hands out a shared reference, so the connection stays alive for the caller even if its handle is
// unregistered right after the lock is released. An unknown handle gives null.
std::shared_ptr<detail::Connection> TSession::connectionFor(std::uint32_t handle) const
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    auto it = p->handles.find(handle);
    return it == p->handles.end() ? nullptr : it->second;
}

std::uint32_t TSession::registerConnection(std::shared_ptr<detail::Connection> connection)
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    const std::uint32_t h = p->next;
    p->next += 0x10u; // handles are sparse: a stray small number is never valid
    p->handles.emplace(h, std::move(connection));
    return h;
}

void TSession::unregisterConnection(std::uint32_t handle)
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    p->handles.erase(handle);
}

// Goes through the databases in the order they were created, so the older of two with the same
// name wins. The pointer is used after the lock is gone: the caller must see to it that the
// database lives on.
TDatabase* TSession::findDatabase(const QString& name) const
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    for (TDatabase* db : p->databases)
        if (db->DatabaseName().compare(name, Qt::CaseInsensitive) == 0)
            return db;
    return nullptr;
}

void TSession::addDatabase(TDatabase* db)
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    if (std::find(p->databases.begin(), p->databases.end(), db) == p->databases.end())
        p->databases.push_back(db);
}

void TSession::removeDatabase(TDatabase* db)
{
    auto p = d();
    QMutexLocker lock(&p->mutex);
    p->databases.erase(std::remove(p->databases.begin(), p->databases.end(), db), p->databases.end());
}

// ---- A lost link

// What the user reads when the link to the server is gone and a new one cannot be opened; reason is the
// driver's (technical, English) account of the failure.
static sys::TranslatableText connectionLostText(const QString& reason)
{
    return sys::TranslatableText::of(QStringLiteral("The connection to the database was lost and could not be opened again (%1). "
                                                    "Check that the database server is running and that the network reaches it, then try again."),
        {sys::TranslatableText::verbatim(reason)});
}

// What the user reads when the link was lost under a statement that is not repeated: a change, or any
// statement of a transaction that went with the link.
static sys::TranslatableText lostWhileRunningText(const QString& reason)
{
    return sys::TranslatableText::of(QStringLiteral("The connection to the database was lost while the statement ran (%1); what it changed may or "
                                                    "may not have been saved. Check that before you repeat it: the next action connects again."),
        {sys::TranslatableText::verbatim(reason)});
}

// Opens a lost link anew on the same connection object, so that every holder of its handle keeps it.
static void reopen(detail::Connection& connection)
{
    // Only database errors get the lost-link wording; any other exception, such as the abort after
    // a user's cancel, is not caught here as itself and keeps its own type.
    try {
        detail::reconnectBeside(connection);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(connectionLostText(e.Message()));
    }
}

// Whether a statement is a read, which may run again on a new link: its first word, past blanks, comments
// and opening parentheses, is SELECT.
static bool isRead(const QString& sql)
{
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        if (sql[i].isSpace() || sql[i] == QLatin1Char('(')) {
            ++i;
        } else if (sql[i] == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // Stops on the line end itself, which the next turn skips as a blank.
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql[i] == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // A comment that is never closed swallows the rest, the word found is then empty, and
            // the statement does not count as a read.
            i = end < 0 ? n : int(end) + 2;
        } else {
            break;
        }
    }
    const int start = i;
    // The whole word is compared, so "selection" is no match, while "-- note", a new line and
    // "(Select 1)" is. A statement that begins with WITH is not taken for a read and is therefore
    // not repeated.
    while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_')))
        ++i;
    return QStringView(sql).mid(start, i - start).compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
}

// Runs a statement on the database's connection. When the link turns out lost under it, a read that no
// transaction of ours depended on runs once more on a new link; anything else fails with the lost-link
// message, and the next action connects again.
template <typename Run>
static auto onConnection(TDatabase& db, const QString& sql, const Run& run)
{
    detail::Connection& connection = db.connection();
    // Asked before the statement runs, while the link still stands: the answer is needed after it
    // may have been lost.
    const bool inTransaction = connection.inTransaction();
    try {
        return run(connection);
    } catch (const EDatabaseError& e) {
        // With the link intact this is an ordinary failure of the statement, and the caller gets
        // it unchanged.
        if (!connection.broken())
            throw;
        // A change may have reached the server before the link went, so running it again could
        // apply it twice. Inside a transaction even a read cannot be repeated alone, because the
        // earlier statements went with the old link.
        if (inTransaction || !isRead(sql))
            throw EDatabaseError(lostWhileRunningText(e.Message()));
    }
    reopen(connection);
    try {
        return run(connection);
    } catch (const EDatabaseError& e) {
        // The second run gets no third try. If the new link breaks as well, the user is told;
        // other errors pass as they are.
        if (!connection.broken())
            throw;
        throw EDatabaseError(connectionLostText(e.Message()));
    }
}

static std::unique_ptr<detail::ResultSet> runStatement(TDatabase& db, const QString& sql, const detail::ParamLookup& params, int* rowsAffected)
{
    return onConnection(db, sql, [&](detail::Connection& c) { return detail::runBeside(c, sql, params, rowsAffected); });
}

namespace detail {

Connection::~Connection() = default;

// The driver name is only checked against the known ones, an empty one included; the SERVER NAME
// parameter decides. A PostgreSQL URI there opens PostgreSQL even under the name ORACLE, and
// anything else is opened by SQLite.
std::shared_ptr<Connection> openConnection(const QString& driverName, const TParamList& params)
{
    const QString d = driverName.toUpper();
    if (d.isEmpty() || d == QLatin1String("ORACLE") || d == QLatin1String("SQLITE") || d == QLatin1String("POSTGRESQL")) {
        if (isPostgresUri(params.value(QStringLiteral("SERVER NAME"))))
            return openPostgresConnection(params);
        return openSqliteConnection(params);
    }
    throw EDatabaseError(QStringLiteral("Unknown database driver '%1'").arg(driverName));
}

TFieldType bindTypeOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return TFieldType::ftLargeint;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Unsigned values up to 9223372036854775807 fit the signed 64-bit type. Larger ones are
        // bound as floating point, which keeps their size but not every digit, instead of wrapping
        // to a negative number.
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max()) ? TFieldType::ftLargeint : TFieldType::ftFloat;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    default:
        // Text, dates and whatever else is not listed above have no bind type of their own here.
        return TFieldType::ftUnknown;
    }
}

qint64 clockSkewOf(const TParamList& params)
{
    // A missing line means no skew, but a line that is there must hold a number: "CLOCK SKEW="
    // with nothing after it is refused.
    if (!params.contains(QStringLiteral("CLOCK SKEW")))
        return 0;
    bool ok = false;
    const qint64 skew = params.value(QStringLiteral("CLOCK SKEW")).trimmed().toLongLong(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("CLOCK SKEW must be a whole number of seconds"));
    return skew;
}

} // namespace detail

// ---- TDatabase

TDatabase::TDatabase() { TSession::Default().addDatabase(this); }

TDatabase::~TDatabase()
{
    // Close() runs the queries' AfterClose handlers, which may throw, and an exception must not
    // leave a destructor.
    try {
        Close();
    } catch (...) {
    }
    // Closing a query does not take it out of datasets_, so the pointers back to this object are
    // cleared here; otherwise a query that lives longer would call removeDataSet() on a destroyed
    // database.
    for (TQuery* q : datasets_)
        q->attachedTo_ = nullptr;
    // The query's databaseGiven_ stays set, so its next use reports that the database no longer
    // exists instead of looking for another one by name.
    for (TQuery* q : givenTo_)
        q->database_ = nullptr;
    TSession::Default().removeDatabase(this);
}

void TDatabase::setDatabaseName(const QString& name)
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("Cannot rename a connected database"));
    databaseName_ = name;
}

void TDatabase::setConnected(bool on)
{
    if (!on) {
        Close();
        return;
    }
    if (Connected())
        return;
    // Nothing is stored until the login has succeeded, so a failure or a cancel leaves the
    // database as it was, not connected. Registering the connection then lets other TDatabase
    // objects attach to it through setHandle().
    auto conn = detail::openBeside(driverName_, params_);
    connection_ = conn;
    ownsConnection_ = true;
    handle_ = TSession::Default().registerConnection(conn);
    if (AfterConnect)
        AfterConnect(this); // a failure here leaves the connection open, as the login did succeed
}

void TDatabase::Close()
{
    // Must come before the connection is let go: a query still reading has a worker that uses the
    // connection through a plain reference, and closing the query stops and joins that worker.
    CloseDataSets();
    if (!connection_)
        return;
    // Our own connection leaves the handle table; an attached one stays the owner's. Whoever else still
    // holds the connection (an attachment) keeps it alive until it lets go.
    if (ownsConnection_)
        TSession::Default().unregisterConnection(handle_);
    connection_.reset();
    handle_ = 0;
    ownsConnection_ = false;
}

void TDatabase::setHandle(std::uint32_t handle)
{
    if (handle == 0) {
        // Handle 0 only detaches from someone else's connection. On a connection this object
        // opened itself it does nothing; Close() is the way to end that one.
        if (!ownsConnection_) {
            CloseDataSets();
            connection_.reset(); // released, never closed: the owner keeps it
            handle_ = 0;
        }
        return;
    }
    // Looked up before anything is closed, so that an invalid handle throws and leaves the present
    // connection and its queries as they are.
    auto conn = TSession::Default().connectionFor(handle);
    if (!conn)
        throw EDatabaseError(QStringLiteral("Invalid handle to the function (handle %1 was not handed out by session Default)")
                                 .arg(QStringLiteral("0x%1").arg(handle, 8, 16, QLatin1Char('0'))));
    if (Connected())
        Close();
    connection_ = std::move(conn);
    handle_ = handle;
    ownsConnection_ = false;
}

void TDatabase::CloseDataSets()
{
    // Works on a copy because Close() calls AfterClose, and a handler that opens or detaches a
    // query changes datasets_ during the loop.
    const auto copy = datasets_;
    for (TQuery* q : copy)
        q->Close();
}

// Statements and SQL adaptation get their connection here, which is why a database needs no
// explicit opening: the first use logs in, and the first use after a lost link reconnects.
detail::Connection& TDatabase::connection()
{
    if (!connection_)
        setConnected(true);
    else if (connection_->broken())
        reopen(*connection_); // once per action: a failure tells the user, and the next action tries again
    return *connection_;
}

// The adaptation belongs to the driver, so asking for the adapted text may open the connection.
QString TDatabase::adaptedSQLImpl(const QString& sql, QStringList* names) { return connection().adapt(sql, names); }

void TDatabase::addDataSet(TQuery* q)
{
    // A query reopened on the same database is entered once.
    if (std::find(datasets_.begin(), datasets_.end(), q) == datasets_.end())
        datasets_.push_back(q);
}

void TDatabase::removeDataSet(TQuery* q) { datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), q), datasets_.end()); }

// ---- TParams

TParam* TParams::FindParam(const QString& name)
{
    for (auto& p : items_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const { return const_cast<TParams*>(this)->FindParam(name); }

// Unlike setSQL(), which creates parameters for new names, this throws for a name that does not
// exist.
TParam& TParams::ParamByName(const QString& name)
{
    if (TParam* p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

TParam& TParams::CreateParam(TFieldType type, const QString& name)
{
    items_.emplace_back(name, type);
    return items_.back();
}

// ---- TField

bool TField::IsNull() const { return query_ ? query_->cellIsNull(query_->RecNo() - 1, index_) : true; }

// Record numbers count from 1 and rows from 0. A field without a query, or a query standing past
// its last row, gives a null value.
QVariant TField::AsVariant() const
{
    if (!query_)
        return QVariant();
    return query_->cell(query_->RecNo() - 1, index_);
}

double TField::AsFloat() const
{
    // Numbers straight from the row's cell: exports and reports read every cell.
    if (query_) {
        int inChunk = 0;
        // A cell of one of the kinds below is converted in place, without building a QVariant.
        // Text and other kinds, and a position without a row, fall through to the general path
        // further down.
        if (const detail::ResultSet* rs = query_->chunkOf(query_->RecNo() - 1, index_, inChunk)) {
            const auto& c = rs->cell(inChunk, index_);
            if (c.kind == detail::ResultSet::Kind::Float)
                return c.d;
            if (c.kind == detail::ResultSet::Kind::Integer)
                return double(c.i);
            if (c.kind == detail::ResultSet::Kind::Decimal)
                return rs->decimalText(c).toDouble(); // the nearest double
            if (c.kind == detail::ResultSet::Kind::Null)
                return 0.0;
        }
    }
    const QVariant v = AsVariant();
    if (v.isNull())
        return 0.0;
    if (type_ == TFieldType::ftDate || type_ == TFieldType::ftDateTime)
        return AsDateTime();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    return d;
}

// A double as a 64-bit integer (the fraction dropped), or an error where it would wrap.
static qint64 toInteger(double d, const QVariant& shown)
{
    // The upper bound is 2^63 itself and excluded, since 2^63 - 1 has no exact double. Written as
    // a negated range, the test also refuses NaN, which fails both comparisons.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(shown.toString()));
    return qint64(d);
}

// The exact decimal text of the current row's cell when the engine gave one, else empty.
static QByteArray exactDecimal(const TQuery* q, int row, int column)
{
    if (!q || q->cellIsNull(row, column))
        return QByteArray();
    return q->decimalCell(row, column);
}

qint64 TField::AsInteger() const
{
    // The row -1 for a field without a query is not used: exactDecimal() returns empty as soon as
    // the query is null.
    const QByteArray exact = exactDecimal(query_, query_ ? query_->RecNo() - 1 : -1, index_);
    if (!exact.isEmpty()) {
        // Every digit of a whole number, also past what a double holds; a fraction is dropped.
        const qsizetype dot = exact.indexOf('.');
        bool ok = false;
        // Cuts the text at the point, so "12.75" gives 12 and "-3.9" gives -3, the same truncation
        // toward zero as toInteger().
        const qint64 n = (dot < 0 ? exact : exact.left(dot)).toLongLong(&ok);
        if (ok)
            return n;
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(exact)));
    }
    const QVariant v = AsVariant();
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return v.toLongLong(); // every bit, also past what a double holds
    case QMetaType::Double:
        return toInteger(v.toDouble(), v);
    default:
        break;
    }
    bool ok = false;
    // Integer text is tried first so that long numbers keep every digit. Text such as "12.9" fails
    // that, is read as a double below and gives 12.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return toInteger(d, v);
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (or with a T), read digit by digit: dates are read for every row.
static bool parseIso(const QString& s, sys::TDateTime& out)
{
    auto digits = [&](int from, int n, int& value) {
        value = 0;
        for (int i = from; i < from + n; ++i) {
            if (i >= s.size() || !s[i].isDigit())
                return false;
            value = value * 10 + s[i].digitValue();
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0;
    // The length is tested first, as the fixed positions are then indexed directly.
    if (s.size() < 10 || !digits(0, 4, y) || s[4] != QLatin1Char('-') || !digits(5, 2, mo) || s[7] != QLatin1Char('-') || !digits(8, 2, d))
        return false;
    if (s.size() > 10) {
        // A time needs at least hours and minutes, so lengths 11 to 15 are refused. Seconds are
        // read from 19 characters on, and what follows them, such as a fraction, is ignored.
        if (s.size() < 16 || (s[10] != QLatin1Char(' ') && s[10] != QLatin1Char('T')) || !digits(11, 2, h) || s[13] != QLatin1Char(':') || !digits(14, 2, mi))
            return false;
        if (s.size() >= 19 && (s[16] != QLatin1Char(':') || !digits(17, 2, se)))
            return false;
    }
    // The digits may still spell a date or time that does not exist: "2023-02-30" has the right
    // form and is refused here.
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    if (!date.isValid() || !time.isValid())
        return false;
    // The time is added as a fraction of a day: 06:00 is 21600000 ms of 86400000, which adds 0.25.
    out = sys::toDateTime(date) + time.msecsSinceStartOfDay() / 86400000.0;
    return true;
}

sys::TDateTime TField::AsDateTime() const
{
    const QVariant v = AsVariant();
    if (v.isNull())
        return 0;
    // Text has to be in ISO form, and other text throws; a number is taken as the day count it
    // already is. Null gives 0.
    if (v.typeId() == QMetaType::QString) {
        sys::TDateTime t = 0;
        if (parseIso(v.toString(), t))
            return t;
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
    }
    return v.toDouble();
}

QString TField::AsString() const
{
    const QByteArray exact = exactDecimal(query_, query_ ? query_->RecNo() - 1 : -1, index_);
    if (!exact.isEmpty())
        return QString::fromLatin1(exact);
    const QVariant v = AsVariant();
    if (v.isNull())
        return QString();
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 reads "0.3". The
    // separator is a point whatever the user's settings; DisplayText() applies those.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

QByteArray TField::AsBytes() const
{
    // Text is given as its UTF-8 bytes, and null as an empty array.
    const QVariant v = AsVariant();
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

QString TField::DisplayText(const sys::TFormatSettings& fs) const
{
    const QByteArray exact = exactDecimal(query_, query_ ? query_->RecNo() - 1 : -1, index_);
    // A date column may hold its day count as a decimal, which must go through date formatting and
    // not be shown as a number.
    if (!exact.isEmpty() && type_ != TFieldType::ftDate && type_ != TFieldType::ftDateTime) {
        // The decimal as the database keeps it, every digit, with the user's decimal separator.
        QString s = QString::fromLatin1(exact);
        s.replace(QLatin1Char('.'), fs.DecimalSeparator);
        return s;
    }
    return displayText(type_, AsVariant(), fs);
}

QString displayText(TFieldType type, const QVariant& v, const sys::TFormatSettings& fs)
{
    if (v.isNull())
        return QString();
    // Dates arrive as ISO text or a day count; a value that is neither is shown as it is.
    auto asDateTime = [&v](sys::TDateTime& out) {
        if (v.typeId() != QMetaType::QString) {
            bool ok = false;
            out = v.toDouble(&ok);
            return ok;
        }
        return parseIso(v.toString(), out);
    };
    switch (type) {
    case TFieldType::ftDate: {
        sys::TDateTime t = 0;
        return asDateTime(t) ? sys::DateToStr(t, fs) : v.toString();
    }
    case TFieldType::ftDateTime: {
        sys::TDateTime t = 0;
        if (!asDateTime(t))
            return v.toString();
        const QDateTime dt = sys::fromDateTime(t);
        QString s = sys::DateToStr(t, fs);
        // Midnight is taken as "no time given", so such a value shows its date alone.
        if (dt.time() != QTime(0, 0))
            s += QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
        return s;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        // Text in a numeric column is shown unchanged, not forced through a double.
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        // Whole numbers keep every digit (a double would round them past 2^53).
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return QString::number(v.toLongLong());
        return sys::FloatToStr(v.toDouble(), fs);
    case TFieldType::ftBlob:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

// ---- TQuery

TQuery::TQuery() = default;

TQuery::~TQuery()
{
    // Closes first, while the database pointers still stand, then leaves both lists a database may
    // hold this query in: datasets_ through the detach, givenTo_ through setDatabase(nullptr).
    Close();
    detachFromDatabase();
    setDatabase(nullptr);
}

void TQuery::setDatabase(TDatabase* db)
{
    // Both conditions are needed. After a given database was destroyed, database_ is null but
    // databaseGiven_ still set; setDatabase(nullptr) must then go on and clear the flag, so that
    // the query finds its database by name again.
    if (database_ == db && databaseGiven_ == (db != nullptr))
        return;
    Close();
    if (database_)
        std::erase(database_->givenTo_, this);
    database_ = db;
    databaseGiven_ = db != nullptr;
    if (db)
        db->givenTo_.push_back(this);
}

void TQuery::detachFromDatabase()
{
    if (attachedTo_)
        attachedTo_->removeDataSet(this);
    attachedTo_ = nullptr;
}

void TQuery::setSQL(const QStringList& lines)
{
    // Rows of the old statement must not stay readable under the new text. Parameters that the new
    // text no longer names remain in the list with their values.
    Close();
    sql_ = lines;
    // New names get a parameter of unknown type; the declared ones are kept.
    for (const QString& name : parameterNames(sql_.join(QLatin1Char('\n'))))
        if (!params_.FindParam(name))
            params_.CreateParam(TFieldType::ftUnknown, name);
}

TDatabase& TQuery::database() const
{
    if (databaseGiven_) {
        if (!database_)
            throw EDatabaseError(QStringLiteral("The query's database no longer exists"));
        return *database_;
    }
    // Looked up at each call, so a query bound by name follows whichever database carries that
    // name at the time.
    TDatabase* db = TSession::Default().findDatabase(databaseName_);
    if (!db)
        throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(databaseName_));
    return *db;
}

void TQuery::Open()
{
    if (active_)
        return;
    TDatabase& db = database();
    auto lookup = [this](const QString& name) -> const TParam* {
        const TParam* p = params_.FindParam(name);
        // A parameter that exists but has no value is reported as null, just like a name that does
        // not exist.
        return p && p->Bound() ? p : nullptr;
    };
    const QString sql = SQLText();
    std::unique_ptr<detail::ResultSet> first;
    // Rows are read on demand only where waiting beside the event loop is possible and the
    // statement is a read; everything else is fetched whole. A read gets no affected-row count,
    // hence the 0.
    if (fetchOnDemand_ && sys::longWorkWaits() && isRead(sql)) {
        rowsAffected_ = 0;
        stream_ = onConnection(db, sql, [&](detail::Connection& c) { return detail::RowStream::open(c, sql, lookup); });
        // open() has already waited for the first chunk or thrown the statement's failure, so this
        // does not wait again.
        first = stream_->take();
    } else {
        first = runStatement(db, sql, lookup, &rowsAffected_);
    }
    // Counts the rows fetched so far; hasRow() raises it as more chunks arrive.
    rows_ = first->rows;
    chunks_.clear();
    chunks_.push_back(std::move(first));
    const detail::ResultSet& head = *chunks_.front();
    fields_.clear();
    for (int c = 0; c < head.columns(); ++c) {
        auto f = std::make_unique<TField>();
        f->query_ = this;
        f->name_ = head.names[c];
        f->type_ = head.types[size_t(c)];
        f->index_ = c;
        fields_.push_back(std::move(f));
    }
    row_ = 0;
    // Set only after the statement and the fields have succeeded, so a failed Open() leaves the
    // query inactive. AfterOpen, further down, already sees an open query.
    active_ = true;
    // Enters the query with the database that ran it, so that closing that database closes the
    // query. It can differ from last time, for instance when the name now leads to another
    // database.
    if (attachedTo_ != &db) {
        detachFromDatabase();
        attachedTo_ = &db;
        db.addDataSet(this);
    }
    if (AfterOpen)
        AfterOpen(this);
}

void TQuery::Close()
{
    if (!active_)
        return;
    // Cleared first, so that a nested Close(), for example from the AfterClose handler, returns at
    // once.
    active_ = false;
    stream_.reset(); // a select still reading stops
    chunks_.clear();
    rows_ = 0;
    // Destroys the TField objects: pointers and references from FindField() or FieldByName() end
    // with Close().
    fields_.clear();
    row_ = 0;
    if (AfterClose)
        AfterClose(this);
}

void TQuery::ExecSQL()
{
    Close();
    TDatabase& db = database();
    auto lookup = [this](const QString& name) -> const TParam* {
        const TParam* p = params_.FindParam(name);
        return p && p->Bound() ? p : nullptr;
    };
    // Any result set is dropped at once and only the affected-row count is kept. The query stays
    // inactive.
    runStatement(db, SQLText(), lookup, &rowsAffected_);
}

static EDatabaseError closedError() { return EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset")); }

void TQuery::First()
{
    if (!active_)
        throw closedError();
    row_ = 0;
}

void TQuery::Next()
{
    if (!active_)
        throw closedError();
    // May fetch the next chunk. The cursor can go one past the last row, which is Eof(), and no
    // further: with 3 rows it stops at row 3.
    if (hasRow(row_))
        ++row_;
}

void TQuery::Prior()
{
    if (!active_)
        throw closedError();
    // Steps back from past the end onto the last row; on the first row it stays.
    if (row_ > 0)
        --row_;
}

void TQuery::Last()
{
    if (!active_)
        throw closedError();
    // The last row is known only once everything has been read, as rows_ is a running count until
    // then.
    readAll();
    row_ = rows_ > 0 ? rows_ - 1 : 0;
}

// Although const, this may wait for a chunk and throw the failure of the read. An empty result is
// both Eof and Bof.
bool TQuery::Eof() const { return !active_ || !hasRow(row_); }
bool TQuery::Bof() const { return !active_ || row_ == 0; }

void TQuery::setRecNo(int recNo)
{
    if (!active_)
        throw closedError();
    // Called for its fetching, not its answer: the clamp needs rows_ to reach the wanted record if
    // it exists. Record 10 of 4 lands on the fourth row, and 0 or less on the first.
    hasRow(recNo - 1);
    row_ = std::clamp(recNo - 1, 0, std::max(0, rows_ - 1));
}

int TQuery::RecordCount() const
{
    if (!active_)
        return 0;
    // An exact count needs the whole result, so on a large select this reads and keeps every
    // remaining row.
    readAll();
    return rows_;
}

bool TQuery::hasRow(int row) const
{
    // Fetches until the row is covered or the stream ends. A negative row fetches nothing and is
    // answered with false.
    while (row >= rows_ && stream_) {
        std::unique_ptr<detail::ResultSet> chunk;
        try {
            chunk = stream_->take();
        } catch (...) {
            // With the stream gone, later calls do not raise the failure again; they treat the
            // rows read so far as the whole result.
            stream_.reset(); // the rows read so far stay
            throw;
        }
        if (!chunk) {
            stream_.reset();
            break;
        }
        // An empty chunk is not stored: chunkOf() computes a chunk's place from the row number and
        // relies on full chunks before the last.
        if (chunk->rows == 0)
            continue;
        rows_ += chunk->rows;
        chunks_.push_back(std::move(chunk));
    }
    return row >= 0 && row < rows_;
}

// Asks for a row that no result is expected to reach, so that the loop in hasRow() runs until the
// stream is used up.
void TQuery::readAll() const { hasRow(std::numeric_limits<int>::max() - 1); }

const detail::ResultSet* TQuery::chunkOf(int row, int column, int& inChunk) const
{
    if (!active_ || column < 0 || column >= FieldCount() || !hasRow(row))
        return nullptr;
    // All chunks but the last hold kRowsPerChunk rows; a result read whole is one chunk.
    const bool whole = chunks_.size() == 1;
    // If kRowsPerChunk were 100, row 250 would be row 50 of chunk 2. A single chunk is indexed by
    // the row itself, as a result read whole may hold more rows than kRowsPerChunk.
    inChunk = whole ? row : row % detail::kRowsPerChunk;
    return chunks_[whole ? 0 : size_t(row / detail::kRowsPerChunk)].get();
}

bool TQuery::cellIsNull(int row, int column) const
{
    int inChunk = 0;
    const detail::ResultSet* rs = chunkOf(row, column, inChunk);
    // A row or column that does not exist counts as null, as does any cell of a closed query.
    return !rs || rs->isNull(inChunk, column);
}

QByteArray TQuery::decimalCell(int row, int column) const
{
    int inChunk = 0;
    const detail::ResultSet* rs = chunkOf(row, column, inChunk);
    if (!rs)
        return QByteArray();
    const auto& c = rs->cell(inChunk, column);
    // Empty means "no exact decimal here", and the TField readers then turn to the cell's ordinary
    // value.
    return c.kind == detail::ResultSet::Kind::Decimal ? rs->decimalText(c) : QByteArray();
}

QVariant TQuery::cell(int row, int column) const
{
    int inChunk = 0;
    const detail::ResultSet* rs = chunkOf(row, column, inChunk);
    return rs ? rs->at(inChunk, column) : QVariant();
}

TField* TQuery::FindField(const QString& name)
{
    // Where two columns share a name, the first is found. A closed query has no fields, so it
    // gives null here and an error from FieldByName().
    for (auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField& TQuery::FieldByName(const QString& name)
{
    if (TField* f = FindField(name))
        return *f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList parameterNames(const QString& sql) { return detail::parameterNamesIn(sql); }

} // namespace bde
