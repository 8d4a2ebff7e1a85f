// Rollback journal and write lock: a statement's page writes are undone
// exactly, after a failure, a crash or an injected I/O error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "jet/file_lock.h"
#include "jet/io_fault.h"
#include "jet/journal.h"

namespace jet {
namespace {

constexpr uint32_t kPage = 4096;
namespace fs = std::filesystem;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::path("journal-test-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_ = (dir_ / "db.mdb").string();
    std::mt19937 rng(7);
    original_.resize(8 * kPage);
    for (auto& b : original_) b = uint8_t(rng());
    std::ofstream(db_, std::ios::binary).write(reinterpret_cast<const char*>(original_.data()),
                                               std::streamsize(original_.size()));
    fd_ = ::open(db_.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    InjectIoFault(0);
    ::close(fd_);
    fs::remove_all(dir_);
  }
  std::vector<uint8_t> Contents() {
    std::ifstream in(db_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<uint8_t> Page(uint32_t n) {
    return {original_.begin() + n * kPage, original_.begin() + (n + 1) * kPage};
  }
  // One statement's worth of writes: changes pages 1 and 5, appends page 8.
  Status Statement(Journal& j) {
    std::vector<uint8_t> junk(kPage, 0xAB);
    for (uint32_t p : {1u, 5u}) JET_RETURN_IF_ERROR(j.Save(p, Page(p)));
    JET_RETURN_IF_ERROR(j.Sync());
    for (uint32_t p : {1u, 5u, 8u}) {
      if (IoFaultNow() || ::pwrite(fd_, junk.data(), kPage, off_t(p) * kPage) != ssize_t(kPage))
        return Status::IOError("write");
    }
    return Status::OK();
  }

  fs::path dir_;
  std::string db_;
  int fd_ = -1;
  std::vector<uint8_t> original_;
};

TEST_F(JournalTest, RollbackRestoresBytesAndSize) {
  auto j = Journal::Begin(db_, kPage, original_.size());
  ASSERT_TRUE(j.ok()) << j.status().message();
  ASSERT_TRUE(Statement(**j).ok());
  EXPECT_NE(Contents(), original_);
  ASSERT_TRUE((*j)->Rollback(fd_).ok());
  EXPECT_EQ(Contents(), original_);
  EXPECT_FALSE(fs::exists(Journal::PathFor(db_)));
}

TEST_F(JournalTest, CommitKeepsChangesAndRemovesJournal) {
  auto j = Journal::Begin(db_, kPage, original_.size());
  ASSERT_TRUE(Statement(**j).ok());
  ASSERT_TRUE((*j)->Commit().ok());
  EXPECT_FALSE(fs::exists(Journal::PathFor(db_)));
  ASSERT_TRUE(Journal::RecoverIfHot(db_, fd_, kPage).ok());
  EXPECT_EQ(Contents().size(), 9 * kPage);
}

TEST_F(JournalTest, PagesPastTheOriginalEndNeedNoSaving) {
  auto j = Journal::Begin(db_, kPage, original_.size());
  EXPECT_TRUE((*j)->NeedsSaving(7));
  EXPECT_FALSE((*j)->NeedsSaving(8));
  ASSERT_TRUE((*j)->Save(7, Page(7)).ok());
  EXPECT_FALSE((*j)->NeedsSaving(7));
}

TEST_F(JournalTest, HotJournalOfKilledProcessIsRolledBack) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto j = Journal::Begin(db_, kPage, original_.size());
    if (!j.ok() || !Statement(**j).ok()) ::_exit(1);
    ::_exit(0);  // dies mid-statement: no commit, no rollback
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Contents(), original_);
  ASSERT_TRUE(fs::exists(Journal::PathFor(db_)));
  ASSERT_TRUE(Journal::RecoverIfHot(db_, fd_, kPage).ok());
  EXPECT_EQ(Contents(), original_);
  EXPECT_FALSE(fs::exists(Journal::PathFor(db_)));
}

TEST_F(JournalTest, TornTailAndForeignJournalsAreHandled) {
  {  // a record torn by the crash is ignored; the whole ones are replayed
    auto j = Journal::Begin(db_, kPage, original_.size());
    ASSERT_TRUE(Statement(**j).ok());
    std::ofstream(Journal::PathFor(db_), std::ios::binary | std::ios::app) << "half a record";
    ASSERT_TRUE(Journal::RecoverIfHot(db_, fd_, kPage).ok());
    EXPECT_EQ(Contents(), original_);
  }
  {  // a journal without a whole header never covered a database write
    std::ofstream(Journal::PathFor(db_), std::ios::binary) << "TLVJ";
    ASSERT_TRUE(Journal::RecoverIfHot(db_, fd_, kPage).ok());
    EXPECT_EQ(Contents(), original_);
    EXPECT_FALSE(fs::exists(Journal::PathFor(db_)));
  }
  {  // a journal for another page size is not replayed blindly
    auto j = Journal::Begin(db_, 2048, original_.size());
    ASSERT_TRUE((*j)->Sync().ok());
    EXPECT_EQ(Journal::RecoverIfHot(db_, fd_, kPage).code(), Status::Code::kCorrupt);
    fs::remove(Journal::PathFor(db_));
  }
}

TEST_F(JournalTest, InjectedFaultAtEveryWriteAndSyncRollsBack) {
  // Count the operations of one clean statement, then fail each one in turn.
  {
    InjectIoFault(0);
    auto j = Journal::Begin(db_, kPage, original_.size());
    ASSERT_TRUE(Statement(**j).ok());
    ASSERT_TRUE((*j)->Rollback(fd_).ok());
  }
  long ops = 0;
  {
    InjectIoFault(-1);  // count only
    auto j = Journal::Begin(db_, kPage, original_.size());
    ASSERT_TRUE(Statement(**j).ok());
    ops = IoOperationsCounted();
    InjectIoFault(0);
    ASSERT_TRUE((*j)->Rollback(fd_).ok());
  }
  ASSERT_GT(ops, 3);
  for (long n = 1; n <= ops; ++n) {
    InjectIoFault(n);
    auto j = Journal::Begin(db_, kPage, original_.size());
    Status s = j.ok() ? Statement(**j) : j.status();
    EXPECT_FALSE(s.ok()) << "operation " << n;
    InjectIoFault(0);
    if (j.ok()) ASSERT_TRUE((*j)->Rollback(fd_).ok());
    ASSERT_EQ(Contents(), original_) << "operation " << n;
  }
}

TEST(WriteLockTest, SecondProcessWaitsThenGetsBusy) {
  std::string path = (fs::temp_directory_path() / ("lock-" + std::to_string(::getpid()))).string();
  std::ofstream(path) << "x";
  int fd = ::open(path.c_str(), O_RDWR);
  auto lock = WriteLock::Acquire(fd, std::chrono::milliseconds(100));
  ASSERT_TRUE(lock.ok());
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    int cfd = ::open(path.c_str(), O_RDWR);
    auto busy = WriteLock::Acquire(cfd, std::chrono::milliseconds(50));
    char c = busy.ok() ? 'L' : (busy.status().code() == Status::Code::kBusy ? 'B' : 'E');
    (void)!::write(to_parent[1], &c, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);  // wait until the parent released
    ::usleep(50000);
    auto again = WriteLock::Acquire(cfd, std::chrono::seconds(5));
    ::_exit(again.ok() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  EXPECT_EQ(c, 'B');
  lock->Release();
  (void)!::write(to_child[1], "g", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(fd);
  fs::remove(path);
}

}  // namespace
}  // namespace jet
