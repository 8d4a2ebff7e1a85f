// Running the independent tools (mdbtools) and our own programs from tests.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace telvo_test {

// Runs `cmd` through the shell under LC_ALL=C.UTF-8 (mdbtools prints UTF-8
// only then) and returns its standard output; *ok is false when it could
// not start or exited non-zero.
inline std::string RunCommand(const std::string& cmd, bool* ok) {
  std::string out;
  FILE* p = popen(("LC_ALL=C.UTF-8 " + cmd).c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *ok = pclose(p) == 0;
  return out;
}

// The same, with "#failed" appended on failure, so a comparison shows it.
inline std::string RunCommand(const std::string& cmd) {
  bool ok = true;
  std::string out = RunCommand(cmd, &ok);
  return ok ? out : out + "#failed";
}

// The lines of `s`, sorted: tables compared whatever their row order.
inline std::vector<std::string> SortedLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace telvo_test
