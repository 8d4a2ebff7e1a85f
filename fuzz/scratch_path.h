// Per-process scratch files for the fuzz targets, in /dev/shm when there is
// one. They (and a journal beside them) go when the fuzzer exits, so bounded
// runs leave nothing behind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Whole files in as few calls as possible, into buffers that are kept: the
// write targets compare and restore files of up to 3 MB several times per
// input, and fresh buffers (zeroed, then faulted in under ASan) cost more
// than the work itself.
inline bool ReadFileInto(const std::string& path, std::vector<uint8_t>* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
  }
  ::close(fd);
  return ok;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  ReadFileInto(path, &out);
  return out;
}

// Whether the file holds exactly `bytes`, compared a block at a time.
inline bool FileEquals(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == bytes.size();
  static thread_local std::vector<uint8_t> block(1 << 16);
  for (size_t at = 0; same && at < bytes.size();) {
    const ssize_t n = ::pread(fd, block.data(), std::min(block.size(), bytes.size() - at), static_cast<off_t>(at));
    if (n <= 0 || std::memcmp(block.data(), bytes.data() + at, static_cast<size_t>(n)) != 0) same = false;
    at += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return same;
}

// Makes the file hold exactly `bytes`, writing only the blocks that differ:
// consecutive inputs mostly differ in a few pages, and rewriting a whole
// file frees and faults in every page of it again.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  struct stat st;
  if (::fstat(fd, &st) != 0) abort();
  const size_t old_size = static_cast<size_t>(st.st_size);
  static thread_local std::vector<uint8_t> block(1 << 16);
  for (size_t at = 0; at < bytes.size();) {
    const size_t len = std::min(block.size(), bytes.size() - at);
    bool same = false;
    if (at < old_size) {
      const ssize_t n = ::pread(fd, block.data(), len, static_cast<off_t>(at));
      same = n == static_cast<ssize_t>(len) && std::memcmp(block.data(), bytes.data() + at, len) == 0;
    }
    if (!same && ::pwrite(fd, bytes.data() + at, len, static_cast<off_t>(at)) != static_cast<ssize_t>(len)) abort();
    at += len;
  }
  if (old_size != bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) abort();
  ::close(fd);
}

}  // namespace fuzz
