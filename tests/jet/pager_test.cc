// Pager::Edit: a page changed in place must still be journaled first, must
// never change bytes someone else holds, and must survive the early flush
// of a big statement.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/pager.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kPage = 4096;

class PagerEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::path("pager-test-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "db.mdb").string();
    std::mt19937 rng(11);
    original_.resize(6 * kPage);
    for (auto& b : original_) b = uint8_t(rng());
    original_[0x14] = 1;  // a Jet 4 version byte: 4096-byte pages
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(original_.data()),
                                                 std::streamsize(original_.size()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Pager> Open(size_t dirty_pages) {
    PagerOptions o;
    o.dirty_pages = dirty_pages;
    auto p = Pager::Open(path_, OpenMode::kShared, o);
    EXPECT_TRUE(p.ok()) << p.status().message();
    return p.ok() ? std::move(*p) : nullptr;
  }
  std::vector<uint8_t> Contents() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
  std::string path_;
  std::vector<uint8_t> original_;
};

// Edits of pages 1..4, each page edited twice, with a dirty limit of one so
// that pages reach the file mid-statement and are made dirty again.
TEST_F(PagerEditTest, EditsCommitOrRollBackWhole) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    auto pager = Open(1);
    ASSERT_TRUE(pager->BeginStatement().ok());
    std::vector<uint8_t> expected = original_;
    for (int round = 0; round < 2; ++round) {
      for (uint32_t n = 1; n <= 4; ++n) {
        auto bytes = pager->Edit(n);
        ASSERT_TRUE(bytes.ok()) << bytes.status().message();
        const uint8_t v = uint8_t(0x10 * round + n);
        std::memset(*bytes + 100, v, 8);
        std::memset(expected.data() + n * kPage + 100, v, 8);
        auto seen = pager->Get(n);
        ASSERT_TRUE(seen.ok());
        EXPECT_EQ((*seen)->bytes()[100], v);
      }
    }
    if (!commit) {
      ASSERT_TRUE(pager->Rollback().ok());
      EXPECT_EQ(Contents(), original_);
      continue;
    }
    ASSERT_TRUE(pager->Commit().ok());
    EXPECT_EQ(Contents(), expected);
    original_ = expected;
  }
}

// A page someone holds keeps its bytes: the edit goes to a copy.
TEST_F(PagerEditTest, HeldPagesAreNotChanged) {
  auto pager = Open(4096);
  ASSERT_TRUE(pager->BeginStatement().ok());
  auto first = pager->Edit(2);
  ASSERT_TRUE(first.ok());
  (*first)[0x200] = 0xA1;
  auto held = pager->Get(2);
  ASSERT_TRUE(held.ok());
  auto second = pager->Edit(2);
  ASSERT_TRUE(second.ok());
  (*second)[0x200] = 0xB2;
  EXPECT_EQ((*held)->bytes()[0x200], 0xA1);
  auto now = pager->Get(2);
  ASSERT_TRUE(now.ok());
  EXPECT_EQ((*now)->bytes()[0x200], 0xB2);
  ASSERT_TRUE(pager->Commit().ok());
  EXPECT_EQ(Contents()[2 * kPage + 0x200], 0xB2);
}

}  // namespace
}  // namespace jet
