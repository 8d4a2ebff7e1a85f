// Statement costs through the SQL layer on a fresh copy of bench100k.mdb:
//
// - a full-table UPDATE of Kunder (100,000 rows), against reading and
//   rewriting the whole file sequentially (read, write, fdatasync of the
//   same bytes) on the same file system in the same run;
// - single-row updates by primary key of an indexed text column (Navn)
//   against the same of a column outside every index (Saldo): the index
//   work is what separates them.
//
// The database comes from BENCH_MDB, else /work/scratch/bench100k.mdb.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_data.h"
#include <fmt/format.h>

#include "jet/database.h"
#include "jet/text.h"
#include "sql/engine_storage.h"
#include "sql/execute.h"

namespace {

namespace fs = std::filesystem;

// What a full rewrite of the file costs at the least: every byte read and
// written once, then made durable.
void RewriteWholeFile(benchmark::State& state, const std::string& dir) {
  std::vector<uint8_t> buf(1 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = bench::CopyTo(dir, "bench-update");
    state.ResumeTiming();
    int fd = ::open(path.c_str(), O_RDWR);
    off_t at = 0;
    bool ok = fd >= 0;
    while (ok) {
      ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
      if (n <= 0) break;
      ok = ::pwrite(fd, buf.data(), size_t(n), at) == n;
      at += n;
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("read or write failed");
      break;
    }
  }
}

void FullTableUpdate(benchmark::State& state, const std::string& dir) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = bench::CopyTo(dir, "bench-update");
    auto db = jet::Database::Open(path);
    if (!db.ok()) {
      state.SkipWithError(db.status().message().c_str());
      break;
    }
    auto storage = std::make_unique<sql::EngineStorage>(**db);
    state.ResumeTiming();
    auto r = sql::Execute(*storage, u"UPDATE Kunder SET Saldo = Saldo * 1.01\r\n");
    state.PauseTiming();
    storage.reset();
    db->reset();
    fs::remove(path);
    state.ResumeTiming();
    if (!r.ok() || r->rows_affected != 100000) {
      state.SkipWithError(r.ok() ? "wrong row count" : r.status().message().c_str());
      break;
    }
  }
}

// One statement per iteration, each on another row, spread over the table.
void KeyedUpdate(benchmark::State& state, const std::string& dir, bool indexed_column) {
  const std::string path = bench::CopyTo(dir, "bench-update");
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
      const uint64_t key = (n * 7919) % 100000 + 1;
      const std::string st = indexed_column
                                 ? fmt::format("UPDATE Kunder SET Navn = 'Kunde {} nr {}' WHERE KundeNr = {}\r\n", n,
                                               key, key)
                                 : fmt::format("UPDATE Kunder SET Saldo = {}.25 WHERE KundeNr = {}\r\n", n, key);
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

BENCHMARK_CAPTURE(RewriteWholeFile, tmpfs, std::string("/dev/shm"))
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(FullTableUpdate, tmpfs, std::string("/dev/shm"))
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(RewriteWholeFile, disk, std::string("/var/tmp"))
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(FullTableUpdate, disk, std::string("/var/tmp"))
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, navn_indexed_tmpfs, std::string("/dev/shm"), true)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, saldo_tmpfs, std::string("/dev/shm"), false)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, navn_indexed_disk, std::string("/var/tmp"), true)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();
BENCHMARK_CAPTURE(KeyedUpdate, saldo_disk, std::string("/var/tmp"), false)
    ->Unit(benchmark::kMicrosecond)->Iterations(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
