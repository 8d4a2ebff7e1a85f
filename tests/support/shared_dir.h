// The reference folder: Access-written databases (fixtures/access) beside the
// repository, not in it (README.md, "Tests"). TELVO_SHARED_DIR in the
// environment names another folder; without the fixtures, tests that need
// them skip, and ./test counts those skips (TELVO_SKIP_LOG).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace telvo_test {

inline std::string SharedDir() {
  const char* env = std::getenv("TELVO_SHARED_DIR");
  return env && *env ? env : TELVO_SHARED_DIR;
}

inline bool HaveFixtures() {
  std::error_code ec;
  return std::filesystem::is_directory(SharedDir() + "/fixtures/access", ec);
}

// The skip message; also one line in $TELVO_SKIP_LOG, which ./test counts.
inline std::string NoteMissingFixtures() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "?";
  if (const char* log = std::getenv("TELVO_SKIP_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", name.c_str());
      std::fclose(f);
    }
  }
  return "needs the reference databases in " + SharedDir() +
         "/fixtures/access (absent; set TELVO_SHARED_DIR to their folder)";
}

}  // namespace telvo_test

// At the start of a test (or its SetUp) that reads the reference databases.
#define TELVO_NEEDS_FIXTURES()                  \
  if (!::telvo_test::HaveFixtures()) GTEST_SKIP() << ::telvo_test::NoteMissingFixtures()
