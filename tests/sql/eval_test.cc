// Jet's expression rules, each case evaluated through "SELECT <expression>".
#include <gtest/gtest.h>

#include "memory_storage.h"
#include "sql/execute.h"
#include "value_format.h"

namespace sql {
namespace {

struct EvalCase {
  const char* expr;
  const char* expected;  // Show() of the value, or "error: <fragment of the message>"
};

void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.expr; }

class EvalTest : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalTest, Evaluates) {
  const EvalCase& c = GetParam();
  testing::MemoryStorage storage;
  // A fixed clock: 2024-03-15 10:30:00.
  ExecOptions opts;
  opts.now = SerialFromDate(2024, 3, 15) + SerialFromTime(10, 30, 0);
  auto r = Execute(storage, FromUtf8(std::string("SELECT ") + c.expr + "\r\n"), opts);
  std::string expected = c.expected;
  if (expected.rfind("error: ", 0) == 0) {
    ASSERT_FALSE(r.ok()) << c.expr << " gave " << testing::Show(r->rows[0][0]);
    EXPECT_NE(r.status().message().find(expected.substr(7)), std::string::npos) << r.status().message();
    return;
  }
  ASSERT_TRUE(r.ok()) << c.expr << ": " << r.status().message();
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(testing::Show(r->rows[0][0]), expected) << c.expr;
}

const EvalCase kNullLogic[] = {
    {"Null And False", "Boolean:False"}, {"False And Null", "Boolean:False"}, {"Null And True", "Null"},
    {"Null Or True", "Boolean:True"},    {"Null Or False", "Null"},           {"Not Null", "Null"},
    {"Null = Null", "Null"},             {"Null <> 1", "Null"},               {"Null Xor True", "Null"},
    {"Null Eqv Null", "Null"},           {"Null Imp True", "Boolean:True"},   {"False Imp Null", "Boolean:True"},
    {"True Imp Null", "Null"},           {"1 + Null", "Null"},                {"Null * 0", "Null"},
    {"Null Is Null", "Boolean:True"},    {"1 Is Not Null", "Boolean:True"},   {"Null In (1, 2)", "Null"},
    {"3 In (1, Null)", "Null"},          {"1 In (1, Null)", "Boolean:True"},  {"3 Not In (1, 2)", "Boolean:True"},
    {"Null Between 1 And 2", "Null"},    {"2 Between 3 And 1", "Boolean:True"}, {"2 Not Between 3 And 1", "Boolean:False"},
    {"5 Between 3 And 1", "Boolean:False"}, {"1 Between Null And 2", "Null"},    {"True", "Boolean:True"},            {"Yes Or No", "Boolean:True"},
    {"On And Off", "Boolean:False"},
};
INSTANTIATE_TEST_SUITE_P(NullLogic, EvalTest, ::testing::ValuesIn(kNullLogic));

const EvalCase kConcat[] = {
    {"'a' & Null", "Text:a"},         {"Null & Null", "Null"},           {"'a' + Null", "Null"},
    {"'1' + '2'", "Text:12"},         {"'1' + 2", "Double:3"},           {"1 & 2", "Text:12"},
    {"'x' + 1", "error: Data type mismatch"}, {"'a' & 1.5", "Text:a1.5"}, {"'n=' & True", "Text:n=-1"},
    {"'' & #1/2/2020#", "Text:1/2/2020"},
};
INSTANTIATE_TEST_SUITE_P(PlusAndAmpersand, EvalTest, ::testing::ValuesIn(kConcat));

const EvalCase kNumbers[] = {
    {"CInt(32767) + CInt(1)", "Long:32768"},       {"2147483647 + 1", "Double:2147483648"},
    {"CByte(200) + CByte(100)", "Integer:300"},    {"CByte(1) - CByte(2)", "Integer:-1"},
    {"CInt(-32768) * -1", "Long:32768"},           {"-CInt(-32768)", "Long:32768"},
    {"7 \\ 2", "Long:3"},                          {"7 Mod 3", "Long:1"},
    {"-7 Mod 3", "Long:-1"},                       {"5.5 \\ 2", "Long:3"},
    {"2 ^ 10", "Double:1024"},                     {"-2 ^ 2", "Double:-4"},
    {"2 ^ -1", "Double:0.5"},                      {"10 / 4", "Double:2.5"},
    {"1 / 0", "error: Division by zero"},          {"7 Mod 0", "error: Division by zero"},
    {"1 + 2 * 3", "Long:7"},                       {"1.5 + 1", "Double:2.5"},
    {"CSng(1.5) + CLng(1)", "Double:2.5"},         {"CSng(1.5) + CInt(1)", "Single:2.5"},
    {"1E300 * 1E300", "error: Overflow"},          {"CInt(2.5)", "Integer:2"},
    {"CInt(3.5)", "Integer:4"},                    {"CInt(40000)", "error: Overflow"},
    {"CLng('12')", "Long:12"},                     {"CLng('12x')", "error: Data type mismatch"},
    {"1 = 1.0", "Boolean:True"},                   {"'1' = 1", "error: Data type mismatch"},
    {"0.1 + 0.2", "Double:0.3"},
};
INSTANTIATE_TEST_SUITE_P(NumbersAndPromotion, EvalTest, ::testing::ValuesIn(kNumbers));

const EvalCase kMoney[] = {
    {"CCur(0.1) + CCur(0.2) = CCur(0.3)", "Boolean:True"}, {"CCur(0.1) + CCur(0.2)", "Currency:0.3"},
    {"CCur(1.00005)", "Currency:1"},                       {"CCur(1.00015)", "Currency:1.0002"},
    {"CCur(10.1) * 3", "Currency:30.3"},                   {"CCur(100) * 1.01", "Currency:101"},
    {"CCur(1234567.89) * 1.01", "Currency:1246913.5689"},  {"CCur(922337203685477) + CCur(1)", "error: Overflow"},
    {"CCur(1) / 3", "Double:0.333333333333333"},           {"Round(CCur(2.345), 2)", "Currency:2.34"},
    {"-CCur(5)", "Currency:-5"},
};
INSTANTIATE_TEST_SUITE_P(MoneyIsExact, EvalTest, ::testing::ValuesIn(kMoney));

const EvalCase kDates[] = {
    {"#1/2/2020#", "Date:2020-01-02 00:00:00"},               {"#2020-01-02 13:04#", "Date:2020-01-02 13:04:00"},
    {"#1/2/2020 1:30:15 PM#", "Date:2020-01-02 13:30:15"},    {"#13/1/2020#", "Date:2020-01-13 00:00:00"},
    {"#Jan 5, 2021#", "Date:2021-01-05 00:00:00"},            {"#1/2/2020# + 1", "Date:2020-01-03 00:00:00"},
    {"#1/3/2020# - #1/1/2020#", "Double:2"},                  {"CDbl(#12/31/1899#)", "Double:1"},
    {"CDbl(#12/30/1899#)", "Double:0"},                       {"CDbl(#12/29/1899 06:00#)", "Double:-1.25"},
    {"CDate(0.5)", "Date:1899-12-30 12:00:00"},               {"Year(#2/29/2024#)", "Integer:2024"},
    {"DateAdd('m', 1, #1/31/2020#)", "Date:2020-02-29 00:00:00"}, {"DateAdd('yyyy', -1, #2/29/2024#)", "Date:2023-02-28 00:00:00"},
    {"DateAdd('h', 30, #1/1/2020#)", "Date:2020-01-02 06:00:00"}, {"DateDiff('d', #1/1/2020#, #3/1/2020#)", "Long:60"},
    {"DateDiff('m', #1/31/2020#, #2/1/2020#)", "Long:1"},     {"DateDiff('yyyy', #12/31/2019#, #1/1/2020#)", "Long:1"},
    {"Weekday(#12/30/1899#)", "Integer:7"},                   {"Weekday(#3/15/2024#, 2)", "Integer:5"},
    {"DatePart('q', #8/1/2020#)", "Integer:3"},               {"DateSerial(2020, 13, 1)", "Date:2021-01-01 00:00:00"},
    {"DateSerial(2020, 3, 0)", "Date:2020-02-29 00:00:00"},   {"TimeSerial(25, 0, 0)", "Date:1899-12-31 01:00:00"},
    {"DateValue('2020-05-06 10:00')", "Date:2020-05-06 00:00:00"}, {"Now()", "Date:2024-03-15 10:30:00"},
    {"Date()", "Date:2024-03-15 00:00:00"},                   {"Hour(Now())", "Integer:10"},
    {"#1/2/2020# = '2020-01-02'", "Boolean:True"},            {"#1/2/2020# < #1/3/2020#", "Boolean:True"},
    {"Format(#2020-03-04 05:06:07#, 'yyyy-mm-dd hh:nn:ss')", "Text:2020-03-04 05:06:07"},
    {"Format(#2020-03-04#, 'dddd d mmmm yyyy')", "Text:Wednesday 4 March 2020"},
    {"Format(#2020-03-04#, 'Short Date')", "Text:3/4/2020"},
    {"CDate('2/30/2020')", "error: Data type mismatch"},
};
INSTANTIATE_TEST_SUITE_P(Dates, EvalTest, ::testing::ValuesIn(kDates));

const EvalCase kText[] = {
    {"'abc' = 'ABC'", "Boolean:True"},       {"'a' < 'B'", "Boolean:True"},     {"'é' = 'e'", "Boolean:False"},
    {"'e' < 'é'", "Boolean:True"},           {"'é' < 'f'", "Boolean:True"},     {"'Æble' = 'æBLE'", "Boolean:True"},
    {"'abc' < 'abcd'", "Boolean:True"},      {"'10' < '9'", "Boolean:True"},    {"'a ' = 'a'", "Boolean:False"},
    {"StrComp('abc', 'ABC')", "Integer:0"},  {"StrComp('abc', 'ABC', 0)", "Integer:1"},
    {"InStr('Hello', 'L')", "Long:3"},       {"InStr(4, 'Hello', 'l')", "Long:4"}, {"InStr(1, 'Hello', 'L', 0)", "Long:0"},
    {"InStrRev('a.b.c', '.')", "Long:4"},    {"UCase('æøå')", "Text:ÆØÅ"},      {"LCase('ÆØÅ')", "Text:æøå"},
    {"Left('abc', 2)", "Text:ab"},           {"Right('abc', 5)", "Text:abc"},   {"Mid('abcdef', 2, 3)", "Text:bcd"},
    {"Mid('abc', 5)", "Text:"},              {"Left('abc', -1)", "error: Invalid procedure call"},
    {"Len('abc')", "Long:3"},                {"Len(Null)", "Null"},             {"Trim('  a  ')", "Text:a"},
    {"LTrim('  a ')", "Text:a "},            {"Space(2) & 'x'", "Text:  x"},    {"String(3, 'ab')", "Text:aaa"},
    {"Replace('aXbx', 'x', '-')", "Text:a-b-"}, {"Replace('aXbx', 'x', '-', 1, -1, 0)", "Text:aXb-"},
    {"Chr(65) & Chr(128)", "Text:A€"},       {"Asc('A')", "Integer:65"},         {"Asc('')", "error: Invalid procedure call"},
    {"StrReverse('abc')", "Text:cba"},       {"Left$('abc', 1)", "Text:a"},
    // Past what a Memo can hold (536,870,911 characters): refused before
    // gigabytes are taken.
    {"String(588888800, 'r')", "error: Out of string space."}, {"Space(536870912)", "error: Out of string space."},
};
INSTANTIATE_TEST_SUITE_P(Text, EvalTest, ::testing::ValuesIn(kText));

const EvalCase kLike[] = {
    {"'abc' Like 'a%'", "Boolean:True"},    {"'abc' Like 'a*'", "Boolean:False"},  {"'a*c' Like 'a*c'", "Boolean:True"},
    {"'abc' Like 'a_c'", "Boolean:True"},   {"'abc' Like 'a?c'", "Boolean:False"}, {"'a?c' Like 'a?c'", "Boolean:True"},
    {"'b' Like '[a-c]'", "Boolean:True"},   {"'b' Like '[!a-c]'", "Boolean:False"}, {"'d' Like '[!a-c]'", "Boolean:True"},
    {"'ABC' Like 'abc'", "Boolean:True"},   {"Null Like 'a'", "Null"},              {"'abc' Not Like 'x%'", "Boolean:True"},
    {"'50%' Like '50[%]'", "Boolean:True"}, {"'x_y' Like 'x[_]y'", "Boolean:True"}, {"'xay' Like 'x[_]y'", "Boolean:False"},
    {"'' Like '%'", "Boolean:True"},        {"'abc' Like '%b%'", "Boolean:True"},   {"'abc' Like '%c%c'", "Boolean:False"},
    {"123 Like '1%'", "Boolean:True"},      {"'a' Like '[a'", "error: Invalid pattern"},
};
INSTANTIATE_TEST_SUITE_P(Like, EvalTest, ::testing::ValuesIn(kLike));

const EvalCase kFunctions[] = {
    {"IIf(1 = 1, 'y', 1 / 0)", "Text:y"},       {"IIf(Null, 1, 2)", "Long:2"},
    {"Switch(False, 1, True, 2)", "Long:2"},     {"Switch(False, 1)", "Null"},
    {"Choose(2, 'a', 'b')", "Text:b"},           {"Choose(3, 'a', 'b')", "Null"},
    {"IsNull(Null)", "Boolean:True"},            {"IsNumeric('12.5')", "Boolean:True"},
    {"IsNumeric('12a')", "Boolean:False"},       {"IsDate('2020-01-02')", "Boolean:True"},
    {"IsDate('hello')", "Boolean:False"},        {"Nz(Null, 1)", "error: Undefined function 'Nz'"},
    {"Left('abc')", "error: Wrong number of arguments"},
    {"Round(2.5)", "Double:2"},                  {"Round(3.5)", "Double:4"},
    {"Round(2.345, 2)", "Double:2.34"},          {"Round(-1.5)", "Double:-2"},
    {"Int(-2.5)", "Double:-3"},                  {"Fix(-2.5)", "Double:-2"},
    {"Int(CCur(-2.5))", "Currency:-3"},          {"Abs(-3)", "Long:3"},
    {"Sgn(-0.5)", "Integer:-1"},                 {"Sqr(16)", "Double:4"},
    {"Sqr(-1)", "error: Invalid procedure call"}, {"Log(0)", "error: Invalid procedure call"},
    {"Val('12abc')", "Double:12"},               {"Val(' 1 2.5e1x')", "Double:125"},
    {"Val('abc')", "Double:0"},                  {"Val('&HFF')", "Double:255"},
    {"Str(5)", "Text: 5"},                       {"Str(-5)", "Text:-5"},
    {"Hex(255)", "Text:FF"},                     {"Oct(8)", "Text:10"},
    {"CStr(True)", "Text:True"},                 {"CStr(1.5)", "Text:1.5"},
    {"CStr(Null)", "error: Invalid use of Null"}, {"CBool('yes')", "Boolean:True"},
    {"CBool(0)", "Boolean:False"},               {"CDbl('1e3')", "Double:1000"},
    {"CByte(256)", "error: Overflow"},           {"Format(1234.5, '#,##0.00')", "Text:1,234.50"},
    {"Format(0.5, 'Percent')", "Text:50.00%"},   {"Format(3, '000')", "Text:003"},
    {"Format(-3.14159, '0.00')", "Text:-3.14"},  {"Format(True, 'Yes/No')", "Text:Yes"},
    {"Format(Null)", "Null"},                    {"Format(1234.5, 'Standard')", "Text:1,234.50"},
    {"Rnd() < 1", "Boolean:True"},               {"Count(*)", "Long:1"},
};
INSTANTIATE_TEST_SUITE_P(Functions, EvalTest, ::testing::ValuesIn(kFunctions));

}  // namespace
}  // namespace sql
