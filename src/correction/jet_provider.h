// The provider behind "Microsoft.Jet.OLEDB.4.0": the Access file engine.
#pragma once

#include "correction/provider.h"

namespace correction {

inline constexpr char kJetProviderName[] = "Microsoft.Jet.OLEDB.4.0";

// The process's one Jet provider. Defined by jet_provider_stub.cc until the
// engine's provider takes its place.
Provider& JetProvider();

}  // namespace correction
