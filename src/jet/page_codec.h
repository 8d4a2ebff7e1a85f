// Access's "Encrypt/Encode Database" without a password: every page but
// page 0 is RC4-scrambled under a 4-byte key, the database key (header,
// masked region, 0x3E) XOR the page number, little-endian. Only the pager
// applies it, so every layer above sees plain pages.
// Byte layout: docs/format.md#encoded-databases.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// Encodes or decodes (RC4 is its own inverse) page `page_number` in place.
// Page 0 and a zero key leave the bytes as they are.
void CodePage(uint32_t database_key, uint32_t page_number, std::span<uint8_t> bytes);

}  // namespace jet
