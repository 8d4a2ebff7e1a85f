#include "sql/rowsource.h"

#include "sql/variant.h"

namespace sql {

using jet::Result;
using jet::Status;
using jet::Value;

RowSource::RowSource(const QueryPlan& plan, const std::vector<TableRefPtr>& from, const Expr* where,
                     Evaluator& eval, SubqueryRunner& runner, Deadline& deadline)
    : plan_(plan), from_(from), where_(where), eval_(eval), runner_(runner), deadline_(deadline) {
  Split(where, &where_conj_);
}

void RowSource::Split(const Expr* e, std::vector<Conjunct>* out) {
  if (!e) return;
  if (e->kind == ExprKind::kBinary && e->op == Op::kAnd) {
    Split(e->args[0].get(), out);
    Split(e->args[1].get(), out);
    return;
  }
  Conjunct c;
  c.expr = e;
  c.usable = plan_.sources.size() <= 64 && Mask(*e, &c.mask);
  out->push_back(c);
}

// Collects the sources of this query level that `e` reads; false when `e`
// cannot be evaluated early (subqueries, parameters, aggregates, aliases).
bool RowSource::Mask(const Expr& e, uint64_t* mask) const {
  switch (e.kind) {
    case ExprKind::kColumn:
      if (e.select_ref >= 0) return false;
      if (e.bound.depth == 0) *mask |= uint64_t{1} << e.bound.source;
      return true;
    case ExprKind::kParam:
    case ExprKind::kExists:
    case ExprKind::kSubquery:
    case ExprKind::kInSelect:
    case ExprKind::kQuantified:
      return false;
    case ExprKind::kCall:
      if (e.aggregate >= 0) return false;
      if (e.function && !e.function->fn) return false;  // lazy: args may not all be safe
      [[fallthrough]];
    default:
      for (const auto& a : e.args)
        if (!Mask(*a, mask)) return false;
      return true;
  }
}

Status RowSource::ForEach(Frames& frames, const std::function<Status()>& fn) {
  frames_ = &frames;
  Frame& f = *frames.back();
  size_t n = plan_.sources.size();
  f.rows.assign(n, {});
  f.ids.assign(n, 0);
  f.null_row.assign(n, false);
  bound_ = 0;
  Conjuncts pushable;
  for (const auto& c : where_conj_) pushable.push_back(&c);

  std::function<Status(size_t)> list = [&](size_t i) -> Status {
    if (i == from_.size()) {
      if (where_) {
        JET_ASSIGN_OR_RETURN(bool ok, eval_.Passes(*where_, frames));
        if (!ok) return Status::OK();
      }
      return fn();
    }
    return Enum(*from_[i], pushable, [&]() { return list(i + 1); });
  };
  return list(0);
}

RowSource::Conjuncts RowSource::OnConjuncts(const TableRef& join) {
  for (auto& [ref, conj] : on_conj_)
    if (ref == &join) {
      Conjuncts out;
      for (const auto& c : conj) out.push_back(&c);
      return out;
    }
  on_conj_.emplace_back(&join, std::vector<Conjunct>{});
  Split(join.on.get(), &on_conj_.back().second);
  Conjuncts out;
  for (const auto& c : on_conj_.back().second) out.push_back(&c);
  return out;
}

void RowSource::SetNull(const TableRef& t, bool on) {
  if (t.kind == TableRef::Kind::kJoin) {
    SetNull(*t.left, on);
    SetNull(*t.right, on);
    return;
  }
  Frame& f = *frames_->back();
  f.null_row[t.source] = on;
  if (on) f.rows[t.source].assign(plan_.sources[t.source].columns.size(), Value::Null());
}

Status RowSource::Enum(const TableRef& t, const Conjuncts& pushable, const Cont& cont) {
  switch (t.kind) {
    case TableRef::Kind::kTable:
      return EnumLeaf(t, pushable, cont);
    case TableRef::Kind::kSubquery: {
      // A derived table sees the queries around this one, not this one.
      Frames outer(frames_->begin(), frames_->end() - 1);
      JET_ASSIGN_OR_RETURN(const Rows* rows_ptr, runner_.RunSubquery(*t.subquery, outer));
      Rows rows = *rows_ptr;
      Frame& f = *frames_->back();
      uint64_t bit = uint64_t{1} << (t.source & 63);
      for (auto& r : rows) {
        JET_RETURN_IF_ERROR(deadline_.Check());
        f.rows[t.source] = std::move(r);
        bound_ |= bit;
        JET_RETURN_IF_ERROR(cont());
      }
      bound_ &= ~bit;
      return Status::OK();
    }
    case TableRef::Kind::kJoin: {
      Conjuncts on = OnConjuncts(t);
      Conjuncts inner = pushable;
      inner.insert(inner.end(), on.begin(), on.end());
      const TableRef& outer_side = t.join == JoinType::kRight ? *t.right : *t.left;
      const TableRef& inner_side = t.join == JoinType::kRight ? *t.left : *t.right;
      if (t.join == JoinType::kInner) {
        return Enum(*t.left, pushable, [&]() {
          return Enum(*t.right, inner, [&]() -> Status {
            JET_ASSIGN_OR_RETURN(bool ok, eval_.Passes(*t.on, *frames_));
            return ok ? cont() : Status::OK();
          });
        });
      }
      return Enum(outer_side, pushable, [&]() -> Status {
        bool matched = false;
        JET_RETURN_IF_ERROR(Enum(inner_side, on, [&]() -> Status {
          JET_ASSIGN_OR_RETURN(bool ok, eval_.Passes(*t.on, *frames_));
          if (!ok) return Status::OK();
          matched = true;
          return cont();
        }));
        if (matched) return Status::OK();
        SetNull(inner_side, true);
        Status st = cont();
        SetNull(inner_side, false);
        return st;
      });
    }
  }
  return Status::OK();
}

Status RowSource::EnumLeaf(const TableRef& t, const Conjuncts& pushable, const Cont& cont) {
  const int s = t.source;
  const Source& src = plan_.sources[s];
  Table* table = src.table;
  Frame& f = *frames_->back();
  const uint64_t bit = uint64_t{1} << (s & 63);

  // Per column of s: an equality, and lower and upper bounds, whose other
  // side is known before s is read.
  struct Bound {
    const Expr* expr = nullptr;
    bool inclusive = true;
  };
  const size_t ncols = src.columns.size();
  std::vector<const Expr*> eq(ncols, nullptr);
  std::vector<Bound> lo(ncols), hi(ncols);
  std::vector<const Expr*> between(ncols, nullptr);
  std::vector<const Expr*> like(ncols, nullptr);  // the pattern of a Like on the column
  auto known = [&](const Expr& other) {
    uint64_t m = 0;
    return Mask(other, &m) && !(m & bit) && !(m & ~bound_);
  };
  auto column_of_s = [&](const Expr& col) {
    return col.kind == ExprKind::kColumn && col.bound.depth == 0 && col.bound.source == s && col.select_ref < 0;
  };
  for (const Conjunct* c : pushable) {
    if (!c->usable) continue;
    const Expr& e = *c->expr;
    if (e.kind == ExprKind::kBetween && !e.negated && column_of_s(*e.args[0]) && known(*e.args[1]) &&
        known(*e.args[2])) {
      // Jet's Between takes its bounds in either order: sorted at seek time.
      int col = e.args[0]->bound.column;
      if (!between[col]) between[col] = &e;
      continue;
    }
    if (e.kind == ExprKind::kLike && !e.negated && column_of_s(*e.args[0]) && known(*e.args[1])) {
      int col = e.args[0]->bound.column;
      if (!like[col]) like[col] = e.args[1].get();
      continue;
    }
    if (e.kind != ExprKind::kBinary) continue;
    for (int side = 0; side < 2; ++side) {
      const Expr& col = *e.args[side];
      const Expr& other = *e.args[1 - side];
      if (!column_of_s(col) || !known(other)) continue;
      int ci = col.bound.column;
      Op op = e.op;
      if (side == 1) {  // "value < col" reads as "col > value"
        if (op == Op::kLt) op = Op::kGt;
        else if (op == Op::kGt) op = Op::kLt;
        else if (op == Op::kLe) op = Op::kGe;
        else if (op == Op::kGe) op = Op::kLe;
      }
      switch (op) {
        case Op::kEq: if (!eq[ci]) eq[ci] = &other; break;
        case Op::kGt: if (!lo[ci].expr) lo[ci] = {&other, false}; break;
        case Op::kGe: if (!lo[ci].expr) lo[ci] = {&other, true}; break;
        case Op::kLt: if (!hi[ci].expr) hi[ci] = {&other, false}; break;
        case Op::kLe: if (!hi[ci].expr) hi[ci] = {&other, true}; break;
        default: break;
      }
    }
  }
  auto is_text = [&](int col) {
    return src.infos[col].type == jet::ColumnType::kText || src.infos[col].type == jet::ColumnType::kMemo;
  };
  // The index with the longest equality prefix, then a range on the next
  // column. Text keys order as SQL compares text (sql/collation.h), but the
  // storage seeks text ranges on an index's first column only (and scans
  // where a text index's own sort order differs).
  int best = -1;
  size_t best_len = 0;
  bool best_range = false;
  int best_score = 0;
  const auto& indexes = table->indexes();
  for (size_t i = 0; i < indexes.size(); ++i) {
    const auto& cols = indexes[i].columns;
    // An index naming a column we do not have is not ours to use.
    bool valid = !cols.empty();
    for (int c : cols) valid = valid && c >= 0 && static_cast<size_t>(c) < ncols;
    if (!valid) continue;
    size_t len = 0;
    while (len < cols.size() && eq[cols[len]]) ++len;
    bool range = len < cols.size() && (lo[cols[len]].expr || hi[cols[len]].expr || between[cols[len]]) &&
                 (len == 0 || !is_text(cols[len]));
    int score = static_cast<int>(len) * 2 + (range ? 1 : 0);
    if (score > best_score || (score == best_score && score > 0 && indexes[i].unique && !indexes[best].unique)) {
      best = static_cast<int>(i);
      best_len = len;
      best_range = range;
      best_score = score;
    }
  }

  std::unique_ptr<Cursor> cursor;
  if (best_len == 0) {
    // No equality to seek on: a Like with a fixed start on the first column
    // of a text index reads only the entries with that start.
    for (size_t i = 0; i < indexes.size() && !cursor; ++i) {
      const auto& cols = indexes[i].columns;
      if (cols.empty() || cols[0] < 0 || size_t(cols[0]) >= ncols || !like[cols[0]]) continue;
      if (src.infos[cols[0]].type != jet::ColumnType::kText) continue;
      auto pattern = eval_.Eval(*like[cols[0]], *frames_);
      if (!pattern.ok()) continue;  // the full predicate will raise the error on its own
      if (pattern->is_null()) return Status::OK();  // Like Null is never True
      if (pattern->kind() != Value::Kind::kText) continue;
      std::u16string_view p = pattern->text();
      std::u16string_view prefix = p.substr(0, p.find_first_of(u"%_["));
      if (prefix.empty()) continue;
      auto c = table->SeekPrefix(static_cast<int>(i), prefix, ReadMask(src));
      if (c.ok()) {
        cursor = std::move(*c);
        ++seeks_;
      } else if (c.status().code() != Status::Code::kNotSupported) {
        return c.status();
      }
    }
  }
  if (best >= 0 && !cursor) {
    KeyBound lower, upper;
    bool usable = true;
    // Converts a key value to the column's type; false when it cannot be.
    auto key_value = [&](const Expr& x, int col, Value* out, bool* exact, bool* null) -> bool {
      auto v = eval_.Eval(x, *frames_);
      if (!v.ok()) return false;  // the full predicate will raise the error on its own
      if (v->is_null()) {
        *null = true;
        return true;
      }
      const ColumnInfo& ci = src.infos[col];
      // Only seek where the index's order agrees with the comparison: text
      // keys for text columns, non-text keys for the others.
      if (is_text(col) != (v->kind() == Value::Kind::kText) || ci.type == jet::ColumnType::kMemo) return false;
      auto conv = ConvertForColumn(*v, ColumnShape{ci.type, 0, ci.precision, ci.scale});
      if (!conv.ok()) return false;
      auto same = Compare(*v, *conv);
      *exact = same.ok() && same->has_value() && **same == 0;
      *out = std::move(*conv);
      return true;
    };
    const auto& cols = indexes[best].columns;
    for (size_t k = 0; k < best_len && usable; ++k) {
      Value v;
      bool exact = true, null = false;
      if (!key_value(*eq[cols[k]], cols[k], &v, &exact, &null)) {
        usable = false;
        break;
      }
      if (null) return Status::OK();  // column = Null is never True: no row can pass
      lower.key.push_back(v);
      upper.key.push_back(std::move(v));
    }
    if (usable && best_range && between[cols[best_len]] && !lo[cols[best_len]].expr && !hi[cols[best_len]].expr) {
      int col = cols[best_len];
      const Expr& b = *between[col];
      Value v1, v2;
      bool exact1 = true, exact2 = true, null1 = false, null2 = false;
      if (key_value(*b.args[1], col, &v1, &exact1, &null1) && key_value(*b.args[2], col, &v2, &exact2, &null2)) {
        if (null1 || null2) return Status::OK();  // Between Null is never True
        auto c = Compare(v1, v2);
        if (c.ok() && c->has_value()) {
          if (**c > 0) std::swap(v1, v2);
          lower.key.push_back(std::move(v1));
          upper.key.push_back(std::move(v2));
        }
      }
    } else if (usable && best_range) {
      int col = cols[best_len];
      // A rounded bound is made inclusive, which only ever widens the range.
      for (auto [bnd, key] : {std::pair{&lo[col], &lower}, std::pair{&hi[col], &upper}}) {
        if (!bnd->expr) continue;
        Value v;
        bool exact = true, null = false;
        if (!key_value(*bnd->expr, col, &v, &exact, &null)) continue;  // leave that side open
        if (null) return Status::OK();
        key->key.push_back(std::move(v));
        key->inclusive = bnd->inclusive || !exact;
      }
    }
    if (usable && (!lower.key.empty() || !upper.key.empty())) {
      auto c = table->Seek(best, lower, upper, ReadMask(src));
      if (c.ok()) {
        cursor = std::move(*c);
        ++seeks_;
      } else if (c.status().code() != Status::Code::kNotSupported) {
        return c.status();
      }
    }
  }
  if (!cursor) {
    JET_ASSIGN_OR_RETURN(cursor, table->Scan(ReadMask(src)));
  }
  while (true) {
    JET_RETURN_IF_ERROR(deadline_.Check());
    JET_ASSIGN_OR_RETURN(bool more, cursor->Next(&f.ids[s], &f.rows[s]));
    if (!more) break;
    bound_ |= bit;
    Status st = cont();
    if (!st.ok()) {
      bound_ &= ~bit;
      return st;
    }
  }
  bound_ &= ~bit;
  return Status::OK();
}

}  // namespace sql
