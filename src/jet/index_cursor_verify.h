// Compares an index with the rows of its table: what the integrity checker
// reports for indexes, and what a write must leave true. Every entry must
// name a live row whose values encode to the entry's key, and every row
// must have an entry (rows whose key columns are all Null may be left out
// of an ignore-nulls index).
// Byte formats: docs/index-format.md.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/pager.h"
#include "jet/status.h"
#include "jet/table.h"
#include "jet/table_def.h"

namespace jet {

struct IndexCheck {
  size_t entries = 0;
  size_t rows = 0;
  // False when a text column's sort order cannot be encoded: entries were
  // matched to rows, but their keys could not be recomputed.
  bool keys_compared = true;
  // Empty when the index agrees with the rows; at most kMaxIndexProblems,
  // each naming the row or page concerned.
  std::vector<std::string> problems;
};

inline constexpr size_t kMaxIndexProblems = 20;

// Walks the whole index and scans the whole table, in bounded memory (but
// for a set of row ids when a sort order keeps keys from being recomputed).
// A damaged index or table is a problem in the result (kCorrupt messages
// with page numbers), not an error; the Status is for I/O failures only.
Result<IndexCheck> CheckIndexAgainstRows(Pager& pager, const Table& table, const RealIndex& index);

}  // namespace jet
