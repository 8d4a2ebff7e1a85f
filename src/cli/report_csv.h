// `--report FILE`: one CSV row (RFC 4180, UTF-8, CR LF) per executed line,
// columns file,line,outcome,rows,message,ms. Each row is flushed as it is
// written, so a killed run leaves the rows so far.
#pragma once

#include <cstdio>
#include <string>

#include "correction/run.h"

namespace cli {

class ReportCsv {
 public:
  ReportCsv() = default;
  ~ReportCsv();
  ReportCsv(const ReportCsv&) = delete;
  ReportCsv& operator=(const ReportCsv&) = delete;

  // Creates (or empties) `path` and writes the header line; false with
  // errno set when it cannot.
  bool Open(const std::string& path);
  bool is_open() const { return out_ != nullptr; }
  // One row for `outcome`, a line of the correction file `file`; false once
  // a write failed.
  bool Add(const std::string& file, const correction::StatementOutcome& outcome);
  // Closes the file; false when anything could not be written.
  bool Close();

 private:
  std::FILE* out_ = nullptr;
  bool failed_ = false;
};

}  // namespace cli
