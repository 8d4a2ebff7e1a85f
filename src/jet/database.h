// The engine's front door: open a database file, list its objects, open
// a table for reading. The SQL layer reaches the engine only through this.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/catalog.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/pager.h"
#include "jet/properties.h"
#include "jet/status.h"
#include "jet/table.h"

namespace jet {

struct OpenOptions {
  OpenMode mode = OpenMode::kShared;
  PagerOptions pager;
};

class Database {
 public:
  // Refuses ACE (.accdb) files, password-protected and encrypted databases
  // with a clear error, and damaged headers or catalogs with kCorrupt.
  static Result<std::unique_ptr<Database>> Open(const std::string& path,
                                                OpenMode mode = OpenMode::kShared);
  static Result<std::unique_ptr<Database>> Open(const std::string& path, OpenOptions options);

  const Header& header() const { return header_; }
  const Format& format() const { return header_.format(); }
  bool read_only() const { return pager_->read_only(); }
  Pager& pager() { return *pager_; }
  const Catalog& catalog() const { return catalog_; }

  // Names of the user tables (system tables too when asked), catalog order.
  std::vector<std::string> TableNames(bool include_system = false) const;

  // A local table by name, case-insensitively. kNotFound when there is no
  // such table; kNotSupported for linked tables (their data is elsewhere).
  Result<std::unique_ptr<Table>> OpenTable(std::string_view name);

  // The table's properties and its columns' (required, allow zero length,
  // default value, validation rule and text), from the catalog.
  Result<TableProperties> Properties(std::string_view table) const;

 private:
  Database() = default;
  std::unique_ptr<Pager> pager_;
  Header header_;
  Catalog catalog_;
};

}  // namespace jet
