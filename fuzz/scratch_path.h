// Per-process scratch files for the fuzz targets, in /dev/shm when there is
// one. They (and a journal beside them) go when the fuzzer exits, so bounded
// runs leave nothing behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string>& ScratchFiles() {
  static std::vector<std::string> files;
  return files;
}

inline std::string ScratchPath(const std::string& suffix) {
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string path = dir + "/telvo-fuzz-" + std::to_string(getpid()) + suffix;
  if (ScratchFiles().empty()) {
    std::atexit([] {
      for (const std::string& p : ScratchFiles()) {
        std::remove(p.c_str());
        std::remove((p + "-journal").c_str());
      }
    });
  }
  ScratchFiles().push_back(path);
  return path;
}

}  // namespace fuzz
