/*
 * Checks a one-line terminal progress display by moving a fake clock by hand and comparing the
 * exact bytes written to a temporary file.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cli {
namespace {

using namespace std::chrono_literals;

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLineTest() : out(std::tmpfile()) {}
  ~ProgressLineTest() override { std::fclose(out); }

  ProgressLine Make(bool enabled) {
    // The clock reads `now` through `this` at each call, so a test moves time just by assigning
    // `now`, and the fixture must outlive the returned object.
    return ProgressLine(enabled, out, [this] { return ProgressLine::Clock::time_point(now); });
  }
  std::string Written() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    for (int c; (c = std::fgetc(out)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }

  std::FILE* out;
  ProgressLine::Clock::duration now{};
};

TEST_F(ProgressLineTest, SilentForTheFirstSecondThenRedrawnInPlaceAndCleared) {
  ProgressLine p = Make(true);
  // Exactly one second still counts as silent; the update at 1001 ms is the first one drawn.
  now = 1000ms;
  p.Update("c.txt", 1, 10, 100);
  p.Clear();  // nothing shown, nothing to clear
  EXPECT_EQ(Written(), "");
  now = 1001ms;
  p.Update("c.txt", 5, 50, 100);
  now = 1050ms;
  p.Update("c.txt", 6, 60, 100);  // too soon to redraw
  now = 1200ms;
  p.Update("c.txt", 7, 70, 100);
  p.Clear();
  p.Clear();
  EXPECT_EQ(Written(),
            "\rc.txt: line 5 (50%)\033[K"
            "\rc.txt: line 7 (70%)\033[K"
            "\r\033[K");
}

TEST_F(ProgressLineTest, NothingWhenNotATerminal) {
  ProgressLine p = Make(false);
  now = 5s;
  p.Update("c.txt", 1, 0, 0);
  p.Clear();
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace cli
