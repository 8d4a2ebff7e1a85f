// Data definition through the whole stack: fuzzed CREATE / ALTER / DROP
// statements (tables, indexes, constraints, views, procedures), mixed with
// the writes and reads that follow them, executed on a fresh copy of a small
// Jet 4 or Jet 3 fixture through the engine storage. A statement that fails must
// leave the file byte for byte as it was; after the statements, the file
// reopened from disk must pass the integrity checker, and every table its
// catalog lists must open and read to the end, every value of every row.
//
// Input: byte 0 picks the fixture; the rest is up to four statements, one a
// line, as Windows-1252 bytes (the run's code page).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "write_support.h"

namespace {

// Small files to define things in. Jet 4: one with no user tables, one with
// enforced relationships (drops and column drops they must refuse), one with
// a deleted row, one with saved queries (views and procedures beside them),
// one with a deleted column (new columns numbered past it). Jet 3 (Access
// 97, whose definitions are laid out differently): relationships, and every
// fixed-size type.
const std::vector<std::vector<uint8_t>>& DdlFixtures() {
  static const std::vector<std::vector<uint8_t>> bases = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const char* n : {"jet4-empty.mdb", "jet4-relations.mdb", "jet4-deleted-row.mdb",
                          "jet4-queries.mdb", "jet4-deleted-column.mdb", "jet3-relations.mdb",
                          "jet3-types.mdb"}) {
      out.push_back(fuzz::ReadFile(fuzz::FixtureDir() + "/" + n));
      if (out.back().size() < 2048) abort();  // a missing fixture must not pass as "no crash"
    }
    return out;
  }();
  return bases;
}

// Whether fixture `index`'s tables all read, found once per process: a
// table that fails to read after the statements must be their doing.
bool FixtureReads(size_t index, const std::vector<uint8_t>& bytes) {
  static std::vector<int> known;  // -1 unknown, 0 no, 1 yes
  if (known.size() <= index) known.resize(index + 1, -1);
  if (known[index] < 0) {
    static const std::string path = fuzz::ScratchPath("-fixture-read.mdb");
    fuzz::WriteFile(path, bytes);
    std::string problems;
    known[index] = fuzz::TablesRead(path, &problems) ? 1 : 0;
    if (!known[index]) fuzz::Fail("a fixture's table does not read: " + problems, "");
  }
  return known[index] == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& bases = DdlFixtures();
  const size_t which = data[0] % bases.size();
  const std::vector<uint8_t>& base = bases[which];
  if (!fuzz::FixtureSound(which, base)) fuzz::Fail("the fixture is not sound", "");
  FixtureReads(which, base);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool changed = false;
  const std::string path = fuzz::RunStatements(base, fuzz::SplitStatements(input), true, &changed);
  if (!changed) return 0;  // the file was found to hold its sound fixture again
  std::string problems;
  if (!fuzz::Sound(path, &problems)) fuzz::Fail("the written file is damaged:" + problems, input);
  if (!fuzz::TablesRead(path, &problems)) fuzz::Fail("a table does not read: " + problems, input);
  return 0;
}
