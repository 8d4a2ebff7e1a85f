// The code page, UTF-8 and the update-line test: the byte-level text rules.
#include <gtest/gtest.h>

#include "correction/cp1252.h"
#include "correction/update_line.h"
#include "correction/utf8.h"

namespace correction {
namespace {

TEST(Cp1252Test, MapsTheBytesWindowsMaps) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {0x00, 0x0000}, {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x20AC}, {0x8A, 0x0160},
      {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE6, 0x00E6}, {0xF8, 0x00F8}, {0xFF, 0x00FF},
      // Undefined in Windows-1252: the C1 control of the same value.
      {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
  };
  for (const Case& c : cases) {
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf16(byte), std::u16string(1, c.unit)) << int(c.byte);
  }
}

TEST(Cp1252Test, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string text = Cp1252ToUtf16(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(Utf16ToCp1252(text), all);
}

TEST(Cp1252Test, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp1252(u"a\u0100\u4e2d\u20ac"), "a??\x80");
}

TEST(Utf8Test, ConvertsBothWays) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"Fejl: \u00e6\u00f8\u00e5", "Fejl: \xc3\xa6\xc3\xb8\xc3\xa5"},
      {u"\u20ac\u0081", "\xe2\x82\xac\xc2\x81"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf8Test, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xef\xbf\xbd" "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8ToUtf16("\xe6"), u"\ufffd");              // Latin-1, not UTF-8
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\ufffd\ufffd");    // overlong
  EXPECT_EQ(Utf8ToUtf16("\xe2\x82"), u"\ufffd\ufffd");    // cut short
}

TEST(UpdateLineTest, MatchesTheLowerCaseBytesAnywhere) {
  struct Case {
    const char* line;
    bool update;
  } cases[] = {
      {"update Kunder set Navn='x'", true},
      {"  update", true},
      {"-- update later", true},
      {"SELECT 'update' FROM T", true},
      {"xupdatex", true},
      {"UPDATE Kunder SET Navn='x'", false},
      {"Update Kunder", false},
      {"updat e", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUpdateLine(c.line), c.update) << c.line;
}

}  // namespace
}  // namespace correction
