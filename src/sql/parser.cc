#include "sql/parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "sql/datetime.h"
#include "sql/lexer.h"
#include "sql/text.h"
#include "sql/token_cursor.h"

namespace sql {

namespace {

using jet::Result;
using jet::Status;

bool IsReserved(const Token& t) { return t.kind == TokenKind::kIdent && t.reserved; }

class Parser : TokenCursor {
 public:
  explicit Parser(std::vector<Token> toks) : TokenCursor(std::move(toks), "query expression") {}

  Result<Statement> ParseStatement();

 private:
  // A table, column or alias name: bracketed, or plain and not reserved.
  Result<std::u16string> ParseName(const char* what) {
    const Token& t = Peek();
    if (AtName()) {
      ++i_;
      return t.text;
    }
    return Error(fmt::format("expected {}", what));
  }

  Result<std::unique_ptr<SelectStmt>> ParseSelect();      // with UNION and ORDER BY
  Result<std::unique_ptr<SelectStmt>> ParseSelectCore();  // one SELECT ... HAVING
  Result<std::unique_ptr<UpdateStmt>> ParseUpdate();
  Result<std::unique_ptr<DeleteStmt>> ParseDelete();
  Result<std::unique_ptr<InsertStmt>> ParseInsert();
  // After CREATE or DROP: VIEW or PROC[EDURE]; false (nothing read) for other objects.
  bool AtQueryDdl() const {
    return Peek(1).IsWord("VIEW") || Peek(1).IsWord("PROCEDURE") || Peek(1).IsWord("PROC");
  }
  Result<std::unique_ptr<QueryDdl>> ParseQueryDdl();
  Result<Statement> ParseBody();  // one SELECT, UPDATE, DELETE or INSERT
  Status ParseFromList(std::vector<TableRefPtr>* out);
  Result<TableRefPtr> ParseJoined();
  Result<TableRefPtr> ParseTablePrimary();

  // Jet's operator strengths, weakest first. Not and unary minus are
  // prefixes at their own levels.
  enum Level {
    kImpLevel = 1, kEqvLevel, kXorLevel, kOrLevel, kAndLevel, kNotLevel, kCompareLevel, kConcatLevel,
    kAddLevel, kModLevel, kIntDivLevel, kMulLevel, kNegLevel, kPowLevel,
  };
  Result<ExprPtr> ParseExpr() { return ParseLevel(kImpLevel); }
  // What one statement may nest (parentheses, subqueries, NOT and sign
  // runs, bracketed joins) and chain (binary operators and tests): each
  // level of the tree is a level of recursion here, in the binder and in
  // the evaluator, and a line is not to exhaust the stack. Jet's own
  // answer to an over-deep statement is its message.
  static constexpr int kMaxNesting = 200;
  static constexpr int kMaxOperators = 1000;
  struct Nest {
    int& depth;
    explicit Nest(int& d) : depth(++d) {}
    ~Nest() { --depth; }
  };
  static Status TooComplex() { return Status::InvalidArgument("Query is too complex."); }
  Status Chained() { return ++operators_ > kMaxOperators ? TooComplex() : Status::OK(); }
  int nesting_ = 0;
  int operators_ = 0;
  // An expression whose binary operators bind at least as strongly as `min`
  // (precedence climbing: one loop instead of a function per level).
  Result<ExprPtr> ParseLevel(int min);
  Result<ExprPtr> ParseOperand(int min);
  int BinaryLevel(const Token& t, Op* op) const;
  static ExprPtr Unary(Op op, size_t pos, ExprPtr operand) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kUnary;
    e->op = op;
    e->pos = pos;
    e->args.push_back(std::move(operand));
    return e;
  }
  Result<ExprPtr> ParsePrimary();
  Result<std::unique_ptr<SelectStmt>> ParseParenSelect();

  static ExprPtr Binary(Op op, ExprPtr a, ExprPtr b) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kBinary;
    e->op = op;
    e->pos = a->pos;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }
};

Result<Statement> Parser::ParseStatement() {
  Statement st;
  const Token& first = Peek();
  if (first.kind == TokenKind::kEnd)
    return Status::InvalidArgument("Command text was not set for the command object.");
  if (first.IsWord("SELECT")) {
    context_ = "SELECT statement";
    JET_ASSIGN_OR_RETURN(st.select, ParseSelect());
    st.kind = Statement::Kind::kSelect;
  } else if (first.IsWord("UPDATE")) {
    context_ = "UPDATE statement";
    JET_ASSIGN_OR_RETURN(st.update, ParseUpdate());
    st.kind = Statement::Kind::kUpdate;
  } else if (first.IsWord("DELETE")) {
    context_ = "DELETE statement";
    JET_ASSIGN_OR_RETURN(st.del, ParseDelete());
    st.kind = Statement::Kind::kDelete;
  } else if (first.IsWord("INSERT")) {
    context_ = "INSERT INTO statement";
    JET_ASSIGN_OR_RETURN(st.insert, ParseInsert());
    st.kind = Statement::Kind::kInsert;
  } else if ((first.IsWord("CREATE") || first.IsWord("DROP")) && AtQueryDdl()) {
    JET_ASSIGN_OR_RETURN(st.query_ddl, ParseQueryDdl());
    st.kind = Statement::Kind::kQueryDdl;
  } else {
    static const char* kOther[] = {"CREATE", "ALTER", "DROP", "GRANT", "REVOKE", "TRANSFORM",
                                   "PARAMETERS", "PROCEDURE", "EXECUTE", "EXEC", "ADD"};
    for (const char* w : kOther)
      if (first.IsWord(w))
        return Status::NotSupported(fmt::format(
            "{} statements are not supported: only SELECT, INSERT, UPDATE and DELETE are executed ({}).",
            w, Describe(first)));
    return Status::InvalidArgument(fmt::format(
        "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE' but found {}.",
        Describe(first)));
  }
  if (AcceptSymbol(u";")) {
    if (Peek().kind != TokenKind::kEnd)
      return Status::InvalidArgument(
          fmt::format("Characters found after end of SQL statement: {}.", Describe(Peek())));
  }
  if (Peek().kind != TokenKind::kEnd) return Error("expected the end of the statement");
  for (const Token& t : t_)
    if (t.kind == TokenKind::kParam) ++st.parameter_count;
  return st;
}

Result<std::unique_ptr<QueryDdl>> Parser::ParseQueryDdl() {
  auto q = std::make_unique<QueryDdl>();
  q->create = Next().IsWord("CREATE");
  q->view = Next().IsWord("VIEW");
  context_ = fmt::format("{} {} statement", q->create ? "CREATE" : "DROP", q->view ? "VIEW" : "PROCEDURE");
  q->name_pos = Peek().pos;
  JET_ASSIGN_OR_RETURN(q->name, ParseName(q->view ? "a view name" : "a procedure name"));
  if (!q->create) return q;
  if (AcceptSymbol(u"(")) {
    do {
      if (q->view) {
        JET_ASSIGN_OR_RETURN(auto c, ParseName("a column name"));
        q->columns.push_back(std::move(c));
      } else {
        ParamDecl p;
        p.pos = Peek().pos;
        JET_ASSIGN_OR_RETURN(p.name, ParseName("a parameter name"));
        if (Peek().kind != TokenKind::kIdent) return Error("expected the parameter's data type");
        p.type = TakeText();
        if (AcceptSymbol(u"(")) {
          // Text(n): the size is part of the type.
          if (Peek().kind != TokenKind::kNumber) return Error("expected a size");
          p.type += u"(" + TakeText() + u")";
          JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
        }
        q->params.push_back(std::move(p));
      }
    } while (AcceptSymbol(u","));
    JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
  }
  JET_RETURN_IF_ERROR(ExpectWord("AS"));
  if (q->view && !Peek().IsWord("SELECT")) return Error("expected SELECT");
  JET_ASSIGN_OR_RETURN(Statement body, ParseBody());
  q->body = std::make_unique<Statement>(std::move(body));
  return q;
}

Result<Statement> Parser::ParseBody() {
  Statement st;
  const Token& first = Peek();
  if (first.IsWord("SELECT")) {
    JET_ASSIGN_OR_RETURN(st.select, ParseSelect());
    st.kind = Statement::Kind::kSelect;
  } else if (first.IsWord("UPDATE")) {
    JET_ASSIGN_OR_RETURN(st.update, ParseUpdate());
    st.kind = Statement::Kind::kUpdate;
  } else if (first.IsWord("DELETE")) {
    JET_ASSIGN_OR_RETURN(st.del, ParseDelete());
    st.kind = Statement::Kind::kDelete;
  } else if (first.IsWord("INSERT")) {
    JET_ASSIGN_OR_RETURN(st.insert, ParseInsert());
    st.kind = Statement::Kind::kInsert;
  } else {
    return Error("expected SELECT, UPDATE, DELETE or INSERT");
  }
  return st;
}

Result<std::unique_ptr<SelectStmt>> Parser::ParseSelect() {
  JET_ASSIGN_OR_RETURN(auto head, ParseSelectCore());
  SelectStmt* tail = head.get();
  while (AcceptWord("UNION")) {
    tail->union_all = AcceptWord("ALL");
    if (!Peek().IsWord("SELECT")) return Error("expected SELECT after UNION");
    JET_ASSIGN_OR_RETURN(tail->union_next, ParseSelectCore());
    tail = tail->union_next.get();
  }
  if (AcceptWord("ORDER")) {
    JET_RETURN_IF_ERROR(ExpectWord("BY"));
    do {
      OrderItem it;
      JET_ASSIGN_OR_RETURN(it.expr, ParseExpr());
      if (AcceptWord("DESC")) it.desc = true;
      else AcceptWord("ASC");
      head->order_by.push_back(std::move(it));
    } while (AcceptSymbol(u","));
  }
  return head;
}

Result<std::unique_ptr<SelectStmt>> Parser::ParseSelectCore() {
  auto s = std::make_unique<SelectStmt>();
  s->pos = Peek().pos;
  JET_RETURN_IF_ERROR(ExpectWord("SELECT"));
  if (AcceptWord("DISTINCTROW")) s->quantifier = SelectStmt::Quantifier::kDistinctRow;
  else if (AcceptWord("DISTINCT")) s->quantifier = SelectStmt::Quantifier::kDistinct;
  else AcceptWord("ALL");
  if (AcceptWord("TOP")) {
    if (Peek().kind != TokenKind::kNumber) return Error("expected a number after TOP");
    std::string n = ToUtf8(Next().text);
    double v = std::strtod(n.c_str(), nullptr);
    if (v <= 0 || (v != std::floor(v) && !Peek().IsWord("PERCENT")))
      return Status::InvalidArgument(fmt::format("The SELECT statement includes an invalid TOP value {}.", n));
    s->top = v;
    s->top_percent = AcceptWord("PERCENT");
  }
  do {
    SelectItem it;
    it.pos = Peek().pos;
    if (AcceptSymbol(u"*")) {
      it.star = true;
    } else if (AtName() && (Peek(1).IsSymbol(u".") || Peek(1).IsSymbol(u"!")) && Peek(2).IsSymbol(u"*")) {
      it.star = true;
      it.star_table = Next().text;
      i_ += 2;
    } else {
      JET_ASSIGN_OR_RETURN(it.expr, ParseExpr());
      if (AcceptWord("AS")) {
        JET_ASSIGN_OR_RETURN(it.alias, ParseName("an alias after AS"));
      }
    }
    s->items.push_back(std::move(it));
  } while (AcceptSymbol(u","));
  if (Peek().IsWord("INTO"))
    return Status::NotSupported(fmt::format(
        "SELECT ... INTO creates a table and is not supported ({}).", Describe(Peek())));
  if (AcceptWord("FROM")) JET_RETURN_IF_ERROR(ParseFromList(&s->from));
  if (AcceptWord("WHERE")) {
    JET_ASSIGN_OR_RETURN(s->where, ParseExpr());
  }
  if (AcceptWord("GROUP")) {
    JET_RETURN_IF_ERROR(ExpectWord("BY"));
    do {
      JET_ASSIGN_OR_RETURN(auto e, ParseExpr());
      s->group_by.push_back(std::move(e));
    } while (AcceptSymbol(u","));
  }
  if (AcceptWord("HAVING")) {
    JET_ASSIGN_OR_RETURN(s->having, ParseExpr());
  }
  return s;
}

Result<std::unique_ptr<UpdateStmt>> Parser::ParseUpdate() {
  auto u = std::make_unique<UpdateStmt>();
  JET_RETURN_IF_ERROR(ExpectWord("UPDATE"));
  u->distinctrow = AcceptWord("DISTINCTROW");
  JET_RETURN_IF_ERROR(ParseFromList(&u->from));
  JET_RETURN_IF_ERROR(ExpectWord("SET"));
  do {
    Assignment a;
    auto target = std::make_unique<Expr>();
    target->kind = ExprKind::kColumn;
    target->pos = Peek().pos;
    JET_ASSIGN_OR_RETURN(target->name, ParseName("a column name to set"));
    if (AcceptSymbol(u".") || AcceptSymbol(u"!")) {
      target->qualifier = std::move(target->name);
      JET_ASSIGN_OR_RETURN(target->name, ParseName("a column name to set"));
    }
    a.target = std::move(target);
    JET_RETURN_IF_ERROR(ExpectSymbol(u"="));
    JET_ASSIGN_OR_RETURN(a.value, ParseExpr());
    u->set.push_back(std::move(a));
  } while (AcceptSymbol(u","));
  if (AcceptWord("WHERE")) {
    JET_ASSIGN_OR_RETURN(u->where, ParseExpr());
  }
  return u;
}

Result<std::unique_ptr<DeleteStmt>> Parser::ParseDelete() {
  auto d = std::make_unique<DeleteStmt>();
  JET_RETURN_IF_ERROR(ExpectWord("DELETE"));
  d->distinctrow = AcceptWord("DISTINCTROW");
  if (AcceptSymbol(u"*")) {
  } else if (AtName() && (Peek(1).IsSymbol(u".") || Peek(1).IsSymbol(u"!")) && Peek(2).IsSymbol(u"*")) {
    d->target_pos = Peek().pos;
    d->target = Next().text;
    i_ += 2;
  } else if (AtName() && Peek(1).IsWord("FROM")) {
    d->target_pos = Peek().pos;
    d->target = Next().text;
  }
  JET_RETURN_IF_ERROR(ExpectWord("FROM"));
  JET_RETURN_IF_ERROR(ParseFromList(&d->from));
  if (AcceptWord("WHERE")) {
    JET_ASSIGN_OR_RETURN(d->where, ParseExpr());
  }
  return d;
}

Result<std::unique_ptr<InsertStmt>> Parser::ParseInsert() {
  auto in = std::make_unique<InsertStmt>();
  JET_RETURN_IF_ERROR(ExpectWord("INSERT"));
  JET_RETURN_IF_ERROR(ExpectWord("INTO"));
  in->table_pos = Peek().pos;
  JET_ASSIGN_OR_RETURN(in->table, ParseName("a table name"));
  if (Peek().IsWord("IN"))
    return Status::NotSupported(fmt::format("External databases (IN) are not supported ({}).", Describe(Peek())));
  if (AcceptSymbol(u"(")) {
    do {
      in->column_pos.push_back(Peek().pos);
      JET_ASSIGN_OR_RETURN(auto c, ParseName("a column name"));
      if (AcceptSymbol(u".") || AcceptSymbol(u"!")) {  // t.col names the target's column
        JET_ASSIGN_OR_RETURN(c, ParseName("a column name"));
      }
      in->columns.push_back(std::move(c));
    } while (AcceptSymbol(u","));
    JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
  }
  if (AcceptWord("VALUES")) {
    JET_RETURN_IF_ERROR(ExpectSymbol(u"("));
    do {
      JET_ASSIGN_OR_RETURN(auto e, ParseExpr());
      in->values.push_back(std::move(e));
    } while (AcceptSymbol(u","));
    JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
    if (!in->columns.empty() && in->columns.size() != in->values.size())
      return Status::InvalidArgument(fmt::format(
          "Number of query values and destination fields are not the same ({} columns, {} values).",
          in->columns.size(), in->values.size()));
  } else if (Peek().IsWord("SELECT")) {
    JET_ASSIGN_OR_RETURN(in->select, ParseSelect());
  } else {
    return Error("expected VALUES or SELECT");
  }
  return in;
}

Status Parser::ParseFromList(std::vector<TableRefPtr>* out) {
  do {
    JET_ASSIGN_OR_RETURN(auto t, ParseJoined());
    out->push_back(std::move(t));
  } while (AcceptSymbol(u","));
  return Status::OK();
}

Result<TableRefPtr> Parser::ParseJoined() {
  JET_ASSIGN_OR_RETURN(auto left, ParseTablePrimary());
  bool joined = false;
  while (true) {
    JoinType type;
    size_t pos = Peek().pos;
    if (Peek().IsWord("INNER")) type = JoinType::kInner;
    else if (Peek().IsWord("LEFT")) type = JoinType::kLeft;
    else if (Peek().IsWord("RIGHT")) type = JoinType::kRight;
    else if (Peek().IsWord("JOIN") || Peek().IsWord("CROSS") || Peek().IsWord("FULL"))
      return Status::InvalidArgument(fmt::format(
          "Syntax error in FROM clause: {}; a join is written INNER JOIN, LEFT JOIN or RIGHT JOIN.",
          Describe(Peek())));
    else break;
    if (joined)
      return Status::InvalidArgument(fmt::format(
          "Syntax error (missing operator) in FROM clause: a second join at character {} needs the "
          "joins before it in parentheses.",
          pos));
    ++i_;
    if (type != JoinType::kInner) AcceptWord("OUTER");
    JET_RETURN_IF_ERROR(ExpectWord("JOIN"));
    JET_ASSIGN_OR_RETURN(auto right, ParseTablePrimary());
    if (!Peek().IsWord("ON"))
      return Status::InvalidArgument(
          fmt::format("Syntax error in JOIN operation: expected ON but found {}.", Describe(Peek())));
    ++i_;
    auto j = std::make_unique<TableRef>();
    j->kind = TableRef::Kind::kJoin;
    j->pos = pos;
    j->join = type;
    j->left = std::move(left);
    j->right = std::move(right);
    JET_ASSIGN_OR_RETURN(j->on, ParseExpr());
    left = std::move(j);
    joined = true;
  }
  return left;
}

Result<TableRefPtr> Parser::ParseTablePrimary() {
  Nest nest(nesting_);
  if (nesting_ > kMaxNesting) return TooComplex();
  auto t = std::make_unique<TableRef>();
  t->pos = Peek().pos;
  if (AcceptSymbol(u"(")) {
    if (Peek().IsWord("SELECT")) {
      t->kind = TableRef::Kind::kSubquery;
      JET_ASSIGN_OR_RETURN(t->subquery, ParseSelect());
      JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
    } else {
      JET_ASSIGN_OR_RETURN(auto inner, ParseJoined());
      JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
      return inner;
    }
  } else {
    if (!AtName())
      return Status::InvalidArgument(
          fmt::format("Syntax error in FROM clause: expected a table name but found {}.", Describe(Peek())));
    t->name = Next().text;
    if (Peek().IsWord("IN"))
      return Status::NotSupported(
          fmt::format("External databases (IN) are not supported ({}).", Describe(Peek())));
  }
  if (AcceptWord("AS")) {
    JET_ASSIGN_OR_RETURN(t->alias, ParseName("an alias after AS"));
  } else if (AtName()) {
    t->alias = Next().text;
  }
  return t;
}

int Parser::BinaryLevel(const Token& t, Op* op) const {
  if (t.kind == TokenKind::kSymbol) {
    if (t.text.size() != 1) return 0;
    switch (t.text[0]) {
      case '&': *op = Op::kConcat; return kConcatLevel;
      case '+': *op = Op::kAdd; return kAddLevel;
      case '-': *op = Op::kSub; return kAddLevel;
      case '\\': *op = Op::kIntDiv; return kIntDivLevel;
      case '*': *op = Op::kMul; return kMulLevel;
      case '/': *op = Op::kDiv; return kMulLevel;
      case '^': *op = Op::kPow; return kPowLevel;
      default: return 0;
    }
  }
  if (!t.reserved) return 0;
  if (t.IsWord("AND")) { *op = Op::kAnd; return kAndLevel; }
  if (t.IsWord("OR")) { *op = Op::kOr; return kOrLevel; }
  if (t.IsWord("MOD")) { *op = Op::kMod; return kModLevel; }
  if (t.IsWord("XOR")) { *op = Op::kXor; return kXorLevel; }
  if (t.IsWord("EQV")) { *op = Op::kEqv; return kEqvLevel; }
  if (t.IsWord("IMP")) { *op = Op::kImp; return kImpLevel; }
  return 0;
}

Result<ExprPtr> Parser::ParseOperand(int min) {
  const Token& t = Peek();
  if (t.IsWord("NOT")) {
    if (min > kNotLevel) return Error("expected an expression");
    size_t pos = Next().pos;
    JET_ASSIGN_OR_RETURN(auto operand, ParseLevel(kNotLevel));
    return Unary(Op::kNot, pos, std::move(operand));
  }
  if (t.IsSymbol(u"-") || t.IsSymbol(u"+")) {
    Op op = t.IsSymbol(u"-") ? Op::kNeg : Op::kPos;
    size_t pos = Next().pos;
    if (min <= kNegLevel) {
      // -2 ^ 2 is -(2 ^ 2): the operand takes any ^ that follows.
      JET_ASSIGN_OR_RETURN(auto operand, ParseLevel(kNegLevel));
      return Unary(op, pos, std::move(operand));
    }
    // An exponent may carry its own sign: 2 ^ -1.
    JET_ASSIGN_OR_RETURN(auto operand, ParsePrimary());
    return Unary(op, pos, std::move(operand));
  }
  return ParsePrimary();
}

Result<ExprPtr> Parser::ParseLevel(int min) {
  Nest nest(nesting_);
  if (nesting_ > kMaxNesting) return TooComplex();
  JET_ASSIGN_OR_RETURN(auto left, ParseOperand(min));
  while (true) {
    const Token& t = Peek();
    if (min <= kCompareLevel) {
      Op cmp;
      bool is_cmp = true;
      if (t.IsSymbol(u"=")) cmp = Op::kEq;
      else if (t.IsSymbol(u"<>")) cmp = Op::kNe;
      else if (t.IsSymbol(u"<")) cmp = Op::kLt;
      else if (t.IsSymbol(u"<=")) cmp = Op::kLe;
      else if (t.IsSymbol(u">")) cmp = Op::kGt;
      else if (t.IsSymbol(u">=")) cmp = Op::kGe;
      else is_cmp = false;
      if (is_cmp) {
        ++i_;
        JET_RETURN_IF_ERROR(Chained());
        if (Peek().IsWord("ANY") || Peek().IsWord("SOME") || Peek().IsWord("ALL")) {
          auto e = std::make_unique<Expr>();
          e->kind = ExprKind::kQuantified;
          e->op = cmp;
          e->pos = left->pos;
          e->all = Next().IsWord("ALL");
          JET_ASSIGN_OR_RETURN(e->subquery, ParseParenSelect());
          e->args.push_back(std::move(left));
          left = std::move(e);
          continue;
        }
        JET_ASSIGN_OR_RETURN(auto right, ParseLevel(kConcatLevel));
        left = Binary(cmp, std::move(left), std::move(right));
        continue;
      }
      if (t.reserved) {
        bool negated = false;
        if (t.IsWord("NOT") && (Peek(1).IsWord("LIKE") || Peek(1).IsWord("BETWEEN") || Peek(1).IsWord("IN"))) {
          negated = true;
          ++i_;
        }
        auto e = std::make_unique<Expr>();
        e->pos = left->pos;
        e->negated = negated;
        bool matched = true;
        if (AcceptWord("LIKE")) {
          e->kind = ExprKind::kLike;
          JET_ASSIGN_OR_RETURN(auto pat, ParseLevel(kConcatLevel));
          e->args.push_back(std::move(left));
          e->args.push_back(std::move(pat));
        } else if (AcceptWord("BETWEEN")) {
          e->kind = ExprKind::kBetween;
          JET_ASSIGN_OR_RETURN(auto lo, ParseLevel(kConcatLevel));
          JET_RETURN_IF_ERROR(ExpectWord("AND"));
          JET_ASSIGN_OR_RETURN(auto hi, ParseLevel(kConcatLevel));
          e->args.push_back(std::move(left));
          e->args.push_back(std::move(lo));
          e->args.push_back(std::move(hi));
        } else if (AcceptWord("IN")) {
          if (Peek().IsSymbol(u"(") && Peek(1).IsWord("SELECT")) {
            e->kind = ExprKind::kInSelect;
            JET_ASSIGN_OR_RETURN(e->subquery, ParseParenSelect());
            e->args.push_back(std::move(left));
          } else {
            e->kind = ExprKind::kInList;
            JET_RETURN_IF_ERROR(ExpectSymbol(u"("));
            e->args.push_back(std::move(left));
            do {
              JET_ASSIGN_OR_RETURN(auto item, ParseExpr());
              e->args.push_back(std::move(item));
            } while (AcceptSymbol(u","));
            JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
          }
        } else if (AcceptWord("IS")) {
          e->kind = ExprKind::kIsNull;
          e->negated = AcceptWord("NOT");
          JET_RETURN_IF_ERROR(ExpectWord("NULL"));
          e->args.push_back(std::move(left));
        } else {
          matched = false;
        }
        if (matched) {
          JET_RETURN_IF_ERROR(Chained());
          left = std::move(e);
          continue;
        }
      }
    }
    Op op;
    int level = BinaryLevel(t, &op);
    if (level == 0 || level < min) break;
    ++i_;
    JET_RETURN_IF_ERROR(Chained());
    // Left-associative: the right operand binds strictly tighter.
    JET_ASSIGN_OR_RETURN(auto right, ParseLevel(level + 1));
    left = Binary(op, std::move(left), std::move(right));
  }
  return left;
}

Result<std::unique_ptr<SelectStmt>> Parser::ParseParenSelect() {
  JET_RETURN_IF_ERROR(ExpectSymbol(u"("));
  if (!Peek().IsWord("SELECT")) return Error("expected a SELECT subquery");
  JET_ASSIGN_OR_RETURN(auto s, ParseSelect());
  JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
  return s;
}

Result<ExprPtr> Parser::ParsePrimary() {
  auto e = std::make_unique<Expr>();
  const Token& t = Peek();
  e->pos = t.pos;
  switch (t.kind) {
    case TokenKind::kNumber: {
      std::string s = ToUtf8(Next().text);
      bool integral = s.find_first_of(".eE") == std::string::npos;
      errno = 0;
      if (integral) {
        long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno == 0 && v <= INT32_MAX) {
          e->literal = jet::Value::Long(static_cast<int32_t>(v));
          return e;
        }
      }
      double d = std::strtod(s.c_str(), nullptr);
      if (!std::isfinite(d))
        return Status::InvalidArgument(fmt::format("Overflow: the number {} at character {} is too large.", s, t.pos));
      e->literal = jet::Value::Double(d);
      return e;
    }
    case TokenKind::kString:
      e->literal = jet::Value::Text(TakeText());
      return e;
    case TokenKind::kDate: {
      auto d = ParseDateText(t.text);
      if (!d || !ValidSerial(*d))
        return Status::InvalidArgument(
            fmt::format("Syntax error in date in {}: {}.", context_, Describe(t)));
      ++i_;
      e->literal = jet::Value::Date(jet::DateTime{*d});
      return e;
    }
    case TokenKind::kParam:
      ++i_;
      e->kind = ExprKind::kParam;
      return e;
    case TokenKind::kSymbol:
      if (t.IsSymbol(u"(")) {
        if (Peek(1).IsWord("SELECT")) {
          e->kind = ExprKind::kSubquery;
          JET_ASSIGN_OR_RETURN(e->subquery, ParseParenSelect());
          return e;
        }
        ++i_;
        JET_ASSIGN_OR_RETURN(auto inner, ParseExpr());
        JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
        return inner;
      }
      return Error("expected an expression");
    case TokenKind::kEnd:
      return Error("expected an expression");
    case TokenKind::kIdent:
      if (t.IsWord("NULL")) { ++i_; return e; }
      if (t.IsWord("TRUE") || t.IsWord("YES") || t.IsWord("ON")) {
        ++i_;
        e->literal = jet::Value::Boolean(true);
        return e;
      }
      if (t.IsWord("FALSE") || t.IsWord("NO") || t.IsWord("OFF")) {
        ++i_;
        e->literal = jet::Value::Boolean(false);
        return e;
      }
      if (t.IsWord("EXISTS")) {
        ++i_;
        e->kind = ExprKind::kExists;
        JET_ASSIGN_OR_RETURN(e->subquery, ParseParenSelect());
        return e;
      }
      // Left, Right and Asc are keywords and functions; the parenthesis decides.
      if (IsReserved(t) && !((t.IsWord("LEFT") || t.IsWord("RIGHT") || t.IsWord("ASC")) && Peek(1).IsSymbol(u"(")))
        return Error("expected an expression");
      if (Peek(1).IsSymbol(u"(")) {
        e->kind = ExprKind::kCall;
        e->name = Next().text;
        ++i_;
        if (AcceptSymbol(u"*")) {
          e->star = true;
        } else if (!Peek().IsSymbol(u")")) {
          do {
            JET_ASSIGN_OR_RETURN(auto a, ParseExpr());
            e->args.push_back(std::move(a));
          } while (AcceptSymbol(u","));
        }
        JET_RETURN_IF_ERROR(ExpectSymbol(u")"));
        return e;
      }
      [[fallthrough]];
    case TokenKind::kBracketIdent:
      e->kind = ExprKind::kColumn;
      e->name = Next().text;
      if ((Peek().IsSymbol(u".") || Peek().IsSymbol(u"!")) &&
          (Peek(1).kind == TokenKind::kBracketIdent || Peek(1).kind == TokenKind::kIdent)) {
        ++i_;
        e->qualifier = std::move(e->name);
        JET_ASSIGN_OR_RETURN(e->name, ParseName("a column name"));
      }
      return e;
  }
  return Error("expected an expression");
}

}  // namespace

Result<Statement> Parse(std::u16string_view command_text) {
  JET_ASSIGN_OR_RETURN(auto toks, Tokenize(command_text));
  if (IsDdl(toks)) {
    Statement st;
    st.kind = Statement::Kind::kDdl;
    JET_ASSIGN_OR_RETURN(st.ddl, ParseDdl(std::move(toks), command_text));
    return st;
  }
  Parser p(std::move(toks));
  return p.ParseStatement();
}

}  // namespace sql
