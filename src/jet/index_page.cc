// Index page layout from mdbtools' HACKING.md and Jackcess' JetFormat; the
// Jet 3 one-byte prefix length and the flag byte after it were measured on
// the fixtures.
#include "jet/index_page.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace jet {
namespace {

uint32_t Le32At(std::span<const uint8_t> p, size_t off) {
  return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
         (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}

Status Bad(uint32_t page, const std::string& what) {
  return Status::Corrupt("index page " + std::to_string(page) + ": " + what);
}

int CompareBytes(const Bytes& a, const Bytes& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

const IndexPageLayout& IndexPageLayout::Jet3() {
  // The prefix length is one byte in Jet 3 (the byte after it is a flag).
  static const IndexPageLayout k{2048, 0x08, 0x0C, 0x10, 0x14, 1, 0x16, 0xF8};
  return k;
}

const IndexPageLayout& IndexPageLayout::Jet4() {
  static const IndexPageLayout k{4096, 0x0C, 0x10, 0x14, 0x18, 2, 0x1B, 0x1E0};
  return k;
}

Result<std::shared_ptr<const IndexPage>> ParseIndexPage(const PageRef& page,
                                                        const IndexPageLayout& layout) {
  if (page->parsed_index) return page->parsed_index;
  JET_ASSIGN_OR_RETURN(IndexPage parsed, ParseIndexPage(page->bytes(), page->number(), layout));
  page->parsed_index = std::make_shared<const IndexPage>(std::move(parsed));
  return page->parsed_index;
}

int CompareEntries(const IndexEntry& a, const IndexEntry& b) {
  const int c = CompareBytes(a.key, b.key);
  if (c != 0) return c;
  if (a.row == b.row) return 0;
  return a.row < b.row ? -1 : 1;
}

Result<IndexPage> ParseIndexPage(std::span<const uint8_t> page, uint32_t page_number,
                                 const IndexPageLayout& layout) {
  if (page.size() != layout.page_size) return Bad(page_number, "wrong page size");
  IndexPage out;
  out.number = page_number;
  if (page[0] == kIndexLeafPage) {
    out.leaf = true;
  } else if (page[0] != kIndexNodePage) {
    return Bad(page_number, "page type " + std::to_string(page[0]) + " is not an index page");
  }
  out.table_def_page = Le32At(page, 4);
  out.prev_page = Le32At(page, layout.prev_page);
  out.next_page = Le32At(page, layout.next_page);
  out.tail_page = Le32At(page, layout.tail_page);
  out.free_space = static_cast<uint32_t>(page[2] | (page[3] << 8));
  out.prefix_length = page[layout.prefix_length];
  if (layout.prefix_length_size == 2) out.prefix_length |= static_cast<uint32_t>(page[layout.prefix_length + 1]) << 8;

  // Leaf entries end in a 4-byte row pointer; intermediate entries add the
  // 4-byte child page after it.
  const size_t trailer = out.leaf ? 4 : 8;
  const size_t data_size = page.size() - layout.first_entry;
  Bytes prefix;
  size_t start = 0;  // offset of the current entry from first_entry
  for (size_t byte = layout.entry_mask; byte < layout.first_entry; ++byte) {
    const uint8_t bits = page[byte];
    if (bits == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if ((bits & (1u << bit)) == 0) continue;
      const size_t end = (byte - layout.entry_mask) * 8 + bit;
      if (end > data_size) return Bad(page_number, "entry bitmap points past the page");
      if (end <= start) return Bad(page_number, "empty entry in the entry bitmap");
      const uint8_t* p = page.data() + layout.first_entry + start;
      const size_t stored = end - start;
      Bytes whole;
      if (out.entries.empty()) {
        if (out.prefix_length > stored) return Bad(page_number, "shared prefix longer than the first entry");
        whole.assign(p, p + stored);
        prefix.assign(p, p + out.prefix_length);
      } else {
        whole.reserve(prefix.size() + stored);
        whole = prefix;
        whole.insert(whole.end(), p, p + stored);
      }
      if (whole.size() < trailer + 1) return Bad(page_number, "entry too short for its row pointer");
      IndexEntry e;
      const uint8_t* t = whole.data() + whole.size() - trailer;
      e.row.page = (static_cast<uint32_t>(t[0]) << 16) | (static_cast<uint32_t>(t[1]) << 8) | t[2];
      e.row.row = t[3];
      if (!out.leaf) {
        e.child_page = (static_cast<uint32_t>(t[4]) << 24) | (static_cast<uint32_t>(t[5]) << 16) |
                       (static_cast<uint32_t>(t[6]) << 8) | t[7];
      }
      whole.erase(whole.end() - static_cast<std::ptrdiff_t>(trailer), whole.end());
      e.key = std::move(whole);
      if (!out.entries.empty() && CompareEntries(out.entries.back(), e) >= 0) {
        return Bad(page_number, "entries out of order at entry " + std::to_string(out.entries.size()));
      }
      out.entries.push_back(std::move(e));
      start = end;
    }
  }
  if (out.entries.empty() && out.prefix_length != 0) {
    return Bad(page_number, "shared prefix on a page without entries");
  }
  return out;
}

Bytes EntryBytes(const IndexEntry& e, bool leaf) {
  Bytes b = e.key;
  b.push_back(static_cast<uint8_t>(e.row.page >> 16));
  b.push_back(static_cast<uint8_t>(e.row.page >> 8));
  b.push_back(static_cast<uint8_t>(e.row.page));
  b.push_back(static_cast<uint8_t>(e.row.row));
  if (!leaf) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(e.child_page >> shift));
  }
  return b;
}

uint32_t CommonPrefixLength(const IndexPage& page) {
  if (page.entries.size() < 2) return 0;
  // Entries are sorted, so what the first and last share, all share.
  const Bytes first = EntryBytes(page.entries.front(), page.leaf);
  const Bytes last = EntryBytes(page.entries.back(), page.leaf);
  uint32_t n = 0;
  while (n < first.size() && n < last.size() && first[n] == last[n]) ++n;
  return n;
}

Result<Bytes> BuildIndexPage(const IndexPage& page, const IndexPageLayout& layout) {
  auto bad = [&](const std::string& what) {
    return Status::InvalidArgument("index page " + std::to_string(page.number) + ": " + what);
  };
  if (page.prefix_length > CommonPrefixLength(page)) return bad("prefix longer than the entries share");
  const size_t prefix_field_max = layout.prefix_length_size == 1 ? 0xFF : 0xFFFF;
  if (page.prefix_length > prefix_field_max) return bad("prefix too long for the format");
  Bytes out(layout.page_size, 0);
  out[0] = page.leaf ? kIndexLeafPage : kIndexNodePage;
  out[1] = 0x01;
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(4, page.table_def_page);
  put32(layout.prev_page, page.prev_page);
  put32(layout.next_page, page.next_page);
  put32(layout.tail_page, page.tail_page);
  out[layout.prefix_length] = static_cast<uint8_t>(page.prefix_length);
  if (layout.prefix_length_size == 2) out[layout.prefix_length + 1] = static_cast<uint8_t>(page.prefix_length >> 8);
  // The byte after the prefix length: 0x01 on intermediate pages, 0x00 on
  // leaves, in every Access-written page we have seen.
  out[layout.prefix_length + layout.prefix_length_size] = page.leaf ? 0x00 : 0x01;

  const size_t capacity = std::min<size_t>(layout.page_size - layout.first_entry,
                                           (layout.first_entry - layout.entry_mask) * 8 - 1);
  size_t end = 0;
  for (size_t i = 0; i < page.entries.size(); ++i) {
    const IndexEntry& e = page.entries[i];
    if (e.row.page > 0xFFFFFF || e.row.row > 0xFF) return bad("row pointer out of range");
    if (e.key.empty()) return bad("entry without a key");
    if (i > 0 && CompareEntries(page.entries[i - 1], e) >= 0) return bad("entries out of order");
    const Bytes whole = EntryBytes(e, page.leaf);
    const size_t skip = i == 0 ? 0 : page.prefix_length;
    if (end + whole.size() - skip > capacity) return bad("entries do not fit");
    std::copy(whole.begin() + static_cast<std::ptrdiff_t>(skip), whole.end(),
              out.begin() + static_cast<std::ptrdiff_t>(layout.first_entry + end));
    end += whole.size() - skip;
    out[layout.entry_mask + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
  }
  const size_t free_space = layout.page_size - layout.first_entry - end;
  out[2] = static_cast<uint8_t>(free_space);
  out[3] = static_cast<uint8_t>(free_space >> 8);
  return out;
}

}  // namespace jet
