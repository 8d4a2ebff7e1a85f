#include "jet/index_maintainer.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "jet/index_writer.h"
#include "jet/page_alloc.h"

namespace jet {
namespace {

// An index's pages through the statement's journal, with its usage map and
// the database's free-page map kept right as pages come and go.
class PagerIndexStore : public IndexPageStore {
 public:
  PagerIndexStore(Pager& pager, const Format& f, RowPointer usage_map)
      : pager_(pager), format_(f), usage_map_(usage_map) {}
  Result<std::vector<uint8_t>> Read(uint32_t page) override {
    if (page >= pager_.page_count()) {
      return Status::Corrupt(fmt::format("index points to page {}, outside the file's {} pages", page,
                                         pager_.page_count()));
    }
    JET_ASSIGN_OR_RETURN(PageRef p, pager_.Get(page));
    return std::vector<uint8_t>(p->bytes().begin(), p->bytes().end());
  }
  Status Write(uint32_t page, std::vector<uint8_t> bytes) override { return pager_.Put(page, std::move(bytes)); }
  Result<uint32_t> Allocate() override {
    JET_ASSIGN_OR_RETURN(uint32_t n, AllocatePage(pager_, format_));
    JET_RETURN_IF_ERROR(SetUsageMapBit(pager_, format_, usage_map_, n, true));
    return n;
  }
  Status Free(uint32_t page) override {
    // As Jackcess gives pages back: the page is wiped so nothing mistakes it
    // for a live index page, and the free-page map gets it.
    JET_RETURN_IF_ERROR(pager_.Put(page, std::vector<uint8_t>(format_.page_size, 0)));
    JET_RETURN_IF_ERROR(SetUsageMapBit(pager_, format_, usage_map_, page, false));
    return SetUsageMapBit(pager_, format_, kGlobalUsageMap, page, true);
  }

 private:
  Pager& pager_;
  const Format& format_;
  RowPointer usage_map_;
};

bool Touched(const IndexKeyShape& shape, const RowChange& change) {
  if (change.kind != RowChange::Kind::kUpdate) return true;
  for (size_t p : shape.positions) {
    if (p < change.changed.size() && change.changed[p]) return true;
  }
  return false;
}

bool AllNull(const IndexKeyShape& shape, const std::vector<Value>& row) {
  for (size_t p : shape.positions) {
    if (!row[p].is_null()) return false;
  }
  return true;
}

bool AnyNull(const IndexKeyShape& shape, const std::vector<Value>& row) {
  for (size_t p : shape.positions) {
    if (row[p].is_null()) return true;
  }
  return false;
}

bool IsPrimaryKey(const TableDef& def, uint32_t real_index) {
  for (const Index& ix : def.indexes) {
    if (ix.real_index == real_index && ix.primary_key()) return true;
  }
  return false;
}

// The entry a row has in the index, or none (all-Null keys of an
// ignore-nulls index are left out, as Access leaves them).
Result<std::optional<IndexEntry>> EntryFor(const RealIndex& ri, const IndexKeyShape& shape,
                                           const std::vector<Value>& row, RowId id) {
  if (ri.ignore_nulls() && AllNull(shape, row)) return std::optional<IndexEntry>();
  JET_ASSIGN_OR_RETURN(Bytes key, EncodeRowKey(shape, row));
  return std::optional<IndexEntry>(IndexEntry{std::move(key), id, 0});
}

}  // namespace

std::string IndexNames(const TableDef& def, uint32_t real_index) {
  std::string out;
  for (const Index& ix : def.indexes) {
    if (ix.real_index != real_index) continue;
    if (!out.empty()) out += ", ";
    out += ix.name;
  }
  return out.empty() ? fmt::format("#{}", real_index) : out;
}

Status JetIndexMaintainer::Prepare(const Table& table, const RowChange& change) {
  const TableDef& def = table.def();
  for (size_t r = 0; r < def.real_indexes.size(); ++r) {
    const RealIndex& ri = def.real_indexes[r];
    JET_ASSIGN_OR_RETURN(IndexKeyShape shape, KeyShapeFor(def, ri));
    if (!Touched(shape, change)) continue;
    const std::string names = IndexNames(def, static_cast<uint32_t>(r));
    Status enc = CheckEncodable(shape.columns);
    if (!enc.ok()) {
      return Status::NotSupported(fmt::format(
          "table {}, index {}: {}; this write would change the index, so nothing was changed",
          table.name(), names, enc.message()));
    }
    if (change.kind == RowChange::Kind::kDelete || !change.new_values) continue;
    const std::vector<Value>& row = *change.new_values;
    const bool primary = IsPrimaryKey(def, static_cast<uint32_t>(r));
    if (primary && AnyNull(shape, row)) {
      for (size_t p : shape.positions) {
        if (row[p].is_null()) {
          return Status::Constraint(fmt::format("table {}: column {} of primary key {} cannot be Null",
                                                table.name(), def.columns[p].name, names));
        }
      }
    }
    // A key with a Null column duplicates nothing, as Jet has it.
    if (!(ri.unique() || primary) || AnyNull(shape, row)) continue;
    JET_ASSIGN_OR_RETURN(Bytes key, EncodeRowKey(shape, row));
    PagerIndexStore store(pager_, format_, ri.usage_map);
    IndexWriter writer(store, IndexPageLayout::For(format_.jet4()), ri.first_page, def.page);
    JET_ASSIGN_OR_RETURN(std::optional<IndexEntry> at, writer.LowerBound(IndexEntry{key, RowId{0, 0}, 0}));
    while (at && at->key == key) {
      if (change.kind == RowChange::Kind::kInsert || !(at->row == change.id)) {
        return Status::Constraint(fmt::format(
            "table {}: the values would duplicate a key of {} index {}; nothing was changed",
            table.name(), primary ? "primary key" : "unique", names));
      }
      // This row's own entry; another with the same key would follow it.
      JET_ASSIGN_OR_RETURN(at, writer.LowerBound(IndexEntry{key, RowId{at->row.page, uint16_t(at->row.row + 1)}, 0}));
    }
  }
  return Status::OK();
}

Status JetIndexMaintainer::Apply(Table& table, const RowChange& change) {
  const TableDef& def = table.def();
  for (size_t r = 0; r < def.real_indexes.size(); ++r) {
    const RealIndex& ri = def.real_indexes[r];
    JET_ASSIGN_OR_RETURN(IndexKeyShape shape, KeyShapeFor(def, ri));
    if (!Touched(shape, change)) continue;
    JET_RETURN_IF_ERROR(CheckEncodable(shape.columns));
    std::optional<IndexEntry> old_entry, new_entry;
    if (change.old_values) {
      JET_ASSIGN_OR_RETURN(old_entry, EntryFor(ri, shape, *change.old_values, change.id));
    }
    if (change.new_values) {
      JET_ASSIGN_OR_RETURN(new_entry, EntryFor(ri, shape, *change.new_values, change.id));
    }
    if (old_entry && new_entry && old_entry->key == new_entry->key) continue;
    PagerIndexStore store(pager_, format_, ri.usage_map);
    IndexWriter writer(store, IndexPageLayout::For(format_.jet4()), ri.first_page, def.page);
    const std::string where = fmt::format("table {}, index {}", table.name(), IndexNames(def, static_cast<uint32_t>(r)));
    if (old_entry) {
      Status s = writer.Remove(*old_entry);
      if (s.code() == Status::Code::kNotFound) {
        return Status::Corrupt(where + ": the index has no entry for the row being changed: " + s.message());
      }
      JET_RETURN_IF_ERROR(s.With(where));
    }
    if (new_entry) JET_RETURN_IF_ERROR(writer.Insert(*new_entry).With(where));
  }
  return Status::OK();
}

std::unique_ptr<IndexMaintainer> NewIndexMaintainer(Database& db) {
  return std::make_unique<JetIndexMaintainer>(db.pager(), db.format());
}

}  // namespace jet
