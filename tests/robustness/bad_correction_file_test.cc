// Hostile correction files, through the run itself (with a recording
// provider) and through the built companion: garbage, a 200 MB line,
// undefined Windows-1252 bytes, NULs, a folder, a file another process holds
// a write lock on, a file that shrinks or vanishes while it is read. Each
// ends with outcome lines or a file error, never a crash, and memory follows
// the longest line, not more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "child.h"
#include "correction/ado.h"
#include "correction/run.h"
#include "recording_provider.h"
#include "scratch_dir.h"

extern char** environ;

namespace robustness {
namespace {

namespace fs = std::filesystem;
using correction::CorrectionFileError;
using correction::testing::RecordingConnectionString;
using correction::testing::RecordingProvider;
using correction::testing::ScratchDir;
using Lines = std::vector<std::u16string>;

class RecordingPane : public correction::Pane {
 public:
  void AddLine(const std::u16string& line) override { lines.push_back(line); }
  Lines lines;
};

// Every outcome line is one update line behind its prefix; one outcome per
// executed statement.
void ExpectOutcomesMatch(const RecordingProvider& provider, const RecordingPane& ok,
                         const RecordingPane& fejl) {
  // Statements can also fail before they reach the provider (a marker
  // without a value), so there may be more outcomes than executions.
  EXPECT_GE(ok.lines.size() + fejl.lines.size(), provider.executed.size());
  for (const auto& l : ok.lines) {
    EXPECT_EQ(l.rfind(u"OK: ", 0), 0u);
    EXPECT_NE(l.find(u"update"), std::u16string::npos);
  }
  for (const auto& l : fejl.lines) {
    EXPECT_EQ(l.rfind(u"Fejl: ", 0), 0u);
    EXPECT_NE(l.find(u"update"), std::u16string::npos);
  }
  for (const auto& c : provider.executed) {
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.substr(c.size() - 2), u"\r\n");
  }
}

class RunFileTest : public ::testing::Test {
 protected:
  RunFileTest() {
    connection.ConnectionString = RecordingConnectionString((dir.path() / "db.mdb").string());
    query.Connection = &connection;
  }
  void Run(const std::string& path) { correction::RunCorrectionFile(path, ok, fejl, query); }

  ScratchDir dir;
  RecordingProvider provider;
  correction::TADOConnection connection;
  correction::TADOQuery query;
  RecordingPane ok, fejl;
};

// Random bytes weighted towards what the reader and the run look at.
std::string Garbage(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  std::string out;
  static const char* pieces[] = {"update", "\r\n", "\n", "\r", "\x1a", std::string("\0", 1).c_str(),
                                 ":", "::", "'", "\"", "`", "FAIL", "\x81\x8d\x8f\x90\x9d", "\xff"};
  while (out.size() < size) {
    if (rng() % 4 == 0) {
      unsigned k = rng() % std::size(pieces);
      out += k == 5 ? std::string(1, '\0') : std::string(pieces[k]);
    } else {
      out += static_cast<char>(rng());
    }
  }
  return out;
}

TEST_F(RunFileTest, BinaryGarbageGivesOutcomeLinesOnly) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    provider.executed.clear();
    ok.lines.clear();
    fejl.lines.clear();
    Run(dir.Write("garbage" + std::to_string(seed), Garbage(seed, 1 << 20)));
    EXPECT_FALSE(provider.executed.empty()) << seed;
    ExpectOutcomesMatch(provider, ok, fejl);
  }
}

// A literal with its NULs: the whole array but the terminator.
template <size_t N>
std::string Bytes(const char (&s)[N]) { return std::string(s, N - 1); }
template <size_t N>
std::u16string Text(const char16_t (&s)[N]) { return std::u16string(s, N - 1); }

TEST_F(RunFileTest, UndefinedCodePageBytesAndNulsReachStatementAndPaneUnchanged) {
  Run(dir.Write("c.txt", Bytes("update T set a='\x81\x8d\x8f\x90\x9d' where b='x\0y'\r\n"
                               "upd\0ate FAIL\0\r\n")));
  ASSERT_EQ(provider.executed.size(), 1u);  // NUL splits "upd" and "ate": not an update line
  EXPECT_EQ(provider.executed[0], Text(u"update T set a='\u0081\u008d\u008f\u0090\u009d' where b='x\0y'\r\n"));
  ASSERT_EQ(ok.lines.size(), 1u);
  EXPECT_EQ(ok.lines[0], Text(u"OK: update T set a='\u0081\u008d\u008f\u0090\u009d' where b='x\0y'"));
}

TEST_F(RunFileTest, AFolderIsAFileError) {
  fs::create_directories(dir.path() / "folder");
  EXPECT_THROW(Run((dir.path() / "folder").string()), CorrectionFileError);
  EXPECT_TRUE(provider.executed.empty());
  EXPECT_TRUE(ok.lines.empty() && fejl.lines.empty());
}

// Another process takes a write lock on `path` and holds it until the
// returned pipe is closed; it has the lock once this returns.
struct LockHolder {
  pid_t pid = -1;
  int release_fd = -1;
  ~LockHolder() {
    if (release_fd >= 0) ::close(release_fd);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};
void HoldWriteLock(const std::string& path, LockHolder& h) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    char c = (fd >= 0 && ::fcntl(fd, F_SETLK, &lk) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  h.pid = pid;
  h.release_fd = release[1];
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, 'y') << "the helper process could not lock " << path;
}

TEST_F(RunFileTest, AFileLockedForWritingByAnotherProcessIsAFileError) {
  std::string path = dir.Write("locked.txt", "update a\r\n");
  LockHolder holder;
  HoldWriteLock(path, holder);
  EXPECT_THROW(Run(path), CorrectionFileError);
  EXPECT_TRUE(provider.executed.empty());
}

// A file larger than the reader's buffer, so most of it is read after the
// first statement.
std::string ManyUpdateLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "update T set a = " + std::to_string(i) + " where padding = 'xxxxxxxxxxxx'\r\n";
  return s;
}

TEST_F(RunFileTest, AFileThatShrinksMidRunEndsTheRunCleanly) {
  const int total = 20000;
  std::string path = dir.Write("shrinks.txt", ManyUpdateLines(total));
  bool cut = false;
  provider.on_execute = [&](const std::u16string&) {
    if (!cut) fs::resize_file(path, 10), cut = true;
  };
  try {
    Run(path);
  } catch (const CorrectionFileError&) {
    // A read error is an acceptable way to end, too.
  }
  EXPECT_LT(provider.executed.size(), static_cast<size_t>(total));
  ExpectOutcomesMatch(provider, ok, fejl);
}

TEST_F(RunFileTest, AFileThatVanishesMidRunIsReadToItsEnd) {
  const int total = 20000;
  std::string path = dir.Write("vanishes.txt", ManyUpdateLines(total));
  provider.on_execute = [&](const std::u16string&) { fs::remove(path); };
  Run(path);  // the open file stays readable after its name is gone
  EXPECT_EQ(provider.executed.size(), static_cast<size_t>(total));
  ExpectOutcomesMatch(provider, ok, fejl);
}

// 200 MB; 50 MB under the sanitizers, which make every byte several times
// slower (the memory bound is per line byte either way).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kHugeLine = 50u << 20;
#else
constexpr size_t kHugeLine = 200u << 20;
#endif

// A 200 MB file that is one line, with "update" at its end when asked.
std::string WriteHugeLine(const fs::path& dir, bool update) {
  std::string path = (dir / (update ? "huge-update.txt" : "huge.txt")).string();
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, 'x');
  for (size_t done = 0; done < kHugeLine; done += block.size()) out << block;
  if (update) out << " update";
  out << "\r\n";
  return path;
}

// Peak memory allowed for a run over a file whose longest line is `line`
// bytes, plus a fixed allowance. A line that is only read is held once
// (grown by doubling); an update line also lives as UTF-16 in the marker
// pass, the query's text, the command text and the pane line, and the
// recording provider keeps one more copy: measured 13 bytes a line byte.
long AllowedKb(size_t line, bool update) {
  return static_cast<long>((line * (update ? 16 : 3) + (256u << 20)) / 1024);
}

TEST(HugeLine, ARunHoldsOneLineAtATime) {
  ScratchDir dir;
  for (bool update : {false, true}) {
    std::string path = WriteHugeLine(dir.path(), update);
    ChildOutcome o = RunInChild(
        [&](const Report& report) {
          RecordingProvider provider;
          correction::TADOConnection connection;
          correction::TADOQuery query;
          connection.ConnectionString = RecordingConnectionString((dir.path() / "db.mdb").string());
          query.Connection = &connection;
          RecordingPane ok, fejl;
          correction::RunCorrectionFile(path, ok, fejl, query);
          report.Write(std::to_string(provider.executed.size()) + " " +
                       std::to_string(ok.lines.size() + fejl.lines.size()) + " " +
                       std::to_string(ok.lines.empty() ? 0 : ok.lines[0].size()));
          return 0;
        },
        300);
    ASSERT_TRUE(o.exited && o.exit_code == 0) << "signal " << o.signal << " exit " << o.exit_code;
    const size_t expected = kHugeLine + 4 + 7;  // "OK: " + the line
    EXPECT_EQ(o.report, update ? "1 1 " + std::to_string(expected) : std::string("0 0 0"));
    EXPECT_LT(o.max_rss_kb, AllowedKb(kHugeLine, update)) << "update line: " << update;
    fs::remove(path);
  }
}

// --- The built companion ---

struct CliOutcome {
  int exit_code = -1;
  int signal = 0;
  std::string out, err;
  long max_rss_kb = 0;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the companion on `args` with an empty Wine prefix of its own, so the
// fixed data source is absent and every update line fails; killed after
// `seconds`. With keep_stdout false, standard output goes to /dev/null.
CliOutcome RunCli(const ScratchDir& dir, std::vector<std::string> args, bool keep_stdout = true,
                  int seconds = 120) {
  args.insert(args.begin(), TELVO_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string prefix = "WINEPREFIX=" + (dir.path() / "wine").string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("WINEPREFIX=", 0) != 0) env.push_back(*e);
  env.push_back(prefix.data());
  env.push_back(nullptr);
  fs::path out = keep_stdout ? dir.path() / "stdout" : fs::path("/dev/null"), err = dir.path() / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CliOutcome o;
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return o;
  }
  int status = 0;
  struct rusage ru {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::wait4(pid, &status, WNOHANG, &ru) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &ru);
      ADD_FAILURE() << "the companion hung";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  o.max_rss_kb = ru.ru_maxrss;
  if (keep_stdout) o.out = Slurp(out);
  o.err = Slurp(err);
  return o;
}

TEST(Companion, BinaryGarbageGivesFejlLinesAndExitOne) {
  ScratchDir dir;
  CliOutcome o = RunCli(dir, {dir.Write("garbage", Garbage(7, 1 << 20))});
  EXPECT_EQ(o.exit_code, 1) << o.err.substr(0, 500);
  std::istringstream lines(o.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // A line may hold its own LF-free garbage, but each outcome starts anew.
    if (line.rfind("Fejl: ", 0) != 0) continue;
    EXPECT_NE(line.find("update"), std::string::npos);
  }
  EXPECT_GT(n, 0);
}

TEST(Companion, CodePageGapsAndNulsAreWrittenAsTheirCharacters) {
  ScratchDir dir;
  CliOutcome o = RunCli(dir, {dir.Write("c.txt", Bytes("update \x81\x9d\0x\r\n"))});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.out, Bytes("Fejl: update \xc2\x81\xc2\x9d\0x\n"));
}

TEST(Companion, FolderAndLockedFileGiveTwoAndTheNextFileStillRuns) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "folder");
  std::string locked = dir.Write("locked.txt", "update a\n");
  std::string good = dir.Write("good.txt", "update b\n");
  LockHolder holder;
  HoldWriteLock(locked, holder);
  CliOutcome o = RunCli(dir, {(dir.path() / "folder").string(), locked, good});
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.out, "Fejl: update b\n");
  EXPECT_NE(o.err.find("folder"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("locked.txt"), std::string::npos) << o.err;
}

TEST(Companion, AHugeLineKeepsMemoryToTheLine) {
  ScratchDir dir;
  std::string path = WriteHugeLine(dir.path(), true);
  CliOutcome o = RunCli(dir, {path}, false, 600);
  EXPECT_EQ(o.exit_code, 1) << o.err.substr(0, 500);
  EXPECT_LT(o.max_rss_kb, AllowedKb(kHugeLine, true));
}

}  // namespace
}  // namespace robustness
