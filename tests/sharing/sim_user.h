// The simulated Jet user (jet_user_main.cc) as a child process the tests
// talk to line by line.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace sharing {

class SimUser {
 public:
  SimUser() {
    // A helper that has quit must not take the test down with it.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char* argv[] = {const_cast<char*>(TELVO_JET_USER_PATH), nullptr};
    if (posix_spawn(&pid_, TELVO_JET_USER_PATH, &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~SimUser() {
    if (pid_ > 0) {
      if (to_) std::fputs("quit\n", to_), std::fflush(to_);
      int st;
      waitpid(pid_, &st, 0);
    }
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
  }
  SimUser(const SimUser&) = delete;
  SimUser& operator=(const SimUser&) = delete;

  // Sends one command, returns its answer line.
  std::string Ask(const std::string& command) {
    if (!to_ || !from_) return "<no helper>";
    std::fputs((command + "\n").c_str(), to_);
    std::fflush(to_);
    char buf[1024];
    if (!std::fgets(buf, sizeof buf, from_)) return "<helper gone>";
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Dies at once, holding whatever it holds.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace sharing
