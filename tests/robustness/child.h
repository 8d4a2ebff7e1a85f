// Runs a piece of a test in a forked child so that a crash, a hang or a
// runaway allocation is seen by the parent instead of ending the test run.
// The child reports through a pipe; the parent gets its exit, the report and
// its peak memory.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace robustness {

struct ChildOutcome {
  bool exited = false;   // returned normally (else killed by a signal)
  int exit_code = -1;
  int signal = 0;        // SIGALRM: it ran past its time
  std::string report;    // what the child wrote to its report stream
  long max_rss_kb = 0;   // the child's peak resident memory
  bool timed_out() const { return signal == SIGALRM; }
};

// A report stream for the child: writes go straight to the pipe, so the
// parent has everything written before a crash.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  void Write(const std::string& s) const {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

// Forks; the child runs `body` with SIGALRM after `seconds` (the body may
// call alarm() again to reset it per step) and exits with body's value.
inline ChildOutcome RunInChild(const std::function<int(const Report&)>& body, unsigned seconds) {
  ChildOutcome out;
  int fds[2];
  if (::pipe(fds) != 0) return out;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return out;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(seconds);
    int rc = body(Report(fds[1]));
    ::_exit(rc);
  }
  ::close(fds[1]);
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.report.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  out.exited = WIFEXITED(status);
  out.exit_code = out.exited ? WEXITSTATUS(status) : -1;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  out.max_rss_kb = ru.ru_maxrss;
  return out;
}

}  // namespace robustness
