// The correction run: reads a correction file, executes each update line
// through RetQ and records "OK: " or "Fejl: " plus the line in a pane.
// Line rules and code page: docs/correction-file.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "correction/correction_file_error.h"
#include "correction/pane.h"

namespace correction {

class TADOQuery;

// One executed statement, for reports and summaries.
struct StatementOutcome {
  uint64_t line_number = 0;
  bool ok = false;
  long rows = 0;        // rows the statement changed; 0 when it failed
  std::string message;  // why it failed; empty when OK
  std::chrono::nanoseconds elapsed{0};  // the statement's own time
};

// Optional hooks for callers that show progress or report failures; the
// outcome lines never depend on them.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // After each line read; bytes_read counts line ends too.
  virtual void OnLine(uint64_t line_number, uint64_t bytes_read, uint64_t file_size) {}
  // After a statement failed; `message` is the dropped error message.
  virtual void OnStatementFailed(uint64_t line_number, const std::string& message) {}
  // After every executed statement, its outcome line already recorded.
  virtual void OnStatement(const StatementOutcome& outcome) {}
};

// `path` is the open dialog's answer: nullopt when cancelled. A correction file
// that can't be opened or read throws CorrectionFileError out of the run; lines
// already recorded stay recorded.
void RunCorrectionFile(const std::optional<std::string>& path, Pane& ok_memo, Pane& fejl_memo,
                       TADOQuery& ret_q, RunObserver* observer = nullptr);

}  // namespace correction
