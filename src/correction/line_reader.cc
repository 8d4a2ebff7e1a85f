#include "correction/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace correction {

namespace {
constexpr int kLf = 0x0A;
constexpr int kCr = 0x0D;
constexpr int kCtrlZ = 0x1A;

// Makes room in a full line. A line never holds more than the rest of the
// file (`unread`, 0 when unknown), so a long line gets room for all of it at
// once: growing by doubling would copy it each time and hold the old and the
// new buffer together, twice its size at the peak. Room never written costs
// no memory. A file that grows meanwhile falls back to doubling.
void Grow(std::string& line, uint64_t unread, size_t long_line) {
  size_t want = line.capacity() < 4096 ? 4096 : line.capacity() * 2;
  if (unread > 0 && (line.size() >= long_line || unread < want - line.size())) {
    try {
      line.reserve(line.size() + static_cast<size_t>(unread));
      return;
    } catch (const std::bad_alloc&) {
      // more than the address space allows: grow step by step
    }
  }
  line.reserve(want);
}
}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail("Cannot open", errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    Close();
    Fail("Cannot open", err);
  }
  if (S_ISDIR(st.st_mode)) {
    Close();
    Fail("Cannot open", EISDIR);
  }
  if (S_ISREG(st.st_mode)) {
    file_size_ = static_cast<uint64_t>(st.st_size);
    // An open file description lock rather than a POSIX record lock: it
    // belongs to this open file, not the process, so no other descriptor of
    // ours can drop it by closing.
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      int err = errno;
      Close();
      if (err == EAGAIN || err == EACCES) {
        throw CorrectionFileError("Cannot open \"" + path_ +
                                  "\": another program holds it open for writing");
      }
      Fail("Cannot lock", err);
    }
  }
}

LineReader::~LineReader() { Close(); }

void LineReader::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor of the description drops the lock
    fd_ = -1;
  }
}

void LineReader::Fail(const char* what, int err) const {
  throw CorrectionFileError(std::string(what) + " \"" + path_ + "\": " + std::strerror(err));
}

void LineReader::Fill() {
  if (fd_ < 0) throw CorrectionFileError("Cannot read \"" + path_ + "\": the file is closed");
  for (;;) {
    ssize_t n = ::read(fd_, buf_, kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", errno);
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    if (n == 0) eof_ = true;
    return;
  }
}

int LineReader::Peek() {
  if (pos_ < len_) return buf_[pos_];
  if (eof_) return -1;
  Fill();
  return pos_ < len_ ? buf_[pos_] : -1;
}

bool LineReader::AtEnd() {
  if (ended_) return true;
  int c = Peek();
  if (c == kCtrlZ) ended_ = true;  // never read past it
  return c < 0 || ended_;
}

std::string LineReader::ReadLine() {
  std::string line;
  for (;;) {
    int c = Peek();
    if (c < 0) return line;
    Take();
    if (c == kLf) return line;
    if (c == kCr) {
      if (Peek() == kLf) {
        Take();
        return line;
      }
      continue;  // a lone CR is dropped and the line goes on
    }
    if (c == kCtrlZ) break;
    if (line.size() == line.capacity())
      Grow(line, file_size_ > consumed_ ? file_size_ - consumed_ + 1 : 0, kBufferSize);
    line.push_back(static_cast<char>(c));
  }
  // A Ctrl-Z inside the line: skip the rest of the physical line; a further
  // Ctrl-Z in that rest ends the file.
  for (;;) {
    int c = Peek();
    if (c < 0) return line;
    if (c == kCtrlZ) {
      ended_ = true;
      return line;
    }
    Take();
    if (c == kLf) return line;
  }
}

}  // namespace correction
