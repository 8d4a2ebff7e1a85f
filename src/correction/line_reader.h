// Reads a correction file line by line with the line rules of
// docs/correction-file.md. Streaming: it holds one line and a fixed buffer,
// whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "correction/correction_file_error.h"

namespace correction {

class LineReader {
 public:
  // Opens `path` read-only and takes a shared lock on the whole file, so that
  // cooperating writers wait until the run is over. Throws CorrectionFileError
  // when the file can't be opened, is a folder, or another process holds a
  // write lock on it.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True at the end of the file or at a Ctrl-Z that starts a line. Throws
  // CorrectionFileError when the read fails.
  bool AtEnd();
  // The next line without its line end. Call only when !AtEnd(). Throws
  // CorrectionFileError when the read fails.
  std::string ReadLine();
  // Releases the lock and the file; the destructor does it too.
  void Close();

  uint64_t bytes_read() const { return consumed_; }
  uint64_t file_size() const { return file_size_; }

 private:
  // The next byte without taking it, or -1 at the end of the file.
  int Peek();
  void Take() { ++pos_; ++consumed_; }
  void Fill();
  [[noreturn]] void Fail(const char* what, int err) const;

  std::string path_;
  int fd_ = -1;
  uint64_t file_size_ = 0;
  uint64_t consumed_ = 0;
  bool ended_ = false;  // a Ctrl-Z ended the file
  bool eof_ = false;    // the OS reported the end
  static constexpr size_t kBufferSize = 64 * 1024;
  unsigned char buf_[kBufferSize];
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace correction
