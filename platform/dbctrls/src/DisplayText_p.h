// How a data-aware control shows a cell: the same text a field's DisplayText gives for its current row,
// for any row, without moving the query.
#pragma once

#include "bde/Db.h"

namespace dbctrls::detail {

QString displayText(bde::TFieldType type, const QVariant& value, const sys::TFormatSettings& fs);
bool isNumeric(bde::TFieldType type);

} // namespace dbctrls::detail
