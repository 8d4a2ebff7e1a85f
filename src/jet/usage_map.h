// Usage maps: which pages a table (or index, or the database) owns, or
// owns with free space. Stored in a row: inline (type 0: a start page and
// a bitmap) or by reference (type 1: pointers to bitmap pages of type
// 0x05). Byte layout: docs/format.md#usage-maps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/pager.h"
#include "jet/status.h"

namespace jet {

class UsageMap {
 public:
  enum class Kind : uint8_t { kInline = 0, kReference = 1 };

  // Reads the map stored in row `where` (a row pointer from a table
  // definition). Every page it lists is below the file's page count; a map
  // that names pages past the end is kCorrupt.
  static Result<UsageMap> Read(Pager& pager, const Format& f, RowPointer where);

  // Calls `visit` with the map's pages from the highest down until it
  // returns false, without listing the whole map: finding where a table's
  // rows go looks at its last page or two, and a large table's map lists
  // tens of thousands. Checked as Read checks; a page listed twice may be
  // visited twice.
  static Status VisitDescending(Pager& pager, const Format& f, RowPointer where,
                                const std::function<bool(uint32_t)>& visit);

  Kind kind() const { return kind_; }
  RowPointer location() const { return location_; }
  // Ascending page numbers; at most the file's page count of them.
  const std::vector<uint32_t>& pages() const { return pages_; }
  bool Contains(uint32_t page) const;

 private:
  Kind kind_ = Kind::kInline;
  RowPointer location_;
  std::vector<uint32_t> pages_;
};

}  // namespace jet
