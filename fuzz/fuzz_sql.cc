// One correction line as the run hands it on: Windows-1252 bytes to UTF-16,
// parameter markers replaced, then tokenized, parsed, bound and executed
// against two small in-memory tables shaped like the customer database.
// Each table has one row, so joins of any width stay one row and the run
// time follows the statement's length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "correction/cp1252.h"
#include "correction/parameter_markers.h"
#include "memory_storage.h"
#include "sql/execute.h"
#include "sql/lexer.h"
#include "sql/parser.h"

namespace {

using jet::ColumnType;
using jet::Value;
using sql::ColumnInfo;
using sql::IndexInfo;
using sql::testing::MemoryStorage;
using sql::testing::MemoryTable;

std::unique_ptr<MemoryStorage> MakeStorage() {
  auto db = std::make_unique<MemoryStorage>();
  auto& kunder = db->Add(std::make_unique<MemoryTable>(
      u"Kunder",
      std::vector<ColumnInfo>{{u"KundeNr", ColumnType::kLong},
                              {u"Navn", ColumnType::kText, 50},
                              {u"Bynavn", ColumnType::kText, 30},
                              {u"Saldo", ColumnType::kMoney},
                              {u"Oprettet", ColumnType::kDateTime},
                              {u"Aktiv", ColumnType::kBoolean},
                              {u"Note", ColumnType::kMemo}},
      std::vector<IndexInfo>{{u"PrimaryKey", {0}, true}, {u"Navn", {1}, false}}));
  kunder.Put({Value::Long(62707), Value::Text(u"Jensen"), Value::Text(u"\u00C6r\u00F8sk\u00F8bing"),
              Value::Money(jet::Currency{1234500}), Value::Date(jet::DateTime{45000.5}),
              Value::Boolean(true), Value::Null()});
  auto& ordrer = db->Add(std::make_unique<MemoryTable>(
      u"Ordrer",
      std::vector<ColumnInfo>{{u"OrdreNr", ColumnType::kLong, 0, ColumnInfo::kAutoIncrement},
                              {u"KundeNr", ColumnType::kLong},
                              {u"Beloeb", ColumnType::kDouble},
                              {u"Dato", ColumnType::kDateTime}},
      std::vector<IndexInfo>{{u"PrimaryKey", {0}, true}, {u"KundeNr", {1}, false}}));
  ordrer.Put({Value::Long(1), Value::Long(62707), Value::Double(99.5), Value::Date(jet::DateTime{44000})});
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A correction line never holds a line end; the run appends CR LF.
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::u16string text = correction::Cp1252ToUtf16(line) + u"\r\n";
  correction::MarkedCommand marked = correction::ParseParameterMarkers(text);
  (void)sql::Tokenize(marked.command_text);
  (void)sql::Parse(marked.command_text);
  auto db = MakeStorage();
  sql::ExecOptions options;
  options.now = 45000.25;  // reproducible runs
  (void)sql::Execute(*db, marked.command_text, options);
  return 0;
}
