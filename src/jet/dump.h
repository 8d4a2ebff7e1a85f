// A canonical text form of values and rows for developers and tests. It
// follows mdb-export's conventions (tab-separated, NULL for Null, booleans
// 1/0, money with four decimals, "%.16g" doubles, "%.8g" singles, dates
// "YYYY-MM-DD HH:MM:SS", binary as upper-case hex) so the two can be
// compared after the normalisations listed in tests/jet/mdb_export_test.cc.
#pragma once

#include <ostream>
#include <string>

#include "jet/database.h"
#include "jet/value.h"

namespace jet {

std::string FormatValue(const Value& v);
// Days since 1899-12-30 as "YYYY-MM-DD HH:MM:SS", rounded to the second.
std::string FormatDateTime(double days);
std::string FormatDecimal(const Decimal& d);
std::string FormatGuid(const Guid& g);

// Every live row of `table`, one line each, columns in definition order.
// A value that cannot be read prints as "#ERROR(<message>)".
Status DumpRows(Table& table, std::ostream& out);

}  // namespace jet
