// Running the independent tools (mdbtools) and our own programs from tests.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace telvo_test {

// Runs `cmd` through the shell under LC_ALL=C.UTF-8 (mdbtools prints UTF-8
// only then) and returns its standard output, with "#failed" appended when
// it could not start or exited non-zero, so a comparison shows the failure.
inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(("LC_ALL=C.UTF-8 " + cmd).c_str(), "r");
  if (!p) return "#popen failed";
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) out += "#failed";
  return out;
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
