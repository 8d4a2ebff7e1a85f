// Page allocation and usage-map updates for writes.
//
// New pages always extend the file. The database's free-page map (page 1,
// row 0: a bit set means free) is kept right by clearing the new page's
// bit. Pages that map marks free inside the file are not reused: on the
// Access-written fixtures such pages still hold data that looks live (an
// LVAL page in jet4-empty.mdb), so trusting the bit could destroy data.
// Byte layout: docs/format.md#usage-maps.
#pragma once

#include <cstdint>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/pager.h"
#include "jet/status.h"

namespace jet {

inline constexpr RowPointer kGlobalUsageMap{1, 0};

// A new page at the end of the file, zero-filled, taken out of the free-page
// map. kFull past the format's 2 GB.
Result<uint32_t> AllocatePage(Pager& pager, const Format& f);

// Sets or clears the bit of `page` in the usage map stored at row `where`.
// An inline map moves its start page when the page falls outside its range
// and the map's pages still fit, else it becomes a reference map with
// bitmap pages (as Access does when a table grows past an inline map's reach).
Status SetUsageMapBit(Pager& pager, const Format& f, RowPointer where, uint32_t page, bool on);

}  // namespace jet
