// Writes through the whole stack: fuzzed statements executed on a fresh copy
// of a small Jet 4 fixture through the engine storage. A statement that fails
// must leave the file byte for byte as it was; after the statements, the
// file reopened from disk must pass the integrity checker (when none
// succeeded, it holds its fixture, checked once per process).
//
// Input: byte 0 picks the fixture; the rest is up to four statements, one a
// line, as Windows-1252 bytes (the run's code page).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "write_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& bases = fuzz::WriteFixtures();
  const size_t which = data[0] % bases.size();
  const std::vector<uint8_t>& base = bases[which];
  if (!fuzz::FixtureSound(which, base)) fuzz::Fail("the fixture is not sound", "");
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool changed = false;
  const std::string path = fuzz::RunStatements(base, fuzz::SplitStatements(input), true, &changed);
  if (!changed) return 0;  // the file was found to hold its sound fixture again
  std::string problems;
  if (!fuzz::Sound(path, &problems)) fuzz::Fail("the written file is damaged:" + problems, input);
  return 0;
}
