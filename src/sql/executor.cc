#include "sql/executor.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "sql/collation.h"
#include "sql/parser.h"
#include "sql/query_ddl.h"
#include "sql/row_id_set.h"
#include "sql/rowsource.h"
#include "sql/text.h"
#include "sql/variant.h"

namespace sql {

using jet::Result;
using jet::Status;
using jet::Value;

namespace {

int CompareRows(const Row& a, const Row& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = SortCompare(a[i], b[i])) return c;
  return 0;
}

struct RowLess {
  bool operator()(const Row& a, const Row& b) const { return CompareRows(a, b) < 0; }
};

// Keeps the first of each set of equal rows, in their order.
void Dedupe(Rows* rows, std::vector<Row>* keys_alongside = nullptr) {
  std::vector<size_t> idx(rows->size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return CompareRows((*rows)[a], (*rows)[b]) < 0; });
  std::vector<bool> drop(rows->size(), false);
  for (size_t i = 1; i < idx.size(); ++i)
    if (CompareRows((*rows)[idx[i - 1]], (*rows)[idx[i]]) == 0) drop[idx[i]] = true;
  Rows kept;
  std::vector<Row> kept_keys;
  for (size_t i = 0; i < rows->size(); ++i) {
    if (drop[i]) continue;
    kept.push_back(std::move((*rows)[i]));
    if (keys_alongside) kept_keys.push_back(std::move((*keys_alongside)[i]));
  }
  *rows = std::move(kept);
  if (keys_alongside) *keys_alongside = std::move(kept_keys);
}

// Sorts rows by their keys (stable); `desc` per key.
void SortByKeys(Rows* rows, std::vector<Row>* keys, const std::vector<bool>& desc) {
  std::vector<size_t> idx(rows->size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < desc.size(); ++k) {
      int c = SortCompare((*keys)[a][k], (*keys)[b][k]);
      if (c) return desc[k] ? c > 0 : c < 0;
    }
    return false;
  });
  Rows r;
  std::vector<Row> k;
  for (size_t i : idx) {
    r.push_back(std::move((*rows)[i]));
    k.push_back(std::move((*keys)[i]));
  }
  *rows = std::move(r);
  *keys = std::move(k);
}

// TOP n [PERCENT]; with an ORDER BY, rows tied with the last one stay, as in Jet.
void ApplyTop(const SelectStmt& s, Rows* rows, const std::vector<Row>* keys) {
  if (!s.top) return;
  size_t n = s.top_percent ? static_cast<size_t>(std::ceil(rows->size() * *s.top / 100.0))
                           : static_cast<size_t>(*s.top);
  if (n >= rows->size()) return;
  if (keys && !s.order_by.empty() && n > 0)
    while (n < rows->size() && CompareRows((*keys)[n], (*keys)[n - 1]) == 0) ++n;
  rows->resize(n);
}

std::string ValueForMessage(const Value& v) {
  auto t = ToText(v);
  if (!t.ok()) return "?";
  std::string s = ToUtf8(*t);
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return v.kind() == Value::Kind::kText ? "'" + s + "'" : s;
}

Result<Value> ConvertAssigned(const Value& v, const ColumnInfo& ci) {
  auto r = ConvertForColumn(v, ColumnShape{ci.type, ci.size, ci.precision, ci.scale});
  if (!r.ok())
    return Status::InvalidArgument(fmt::format("Cannot store {} in column '{}': {}", ValueForMessage(v),
                                               ToUtf8(ci.name), r.status().message()));
  return r;
}

// Whether evaluating `e` runs a query.
bool HasSubquery(const Expr& e) {
  if (e.subquery) return true;
  for (const auto& a : e.args)
    if (HasSubquery(*a)) return true;
  return false;
}

}  // namespace

Executor::Executor(Storage& storage, const BoundStatement& bound, const ExecOptions& options)
    : storage_(storage),
      bound_(bound),
      eval_(*this, functions_),
      deadline_(options.deadline, options.timeout_seconds) {
  functions_.now = options.now;
}

Result<const Rows*> Executor::RunSubquery(const SelectStmt& s, Frames& outer) {
  auto it = subquery_rows_.find(&s);
  // A subquery that reads nothing of the rows around it is run once per statement.
  if (it != subquery_rows_.end() && !s.plan->correlated) return &it->second;
  Rows rows;
  JET_RETURN_IF_ERROR(Select(s, outer, &rows));
  Rows& slot = subquery_rows_[&s];
  slot = std::move(rows);
  return &slot;
}

Status Executor::Select(const SelectStmt& s, Frames& outer, Rows* out) {
  if (!s.union_next) return SelectCore(s, outer, true, out);
  JET_RETURN_IF_ERROR(SelectCore(s, outer, false, out));
  for (const SelectStmt* cur = &s; cur->union_next; cur = cur->union_next.get()) {
    Rows more;
    JET_RETURN_IF_ERROR(SelectCore(*cur->union_next, outer, false, &more));
    for (auto& r : more) out->push_back(std::move(r));
    if (!cur->union_all) Dedupe(out);
  }
  if (!s.order_by.empty()) {
    std::vector<Row> keys;
    std::vector<bool> desc;
    for (const auto& o : s.order_by) desc.push_back(o.desc);
    for (const Row& r : *out) {
      Row k;
      for (const auto& o : s.order_by) k.push_back(r[o.expr->select_ref]);
      keys.push_back(std::move(k));
    }
    SortByKeys(out, &keys, desc);
  }
  return Status::OK();
}

Status Executor::SelectCore(const SelectStmt& s, Frames& outer, bool order_and_top, Rows* out) {
  const QueryPlan& plan = *s.plan;
  Frame frame;
  frame.plan = &plan;
  Frames frames = outer;
  frames.push_back(&frame);
  const bool ordered = order_and_top && !s.order_by.empty();
  std::vector<Row> keys;
  std::vector<std::vector<RowId>> row_ids;  // DISTINCTROW
  const bool distinctrow = s.quantifier == SelectStmt::Quantifier::kDistinctRow;

  auto emit = [&]() -> Status {
    Row r;
    r.reserve(s.items.size());
    for (const auto& it : s.items) {
      JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*it.expr, frames));
      r.push_back(std::move(v));
    }
    if (ordered) {
      frame.outputs = &r;
      Row k;
      for (const auto& o : s.order_by) {
        auto v = eval_.Eval(*o.expr, frames);
        if (!v.ok()) {
          frame.outputs = nullptr;
          return v.status();
        }
        k.push_back(std::move(*v));
      }
      frame.outputs = nullptr;
      keys.push_back(std::move(k));
    }
    if (distinctrow) {
      std::vector<RowId> ids;
      for (size_t i = 0; i < plan.sources.size(); ++i)
        if (plan.distinctrow_sources[i]) ids.push_back(frame.null_row[i] ? ~RowId{0} : frame.ids[i]);
      row_ids.push_back(std::move(ids));
    }
    out->push_back(std::move(r));
    return Status::OK();
  };

  RowSource source(plan, s.from, s.where.get(), eval_, *this, deadline_);
  if (!plan.grouped) {
    if (s.from.empty()) {
      JET_RETURN_IF_ERROR(emit());
    } else {
      JET_RETURN_IF_ERROR(source.ForEach(frames, emit));
    }
  } else {
    struct Group {
      std::vector<Row> rows;
      std::vector<bool> null_row;
      std::vector<Accumulator> accs;
    };
    std::vector<Group> groups;
    std::map<Row, size_t, RowLess> index;
    auto add = [&]() -> Status {
      Row key;
      for (const auto& g : s.group_by) {
        JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*g, frames));
        key.push_back(std::move(v));
      }
      auto [it, inserted] = index.emplace(std::move(key), groups.size());
      if (inserted) {
        Group g;
        g.rows = frame.rows;
        g.null_row = frame.null_row;
        for (const Expr* a : plan.aggregates) {
          AggregateKind kind;
          FindAggregate(a->name, &kind);
          g.accs.emplace_back(kind);
        }
        groups.push_back(std::move(g));
      }
      Group& g = groups[it->second];
      for (size_t i = 0; i < plan.aggregates.size(); ++i) {
        const Expr* a = plan.aggregates[i];
        if (a->star) {
          JET_RETURN_IF_ERROR(g.accs[i].Add(Value::Boolean(true)));
          continue;
        }
        JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*a->args[0], frames));
        JET_RETURN_IF_ERROR(g.accs[i].Add(v));
      }
      return Status::OK();
    };
    if (s.from.empty()) {
      JET_RETURN_IF_ERROR(add());
    } else {
      JET_RETURN_IF_ERROR(source.ForEach(frames, add));
    }
    if (groups.empty() && s.group_by.empty()) {
      // Aggregates over no rows still give one row (Count = 0, Sum = Null).
      Group g;
      for (const Source& src : plan.sources) g.rows.push_back(Row(src.columns.size()));
      g.null_row.assign(plan.sources.size(), true);
      for (const Expr* a : plan.aggregates) {
        AggregateKind kind;
        FindAggregate(a->name, &kind);
        g.accs.emplace_back(kind);
      }
      groups.push_back(std::move(g));
    }
    for (Group& g : groups) {
      JET_RETURN_IF_ERROR(deadline_.Check());
      Row aggs;
      for (const auto& acc : g.accs) {
        JET_ASSIGN_OR_RETURN(Value v, acc.Finish());
        aggs.push_back(std::move(v));
      }
      frame.rows = std::move(g.rows);
      frame.null_row = std::move(g.null_row);
      frame.ids.assign(plan.sources.size(), 0);
      frame.aggregates = &aggs;
      if (s.having) {
        // HAVING may name an output alias: give it this group's outputs.
        Row outputs;
        for (const auto& it : s.items) {
          auto v = eval_.Eval(*it.expr, frames);
          outputs.push_back(v.ok() ? std::move(*v) : Value::Null());
        }
        frame.outputs = &outputs;
        auto pass = eval_.Passes(*s.having, frames);
        frame.outputs = nullptr;
        if (!pass.ok()) return pass.status();
        if (!*pass) continue;
      }
      JET_RETURN_IF_ERROR(emit());
    }
    frame.aggregates = nullptr;
  }
  seeks_ += source.seeks();

  if (s.quantifier == SelectStmt::Quantifier::kDistinct) {
    Dedupe(out, ordered ? &keys : nullptr);
  } else if (distinctrow && !row_ids.empty() && !row_ids[0].empty() &&
             std::find(plan.distinctrow_sources.begin(), plan.distinctrow_sources.end(), false) !=
                 plan.distinctrow_sources.end()) {
    // Only when some source's columns are left out: one row per combination
    // of the records that are shown.
    std::map<std::vector<RowId>, bool> seen;
    Rows kept;
    std::vector<Row> kept_keys;
    for (size_t i = 0; i < out->size(); ++i) {
      if (!seen.emplace(row_ids[i], true).second) continue;
      kept.push_back(std::move((*out)[i]));
      if (ordered) kept_keys.push_back(std::move(keys[i]));
    }
    *out = std::move(kept);
    if (ordered) keys = std::move(kept_keys);
  }
  if (ordered) {
    std::vector<bool> desc;
    for (const auto& o : s.order_by) desc.push_back(o.desc);
    SortByKeys(out, &keys, desc);
  }
  ApplyTop(s, out, ordered ? &keys : nullptr);
  return Status::OK();
}

Result<int64_t> Executor::Update(const UpdateStmt& u) {
  const QueryPlan& plan = *u.plan;
  // One table, and new values that read nothing but their own row:
  // remember only which rows pass (WHERE is done before the first write
  // either way) and compute each row's values when it is written. Each row
  // is written once, so it is still as it was read.
  bool by_ids = plan.sources.size() == 1 && u.from.size() == 1 && u.from[0]->kind == TableRef::Kind::kTable &&
                plan.sources[0].table != nullptr;
  for (const auto& a : u.set) by_ids = by_ids && !HasSubquery(*a.value);
  if (by_ids) return UpdateByRowIds(u);

  // Joins, and subqueries in SET, read other rows, which this statement may
  // already have written (its own rows, or others through cascades): every
  // new value is computed before the first write, and held until then.
  Frame frame;
  frame.plan = &plan;
  Frames frames{&frame};

  // The sources written, and per source its assignments in statement order.
  std::vector<int> targets;
  for (const auto& t : bound_.set_targets)
    if (std::find(targets.begin(), targets.end(), t.source) == targets.end()) targets.push_back(t.source);

  struct Pending {
    int source;
    RowId id;
    std::vector<std::optional<Value>> changes;
  };
  std::vector<Pending> pending;
  std::map<std::pair<int, RowId>, size_t> where_pending;

  RowSource source(plan, u.from, u.where.get(), eval_, *this, deadline_);
  JET_RETURN_IF_ERROR(source.ForEach(frames, [&]() -> Status {
    for (int t : targets) {
      if (frame.null_row[t]) continue;  // an outer join's missing row has nothing to update
      std::vector<std::optional<Value>> changes(frame.rows[t].size());
      for (size_t k = 0; k < u.set.size(); ++k) {
        const ColumnBinding& b = bound_.set_targets[k];
        if (b.source != t) continue;
        // Every value is computed from the row as read, before any write.
        JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*u.set[k].value, frames));
        JET_ASSIGN_OR_RETURN(Value converted, ConvertAssigned(v, plan.sources[t].infos[b.column]));
        changes[b.column] = std::move(converted);
      }
      auto key = std::make_pair(t, frame.ids[t]);
      auto it = where_pending.find(key);
      if (it == where_pending.end()) {
        where_pending.emplace(key, pending.size());
        pending.push_back({t, frame.ids[t], std::move(changes)});
      } else {
        pending[it->second].changes = std::move(changes);  // a row met twice through a join: the last wins
      }
    }
    return Status::OK();
  }));
  seeks_ += source.seeks();
  for (const Pending& p : pending) {
    JET_RETURN_IF_ERROR(deadline_.Check());
    Status st = plan.sources[p.source].table->Update(p.id, p.changes);
    if (!st.ok()) return st;
  }
  return static_cast<int64_t>(pending.size());
}

Result<int64_t> Executor::UpdateByRowIds(const UpdateStmt& u) {
  const QueryPlan& plan = *u.plan;
  Frame frame;
  frame.plan = &plan;
  Frames frames{&frame};
  Table* table = plan.sources[0].table;

  RowIdSet ids;
  RowSource source(plan, u.from, u.where.get(), eval_, *this, deadline_);
  JET_RETURN_IF_ERROR(source.ForEach(frames, [&]() -> Status {
    ids.Insert(frame.ids[0]);
    return Status::OK();
  }));
  seeks_ += source.seeks();

  std::vector<std::optional<Value>> changes;
  const ColumnMask want = ReadMask(plan.sources[0]);
  JET_RETURN_IF_ERROR(ids.ForEach([&](RowId id) -> Status {
    JET_RETURN_IF_ERROR(deadline_.Check());
    JET_RETURN_IF_ERROR(table->Read(id, want, &frame.rows[0]));
    frame.ids[0] = id;
    frame.null_row[0] = false;
    changes.assign(frame.rows[0].size(), std::nullopt);
    for (size_t k = 0; k < u.set.size(); ++k) {
      const ColumnBinding& b = bound_.set_targets[k];
      JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*u.set[k].value, frames));
      JET_ASSIGN_OR_RETURN(changes[b.column], ConvertAssigned(v, plan.sources[0].infos[b.column]));
    }
    return table->Update(id, changes);
  }));
  return static_cast<int64_t>(ids.size());
}

Result<int64_t> Executor::Delete(const DeleteStmt& d) {
  const QueryPlan& plan = *d.plan;
  Frame frame;
  frame.plan = &plan;
  Frames frames{&frame};
  const int target = bound_.delete_source;
  RowIdSet ids;
  RowSource source(plan, d.from, d.where.get(), eval_, *this, deadline_);
  JET_RETURN_IF_ERROR(source.ForEach(frames, [&]() -> Status {
    if (!frame.null_row[target]) ids.Insert(frame.ids[target]);
    return Status::OK();
  }));
  seeks_ += source.seeks();
  Table* table = plan.sources[target].table;
  JET_RETURN_IF_ERROR(ids.ForEach([&](RowId id) -> Status {
    JET_RETURN_IF_ERROR(deadline_.Check());
    return table->Delete(id);
  }));
  return static_cast<int64_t>(ids.size());
}

Result<int64_t> Executor::Insert(const InsertStmt& in) {
  Table* table = bound_.insert_table;
  const auto& cols = table->columns();
  Rows source_rows;
  if (in.select) {
    Frames none;
    JET_RETURN_IF_ERROR(Select(*in.select, none, &source_rows));
  } else {
    QueryPlan empty;
    Frame frame;
    frame.plan = &empty;
    Frames frames{&frame};
    Row r;
    for (const auto& e : in.values) {
      JET_ASSIGN_OR_RETURN(Value v, eval_.Eval(*e, frames));
      r.push_back(std::move(v));
    }
    source_rows.push_back(std::move(r));
  }
  // Convert everything before the first write, so a bad value fails cleanly.
  std::vector<Row> rows;
  std::vector<bool> given(cols.size(), false);
  for (int c : bound_.insert_columns) given[c] = true;
  for (const Row& src : source_rows) {
    Row r(cols.size());
    for (size_t i = 0; i < bound_.insert_columns.size(); ++i) {
      int c = bound_.insert_columns[i];
      JET_ASSIGN_OR_RETURN(r[c], ConvertAssigned(src[i], cols[c]));
    }
    rows.push_back(std::move(r));
  }
  for (const Row& r : rows) {
    JET_RETURN_IF_ERROR(deadline_.Check());
    auto id = table->Insert(r, given);
    if (!id.ok()) return id.status();
  }
  return static_cast<int64_t>(rows.size());
}

Result<ExecResult> Executor::Run(const Statement& st) {
  ExecResult r;
  switch (st.kind) {
    case Statement::Kind::kSelect: {
      Frames none;
      JET_RETURN_IF_ERROR(Select(*st.select, none, &r.rows));
      r.columns = st.select->plan->output_names;
      r.rows_affected = -1;
      return r;
    }
    case Statement::Kind::kUpdate: {
      JET_ASSIGN_OR_RETURN(r.rows_affected, Update(*st.update));
      return r;
    }
    case Statement::Kind::kDelete: {
      JET_ASSIGN_OR_RETURN(r.rows_affected, Delete(*st.del));
      return r;
    }
    case Statement::Kind::kInsert: {
      JET_ASSIGN_OR_RETURN(r.rows_affected, Insert(*st.insert));
      return r;
    }
    case Statement::Kind::kQueryDdl: {
      JET_RETURN_IF_ERROR(RunQueryDdl(storage_, *st.query_ddl, functions_.Now()));
      r.rows_affected = 0;
      return r;
    }
    case Statement::Kind::kDdl:
      return Status::InvalidArgument("data definition statements run through ExecuteDdl");
  }
  return r;
}

namespace {

Status ParameterError(const BoundStatement& b) {
  std::string names;
  size_t markers = 0;
  for (const auto& p : b.parameters) {
    if (p.name.empty()) {
      ++markers;
      continue;
    }
    if (!names.empty()) names += ", ";
    names += fmt::format("'{}' (character {})", ToUtf8(p.name), p.pos);
  }
  std::string msg = "No value given for one or more required parameters.";
  if (!names.empty()) msg += " Unknown names taken as parameters: " + names + ".";
  if (markers) msg += fmt::format(" Parameter markers (?) without a value: {}.", markers);
  return Status::InvalidArgument(msg);
}

}  // namespace

Result<ExecResult> Execute(Storage& storage, std::u16string_view command_text, const ExecOptions& options) {
  JET_ASSIGN_OR_RETURN(Statement st, Parse(command_text));
  if (st.kind == Statement::Kind::kDdl) return ExecuteDdl(storage, *st.ddl);
  // Names are bound inside the statement: beginning it may re-read a
  // catalog another process changed, and tables found before would be stale.
  for (int restarts = 0;; ++restarts) {
    JET_RETURN_IF_ERROR(storage.BeginStatement());
    ScopedTextOrder text_order(storage.text_order());
    Result<ExecResult> r = [&]() -> Result<ExecResult> {
      JET_ASSIGN_OR_RETURN(auto bound, Bind(st, storage));
      if (!bound->parameters.empty()) return ParameterError(*bound);
      Executor ex(storage, *bound, options);
      return ex.Run(st);
    }();
    if (!r.ok()) {
      Status rb = storage.RollbackStatement();
      if (!rb.ok()) return rb.With(r.status().message() + "; then rolling back failed");
      // Another user committed pages this statement had read: it is run
      // again on fresh pages, as nothing of it was kept.
      if (storage.RestartWanted() && restarts < storage.Restarts()) continue;
      return r.status();
    }
    JET_RETURN_IF_ERROR(storage.CommitStatement());
    return r;
  }
}

}  // namespace sql
