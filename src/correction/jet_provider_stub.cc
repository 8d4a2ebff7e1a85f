// Stands in for the Access engine's provider while this build has none:
// every open fails with a message that says so, so each update line ends as
// a "Fejl: " line, as with a missing database. Nothing is ever written.
#include <memory>
#include <string>

#include "correction/data_source.h"
#include "correction/jet_provider.h"

namespace correction {

namespace {

class UnavailableJetProvider : public Provider {
 public:
  std::unique_ptr<ProviderSession> Open(const std::string& data_source, ConnectMode,
                                        int) override {
    throw DatabaseError("Cannot open \"" + data_source + "\" (" + ResolveDataSource(data_source) +
                        "): the Access database engine is not available in this build");
  }
};

}  // namespace

Provider& JetProvider() {
  static UnavailableJetProvider provider;
  return provider;
}

}  // namespace correction
