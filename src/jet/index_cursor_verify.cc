#include "jet/index_cursor_verify.h"

#include <set>

#include "jet/index_cursor.h"
#include "jet/index_key.h"

namespace jet {
namespace {

std::string Row(RowId id) { return "row " + std::to_string(id.page) + "/" + std::to_string(id.row); }

bool IsIoError(const Status& s) { return s.code() == Status::Code::kIOError; }

}  // namespace

// Two passes, so memory stays bounded whatever the table's size: each entry
// is checked against the row it names, then each row is sought in the index
// by its own entry (key and row), one page per level.
Result<IndexCheck> CheckIndexAgainstRows(Pager& pager, const Table& table, const RealIndex& index) {
  IndexCheck out;
  const std::string where = "index " + std::to_string(index.number) + " of table " + table.name() + ": ";
  auto problem = [&](const std::string& what) {
    if (out.problems.size() < kMaxIndexProblems) out.problems.push_back(where + what);
  };
  auto full = [&] { return out.problems.size() >= kMaxIndexProblems; };
  const TableDef& def = table.def();
  auto shape = KeyShapeFor(def, index);
  if (!shape.ok()) {
    problem(shape.status().message());
    return out;
  }
  out.keys_compared = CheckEncodable(shape->columns).ok();

  // The key the row should have in this index; nullopt when the row is one
  // an ignore-nulls index leaves out. Unreadable columns are problems.
  struct Expected {
    bool readable = true;
    bool left_out = false;
    Bytes key;
  };
  auto expect = [&](RowId id, const std::function<Result<Value>(size_t)>& get) -> Expected {
    Expected x;
    std::vector<Value> values(def.columns.size());
    bool all_null = true;
    for (size_t p : shape->positions) {
      auto v = get(p);
      if (!v.ok()) {
        problem(Row(id) + ": " + v.status().message());
        x.readable = false;
        return x;
      }
      all_null = all_null && v->is_null();
      values[p] = std::move(*v);
    }
    x.left_out = index.ignore_nulls() && all_null;
    if (out.keys_compared && !x.left_out) {
      auto k = EncodeRowKey(*shape, values);
      if (k.ok()) {
        x.key = std::move(*k);
      } else {
        problem(Row(id) + ": " + k.status().message());
        x.readable = false;
      }
    }
    return x;
  };

  const IndexTree tree = TreeFor(pager, table.format(), index);
  std::set<RowId> indexed;  // only when keys cannot be recomputed

  // Pass 1: every entry names a live row with the entry's key.
  IndexCursor c(tree);
  Status st = c.SeekFirst();
  while (st.ok() && c.Valid() && !full()) {
    const IndexEntry& e = c.entry();
    ++out.entries;
    if (!out.keys_compared) indexed.insert(e.row);
    auto row = table.ReadRow(e.row);
    if (!row.ok()) {
      if (IsIoError(row.status())) return row.status();
      problem(Row(e.row) + ": entry names no live row");
    } else {
      const Expected x = expect(e.row, [&](size_t p) { return row->Get(p); });
      if (x.readable && x.left_out) {
        problem(Row(e.row) + ": entry for a row the index leaves out");
      } else if (x.readable && out.keys_compared && x.key != e.key) {
        problem(Row(e.row) + ": entry key differs from the row's values");
      }
    }
    st = c.Next();
  }
  if (!st.ok()) {
    if (IsIoError(st)) return st;
    problem(st.message());
    return out;
  }

  // Pass 2: every row that belongs in the index has its entry.
  auto scan = table.Scan();
  if (!scan.ok()) {
    if (IsIoError(scan.status())) return scan.status();
    problem(scan.status().message());
    return out;
  }
  while (!full()) {
    auto more = scan->Next();
    if (!more.ok()) {
      if (IsIoError(more.status())) return more.status();
      problem(more.status().message());
      return out;
    }
    if (!*more) break;
    const RowId id = scan->row_id();
    const Expected x = expect(id, [&](size_t p) { return scan->Get(p); });
    if (!x.readable || x.left_out) continue;
    ++out.rows;
    if (!out.keys_compared) {
      if (!indexed.count(id)) problem(Row(id) + " has no entry");
      continue;
    }
    IndexEntry target;
    target.key = x.key;
    target.row = id;
    IndexCursor seek(tree);
    Status s = seek.SeekEntry(target);
    if (!s.ok()) {
      if (IsIoError(s)) return s;
      problem(s.message());
      return out;
    }
    if (!seek.Valid() || seek.entry().row != id || seek.entry().key != x.key) problem(Row(id) + " has no entry");
  }
  return out;
}

}  // namespace jet
