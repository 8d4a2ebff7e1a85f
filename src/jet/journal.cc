#include "jet/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "jet/io_fault.h"

namespace jet {
namespace {

constexpr char kMagic[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kHeaderSize = 32;  // magic, page size, reserved, original size, nonce

void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }
uint32_t Get32(const uint8_t* p) { uint32_t v = 0; for (int i = 3; i >= 0; --i) v = v << 8 | p[i]; return v; }
uint64_t Get64(const uint8_t* p) { uint64_t v = 0; for (int i = 7; i >= 0; --i) v = v << 8 | p[i]; return v; }

// FNV-1a over the nonce, page number and bytes: a record torn by a crash, or
// left from an earlier journal, fails it.
uint64_t Checksum(uint64_t nonce, uint32_t page, std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](uint8_t b) { h ^= b; h *= 1099511628211ULL; };
  for (int i = 0; i < 8; ++i) mix(uint8_t(nonce >> (8 * i)));
  for (int i = 0; i < 4; ++i) mix(uint8_t(page >> (8 * i)));
  for (uint8_t b : bytes) mix(b);
  return h;
}

Status Errno(const std::string& what) {
  return Status::IOError(fmt::format("{}: {}", what, std::strerror(errno)));
}

Status WriteAll(int fd, const uint8_t* p, size_t n, uint64_t off, const std::string& what) {
  while (n > 0) {
    if (IoFaultNow()) return Errno(what);
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0) {
      if (errno == EINTR) continue;
      return Errno(what);
    }
    p += w;
    n -= static_cast<size_t>(w);
    off += static_cast<uint64_t>(w);
  }
  return Status::OK();
}

Status SyncFd(int fd, const std::string& what) {
  if (IoFaultNow() || ::fdatasync(fd) != 0) return Errno(what);
  return Status::OK();
}

Status SyncDirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Errno("open folder " + dir);
  Status s = (IoFaultNow() || ::fsync(dfd) != 0) ? Errno("sync folder " + dir) : Status::OK();
  ::close(dfd);
  return s;
}

}  // namespace

std::string Journal::PathFor(const std::string& db_path) { return db_path + "-journal"; }

Journal::Journal(std::string path, int fd, uint32_t page_size, uint64_t original_size,
                 uint64_t nonce)
    : path_(std::move(path)), fd_(fd), page_size_(page_size), original_size_(original_size),
      nonce_(nonce), write_offset_(kHeaderSize) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<Journal>> Journal::Begin(const std::string& db_path, uint32_t page_size,
                                                uint64_t original_size) {
  std::string path = PathFor(db_path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Errno("create journal " + path);
  std::random_device rd;
  uint64_t nonce = (uint64_t(rd()) << 32) ^ rd();
  std::unique_ptr<Journal> j(new Journal(path, fd, page_size, original_size, nonce));
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  Put32(header + 8, page_size);
  Put64(header + 16, original_size);
  Put64(header + 24, nonce);
  JET_RETURN_IF_ERROR(WriteAll(fd, header, kHeaderSize, 0, "write journal " + path));
  j->synced_ = false;
  return j;
}

bool Journal::NeedsSaving(uint32_t page) const {
  return uint64_t(page) * page_size_ < original_size_ && !Saved(page);
}

Status Journal::Save(uint32_t page, std::span<const uint8_t> original) {
  if (original.size() != page_size_) return Status::InvalidArgument("journal: wrong page size");
  if (Saved(page)) return Status::OK();
  std::vector<uint8_t> rec(4 + page_size_ + 8);
  Put32(rec.data(), page);
  std::memcpy(rec.data() + 4, original.data(), page_size_);
  Put64(rec.data() + 4 + page_size_, Checksum(nonce_, page, original));
  JET_RETURN_IF_ERROR(WriteAll(fd_, rec.data(), rec.size(), write_offset_, "write journal " + path_));
  write_offset_ += rec.size();
  saved_.insert(page);
  synced_ = false;
  return Status::OK();
}

Status Journal::Sync() {
  if (synced_) return Status::OK();
  JET_RETURN_IF_ERROR(SyncFd(fd_, "sync journal " + path_));
  // The first sync also makes the journal's name durable in its folder.
  if (!dir_synced_) JET_RETURN_IF_ERROR(SyncDirOf(path_));
  dir_synced_ = true;
  synced_ = true;
  return Status::OK();
}

Status Journal::Commit() {
  ::close(fd_);
  fd_ = -1;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return Errno("remove journal " + path_);
  return Status::OK();
}

Status Journal::Rollback(int db_fd) {
  // Nothing saved can have reached the database unsynced (Sync comes first),
  // but replaying unsynced records is harmless: they hold the original bytes.
  Status s = Replay(path_, fd_, db_fd, page_size_);
  ::close(fd_);
  fd_ = -1;
  return s;
}

Status Journal::Replay(const std::string& path, int jfd, int db_fd, uint32_t page_size) {
  struct stat st;
  if (::fstat(jfd, &st) != 0) return Errno("stat journal " + path);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t header[kHeaderSize];
  bool valid = size >= kHeaderSize && ::pread(jfd, header, kHeaderSize, 0) == ssize_t(kHeaderSize) &&
               std::memcmp(header, kMagic, 8) == 0;
  if (valid && Get32(header + 8) != page_size)
    return Status::Corrupt(fmt::format("journal {} is for page size {}, database has {}", path,
                                       Get32(header + 8), page_size));
  if (valid) {
    uint64_t original_size = Get64(header + 16);
    uint64_t nonce = Get64(header + 24);
    std::vector<uint8_t> rec(4 + page_size + 8);
    for (uint64_t off = kHeaderSize; off + rec.size() <= size; off += rec.size()) {
      if (::pread(jfd, rec.data(), rec.size(), static_cast<off_t>(off)) != ssize_t(rec.size()))
        return Errno("read journal " + path);
      uint32_t page = Get32(rec.data());
      std::span<const uint8_t> bytes(rec.data() + 4, page_size);
      if (Get64(rec.data() + 4 + page_size) != Checksum(nonce, page, bytes)) break;  // torn tail
      JET_RETURN_IF_ERROR(WriteAll(db_fd, bytes.data(), page_size, uint64_t(page) * page_size,
                                   "roll back database page"));
    }
    if (IoFaultNow() || ::ftruncate(db_fd, static_cast<off_t>(original_size)) != 0)
      return Errno("roll back database size");
    JET_RETURN_IF_ERROR(SyncFd(db_fd, "sync database after rollback"));
  }
  // A journal without a whole header was never synced, so the database was
  // never touched under it.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Errno("remove journal " + path);
  return Status::OK();
}

Status Journal::RecoverIfHot(const std::string& db_path, int db_fd, uint32_t page_size) {
  std::string path = PathFor(db_path);
  int jfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) {
    if (errno == ENOENT) return Status::OK();
    return Errno("open journal " + path);
  }
  Status s = Replay(path, jfd, db_fd, page_size);
  ::close(jfd);
  return s;
}

}  // namespace jet
