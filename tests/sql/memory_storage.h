// An in-memory stand-in for the engine behind sql::Storage, for unit tests of
// the SQL layer only: tables in maps, a snapshot per statement for rollback,
// unique indexes enforced, and a switch to make a write fail.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sql/storage.h"
#include "sql/text.h"
#include "sql/variant.h"

namespace sql::testing {

class MemoryTable : public Table {
 public:
  MemoryTable(std::u16string name, std::vector<ColumnInfo> cols, std::vector<IndexInfo> idx = {})
      : name_(std::move(name)), cols_(std::move(cols)), idx_(std::move(idx)) {}

  const std::u16string& name() const override { return name_; }
  const std::vector<ColumnInfo>& columns() const override { return cols_; }
  const std::vector<IndexInfo>& indexes() const override { return idx_; }

  jet::Result<std::unique_ptr<Cursor>> Scan(const ColumnMask& want) override {
    ++scans;
    std::vector<std::pair<RowId, std::vector<jet::Value>>> snap(rows.begin(), rows.end());
    for (auto& [id, r] : snap) Mask(want, &r);
    return std::unique_ptr<Cursor>(new VecCursor(std::move(snap)));
  }
  jet::Result<std::unique_ptr<Cursor>> Seek(int index, const KeyBound& lower, const KeyBound& upper,
                                            const ColumnMask& want) override {
    ++seeks;
    const IndexInfo& ix = idx_[index];
    std::vector<std::pair<RowId, std::vector<jet::Value>>> hits;
    // The row's key cut to the bound's length, compared in index order.
    auto cmp = [&](const std::vector<jet::Value>& r, const KeyBound& b) {
      for (size_t k = 0; k < b.key.size(); ++k)
        if (int c = SortCompare(r[ix.columns[k]], b.key[k])) return c;
      return 0;
    };
    for (const auto& [id, r] : rows) {
      int lo = cmp(r, lower), hi = cmp(r, upper);
      bool ok = (lo > 0 || (lo == 0 && (lower.inclusive || lower.key.empty()))) &&
                (hi < 0 || (hi == 0 && (upper.inclusive || upper.key.empty())));
      if (ok) hits.emplace_back(id, r);
    }
    for (auto& [id, r] : hits) Mask(want, &r);
    return std::unique_ptr<Cursor>(new VecCursor(std::move(hits)));
  }
  jet::Status Read(RowId id, const ColumnMask& want, std::vector<jet::Value>* values) override {
    auto it = rows.find(id);
    if (it == rows.end()) return jet::Status::NotFound("no such row");
    *values = it->second;
    Mask(want, values);
    return jet::Status::OK();
  }
  // Columns a statement did not ask for come back Null, as the engine may
  // leave them, so a column the binder fails to ask for shows up here.
  static void Mask(const ColumnMask& want, std::vector<jet::Value>* row) {
    if (want.empty()) return;
    for (size_t i = 0; i < row->size(); ++i)
      if (i >= want.size() || !want[i]) (*row)[i] = jet::Value::Null();
  }
  jet::Status Update(RowId id, const std::vector<std::optional<jet::Value>>& changes) override {
    if (fail_writes_after >= 0 && writes++ >= fail_writes_after) return jet::Status::IOError("injected write failure");
    if (!rows.count(id)) return jet::Status::NotFound("no such row");
    std::vector<jet::Value> values = rows[id];
    last_changed = 0;
    for (size_t i = 0; i < changes.size(); ++i)
      if (changes[i]) values[i] = *changes[i], ++last_changed;
    JET_RETURN_IF_ERROR(CheckUnique(values, id));
    rows[id] = std::move(values);
    ++updates;
    return jet::Status::OK();
  }
  jet::Result<RowId> Insert(const std::vector<jet::Value>& values, const std::vector<bool>& given) override {
    if (fail_writes_after >= 0 && writes++ >= fail_writes_after) return jet::Status::IOError("injected write failure");
    std::vector<jet::Value> r = values;
    for (size_t i = 0; i < cols_.size(); ++i)
      if (!given[i] && (cols_[i].flags & ColumnInfo::kAutoIncrement)) r[i] = jet::Value::Long(next_auto++);
    for (size_t i = 0; i < cols_.size(); ++i)
      if ((cols_[i].flags & ColumnInfo::kRequired) && r[i].is_null())
        return jet::Status::Constraint("required column is Null");
    JET_RETURN_IF_ERROR(CheckUnique(r, 0));
    RowId id = next_id++;
    rows[id] = std::move(r);
    return id;
  }
  jet::Status Delete(RowId id) override {
    if (fail_writes_after >= 0 && writes++ >= fail_writes_after) return jet::Status::IOError("injected write failure");
    rows.erase(id);
    return jet::Status::OK();
  }

  // Adds a row as stored, bypassing SQL.
  RowId Put(std::vector<jet::Value> r) {
    RowId id = next_id++;
    rows[id] = std::move(r);
    return id;
  }
  std::vector<std::vector<jet::Value>> AllRows() const {
    std::vector<std::vector<jet::Value>> out;
    for (const auto& [id, r] : rows) out.push_back(r);
    return out;
  }

  std::map<RowId, std::vector<jet::Value>> rows;
  RowId next_id = 1;
  int32_t next_auto = 1000;
  int scans = 0, seeks = 0, updates = 0;
  int last_changed = 0;  // columns the last Update assigned
  int fail_writes_after = -1;  // >= 0: that many writes succeed, then each fails
  int writes = 0;

 private:
  class VecCursor : public Cursor {
   public:
    explicit VecCursor(std::vector<std::pair<RowId, std::vector<jet::Value>>> rows) : rows_(std::move(rows)) {}
    jet::Result<bool> Next(RowId* id, std::vector<jet::Value>* values) override {
      if (i_ >= rows_.size()) return false;
      *id = rows_[i_].first;
      *values = rows_[i_].second;
      ++i_;
      return true;
    }

   private:
    std::vector<std::pair<RowId, std::vector<jet::Value>>> rows_;
    size_t i_ = 0;
  };

  jet::Status CheckUnique(const std::vector<jet::Value>& r, RowId self) const {
    for (const auto& ix : idx_) {
      if (!ix.unique) continue;
      for (const auto& [id, other] : rows) {
        if (id == self) continue;
        bool same = true;
        for (int c : ix.columns)
          if (r[c].is_null() || SortCompare(r[c], other[c]) != 0) same = false;
        if (same) return jet::Status::Constraint("duplicate key in index " + ToUtf8(ix.name));
      }
    }
    return jet::Status::OK();
  }

  std::u16string name_;
  std::vector<ColumnInfo> cols_;
  std::vector<IndexInfo> idx_;
};

class MemoryStorage : public Storage {
 public:
  MemoryTable& Add(std::unique_ptr<MemoryTable> t) {
    tables_.push_back(std::move(t));
    return *tables_.back();
  }
  jet::Result<Table*> FindTable(std::u16string_view name) override {
    for (auto& t : tables_)
      if (NameEquals(t->name(), name)) return static_cast<Table*>(t.get());
    return jet::Status::NotFound("no table");
  }
  jet::Status BeginStatement() override {
    ++begins;
    snapshot_.clear();
    for (auto& t : tables_) snapshot_.push_back(t->rows);
    return jet::Status::OK();
  }
  jet::Status CommitStatement() override {
    ++commits;
    snapshot_.clear();
    return jet::Status::OK();
  }
  jet::Status RollbackStatement() override {
    ++rollbacks;
    for (size_t i = 0; i < tables_.size() && i < snapshot_.size(); ++i) tables_[i]->rows = snapshot_[i];
    snapshot_.clear();
    return jet::Status::OK();
  }

  int begins = 0, commits = 0, rollbacks = 0;

 private:
  std::vector<std::unique_ptr<MemoryTable>> tables_;
  std::vector<std::map<RowId, std::vector<jet::Value>>> snapshot_;
};

}  // namespace sql::testing
