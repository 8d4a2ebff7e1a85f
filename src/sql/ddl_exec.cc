#include "sql/ddl.h"
#include "sql/execute.h"

namespace sql {

using jet::Result;
using jet::Status;

Result<ExecResult> ExecuteDdl(Storage& storage, const DdlStmt& ddl) {
  for (int restarts = 0;; ++restarts) {
    JET_RETURN_IF_ERROR(storage.BeginStatement());
    Status s;
    switch (ddl.kind) {
      case DdlStmt::Kind::kCreateTable:
        s = storage.CreateTable(ddl.table);
        for (const auto& fk : ddl.table.foreign_keys) {
          if (s.ok()) s = storage.CreateForeignKey(fk);
        }
        break;
      case DdlStmt::Kind::kAddForeignKey: s = storage.CreateForeignKey(ddl.table.foreign_keys.front()); break;
      case DdlStmt::Kind::kDropConstraint: s = storage.DropConstraint(ddl.table.name, ddl.index.name); break;
      case DdlStmt::Kind::kAlterColumn: s = storage.AlterColumn(ddl.table.name, ddl.table.columns.front()); break;
      case DdlStmt::Kind::kCreateIndex: s = storage.CreateIndex(ddl.table.name, ddl.index); break;
      case DdlStmt::Kind::kDropTable: s = storage.DropTable(ddl.table.name); break;
      case DdlStmt::Kind::kDropIndex: s = storage.DropIndex(ddl.table.name, ddl.index.name); break;
      case DdlStmt::Kind::kDropColumn: s = storage.DropColumn(ddl.table.name, ddl.table.columns.front().name); break;
      case DdlStmt::Kind::kAddColumn:
        s = storage.AddColumn(ddl.table.name, ddl.table.columns.front());
        // The column's own PRIMARY KEY or UNIQUE, in the same statement.
        for (const auto& ix : ddl.table.indexes) {
          if (s.ok()) s = storage.CreateIndex(ddl.table.name, ix);
        }
        for (const auto& fk : ddl.table.foreign_keys) {
          if (s.ok()) s = storage.CreateForeignKey(fk);
        }
        break;
    }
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
