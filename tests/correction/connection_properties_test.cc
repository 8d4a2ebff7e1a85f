/*
 * Checks that connection strings of `name=value` items are parsed, looked up without regard to
 * case, changed and written back without losing anything.
 */
#include "correction/connection_properties.h"

#include <gtest/gtest.h>

#include "correction/ado.h"
#include "correction/telvo_connection.h"

namespace correction {
namespace {

TEST(ConnectionPropertiesTest, ReadsTheTelvoString) {
  ConnectionProperties p = ConnectionProperties::Parse(kTelvoConnectionString);
  EXPECT_EQ(p.Get("Provider"), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(p.Get("data source"), "C:\\Telvo\\Ardelin.mdb");
  EXPECT_EQ(p.Get("Persist Security Info"), "False");
  EXPECT_EQ(p.Get("User ID"), std::nullopt);
}

TEST(ConnectionPropertiesTest, TrimsAndUnquotes) {
  // Spaces around names and values are dropped and the empty item in `;;` is skipped. Inside
  // quotes a semicolon is plain text and a doubled quote stands for one, so `""c""` reads as
  // `"c"`.
  ConnectionProperties p =
      ConnectionProperties::Parse(" Provider = X ;;Data Source=\"/a;b/\"\"c\"\" d.mdb\";Mode='Read'");
  EXPECT_EQ(p.Get("PROVIDER"), "X");
  EXPECT_EQ(p.Get("Data Source"), "/a;b/\"c\" d.mdb");
  EXPECT_EQ(p.Get("Mode"), "Read");
}

TEST(ConnectionPropertiesTest, SetQuotesWhatNeedsItAndRoundTrips) {
  ConnectionProperties p = ConnectionProperties::Parse(kTelvoConnectionString);
  // Written bare, the semicolon would end the value early and the leading space would be trimmed
  // away. Each Set replaces the previous path.
  for (std::string path : {"/tmp/x.mdb", "/tmp/a;b.mdb", "/tmp/it's \"x\".mdb", " /lead"}) {
    p.Set("data source", path);
    EXPECT_EQ(ConnectionProperties::Parse(p.ToString()).Get("Data Source"), path) << p.ToString();
    EXPECT_EQ(ConnectionProperties::Parse(p.ToString()).Get("Provider"), "Microsoft.Jet.OLEDB.4.0");
  }
}

TEST(ConnectionPropertiesTest, UnterminatedQuoteIsAnError) {
  EXPECT_THROW(ConnectionProperties::Parse("Provider=X;Data Source=\"/a"), DatabaseError);
}

}  // namespace
}  // namespace correction
