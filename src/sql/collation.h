// The one place that orders text. Jet compares text case-insensitively in the
// database's sort order; this approximates Access "General": letters compare
// by base letter first, accents only break ties, case never counts, and
// hyphen and apostrophe are ignored until everything else is equal. The
// engine's index collation may replace this later, so nothing else in src/sql
// compares text on its own.
#pragma once

#include <string_view>

namespace sql {

// <0, 0 or >0. Zero means equal for SQL (=, In, Group By, Distinct).
int CompareText(std::u16string_view a, std::u16string_view b);

}  // namespace sql
