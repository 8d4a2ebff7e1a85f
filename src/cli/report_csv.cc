#include "cli/report_csv.h"

#include <fmt/format.h>

#include "cli/sql_command.h"

namespace cli {

ReportCsv::~ReportCsv() { Close(); }

bool ReportCsv::Open(const std::string& path) {
  out_ = std::fopen(path.c_str(), "wb");
  if (!out_) return false;
  static constexpr char kHeader[] = "file,line,outcome,rows,message,ms\r\n";
  failed_ = std::fputs(kHeader, out_) < 0 || std::fflush(out_) != 0;
  return !failed_;
}

bool ReportCsv::Add(const std::string& file, const correction::StatementOutcome& o) {
  if (!out_ || failed_) return false;
  std::string row = fmt::format("{},{},{},{},{},{:.3f}\r\n", CsvField(file), o.line_number,
                                o.ok ? "OK" : "Fejl", o.ok ? std::to_string(o.rows) : "",
                                CsvField(o.message), o.elapsed.count() / 1e6);
  // Flushed per row: what a killed run did is in the file.
  if (std::fwrite(row.data(), 1, row.size(), out_) != row.size() || std::fflush(out_) != 0) {
    failed_ = true;
  }
  return !failed_;
}

bool ReportCsv::Close() {
  if (!out_) return !failed_;
  if (std::fclose(out_) != 0) failed_ = true;
  out_ = nullptr;
  return !failed_;
}

}  // namespace cli
