// `--sql STATEMENT`: executes one statement against the database and prints
// a SELECT's rows as CSV (RFC 4180) with a header, so a user can look at the
// data before and after a correction without Access.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

// `data_source` as the connection string has it (a Windows path goes through
// the Wine prefix). A statement running longer than `timeout_seconds` (0: no
// limit) is undone and fails; with `dry_run` every statement is undone after
// it ran (its row count still printed). Returns the exit status: 0 executed, 1 the
// statement failed, 2 the database could not be opened. Errors go to `err`.
int RunSqlStatement(const std::string& data_source, const std::string& statement_utf8,
                    int timeout_seconds, bool dry_run, std::FILE* out, std::FILE* err);

// One CSV field: quoted when it holds a comma, a quote, CR or LF.
std::string CsvField(const std::string& text);

}  // namespace cli
