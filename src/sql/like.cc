#include "sql/like.h"

#include <vector>

#include "sql/collation.h"
#include "sql/text.h"

namespace sql {

namespace {

struct Element {
  enum Kind { kChar, kOne, kAny, kSet } kind;
  explicit Element(Kind k, char16_t ch = 0) : kind(k), c(ch) {}
  char16_t c = 0;
  bool negated = false;
  std::vector<std::pair<char16_t, char16_t>> ranges;  // kSet
};

bool SameChar(char16_t a, char16_t b) {
  if (a == b) return true;
  return CompareText(std::u16string_view(&a, 1), std::u16string_view(&b, 1)) == 0;
}

bool InSet(const Element& e, char16_t c) {
  bool hit = false;
  for (auto [lo, hi] : e.ranges) {
    if (lo == hi ? SameChar(lo, c)
                 : CompareText(std::u16string_view(&lo, 1), std::u16string_view(&c, 1)) <= 0 &&
                       CompareText(std::u16string_view(&c, 1), std::u16string_view(&hi, 1)) <= 0) {
      hit = true;
      break;
    }
  }
  return hit != e.negated;
}

bool Matches(const Element& e, char16_t c) {
  switch (e.kind) {
    case Element::kChar: return SameChar(e.c, c);
    case Element::kOne: return true;
    case Element::kSet: return InSet(e, c);
    case Element::kAny: return true;
  }
  return false;
}

}  // namespace

jet::Result<bool> LikeMatch(std::u16string_view text, std::u16string_view pattern) {
  std::vector<Element> els;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == '%') {
      if (els.empty() || els.back().kind != Element::kAny) els.push_back(Element(Element::kAny));
    } else if (c == '_') {
      els.push_back(Element(Element::kOne));
    } else if (c == '[') {
      size_t j = pattern.find(u']', i + 1);
      if (j == std::u16string_view::npos)
        return jet::Status::InvalidArgument("Invalid pattern string: '[' without ']' in a Like pattern.");
      Element e(Element::kSet);
      size_t k = i + 1;
      if (k < j && pattern[k] == '!' && j > k + 1) {
        e.negated = true;
        ++k;
      }
      for (; k < j; ++k) {
        if (k + 2 < j && pattern[k + 1] == '-') {
          e.ranges.push_back({pattern[k], pattern[k + 2]});
          k += 2;
        } else {
          e.ranges.push_back({pattern[k], pattern[k]});
        }
      }
      if (e.ranges.empty()) {
        // "[]" matches the empty string in Jet: nothing to add.
      } else {
        els.push_back(std::move(e));
      }
      i = j;
    } else {
      els.push_back(Element(Element::kChar, c));
    }
  }
  // Greedy matching with backtracking to the last %: linear for patterns of
  // the usual shape, never exponential.
  size_t ti = 0, pi = 0;
  size_t star_p = SIZE_MAX, star_t = 0;
  while (ti < text.size()) {
    if (pi < els.size() && els[pi].kind == Element::kAny) {
      star_p = pi++;
      star_t = ti;
    } else if (pi < els.size() && Matches(els[pi], text[ti])) {
      ++pi;
      ++ti;
    } else if (star_p != SIZE_MAX) {
      pi = star_p + 1;
      ti = ++star_t;
    } else {
      return false;
    }
  }
  while (pi < els.size() && els[pi].kind == Element::kAny) ++pi;
  return pi == els.size();
}

}  // namespace sql
