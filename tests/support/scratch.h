// Writable copies of the Access-written fixtures for tests that change a
// file; the fixtures themselves are read in place and never written.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include "support/shared_dir.h"

namespace telvo_test {

// A fresh copy of fixture `name` in a folder of this process named after
// `tag`, writable (the fixtures are read-only, and a read-only copy would
// open read-only).
inline std::string ScratchCopy(const std::string& name, const std::string& tag) {
  namespace fs = std::filesystem;
  static int n = 0;
  fs::path dir = fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path to = dir / (std::to_string(++n) + "-" + name);
  fs::copy_file(fs::path(telvo_test::SharedDir()) / "fixtures/access" / name, to,
                fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  return to.string();
}

}  // namespace telvo_test
