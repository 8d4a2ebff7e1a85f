// The parts of an OLE DB connection string: "Key=Value;Key=Value". Keys are matched
// case-insensitively; a value holding ';' or a leading/trailing space is
// written in double (or single) quotes, a quote inside doubled.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace correction {

class ConnectionProperties {
 public:
  ConnectionProperties() = default;
  // Throws DatabaseError when a quoted value is not closed.
  static ConnectionProperties Parse(const std::string& text);

  std::optional<std::string> Get(const std::string& key) const;
  // Replaces the value of `key`, or appends it.
  void Set(const std::string& key, const std::string& value);
  std::string ToString() const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace correction
