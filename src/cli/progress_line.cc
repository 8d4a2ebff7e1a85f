#include "cli/progress_line.h"

#include <unistd.h>

namespace cli {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

ProgressLine::ProgressLine()
    : ProgressLine(::isatty(STDERR_FILENO) == 1, stderr, [] { return Clock::now(); }) {}

ProgressLine::ProgressLine(bool enabled, std::FILE* out, std::function<Clock::time_point()> now)
    : enabled_(enabled), out_(out), now_(std::move(now)), start_(now_()) {}

void ProgressLine::Update(const std::string& file, uint64_t line, uint64_t bytes_read,
                          uint64_t file_size) {
  if (!enabled_) return;
  Clock::time_point now = now_();
  if (now - start_ <= kQuietFor || (shown_ && now - last_draw_ < kRedrawEvery)) return;
  last_draw_ = now;
  unsigned percent = file_size == 0 ? 100 : static_cast<unsigned>(bytes_read * 100 / file_size);
  std::fprintf(out_, "\r%s: line %llu (%u%%)\033[K", file.c_str(),
               static_cast<unsigned long long>(line), percent);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace cli
