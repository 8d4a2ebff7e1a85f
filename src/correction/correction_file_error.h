// The correction file could not be opened or read. It leaves the run (and the
// window's handler); see docs/correction-file.md.
#pragma once

#include <stdexcept>

namespace correction {

class CorrectionFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace correction
