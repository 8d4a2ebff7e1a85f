#include "sql/row_id_set.h"

#include <algorithm>

namespace sql {

bool RowIdSet::Insert(RowId id) {
  const uint64_t high = id >> 8;
  const uint32_t low = static_cast<uint32_t>(id & 255);
  Block* b = nullptr;
  if (!blocks_.empty() && blocks_.back().high == high) {
    b = &blocks_.back();
  } else if (blocks_.empty() || blocks_.back().high < high) {
    blocks_.push_back(Block{high, {}});
    b = &blocks_.back();
  } else {
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), high,
                               [](const Block& x, uint64_t h) { return x.high < h; });
    if (it == blocks_.end() || it->high != high) it = blocks_.insert(it, Block{high, {}});
    b = &*it;
  }
  uint64_t& word = b->bits[low / 64];
  const uint64_t bit = uint64_t{1} << (low % 64);
  if (word & bit) return false;
  word |= bit;
  ++size_;
  return true;
}

}  // namespace sql
