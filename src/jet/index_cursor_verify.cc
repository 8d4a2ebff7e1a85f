#include "jet/index_cursor_verify.h"

#include <map>
#include <set>

#include "jet/index_cursor.h"
#include "jet/index_key.h"

namespace jet {
namespace {

std::string Row(RowId id) { return "row " + std::to_string(id.page) + "/" + std::to_string(id.row); }

bool IsIoError(const Status& s) { return s.code() == Status::Code::kIOError; }

}  // namespace

Result<IndexCheck> CheckIndexAgainstRows(Pager& pager, const Table& table, const RealIndex& index) {
  IndexCheck out;
  const std::string where = "index " + std::to_string(index.number) + " of table " + table.name() + ": ";
  auto problem = [&](const std::string& what) {
    if (out.problems.size() < kMaxIndexProblems) out.problems.push_back(where + what);
  };
  const TableDef& def = table.def();
  auto shape = KeyShapeFor(def, index);
  if (!shape.ok()) {
    problem(shape.status().message());
    return out;
  }
  out.keys_compared = CheckEncodable(shape->columns).ok();

  // The rows, with the key each should have (or nothing, when its key cannot
  // be encoded or a key column cannot be read).
  std::map<RowId, std::optional<Bytes>> rows;
  {
    auto scan = table.Scan();
    if (!scan.ok()) {
      if (IsIoError(scan.status())) return scan.status();
      problem(scan.status().message());
      return out;
    }
    for (;;) {
      auto more = scan->Next();
      if (!more.ok()) {
        if (IsIoError(more.status())) return more.status();
        problem(more.status().message());
        return out;
      }
      if (!*more) break;
      std::vector<Value> values(def.columns.size());
      bool readable = true;
      for (size_t p : shape->positions) {
        auto v = scan->Get(p);
        if (!v.ok()) {
          problem(Row(scan->row_id()) + ": " + v.status().message());
          readable = false;
          break;
        }
        values[p] = *v;
      }
      std::optional<Bytes> key;
      if (readable && out.keys_compared) {
        auto k = EncodeRowKey(*shape, values);
        if (k.ok()) key = std::move(*k);
        else problem(Row(scan->row_id()) + ": " + k.status().message());
      }
      bool all_null = true;
      for (size_t p : shape->positions) all_null = all_null && values[p].is_null();
      if (index.ignore_nulls() && readable && all_null) continue;  // need not be indexed
      rows[scan->row_id()] = std::move(key);
    }
  }
  out.rows = rows.size();

  // Entries in order; each must match a row, once.
  const IndexTree tree = TreeFor(pager, table.format(), index);
  IndexCursor c(tree);
  Status st = c.SeekFirst();
  std::set<RowId> seen;
  while (st.ok() && c.Valid()) {
    const IndexEntry& e = c.entry();
    ++out.entries;
    if (!seen.insert(e.row).second) {
      problem(Row(e.row) + " has more than one entry");
    } else if (auto it = rows.find(e.row); it != rows.end()) {
      if (it->second && *it->second != e.key) problem(Row(e.row) + ": entry key differs from the row's values");
    } else {
      auto r = table.ReadRow(e.row);
      if (!r.ok() && IsIoError(r.status())) return r.status();
      problem(Row(e.row) + ": entry names " + (r.ok() ? "a row the index should leave out" : "no live row"));
    }
    st = c.Next();
  }
  if (!st.ok()) {
    if (IsIoError(st)) return st;
    problem(st.message());
    return out;
  }
  for (const auto& [id, key] : rows) {
    if (!seen.count(id)) problem(Row(id) + " has no entry");
  }
  return out;
}

}  // namespace jet
