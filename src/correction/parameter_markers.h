// The parameter-marker rule the query applies to its text (ParamCheck on);
// see docs/correction-file.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace correction {

struct MarkedCommand {
  std::u16string command_text;           // markers replaced by '?', "::" by ':'
  std::vector<std::u16string> parameters;  // marker names without the colon, in order
};

// Outside quoted literals (' " `), a colon not followed by another colon
// starts a marker that runs to the next space, comma, semicolon, closing
// parenthesis, CR, LF or the end of the text; the marker becomes a parameter
// and a '?'. A doubled colon outside literals becomes one colon. Inside a
// literal, which ends at the next quote of the same kind, nothing changes.
MarkedCommand ParseParameterMarkers(std::u16string_view sql);

}  // namespace correction
