#include "correction/update_line.h"

namespace correction {

bool IsUpdateLine(std::string_view line) { return line.find("update") != std::string_view::npos; }

}  // namespace correction
