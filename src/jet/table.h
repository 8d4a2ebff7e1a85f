// Reading a table's rows: a scan in page order over the pages its usage
// map owns, and a direct read by row id (what index entries hold).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/data_page.h"
#include "jet/format.h"
#include "jet/long_value.h"
#include "jet/pager.h"
#include "jet/row.h"
#include "jet/status.h"
#include "jet/table_def.h"
#include "jet/value.h"

namespace jet {

class Table;

// A located live row: its page is pinned while this lives.
class RowData {
 public:
  RowId id() const { return id_; }          // the slot callers and indexes name
  RowId stored_at() const { return at_; }   // where its bytes are (differs for moved rows)
  const RowView& view() const { return view_; }
  // Column `i` of Table::def().columns. Unsupported column types are an
  // error here, only for that column.
  Result<Value> Get(size_t i) const;
  // Every column; the first error stops it.
  Result<std::vector<Value>> Values() const;

 private:
  friend class Table;
  const Table* table_ = nullptr;
  RowId id_, at_;
  PageRef page_;
  RowView view_;
};

class Table {
 public:
  Table(Pager& pager, const Format& f, TableDef def, uint16_t code_page, std::string name);

  const std::string& name() const { return name_; }
  const TableDef& def() const { return def_; }
  const Format& format() const { return format_; }

  class Cursor {
   public:
    // Moves to the next live row; false at the end.
    Result<bool> Next();
    const RowData& row() const { return row_; }
    RowId row_id() const { return row_.id(); }
    Result<Value> Get(size_t i) const { return row_.Get(i); }
    Result<std::vector<Value>> Values() const { return row_.Values(); }

   private:
    friend class Table;
    const Table* table_ = nullptr;
    std::vector<uint32_t> pages_;
    size_t page_index_ = 0;
    std::optional<DataPage> page_;
    uint16_t next_row_ = 0;
    RowData row_;
  };

  // A scan over the live rows in page order. Deleted rows are skipped; a
  // moved row is read through its pointer and named by the pointer's slot.
  Result<Cursor> Scan() const;

  // The row an id names; kNotFound for a deleted slot, kCorrupt for an id
  // that is not a row of this table.
  Result<RowData> ReadRow(RowId id) const;

  // Pages the table owns (its usage map).
  Result<std::vector<uint32_t>> OwnedPages() const;

 private:
  friend class RowData;
  // Resolves slot `row` of `page` to row data; nullopt for a slot that is
  // not a row to yield (deleted, or the far half of a moved row).
  Result<std::optional<RowData>> Resolve(const DataPage& page, uint16_t row, bool scanning) const;

  Pager& pager_;
  const Format& format_;
  TableDef def_;
  uint16_t code_page_;
  std::string name_;
  mutable LongValueReader lv_;
};

}  // namespace jet
