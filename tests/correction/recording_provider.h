// A provider for tests: records every open and every command text, and fails
// where a test asks it to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "correction/provider.h"

namespace correction::testing {

inline constexpr char kRecordingProviderName[] = "Telvo.Recording.Test";

class RecordingProvider : public Provider {
 public:
  // Registers itself under kRecordingProviderName; unregisters on destruction.
  RecordingProvider();
  ~RecordingProvider() override;

  std::unique_ptr<ProviderSession> Open(const std::string& data_source, ConnectMode mode,
                                        int timeout_seconds) override;

  // Opens fail while this is set, or while `require_file` names a missing file.
  bool fail_open = false;
  bool require_file = false;
  // Execute fails for a command text that holds this text.
  std::u16string fail_when_contains = u"FAIL";
  // Rows each successful Execute reports as changed.
  long rows = 0;
  // Called on each Execute before it returns (tests inject faults here).
  std::function<void(const std::u16string&)> on_execute;

  std::vector<std::string> open_attempts;  // data sources, in order
  int sessions_opened = 0;
  int sessions_closed = 0;
  int idles = 0;  // sessions told that no command follows soon
  std::vector<ConnectMode> modes;
  std::vector<std::u16string> executed;    // command texts, in order
  std::vector<size_t> parameter_counts;
};

// "Provider=<recording>;Data Source=<data_source>"
std::string RecordingConnectionString(const std::string& data_source = "/nonexistent/test.mdb");

}  // namespace correction::testing
