#include "jet/page_codec.h"

#include <cstring>
#include <utility>

namespace jet {
namespace {

// Facts from mdbtools' HACKING.md ("Jet3 and Jet4 encrypt each page with
// RC4, keyed by the database key XOR the page number") and mdb-reader's Jet
// codec handler (the 4 key bytes are the XOR's little-endian bytes).
// Writes the RC4 key stream of page `page_number` (XORed into `out`'s
// bytes when `xor_into`, else stored).
void KeyStream(uint32_t database_key, uint32_t page_number, uint8_t* out, size_t n, bool xor_into) {
  uint32_t k = database_key ^ page_number;
  const uint8_t key[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[i & 3]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = static_cast<uint8_t>(a + 1);
    uint8_t sa = s[a];
    b = static_cast<uint8_t>(b + sa);
    uint8_t sb = s[b];
    s[a] = sb;
    s[b] = sa;
    uint8_t ks = s[static_cast<uint8_t>(sa + sb)];
    out[i] = xor_into ? static_cast<uint8_t>(out[i] ^ ks) : ks;
  }
}

}  // namespace

void CodePage(uint32_t database_key, uint32_t page_number, std::span<uint8_t> bytes) {
  if (database_key == 0 || page_number == 0) return;
  KeyStream(database_key, page_number, bytes.data(), bytes.size(), /*xor_into=*/true);
}

PageCodec::PageCodec(uint32_t database_key, uint32_t page_size)
    : key_(database_key),
      page_size_(page_size),
      slot_page_(kSlots, 0),
      streams_(new uint8_t[kSlots * page_size]) {}

void PageCodec::Apply(uint32_t page_number, std::span<uint8_t> bytes) {
  if (key_ == 0 || page_number == 0) return;
  if (bytes.size() != page_size_) {
    CodePage(key_, page_number, bytes);
    return;
  }
  const size_t slot = page_number % kSlots;
  uint8_t* stream = streams_.get() + slot * page_size_;
  if (slot_page_[slot] != page_number) {
    KeyStream(key_, page_number, stream, page_size_, /*xor_into=*/false);
    slot_page_[slot] = page_number;
  }
  // Eight bytes at a time; page sizes are multiples of 8.
  uint8_t* p = bytes.data();
  for (size_t i = 0; i < page_size_; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, stream + i, 8);
    x ^= y;
    std::memcpy(p + i, &x, 8);
  }
}

}  // namespace jet
