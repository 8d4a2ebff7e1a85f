#include "correction/provider.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace correction {

namespace {

std::string Fold(const std::string& name) {
  std::string out = name;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::map<std::string, Provider*>& Registry() {
  static std::map<std::string, Provider*> registry;
  return registry;
}

}  // namespace

void RegisterProvider(const std::string& name, Provider* provider) {
  if (provider == nullptr) {
    Registry().erase(Fold(name));
  } else {
    Registry()[Fold(name)] = provider;
  }
}

Provider* FindProvider(const std::string& name) {
  auto it = Registry().find(Fold(name));
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace correction
