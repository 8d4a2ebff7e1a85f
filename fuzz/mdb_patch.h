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
inline const std::vector<std::string>& IndexBaseNames() {
  static const std::vector<std::string> names = {
      "jet4-deleted-row.mdb", "jet4-comp-index.mdb", "jet4-memo-ole.mdb",
      "jet4-overflow.mdb",    "jet3-types.mdb",      "jet4-index-props.mdb",
      "jet3-memo-ole.mdb",    "jet4-unicode-comp.mdb", "jet3-index-codes.mdb",
      "jet4-fixed-text.mdb",  "jet4-numeric.mdb",    "jet4-deleted-column.mdb"};
  return names;
}

// The same for reading whole files, with jet3-relations.mdb in place of
// jet3-index-codes.mdb: the integrity checker seeks every one of that
// file's 1,536 rows in each of its 59 indexes, 0.18 s an input under the
// sanitizers, half the time of a run spent on one fixture in twelve.
// fuzz_index keeps it (walks and seeks on every index).
inline const std::vector<std::string>& DatabaseBaseNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = IndexBaseNames();
    n[8] = "jet3-relations.mdb";
    return n;
  }();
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

inline std::vector<Base> LoadBases(const std::vector<std::string>& names) {
  std::vector<Base> out;
  for (const std::string& n : names) {
    Base b;
    b.bytes = ReadFile(FixtureDir() + "/" + n);
    if (b.bytes.size() < 4096) abort();  // a missing fixture must not pass as "no crash"
    b.page_size = b.bytes[0x14] == 0 ? 2048 : 4096;
    out.push_back(std::move(b));
  }
  return out;
}

// Applies the input's patches to a copy of its base, in a buffer kept from
// input to input: a fresh one of up to 450 KB is faulted in (and, under
// ASan, mapped and unmapped) every time.
inline const std::vector<uint8_t>& Patched(const std::vector<Base>& bases, const uint8_t* data, size_t size) {
  static std::vector<uint8_t> out;
  if (size == 0) {
    out = bases[0].bytes;
    return out;
  }
  const Base& base = bases[data[0] % bases.size()];
  out.assign(base.bytes.begin(), base.bytes.end());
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
