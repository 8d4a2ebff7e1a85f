// The SQL layer's entry point: one command text in, rows affected (and a
// SELECT's rows) out, the statement applied whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/status.h"
#include "jet/value.h"
#include "sql/storage.h"

namespace sql {

struct ExecResult {
  // UPDATE, DELETE, INSERT: rows written. SELECT: -1, as ADO reports it.
  int64_t rows_affected = 0;
  std::vector<std::u16string> columns;     // SELECT: output column names
  std::vector<std::vector<jet::Value>> rows;  // SELECT: the rows, in order
};

struct ExecOptions {
  double now = 0;  // Now() as a date serial; 0 = the system clock
};

// Parses, then binds and executes one statement against `storage` inside
// BeginStatement/CommitStatement (RollbackStatement on any failure after
// BeginStatement; a syntax error begins nothing).
jet::Result<ExecResult> Execute(Storage& storage, std::u16string_view command_text,
                                const ExecOptions& options = {});

}  // namespace sql
