#include "sql/saved_query.h"

#include <fmt/format.h>

#include "sql/functions.h"
#include "sql/parser.h"
#include "sql/text.h"

namespace sql {

using jet::Result;
using jet::Status;

namespace {

Status NotUpdatable(const std::u16string& query, const char* why) {
  return Status::InvalidArgument(
      fmt::format("Operation must use an updateable query. Saved query '{}' {}.", ToUtf8(query), why));
}

bool HasAggregate(const Expr& e) {
  AggregateKind kind;
  if (e.kind == ExprKind::kCall && FindAggregate(e.name, &kind)) return true;
  for (const auto& a : e.args)
    if (HasAggregate(*a)) return true;
  return false;
}

// One saved query merged into the statement: what its output columns
// stand for, under the name that qualifies them outside.
struct Mapping {
  struct Output {
    std::u16string name;
    const Expr* expr;
  };
  std::u16string alias;
  std::u16string query;
  std::vector<Output> outputs;
  bool star = false;
  std::u16string star_qualifier;  // what t.* or * of the query reads, or empty
  std::u16string table;           // the one table under it, if it reads one
  std::unique_ptr<SelectStmt> select;  // owns the outputs' expressions
  std::vector<std::unique_ptr<Mapping>> nested;  // queries merged into this one: own outputs passed through
};
using Mappings = std::vector<std::unique_ptr<Mapping>>;

const Mapping::Output* FindOutput(const Mapping& m, const std::u16string& name) {
  for (const auto& o : m.outputs)
    if (NameEquals(o.name, name)) return &o;
  return nullptr;
}

// Whether a column reference names a column of `m`: its output, or (a
// qualified name) a column its star passes through.
const Mapping* MappingOf(const Expr& e, const Mappings& maps, bool qualified_only) {
  for (const auto& m : maps) {
    if (e.qualifier.empty() ? qualified_only : !NameEquals(e.qualifier, m->alias)) continue;
    if (FindOutput(*m, e.name) || !e.qualifier.empty()) return m.get();
  }
  return nullptr;
}

Status RewriteSelect(SelectStmt& s, const Mappings& maps);

// Replaces references to merged queries' columns by what they stand for.
// Inside subqueries only qualified references are taken: an unqualified
// name there may be the subquery's own.
Status Rewrite(ExprPtr& slot, const Mappings& maps, bool qualified_only) {
  if (!slot) return Status::OK();
  Expr& e = *slot;
  if (e.kind == ExprKind::kColumn) {
    const Mapping* m = MappingOf(e, maps, qualified_only);
    if (!m) return Status::OK();
    if (const Mapping::Output* o = FindOutput(*m, e.name)) {
      size_t pos = e.pos;
      JET_ASSIGN_OR_RETURN(slot, CloneExpr(*o->expr));
      slot->pos = pos;
    } else if (m->star) {
      e.qualifier = m->star_qualifier;
    }
    // Otherwise no such column: left as it is, the binder takes it for a parameter.
    return Status::OK();
  }
  for (auto& a : e.args) JET_RETURN_IF_ERROR(Rewrite(a, maps, qualified_only));
  if (e.subquery) JET_RETURN_IF_ERROR(RewriteSelect(*e.subquery, maps));
  return Status::OK();
}

Status RewriteRef(TableRef& t, const Mappings& maps, bool qualified_only) {
  if (t.kind == TableRef::Kind::kJoin) {
    JET_RETURN_IF_ERROR(RewriteRef(*t.left, maps, qualified_only));
    JET_RETURN_IF_ERROR(RewriteRef(*t.right, maps, qualified_only));
    return Rewrite(t.on, maps, qualified_only);
  }
  if (t.subquery) return RewriteSelect(*t.subquery, maps);
  return Status::OK();
}

Status RewriteSelect(SelectStmt& s, const Mappings& maps) {
  for (SelectStmt* p = &s; p; p = p->union_next.get()) {
    for (auto& it : p->items) JET_RETURN_IF_ERROR(Rewrite(it.expr, maps, true));
    for (auto& f : p->from) JET_RETURN_IF_ERROR(RewriteRef(*f, maps, true));
    JET_RETURN_IF_ERROR(Rewrite(p->where, maps, true));
    for (auto& g : p->group_by) JET_RETURN_IF_ERROR(Rewrite(g, maps, true));
    JET_RETURN_IF_ERROR(Rewrite(p->having, maps, true));
    for (auto& o : p->order_by) JET_RETURN_IF_ERROR(Rewrite(o.expr, maps, true));
  }
  return Status::OK();
}

ExprPtr And(ExprPtr a, ExprPtr b) {
  if (!a) return b;
  if (!b) return a;
  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::kBinary;
  e->op = Op::kAnd;
  e->pos = a->pos;
  e->args.push_back(std::move(a));
  e->args.push_back(std::move(b));
  return e;
}

// The ON conditions of the statement's own joins (before any merge adds
// the queries' joins, whose conditions are already in their own terms).
void OnSlots(TableRef& t, std::vector<ExprPtr*>* out) {
  if (t.kind != TableRef::Kind::kJoin) return;
  OnSlots(*t.left, out);
  OnSlots(*t.right, out);
  out->push_back(&t.on);
}

class Merger {
 public:
  explicit Merger(Storage& storage) : storage_(storage) {}

  // Replaces the saved queries among `from`'s tables by what they read;
  // their WHERE conditions go to `conds`.
  Status MergeFrom(std::vector<TableRefPtr>& from, Mappings* maps, std::vector<ExprPtr>* conds) {
    for (auto& f : from) JET_RETURN_IF_ERROR(MergeRef(f, maps, conds));
    return Status::OK();
  }

 private:
  Status MergeRef(TableRefPtr& ref, Mappings* maps, std::vector<ExprPtr>* conds);

  Storage& storage_;
  std::vector<std::u16string> expanding_;
};

Status Merger::MergeRef(TableRefPtr& ref, Mappings* maps, std::vector<ExprPtr>* conds) {
  if (ref->kind == TableRef::Kind::kJoin) {
    JET_RETURN_IF_ERROR(MergeRef(ref->left, maps, conds));
    return MergeRef(ref->right, maps, conds);
  }
  if (ref->kind != TableRef::Kind::kTable) return Status::OK();
  auto table = storage_.FindTable(ref->name);
  if (table.ok() || table.status().code() != Status::Code::kNotFound) return table.status();
  auto found = storage_.FindQuery(ref->name);
  if (!found.ok()) return found.status().code() == Status::Code::kNotFound ? Status::OK() : found.status();
  const SavedQueryInfo& q = *found;
  JET_RETURN_IF_ERROR(CheckNoCycle(expanding_, q.name));
  JET_ASSIGN_OR_RETURN(std::unique_ptr<SelectStmt> s, ParseSavedSelect(q));

  // Jet's rules for a query whose rows can be written.
  if (s->union_next) return NotUpdatable(q.name, "is a union query");
  if (s->quantifier == SelectStmt::Quantifier::kDistinct) return NotUpdatable(q.name, "uses DISTINCT");
  if (!s->group_by.empty() || s->having) return NotUpdatable(q.name, "groups its rows");
  for (const auto& it : s->items)
    if (it.expr && HasAggregate(*it.expr)) return NotUpdatable(q.name, "computes aggregates");
  if (s->top) return NotUpdatable(q.name, "keeps only its TOP rows");
  if (s->from.size() != 1) return NotUpdatable(q.name, "reads tables that are not joined");

  // The output names, before nested queries' columns are replaced by what
  // they stand for (which may be named otherwise).
  std::vector<std::u16string> names;
  int expr_number = 1000;
  for (const auto& it : s->items) {
    if (it.star) {
      names.emplace_back();
      continue;
    }
    std::u16string name = it.alias;
    if (name.empty())
      name = it.expr->kind == ExprKind::kColumn ? it.expr->name : FromUtf8(fmt::format("Expr{}", expr_number++));
    names.push_back(std::move(name));
  }

  std::vector<ExprPtr*> ons;
  OnSlots(*s->from[0], &ons);
  expanding_.push_back(q.name);
  Mappings inner;
  std::vector<ExprPtr> inner_conds;
  Status st = MergeFrom(s->from, &inner, &inner_conds);
  expanding_.pop_back();
  JET_RETURN_IF_ERROR(st);
  if (!inner.empty()) {
    for (auto& it : s->items) JET_RETURN_IF_ERROR(Rewrite(it.expr, inner, false));
    for (ExprPtr* on : ons) JET_RETURN_IF_ERROR(Rewrite(*on, inner, false));
    JET_RETURN_IF_ERROR(Rewrite(s->where, inner, false));
    for (auto& c : inner_conds) s->where = And(std::move(c), std::move(s->where));
  }
  if (s->from[0]->kind == TableRef::Kind::kSubquery)
    return NotUpdatable(q.name, "reads a subquery in its FROM clause");

  auto m = std::make_unique<Mapping>();
  m->alias = ref->alias.empty() ? ref->name : ref->alias;
  m->query = q.name;
  const TableRef& under = *s->from[0];
  if (under.kind == TableRef::Kind::kTable) m->table = under.alias.empty() ? under.name : under.alias;
  for (size_t i = 0; i < s->items.size(); ++i) {
    const SelectItem& it = s->items[i];
    if (!it.star) {
      m->outputs.push_back({names[i], it.expr.get()});
      continue;
    }
    // n.* of a query merged into this one passes that query's columns on.
    const Mapping* through = nullptr;
    for (const auto& n : inner)
      if (!it.star_table.empty() && NameEquals(n->alias, it.star_table)) through = n.get();
    if (through) {
      for (const auto& o : through->outputs) m->outputs.push_back(o);
      if (through->star) {
        m->star = true;
        m->star_qualifier = through->star_qualifier;
      }
      continue;
    }
    m->star = true;
    m->star_qualifier = !it.star_table.empty() ? it.star_table : m->table;
  }
  m->nested = std::move(inner);
  if (s->where) conds->push_back(std::move(s->where));
  ref = std::move(s->from[0]);
  m->select = std::move(s);
  maps->push_back(std::move(m));
  return Status::OK();
}

// The SET targets must name columns that stand for a table's column.
Status CheckTargets(const std::vector<Assignment>& set, const Mappings& maps) {
  for (const auto& a : set) {
    const Expr& t = *a.target;
    if (t.kind != ExprKind::kColumn) continue;
    const Mapping* m = MappingOf(t, maps, false);
    if (!m) continue;
    const Mapping::Output* o = FindOutput(*m, t.name);
    if (o && o->expr->kind != ExprKind::kColumn)
      return Status::InvalidArgument(fmt::format("Cannot update '{}'; field not updateable.", ToUtf8(o->name)));
  }
  return Status::OK();
}

}  // namespace

Status CheckNoCycle(const std::vector<std::u16string>& expanding, const std::u16string& name) {
  for (const auto& n : expanding)
    if (NameEquals(n, name)) return Status::InvalidArgument(fmt::format("Circular reference caused by '{}'.", ToUtf8(name)));
  return Status::OK();
}

Result<std::unique_ptr<SelectStmt>> ParseSavedSelect(const SavedQueryInfo& q) {
  std::string name = ToUtf8(q.name);
  if (q.kind == "crosstab")
    return Status::NotSupported(fmt::format(
        "Saved query '{}' is a crosstab query (TRANSFORM ... PIVOT): its columns come from the data, and reading "
        "it as a table is not supported.",
        name));
  if (q.kind != "select" && q.kind != "union")
    return Status::InvalidArgument(fmt::format(
        "Saved query '{}' is {} {} query, which returns no rows: only select and union queries can be read as "
        "tables.",
        name, q.kind == "update" || q.kind == "append" ? "an" : "a", q.kind));
  if (!q.parameters.empty()) {
    std::string names;
    for (const auto& p : q.parameters) names += (names.empty() ? "" : ", ") + ToUtf8(p);
    return Status::InvalidArgument(fmt::format(
        "No value given for one or more required parameters. Saved query '{}' declares: {}.", name, names));
  }
  auto st = Parse(q.sql);
  if (!st.ok()) return st.status().With(fmt::format("saved query '{}'", name));
  if (st->kind != Statement::Kind::kSelect)
    return Status::InvalidArgument(fmt::format("Saved query '{}' does not hold a SELECT statement.", name));
  if (st->parameter_count)
    return Status::InvalidArgument(fmt::format(
        "No value given for one or more required parameters. Saved query '{}' has ? markers.", name));
  return std::move(st->select);
}

Result<ExprPtr> CloneExpr(const Expr& e) {
  if (e.subquery)
    return Status::NotSupported(fmt::format(
        "The query expression '{}' holds a subquery; it cannot be used through a saved query in an UPDATE or DELETE.",
        ToString(e)));
  auto c = std::make_unique<Expr>();
  c->kind = e.kind;
  c->pos = e.pos;
  c->literal = e.literal;
  c->qualifier = e.qualifier;
  c->name = e.name;
  c->op = e.op;
  c->negated = e.negated;
  c->star = e.star;
  c->all = e.all;
  for (const auto& a : e.args) {
    JET_ASSIGN_OR_RETURN(ExprPtr x, CloneExpr(*a));
    c->args.push_back(std::move(x));
  }
  return c;
}

Status MergeSavedQueries(Storage& storage, UpdateStmt& u) {
  std::vector<ExprPtr*> ons;
  for (auto& f : u.from) OnSlots(*f, &ons);
  Merger merger(storage);
  Mappings maps;
  std::vector<ExprPtr> conds;
  JET_RETURN_IF_ERROR(merger.MergeFrom(u.from, &maps, &conds));
  if (maps.empty()) return Status::OK();
  JET_RETURN_IF_ERROR(CheckTargets(u.set, maps));
  for (auto& a : u.set) {
    JET_RETURN_IF_ERROR(Rewrite(a.target, maps, false));
    JET_RETURN_IF_ERROR(Rewrite(a.value, maps, false));
  }
  for (ExprPtr* on : ons) JET_RETURN_IF_ERROR(Rewrite(*on, maps, false));
  JET_RETURN_IF_ERROR(Rewrite(u.where, maps, false));
  for (auto& c : conds) u.where = And(std::move(c), std::move(u.where));
  return Status::OK();
}

Status MergeSavedQueries(Storage& storage, DeleteStmt& d) {
  std::vector<ExprPtr*> ons;
  for (auto& f : d.from) OnSlots(*f, &ons);
  Merger merger(storage);
  Mappings maps;
  std::vector<ExprPtr> conds;
  JET_RETURN_IF_ERROR(merger.MergeFrom(d.from, &maps, &conds));
  if (maps.empty()) return Status::OK();
  for (const auto& m : maps) {
    if (!d.target.empty() && NameEquals(d.target, m->alias)) {
      if (m->table.empty())
        return Status::InvalidArgument(fmt::format(
            "Could not delete from specified tables. Saved query '{}' joins several tables.", ToUtf8(m->query)));
      d.target = m->table;
    }
  }
  if (d.target.empty() && d.from.size() == 1 && d.from[0]->kind == TableRef::Kind::kJoin)
    return Status::InvalidArgument(fmt::format(
        "Could not delete from specified tables. Saved query '{}' joins several tables.", ToUtf8(maps[0]->query)));
  for (ExprPtr* on : ons) JET_RETURN_IF_ERROR(Rewrite(*on, maps, false));
  JET_RETURN_IF_ERROR(Rewrite(d.where, maps, false));
  for (auto& c : conds) d.where = And(std::move(c), std::move(d.where));
  return Status::OK();
}

}  // namespace sql
