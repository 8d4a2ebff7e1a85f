#include "correction/parameter_markers.h"

#include <gtest/gtest.h>

namespace correction {
namespace {

TEST(ParameterMarkersTest, Table) {
  struct Case {
    std::u16string sql;
    std::u16string command_text;
    std::vector<std::u16string> parameters;
  } cases[] = {
      {u"update T set a=1", u"update T set a=1", {}},
      {u"update T set a=:x where b=:y\r\n", u"update T set a=? where b=?\r\n", {u"x", u"y"}},
      {u"update T set a='a:b'", u"update T set a='a:b'", {}},
      {u"update T set a=\"a:b\"", u"update T set a=\"a:b\"", {}},
      {u"update T set a=`a:b`", u"update T set a=`a:b`", {}},
      {u"update T set a='it\"s :x'", u"update T set a='it\"s :x'", {}},  // literal ends at its own quote
      {u"update T set a='x'':y'", u"update T set a='x'':y'", {}},
      {u"update T set a=1::2", u"update T set a=1:2", {}},
      {u"a:::b", u"a:?", {u"b"}},
      {u"update T set t=#12:30:00#", u"update T set t=#12?", {u"30:00#"}},
      {u"update T set a=f(:name) where b=1", u"update T set a=f(?) where b=1", {u"name"}},
      {u"set a=:p,b=:q;c=:r", u"set a=?,b=?;c=?", {u"p", u"q", u"r"}},
      {u"set a=: b", u"set a=? b", {u""}},
      {u"set a=:", u"set a=?", {u""}},
      {u"set a=:p\rx", u"set a=?\rx", {u"p"}},
      {u"set a=:p\tx", u"set a=?", {u"p\tx"}},  // a tab does not end a marker
      {u"set a=':x", u"set a=':x", {}},        // an open literal runs to the end
  };
  for (const Case& c : cases) {
    MarkedCommand m = ParseParameterMarkers(c.sql);
    EXPECT_EQ(m.command_text, c.command_text);
    EXPECT_EQ(m.parameters, c.parameters);
  }
}

}  // namespace
}  // namespace correction
