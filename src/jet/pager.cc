#include "jet/pager.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

namespace jet {
namespace {

std::string Errno(const std::string& what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

bool FolderWritable(const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  return access(dirname(copy.data()), W_OK) == 0;
}

// pread until n bytes or end of file; returns bytes read or -1.
ssize_t ReadFully(int fd, uint8_t* out, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, out + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

Result<std::unique_ptr<Pager>> Pager::Open(const std::string& path, OpenMode mode,
                                           PagerOptions options) {
  std::unique_ptr<Pager> p(new Pager());
  p->path_ = path;
  p->capacity_ = options.cache_pages < 8 ? 8 : options.cache_pages;
  // A shared open falls back to read-only when we could not write anyway:
  // the database (or the folder its lock file would live in) is read-only.
  // No write bit at all counts as read-only even for root, who may write
  // anyway: it is how a read-only file attribute arrives on this side.
  struct stat pre;
  bool no_write_bits = stat(path.c_str(), &pre) == 0 && (pre.st_mode & 0222) == 0;
  bool want_write = mode == OpenMode::kShared && !no_write_bits &&
                    access(path.c_str(), W_OK) == 0 && FolderWritable(path);
  p->read_only_ = !want_write;
  p->fd_ = open(path.c_str(), (want_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (p->fd_ < 0) {
    if (errno == ENOENT) return Status::NotFound(Errno("cannot open", path));
    if (errno == EACCES || errno == EPERM) return Status::Permission(Errno("cannot open", path));
    return Status::IOError(Errno("cannot open", path));
  }
  struct stat st;
  if (fstat(p->fd_, &st) != 0) return Status::IOError(Errno("cannot stat", path));
  if (!S_ISREG(st.st_mode)) return Status::InvalidArgument(path + " is not a regular file");
  uint8_t head[0x15];
  ssize_t n = ReadFully(p->fd_, head, sizeof head, 0);
  if (n < 0) return Status::IOError(Errno("cannot read", path));
  if (n < static_cast<ssize_t>(sizeof head)) {
    return Status::Corrupt(fmt::format("{}: file of {} bytes is too short to be a database", path,
                                       static_cast<long long>(st.st_size)));
  }
  p->version_byte_ = head[0x14];
  p->page_size_ = p->version_byte_ == 0 ? 2048 : 4096;
  JET_RETURN_IF_ERROR(p->StatFile(&p->stamp_));
  p->page_count_ = static_cast<uint32_t>(
      std::min<uint64_t>(p->stamp_.size / p->page_size_, UINT32_MAX));
  if (p->page_count_ == 0) {
    return Status::Corrupt(fmt::format("{}: file is shorter than one page", path));
  }
  return p;
}

Pager::~Pager() {
  if (fd_ >= 0) close(fd_);
}

Status Pager::StatFile(Stamp* out) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Status::IOError(Errno("cannot stat", path_));
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->inode = static_cast<uint64_t>(st.st_ino);
  return Status::OK();
}

void Pager::DropCache() {
  lru_.clear();
  index_.clear();
}

Result<bool> Pager::Revalidate() {
  Stamp now;
  JET_RETURN_IF_ERROR(StatFile(&now));
  if (now == stamp_) return false;
  stamp_ = now;
  page_count_ = static_cast<uint32_t>(std::min<uint64_t>(now.size / page_size_, UINT32_MAX));
  DropCache();
  ++generation_;
  return true;
}

Result<PageRef> Pager::Get(uint32_t page_number) {
  auto it = index_.find(page_number);
  if (it != index_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return *it->second;
  }
  if (page_number >= page_count_) {
    return Status::Corrupt(fmt::format("page {} is past the end of the file ({} pages)",
                                       page_number, page_count_));
  }
  std::vector<uint8_t> buf(page_size_);
  off_t offset = static_cast<off_t>(page_number) * page_size_;
  ssize_t n = ReadFully(fd_, buf.data(), page_size_, offset);
  if (n < 0) return Status::IOError(Errno(fmt::format("cannot read page {} of", page_number), path_));
  ++reads_;
  if (static_cast<size_t>(n) < page_size_) {
    // The file shrank under us; what we knew of it is stale.
    return Status::Corrupt(fmt::format("page {} is past the end of the file", page_number));
  }
  auto page = std::make_shared<const Page>(page_number, std::move(buf));
  lru_.push_front(page);
  index_[page_number] = lru_.begin();
  if (lru_.size() > capacity_) {
    index_.erase(lru_.back()->number());
    lru_.pop_back();
  }
  return PageRef(page);
}

}  // namespace jet
