// Where the Access-written fixtures are, and scratch copies of them for
// tests that change bytes. Fixtures are read in place and never written.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/shared_dir.h"

namespace jet::testing {

inline std::string FixtureDir() { return telvo_test::SharedDir() + "/fixtures/access"; }
inline std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

// Every .mdb fixture, sorted; the password-protected one only when asked.
// Without the reference folder one name that is no fixture, so the tests
// made per fixture are there to skip.
inline std::vector<std::string> FixtureNames(bool with_password = false) {
  std::vector<std::string> out;
  if (!telvo_test::HaveFixtures()) return {"missing.mdb"};
  for (const auto& e : std::filesystem::directory_iterator(FixtureDir())) {
    std::string n = e.path().filename().string();
    if (e.path().extension() != ".mdb") continue;
    if (!with_password && n == "jet4-password.mdb") continue;
    out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A per-process scratch folder under the system temp dir.
inline std::string ScratchDir() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("jet-read-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

// A copy of fixture `name` with no write bits, named after `tag`: read-only
// to the engine for any user, root included, whatever the fixtures' own
// permissions (a downloaded folder is writable).
inline std::string ReadOnlyCopy(const std::string& name, const std::string& tag) {
  namespace fs = std::filesystem;
  fs::path to = fs::path(ScratchDir()) / (tag + "-" + name);
  fs::remove(to);
  fs::copy_file(Fixture(name), to);
  fs::permissions(to, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  return to.string();
}

}  // namespace jet::testing
