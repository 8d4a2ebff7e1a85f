// A fresh file of random pages for each test, in a folder of its own: what
// tests of the pager and the journal work on, below tables and rows.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace jet {

class RandomFileTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPage = 4096;

  // `pages` random pages from `seed`, with a Jet 4 version byte so that a
  // pager opens them as 4096-byte pages.
  void MakeFile(const std::string& tag, uint32_t pages, unsigned seed) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() /
           fs::path(tag + "-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_ = (dir_ / "db.mdb").string();
    std::mt19937 rng(seed);
    original_.resize(size_t(pages) * kPage);
    for (auto& b : original_) b = uint8_t(rng());
    original_[0x14] = 1;
    std::ofstream(db_, std::ios::binary).write(reinterpret_cast<const char*>(original_.data()),
                                               std::streamsize(original_.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<uint8_t> Contents() const {
    std::ifstream in(db_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir_;
  std::string db_;
  std::vector<uint8_t> original_;
};

}  // namespace jet
