#include "jet/page_codec.h"

#include <utility>

namespace jet {

// Facts from mdbtools' HACKING.md ("Jet3 and Jet4 encrypt each page with
// RC4, keyed by the database key XOR the page number") and mdb-reader's Jet
// codec handler (the 4 key bytes are the XOR's little-endian bytes).
void CodePage(uint32_t database_key, uint32_t page_number, std::span<uint8_t> bytes) {
  if (database_key == 0 || page_number == 0) return;
  uint32_t k = database_key ^ page_number;
  const uint8_t key[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
  // RC4 inline: a page is coded on every read miss and every write, so the
  // key schedule and stream stay in one tight loop.
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[i & 3]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0, b = 0;
  for (uint8_t& byte : bytes) {
    a = static_cast<uint8_t>(a + 1);
    uint8_t sa = s[a];
    b = static_cast<uint8_t>(b + sa);
    uint8_t sb = s[b];
    s[a] = sb;
    s[b] = sa;
    byte ^= s[static_cast<uint8_t>(sa + sb)];
  }
}

}  // namespace jet
