#include "sql/write_hooks.h"

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sql/binder.h"
#include "sql/eval.h"
#include "sql/functions.h"
#include "sql/lexer.h"
#include "sql/parser.h"
#include "sql/text.h"
#include "sql/variant.h"

namespace sql {
namespace {

using jet::Result;
using jet::Status;
using jet::Value;

// The row being written, as the one source a rule's names bind to.
class RowTable : public Table {
 public:
  RowTable(std::u16string name, std::vector<ColumnInfo> columns)
      : name_(std::move(name)), columns_(std::move(columns)) {}
  const std::u16string& name() const override { return name_; }
  const std::vector<ColumnInfo>& columns() const override { return columns_; }
  const std::vector<IndexInfo>& indexes() const override { return indexes_; }
  Result<std::unique_ptr<Cursor>> Scan(const ColumnMask&) override { return Refuse(); }
  Result<std::unique_ptr<Cursor>> Seek(int, const KeyBound&, const KeyBound&, const ColumnMask&) override {
    return Refuse();
  }
  Status Read(RowId, const ColumnMask&, std::vector<Value>*) override { return Refuse(); }
  Status Update(RowId, const std::vector<std::optional<Value>>&) override { return Refuse(); }
  Result<RowId> Insert(const std::vector<Value>&, const std::vector<bool>&) override { return Refuse(); }
  Status Delete(RowId) override { return Refuse(); }

 private:
  static Status Refuse() { return Status::NotSupported("a rule reads only the row being written"); }
  std::u16string name_;
  std::vector<ColumnInfo> columns_;
  std::vector<IndexInfo> indexes_;
};

// Binding sees the row's table (for rules) or nothing (for defaults): a
// rule that names another table is refused at binding.
class RowStorage : public Storage {
 public:
  explicit RowStorage(RowTable* table) : table_(table) {}
  Result<Table*> FindTable(std::u16string_view name) override {
    if (table_ && NameEquals(name, table_->name())) return static_cast<Table*>(table_);
    return Status::NotFound(fmt::format("the table {} cannot be used here", ToUtf8(name)));
  }
  Status BeginStatement() override { return Status::OK(); }
  Status CommitStatement() override { return Status::OK(); }
  Status RollbackStatement() override { return Status::OK(); }

 private:
  RowTable* table_;
};

class NoSubqueries : public SubqueryRunner {
 public:
  Result<const Rows*> RunSubquery(const SelectStmt&, Frames&) override {
    return Status::NotSupported("a validation rule or default value cannot hold a subquery");
  }
};

// Access's Like wildcards (* ? # [..]) in the provider's spelling (% _ [..]).
// Characters that are wildcards only for the provider become one-character sets.
std::u16string AccessPatternToProvider(std::u16string_view p) {
  std::u16string out;
  for (size_t i = 0; i < p.size(); ++i) {
    char16_t c = p[i];
    if (c == u'[') {
      size_t j = p.find(u']', i + 1);
      if (j == std::u16string_view::npos) {  // left for LikeMatch to refuse
        out.append(p.substr(i));
        break;
      }
      out.append(p.substr(i, j + 1 - i));
      i = j;
    } else if (c == u'*') {
      out.push_back(u'%');
    } else if (c == u'?') {
      out.push_back(u'_');
    } else if (c == u'#') {
      out.append(u"[0-9]");
    } else if (c == u'%' || c == u'_') {
      out.push_back(u'[');
      out.push_back(c);
      out.push_back(u']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Rewrites every Like pattern of the tree into the provider's wildcards.
Status ConvertLikePatterns(Expr& e) {
  if (e.subquery) return Status::NotSupported("it holds a subquery");
  if (e.kind == ExprKind::kLike) {
    Expr& pat = *e.args[1];
    if (pat.kind != ExprKind::kLiteral) {
      return Status::NotSupported("its Like pattern is not a text literal");
    }
    if (pat.literal.kind() == Value::Kind::kText) {
      pat.literal = Value::Text(AccessPatternToProvider(pat.literal.text()));
    }
  }
  for (auto& a : e.args) JET_RETURN_IF_ERROR(ConvertLikePatterns(*a));
  return Status::OK();
}

bool IsWordIn(const Token& t, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (t.IsWord(w)) return true;
  }
  return false;
}

// A field rule names its field implicitly in front of every comparison that
// has no left operand (">0", "Is Null Or >=#1/1/2000#", "Not Like 'A*'").
Result<std::u16string> AddImplicitField(std::u16string_view rule, std::u16string_view field) {
  JET_ASSIGN_OR_RETURN(std::vector<Token> toks, Tokenize(rule));
  std::vector<size_t> at;  // 0-based offsets where the field goes
  bool want_operand = true;
  for (size_t i = 0; i < toks.size() && toks[i].kind != TokenKind::kEnd; ++i) {
    const Token& t = toks[i];
    bool comparison = false;
    if (t.kind == TokenKind::kSymbol) {
      comparison = t.text == u"=" || t.text == u"<>" || t.text == u"<" || t.text == u">" ||
                   t.text == u"<=" || t.text == u">=";
    } else if (IsWordIn(t, {"Like", "Between", "In", "Is"})) {
      comparison = true;
    } else if (t.IsWord("Not") && i + 1 < toks.size() && IsWordIn(toks[i + 1], {"Like", "Between", "In"})) {
      comparison = true;
    }
    if (want_operand && comparison) {
      at.push_back(t.pos - 1);
      // "Not Like": the field goes in front of Not only.
      if (t.IsWord("Not")) ++i;
      want_operand = false;
      continue;
    }
    // Only where a whole condition may start; after any other operator an
    // operand must follow, so ">>0" stays the syntax error it is.
    want_operand = t.IsSymbol(u"(") || IsWordIn(t, {"And", "Or", "Xor", "Eqv", "Imp", "Not"});
  }
  std::u16string out(rule);
  std::u16string ref = u"[" + std::u16string(field) + u"] ";
  for (auto it = at.rbegin(); it != at.rend(); ++it) out.insert(*it, ref);
  return out;
}

// Whether the tree's result is a truth value by its form; a field rule that
// is not ("5", "Date()") means "field = rule", as Access reads it.
bool IsCondition(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kLike: case ExprKind::kBetween: case ExprKind::kInList: case ExprKind::kIsNull:
      return true;
    case ExprKind::kUnary:
      return e.op == Op::kNot;
    case ExprKind::kBinary:
      switch (e.op) {
        case Op::kEq: case Op::kNe: case Op::kLt: case Op::kLe: case Op::kGt: case Op::kGe:
        case Op::kAnd: case Op::kOr: case Op::kXor: case Op::kEqv: case Op::kImp:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

std::u16string Trimmed(std::u16string_view s) {
  size_t b = s.find_first_not_of(u" \t\r\n");
  if (b == std::u16string_view::npos) return {};
  size_t e = s.find_last_not_of(u" \t\r\n");
  return std::u16string(s.substr(b, e + 1 - b));
}

// One parsed and bound expression: a rule over the row, or a default.
struct Compiled {
  std::vector<std::pair<std::string, jet::ColumnType>> layout;  // the columns it was bound to
  std::unique_ptr<RowTable> table;
  Statement st;
  std::unique_ptr<BoundStatement> bound;
  const Expr* expr = nullptr;
};

std::vector<std::pair<std::string, jet::ColumnType>> LayoutOf(const jet::Table& t) {
  std::vector<std::pair<std::string, jet::ColumnType>> out;
  for (const jet::Column& c : t.def().columns) {
    out.emplace_back(c.name, c.known_type() ? c.type() : jet::ColumnType::kComplex);
  }
  return out;
}

std::vector<ColumnInfo> ColumnsOf(const jet::Table& t) {
  std::vector<ColumnInfo> out;
  for (const jet::Column& c : t.def().columns) {
    ColumnInfo info;
    info.name = FromUtf8(c.name);
    info.type = c.known_type() ? c.type() : jet::ColumnType::kComplex;
    info.precision = c.precision;
    info.scale = c.scale;
    out.push_back(std::move(info));
  }
  return out;
}

// `source` is a whole expression; `table` null for a default value.
Result<std::unique_ptr<Compiled>> Compile(const std::u16string& source, const jet::Table* table,
                                          bool field_rule, const std::u16string& field) {
  auto c = std::make_unique<Compiled>();
  std::u16string text = u"SELECT (" + source + u")";
  if (table) {
    c->layout = LayoutOf(*table);
    c->table = std::make_unique<RowTable>(FromUtf8(table->name()), ColumnsOf(*table));
    text += u" FROM [" + c->table->name() + u"]";
  }
  JET_ASSIGN_OR_RETURN(c->st, Parse(text));
  if (c->st.kind != Statement::Kind::kSelect || c->st.select->items.size() != 1 ||
      !c->st.select->items[0].expr || c->st.select->union_next || !c->st.select->group_by.empty()) {
    return Status::NotSupported("it is not one expression");
  }
  ExprPtr& root = c->st.select->items[0].expr;
  if (field_rule && !IsCondition(*root)) {
    auto eq = std::make_unique<Expr>();
    eq->kind = ExprKind::kBinary;
    eq->op = Op::kEq;
    eq->pos = root->pos;
    auto col = std::make_unique<Expr>();
    col->kind = ExprKind::kColumn;
    col->name = field;
    col->pos = root->pos;
    eq->args.push_back(std::move(col));
    eq->args.push_back(std::move(root));
    root = std::move(eq);
  }
  JET_RETURN_IF_ERROR(ConvertLikePatterns(*root));
  RowStorage storage(c->table.get());
  JET_ASSIGN_OR_RETURN(c->bound, Bind(c->st, storage));
  if (!c->bound->parameters.empty()) {
    std::string names;
    for (const auto& p : c->bound->parameters) {
      if (!names.empty()) names += ", ";
      names += p.name.empty() ? std::string("?") : ToUtf8(p.name);
    }
    return Status::NotSupported(fmt::format("it names what is not a column here: {}", names));
  }
  if (!c->st.select->plan || !c->st.select->plan->aggregates.empty()) {
    return Status::NotSupported("it holds an aggregate");
  }
  c->expr = c->st.select->items[0].expr.get();
  return c;
}

Result<Value> Run(const Compiled& c, const std::vector<Value>* row) {
  Frame frame;
  frame.plan = c.st.select->plan;
  if (row) {
    frame.rows.push_back(*row);
    frame.ids.push_back(0);
    frame.null_row.push_back(false);
  }
  Frames frames{&frame};
  NoSubqueries runner;
  FunctionContext functions;
  Evaluator ev(runner, functions);
  return ev.Eval(*c.expr, frames);
}

// Compiled expressions by table, kind and text; a full-table update
// evaluates the same rules on every row.
class Cache {
 public:
  Result<const Compiled*> Get(const std::u16string& source, const jet::Table* table, bool field_rule,
                              const std::u16string& field) {
    std::u16string key = (table ? FromUtf8(table->name()) : u"") + u'\x1f' + (field_rule ? field : u"") +
                         u'\x1f' + (field_rule ? u"F" : u"") + source;
    auto it = map_.find(key);
    if (it != map_.end() && (!table || it->second->layout == LayoutOf(*table))) return it->second.get();
    JET_ASSIGN_OR_RETURN(auto c, Compile(source, table, field_rule, field));
    // Bounded: a database holds few rules, but tables are reopened.
    if (map_.size() >= 512) map_.clear();
    const Compiled* p = c.get();
    map_[key] = std::move(c);
    return p;
  }

 private:
  std::map<std::u16string, std::unique_ptr<Compiled>> map_;
};

std::string JetRuleMessage(const std::u16string& rule, const std::string& where) {
  return fmt::format(
      "One or more values are prohibited by the validation rule '{}' set for '{}'. Enter a value "
      "that the expression for this field can accept.",
      ToUtf8(rule), where);
}

// Evaluates one rule; `column` empty for the table's rule.
Status CheckRule(Cache& cache, const jet::Table& table, const std::vector<Value>& row,
                 const std::string& column, const std::u16string& rule,
                 const std::optional<std::u16string>& text) {
  const std::u16string source = Trimmed(rule);
  if (source.empty()) return Status::OK();
  const std::string where =
      column.empty() ? fmt::format("table {}", table.name()) : fmt::format("table {}, column {}", table.name(), column);
  auto cannot = [&](const Status& s) {
    return Status::NotSupported(fmt::format("{}: the validation rule '{}' cannot be evaluated ({}); nothing was changed",
                                            where, ToUtf8(source), s.message()));
  };
  std::u16string expr = source;
  const bool field_rule = !column.empty();
  const std::u16string field = FromUtf8(column);
  if (field_rule) {
    auto e = AddImplicitField(source, field);
    if (!e.ok()) return cannot(e.status());
    expr = std::move(*e);
  }
  auto compiled = cache.Get(expr, &table, field_rule, field);
  if (!compiled.ok()) return cannot(compiled.status());
  auto v = Run(**compiled, &row);
  if (!v.ok()) return cannot(v.status());
  auto truth = ToTruth(*v);
  if (!truth.ok()) return cannot(truth.status());
  if (!truth->has_value() || **truth) return Status::OK();  // Null passes, as in Access
  if (text && !Trimmed(*text).empty()) return Status::Constraint(fmt::format("{}: {}", where, ToUtf8(*text)));
  return Status::Constraint(JetRuleMessage(source, column.empty() ? table.name() : table.name() + "." + column));
}

bool IsGenGuid(const std::u16string& s) {
  auto toks = Tokenize(s);
  return toks.ok() && toks->size() == 4 && (*toks)[0].IsWord("GenGUID") && (*toks)[1].IsSymbol(u"(") &&
         (*toks)[2].IsSymbol(u")");
}

}  // namespace

jet::WriteHooks MakeWriteHooks() {
  auto cache = std::make_shared<Cache>();
  jet::WriteHooks hooks;
  hooks.evaluate_default = [cache](const jet::Table& table, const jet::Column& column,
                                   const std::u16string& expression) -> Result<Value> {
    std::u16string source = Trimmed(expression);
    if (!source.empty() && source[0] == u'=') source = Trimmed(source.substr(1));
    auto cannot = [&](const Status& s) {
      return Status::NotSupported(fmt::format(
          "table {}, column {}: the default value '{}' cannot be evaluated ({}); nothing was changed",
          table.name(), column.name, ToUtf8(expression), s.message()));
    };
    if (source.empty()) return Value::Null();
    // The Jet expression service's GUID generator, used as a default of
    // Replication ID columns.
    if (IsGenGuid(source)) {
      std::random_device rd;
      jet::Guid g;
      for (auto& b : g.bytes) b = static_cast<uint8_t>(rd());
      return Value::Uuid(g);
    }
    auto compiled = cache->Get(source, nullptr, false, u"");
    if (!compiled.ok()) return cannot(compiled.status());
    auto v = Run(**compiled, nullptr);
    if (!v.ok()) return cannot(v.status());
    return v;
  };
  hooks.validate_row = [cache](const jet::Table& table, const std::vector<Value>& row,
                               const std::vector<bool>& changed) -> Status {
    const jet::TableDef& def = table.def();
    if (row.size() != def.columns.size() || changed.size() != def.columns.size()) {
      return Status::InvalidArgument(fmt::format("table {}: {} values for {} columns", table.name(),
                                                 row.size(), def.columns.size()));
    }
    const jet::TableProperties& props = table.properties();
    for (size_t i = 0; i < def.columns.size(); ++i) {
      if (!changed[i]) continue;
      jet::ColumnProperties cp = props.ForColumn(def.columns[i].name);
      if (!cp.validation_rule) continue;
      JET_RETURN_IF_ERROR(CheckRule(*cache, table, row, def.columns[i].name, *cp.validation_rule,
                                    cp.validation_text));
    }
    if (props.validation_rule) {
      JET_RETURN_IF_ERROR(CheckRule(*cache, table, row, "", *props.validation_rule, props.validation_text));
    }
    return Status::OK();
  };
  return hooks;
}

}  // namespace sql
