#include "sql/collation.h"

#include <cstdint>
#include <vector>

#include "sql/text.h"

namespace sql {

namespace {

// Base letter and accent id for Latin-1 and Latin Extended-A letters,
// upper-cased. Accent ids only need to differ between accents.
struct Decomposed {
  char16_t base;
  char16_t base2;  // second letter of an expansion (Æ -> AE), or 0
  uint8_t accent;
};

Decomposed Decompose(char16_t c) {
  c = FoldUpper(c);
  if (c < 0xC0) return {c, 0, 0};
  if (c <= 0xFF) {
    switch (c) {
      case 0xC0: return {'A', 0, 1};
      case 0xC1: return {'A', 0, 2};
      case 0xC2: return {'A', 0, 3};
      case 0xC3: return {'A', 0, 4};
      case 0xC4: return {'A', 0, 5};
      case 0xC5: return {'A', 0, 6};
      case 0xC6: return {'A', 'E', 7};
      case 0xC7: return {'C', 0, 8};
      case 0xC8: return {'E', 0, 1};
      case 0xC9: return {'E', 0, 2};
      case 0xCA: return {'E', 0, 3};
      case 0xCB: return {'E', 0, 5};
      case 0xCC: return {'I', 0, 1};
      case 0xCD: return {'I', 0, 2};
      case 0xCE: return {'I', 0, 3};
      case 0xCF: return {'I', 0, 5};
      case 0xD0: return {'D', 0, 9};
      case 0xD1: return {'N', 0, 4};
      case 0xD2: return {'O', 0, 1};
      case 0xD3: return {'O', 0, 2};
      case 0xD4: return {'O', 0, 3};
      case 0xD5: return {'O', 0, 4};
      case 0xD6: return {'O', 0, 5};
      case 0xD8: return {'O', 0, 10};
      case 0xD9: return {'U', 0, 1};
      case 0xDA: return {'U', 0, 2};
      case 0xDB: return {'U', 0, 3};
      case 0xDC: return {'U', 0, 5};
      case 0xDD: return {'Y', 0, 2};
      case 0xDE: return {'T', 'H', 11};
      case 0xDF: return {'S', 'S', 12};
      case 0x178: return {'Y', 0, 5};
      default: return {c, 0, 0};
    }
  }
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A in code order; the upper-case letter of each pair.
    static const char kBase[] =
        "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIJJJJKKKLLLLLLLLLLNNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTT"
        "TTUUUUUUUUUUUUWWYYYZZZZZZS";
    size_t idx = c - 0x100;
    if (idx < sizeof(kBase) - 1) {
      if (c == 0x152 || c == 0x153) return {'O', 'E', 13};
      if (c == 0x132 || c == 0x133) return {'I', 'J', 14};
      return {static_cast<char16_t>(kBase[idx]), 0, static_cast<uint8_t>(20 + idx / 2)};
    }
  }
  return {c, 0, 0};
}

bool Ignorable(char16_t c) { return c == '-' || c == '\'' || c == 0xAD; }

// Symbols sort before digits, digits before letters, letters by base letter;
// anything else by code point after the letters.
uint32_t PrimaryWeight(char16_t base) {
  if (base >= 'A' && base <= 'Z') return 0x20000 + base;
  if (base >= '0' && base <= '9') return 0x10000 + base;
  if (base < 0x80) return base;
  if (base < 0xC0) return 0x100 + base;
  return 0x30000 + base;
}

struct Keys {
  std::vector<uint32_t> primary;
  std::vector<uint8_t> secondary;
  std::vector<uint32_t> tertiary;  // positions and kinds of ignored characters
};

Keys MakeKeys(std::u16string_view s) {
  Keys k;
  k.primary.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (Ignorable(c)) {
      k.tertiary.push_back(static_cast<uint32_t>(i) << 16 | c);
      continue;
    }
    Decomposed d = Decompose(c);
    k.primary.push_back(PrimaryWeight(d.base));
    k.secondary.push_back(d.accent);
    if (d.base2) {
      k.primary.push_back(PrimaryWeight(d.base2));
      k.secondary.push_back(d.accent);
    }
  }
  return k;
}

template <typename T>
int CompareSeq(const std::vector<T>& a, const std::vector<T>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool SimpleAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80 || Ignorable(c)) return false;
  return true;
}

}  // namespace

int CompareText(std::u16string_view a, std::u16string_view b) {
  // Fast path: plain ASCII without ignorable characters needs only the primary level.
  if (SimpleAscii(a) && SimpleAscii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      uint32_t wa = PrimaryWeight(FoldUpper(a[i])), wb = PrimaryWeight(FoldUpper(b[i]));
      if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
  }
  Keys ka = MakeKeys(a), kb = MakeKeys(b);
  if (int c = CompareSeq(ka.primary, kb.primary)) return c;
  if (int c = CompareSeq(ka.secondary, kb.secondary)) return c;
  return CompareSeq(ka.tertiary, kb.tertiary);
}

}  // namespace sql
