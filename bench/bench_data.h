// Where the benchmarks find the unpacked benchmark database, and fresh
// copies of it to write to (the source is never written).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// BENCH_MDB, else the scratch folder's unpacked copy
// (`xz -dkc ../shared/bench/bench100k.mdb.xz > /work/scratch/bench100k.mdb`).
inline std::string Source() {
  const char* env = std::getenv("BENCH_MDB");
  return env ? env : "/work/scratch/bench100k.mdb";
}

// A fresh copy of the source in `dir`, named for this process and `tag`.
inline std::string CopyTo(const std::string& dir, const std::string& tag) {
  std::filesystem::path to =
      std::filesystem::path(dir) / (tag + "-" + std::to_string(::getpid()) + ".mdb");
  std::filesystem::copy_file(Source(), to, std::filesystem::copy_options::overwrite_existing);
  return to.string();
}

}  // namespace bench
