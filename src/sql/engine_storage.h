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
  jet::Status BeginStatement() override;
  jet::Status CommitStatement() override;
  jet::Status RollbackStatement() override;
  bool RestartWanted() const override;
  int Restarts() const override;
  jet::Collation text_order() const override;
  jet::Status CreateTable(const jet::TableSpec& spec) override;
  jet::Status CreateIndex(const std::string& table, const jet::IndexSpec& spec) override;
  jet::Status AddColumn(const std::string& table, const jet::ColumnSpec& column) override;
  jet::Status DropColumn(const std::string& table, const std::string& column) override;
  jet::Status DropTable(const std::string& table) override;
  jet::Status DropIndex(const std::string& table, const std::string& index) override;

 private:
  class EngineTable;
  void DropTables();

  jet::Database& db_;
  // Keeps every index and enforced relationship right on each row write.
  std::unique_ptr<jet::IndexMaintainer> maintainer_;
  // Tables opened in this generation of the file, by lower-case name; a
  // change by another process drops them all.
  std::map<std::u16string, std::unique_ptr<EngineTable>> tables_;
  uint64_t generation_ = 0;
  bool in_statement_ = false;
  bool locked_ = false;
};

}  // namespace sql
