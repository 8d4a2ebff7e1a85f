// Runs a bound statement: SELECT pipelines (grouping, DISTINCT, ORDER BY,
// TOP, UNION), and UPDATE/DELETE/INSERT that first find every row they
// change and only then write, so a statement never sees its own writes.
// Every loop over rows asks the statement's deadline first.
#pragma once

#include <map>

#include "sql/ast.h"
#include "sql/binder.h"
#include "sql/deadline.h"
#include "sql/eval.h"
#include "sql/execute.h"
#include "sql/storage.h"

namespace sql {

class Executor : public SubqueryRunner {
 public:
  Executor(Storage& storage, const BoundStatement& bound, const ExecOptions& options);

  jet::Result<ExecResult> Run(const Statement& st);
  jet::Result<const Rows*> RunSubquery(const SelectStmt& s, Frames& outer) override;

  int seeks() const { return seeks_; }

 private:
  jet::Status Select(const SelectStmt& s, Frames& outer, Rows* out);
  jet::Status SelectCore(const SelectStmt& s, Frames& outer, bool order_and_top, Rows* out);
  jet::Result<int64_t> Update(const UpdateStmt& u);
  jet::Result<int64_t> UpdateByRowIds(const UpdateStmt& u);
  jet::Result<int64_t> Delete(const DeleteStmt& d);
  jet::Result<int64_t> Insert(const InsertStmt& in);

  Storage& storage_;
  const BoundStatement& bound_;
  FunctionContext functions_;
  Evaluator eval_;
  Deadline deadline_;
  std::map<const SelectStmt*, Rows> subquery_rows_;
  int seeks_ = 0;
};

}  // namespace sql
