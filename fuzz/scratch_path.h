// Per-process scratch files for the fuzz targets, in /dev/shm when there is
// one. They (and a journal beside them) go when the fuzzer exits, so bounded
// runs leave nothing behind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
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

// The whole file in one read: the targets compare files byte for byte after
// every statement, and a stream iterator spent most of a run doing that.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
  }
  ::close(fd);
  return out;
}

// Replaces the file's contents with `bytes`.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace fuzz
