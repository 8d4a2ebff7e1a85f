// Shared by the database fuzz targets: a fuzz input is a fixture choice plus
// byte patches applied to that fixture's pages, written to a scratch file the
// engine then opens read-only. Patching a real file keeps every execution
// deep inside valid structure; fuzzing whole files would mostly die at the
// header.
//
// Input: byte 0 picks the fixture; then records of
//   page (2 bytes LE, modulo the page count), offset (2 bytes LE, modulo the
//   page size), length (1 byte), that many bytes (cut at the page's end).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_path.h"

namespace fuzz {

// Small fixtures covering Jet 3 and 4, long values, overflow rows, deleted
// slots, multi-level and text indexes.
inline const std::vector<std::string>& BaseNames() {
  static const std::vector<std::string> names = {
      "jet4-deleted-row.mdb", "jet4-comp-index.mdb", "jet4-memo-ole.mdb",
      "jet4-overflow.mdb",    "jet3-types.mdb",      "jet4-index-props.mdb",
      "jet3-memo-ole.mdb",    "jet4-unicode-comp.mdb", "jet3-index-codes.mdb",
      "jet4-fixed-text.mdb",  "jet4-numeric.mdb",    "jet4-deleted-column.mdb"};
  return names;
}

inline std::string FixtureDir() {
  if (const char* d = std::getenv("TELVO_FIXTURE_DIR")) return d;
  if (const char* d = std::getenv("TELVO_SHARED_DIR"); d && *d) return std::string(d) + "/fixtures/access";
  return std::string(TELVO_SHARED_DIR) + "/fixtures/access";
}

struct Base {
  std::vector<uint8_t> bytes;
  size_t page_size = 4096;
};

inline const std::vector<Base>& Bases() {
  static const std::vector<Base> bases = [] {
    std::vector<Base> out;
    for (const std::string& n : BaseNames()) {
      Base b;
      b.bytes = ReadFile(FixtureDir() + "/" + n);
      if (b.bytes.size() < 4096) abort();  // a missing fixture must not pass as "no crash"
      b.page_size = b.bytes[0x14] == 0 ? 2048 : 4096;
      out.push_back(std::move(b));
    }
    return out;
  }();
  return bases;
}

// Applies the input's patches to a copy of its base.
inline std::vector<uint8_t> Patched(const uint8_t* data, size_t size) {
  const auto& bases = Bases();
  if (size == 0) return bases[0].bytes;
  const Base& base = bases[data[0] % bases.size()];
  std::vector<uint8_t> out = base.bytes;
  const size_t pages = out.size() / base.page_size;
  size_t i = 1;
  while (i + 5 <= size) {
    size_t page = (data[i] | data[i + 1] << 8) % pages;
    size_t offset = (data[i + 2] | data[i + 3] << 8) % base.page_size;
    size_t len = data[i + 4];
    i += 5;
    len = std::min({len, size - i, base.page_size - offset});
    std::copy(data + i, data + i + len, out.begin() + page * base.page_size + offset);
    i += len;
  }
  return out;
}

// A per-process scratch file holding `bytes`; in /dev/shm when there is one.
inline std::string WriteScratch(const std::vector<uint8_t>& bytes) {
  static const std::string path = ScratchPath(".mdb");
  WriteFile(path, bytes);
  return path;
}

}  // namespace fuzz
