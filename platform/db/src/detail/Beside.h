// Logins and statements beside the event loop: when a waiter is installed (sys::LongWork), they run on a
// worker thread while the asking thread waits through it, so that its window keeps painting and the user can
// cancel; a statement that outlives the connection's time limit is stopped. Without a waiter they run where
// they are asked for.
#pragma once

#include "Connection.h"

namespace bde::detail {

std::unique_ptr<ResultSet> runBeside(Connection& conn, const QString& sql, const ParamLookup& params, int* rowsAffected);
std::shared_ptr<Connection> openBeside(const QString& driverName, const TParamList& params);
// Connection::reconnect() the same way.
void reconnectBeside(Connection& conn);

} // namespace bde::detail
