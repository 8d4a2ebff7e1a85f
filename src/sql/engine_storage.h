// The SQL layer's storage over the Access file engine: tables, cursors,
// index seeks and row writes of a jet::Database, one statement at a time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "jet/database.h"
#include "sql/storage.h"

namespace sql {

class EngineStorage : public Storage {
 public:
  // `db` must outlive this. Installs the engine's index and relationship
  // maintenance on `db` for as long as this lives.
  explicit EngineStorage(jet::Database& db);
  ~EngineStorage() override;

  jet::Result<Table*> FindTable(std::u16string_view name) override;
  jet::Result<SavedQueryInfo> FindQuery(std::u16string_view name) override;
  jet::Status CreateQuery(std::u16string_view name, jet::QueryKind kind, std::vector<jet::QueryRow> rows,
                          double now) override;
  jet::Status DropQuery(std::u16string_view name, bool views_only) override;
  jet::Status BeginStatement() override;
  jet::Status CommitStatement() override;
  jet::Status RollbackStatement() override;
  bool RestartWanted() const override;
  int Restarts() const override;
  jet::Collation text_order() const override;

 private:
  class EngineTable;
  void DropTables();

  jet::Database& db_;
  // Keeps every index and enforced relationship right on each row write.
  std::unique_ptr<jet::IndexMaintainer> maintainer_;
  // Tables opened in this generation of the file, by lower-case name; a
  // change by another process drops them all.
  std::map<std::u16string, std::unique_ptr<EngineTable>> tables_;
  // Saved queries read in this generation, by lower-case name.
  std::map<std::u16string, SavedQueryInfo> queries_;
  uint64_t generation_ = 0;
  bool in_statement_ = false;
  bool catalog_changed_ = false;  // this statement wrote MSysObjects: a rollback re-reads the catalog
  bool locked_ = false;
};

}  // namespace sql
