// Writes through the whole stack: fuzzed statements executed on a fresh copy
// of a small Jet 4 fixture through the engine storage. A statement that fails
// must leave the file byte for byte as it was; after the statements, the
// file reopened from disk must pass the integrity checker.
//
// Input: byte 0 picks the fixture; the rest is up to four statements, one a
// line, as Windows-1252 bytes (the run's code page).
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "correction/cp1252.h"
#include "jet/database.h"
#include "jet/integrity.h"
#include "mdb_patch.h"
#include "sql/engine_storage.h"
#include "sql/execute.h"
#include "sql/parser.h"

namespace {

// Jet 4 files with few rows per table (joins of any width stay cheap) that
// between them have text, unique and multi-column indexes, enforced
// relationships, memos, OLE, decimals, overflow rows and deleted
// columns.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "jet4-types.mdb",      "jet4-relations.mdb", "jet4-index-props.mdb", "jet4-fixed-text.mdb",
      "jet4-unicode-comp.mdb", "jet4-overflow.mdb", "jet4-numeric.mdb",     "jet4-memo-ole.mdb",
      "jet4-money-dates.mdb", "jet4-deleted-column.mdb"};
  return names;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::vector<uint8_t>>& Bases() {
  static const std::vector<std::vector<uint8_t>> bases = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& n : Names()) {
      out.push_back(ReadAll(fuzz::FixtureDir() + "/" + n));
      if (out.back().size() < 4096) abort();  // a missing fixture must not pass as "no crash"
    }
    return out;
  }();
  return bases;
}

// Table sources a statement reads, subqueries included. The fixtures' tables
// hold at most a dozen rows, so a few sources keep every join small; more
// would only find slow cross products, not faults.
int CountSources(const sql::SelectStmt* s);
int CountSources(const sql::Expr* e) {
  if (!e) return 0;
  int n = CountSources(e->subquery.get());
  for (const auto& a : e->args) n += CountSources(a.get());
  return n;
}
int CountSources(const sql::TableRef* t) {
  if (!t) return 0;
  if (t->kind == sql::TableRef::Kind::kTable) return 1;
  return CountSources(t->subquery.get()) + CountSources(t->left.get()) +
         CountSources(t->right.get()) + CountSources(t->on.get());
}
int CountSources(const sql::SelectStmt* s) {
  if (!s) return 0;
  int n = CountSources(s->where.get()) + CountSources(s->having.get()) +
          CountSources(s->union_next.get());
  for (const auto& t : s->from) n += CountSources(t.get());
  for (const auto& i : s->items) n += CountSources(i.expr.get());
  for (const auto& g : s->group_by) n += CountSources(g.get());
  for (const auto& o : s->order_by) n += CountSources(o.expr.get());
  return n;
}
int CountSources(const sql::Statement& st) {
  int n = CountSources(st.select.get());
  if (st.update) {
    for (const auto& t : st.update->from) n += CountSources(t.get());
    for (const auto& a : st.update->set) n += CountSources(a.value.get());
    n += CountSources(st.update->where.get());
  }
  if (st.del) {
    for (const auto& t : st.del->from) n += CountSources(t.get());
    n += CountSources(st.del->where.get());
  }
  if (st.insert) {
    n += 1 + CountSources(st.insert->select.get());
    for (const auto& v : st.insert->values) n += CountSources(v.get());
  }
  return n;
}

void Fail(const std::string& what, std::string_view statement) {
  std::fprintf(stderr, "fuzz_write: %s\n  statement: %.*s\n", what.c_str(),
               static_cast<int>(statement.size()), statement.data());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& bases = Bases();
  const std::vector<uint8_t>& base = bases[data[0] % bases.size()];
  std::vector<std::string_view> statements;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view rest = input;
  while (!rest.empty() && statements.size() < 4) {
    size_t end = rest.find('\n');
    statements.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  const std::string path = fuzz::WriteScratch(base);
  ::unlink((path + "-journal").c_str());  // each input starts from the fixture alone
  {
    auto db = jet::Database::Open(path, jet::OpenMode::kShared);
    if (!db.ok()) Fail("fixture does not open: " + db.status().message(), "");
    sql::EngineStorage storage(**db);
    sql::ExecOptions options;
    options.now = 45000.25;  // reproducible runs
    for (std::string_view line : statements) {
      std::u16string text = correction::Cp1252ToUtf16(line) + u"\r\n";
      auto parsed = sql::Parse(text);
      if (parsed.ok() && CountSources(*parsed) > 3) continue;
      const std::vector<uint8_t> before = ReadAll(path);
      // A statement past its time-out is rolled back, one more failure path.
      options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      options.timeout_seconds = 2;
      auto r = sql::Execute(storage, text, options);
      if (!r.ok() && ReadAll(path) != before)
        Fail("a failed statement changed the file (" + r.status().message() + ")", line);
    }
  }
  auto db = jet::Database::Open(path, jet::OpenMode::kShared);
  if (!db.ok()) Fail("the written file does not open: " + db.status().message(), input);
  auto report = jet::CheckIntegrity(**db);
  if (!report.ok()) Fail("integrity check failed to run: " + report.status().message(), input);
  if (!report->ok()) {
    std::string all;
    for (const auto& p : report->problems) all += "\n    " + p;
    Fail("the written file is damaged:" + all, input);
  }
  return 0;
}
