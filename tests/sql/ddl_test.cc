// CREATE TABLE through the SQL layer on copies of jet4-empty.mdb: every
// type and synonym lands as Access stores it, the new table takes rows at
// once, its constraints hold, mdbtools and our checker read the result, and
// a refused statement leaves the file byte for byte as it was.
#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/integrity.h"
#include "jet/data_page.h"
#include "jet/page_alloc.h"
#include "jet/usage_map.h"
#include "sql/engine_storage.h"
#include "sql/execute.h"
#include "sql/text.h"
#include "support/command.h"
#include "support/scratch.h"
#include "support/shared_dir.h"
#include "value_format.h"

namespace sql {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TELVO_NEEDS_FIXTURES();
    path_ = telvo_test::ScratchCopy("jet4-empty.mdb", "sql-ddl");
    Open();
  }
  void Open() {
    storage_.reset();
    db_.reset();
    auto db = jet::Database::Open(path_);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(*db);
    storage_ = std::make_unique<EngineStorage>(*db_);
  }
  jet::Result<ExecResult> Run(const std::u16string& sql) { return Execute(*storage_, sql); }
  void Ok(const std::u16string& sql) {
    auto r = Run(sql);
    ASSERT_TRUE(r.ok()) << ToUtf8(sql) << ": " << r.status().message();
  }
  const jet::TableDef& Def(const std::string& table) {
    auto t = db_->OpenTable(table);
    EXPECT_TRUE(t.ok()) << t.status().message();
    tables_.push_back(std::move(*t));
    return tables_.back()->def();
  }
  void ExpectSound() {
    auto report = jet::CheckIntegrity(*db_);
    ASSERT_TRUE(report.ok()) << report.status().message();
    for (const auto& p : report->problems) ADD_FAILURE() << p;
  }

  std::string path_;
  std::unique_ptr<jet::Database> db_;
  std::unique_ptr<EngineStorage> storage_;
  std::vector<std::unique_ptr<jet::Table>> tables_;
};

using jet::ColumnType;
using sql::testing::Show;

// One column per type name Jet accepts: what the definition must hold.
struct TypeCase {
  const char16_t* decl;
  ColumnType type;
  uint16_t length;  // bytes in the definition
  bool fixed;
  uint8_t precision = 0, scale = 0;
  bool compressed = false;
};

const TypeCase kTypes[] = {
    {u"TEXT(50)", ColumnType::kText, 100, false},
    {u"VARCHAR(10)", ColumnType::kText, 20, false},
    {u"CHAR", ColumnType::kText, 510, false},
    {u"CHARACTER VARYING(7)", ColumnType::kText, 14, false},
    {u"NATIONAL CHAR(3)", ColumnType::kText, 6, false},
    {u"ALPHANUMERIC(255) WITH COMPRESSION", ColumnType::kText, 510, false, 0, 0, true},
    {u"TEXT", ColumnType::kMemo, 0, false},
    {u"MEMO WITH COMP", ColumnType::kMemo, 0, false, 0, 0, true},
    {u"LONGTEXT", ColumnType::kMemo, 0, false},
    {u"BYTE", ColumnType::kByte, 1, true},
    {u"TINYINT", ColumnType::kByte, 1, true},
    {u"SHORT", ColumnType::kInteger, 2, true},
    {u"SMALLINT", ColumnType::kInteger, 2, true},
    {u"LONG", ColumnType::kLong, 4, true},
    {u"INT", ColumnType::kLong, 4, true},
    {u"INTEGER", ColumnType::kLong, 4, true},
    {u"SINGLE", ColumnType::kSingle, 4, true},
    {u"REAL", ColumnType::kSingle, 4, true},
    {u"DOUBLE", ColumnType::kDouble, 8, true},
    {u"FLOAT", ColumnType::kDouble, 8, true},
    {u"CURRENCY", ColumnType::kMoney, 8, true},
    {u"MONEY", ColumnType::kMoney, 8, true},
    {u"DATETIME", ColumnType::kDateTime, 8, true},
    {u"DATE", ColumnType::kDateTime, 8, true},
    {u"YESNO", ColumnType::kBoolean, 1, true},
    {u"BIT", ColumnType::kBoolean, 1, true},
    {u"GUID", ColumnType::kRepId, 16, true},
    {u"DECIMAL(12,3)", ColumnType::kNumeric, 17, true, 12, 3},
    {u"NUMERIC", ColumnType::kNumeric, 17, true, 18, 0},
    {u"BINARY(8)", ColumnType::kBinary, 8, false},
    {u"VARBINARY", ColumnType::kBinary, 510, false},
    {u"LONGBINARY", ColumnType::kOle, 0, false},
    {u"OLEOBJECT", ColumnType::kOle, 0, false},
    {u"IMAGE", ColumnType::kOle, 0, false},
};

TEST_F(DdlTest, EveryTypeAndSynonymIsStoredAsAccessStoresIt) {
  std::u16string sql = u"CREATE TABLE Every (";
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    if (i) sql += u", ";
    sql += u"c" + FromUtf8(std::to_string(i)) + u" " + kTypes[i].decl;
  }
  Ok(sql + u")");
  const jet::TableDef& d = Def("Every");
  ASSERT_EQ(d.columns.size(), std::size(kTypes));
  uint16_t fixed_end = 0, var = 0;
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    const TypeCase& k = kTypes[i];
    const jet::Column& c = d.columns[i];
    SCOPED_TRACE(ToUtf8(k.decl));
    EXPECT_EQ(c.type(), k.type);
    EXPECT_EQ(c.length, k.length);
    EXPECT_EQ(c.fixed(), k.fixed);
    EXPECT_EQ(c.compressed_unicode(), k.compressed);
    EXPECT_EQ(c.number, i);
    if (k.type == ColumnType::kNumeric) {
      EXPECT_EQ(c.precision, k.precision);
      EXPECT_EQ(c.scale, k.scale);
    }
    if (c.textual()) {
      EXPECT_EQ(c.sort_order.id, 1033);
    }
    // Fixed columns lie one after the other (booleans take no room);
    // variable ones are numbered in order.
    if (k.fixed && k.type != ColumnType::kBoolean) {
      EXPECT_EQ(c.fixed_offset, fixed_end);
      fixed_end += k.length;
    }
    if (!k.fixed) {
      EXPECT_EQ(c.var_index, var++);
    }
  }
  EXPECT_EQ(d.var_columns, var);
  EXPECT_EQ(d.column_usage_maps.size(), 6u);  // one per memo and OLE column
  ExpectSound();

  // mdbtools reads the same table.
  std::string schema = telvo_test::RunCommand("mdb-schema " + path_ + " -T Every");
  EXPECT_NE(schema.find("[c0]\t\t\tText (50)"), std::string::npos) << schema;
  EXPECT_NE(schema.find("[c6]\t\t\tMemo/Hyperlink"), std::string::npos) << schema;
  EXPECT_NE(schema.find("[c27]\t\t\tNumeric (12, 3)"), std::string::npos) << schema;
}

TEST_F(DdlTest, NewTableTakesRowsReadBackByUsAndMdbExport) {
  Ok(u"CREATE TABLE Kunder (KundeNr COUNTER(100, 1) CONSTRAINT pk PRIMARY KEY, "
     u"Navn TEXT(40) WITH COMPRESSION NOT NULL, Saldo CURRENCY DEFAULT 0, Aktiv YESNO, "
     u"Oprettet DATETIME, Note MEMO, Belob DECIMAL(10,2))");
  Ok(u"INSERT INTO Kunder (Navn, Aktiv, Oprettet, Note, Belob) VALUES ('Ærø Ost', True, #2024-03-01 10:30:00#, 'en note', 12.5)");
  Ok(u"INSERT INTO Kunder (Navn, Saldo) VALUES ('Bo', 99.5)");
  Ok(u"UPDATE Kunder SET Saldo = Saldo + 1 WHERE Navn = 'Bo'");
  auto r = Run(u"SELECT KundeNr, Navn, Saldo, Aktiv FROM Kunder ORDER BY KundeNr");
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(Show(r->rows[0][0]), "Long:100");  // the counter starts at its seed
  EXPECT_EQ(Show(r->rows[1][0]), "Long:101");
  EXPECT_EQ(Show(r->rows[0][2]), "Currency:0");   // DEFAULT 0
  EXPECT_EQ(Show(r->rows[1][2]), "Currency:100.5");
  ExpectSound();
  std::string csv = telvo_test::RunCommand("mdb-export -T '%Y-%m-%d %H:%M:%S' " + path_ + " Kunder");
  EXPECT_NE(csv.find("100,\"Ærø Ost\",0.0000,1,\"2024-03-01 10:30:00\",\"en note\",12.50"), std::string::npos) << csv;
  EXPECT_NE(csv.find("101,\"Bo\",100.5000,0,,,"), std::string::npos) << csv;

  // The rules the constraints stand for hold on later writes.
  auto dup = Run(u"INSERT INTO Kunder (KundeNr, Navn) VALUES (100, 'x')");
  ASSERT_FALSE(dup.ok());
  EXPECT_NE(dup.status().message().find("duplicate"), std::string::npos) << dup.status().message();
  auto null = Run(u"INSERT INTO Kunder (Saldo) VALUES (1)");
  ASSERT_FALSE(null.ok());
  EXPECT_NE(null.status().message().find("Navn"), std::string::npos) << null.status().message();

  // mdbtools reads the constraints from the definition and the properties.
  std::string schema = telvo_test::RunCommand("mdb-schema --indexes --not-null --default-values " + path_ +
                                              " -T Kunder");
  EXPECT_NE(schema.find("[Navn]\t\t\tText (40) NOT NULL"), std::string::npos) << schema;
  EXPECT_NE(schema.find("[Saldo]\t\t\tCurrency DEFAULT 0"), std::string::npos) << schema;
  std::string indexes = telvo_test::RunCommand("mdb-schema --indexes " + path_ + " -T Kunder mysql 2>/dev/null");
  EXPECT_NE(indexes.find("ALTER TABLE `Kunder` ADD PRIMARY KEY (`KundeNr`);"), std::string::npos) << indexes;
}

TEST_F(DdlTest, RefusedStatementsLeaveTheFileAsItWas) {
  Ok(u"CREATE TABLE T1 (a LONG)");
  Open();  // the storage goes before the database it uses
  const std::string before = Bytes(path_);
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  const Case cases[] = {
      {u"CREATE TABLE t1 (b LONG)", "Table 'T1' already exists."},
      {u"CREATE TABLE MSysObjects (b LONG)", "Table 'MSysObjects' already exists."},
      {u"CREATE TABLE T2 (a LONG, A TEXT(5))", "Field 'A' already exists in table 'T2'."},
      {u"CREATE TABLE T2 (a TEXT(256))", "Size of field 'a' is too long."},
      {u"CREATE TABLE T2 (a LONG, CONSTRAINT p PRIMARY KEY (b))", "Field 'b' doesn't exist in destination table 'T2'."},
      {u"CREATE TABLE T2 (a LONG PRIMARY KEY, b LONG, CONSTRAINT p2 PRIMARY KEY (b))", "Primary key already exists."},
      {u"CREATE TABLE T2 (a MEMO, CONSTRAINT u UNIQUE (a))", "Can't index field 'a'"},
      {u"CREATE TABLE T2 (a COUNTER(1, 2))", "increment other than 1"},
      {u"CREATE TABLE [T.2] (a LONG)", "'T.2' is not a valid name."},
      {u"CREATE TABLE T2 (a LONG REFERENCES T1 (a))", "No unique index found for the referenced field"},
      {u"CREATE TABLE T2 (a WIDGET)", "expected a data type"},
      {u"CREATE TABLE T2 (a LONG", "expected ')'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    auto r = Run(c.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.status().message().find(c.message), std::string::npos) << r.status().message();
    EXPECT_TRUE(Bytes(path_) == before);
  }
  EXPECT_FALSE(db_->catalog().FindTable("T2"));
}

// 200 columns with long names need a definition of several pages; each
// page is chained and the whole reads back here and in mdbtools.
TEST_F(DdlTest, WideTableDefinitionSpansPages) {
  const char16_t* types[] = {u"TEXT(20)", u"LONG", u"MEMO", u"DOUBLE"};
  std::u16string sql = u"CREATE TABLE Bred (";
  for (int i = 0; i < 200; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "kolonne_med_et_langt_navn_%03d", i);
    sql += FromUtf8(name) + u" " + types[i % 4] + u", ";
  }
  Ok(sql + u"CONSTRAINT pk PRIMARY KEY (kolonne_med_et_langt_navn_001))");
  Ok(u"INSERT INTO Bred (kolonne_med_et_langt_navn_000, kolonne_med_et_langt_navn_001, "
     u"kolonne_med_et_langt_navn_198) VALUES ('a', 5, 'memo')");
  const jet::TableDef& d = Def("Bred");
  EXPECT_GT(d.pages.size(), 3u);
  EXPECT_EQ(d.columns.size(), 200u);
  EXPECT_EQ(d.column_usage_maps.size(), 50u);
  ExpectSound();
  std::string csv = telvo_test::RunCommand("mdb-export " + path_ + " Bred");
  EXPECT_NE(csv.find("\n\"a\",5,,"), std::string::npos) << csv.substr(0, 200);
  EXPECT_NE(csv.find(",\"memo\","), std::string::npos);
}

// Access's own definition of a two-text-column table (jet4-deleted-row.mdb,
// "Table": a Text(50), b Text(50), both compressed, no index) against ours:
// the same bytes but for what differs by nature (row count, pages, the
// bytes Access keeps at 0x18..0x27 that no reader uses).
TEST_F(DdlTest, DefinitionMatchesAccessForTheSameTable) {
  Ok(u"CREATE TABLE [Table] (a TEXT(50) WITH COMP, b TEXT(50) WITH COMP)");
  const std::string access = Bytes(telvo_test::SharedDir() + "/fixtures/access/jet4-deleted-row.mdb");
  const std::string ours = Bytes(path_);
  const size_t access_page = 23, our_page = Def("Table").page;
  std::string a = access.substr(access_page * 4096, 4096);
  std::string o = ours.substr(our_page * 4096, 4096);
  for (size_t i = 0x10; i < 0x28; ++i) a[i] = o[i] = 0;            // rows, counters
  for (size_t i = 0x37; i < 0x3F; ++i) a[i] = o[i] = 0;            // usage map pointers
  // Access left 2 in the fixed offset of variable column a (a column
  // deleted before, by the look of it); a variable column's is unused.
  a[0x3F + 21] = o[0x3F + 21] = 0;
  EXPECT_TRUE(a == o) << "first difference at byte "
                      << std::mismatch(a.begin(), a.end(), o.begin()).first - a.begin();
}

// CREATE INDEX on a table that has rows: the index is built from them and
// the checker (which compares every index with the rows) passes; the
// options land as the flags Access gives them.
TEST_F(DdlTest, CreateIndexBuildsFromTheRowsWithTheFlagsAsked) {
  Ok(u"CREATE TABLE Ordrer (Nr LONG, Kunde TEXT(20), Dato DATETIME, Belob DOUBLE)");
  for (int i = 0; i < 300; ++i) {
    std::u16string v = FromUtf8(std::to_string(i));
    Ok(u"INSERT INTO Ordrer VALUES (" + v + u", 'kunde " + FromUtf8(std::to_string(i % 7)) + u"', #2024-01-01# + " + v +
       u", " + v + u" * 1.5)");
  }
  Ok(u"INSERT INTO Ordrer (Nr) VALUES (1000)");
  struct Case {
    const char16_t* sql;
    const char* index;
    uint8_t flags;
    bool primary;
  };
  const Case cases[] = {
      {u"CREATE UNIQUE INDEX ixNr ON Ordrer (Nr DESC)", "ixNr", 0x81, false},
      {u"CREATE INDEX ixKunde ON Ordrer (Kunde, Dato DESC)", "ixKunde", 0x80, false},
      {u"CREATE INDEX ixBelob ON Ordrer (Belob) WITH IGNORE NULL", "ixBelob", 0x82, false},
      {u"CREATE INDEX pk ON Ordrer (Nr) WITH PRIMARY", "pk", 0x89, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    Ok(c.sql);
    tables_.clear();
    const jet::TableDef& d = Def("Ordrer");
    const jet::Index* found = nullptr;
    for (const auto& ix : d.indexes) {
      if (ix.name == c.index) found = &ix;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(d.real_indexes[found->real_index].flags, c.flags);
    EXPECT_EQ(found->primary_key(), c.primary);
    ExpectSound();
  }
  auto r = Run(u"SELECT Nr FROM Ordrer WHERE Kunde = 'kunde 3' AND Nr < 20 ORDER BY Nr");
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(r->rows.size(), 3u);
  EXPECT_EQ(Show(r->rows[2][0]), "Long:17");
  // The new indexes are kept on later writes.
  Ok(u"UPDATE Ordrer SET Nr = Nr + 5000 WHERE Nr < 10");
  Ok(u"DELETE FROM Ordrer WHERE Nr > 5000");
  ExpectSound();
  std::string schema = telvo_test::RunCommand("mdb-schema --indexes " + path_ + " -T Ordrer mysql 2>/dev/null");
  EXPECT_NE(schema.find("ADD UNIQUE INDEX `ixNr` (`Nr` DESC)"), std::string::npos) << schema;
  EXPECT_NE(schema.find("ADD INDEX `ixKunde` (`Kunde`, `Dato` DESC)"), std::string::npos) << schema;
  EXPECT_NE(schema.find("ADD PRIMARY KEY (`Nr`)"), std::string::npos) << schema;
}

TEST_F(DdlTest, RefusedIndexesLeaveTheFileAsItWas) {
  Ok(u"CREATE TABLE T (a LONG, b TEXT(10), m MEMO)");
  Ok(u"INSERT INTO T VALUES (1, 'x', 'm')");
  Ok(u"INSERT INTO T VALUES (2, 'X', 'm')");
  Ok(u"INSERT INTO T (b) VALUES ('y')");
  Ok(u"CREATE INDEX ia ON T (a)");
  const std::string before = Bytes(path_);
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  const Case cases[] = {
      {u"CREATE UNIQUE INDEX ub ON T (b)", "duplicate"},  // 'x' and 'X' are equal to Jet
      {u"CREATE INDEX pa ON T (a) WITH PRIMARY", "cannot be Null"},
      {u"CREATE INDEX ia ON T (b)", "Index 'ia' already exists."},
      {u"CREATE INDEX im ON T (m)", "Can't index field 'm'"},
      {u"CREATE INDEX iz ON T (z)", "Field 'z' doesn't exist"},
      {u"CREATE INDEX iq ON Nowhere (a)", "Table 'Nowhere' does not exist."},
      {u"CREATE INDEX io ON MSysObjects (Name)", "system table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    auto r = Run(c.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.status().message().find(c.message), std::string::npos) << r.status().message();
    EXPECT_TRUE(Bytes(path_) == before);
  }
}

// ALTER TABLE ADD COLUMN leaves the rows as they are (they read the new
// column as Null); rows written later carry it, with its default and rule.
TEST_F(DdlTest, AddColumnKeepsOldRowsAndServesNewOnes) {
  Ok(u"CREATE TABLE Vare (Nr LONG PRIMARY KEY, Navn TEXT(20), Pris CURRENCY)");
  Ok(u"INSERT INTO Vare VALUES (1, 'Ost', 12.5)");
  Ok(u"INSERT INTO Vare VALUES (2, 'Brod', 20)");
  Ok(u"ALTER TABLE Vare ADD COLUMN Lager SHORT DEFAULT 5");
  Ok(u"ALTER TABLE Vare ADD Note MEMO WITH COMP");
  Ok(u"ALTER TABLE Vare ADD COLUMN Kode TEXT(8) NOT NULL CONSTRAINT uk UNIQUE");
  Ok(u"INSERT INTO Vare (Nr, Navn, Note, Kode) VALUES (3, 'Smor', 'en lang note', 'K3')");
  Ok(u"UPDATE Vare SET Kode = 'K1', Lager = 7 WHERE Nr = 1");
  auto r = Run(u"SELECT Nr, Lager, Note, Kode FROM Vare ORDER BY Nr");
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(r->rows.size(), 3u);
  EXPECT_EQ(Show(r->rows[0][1]), "Integer:7");
  EXPECT_TRUE(r->rows[1][1].is_null());  // written before the column was
  EXPECT_EQ(Show(r->rows[2][1]), "Integer:5");  // its default
  EXPECT_EQ(Show(r->rows[2][3]), "Text:K3");
  tables_.clear();
  const jet::TableDef& d = Def("Vare");
  ASSERT_EQ(d.columns.size(), 6u);
  EXPECT_EQ(d.columns[3].fixed_offset, 12u);  // after Nr (4) and Pris (8)
  EXPECT_EQ(d.columns[4].var_index, 1u);
  EXPECT_EQ(d.columns[5].var_index, 2u);
  EXPECT_EQ(d.indexes.size(), 2u);
  ExpectSound();
  auto dup = Run(u"INSERT INTO Vare (Nr, Kode) VALUES (4, 'k3')");
  EXPECT_FALSE(dup.ok());
  auto missing = Run(u"INSERT INTO Vare (Nr) VALUES (5)");
  EXPECT_FALSE(missing.ok());  // Kode is required
  std::string csv = telvo_test::RunCommand("mdb-export " + path_ + " Vare");
  EXPECT_NE(csv.find("2,\"Brod\",20.0000,,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("3,\"Smor\",,5,\"en lang note\",\"K3\""), std::string::npos) << csv;
  std::string schema = telvo_test::RunCommand("mdb-schema --not-null --default-values " + path_ + " -T Vare");
  EXPECT_NE(schema.find("[Kode]\t\t\tText (8) NOT NULL"), std::string::npos) << schema;

  const std::string now = Bytes(path_);
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  const Case cases[] = {
      {u"ALTER TABLE Vare ADD COLUMN navn TEXT(5)", "Field 'navn' already exists in table 'Vare'."},
      {u"ALTER TABLE Vare ADD COLUMN Id COUNTER", "only to an empty table"},
      {u"ALTER TABLE Vare ADD COLUMN X LONG CONSTRAINT pk2 PRIMARY KEY", "Primary key already exists."},
      {u"ALTER TABLE Vare ADD COLUMN Y TEXT(5) CONSTRAINT uy UNIQUE, Z LONG", "expected the end of the statement"},
      {u"ALTER TABLE Nowhere ADD COLUMN Y LONG", "Table 'Nowhere' does not exist."},
      {u"ALTER TABLE Vare DROP COLUMN Kode", "Cannot delete a field that is part of an index"},
      {u"ALTER TABLE Vare DROP COLUMN Hvad", "Field 'Hvad' doesn't exist in table 'Vare'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    auto res = Run(c.sql);
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.status().message().find(c.message), std::string::npos) << res.status().message();
    EXPECT_TRUE(Bytes(path_) == now);
  }
}

// DROP COLUMN: rows keep their bytes and the other columns read as before;
// the column's properties go with it; new rows do without it.
TEST_F(DdlTest, DropColumnLeavesTheOtherColumns) {
  Ok(u"CREATE TABLE P (a LONG, b TEXT(10) NOT NULL DEFAULT 'bb', c DOUBLE, m MEMO, d TEXT(5) DEFAULT 'dd')");
  Ok(u"INSERT INTO P (a, c, m) VALUES (1, 1.5, 'memo one')");
  Ok(u"ALTER TABLE P DROP COLUMN b");
  Ok(u"ALTER TABLE P DROP m");
  Ok(u"INSERT INTO P (a, c) VALUES (2, 2.5)");
  auto r = Run(u"SELECT a, c, d FROM P ORDER BY a");
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(Show(r->rows[0][1]), "Double:1.5");
  EXPECT_EQ(Show(r->rows[1][2]), "Text:dd");  // d's default survived b's removal
  tables_.clear();
  const jet::TableDef& d = Def("P");
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_EQ(d.max_columns, 5u);
  EXPECT_TRUE(d.column_usage_maps.empty());
  auto props = db_->Properties("P");
  ASSERT_TRUE(props.ok());
  EXPECT_FALSE(props->ForColumn("b").required);
  ExpectSound();
  std::string csv = telvo_test::RunCommand("mdb-export " + path_ + " P");
  EXPECT_EQ(csv, "a,c,d\n1,1.5,\"dd\"\n2,2.5,\"dd\"\n");
}

// A table Access made keeps its own properties when a column is added: the
// new column's block and names go after them.
TEST(DdlAccessTableTest, AddColumnKeepsAccessProperties) {
  TELVO_NEEDS_FIXTURES();
  const std::string path = telvo_test::ScratchCopy("jet4-relations.mdb", "sql-ddl-props");
  auto db = jet::Database::Open(path);
  ASSERT_TRUE(db.ok());
  auto before = (*db)->Properties("Table2");
  ASSERT_TRUE(before.ok());
  EngineStorage storage(**db);
  auto r = Execute(storage, u"ALTER TABLE Table2 ADD COLUMN extra TEXT(5) NOT NULL DEFAULT \"abc\"");
  ASSERT_TRUE(r.ok()) << r.status().message();
  auto after = (*db)->Properties("Table2");
  ASSERT_TRUE(after.ok()) << after.status().message();
  for (const auto& [name, col] : before->columns) {
    SCOPED_TRACE(name);
    const jet::ColumnProperties now = after->ForColumn(name);
    EXPECT_EQ(now.required, col.required);
    EXPECT_EQ(now.default_value, col.default_value);
  }
  const jet::ColumnProperties extra = after->ForColumn("extra");
  EXPECT_TRUE(extra.required);
  EXPECT_EQ(extra.default_value, std::optional<std::u16string>(u"\"abc\""));
  auto ins = Execute(storage, u"INSERT INTO Table2 (id) VALUES (99)");
  ASSERT_TRUE(ins.ok()) << ins.status().message();
  auto sel = Execute(storage, u"SELECT extra FROM Table2 WHERE id = 99");
  ASSERT_TRUE(sel.ok());
  EXPECT_EQ(Show(sel->rows.at(0).at(0)), "Text:abc");
  auto report = jet::CheckIntegrity(**db);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->ok());
}

// Rows of MSysACEs, for counting what a table adds and takes away.
size_t AceRows(jet::Database& db) {
  auto t = db.OpenTable("MSysACEs");
  EXPECT_TRUE(t.ok());
  auto cur = (*t)->Scan();
  size_t n = 0;
  while (*cur->Next()) ++n;
  return n;
}

TEST_F(DdlTest, DropTableRemovesItsRowsAndGivesItsPagesBack) {
  const size_t aces = AceRows(*db_);
  Ok(u"CREATE TABLE Gone (id COUNTER PRIMARY KEY, t TEXT(30), m MEMO)");
  EXPECT_GT(AceRows(*db_), aces);
  for (int i = 0; i < 200; ++i) Ok(u"INSERT INTO Gone (t, m) VALUES ('some text to fill pages', 'memo')");
  Ok(u"CREATE INDEX it ON Gone (t)");
  tables_.clear();
  const jet::TableDef def = Def("Gone");
  tables_.clear();
  auto owned = jet::UsageMap::Read(db_->pager(), db_->format(), def.owned_pages);
  ASSERT_TRUE(owned.ok());
  std::vector<uint32_t> pages = owned->pages();
  pages.push_back(def.page);
  pages.push_back(def.real_indexes[0].first_page);
  Ok(u"DROP TABLE gone");
  EXPECT_FALSE(db_->catalog().FindTable("Gone"));
  EXPECT_EQ(AceRows(*db_), aces);
  // The free-page map (inline in these small files) has their bits set.
  jet::PageRef keep;
  auto row = jet::ReadPointedRow(db_->pager(), db_->format(), jet::kGlobalUsageMap, &keep, "free-page map");
  ASSERT_TRUE(row.ok());
  ASSERT_EQ((*row)[0], 0);
  const uint32_t start = jet::Le32(row->data() + 1);
  for (uint32_t p : pages) {
    ASSERT_GE(p, start);
    ASSERT_LT(5 + (p - start) / 8, row->size());
    EXPECT_TRUE((*row)[5 + (p - start) / 8] & (1u << ((p - start) % 8))) << "page " << p;
  }
  ExpectSound();
  std::string tables = telvo_test::RunCommand("mdb-tables -1 " + path_);
  EXPECT_EQ(tables.find("Gone"), std::string::npos) << tables;
  // The name is free again.
  Ok(u"CREATE TABLE Gone (x LONG)");
  Ok(u"INSERT INTO Gone VALUES (7)");
  ExpectSound();
}

TEST_F(DdlTest, DropIndexLeavesTheOthersWorking) {
  Ok(u"CREATE TABLE T (a LONG, b TEXT(10), c DOUBLE, CONSTRAINT pk PRIMARY KEY (a), CONSTRAINT ub UNIQUE (b))");
  Ok(u"CREATE INDEX ic ON T (c)");
  for (int i = 0; i < 50; ++i) {
    std::u16string v = FromUtf8(std::to_string(i));
    Ok(u"INSERT INTO T VALUES (" + v + u", 'b" + v + u"', " + v + u")");
  }
  Ok(u"DROP INDEX ub ON T");
  tables_.clear();
  const jet::TableDef& d = Def("T");
  ASSERT_EQ(d.indexes.size(), 2u);
  EXPECT_EQ(d.indexes[0].name, "pk");
  EXPECT_EQ(d.indexes[1].name, "ic");
  EXPECT_EQ(d.indexes[1].number, 1u);
  EXPECT_EQ(d.indexes[1].real_index, 1u);
  ExpectSound();
  Ok(u"INSERT INTO T VALUES (100, 'b1', 0.5)");  // b is no longer unique
  auto dup = Run(u"INSERT INTO T VALUES (100, 'x', 1)");
  EXPECT_FALSE(dup.ok());
  Ok(u"DELETE FROM T WHERE c < 10");
  ExpectSound();
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  const Case cases[] = {
      {u"DROP INDEX ub ON T", "Index 'ub' doesn't exist on table 'T'."},
      {u"DROP INDEX pk ON Nowhere", "Table 'Nowhere' does not exist."},
      {u"DROP TABLE Nowhere", "Table 'Nowhere' does not exist."},
      {u"DROP TABLE MSysObjects", "system table"},
  };
  const std::string before = Bytes(path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    auto r = Run(c.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.status().message().find(c.message), std::string::npos) << r.status().message();
    EXPECT_TRUE(Bytes(path_) == before);
  }
}

// jet4-relations.mdb: Table1 refers to Table2 and Table3. Neither the
// tables nor their indexes go while the relationships stand.
TEST(DdlRelationsTest, WhatARelationshipUsesIsNotDropped) {
  TELVO_NEEDS_FIXTURES();
  const std::string path = telvo_test::ScratchCopy("jet4-relations.mdb", "sql-ddl-rel");
  auto db = jet::Database::Open(path);
  ASSERT_TRUE(db.ok());
  EngineStorage storage(**db);
  const std::string before = Bytes(path);
  for (const char16_t* sql : {u"DROP TABLE Table1", u"DROP TABLE Table2", u"DROP INDEX PrimaryKey ON Table3"}) {
    SCOPED_TRACE(ToUtf8(sql));
    auto r = Execute(storage, sql);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message(),
              "Cannot delete this index or table. It is either the current index or is used in a relationship.");
    EXPECT_TRUE(Bytes(path) == before);
  }
}

}  // namespace
}  // namespace sql
