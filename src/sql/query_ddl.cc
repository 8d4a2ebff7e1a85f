#include "sql/query_ddl.h"

#include <fmt/format.h>

#include "sql/parser.h"
#include "sql/text.h"

namespace sql {

using jet::QueryAttr;
using jet::QueryKind;
using jet::QueryRow;
using jet::Result;
using jet::Status;

namespace {

using namespace jet::queryflag;  // NOLINT: the flag bits read as the format names them

// Parameter type words and the type codes Jet stores for them (codes:
// Jackcess QueryFormat.PARAM_TYPE_MAP; words: Jet SQL's data type names
// and their synonyms).
struct TypeWord {
  const char* word;
  int16_t code;
};
constexpr TypeWord kTypeWords[] = {
    {"Value", 0},        {"Bit", 1},          {"YesNo", 1},      {"Logical", 1},     {"Boolean", 1},
    {"Byte", 2},         {"TinyInt", 2},      {"Short", 3},      {"SmallInt", 3},    {"Integer2", 3},
    {"Long", 4},         {"Integer", 4},      {"Int", 4},        {"Integer4", 4},    {"Currency", 5},
    {"Money", 5},        {"IEEESingle", 6},   {"Single", 6},     {"Real", 6},        {"Float4", 6},
    {"IEEEDouble", 7},   {"Double", 7},       {"Float", 7},      {"Float8", 7},      {"Number", 7},
    {"DateTime", 8},     {"Date", 8},         {"Time", 8},       {"Binary", 9},      {"VarBinary", 9},
    {"Text", 10},        {"Char", 10},        {"VarChar", 10},   {"String", 10},     {"LongBinary", 11},
    {"OLEObject", 11},   {"General", 11},     {"Image", 11},     {"Guid", 15},       {"UniqueIdentifier", 15},
};

QueryRow Row(QueryAttr a) {
  QueryRow r;
  r.attribute = static_cast<uint8_t>(a);
  return r;
}

std::string Name(const std::u16string& n) {
  // Plain names stay plain, as Access writes them; others are bracketed.
  bool plain = !n.empty() && !(n[0] >= u'0' && n[0] <= u'9');
  for (char16_t c : n)
    plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_');
  return plain ? ToUtf8(n) : "[" + ToUtf8(n) + "]";
}

const Expr* FindMarker(const Expr& e) {
  if (e.kind == ExprKind::kParam) return &e;
  for (const auto& a : e.args)
    if (const Expr* m = FindMarker(*a)) return m;
  return nullptr;
}

// An expression as Jet SQL our parser and Jet both read back; refuses
// what has no text here (a ? marker).
Result<std::string> Text(const Expr& e) {
  if (const Expr* m = FindMarker(e))
    return Status::InvalidArgument(
        fmt::format("A saved query cannot hold a ? parameter marker (character {}); declare a named parameter.",
                    m->pos));
  return ToString(e);
}

struct Walk {
  std::vector<QueryRow> tables, joins;
};

void Leaves(const TableRef& t, std::vector<std::u16string>* out) {
  if (t.kind == TableRef::Kind::kJoin) {
    Leaves(*t.left, out);
    Leaves(*t.right, out);
    return;
  }
  out->push_back(t.alias.empty() ? t.name : t.alias);
}

void Qualifiers(const Expr& e, std::vector<std::u16string>* out) {
  if (e.kind == ExprKind::kColumn && !e.qualifier.empty()) out->push_back(e.qualifier);
  for (const auto& a : e.args) Qualifiers(*a, out);
}

// The table of one side of a join that names it in a join row: the first
// one its condition reads, as Access picks it, else the side's first.
std::u16string JoinSide(const TableRef& side, const Expr& on) {
  std::vector<std::u16string> leaves, quals;
  Leaves(side, &leaves);
  Qualifiers(on, &quals);
  for (const auto& q : quals)
    for (const auto& l : leaves)
      if (NameEquals(q, l)) return l;
  return leaves.front();
}

// "a And b And c" as its conditions.
void Conjuncts(const Expr& e, std::vector<const Expr*>* out) {
  if (e.kind == ExprKind::kBinary && e.op == Op::kAnd) {
    Conjuncts(*e.args[0], out);
    Conjuncts(*e.args[1], out);
    return;
  }
  out->push_back(&e);
}

Status FromRows(const TableRef& t, Walk* w) {
  switch (t.kind) {
    case TableRef::Kind::kTable: {
      QueryRow r = Row(QueryAttr::kTable);
      r.name1 = ToUtf8(t.name);
      if (!t.alias.empty()) r.name2 = ToUtf8(t.alias);
      w->tables.push_back(std::move(r));
      return Status::OK();
    }
    case TableRef::Kind::kSubquery:
      return Status::NotSupported(fmt::format(
          "A saved query with a subquery in its FROM clause (character {}) cannot be written to the query "
          "catalog; save the subquery as a query of its own and name it.",
          t.pos));
    case TableRef::Kind::kJoin: {
      if (t.join == JoinType::kCross)
        return Status::NotSupported("A saved query cannot hold a CROSS JOIN; list the tables with commas.");
      JET_RETURN_IF_ERROR(FromRows(*t.left, w));
      JET_RETURN_IF_ERROR(FromRows(*t.right, w));
      // One row per condition of an And chain, last first: read back, each
      // row's condition goes in front of the ones before.
      std::vector<const Expr*> conds;
      Conjuncts(*t.on, &conds);
      for (size_t i = conds.size(); i-- > 0;) {
        QueryRow r = Row(QueryAttr::kJoin);
        r.name1 = ToUtf8(JoinSide(*t.left, *t.on));
        r.name2 = ToUtf8(JoinSide(*t.right, *t.on));
        JET_ASSIGN_OR_RETURN(r.expression, Text(*conds[i]));
        r.flag = t.join == JoinType::kInner ? 1 : t.join == JoinType::kLeft ? 2 : 3;
        w->joins.push_back(std::move(r));
      }
      return Status::OK();
    }
  }
  return Status::OK();
}

// Tables first, then joins innermost first: read back in that order the
// joins nest as written.
Status AddFrom(const std::vector<TableRefPtr>& from, std::vector<QueryRow>* rows) {
  Walk w;
  for (const auto& f : from) JET_RETURN_IF_ERROR(FromRows(*f, &w));
  for (auto& r : w.tables) rows->push_back(std::move(r));
  for (auto& r : w.joins) rows->push_back(std::move(r));
  return Status::OK();
}

Status AddExprRow(QueryAttr a, const ExprPtr& e, std::vector<QueryRow>* rows) {
  if (!e) return Status::OK();
  QueryRow r = Row(a);
  JET_ASSIGN_OR_RETURN(r.expression, Text(*e));
  rows->push_back(std::move(r));
  return Status::OK();
}

// Jet SQL text of a whole select (a union's halves are stored as text).
Result<std::string> SelectText(const SelectStmt& s) {
  for (const auto& it : s.items)
    if (it.expr) JET_RETURN_IF_ERROR(Text(*it.expr).status());
  return ToString(s);
}

Status SelectRows(const SelectStmt& s, const std::vector<std::u16string>& columns, std::vector<QueryRow>* rows,
                  const std::vector<std::u16string>* targets) {
  QueryRow flag = Row(QueryAttr::kFlag);
  int16_t bits = 0;
  if (s.quantifier == SelectStmt::Quantifier::kDistinct) bits |= kDistinct;
  if (s.quantifier == SelectStmt::Quantifier::kDistinctRow) bits |= kDistinctRow;
  if (s.top) {
    bits |= kTop;
    if (s.top_percent) bits |= kPercent;
    flag.name1 = fmt::format("{}", *s.top);
  }
  std::vector<QueryRow> cols;
  if (!columns.empty() && columns.size() != s.items.size())
    return Status::InvalidArgument(fmt::format(
        "The view names {} columns but its SELECT returns {}.", columns.size(), s.items.size()));
  for (size_t i = 0; i < s.items.size(); ++i) {
    const SelectItem& it = s.items[i];
    if (it.star && it.star_table.empty()) {
      if (!columns.empty()) return Status::InvalidArgument("A view that names its columns cannot SELECT *.");
      bits |= kSelectStar;
      continue;
    }
    QueryRow r = Row(QueryAttr::kColumn);
    r.flag = 0;
    if (it.star) {
      r.expression = Name(it.star_table) + ".*";
    } else {
      JET_ASSIGN_OR_RETURN(r.expression, Text(*it.expr));
    }
    std::u16string alias = columns.empty() ? it.alias : columns[i];
    if (!alias.empty()) r.name1 = ToUtf8(alias);
    if (targets) r.name2 = ToUtf8((*targets)[i]);
    cols.push_back(std::move(r));
  }
  flag.flag = bits;
  rows->push_back(std::move(flag));
  JET_RETURN_IF_ERROR(AddFrom(s.from, rows));
  for (auto& c : cols) rows->push_back(std::move(c));
  JET_RETURN_IF_ERROR(AddExprRow(QueryAttr::kWhere, s.where, rows));
  for (const auto& g : s.group_by) JET_RETURN_IF_ERROR(AddExprRow(QueryAttr::kGroupBy, g, rows));
  JET_RETURN_IF_ERROR(AddExprRow(QueryAttr::kHaving, s.having, rows));
  return Status::OK();
}

Status OrderRows(const SelectStmt& s, std::vector<QueryRow>* rows) {
  for (const auto& o : s.order_by) {
    QueryRow r = Row(QueryAttr::kOrderBy);
    JET_ASSIGN_OR_RETURN(r.expression, Text(*o.expr));
    if (o.desc) r.name1 = "D";
    rows->push_back(std::move(r));
  }
  return Status::OK();
}

}  // namespace

Result<int16_t> ParameterTypeCode(std::u16string_view type, int32_t* size) {
  *size = 0;
  std::u16string word(type);
  size_t paren = word.find(u'(');
  if (paren != std::u16string::npos) {
    std::string digits = ToUtf8(word.substr(paren + 1, word.size() - paren - 2));
    word = word.substr(0, paren);
    *size = std::atoi(digits.c_str());
    if (*size < 1 || *size > 255)
      return Status::InvalidArgument(fmt::format("Size of field '{}' is too long.", ToUtf8(type)));
  }
  for (const auto& t : kTypeWords) {
    if (!NameEquals(word, t.word)) continue;
    if (*size && t.code != 10)
      return Status::InvalidArgument(fmt::format("Only text parameters take a size: '{}'.", ToUtf8(type)));
    return t.code;
  }
  return Status::InvalidArgument(fmt::format("Syntax error in PARAMETER clause: unknown data type '{}'.", ToUtf8(type)));
}

Result<QueryRows> QueryRowsFor(const Statement& body, const std::vector<ParamDecl>& params,
                               const std::vector<std::u16string>& columns) {
  QueryRows out;
  std::vector<QueryRow> rows;
  QueryRow start = Row(QueryAttr::kStart);
  start.flag = 0;
  rows.push_back(std::move(start));
  QueryRow type = Row(QueryAttr::kType);
  std::vector<QueryRow> param_rows;
  for (const ParamDecl& p : params) {
    for (const auto& q : param_rows)
      if (NameEquals(FromUtf8(*q.name1), p.name))
        return Status::InvalidArgument(fmt::format("Duplicate parameter '{}' (character {}).", ToUtf8(p.name), p.pos));
    QueryRow r = Row(QueryAttr::kParameter);
    r.name1 = ToUtf8(p.name);
    int32_t size = 0;
    JET_ASSIGN_OR_RETURN(r.flag, ParameterTypeCode(p.type, &size));
    if (size) r.extra = size;
    param_rows.push_back(std::move(r));
  }
  std::vector<QueryRow> body_rows;
  switch (body.kind) {
    case Statement::Kind::kSelect: {
      const SelectStmt& s = *body.select;
      if (s.union_next) {
        out.kind = QueryKind::kUnion;
        // Access keeps a union as two texts: all but the last SELECT, and
        // the last; ORDER BY goes in rows of its own.
        const SelectStmt* before_last = &s;
        while (before_last->union_next->union_next) before_last = before_last->union_next.get();
        JET_ASSIGN_OR_RETURN(std::string whole, SelectText(s));
        JET_ASSIGN_OR_RETURN(std::string last, SelectText(*before_last->union_next));
        if (!s.order_by.empty()) whole = whole.substr(0, whole.rfind(" ORDER BY "));
        const std::string sep = before_last->union_all ? " UNION ALL " : " UNION ";
        if (whole.size() < last.size() + sep.size())
          return Status::InvalidArgument("A union query's text could not be split into its halves.");
        QueryRow flag = Row(QueryAttr::kFlag), a = Row(QueryAttr::kTable), b = Row(QueryAttr::kTable);
        flag.flag = before_last->union_all ? 0 : kUnionDistinct;
        a.name2 = kUnionPart1;
        a.expression = whole.substr(0, whole.size() - last.size() - sep.size());
        b.name2 = kUnionPart2;
        b.expression = last;
        body_rows.push_back(std::move(flag));
        body_rows.push_back(std::move(a));
        body_rows.push_back(std::move(b));
        if (!columns.empty())
          return Status::NotSupported("A union view cannot name its columns; name them with AS in its first SELECT.");
      } else {
        out.kind = QueryKind::kSelect;
        JET_RETURN_IF_ERROR(SelectRows(s, columns, &body_rows, nullptr));
      }
      JET_RETURN_IF_ERROR(OrderRows(s, &body_rows));
      break;
    }
    case Statement::Kind::kUpdate: {
      out.kind = QueryKind::kUpdate;
      const UpdateStmt& u = *body.update;
      QueryRow flag = Row(QueryAttr::kFlag);
      flag.flag = u.distinctrow ? kDistinctRow : 0;
      body_rows.push_back(std::move(flag));
      JET_RETURN_IF_ERROR(AddFrom(u.from, &body_rows));
      for (const auto& a : u.set) {
        QueryRow r = Row(QueryAttr::kColumn);
        r.flag = 0;
        JET_ASSIGN_OR_RETURN(r.name2, Text(*a.target));
        JET_ASSIGN_OR_RETURN(r.expression, Text(*a.value));
        body_rows.push_back(std::move(r));
      }
      JET_RETURN_IF_ERROR(AddExprRow(QueryAttr::kWhere, u.where, &body_rows));
      break;
    }
    case Statement::Kind::kDelete: {
      out.kind = QueryKind::kDelete;
      const DeleteStmt& d = *body.del;
      QueryRow flag = Row(QueryAttr::kFlag);
      flag.flag = d.distinctrow ? kDistinctRow : 0;
      if (d.target.empty()) flag.flag = *flag.flag | kSelectStar;
      body_rows.push_back(std::move(flag));
      JET_RETURN_IF_ERROR(AddFrom(d.from, &body_rows));
      if (!d.target.empty()) {
        QueryRow r = Row(QueryAttr::kColumn);
        r.flag = 0;
        r.expression = Name(d.target) + ".*";
        body_rows.push_back(std::move(r));
      }
      JET_RETURN_IF_ERROR(AddExprRow(QueryAttr::kWhere, d.where, &body_rows));
      break;
    }
    case Statement::Kind::kInsert: {
      out.kind = QueryKind::kAppend;
      const InsertStmt& in = *body.insert;
      type.name1 = ToUtf8(in.table);
      if (in.select) {
        if (in.select->union_next)
          return Status::NotSupported("A saved append query cannot insert the rows of a UNION.");
        const std::vector<std::u16string>* targets = in.columns.empty() ? nullptr : &in.columns;
        if (targets && targets->size() != in.select->items.size())
          return Status::InvalidArgument("Number of query values and destination fields are not the same.");
        JET_RETURN_IF_ERROR(SelectRows(*in.select, {}, &body_rows, targets));
        JET_RETURN_IF_ERROR(OrderRows(*in.select, &body_rows));
      } else {
        QueryRow flag = Row(QueryAttr::kFlag);
        flag.flag = 0;
        body_rows.push_back(std::move(flag));
        if (!in.columns.empty() && in.columns.size() != in.values.size())
          return Status::InvalidArgument("Number of query values and destination fields are not the same.");
        for (size_t i = 0; i < in.values.size(); ++i) {
          QueryRow r = Row(QueryAttr::kColumn);
          r.flag = kAppendValue;
          JET_ASSIGN_OR_RETURN(r.expression, Text(*in.values[i]));
          if (!in.columns.empty()) r.name2 = ToUtf8(in.columns[i]);
          body_rows.push_back(std::move(r));
        }
      }
      break;
    }
    case Statement::Kind::kQueryDdl:
    case Statement::Kind::kDdl:
      return Status::InvalidArgument("A saved query cannot hold CREATE, ALTER or DROP.");
  }
  type.flag = static_cast<int16_t>(out.kind);
  rows.push_back(std::move(type));
  for (auto& r : param_rows) rows.push_back(std::move(r));
  for (auto& r : body_rows) rows.push_back(std::move(r));
  rows.push_back(Row(QueryAttr::kEnd));
  out.rows = std::move(rows);
  // Never store a query that will not read back: its text may nest deeper
  // than the statement did (a parenthesised operand) and pass the bound,
  // and a join the rows cannot place fails to rebuild.
  jet::SavedQuery saved;
  saved.kind = out.kind;
  saved.rows = out.rows;
  auto text = jet::QuerySql(saved);
  if (!text.ok())  // e.g. a join whose ON names neither side's table
    return Status::NotSupported(
        fmt::format("This query cannot be saved as Access stores queries: {}", text.status().message()));
  JET_RETURN_IF_ERROR(Parse(FromUtf8(*text)).status());
  return out;
}

Status RunQueryDdl(Storage& storage, const QueryDdl& ddl, double now) {
  if (!ddl.create) return storage.DropQuery(ddl.name, ddl.view);
  JET_ASSIGN_OR_RETURN(QueryRows rows, QueryRowsFor(*ddl.body, ddl.params, ddl.columns));
  if (ddl.view && rows.kind != QueryKind::kSelect && rows.kind != QueryKind::kUnion)
    return Status::InvalidArgument("CREATE VIEW takes a SELECT statement.");
  // A name taken by a table or another query.
  auto table = storage.FindTable(ddl.name);
  if (table.ok() || table.status().code() != Status::Code::kNotFound) {
    if (!table.ok()) return table.status();
    return Status::InvalidArgument(fmt::format("Table '{}' already exists.", ToUtf8((*table)->name())));
  }
  auto query = storage.FindQuery(ddl.name);
  if (query.ok()) return Status::InvalidArgument(fmt::format("Table '{}' already exists.", ToUtf8(query->name)));
  if (query.status().code() != Status::Code::kNotFound) return query.status();
  return storage.CreateQuery(ddl.name, rows.kind, std::move(rows.rows), now);
}

}  // namespace sql
