// Where the run records outcome lines: the window's memos, or the companion's stdout.
#pragma once

#include <string>

namespace correction {

class Pane {
 public:
  virtual ~Pane() = default;
  // Appends `line` as one new last line (TMemo.Lines.Add).
  virtual void AddLine(const std::u16string& line) = 0;
};

}  // namespace correction
