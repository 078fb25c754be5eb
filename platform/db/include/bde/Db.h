// The database engine the module's code runs on: a session with a table of 32-bit connection handles,
// database components found by name, and parameterised queries. Statements are written in the ERP's SQL
// dialect; each driver adapts them to its engine.
#pragma once

#include "sysutils/SysUtils.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bde {

class EDatabaseError : public sys::Exception {
public:
    using sys::Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EDatabaseError"); }
};

// ftInteger holds 32 bits, ftLargeint 64 (the engine's integer columns); ftFloat is a double.
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime, ftBlob, ftLargeint };

namespace detail {
class Connection;
struct ResultSet;
class RowStream;
} // namespace detail

class TQuery;
class TDatabase;

// Parameters are NAME=VALUE lines, names compared without regard to case.
class TParamList {
public:
    TParamList() = default;
    explicit TParamList(const QStringList& lines) : lines_(lines) { }
    const QStringList& lines() const { return lines_; }
    void setLines(const QStringList& lines) { lines_ = lines; }
    void setText(const QString& text); // CR LF or LF separated; empty lines dropped
    QString text() const;
    QString value(const QString& name) const; // empty when absent
    bool contains(const QString& name) const;
    void setValue(const QString& name, const QString& value);
    void clear() { lines_.clear(); }
    int count() const { return int(lines_.size()); }

private:
    QStringList lines_;
};

// The session "Default": the databases by name and the handles of open connections.
class TSession {
public:
    static TSession& Default();

    // A connection this session handed out, or null.
    std::shared_ptr<detail::Connection> connectionFor(std::uint32_t handle) const;
    std::uint32_t registerConnection(std::shared_ptr<detail::Connection> connection);
    void unregisterConnection(std::uint32_t handle);

    TDatabase* findDatabase(const QString& name) const;
    void addDatabase(TDatabase* db);
    void removeDatabase(TDatabase* db);

private:
    TSession() = default;
    struct Private;
    std::shared_ptr<Private> d() const;
};

class TDatabase {
public:
    TDatabase();
    ~TDatabase(); // closes a connection of its own; an attached handle is only released

    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name);
    QString DriverName() const { return driverName_; }
    void setDriverName(const QString& name) { driverName_ = name; }
    TParamList& Params() { return params_; }
    const TParamList& Params() const { return params_; }
    bool LoginPrompt() const { return loginPrompt_; }
    void setLoginPrompt(bool on) { loginPrompt_ = on; }

    bool Connected() const { return connection_ != nullptr; }
    // Logs in with Params (runs AfterConnect) or closes.
    void setConnected(bool on);
    void Open() { setConnected(true); }
    void Close();

    // The 32-bit handle of the connection: its own after a login, or the attached one; 0 when closed.
    std::uint32_t Handle() const { return handle_; }
    // Attaches a handle of this session (no login, no AfterConnect); 0 detaches. A handle this session did
    // not hand out is refused with EDatabaseError.
    void setHandle(std::uint32_t handle);

    // Runs after a login of its own, never after attaching a handle.
    std::function<void(TDatabase* Sender)> AfterConnect;

    void CloseDataSets();
    int DataSetCount() const { return int(datasets_.size()); }

    // The statement as this database's engine runs it, for diagnosis; `names` receives the parameter name of
    // each positional parameter ?1, ?2, ...
    QString adaptedSQL(const QString& sql, QStringList* names = nullptr) { return adaptedSQLImpl(sql, names); }

    // The open connection, logging in first when there is none (used by queries).
    detail::Connection& connection();

private:
    friend class TQuery;
    QString adaptedSQLImpl(const QString& sql, QStringList* names);
    void addDataSet(TQuery* q);
    void removeDataSet(TQuery* q);

    QString databaseName_;
    QString driverName_;
    TParamList params_;
    bool loginPrompt_ = false;
    std::shared_ptr<detail::Connection> connection_;
    std::uint32_t handle_ = 0;
    bool ownsConnection_ = false;
    std::vector<TQuery*> datasets_;
    std::vector<TQuery*> givenTo_; // queries given this database (TQuery::setDatabase)
};

class TParam {
public:
    TParam() = default;
    TParam(QString name, TFieldType type) : name_(std::move(name)), dataType_(type) { }
    const QString& Name() const { return name_; }
    TFieldType DataType() const { return dataType_; }
    void setDataType(TFieldType t) { dataType_ = t; }
    bool IsNull() const { return value_.isNull(); }
    // Whether a value (Null included) was assigned; an unassigned parameter refuses to open the query.
    bool Bound() const { return bound_; }
    void Clear()
    {
        value_ = QVariant();
        bound_ = true;
    }
    const QVariant& Value() const { return value_; }
    void setValue(const QVariant& v)
    {
        value_ = v;
        bound_ = true;
    }
    void setAsFloat(double v) { set(TFieldType::ftFloat, v); }
    void setAsInteger(qint64 v) { set(TFieldType::ftInteger, v); }
    void setAsString(const QString& v) { set(TFieldType::ftString, v); }
    void setAsDate(sys::TDateTime v) { set(TFieldType::ftDate, v); }
    void setAsDateTime(sys::TDateTime v) { set(TFieldType::ftDateTime, v); }

private:
    void set(TFieldType t, const QVariant& v)
    {
        dataType_ = t;
        value_ = v;
        bound_ = true;
    }
    QString name_;
    TFieldType dataType_ = TFieldType::ftUnknown;
    QVariant value_;
    bool bound_ = false;
};

// The declared parameter list. One name may appear several times; binding takes the first entry of a name.
class TParams {
public:
    int Count() const { return int(items_.size()); }
    TParam& operator[](int i) { return items_.at(size_t(i)); }
    const TParam& operator[](int i) const { return items_.at(size_t(i)); }
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    TParam& ParamByName(const QString& name); // throws EDatabaseError "Parameter 'X' not found"
    TParam& CreateParam(TFieldType type, const QString& name);
    void Clear() { items_.clear(); }

private:
    std::vector<TParam> items_;
};

class TField {
public:
    const QString& FieldName() const { return name_; }
    QString DisplayName() const { return displayLabel_.isEmpty() ? name_ : displayLabel_; }
    void setDisplayLabel(const QString& l) { displayLabel_ = l; }
    TFieldType DataType() const { return type_; }
    int Index() const { return index_; }
    bool Visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }

    bool IsNull() const;
    QVariant AsVariant() const; // Null as an invalid QVariant
    double AsFloat() const; // Null gives 0
    qint64 AsInteger() const; // Null gives 0; a float outside 64 bits raises EConvertError
    QString AsString() const; // Null gives ""; dates in ISO text
    sys::TDateTime AsDateTime() const; // Null gives 0
    QByteArray AsBytes() const;
    // The value as a user sees it: numbers and dates with the module's format settings.
    QString DisplayText(const sys::TFormatSettings& fs) const;

private:
    friend class TQuery;
    const TQuery* query_ = nullptr;
    QString name_;
    QString displayLabel_;
    TFieldType type_ = TFieldType::ftUnknown;
    int index_ = 0;
    bool visible_ = true;
};

class TQuery {
public:
    TQuery();
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    // The database the query runs on, given by its owner; unless given, the session's database named
    // DatabaseName is looked up when the query runs. A query whose given database is destroyed fails
    // rather than run on another of the same name; null returns to the lookup by name.
    TDatabase* Database() const { return database_; }
    void setDatabase(TDatabase* db);
    // The statement as lines; setting it closes the query and adds parameters for new names.
    const QStringList& SQL() const { return sql_; }
    void setSQL(const QStringList& lines);
    void setSQLText(const QString& text) { setSQL(text.split(QLatin1Char('\n'))); }
    QString SQLText() const { return sql_.join(QLatin1Char('\n')); }
    TParams& Params() { return params_; }
    TParam& ParamByName(const QString& name) { return params_.ParamByName(name); }

    void Open();
    void Close();
    void ExecSQL();
    bool Active() const { return active_; }
    void setActive(bool on) { on ? Open() : Close(); }
    // Rows read as the caller reaches them: Open returns once the first rows have come, and the select goes
    // on reading on a worker thread while the caller works through them (a report laid out while its query
    // runs). Reaching a row not read yet waits for it as Open waits (Esc cancels); RecordCount and Last wait
    // for all. Another statement on the connection first waits until all the rows are read. The columns'
    // types settle on the first rows. Where nothing waits beside an event loop (tools), Open reads all.
    bool FetchOnDemand() const { return fetchOnDemand_; }
    void setFetchOnDemand(bool on) { fetchOnDemand_ = on; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    int RecNo() const { return row_ + 1; } // 1-based
    void setRecNo(int recNo);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int RowsAffected() const { return rowsAffected_; }

    int FieldCount() const { return int(fields_.size()); }
    TField& Fields(int i) { return *fields_.at(size_t(i)); }
    const TField& Fields(int i) const { return *fields_.at(size_t(i)); }
    TField* FindField(const QString& name);
    TField& FieldByName(const QString& name); // throws EDatabaseError "Field 'X' not found"

    // Raw cell access for data-aware views: row 0-based.
    QVariant cell(int row, int column) const;
    bool cellIsNull(int row, int column) const;
    // The exact decimal text of a cell the engine keeps as an exact decimal (PostgreSQL's numeric, without
    // the zeros that carry nothing), or empty for any other cell.
    QByteArray decimalCell(int row, int column) const;

    // Called after the query opens or closes (data-aware views refresh).
    std::function<void(TQuery*)> AfterOpen;
    std::function<void(TQuery*)> AfterClose;

private:
    friend class TField;
    friend class TDatabase;
    TDatabase& database() const;
    void detachFromDatabase();
    // Whether `row` exists (0-based), waiting for it while the select still reads.
    bool hasRow(int row) const;
    void readAll() const;
    // The chunk that holds the cell at `row` and `column` (0-based), and the row's index in it; null when the
    // query is closed or has no such cell. Waits for the row while the select still reads.
    const detail::ResultSet* chunkOf(int row, int column, int& inChunk) const;

    QString databaseName_;
    QStringList sql_;
    TParams params_;
    bool active_ = false;
    bool fetchOnDemand_ = false;
    // The rows read so far, in chunks (all but the last of detail::kRowsPerChunk rows); the first one names
    // and types the columns.
    mutable std::vector<std::unique_ptr<detail::ResultSet>> chunks_;
    mutable int rows_ = 0;
    mutable std::shared_ptr<detail::RowStream> stream_; // while the select still reads
    std::vector<std::unique_ptr<TField>> fields_;
    int row_ = 0;
    int rowsAffected_ = 0;
    TDatabase* attachedTo_ = nullptr;
    TDatabase* database_ = nullptr; // given by setDatabase; null once that database is destroyed
    bool databaseGiven_ = false;
};

// A value as a user sees it: numbers and dates with the given format settings (grids and lists show
// cells of any row with it).
QString displayText(TFieldType type, const QVariant& value, const sys::TFormatSettings& fs);

// The statements that make a PostgreSQL session ready for adapted statements (the dialect's helpers, in the
// session's temporary schema): for a tool that runs adaptedSQL() text on a libpq connection of its own.
QString postgresSessionSetupSql();

// A PostgreSQL URI names the server, the login and the database, never a password: one written into it
// (user:secret@host, or a password parameter, in any form libpq reads) shows in the process list and
// wherever the name is stored or printed. The reason such a name is refused, with its password masked, or
// an empty text when the name carries none (a folder, a URI without a password).
QString serverNamePasswordProblem(const QString& serverName);
// The name as it may be shown: a password written into a URI replaced by "***".
QString maskedServerName(const QString& serverName);

// Names of parameters (":name") in a statement, in order of appearance, repeats kept.
QStringList parameterNames(const QString& sql);

} // namespace bde
