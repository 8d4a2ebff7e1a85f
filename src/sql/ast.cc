#include "sql/ast.h"

#include <cmath>

#include <fmt/format.h>

#include "sql/datetime.h"
#include "sql/text.h"

namespace sql {

const char* OpName(Op op) {
  switch (op) {
    case Op::kAdd: return "+";
    case Op::kSub: return "-";
    case Op::kMul: return "*";
    case Op::kDiv: return "/";
    case Op::kIntDiv: return "\\";
    case Op::kMod: return "Mod";
    case Op::kPow: return "^";
    case Op::kConcat: return "&";
    case Op::kEq: return "=";
    case Op::kNe: return "<>";
    case Op::kLt: return "<";
    case Op::kLe: return "<=";
    case Op::kGt: return ">";
    case Op::kGe: return ">=";
    case Op::kAnd: return "And";
    case Op::kOr: return "Or";
    case Op::kXor: return "Xor";
    case Op::kEqv: return "Eqv";
    case Op::kImp: return "Imp";
    case Op::kNot: return "Not";
    case Op::kNeg: return "-";
    case Op::kPos: return "+";
  }
  return "?";
}

namespace {

std::string Name(const std::u16string& n) { return "[" + ToUtf8(n) + "]"; }

std::string Literal(const jet::Value& v) {
  using K = jet::Value::Kind;
  switch (v.kind()) {
    case K::kNull: return "Null";
    case K::kBoolean: return v.boolean() ? "True" : "False";
    case K::kByte: return std::to_string(v.byte());
    case K::kInteger: return std::to_string(v.integer());
    case K::kLong: return std::to_string(v.long_value());
    case K::kCurrency: return fmt::format("{}", static_cast<double>(v.money().scaled) / 10000.0);
    case K::kSingle: return fmt::format("{}", v.single());
    case K::kDouble: return fmt::format("{}", v.dbl());
    case K::kDateTime: {
      DateParts p = PartsFromSerial(v.date().days);
      if (p.hour || p.minute || p.second)
        return fmt::format("#{:04}-{:02}-{:02} {:02}:{:02}:{:02}#", p.year, p.month, p.day, p.hour, p.minute,
                           p.second);
      return fmt::format("#{:04}-{:02}-{:02}#", p.year, p.month, p.day);
    }
    case K::kText: {
      std::string s = "'";
      for (char c : ToUtf8(v.text())) {
        s += c;
        if (c == '\'') s += c;
      }
      return s + "'";
    }
    default: return "<value>";
  }
}

void Print(const TableRef& t, std::string& out);

// Operators the parser chains left to right at one precedence level
// (comparisons aside): a left operand of the same group needs no
// parentheses, so a run of 300 Or's is not printed 300 levels deep.
int ChainGroup(Op op) {
  switch (op) {
    case Op::kAdd: case Op::kSub: return 1;
    case Op::kMul: case Op::kDiv: return 2;
    case Op::kIntDiv: case Op::kMod: case Op::kPow: case Op::kConcat: case Op::kAnd: case Op::kOr:
    case Op::kXor: case Op::kEqv: case Op::kImp:
      return 3 + static_cast<int>(op);
    default: return 0;
  }
}

bool IsSign(Op op) { return op == Op::kNeg || op == Op::kPos; }

// `bare`: without the outer parentheses, where the caller knows the
// parser groups it the same way. Every level of parentheses costs the
// reader a level of its nesting bound, so saved text adds none it can
// leave out.
std::string Print(const Expr& e, bool bare) {
  if (e.kind == ExprKind::kUnary) {
    const Expr& x = *e.args[0];
    bool chain = x.kind == ExprKind::kUnary &&
                 ((e.op == Op::kNot && x.op == Op::kNot) || (IsSign(e.op) && IsSign(x.op)));
    std::string s = fmt::format("{}{}{}", OpName(e.op), e.op == Op::kNot || chain ? " " : "", Print(x, chain));
    return bare ? s : "(" + s + ")";
  }
  if (e.kind == ExprKind::kBinary) {
    const Expr& l = *e.args[0];
    int group = ChainGroup(e.op);
    bool chain = group && l.kind == ExprKind::kBinary && ChainGroup(l.op) == group;
    std::string s = fmt::format("{} {} {}", Print(l, chain), OpName(e.op), ToString(*e.args[1]));
    return bare ? s : "(" + s + ")";
  }
  return ToString(e);
}

}  // namespace

std::string ToString(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kLiteral: return Literal(e.literal);
    case ExprKind::kColumn:
      return e.qualifier.empty() ? Name(e.name) : Name(e.qualifier) + "." + Name(e.name);
    case ExprKind::kParam: return e.name.empty() ? "?" : "?" + Name(e.name);
    case ExprKind::kUnary:
    case ExprKind::kBinary: return Print(e, false);
    case ExprKind::kLike:
      return fmt::format("({} {}Like {})", ToString(*e.args[0]), e.negated ? "Not " : "", ToString(*e.args[1]));
    case ExprKind::kBetween:
      return fmt::format("({} {}Between {} And {})", ToString(*e.args[0]), e.negated ? "Not " : "",
                         ToString(*e.args[1]), ToString(*e.args[2]));
    case ExprKind::kInList: {
      std::string s = "(" + ToString(*e.args[0]) + (e.negated ? " Not In (" : " In (");
      for (size_t i = 1; i < e.args.size(); ++i) s += (i > 1 ? ", " : "") + ToString(*e.args[i]);
      return s + "))";
    }
    case ExprKind::kInSelect:
      return fmt::format("({} {}In ({}))", ToString(*e.args[0]), e.negated ? "Not " : "", ToString(*e.subquery));
    case ExprKind::kQuantified:
      return fmt::format("({} {} {} ({}))", ToString(*e.args[0]), OpName(e.op), e.all ? "All" : "Any",
                         ToString(*e.subquery));
    case ExprKind::kIsNull:
      return fmt::format("({} Is {}Null)", ToString(*e.args[0]), e.negated ? "Not " : "");
    case ExprKind::kExists: return fmt::format("(Exists ({}))", ToString(*e.subquery));
    case ExprKind::kSubquery: return fmt::format("({})", ToString(*e.subquery));
    case ExprKind::kCall: {
      std::string s = ToUtf8(e.name) + "(";
      if (e.star) s += "*";
      for (size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + ToString(*e.args[i]);
      return s + ")";
    }
  }
  return "?";
}

namespace {

void Print(const TableRef& t, std::string& out) {
  switch (t.kind) {
    case TableRef::Kind::kTable:
      out += Name(t.name);
      if (!t.alias.empty()) out += " AS " + Name(t.alias);
      break;
    case TableRef::Kind::kSubquery:
      out += "(" + ToString(*t.subquery) + ")";
      if (!t.alias.empty()) out += " AS " + Name(t.alias);
      break;
    case TableRef::Kind::kJoin: {
      out += "(";
      Print(*t.left, out);
      const char* j = t.join == JoinType::kInner ? " INNER JOIN " : t.join == JoinType::kLeft ? " LEFT JOIN " : " RIGHT JOIN ";
      out += j;
      Print(*t.right, out);
      out += " ON " + ToString(*t.on) + ")";
      break;
    }
  }
}

void PrintFrom(const std::vector<TableRefPtr>& from, std::string& out) {
  for (size_t i = 0; i < from.size(); ++i) {
    if (i) out += ", ";
    Print(*from[i], out);
  }
}

}  // namespace

std::string ToString(const SelectStmt& s) {
  std::string out = "SELECT ";
  if (s.quantifier == SelectStmt::Quantifier::kDistinct) out += "DISTINCT ";
  if (s.quantifier == SelectStmt::Quantifier::kDistinctRow) out += "DISTINCTROW ";
  if (s.top) out += fmt::format("TOP {}{} ", *s.top, s.top_percent ? " PERCENT" : "");
  for (size_t i = 0; i < s.items.size(); ++i) {
    const SelectItem& it = s.items[i];
    if (i) out += ", ";
    if (it.star) out += it.star_table.empty() ? "*" : Name(it.star_table) + ".*";
    else out += ToString(*it.expr);
    if (!it.alias.empty()) out += " AS " + Name(it.alias);
  }
  if (!s.from.empty()) {
    out += " FROM ";
    PrintFrom(s.from, out);
  }
  if (s.where) out += " WHERE " + ToString(*s.where);
  if (!s.group_by.empty()) {
    out += " GROUP BY ";
    for (size_t i = 0; i < s.group_by.size(); ++i) out += (i ? ", " : "") + ToString(*s.group_by[i]);
  }
  if (s.having) out += " HAVING " + ToString(*s.having);
  if (s.union_next) out += (s.union_all ? " UNION ALL " : " UNION ") + ToString(*s.union_next);
  if (!s.order_by.empty()) {
    out += " ORDER BY ";
    for (size_t i = 0; i < s.order_by.size(); ++i)
      out += (i ? ", " : "") + ToString(*s.order_by[i].expr) + (s.order_by[i].desc ? " DESC" : "");
  }
  return out;
}

std::string ToString(const Statement& st) {
  std::string out;
  switch (st.kind) {
    case Statement::Kind::kSelect: return ToString(*st.select);
    case Statement::Kind::kUpdate: {
      const UpdateStmt& u = *st.update;
      out = u.distinctrow ? "UPDATE DISTINCTROW " : "UPDATE ";
      PrintFrom(u.from, out);
      out += " SET ";
      for (size_t i = 0; i < u.set.size(); ++i)
        out += (i ? ", " : "") + ToString(*u.set[i].target) + " = " + ToString(*u.set[i].value);
      if (u.where) out += " WHERE " + ToString(*u.where);
      return out;
    }
    case Statement::Kind::kDelete: {
      const DeleteStmt& d = *st.del;
      out = d.distinctrow ? "DELETE DISTINCTROW " : "DELETE ";
      if (!d.target.empty()) out += Name(d.target) + ".* ";
      out += "FROM ";
      PrintFrom(d.from, out);
      if (d.where) out += " WHERE " + ToString(*d.where);
      return out;
    }
    case Statement::Kind::kQueryDdl: {
      const QueryDdl& q = *st.query_ddl;
      out = std::string(q.create ? "CREATE " : "DROP ") + (q.view ? "VIEW " : "PROCEDURE ") + Name(q.name);
      if (!q.create) return out;
      if (!q.columns.empty() || !q.params.empty()) {
        out += " (";
        for (size_t i = 0; i < q.columns.size(); ++i) out += (i ? ", " : "") + Name(q.columns[i]);
        for (size_t i = 0; i < q.params.size(); ++i)
          out += (i ? ", " : "") + Name(q.params[i].name) + " " + ToUtf8(q.params[i].type);
        out += ")";
      }
      return out + " AS " + ToString(*q.body);
    }
    case Statement::Kind::kInsert: {
      const InsertStmt& in = *st.insert;
      out = "INSERT INTO " + Name(in.table);
      if (!in.columns.empty()) {
        out += " (";
        for (size_t i = 0; i < in.columns.size(); ++i) out += (i ? ", " : "") + Name(in.columns[i]);
        out += ")";
      }
      if (in.select) return out + " " + ToString(*in.select);
      out += " VALUES (";
      for (size_t i = 0; i < in.values.size(); ++i) out += (i ? ", " : "") + ToString(*in.values[i]);
      return out + ")";
    }
    case Statement::Kind::kDdl:
      switch (st.ddl->kind) {
        case DdlStmt::Kind::kCreateTable: return "CREATE TABLE " + st.ddl->table.name;
        case DdlStmt::Kind::kCreateIndex: return "CREATE INDEX " + st.ddl->index.name;
        case DdlStmt::Kind::kDropTable: return "DROP TABLE " + st.ddl->table.name;
        case DdlStmt::Kind::kDropIndex: return "DROP INDEX " + st.ddl->index.name + " ON " + st.ddl->table.name;
        case DdlStmt::Kind::kDropColumn:
          return "ALTER TABLE " + st.ddl->table.name + " DROP COLUMN " + st.ddl->table.columns.front().name;
        case DdlStmt::Kind::kAddColumn:
          return "ALTER TABLE " + st.ddl->table.name + " ADD COLUMN " + st.ddl->table.columns.front().name;
        case DdlStmt::Kind::kAddForeignKey:
          return "ALTER TABLE " + st.ddl->table.name + " ADD CONSTRAINT " + st.ddl->table.foreign_keys.front().name;
        case DdlStmt::Kind::kDropConstraint:
          return "ALTER TABLE " + st.ddl->table.name + " DROP CONSTRAINT " + st.ddl->index.name;
        case DdlStmt::Kind::kAlterColumn:
          return "ALTER TABLE " + st.ddl->table.name + " ALTER COLUMN " + st.ddl->table.columns.front().name;
      }
      return out;
  }
  return out;
}

}  // namespace sql
