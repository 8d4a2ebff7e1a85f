#include "cli/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

void ProgressLine::Update(const std::string& file, uint64_t line, uint64_t bytes_read,
                          uint64_t file_size) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now - start_ < kQuietFor || (shown_ && now - last_draw_ < kRedrawEvery)) return;
  last_draw_ = now;
  unsigned percent = file_size == 0 ? 100 : static_cast<unsigned>(bytes_read * 100 / file_size);
  std::fprintf(stderr, "\r%s: line %llu (%u%%)\033[K", file.c_str(),
               static_cast<unsigned long long>(line), percent);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace cli
