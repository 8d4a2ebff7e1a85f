// UTF-16 <-> UTF-8, for what leaves the program as text: the companion's
// output and error messages.
#pragma once

#include <string>
#include <string_view>

namespace correction {

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// A malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace correction
