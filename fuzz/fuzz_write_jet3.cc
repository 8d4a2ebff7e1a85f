// Writes to Access 97 (Jet 3) files through the whole stack, as fuzz_write
// does for Jet 4: fuzzed statements executed on a fresh copy of a Jet 3
// fixture through the engine storage. A statement that fails must leave the
// file byte for byte as it was; after the statements, the file reopened
// from disk must pass the integrity checker.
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

// Small Jet 3 files: types, relationships with cascades, memo and OLE.
// (jet3-index-codes.mdb is left out: its 1,536 rows make every joined
// statement slow without reaching other code.)
const std::vector<std::vector<uint8_t>>& Jet3Fixtures() {
  static const std::vector<std::vector<uint8_t>> bases = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const char* n : {"jet3-types.mdb", "jet3-relations.mdb", "jet3-memo-ole.mdb"}) {
      out.push_back(fuzz::ReadFile(fuzz::FixtureDir() + "/" + n));
      if (out.back().size() < 2048) abort();  // a missing fixture must not pass as "no crash"
    }
    return out;
  }();
  return bases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& bases = Jet3Fixtures();
  const std::vector<uint8_t>& base = bases[data[0] % bases.size()];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = fuzz::RunStatements(base, fuzz::SplitStatements(input), true);
  std::string problems;
  if (!fuzz::Sound(path, &problems)) fuzz::Fail("the written file is damaged:" + problems, input);
  return 0;
}
