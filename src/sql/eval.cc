#include "sql/eval.h"

#include <fmt/format.h>

#include "sql/like.h"
#include "sql/text.h"
#include "sql/variant.h"

namespace sql {

using jet::Result;
using jet::Status;
using jet::Value;

Result<Value> Evaluator::Eval(const Expr& e, Frames& frames) {
  auto r = EvalNode(e, frames);
  if (r.ok() || r.status().code() != Status::Code::kInvalidArgument) return r;
  // Say where, once: the innermost failing node names itself.
  const std::string& m = r.status().message();
  if (m.find("(at character") != std::string::npos || m.find("character ") != std::string::npos) return r;
  return Status::InvalidArgument(fmt::format("{} (at character {}: {})", m, e.pos, ToString(e)));
}

Result<bool> Evaluator::Passes(const Expr& e, Frames& frames) {
  JET_ASSIGN_OR_RETURN(Value v, Eval(e, frames));
  JET_ASSIGN_OR_RETURN(auto t, ToTruth(v));
  return t.value_or(false);
}

Result<Value> Evaluator::InValues(const Value& needle, const std::vector<const Value*>& hay) {
  if (needle.is_null()) return Value::Null();
  bool saw_null = false;
  for (const Value* v : hay) {
    JET_ASSIGN_OR_RETURN(auto c, Compare(needle, *v));
    if (!c) saw_null = true;
    else if (*c == 0) return Value::Boolean(true);
  }
  return saw_null ? Value::Null() : Value::Boolean(false);
}

Result<Value> Evaluator::EvalNode(const Expr& e, Frames& frames) {
  switch (e.kind) {
    case ExprKind::kLiteral:
      return e.literal;
    case ExprKind::kColumn: {
      if (e.select_ref >= 0) {
        Frame* f = frames.back();
        if (!f->outputs) return Status::InvalidArgument("An output alias cannot be used here.");
        return (*f->outputs)[e.select_ref];
      }
      Frame* f = frames[frames.size() - 1 - e.bound.depth];
      return f->rows[e.bound.source][e.bound.column];
    }
    case ExprKind::kParam:
      return Status::InvalidArgument("No value given for one or more required parameters.");
    case ExprKind::kUnary: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      if (e.op == Op::kNot) return LogicalNot(a);
      if (e.op == Op::kNeg) return Negate(a);
      if (!a.is_null() && !IsNumericKind(a.kind()) && a.kind() != Value::Kind::kText) return TypeMismatch();
      return a;
    }
    case ExprKind::kBinary: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      switch (e.op) {
        case Op::kAnd: {
          // False And anything is False: the right side is not needed.
          JET_ASSIGN_OR_RETURN(auto ta, ToTruth(a));
          if (ta && !*ta) return Value::Boolean(false);
          JET_ASSIGN_OR_RETURN(Value b, Eval(*e.args[1], frames));
          return Logic(Op::kAnd, a, b);
        }
        case Op::kOr: {
          JET_ASSIGN_OR_RETURN(auto ta, ToTruth(a));
          if (ta && *ta) return Value::Boolean(true);
          JET_ASSIGN_OR_RETURN(Value b, Eval(*e.args[1], frames));
          return Logic(Op::kOr, a, b);
        }
        default: break;
      }
      JET_ASSIGN_OR_RETURN(Value b, Eval(*e.args[1], frames));
      switch (e.op) {
        case Op::kXor: case Op::kEqv: case Op::kImp: return Logic(e.op, a, b);
        case Op::kEq: case Op::kNe: case Op::kLt: case Op::kLe: case Op::kGt: case Op::kGe:
          return CompareOp(e.op, a, b);
        case Op::kConcat: return Concat(a, b);
        default: return Arithmetic(e.op, a, b);
      }
    }
    case ExprKind::kLike: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      JET_ASSIGN_OR_RETURN(Value p, Eval(*e.args[1], frames));
      if (a.is_null() || p.is_null()) return Value::Null();
      JET_ASSIGN_OR_RETURN(std::u16string text, ToText(a));
      JET_ASSIGN_OR_RETURN(std::u16string pattern, ToText(p));
      JET_ASSIGN_OR_RETURN(bool m, LikeMatch(text, pattern));
      return Value::Boolean(m != e.negated);
    }
    case ExprKind::kBetween: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      JET_ASSIGN_OR_RETURN(Value lo, Eval(*e.args[1], frames));
      JET_ASSIGN_OR_RETURN(Value hi, Eval(*e.args[2], frames));
      // Jet accepts the bounds in either order.
      JET_ASSIGN_OR_RETURN(auto order, Compare(lo, hi));
      if (order && *order > 0) std::swap(lo, hi);
      JET_ASSIGN_OR_RETURN(Value ge, CompareOp(Op::kGe, a, lo));
      JET_ASSIGN_OR_RETURN(Value le, CompareOp(Op::kLe, a, hi));
      JET_ASSIGN_OR_RETURN(Value r, Logic(Op::kAnd, ge, le));
      return e.negated ? LogicalNot(r) : r;
    }
    case ExprKind::kInList: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      Row items;
      items.reserve(e.args.size() - 1);
      for (size_t i = 1; i < e.args.size(); ++i) {
        JET_ASSIGN_OR_RETURN(Value v, Eval(*e.args[i], frames));
        items.push_back(std::move(v));
      }
      std::vector<const Value*> hay;
      for (const auto& v : items) hay.push_back(&v);
      JET_ASSIGN_OR_RETURN(Value r, InValues(a, hay));
      return e.negated ? LogicalNot(r) : r;
    }
    case ExprKind::kInSelect: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      JET_ASSIGN_OR_RETURN(const Rows* rows, runner_.RunSubquery(*e.subquery, frames));
      std::vector<const Value*> hay;
      for (const auto& r : *rows) hay.push_back(&r[0]);
      JET_ASSIGN_OR_RETURN(Value r, InValues(a, hay));
      return e.negated ? LogicalNot(r) : r;
    }
    case ExprKind::kQuantified: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      JET_ASSIGN_OR_RETURN(const Rows* rows, runner_.RunSubquery(*e.subquery, frames));
      // ALL: False on the first False; ANY: True on the first True; else Null if a Null was met.
      bool saw_null = false;
      for (const auto& r : *rows) {
        JET_ASSIGN_OR_RETURN(Value c, CompareOp(e.op, a, r[0]));
        if (c.is_null()) { saw_null = true; continue; }
        if (e.all && !c.boolean()) return Value::Boolean(false);
        if (!e.all && c.boolean()) return Value::Boolean(true);
      }
      if (saw_null) return Value::Null();
      return Value::Boolean(e.all);
    }
    case ExprKind::kIsNull: {
      JET_ASSIGN_OR_RETURN(Value a, Eval(*e.args[0], frames));
      return Value::Boolean(a.is_null() != e.negated);
    }
    case ExprKind::kExists: {
      JET_ASSIGN_OR_RETURN(const Rows* rows, runner_.RunSubquery(*e.subquery, frames));
      return Value::Boolean(!rows->empty());
    }
    case ExprKind::kSubquery: {
      JET_ASSIGN_OR_RETURN(const Rows* rows, runner_.RunSubquery(*e.subquery, frames));
      if (rows->empty()) return Value::Null();
      if (rows->size() > 1)
        return Status::InvalidArgument(
            fmt::format("At most one record can be returned by this subquery (character {}).", e.pos));
      return (*rows)[0][0];
    }
    case ExprKind::kCall:
      return EvalCall(e, frames);
  }
  return Status::InvalidArgument("Unknown expression.");
}

Result<Value> Evaluator::EvalCall(const Expr& e, Frames& frames) {
  if (e.aggregate >= 0) {
    Frame* f = frames.back();
    if (!f->aggregates)
      return Status::InvalidArgument(fmt::format("Cannot have aggregate function here ({}).", ToString(e)));
    return (*f->aggregates)[e.aggregate];
  }
  const FunctionDef* fn = e.function;
  if (!fn) return Status::InvalidArgument(fmt::format("Undefined function '{}' in expression.", ToUtf8(e.name)));
  if (!fn->fn) {
    // IIf, Switch and Choose evaluate only the branch they pick.
    if (NameEquals(e.name, "IIf")) {
      JET_ASSIGN_OR_RETURN(Value c, Eval(*e.args[0], frames));
      JET_ASSIGN_OR_RETURN(auto t, ToTruth(c));
      return Eval(*e.args[t.value_or(false) ? 1 : 2], frames);
    }
    if (NameEquals(e.name, "Switch")) {
      if (e.args.size() % 2)
        return Status::InvalidArgument("Switch needs pairs of conditions and values.");
      for (size_t i = 0; i < e.args.size(); i += 2) {
        JET_ASSIGN_OR_RETURN(Value c, Eval(*e.args[i], frames));
        JET_ASSIGN_OR_RETURN(auto t, ToTruth(c));
        if (t.value_or(false)) return Eval(*e.args[i + 1], frames);
      }
      return Value::Null();
    }
    // Choose(index, v1, v2, ...)
    JET_ASSIGN_OR_RETURN(Value iv, Eval(*e.args[0], frames));
    if (iv.is_null()) return Value::Null();
    JET_ASSIGN_OR_RETURN(double d, ToDouble(iv));
    int64_t i = static_cast<int64_t>(d);  // Choose truncates the index
    if (i < 1 || i >= static_cast<int64_t>(e.args.size())) return Value::Null();
    return Eval(*e.args[static_cast<size_t>(i)], frames);
  }
  std::vector<Value> args;
  args.reserve(e.args.size());
  for (const auto& a : e.args) {
    JET_ASSIGN_OR_RETURN(Value v, Eval(*a, frames));
    args.push_back(std::move(v));
  }
  auto r = fn->fn(args, functions_);
  if (!r.ok() && r.status().code() == Status::Code::kInvalidArgument &&
      r.status().message().find("(at character") == std::string::npos)
    return Status::InvalidArgument(
        fmt::format("{} (at character {}: {})", r.status().message(), e.pos, ToString(e)));
  return r;
}

}  // namespace sql
