// The companion's progress indicator: one line on standard error, redrawn in
// place, shown only when standard error is a terminal and the run has lasted
// more than a second, so logs and pipes never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ProgressLine {
 public:
  ProgressLine();
  // Redraws "<file>: line N (P%)" when due.
  void Update(const std::string& file, uint64_t line, uint64_t bytes_read, uint64_t file_size);
  // Removes the line so other output starts at column 0; call before writing anything.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
};

}  // namespace cli
