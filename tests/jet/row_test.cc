// Row layouts built by hand where the fixtures show them only implicitly:
// a row written before columns were added, a Jet 3 row long enough to need
// its jump table, and a column of a type we do not read.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "jet/row.h"
#include "support/shared_dir.h"

namespace jet {
namespace {

Column Col(const char* name, ColumnType type, uint16_t number, bool fixed, uint16_t where,
           uint16_t length) {
  Column c;
  c.name = name;
  c.raw_type = static_cast<uint8_t>(type);
  c.number = number;
  c.flags = fixed ? Column::kFlagFixed : 0;
  if (fixed) c.fixed_offset = where; else c.var_index = where;
  c.length = length;
  return c;
}

// No long values here; the reader still needs a file behind it.
LongValueReader& Lv(const Format& f) {
  static auto pager = Pager::Open(testing::Fixture("jet4-empty.mdb"), OpenMode::kReadOnly);
  static LongValueReader lv(**pager, f);
  return lv;
}

TEST(RowLayoutTest, Jet4RowOlderThanItsColumns) {
  TELVO_NEEDS_FIXTURES();
  TableDef t;
  t.max_columns = 4;
  t.var_columns = 2;
  t.columns = {Col("n", ColumnType::kLong, 0, true, 0, 4), Col("a", ColumnType::kText, 1, false, 0, 100),
               Col("added", ColumnType::kText, 2, false, 1, 100), Col("flag", ColumnType::kBoolean, 3, true, 0, 0)};
  // Written when the table had two columns: count 2, a long, "AB", then
  // eod, the offset of column a, the var count and the null mask.
  const std::vector<uint8_t> row = {0x02, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00,
                                    0x0A, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03};
  const Format& f = Format::Jet4();
  auto v = RowView::Parse(f, t, row, {1, 0});
  ASSERT_TRUE(v.ok()) << v.status().message();
  struct Want { size_t col; Value value; };
  for (const auto& w : {Want{0, Value::Long(42)}, Want{1, Value::Text(u"AB")},
                        Want{2, Value::Null()}, Want{3, Value::Boolean(false)}}) {
    auto got = DecodeColumn(f, *v, t.columns[w.col], Lv(f), 1252);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(*got, w.value) << t.columns[w.col].name;
  }
}

TEST(RowLayoutTest, Jet3RowWithJumpTable) {
  TELVO_NEEDS_FIXTURES();
  TableDef t;
  t.version = JetVersion::kJet3;
  t.max_columns = 2;
  t.var_columns = 2;
  t.columns = {Col("a", ColumnType::kText, 0, false, 0, 255), Col("b", ColumnType::kText, 1, false, 1, 255)};
  // 300 bytes of column a from offset 1, "xy" at 301, end of data at 303;
  // one-byte offsets need a jump entry saying var entry 1 is past 256.
  std::vector<uint8_t> row = {0x02};
  row.insert(row.end(), 300, 'a');
  row.insert(row.end(), {'x', 'y'});
  row.insert(row.end(), {303 - 256, 301 - 256, 1, /*jump*/ 1, /*var count*/ 2, /*mask*/ 0x03});
  ASSERT_EQ(row.size(), 309u);
  const Format& f = Format::Jet3();
  auto v = RowView::Parse(f, t, row, {1, 0});
  ASSERT_TRUE(v.ok()) << v.status().message();
  auto a = DecodeColumn(f, *v, t.columns[0], Lv(f), 1252);
  auto b = DecodeColumn(f, *v, t.columns[1], Lv(f), 1252);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, Value::Text(std::u16string(300, u'a')));
  EXPECT_EQ(*b, Value::Text(u"xy"));
}

TEST(RowLayoutTest, UnknownTypeFailsOnlyWhenRead) {
  TELVO_NEEDS_FIXTURES();
  TableDef t;
  t.max_columns = 2;
  t.columns = {Col("n", ColumnType::kInteger, 0, true, 0, 2), Col("attachments", ColumnType::kComplex, 1, true, 2, 4)};
  const std::vector<uint8_t> row = {0x02, 0x00, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03};
  const Format& f = Format::Jet4();
  auto v = RowView::Parse(f, t, row, {1, 0});
  ASSERT_TRUE(v.ok()) << v.status().message();
  auto n = DecodeColumn(f, *v, t.columns[0], Lv(f), 1252);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, Value::Integer(7));
  auto c = DecodeColumn(f, *v, t.columns[1], Lv(f), 1252);
  EXPECT_EQ(c.status().code(), Status::Code::kNotSupported);
  EXPECT_NE(c.status().message().find("attachments"), std::string::npos);
}

TEST(RowLayoutTest, BrokenLayoutsAreCorrupt) {
  TableDef t;
  t.max_columns = 2;
  t.var_columns = 1;
  t.columns = {Col("a", ColumnType::kText, 0, false, 0, 100)};
  const Format& f = Format::Jet4();
  const std::vector<std::vector<uint8_t>> rows = {
      {},                                   // empty
      {0x09, 0x00, 0x01},                   // more columns than the table has
      {0x01, 0x00, 0x01},                   // no room for the offset table
      {0x01, 0x00, 0x41, 0x00, 0x40, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01},  // offset past data
      {0x01, 0x00, 0x41, 0x00, 0x04, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01},  // offsets decrease
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    auto v = RowView::Parse(f, t, rows[i], {9, 3});
    ASSERT_FALSE(v.ok()) << "row " << i;
    EXPECT_EQ(v.status().code(), Status::Code::kCorrupt);
    EXPECT_NE(v.status().message().find("page 9 row 3"), std::string::npos) << v.status().message();
  }
}

}  // namespace
}  // namespace jet
