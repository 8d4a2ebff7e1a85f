// Encoded databases (page_codec.h): a write fixture encoded under a fuzzed
// database key, then patched, either in its plain pages before encoding
// (damage the decoder hands on) or in the file's own bytes (page 0's masked
// header, so a fuzzed key or version, and pages that decode to noise).
// Reading never crashes; statements either succeed with a checker-clean
// file or fail leaving it byte-identical; a file the checker found sound
// before the statements is still sound after them.
//
// Input: bytes 0-3 the database key (little-endian), byte 4 the fixture,
// byte 5 flags (bit 0: patch the file's bytes rather than the plain pages)
// and the number of patch records (bits 1-4), then the records as
// mdb_patch.h reads them, then up to four statements, one a line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoded.h"
#include "write_support.h"

namespace {

size_t ApplyPatches(const uint8_t* data, size_t size, size_t i, size_t records, std::vector<uint8_t>* file) {
  const size_t pages = file->size() / 4096;
  for (; records > 0 && i + 5 <= size; --records) {
    const size_t page = (data[i] | data[i + 1] << 8) % pages;
    const size_t offset = (data[i + 2] | data[i + 3] << 8) % 4096;
    size_t len = data[i + 4];
    i += 5;
    len = std::min({len, size - i, 4096 - offset});
    std::copy(data + i, data + i + len, file->begin() + static_cast<std::ptrdiff_t>(page * 4096 + offset));
    i += len;
  }
  return i;
}

// The whole file read as fuzz_database reads it.
void ReadAll(const std::string& path) {
  auto db = jet::Database::Open(path, jet::OpenMode::kReadOnly);
  if (!db.ok()) return;
  for (const auto& e : (*db)->catalog().entries()) {
    if (!e.is_local_table()) continue;
    auto t = (*db)->OpenTable(e.name);
    if (!t.ok()) continue;
    auto cursor = (*t)->Scan();
    if (!cursor.ok()) continue;
    while (true) {
      auto more = cursor->Next();
      if (!more.ok() || !*more) break;
      for (size_t c = 0; c < (*t)->def().columns.size(); ++c) (void)cursor->Get(c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t key = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  const auto& bases = fuzz::WriteFixtures();
  std::vector<uint8_t> file = bases[data[4] % bases.size()];
  const bool patch_file = data[5] & 1;
  const size_t records = (data[5] >> 1) % 16;
  size_t i = 6;
  if (!patch_file) i = ApplyPatches(data, size, i, records, &file);
  file = jet::testing::Encoded(std::move(file), key);
  if (patch_file) i = ApplyPatches(data, size, i, records, &file);
  const std::string_view input(reinterpret_cast<const char*>(data) + i, size - i);

  ReadAll(fuzz::WriteScratch(file));
  bool changed = false;
  const std::string written = fuzz::RunStatements(file, fuzz::SplitStatements(input), false, &changed);
  if (written.empty() || !changed) return 0;  // refused at open, or found as it was
  std::string problems;
  if (!fuzz::Sound(written, &problems) && fuzz::WasSound(file))
    fuzz::Fail("a sound encoded file was left damaged:" + problems, input);
  return 0;
}
