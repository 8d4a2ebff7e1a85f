#include "jet/page_image.h"

#include <cstring>

#include <fmt/format.h>

#include "jet/data_page.h"

namespace jet {
namespace {
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
}  // namespace

Result<DataPage> PageImage::Check(const Format& f, const PageRef& p) {
  JET_ASSIGN_OR_RETURN(DataPage dp, DataPage::Parse(f, p));
  // Every live row's extent must be sound before we move bytes around.
  if (!p->data_rows_checked) {
    for (uint16_t r = 0; r < dp.row_count(); ++r) {
      JET_ASSIGN_OR_RETURN(RowSlot s, dp.Slot(r));
      (void)s;
    }
    p->data_rows_checked = true;
  }
  return dp;
}

namespace {
// A new row takes its bytes and a two-byte slot, out of the free space the
// page header records.
bool RoomForNewRow(uint16_t rows, int free, size_t size) {
  return rows < PageImage::kMaxRows && static_cast<int>(size + 2) <= free;
}
}  // namespace

bool PageImage::FitsNew(const DataPage& page, size_t size) {
  return RoomForNewRow(page.row_count(), Le16(page.page()->data() + 2), size);
}

Result<PageImage> PageImage::Load(Pager& pager, const Format& f, uint32_t page) {
  JET_ASSIGN_OR_RETURN(PageRef p, pager.Get(page));
  JET_RETURN_IF_ERROR(Check(f, p).status());
  std::vector<uint8_t> bytes = PageBuffer(p->size());
  std::copy(p->bytes().begin(), p->bytes().end(), bytes.begin());
  return PageImage(f, page, std::move(bytes));
}

PageImage PageImage::NewData(const Format& f, uint32_t page, uint32_t owner) {
  std::vector<uint8_t> b(f.page_size, 0);
  b[0] = kPageData;
  b[1] = 0x01;
  Put32(b.data() + f.data_tdef_page, owner);
  PageImage img(f, page, std::move(b));
  img.SetFree(static_cast<int>(f.page_size - f.data_row_table));
  return img;
}

uint32_t PageImage::owner() const { return Le32(bytes_.data() + format_->data_tdef_page); }
uint16_t PageImage::row_count() const { return Le16(bytes_.data() + format_->data_row_count); }
uint16_t PageImage::slot(uint16_t r) const {
  return Le16(bytes_.data() + format_->data_row_table + 2 * r);
}
int PageImage::free_space() const { return Le16(bytes_.data() + 2); }
void PageImage::SetSlot(uint16_t r, uint16_t v) {
  Put16(bytes_.data() + format_->data_row_table + 2 * r, v);
}
void PageImage::SetFree(int v) { Put16(bytes_.data() + 2, static_cast<uint16_t>(v)); }

uint16_t PageImage::RowEnd(uint16_t r) const {
  return r == 0 ? static_cast<uint16_t>(bytes_.size()) : slot(r - 1) & RowSlot::kOffsetMask;
}

uint16_t PageImage::LowestOffset() const {
  uint16_t n = row_count();
  return n == 0 ? static_cast<uint16_t>(bytes_.size()) : slot(n - 1) & RowSlot::kOffsetMask;
}

ByteSpan PageImage::row(uint16_t r) const {
  uint16_t start = slot(r) & RowSlot::kOffsetMask;
  return ByteSpan(bytes_).subspan(start, RowEnd(r) - start);
}

bool PageImage::FitsNew(size_t size) const { return RoomForNewRow(row_count(), free_space(), size); }

Result<uint16_t> PageImage::AddRow(ByteSpan bytes, uint16_t flags) {
  if (!FitsNew(bytes.size())) {
    return Status::InvalidArgument(fmt::format("page {}: no room for a row of {} bytes", number_,
                                               bytes.size()));
  }
  uint16_t r = row_count();
  uint16_t start = static_cast<uint16_t>(LowestOffset() - bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + start);
  Put16(bytes_.data() + format_->data_row_count, static_cast<uint16_t>(r + 1));
  SetSlot(r, static_cast<uint16_t>(start | flags));
  SetFree(free_space() - static_cast<int>(bytes.size()) - 2);
  return r;
}

Status PageImage::Overwrite(uint16_t r, ByteSpan bytes, uint16_t flags) {
  uint16_t start = slot(r) & RowSlot::kOffsetMask;
  uint16_t end = RowEnd(r);
  if (bytes.size() > size_t(end - start)) {
    return Status::InvalidArgument(fmt::format("page {} row {}: {} bytes do not fit {}", number_,
                                               r, bytes.size(), end - start));
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + start);
  std::memset(bytes_.data() + start + bytes.size(), 0, end - start - bytes.size());
  SetSlot(r, static_cast<uint16_t>(start | flags));
  return Status::OK();
}

void PageImage::Delete(uint16_t r) {
  SetSlot(r, static_cast<uint16_t>(slot(r) | RowSlot::kDeleted | RowSlot::kOverflow));
}

bool PageImage::Replace(uint16_t r, ByteSpan bytes, uint16_t flags) {
  const uint16_t n = row_count();
  auto deleted = [](uint16_t s) {
    return (s & (RowSlot::kDeleted | RowSlot::kOverflow)) == (RowSlot::kDeleted | RowSlot::kOverflow);
  };
  // Room first: a row that does not fit here (why rows move) copies nothing.
  size_t total = r < n ? bytes.size() : 0;
  size_t end = bytes_.size();  // of row i: where row i - 1 starts
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t s = slot(i);
    const size_t start = s & RowSlot::kOffsetMask;
    if (i != r && !deleted(s)) total += end - start;
    end = start;
  }
  const size_t table_end = format_->data_row_table + 2u * n;
  if (table_end + total > bytes_.size()) return false;
  // The rows are read from a copy of the page as it was, the new row's
  // bytes too when they lie in the image.
  thread_local std::vector<uint8_t> before;
  before.assign(bytes_.begin(), bytes_.end());
  if (!bytes.empty() && bytes.data() >= bytes_.data() && bytes.data() < bytes_.data() + bytes_.size()) {
    bytes = ByteSpan(before).subspan(static_cast<size_t>(bytes.data() - bytes_.data()), bytes.size());
  }
  auto old_slot = [&](uint16_t i) { return Le16(before.data() + format_->data_row_table + 2 * i); };
  auto old_end = [&](uint16_t i) {
    return i == 0 ? before.size() : static_cast<size_t>(old_slot(i - 1) & RowSlot::kOffsetMask);
  };
  std::memset(bytes_.data() + table_end, 0, bytes_.size() - total - table_end);
  size_t at = bytes_.size();
  for (uint16_t i = 0; i < n;) {
    const uint16_t s = old_slot(i);
    if (i == r) {
      at -= bytes.size();
      std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
      SetSlot(i++, static_cast<uint16_t>(at | flags));
    } else if (deleted(s)) {
      SetSlot(i++, static_cast<uint16_t>(at | (s & ~RowSlot::kOffsetMask)));
    } else {
      // Live rows next to each other keep their order and their bytes: one copy.
      const size_t run_end = old_end(i);
      size_t run_start = run_end;
      for (; i < n && i != r && !deleted(old_slot(i)); ++i) {
        const uint16_t si = old_slot(i);
        run_start = si & RowSlot::kOffsetMask;
        SetSlot(i, static_cast<uint16_t>((at - (run_end - run_start)) | (si & ~RowSlot::kOffsetMask)));
      }
      at -= run_end - run_start;
      std::memcpy(bytes_.data() + at, before.data() + run_start, run_end - run_start);
    }
  }
  SetFree(static_cast<int>(bytes_.size() - table_end - total));
  return true;
}

Status PageImage::Write(Pager& pager) const& { return pager.Put(number_, bytes_); }

Status PageImage::Write(Pager& pager) && {
  JET_RETURN_IF_ERROR(pager.Put(number_, std::move(bytes_)));
  // Built from a checked image by the edits above, which keep extents sound.
  if (auto p = pager.Get(number_); p.ok()) (*p)->data_rows_checked = true;
  return Status::OK();
}

}  // namespace jet
