#include "correction/run.h"

#include "correction/ado.h"
#include "correction/cp1252.h"
#include "correction/line_reader.h"
#include "correction/update_line.h"

namespace correction {

void RunCorrectionFile(const std::optional<std::string>& path, Pane& ok_memo, Pane& fejl_memo,
                       TADOQuery& ret_q, RunObserver* observer) {
  if (!path) return;  // the dialog was cancelled
  // However the run ends, the database is left tidy: the window keeps its
  // connection open between runs.
  struct Idle {
    TADOQuery& q;
    ~Idle() {
      if (q.Connection) q.Connection->Idle();
    }
  } idle{ret_q};
  // A failure to open or read leaves the run; what ran before stays applied.
  LineReader reader(*path);
  uint64_t line_number = 0;
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine();
    ++line_number;
    if (observer) observer->OnLine(line_number, reader.bytes_read(), reader.file_size());
    if (!IsUpdateLine(line)) continue;

    std::u16string text = Cp1252ToUtf16(line);
    ret_q.Close();
    ret_q.SQL().Clear();
    ret_q.SQL().Add(text);
    // The outcome line does not look at rows affected: a statement that
    // changes no row ran. Reports and summaries show them.
    bool executed = false;
    long rows = 0;
    std::string message;
    auto start = std::chrono::steady_clock::now();
    try {
      rows = ret_q.ExecSQL();
      executed = true;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown error";
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (executed) {
      ok_memo.AddLine(u"OK: " + text);
    } else {
      fejl_memo.AddLine(u"Fejl: " + text);
      if (observer) observer->OnStatementFailed(line_number, message);
    }
    if (observer) {
      observer->OnStatement({line_number, executed, executed ? rows : 0, std::move(message),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)});
    }
  }
  reader.Close();
}

}  // namespace correction
