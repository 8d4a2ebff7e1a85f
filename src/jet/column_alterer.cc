#include "jet/column_alterer.h"

#include <fmt/format.h>

#include "jet/bytes.h"
#include "jet/relationships.h"
#include "jet/text.h"

namespace jet {
namespace {

std::string Quote(std::string_view s) { return fmt::format("'{}'", s); }

}  // namespace

Status AlterColumn(Database& db, std::string_view table, const ColumnDesign& c) {
  if (!db.format().jet4()) {
    return Status::NotSupported("changing tables in an Access 97 (Jet 3) database is not supported");
  }
  if (!db.in_statement()) return Status::InvalidArgument("AlterColumn runs inside a statement");
  const CatalogEntry* e = db.catalog().FindTable(table);
  if (!e) return Status::NotFound(fmt::format("Table {} does not exist.", Quote(table)));
  if (e->kind == ObjectKind::kSystemTable) {
    return Status::Permission(fmt::format("{} is a system table; it cannot be changed.", Quote(e->name)));
  }
  if (e->kind != ObjectKind::kTable) {
    return Status::NotSupported(fmt::format("{} is a linked table; change it in its own database.", Quote(e->name)));
  }
  const std::string name = e->name;
  JET_ASSIGN_OR_RETURN(auto opened, db.OpenTable(name));
  const TableDef def = opened->def();
  opened.reset();
  const Column* col = def.FindColumn(c.name);
  if (!col) return Status::NotFound(fmt::format("Field {} doesn't exist in table {}.", Quote(c.name), Quote(name)));

  // COUNTER(seed, 1) on a counter: the next row gets `seed`. The
  // definition keeps the last value handed out (0x14), so seed - 1 goes
  // there, even below values already in the table, as Jet allows.
  if (c.autonumber && c.type == ColumnType::kLong && (col->flags & Column::kFlagAutoLong) &&
      col->type() == ColumnType::kLong) {
    if (c.not_null) {
      return Status::NotSupported(fmt::format("field {}: ALTER COLUMN ... NOT NULL is not supported", Quote(col->name)));
    }
    if (!c.seed_given) return Status::OK();  // a counter already
    const Format& f = db.format();
    JET_ASSIGN_OR_RETURN(PageRef page, db.pager().Get(def.page));
    Bytes b(page->bytes().begin(), page->bytes().end());
    const uint32_t last = static_cast<uint32_t>(c.seed - 1);
    for (int i = 0; i < 4; ++i) b[f.tdef_autonumber + i] = static_cast<uint8_t>(last >> (8 * i));
    JET_RETURN_IF_ERROR(db.pager().Put(def.page, std::move(b)));
    return db.ReloadCatalog();
  }

  // Anything else changes the column's type, size or kind: Jet's messages
  // for a column that an index or relationship holds, else a refusal.
  JET_ASSIGN_OR_RETURN(std::vector<Relationship> rels, ReadRelationships(db));
  for (const auto& r : rels) {
    bool uses = false;
    if (EqualsIgnoreCaseUtf8(r.table, name)) {
      for (const auto& n : r.columns) uses = uses || EqualsIgnoreCaseUtf8(n, col->name);
    }
    if (EqualsIgnoreCaseUtf8(r.referenced_table, name)) {
      for (const auto& n : r.referenced_columns) uses = uses || EqualsIgnoreCaseUtf8(n, col->name);
    }
    if (uses) {
      return Status::Constraint(fmt::format(
          "Cannot change field {}. It is part of one or more relationships.", Quote(col->name)));
    }
  }
  for (const auto& ri : def.real_indexes) {
    for (const auto& ic : ri.columns) {
      if (ic.column_number == col->number) {
        return Status::Constraint(fmt::format(
            "Cannot change field {}. It is part of an index; drop the index first.", Quote(col->name)));
      }
    }
  }
  if (c.autonumber) {
    return Status::NotSupported(fmt::format(
        "field {}: only a counter's seed can be changed; a field becomes a counter only when added", Quote(col->name)));
  }
  return Status::NotSupported(fmt::format(
      "field {}: changing a field's type or size (ALTER COLUMN) is not supported", Quote(col->name)));
}

}  // namespace jet
