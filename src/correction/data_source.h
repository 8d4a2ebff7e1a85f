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

// The file a linked table's link names (as Windows stored it) on this
// machine, for the database at `linking_file`: a drive path is resolved as
// a data source is, through `wine_prefix`; a relative path from the linking
// file's folder, component by component in the same case-insensitive way;
// an absolute POSIX path is kept; anything else (a share, "\\server\x")
// is returned unchanged, so it is not found.
std::string ResolveLinkedFile(const std::string& stored, const std::string& linking_file,
                              const std::string& wine_prefix);
std::string ResolveLinkedFile(const std::string& stored, const std::string& linking_file);

}  // namespace correction
