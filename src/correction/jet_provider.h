// The provider behind "Microsoft.Jet.OLEDB.4.0": the Access file engine.
#pragma once

#include "correction/provider.h"

namespace correction {

inline constexpr char kJetProviderName[] = "Microsoft.Jet.OLEDB.4.0";

// The process's one Jet provider: our Access file engine (jet_provider.cc).
Provider& JetProvider();

}  // namespace correction
