// Keyed updates on an Access 97 (Jet 3) database against the same on its
// Access 2002-2003 (Jet 4) twin. Both are made here by the engine itself:
// Table2 of jet3-relations.mdb and jet4-relations.mdb (the same table in
// the two formats: Long primary key `id`, Text(50) `data`) filled to
// 100,000 rows by inserts. Each benchmark then runs one statement per
// iteration on a fresh copy, each on another row, through the SQL layer:
//
// - data: SET data = '...' WHERE id = k (a row rewrite, no index change);
// - key:  SET id = id + 1000000 WHERE id = k (the primary key index changes).
//
// The two formats differ in page size (2 KB against 4 KB), row layout and
// index page layout; the statements and the code are the same.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fixtures.h"
#include "jet/database.h"
#include "jet/relationships.h"
#include "jet/text.h"
#include "sql/engine_storage.h"
#include "sql/execute.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kFirstId = 1000;

// The filled database for `fixture`, made once a process in /var/tmp.
std::string Filled(const std::string& fixture) {
  static std::map<std::string, std::string> made;
  auto it = made.find(fixture);
  if (it != made.end()) return it->second;
  const std::string path =
      (fs::path("/var/tmp") / fmt::format("bench-jet3-{}-{}", ::getpid(), fixture)).string();
  fs::copy_file(jet::testing::Fixture(fixture), path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  {
    auto db = jet::Database::Open(path);
    if (!db.ok()) return "";
    auto maintainer = jet::NewWriteMaintainer(**db);
    (*db)->SetIndexMaintainer(maintainer.get());
    auto t = (*db)->OpenTable("Table2");
    if (!t.ok()) return "";
    const int id = (*t)->def().ColumnIndex("id"), data = (*t)->def().ColumnIndex("data");
    for (int from = 0; from < kRows; from += 5000) {
      if (!(*db)->BeginStatement().ok()) return "";
      for (int i = from; i < from + 5000; ++i) {
        std::vector<jet::Value> vals((*t)->def().columns.size());
        std::vector<bool> given(vals.size(), false);
        vals[id] = jet::Value::Long(kFirstId + i);
        vals[data] = jet::Value::Text(jet::FromUtf8(fmt::format("Kunde {} i Ærøskøbing", i)));
        given[id] = given[data] = true;
        if (!(*t)->InsertRow(vals, given).ok()) return "";
      }
      if (!(*db)->CommitStatement().ok()) return "";
    }
    (*db)->SetIndexMaintainer(nullptr);
  }
  made[fixture] = path;
  std::atexit([] {
    for (const auto& [f, p] : made) fs::remove(p);
  });
  return path;
}

void KeyedUpdate(benchmark::State& state, const std::string& fixture, bool key) {
  const std::string source = Filled(fixture);
  if (source.empty()) {
    state.SkipWithError("could not fill the database");
    return;
  }
  const std::string path = fmt::format("/dev/shm/bench-jet3-update-{}-{}", ::getpid(), fixture);
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  auto db = jet::Database::Open(path);
  if (!db.ok()) {
    state.SkipWithError(db.status().message().c_str());
    return;
  }
  {
    sql::EngineStorage storage(**db);
    uint64_t n = 0;
    for (auto _ : state) {
      ++n;
      const uint64_t row = kFirstId + (n * 7919) % kRows;
      const std::string st =
          key ? fmt::format("UPDATE Table2 SET id = id + 1000000 WHERE id = {}\r\n", row)
              : fmt::format("UPDATE Table2 SET data = 'Kunde {} nr {}' WHERE id = {}\r\n", n, row, row);
      auto r = sql::Execute(storage, jet::FromUtf8(st));
      if (!r.ok() || r->rows_affected != 1) {
        state.SkipWithError(r.ok() ? "wrong row count" : r.status().message().c_str());
        break;
      }
    }
  }
  db->reset();
  fs::remove(path);
}

BENCHMARK_CAPTURE(KeyedUpdate, jet4_data, std::string("jet4-relations.mdb"), false)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, jet3_data, std::string("jet3-relations.mdb"), false)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, jet4_key, std::string("jet4-relations.mdb"), true)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, jet3_key, std::string("jet3-relations.mdb"), true)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
