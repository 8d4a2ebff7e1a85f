// Windows-1252, our stand-in for the ANSI code page: correction lines are
// converted with it for the database and for the panes.
#pragma once

#include <string>
#include <string_view>

namespace correction {

// Every byte maps to one UTF-16 unit. The five bytes Windows-1252 leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls of the same
// value, as Windows' own conversion does, so no byte is ever lost.
std::u16string Cp1252ToUtf16(std::string_view bytes);

// The reverse; a character Windows-1252 can't hold becomes '?', Windows'
// default character.
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace correction
