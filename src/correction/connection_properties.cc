#include "correction/connection_properties.h"

#include <strings.h>

#include "correction/ado.h"

namespace correction {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

ConnectionProperties ConnectionProperties::Parse(const std::string& text) {
  ConnectionProperties cs;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      // A part without '=' (an empty one between ";;" included) carries nothing.
      if (semi == std::string::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Trim(text.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    std::string value;
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      char q = text[v];
      size_t j = v + 1;
      for (;;) {
        if (j >= text.size()) throw DatabaseError("Connection string: unterminated quoted value for " + key);
        if (text[j] == q) {
          if (j + 1 < text.size() && text[j + 1] == q) {
            value.push_back(q);
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value.push_back(text[j++]);
      }
      size_t next = text.find(';', j);
      i = next == std::string::npos ? text.size() : next + 1;
    } else {
      size_t next = text.find(';', v);
      value = Trim(text.substr(v, (next == std::string::npos ? text.size() : next) - v));
      i = next == std::string::npos ? text.size() : next + 1;
    }
    if (!key.empty()) cs.Set(key, value);
  }
  return cs;
}

std::optional<std::string> ConnectionProperties::Get(const std::string& key) const {
  for (const auto& [k, v] : items_) {
    if (SameKey(k, key)) return v;
  }
  return std::nullopt;
}

void ConnectionProperties::Set(const std::string& key, const std::string& value) {
  for (auto& [k, v] : items_) {
    if (SameKey(k, key)) {
      v = value;
      return;
    }
  }
  items_.emplace_back(key, value);
}

std::string ConnectionProperties::ToString() const {
  std::string out;
  for (const auto& [k, v] : items_) {
    if (!out.empty()) out.push_back(';');
    out += k;
    out.push_back('=');
    bool quote = v.find_first_of(";\"'") != std::string::npos ||
                 (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!quote) {
      out += v;
      continue;
    }
    out.push_back('"');
    for (char c : v) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

}  // namespace correction
