#include "correction/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace correction {
namespace {

using testing::ScratchDir;

std::vector<std::string> ReadAll(const std::string& path) {
  LineReader reader(path);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, SplitsAsTheRulesSay) {
  ScratchDir dir;
  const LineCase& c = GetParam();
  EXPECT_EQ(ReadAll(dir.Write("f.txt", c.bytes)), c.lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Bytes, LineRulesTest,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"Lf", "a\nb\n", {"a", "b"}},
        LineCase{"CrLfSameAsLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"NoTrailingLineEnd", "a\nupdate b", {"a", "update b"}},
        LineCase{"BlankLines", "\n\r\n\n", {"", "", ""}},
        LineCase{"LoneCrDropped", "upd\rate\n", {"update"}},
        LineCase{"CrCrLf", "a\r\r\nb", {"a", "b"}},
        LineCase{"CrAtEnd", "a\r", {"a"}},
        LineCase{"SpacesKept", "  update x\t \n", {"  update x\t "}},
        LineCase{"CtrlZStartsLine", "a\nb\n\x1A" "update c\nupdate d\n", {"a", "b"}},
        LineCase{"CtrlZFirstByte", "\x1A" "a\n", {}},
        LineCase{"CtrlZInsideLine", "ab\x1A" "cd\nef\n", {"ab", "ef"}},
        LineCase{"CtrlZInsideThenLast", "ab\x1A" "cd", {"ab"}},
        LineCase{"CtrlZInSkippedRest", "ab\x1A" "c\x1A" "d\nef\n", {"ab"}},
        LineCase{"CtrlZInsideSkipsCr", "ab\x1A\r\nef", {"ab", "ef"}},
        LineCase{"NulAndHighBytes", "a\0b\x80\xff\xe6\n"s, {"a\0b\x80\xff\xe6"s}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(LineReaderTest, LinesLongerThanTheBufferAndLineEndsAcrossItsEdge) {
  ScratchDir dir;
  // The 64 KiB read buffer's edge falls before, inside and after the CR LF.
  for (size_t len : {size_t{65535}, size_t{65536}, size_t{200000}}) {
    std::string line(len, 'x');
    std::vector<std::string> lines = ReadAll(dir.Write("long.txt", line + "\r\nupdate\r\n"));
    ASSERT_EQ(lines.size(), 2u) << len;
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(lines[1], "update");
  }
  // A Ctrl-Z that starts the second buffer still ends the file.
  std::string line(65535, 'x');
  EXPECT_EQ(ReadAll(dir.Write("z.txt", line + "\n\x1A" "update\n")), std::vector<std::string>{line});
}

TEST(LineReaderTest, CountsBytesIncludingLineEnds) {
  ScratchDir dir;
  LineReader reader(dir.Write("f.txt", "ab\r\ncd\n"));
  EXPECT_EQ(reader.file_size(), 7u);
  reader.ReadLine();
  EXPECT_EQ(reader.bytes_read(), 4u);
  reader.ReadLine();
  EXPECT_EQ(reader.bytes_read(), 7u);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReaderTest, OpenFailuresThrowWithThePath) {
  ScratchDir dir;
  std::string missing = (dir.path() / "missing.txt").string();
  for (const std::string& path : {missing, dir.path().string()}) {
    try {
      LineReader reader(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const CorrectionFileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(LineReaderTest, ReadFailureThrows) {
  // /proc/self/mem opens but its first page is unmapped: the read fails.
  LineReader reader("/proc/self/mem");
  EXPECT_THROW(reader.AtEnd(), CorrectionFileError);
}

// A child process holds a write lock on the file, as a writer would.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);  // else our own copy keeps the read below from ending
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock;
      std::memset(&lock, 0, sizeof lock);
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    locked_ = ok == 'y';
  }
  ~WriteLockHolder() {
    ::close(release_fd_);  // the child's read returns and it exits
    int status;
    ::waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_;
  int release_fd_;
  bool locked_ = false;
};

TEST(LineReaderTest, RefusesAFileAnotherProcessHoldsForWriting) {
  ScratchDir dir;
  std::string path = dir.Write("f.txt", "update a\n");
  {
    WriteLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    try {
      LineReader reader(path);
      ADD_FAILURE() << "opened a write-locked file";
    } catch (const CorrectionFileError& e) {
      EXPECT_NE(std::string(e.what()).find("open for writing"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadAll(path), std::vector<std::string>{"update a"});
}

TEST(LineReaderTest, HoldsASharedLockThatKeepsWritersOut) {
  ScratchDir dir;
  std::string path = dir.Write("f.txt", "update a\n");
  auto writer_can_lock = [&] {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool ok = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    ::close(fd);
    return ok;
  };
  {
    LineReader reader(path);
    EXPECT_FALSE(writer_can_lock());
    EXPECT_NO_THROW(LineReader(path).ReadLine());  // other readers are welcome
  }
  EXPECT_TRUE(writer_can_lock());
}

}  // namespace
}  // namespace correction
