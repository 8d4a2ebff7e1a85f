// Write costs: a single-row update by row id as one statement (journal,
// page writes, the syncs), against a bare 4 KB pwrite + fdatasync pair on
// the same file system, measured in the same run. On disk the statement's
// cost should be its syncs; on tmpfs (no sync cost) what remains is the
// engine's own work.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_data.h"

#include "jet/database.h"

namespace {

namespace fs = std::filesystem;

void BareWriteSync(benchmark::State& state, const std::string& dir) {
  std::string path = (fs::path(dir) / ("bench-bare-" + std::to_string(::getpid()))).string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<uint8_t> page(4096, 0xAB);
  (void)!::pwrite(fd, page.data(), page.size(), 0);
  ::fdatasync(fd);
  for (auto _ : state) {
    page[0]++;
    if (::pwrite(fd, page.data(), page.size(), 0) != 4096 || ::fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
  fs::remove(path);
}

void UpdateOneRow(benchmark::State& state, const std::string& dir) {
  std::string path = bench::CopyTo(dir, "bench-write");
  auto db = jet::Database::Open(path);
  if (!db.ok()) {
    state.SkipWithError(db.status().message().c_str());
    return;
  }
  auto t = (*db)->OpenTable("Kunder");
  auto c = (*t)->Scan();
  (void)c->Next();
  jet::RowId id = c->row_id();
  int col = (*t)->def().ColumnIndex("Saldo");
  std::vector<std::optional<jet::Value>> change((*t)->def().columns.size());
  unsigned long n = 0;
  for (auto _ : state) {
    change[col] = jet::Value::Dec(jet::Decimal{false, ++n, 2});
    jet::Status s = (*db)->BeginStatement();
    if (s.ok()) s = (*t)->UpdateRow(id, change);
    if (s.ok()) s = (*db)->CommitStatement();
    if (!s.ok()) {
      state.SkipWithError(s.message().c_str());
      break;
    }
  }
  db->reset();
  fs::remove(path);
}

BENCHMARK_CAPTURE(BareWriteSync, disk, std::string("/var/tmp"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateOneRow, disk, std::string("/var/tmp"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareWriteSync, tmpfs, std::string("/dev/shm"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateOneRow, tmpfs, std::string("/dev/shm"))->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
