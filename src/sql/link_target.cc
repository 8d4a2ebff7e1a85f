#include "sql/link_target.h"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

namespace sql {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool EqualsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The value of `key=` among the Connect string's ';'-separated fields.
std::string Field(std::string_view connect, std::string_view key) {
  size_t start = 0;
  while (start <= connect.size()) {
    size_t end = connect.find(';', start);
    if (end == std::string_view::npos) end = connect.size();
    std::string_view field = connect.substr(start, end - start);
    size_t eq = field.find('=');
    if (eq != std::string_view::npos && EqualsAscii(Trim(field.substr(0, eq)), key)) {
      return std::string(Trim(field.substr(eq + 1)));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string ResolveLinkPlain(const std::string& stored, const std::string& linking_file) {
  if (stored.empty() || stored[0] == '/') return stored;
  bool windows = stored[0] == '\\' || (stored.size() >= 2 && stored[1] == ':');
  if (windows) return stored;
  std::string relative = stored;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  size_t slash = linking_file.rfind('/');
  if (slash == std::string::npos) return relative;
  return linking_file.substr(0, slash + 1) + relative;
}

// The catalog's link rows (Jackcess's TableMetaData and its linked-table
// writer; the UCanAccess front-end in ../shared/fixtures/access/linked/):
// Type 6 is a table in another database reached by Jet itself: its Connect
// string opens with the source type before the first ';' (empty or
// "MS Access" for an Access database, "Excel 8.0", "Text", "dBase IV",
// "Paradox 4.x", "HTML Import", ... for the installable drivers), the file
// is in Database (or DATABASE= of Connect) and the table's name there in
// ForeignName. Type 4 is a table reached through ODBC ("ODBC;DSN=...").
jet::Result<LinkTarget> LinkTargetOf(const jet::CatalogEntry& link) {
  if (link.kind == jet::ObjectKind::kLinkedOdbc) {
    return jet::Status::NotSupported(fmt::format(
        "Table '{}' is linked to an ODBC data source ('{}'); only tables linked to another "
        "Access database can be read or written.",
        link.name, link.connect));
  }
  if (link.kind != jet::ObjectKind::kLinkedTable) {
    return jet::Status::InvalidArgument(fmt::format("'{}' is not a linked table", link.name));
  }
  LinkTarget t;
  std::string_view connect = link.connect;
  t.kind = std::string(Trim(connect.substr(0, connect.find(';'))));
  if (EqualsAscii(t.kind, "MS Access")) t.kind.clear();
  if (!t.kind.empty()) {
    return jet::Status::NotSupported(fmt::format(
        "Table '{}' is linked to a {} source ('{}'); only tables linked to another Access "
        "database can be read or written.",
        link.name, t.kind, link.connect));
  }
  // A database password in the link: the engine opens no such file.
  if (!Field(connect, "PWD").empty()) {
    return jet::Status::NotSupported(fmt::format(
        "Table '{}' is linked to a password-protected database; such databases are not supported.",
        link.name));
  }
  t.file = link.database.empty() ? Field(connect, "DATABASE") : link.database;
  t.table = link.foreign_name.empty() ? link.name : link.foreign_name;
  if (t.file.empty()) {
    return jet::Status::Corrupt(fmt::format("linked table '{}' names no database", link.name));
  }
  return t;
}

}  // namespace sql
