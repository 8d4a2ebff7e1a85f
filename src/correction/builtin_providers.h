// The providers this program carries. The window and the companion call
// RegisterBuiltinProviders() once at start, before the first open.
#pragma once

namespace correction {

// Registers "Microsoft.Jet.OLEDB.4.0". Calling it again changes nothing.
void RegisterBuiltinProviders();

}  // namespace correction
