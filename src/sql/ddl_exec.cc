#include "sql/ddl.h"
#include "sql/execute.h"

namespace sql {

using jet::Result;
using jet::Status;

Result<ExecResult> ExecuteDdl(Storage& storage, const DdlStmt& ddl) {
  for (int restarts = 0;; ++restarts) {
    JET_RETURN_IF_ERROR(storage.BeginStatement());
    Status s = ddl.kind == DdlStmt::Kind::kCreateTable ? storage.CreateTable(ddl.table)
                                                        : storage.CreateIndex(ddl.table.name, ddl.index);
    if (!s.ok()) {
      Status rb = storage.RollbackStatement();
      if (!rb.ok()) return rb.With(s.message() + "; then rolling back failed");
      if (storage.RestartWanted() && restarts < storage.Restarts()) continue;
      return s;
    }
    JET_RETURN_IF_ERROR(storage.CommitStatement());
    ExecResult r;
    r.rows_affected = 0;
    return r;
  }
}

}  // namespace sql
