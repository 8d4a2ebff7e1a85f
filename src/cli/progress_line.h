// The companion's progress indicator: one line on standard error, redrawn in
// place, shown only when standard error is a terminal and the run has lasted
// more than a second, so logs and pipes never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // On standard error, when it is a terminal.
  ProgressLine();
  // On `out` when `enabled`, with `now` as the clock (tests).
  ProgressLine(bool enabled, std::FILE* out, std::function<Clock::time_point()> now);

  // Redraws "<file>: line N (P%)" when due.
  void Update(const std::string& file, uint64_t line, uint64_t bytes_read, uint64_t file_size);
  // Removes the line so other output starts at column 0; call before writing anything.
  void Clear();

 private:
  bool enabled_;
  std::FILE* out_;
  std::function<Clock::time_point()> now_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
};

}  // namespace cli
