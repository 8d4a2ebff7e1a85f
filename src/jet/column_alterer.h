// ALTER TABLE t ALTER [COLUMN] c type on a Jet 4 database, inside the
// caller's statement. What is built: COUNTER(seed, 1) on a counter column
// sets the value its next row gets. A change of type or size (Jet adds a
// column, copies the converted values and drops the old one) is refused.
#pragma once

#include <string_view>

#include "jet/database.h"
#include "jet/status.h"
#include "jet/table_design.h"

namespace jet {

Status AlterColumn(Database& db, std::string_view table, const ColumnDesign& column);

}  // namespace jet
