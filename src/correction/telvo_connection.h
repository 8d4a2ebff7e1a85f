// The settings of ADOConnection1 in the main window's definition, shared with
// the companion so both reach the same database the same way.
#pragma once

#include "correction/ado.h"

namespace correction {

inline constexpr char kTelvoConnectionString[] =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Telvo\\Ardelin.mdb;Persist Security Info=False";

// ConnectionString and Provider as above, LoginPrompt off, Mode share-deny-none;
// the rest stays at the defaults (KeepConnection on, time-outs 15 s and 30 s).
// Leaves the connection closed.
void ConfigureTelvoConnection(TADOConnection& connection);

}  // namespace correction
