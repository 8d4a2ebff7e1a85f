// UTF-16 text helpers shared by the SQL layer: conversions for messages and
// the case folding that Jet's case-insensitive names and comparisons use.
#pragma once

#include <string>
#include <string_view>

namespace sql {

std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

// Simple one-to-one case mapping for Latin, Greek and Cyrillic letters.
char16_t FoldUpper(char16_t c);
char16_t FoldLower(char16_t c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);

// Case-insensitive equality for names (tables, columns, functions, keywords).
bool NameEquals(std::u16string_view a, std::u16string_view b);
bool NameEquals(std::u16string_view a, std::string_view ascii);

}  // namespace sql
