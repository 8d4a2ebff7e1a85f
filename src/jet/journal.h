// Rollback journal: before a database page is overwritten, its original bytes
// are appended here and synced, so a statement that fails or a process that
// dies mid-write can be rolled back to the exact bytes it started from.
// Byte format and protocol: docs/journal.md.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>

#include "jet/status.h"

namespace jet {

class Journal {
 public:
  // The journal of a database lives beside it, named "<db>-journal".
  static std::string PathFor(const std::string& db_path);

  // Starts a journal for one statement: `original_size` is the database's size
  // before the statement, restored on rollback.
  static Result<std::unique_ptr<Journal>> Begin(const std::string& db_path, uint32_t page_size,
                                                uint64_t original_size);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // True when the original of `page` is already saved (pages are saved once).
  bool Saved(uint32_t page) const { return saved_.count(page) != 0; }
  // Pages at or past the original end need no saving: rollback truncates them away.
  bool NeedsSaving(uint32_t page) const;
  // Appends the original bytes of `page`; durable only after Sync().
  Status Save(uint32_t page, std::span<const uint8_t> original);
  // Makes every saved page durable. Call before overwriting any saved page.
  Status Sync();
  // Ends the statement: the database is synced by the caller first; removing the
  // journal is the commit point.
  Status Commit();
  // Writes every saved original back into `db_fd`, restores the size, syncs,
  // then removes the journal.
  Status Rollback(int db_fd);

  // Rolls back a journal left behind by a process that died mid-statement.
  // Call with the database's write lock held, before reading anything. No
  // journal (or an empty one) is not an error.
  static Status RecoverIfHot(const std::string& db_path, int db_fd, uint32_t page_size);

 private:
  Journal(std::string path, int fd, uint32_t page_size, uint64_t original_size, uint64_t nonce);
  static Status Replay(const std::string& path, int journal_fd, int db_fd, uint32_t page_size);

  std::string path_;
  int fd_;
  uint32_t page_size_;
  uint64_t original_size_;
  uint64_t nonce_;
  uint64_t write_offset_;
  bool synced_ = true;
  bool dir_synced_ = false;
  std::unordered_set<uint32_t> saved_;
};

}  // namespace jet
