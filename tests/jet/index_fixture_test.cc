// Every index of every Access-written fixture, checked against the rows:
// each entry re-encodes byte for byte from its row's values, every row is
// in every index, and lookups through the tree agree with full scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/data_page.h"
#include "jet/header.h"
#include "jet/index_cursor.h"
#include "jet/index_key.h"
#include "jet/long_value.h"
#include "jet/pager.h"
#include "jet/row.h"
#include "jet/table_def.h"

namespace jet {
namespace {

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    snprintf(buf, sizeof buf, "%02x ", x);
    s += buf;
  }
  return s;
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(TELVO_SHARED_DIR) + "/fixtures/access")) {
    if (e.path().extension() == ".mdb") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct TableRows {
  TableDef def;
  std::map<IndexRowId, std::vector<Value>> rows;  // by the slot an index names
};

class IndexFixtureTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto p = Pager::Open(std::string(TELVO_SHARED_DIR) + "/fixtures/access/" + GetParam(), OpenMode::kReadOnly);
    ASSERT_TRUE(p.ok()) << p.status().message();
    pager_ = std::move(*p);
    auto page0 = pager_->Get(0);
    ASSERT_TRUE(page0.ok());
    auto h = ParseHeader((*page0)->bytes());
    ASSERT_TRUE(h.ok()) << h.status().message();
    header_ = *h;
  }

  const Format& format() const { return header_.format(); }

  IndexTree Tree(uint32_t root) {
    IndexTree t;
    t.read = [this](uint32_t n) -> Result<Bytes> {
      JET_ASSIGN_OR_RETURN(PageRef page, pager_->Get(n));
      return Bytes(page->bytes().begin(), page->bytes().end());
    };
    t.layout = &IndexPageLayout::For(format().jet4());
    t.root_page = root;
    t.page_count = pager_->page_count();
    return t;
  }

  // Tables that have indexes: the owners named on index pages.
  std::set<uint32_t> IndexedTables() {
    std::set<uint32_t> out;
    for (uint32_t n = 1; n < pager_->page_count(); ++n) {
      auto page = pager_->Get(n);
      if (!page.ok()) continue;
      const uint8_t t = (*page)->type();
      if (t == kIndexNodePage || t == kIndexLeafPage) out.insert(Le32((*page)->bytes(), 4));
    }
    // Freed index pages keep their old owner; keep owners that are still
    // table definitions.
    std::erase_if(out, [this](uint32_t n) {
      auto page = pager_->Get(n);
      return !page.ok() || (*page)->type() != kPageTableDef;
    });
    return out;
  }

  // Every live row of the table, decoded, found by scanning its data pages.
  void ReadRows(uint32_t tdef_page, TableRows* out) {
    auto def = ReadTableDef(*pager_, format(), tdef_page, header_.code_page);
    ASSERT_TRUE(def.ok()) << "table page " << tdef_page << ": " << def.status().message();
    out->def = *def;
    LongValueReader lv(*pager_, format());
    for (uint32_t n = 1; n < pager_->page_count(); ++n) {
      auto page = pager_->Get(n);
      ASSERT_TRUE(page.ok());
      if ((*page)->type() != kPageData) continue;
      auto dp = DataPage::Parse(format(), *page);
      ASSERT_TRUE(dp.ok()) << dp.status().message();
      if (dp->owner() != tdef_page) continue;
      for (uint16_t r = 0; r < dp->row_count(); ++r) {
        auto slot = dp->Slot(r);
        ASSERT_TRUE(slot.ok()) << slot.status().message();
        if (slot->deleted() || slot->overflow_target()) continue;
        ByteSpan bytes = dp->Bytes(*slot);
        PageRef keep;
        if (slot->overflow_pointer()) {
          ASSERT_GE(bytes.size(), 4u);
          auto moved = ReadPointedRow(*pager_, format(), RowPointer::FromU32(Le32(bytes, 0)), &keep, "row");
          ASSERT_TRUE(moved.ok()) << moved.status().message();
          bytes = *moved;
        }
        auto view = RowView::Parse(format(), out->def, bytes, RowId{n, r});
        ASSERT_TRUE(view.ok()) << view.status().message();
        std::vector<Value> values;
        for (const Column& c : out->def.columns) {
          auto v = DecodeColumn(format(), *view, c, lv, header_.code_page);
          values.push_back(v.ok() ? *v : Value::Null());
        }
        out->rows[IndexRowId{n, static_cast<uint8_t>(r)}] = std::move(values);
      }
    }
  }

  std::unique_ptr<Pager> pager_;
  Header header_;
};

struct IndexShape {
  std::vector<KeyColumn> columns;
  std::vector<size_t> positions;  // into TableDef::columns
};

IndexShape ShapeOf(const TableDef& def, const RealIndex& index) {
  IndexShape s;
  for (const IndexColumn& ic : index.columns) {
    for (size_t i = 0; i < def.columns.size(); ++i) {
      const Column& c = def.columns[i];
      if (c.number != ic.column_number) continue;
      KeyColumn k;
      k.type = c.type();
      k.ascending = ic.ascending;
      k.sort_order = c.sort_order;
      k.scale = c.scale;
      s.columns.push_back(k);
      s.positions.push_back(i);
    }
  }
  return s;
}

Result<Bytes> KeyOf(const IndexShape& s, const std::vector<Value>& row) {
  std::vector<Value> v;
  for (size_t p : s.positions) v.push_back(row[p]);
  return EncodeKey(s.columns, v);
}

TEST_P(IndexFixtureTest, EntriesReencodeFromRowsAndLookupsMatchScans) {
  size_t indexes = 0;
  for (uint32_t tdef : IndexedTables()) {
    TableRows t;
    ASSERT_NO_FATAL_FAILURE(ReadRows(tdef, &t));
    for (const RealIndex& index : t.def.real_indexes) {
      SCOPED_TRACE("table page " + std::to_string(tdef) + ", real index " + std::to_string(index.number));
      const IndexShape shape = ShapeOf(t.def, index);
      ASSERT_EQ(shape.columns.size(), index.columns.size());
      const IndexTree tree = Tree(index.first_page);
      auto entries = ReadAllEntries(tree);
      ASSERT_TRUE(entries.ok()) << entries.status().message();
      ++indexes;

      // Each entry names a live row whose values encode to the entry's key.
      std::set<IndexRowId> seen;
      for (const IndexEntry& e : *entries) {
        auto row = t.rows.find(e.row);
        ASSERT_NE(row, t.rows.end()) << "entry points at missing row " << e.row.page << "/" << int(e.row.row);
        auto key = KeyOf(shape, row->second);
        ASSERT_TRUE(key.ok()) << key.status().message();
        EXPECT_EQ(Hex(*key), Hex(e.key)) << "row " << e.row.page << "/" << int(e.row.row);
        seen.insert(e.row);
      }
      // Every row is in the index, except all-Null keys of an ignore-nulls index.
      for (const auto& [id, values] : t.rows) {
        if (seen.count(id)) continue;
        bool all_null = true;
        for (size_t p : shape.positions) all_null = all_null && values[p].is_null();
        auto key = KeyOf(shape, values);
        EXPECT_TRUE(index.ignore_nulls() && all_null) << "row " << id.page << "/" << int(id.row) << " missing, key "
                                                      << (key.ok() ? Hex(*key) : key.status().message())
                                                      << " flags " << int(index.flags);
      }

      // Equality lookups find exactly the rows a scan finds.
      std::map<Bytes, std::set<IndexRowId>> by_key;
      for (const IndexEntry& e : *entries) by_key[e.key].insert(e.row);
      for (const auto& [key, rows] : by_key) {
        IndexCursor probe(tree);
        auto found = FindEqual(tree, key);
        ASSERT_TRUE(found.ok()) << found.status().message();
        EXPECT_EQ(std::set<IndexRowId>(found->begin(), found->end()), rows) << Hex(key);
      }
      // Ranges between keys of the index, both bound kinds.
      if (entries->size() >= 3) {
        const Bytes lo = (*entries)[entries->size() / 3].key;
        const Bytes hi = (*entries)[2 * entries->size() / 3].key;
        for (bool inclusive : {true, false}) {
          std::vector<IndexRowId> expect;
          for (const IndexEntry& e : *entries) {
            const bool above = inclusive ? e.key >= lo : e.key > lo;
            const bool below = inclusive ? e.key <= hi : e.key < hi;
            if (above && below) expect.push_back(e.row);
          }
          auto found = FindRange(tree, KeyBound{lo, inclusive}, KeyBound{hi, inclusive});
          ASSERT_TRUE(found.ok()) << found.status().message();
          EXPECT_EQ(*found, expect);
        }
      }
    }
  }
  if (indexes == 0) GTEST_SKIP() << "no indexes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IndexFixtureTest, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace jet
