#include "correction/telvo_connection.h"

#include "correction/jet_provider.h"

namespace correction {

void ConfigureTelvoConnection(TADOConnection& connection) {
  connection.ConnectionString = kTelvoConnectionString;
  connection.Provider = kJetProviderName;
  connection.LoginPrompt = false;
  connection.Mode = ConnectMode::kShareDenyNone;
}

}  // namespace correction
