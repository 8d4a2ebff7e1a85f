#include "correction/builtin_providers.h"

#include "correction/jet_provider.h"

namespace correction {

void RegisterBuiltinProviders() { RegisterProvider(kJetProviderName, &JetProvider()); }

}  // namespace correction
