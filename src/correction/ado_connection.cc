// TADOConnection: the connection string names a provider and a data source;
// the session opens on first use and stays open (KeepConnection).
#include <string>

#include "correction/ado.h"
#include "correction/connection_properties.h"
#include "correction/provider.h"

namespace correction {

TADOConnection::TADOConnection() = default;
TADOConnection::~TADOConnection() = default;

bool TADOConnection::Connected() const { return session_ != nullptr; }

void TADOConnection::Open() {
  if (session_) return;
  ++open_attempts_;
  ConnectionProperties props = ConnectionProperties::Parse(ConnectionString);
  std::string provider_name = props.Get("Provider").value_or(Provider);
  if (provider_name.empty()) {
    throw DatabaseError("Provider cannot be found: the connection string names no provider");
  }
  correction::Provider* provider = FindProvider(provider_name);
  if (provider == nullptr) {
    throw DatabaseError("Provider \"" + provider_name +
                        "\" cannot be found. It may not be properly installed.");
  }
  std::string data_source = props.Get("Data Source").value_or("");
  // Until Open returns a session the connection stays closed, so the next use
  // tries again.
  std::unique_ptr<ProviderSession> session = provider->Open(data_source, Mode, ConnectionTimeout);
  if (!session) throw DatabaseError("Provider \"" + provider_name + "\" returned no session");
  if (in_transaction_) session->BeginTransaction();
  session_ = std::move(session);
}

void TADOConnection::BeginTrans() {
  if (in_transaction_) return;
  if (session_) session_->BeginTransaction();
  in_transaction_ = true;
}

void TADOConnection::RollbackTrans() {
  if (!in_transaction_) return;
  in_transaction_ = false;
  if (session_) session_->RollbackTransaction();
}

void TADOConnection::Close() { session_.reset(); }

void TADOConnection::Idle() {
  if (session_) session_->Idle();
}

ProviderSession& TADOConnection::Session() {
  Open();
  return *session_;
}

}  // namespace correction
