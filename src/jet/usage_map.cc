#include "jet/usage_map.h"

#include <algorithm>

#include <fmt/format.h>

#include "jet/data_page.h"

namespace jet {
namespace {

// Bit i of `bitmap` set: page first + i is in the map.
Status AddBits(ByteSpan bitmap, uint64_t first, uint32_t page_count, std::vector<uint32_t>* out,
               RowPointer where) {
  for (size_t byte = 0; byte < bitmap.size(); ++byte) {
    uint8_t b = bitmap[byte];
    if (b == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(b & (1u << bit))) continue;
      uint64_t page = first + byte * 8 + bit;
      if (page >= page_count) {
        return Status::Corrupt(fmt::format(
            "usage map at page {} row {} lists page {}, past the end of the file ({} pages)",
            where.page, where.row, page, page_count));
      }
      out->push_back(static_cast<uint32_t>(page));
    }
  }
  return Status::OK();
}

}  // namespace

Result<UsageMap> UsageMap::Read(Pager& pager, const Format& f, RowPointer where) {
  PageRef keep;
  JET_ASSIGN_OR_RETURN(ByteSpan row, ReadPointedRow(pager, f, where, &keep, "usage map"));
  UsageMap m;
  m.location_ = where;
  if (row.empty()) return Status::Corrupt(fmt::format("usage map at page {} row {} is empty",
                                                      where.page, where.row));
  const uint32_t page_count = pager.page_count();
  if (row[0] == 0) {
    if (row.size() < 5) {
      return Status::Corrupt(
          fmt::format("usage map at page {} row {} is too short", where.page, where.row));
    }
    m.kind_ = Kind::kInline;
    uint32_t first = Le32(row.data() + 1);
    JET_RETURN_IF_ERROR(AddBits(row.subspan(5), first, page_count, &m.pages_, where));
  } else if (row[0] == 1) {
    m.kind_ = Kind::kReference;
    const uint64_t pages_per_map = static_cast<uint64_t>(f.page_size - 4) * 8;
    size_t n = (row.size() - 1) / 4;
    for (size_t i = 0; i < n; ++i) {
      uint32_t map_page = Le32(row.data() + 1 + 4 * i);
      if (map_page == 0) continue;
      JET_ASSIGN_OR_RETURN(PageRef p, pager.Get(map_page));
      if (p->type() != kPageUsageMap) {
        return Status::Corrupt(fmt::format(
            "usage map at page {} row {} points at page {}, of type {:#04x}, not a map page",
            where.page, where.row, map_page, p->type()));
      }
      JET_RETURN_IF_ERROR(
          AddBits(p->bytes().subspan(4), i * pages_per_map, page_count, &m.pages_, where));
    }
  } else {
    return Status::Corrupt(fmt::format("usage map at page {} row {} has unknown type {}",
                                       where.page, where.row, row[0]));
  }
  // Reference maps list their bitmap pages in order, so this is sorted
  // already; sorting guards against a map that repeats a page.
  std::sort(m.pages_.begin(), m.pages_.end());
  m.pages_.erase(std::unique(m.pages_.begin(), m.pages_.end()), m.pages_.end());
  return m;
}

bool UsageMap::Contains(uint32_t page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

}  // namespace jet
