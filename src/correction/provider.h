// The narrow interface between the connection component and a database engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "correction/ado.h"

namespace correction {

// One open data source. Failures throw DatabaseError with the provider's message.
class ProviderSession {
 public:
  virtual ~ProviderSession() = default;
  // Executes one command text; `parameter_count` parameters were found and none
  // has a value. Returns rows affected.
  virtual long Execute(const std::u16string& command_text, size_t parameter_count,
                       int timeout_seconds) = 0;
  // No command follows soon (a run ended): the engine may tidy up what it
  // keeps between commands. Never throws; a failure is left for the next command.
  virtual void Idle() {}
  // The dry run: the commands that follow keep their effects only until
  // RollbackTransaction, which undoes them all; meanwhile no one else sees
  // or makes changes. Throws DatabaseError when the engine cannot.
  virtual void BeginTransaction() {
    throw DatabaseError("this provider cannot run statements without keeping their changes");
  }
  virtual void RollbackTransaction() {}
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Opens `data_source` (as written in the connection string) in `mode`.
  virtual std::unique_ptr<ProviderSession> Open(const std::string& data_source, ConnectMode mode,
                                                int timeout_seconds) = 0;
};

// Providers by name (case-insensitive), e.g. "Microsoft.Jet.OLEDB.4.0". The
// registry does not own them; tests register recording providers.
void RegisterProvider(const std::string& name, Provider* provider);
Provider* FindProvider(const std::string& name);

}  // namespace correction
