// What a driver gives the engine: an open connection that runs adapted statements and returns their rows.
#pragma once

#include "bde/Db.h"

#include <QByteArray>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace bde::detail {

// Every row of a result, fetched at open. Cells hold the engine's raw values: qint64, double, QString
// (dates as ISO-8601 text), QByteArray, or an invalid QVariant for Null.
struct ResultSet {
    QStringList names;
    std::vector<TFieldType> types;
    std::vector<QVariant> cells; // row-major
    int rows = 0;
    int columns() const { return int(names.size()); }
    const QVariant& at(int row, int col) const { return cells[size_t(row) * size_t(names.size()) + size_t(col)]; }
};

// Looks up the value bound to a parameter name (case-insensitive); null when the name is unbound.
using ParamLookup = std::function<const TParam*(const QString& name)>;

class Connection {
public:
    virtual ~Connection();
    // Runs a statement; a statement that returns rows gives them, others give an empty result.
    virtual std::unique_ptr<ResultSet> run(const QString& sql, const ParamLookup& params, int* rowsAffected) = 0;
    virtual QString userName() const = 0;
    // The statement as the engine runs it (parameters as ?1, ?2, ... in the order of `names`).
    virtual QString adapt(const QString& sql, QStringList* names) = 0;
};

// Opens a connection with the driver that the name selects ("ORACLE" and "SQLITE" are the embedded ERP
// database driver).
std::shared_ptr<Connection> openConnection(const QString& driverName, const TParamList& params);

} // namespace bde::detail
