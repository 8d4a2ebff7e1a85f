// TADOQuery: its SQL lines make the command text; with ParamCheck on, setting
// a text scans it for parameter markers and asks the provider about them,
// which opens the connection (a failure there is ignored: only ExecSQL
// reports database failures).
#include "correction/ado.h"
#include "correction/parameter_markers.h"
#include "correction/provider.h"
#include "correction/utf8.h"

namespace correction {

void TStrings::Clear() {
  lines_.clear();
  if (owner_) owner_->TextChanged();
}

void TStrings::Add(const std::u16string& line) {
  lines_.push_back(line);
  if (owner_) owner_->TextChanged();
}

TADOQuery::TADOQuery() { sql_.owner_ = this; }

void TADOQuery::Close() {
  // Never opened as a data set: nothing to close.
}

void TADOQuery::TextChanged() {
  std::u16string text;
  size_t size = 0;
  for (const std::u16string& line : sql_.lines_) size += line.size() + 2;
  text.reserve(size);  // one allocation: a line may be hundreds of megabytes
  for (const std::u16string& line : sql_.lines_) {
    text += line;
    text += u"\r\n";
  }
  if (!ParamCheck) {
    command_text_ = std::move(text);
    parameters_.clear();
    return;
  }
  MarkedCommand marked = ParseParameterMarkers(text);
  command_text_ = std::move(marked.command_text);
  parameters_ = std::move(marked.parameters);
  if (command_text_.empty() || Connection == nullptr) return;
  try {
    Connection->Session();  // the parameter request needs an open connection
  } catch (...) {
    // Ignored by design: ExecSQL opens again and reports the failure.
  }
}

long TADOQuery::ExecSQL() {
  if (Connection == nullptr) throw DatabaseError("Missing Connection or ConnectionString");
  ProviderSession& session = Connection->Session();
  // The program never gives a parameter a value, so a statement with one
  // can't run; refusing here keeps any provider from running it unbound.
  if (!parameters_.empty()) {
    throw DatabaseError("No value given for one or more required parameters: parameter \":" +
                        Utf16ToUtf8(parameters_.front()) + "\" has no value");
  }
  return session.Execute(command_text_, parameters_.size(), CommandTimeout);
}

}  // namespace correction
