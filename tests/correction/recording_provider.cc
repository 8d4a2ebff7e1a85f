#include "recording_provider.h"

#include <unistd.h>

namespace correction::testing {

namespace {

class RecordingSession : public ProviderSession {
 public:
  explicit RecordingSession(RecordingProvider& p) : p_(p) {}
  ~RecordingSession() override { ++p_.sessions_closed; }
  long Execute(const std::u16string& command_text, size_t parameter_count, int) override {
    p_.executed.push_back(command_text);
    p_.parameter_counts.push_back(parameter_count);
    if (p_.on_execute) p_.on_execute(command_text);
    if (!p_.fail_when_contains.empty() &&
        command_text.find(p_.fail_when_contains) != std::u16string::npos) {
      throw DatabaseError("Syntax error in UPDATE statement.");
    }
    return p_.rows;
  }
  void Idle() override { ++p_.idles; }

 private:
  RecordingProvider& p_;
};

}  // namespace

RecordingProvider::RecordingProvider() { RegisterProvider(kRecordingProviderName, this); }
RecordingProvider::~RecordingProvider() { RegisterProvider(kRecordingProviderName, nullptr); }

std::unique_ptr<ProviderSession> RecordingProvider::Open(const std::string& data_source,
                                                         ConnectMode mode, int) {
  open_attempts.push_back(data_source);
  modes.push_back(mode);
  if (fail_open) throw DatabaseError("Could not find file '" + data_source + "'.");
  if (require_file && ::access(data_source.c_str(), F_OK) != 0) {
    throw DatabaseError("Could not find file '" + data_source + "'.");
  }
  ++sessions_opened;
  return std::make_unique<RecordingSession>(*this);
}

std::string RecordingConnectionString(const std::string& data_source) {
  return std::string("Provider=") + kRecordingProviderName + ";Data Source=" + data_source +
         ";Persist Security Info=False";
}

}  // namespace correction::testing
