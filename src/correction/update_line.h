// Which correction lines are executed.
#pragma once

#include <string_view>

namespace correction {

// True when the line holds the six bytes "update" anywhere, byte for byte and
// case-sensitively: "UPDATE" and "Update" are not update lines, a comment
// that mentions "update" is.
bool IsUpdateLine(std::string_view line);

}  // namespace correction
