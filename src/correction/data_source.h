// Where a data source written as a Windows path lives on this machine: in the
// user's Wine prefix, so the database is shared with Windows programs run
// under Wine. See docs/correction-file.md.
#pragma once

#include <string>

namespace correction {

// An absolute POSIX path is returned as it is. "X:\a\b" becomes
// <prefix>/dosdevices/x:/a/b, or <prefix>/drive_x/a/b when the dosdevices
// entry is absent; '\' (and '/', as on Windows) separate components, and a
// component whose exact name is absent takes the name of an entry that
// matches it case-insensitively. Components that match nothing are kept as
// written, so an error names the path that was looked for. Anything else is
// returned unchanged.
std::string ResolveDataSource(const std::string& data_source, const std::string& wine_prefix);

// The same with the user's prefix: $WINEPREFIX, or ~/.wine.
std::string ResolveDataSource(const std::string& data_source);

std::string DefaultWinePrefix();

}  // namespace correction
