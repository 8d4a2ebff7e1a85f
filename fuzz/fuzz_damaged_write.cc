// Writes to a damaged file: the page bytes of one of the write fixtures are
// patched, then statements run on it. Whatever the damage, nothing may crash,
// and a statement that fails must leave the file byte for byte as it was. A
// patch the integrity checker does not notice (a value changed, a stale
// byte) still leaves a sound file, which the statements must keep sound:
// damage they touch must be refused, never written around.
//
// Input: byte 0 picks the fixture, byte 1 the number of patch records (0-15),
// then the records as mdb_patch.h reads them (page 2 bytes, offset 2 bytes,
// length 1 byte, that many bytes), then up to four statements, one a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "write_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto& bases = fuzz::WriteFixtures();
  std::vector<uint8_t> file = bases[data[0] % bases.size()];
  const size_t pages = file.size() / 4096;
  size_t records = data[1] % 16;
  size_t i = 2;
  for (; records > 0 && i + 5 <= size; --records) {
    const size_t page = (data[i] | data[i + 1] << 8) % pages;
    const size_t offset = (data[i + 2] | data[i + 3] << 8) % 4096;
    size_t len = data[i + 4];
    i += 5;
    len = std::min({len, size - i, 4096 - offset});
    std::copy(data + i, data + i + len, file.begin() + page * 4096 + offset);
    i += len;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + i, size - i);

  bool changed = false;
  const std::string written = fuzz::RunStatements(file, fuzz::SplitStatements(input), false, &changed);
  if (written.empty() || !changed) return 0;  // refused at open, or found as it was
  // Whether the start was sound matters only when the result is not.
  std::string problems;
  if (!fuzz::Sound(written, &problems) && fuzz::WasSound(file))
    fuzz::Fail("a sound file was left damaged:" + problems, input);
  return 0;
}
