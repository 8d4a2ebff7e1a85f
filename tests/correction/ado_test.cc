// The connection and query components against a recording provider.
#include <gtest/gtest.h>

#include <cstdlib>

#include "correction/ado.h"
#include "correction/builtin_providers.h"
#include "correction/telvo_connection.h"
#include "recording_provider.h"

namespace correction {
namespace {

using testing::RecordingConnectionString;
using testing::RecordingProvider;

class AdoTest : public ::testing::Test {
 protected:
  AdoTest() {
    connection.ConnectionString = RecordingConnectionString("/data/db.mdb");
    connection.LoginPrompt = false;
    connection.Mode = ConnectMode::kShareDenyNone;
    query.Connection = &connection;
  }
  // Replaces the whole text. With ParamCheck on, adding a non-empty text also makes the query look
  // for parameters, which tries to open the connection, so this call alone can change the open
  // counts.
  void SetText(const std::u16string& text) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(text);
  }

  // Declaration order matters: members are destroyed in reverse, so the query goes before the
  // connection it points to, and the connection before the provider that records what it does.
  RecordingProvider provider;
  TADOConnection connection;
  TADOQuery query;
};

TEST_F(AdoTest, ClosedUntilTheTextIsSetThenOpenedThere) {
  EXPECT_FALSE(connection.Connected());
  query.SQL().Clear();  // an empty text asks nothing of the provider
  EXPECT_EQ(provider.open_attempts.size(), 0u);
  // Adding text opens the connection but executes nothing, which is why `executed` is still empty
  // below.
  query.SQL().Add(u"update T set a=1");
  EXPECT_TRUE(connection.Connected());
  ASSERT_EQ(provider.open_attempts, std::vector<std::string>{"/data/db.mdb"});
  EXPECT_EQ(provider.modes.front(), ConnectMode::kShareDenyNone);
  EXPECT_TRUE(provider.executed.empty());
}

TEST_F(AdoTest, CommandTextIsTheLineAndCrLf) {
  SetText(u"update T set a='\u00e6'");
  query.ExecSQL();
  ASSERT_EQ(provider.executed.size(), 1u);
  // Every line of the text gets its own CR LF, the last one included, so even a one-line statement
  // reaches the provider with a line end.
  EXPECT_EQ(provider.executed[0], u"update T set a='\u00e6'\r\n");
  EXPECT_EQ(query.CommandText(), u"update T set a='\u00e6'\r\n");
}

TEST_F(AdoTest, OneOpenKeptAcrossStatements) {
  for (int i = 0; i < 3; ++i) {
    SetText(u"update T set a=1");
    query.ExecSQL();
  }
  // Closing the query in SetText leaves the connection open, so three rounds of setting and
  // executing share the session opened by the first.
  EXPECT_EQ(connection.open_attempts(), 1);
  EXPECT_EQ(provider.sessions_opened, 1);
  EXPECT_EQ(provider.sessions_closed, 0);
  EXPECT_EQ(provider.executed.size(), 3u);
}

// Attempts are counted whether or not they succeed. Adding the text makes attempt 1 and swallows
// its error; ExecSQL finds the connection closed, makes attempt 2 and throws. Once the provider
// works again, adding the text makes attempt 3, and ExecSQL reuses that session, so the count
// stays at 3.
TEST_F(AdoTest, FailedOpenIgnoredInAddRaisedInExecAndRetriedNextTime) {
  provider.fail_open = true;
  SetText(u"update T set a=1");  // must not throw
  EXPECT_FALSE(connection.Connected());
  EXPECT_THROW(query.ExecSQL(), DatabaseError);
  EXPECT_EQ(connection.open_attempts(), 2);
  EXPECT_FALSE(connection.Connected());

  provider.fail_open = false;
  SetText(u"update T set a=1");
  EXPECT_EQ(connection.open_attempts(), 3);
  EXPECT_NO_THROW(query.ExecSQL());
  EXPECT_EQ(connection.open_attempts(), 3);
}

TEST_F(AdoTest, ExecuteFailureRaisedWithTheProvidersMessage) {
  SetText(u"update FAIL");
  try {
    query.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    // The provider's own text must arrive unchanged, with nothing put before or after it.
    EXPECT_STREQ(e.what(), "Syntax error in UPDATE statement.");
  }
  EXPECT_TRUE(connection.Connected());  // a failed statement leaves the connection open
}

TEST_F(AdoTest, AStatementWithAParameterFailsSayingItHasNoValue) {
  SetText(u"update T set a=:Navn where b='c:d'");
  // Only `:Navn` counts as a parameter; the colon in `'c:d'` is inside a string literal and is
  // left alone. The name is kept in the list while the command text gets a `?` in its place.
  EXPECT_EQ(query.Parameters(), std::vector<std::u16string>{u"Navn"});
  EXPECT_EQ(query.CommandText(), u"update T set a=? where b='c:d'\r\n");
  try {
    query.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("\":Navn\" has no value"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(provider.executed.empty());  // never sent unbound
}

TEST_F(AdoTest, ParamCheckOffSendsTheTextAsItIs) {
  query.ParamCheck = false;
  SetText(u"update T set a=:x");
  EXPECT_FALSE(connection.Connected());  // no parameter request, no open
  // With no open made while the text was set, ExecSQL has to open the connection itself before it
  // can send anything.
  query.ExecSQL();
  EXPECT_EQ(provider.executed.at(0), u"update T set a=:x\r\n");
}

TEST_F(AdoTest, UnknownOrMissingProviderFailsClearly) {
  struct Case {
    std::string connection_string;
    std::string in_message;
  } cases[] = {
      {"Provider=No.Such.Provider;Data Source=/x.mdb", "\"No.Such.Provider\" cannot be found"},
      {"Data Source=/x.mdb", "names no provider"},
  };
  // Each case gets a fresh connection so no state carries over, and ADD_FAILURE, unlike FAIL, lets
  // the remaining cases run.
  for (const Case& c : cases) {
    TADOConnection conn;
    conn.ConnectionString = c.connection_string;
    try {
      conn.Open();
      ADD_FAILURE() << c.connection_string;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.in_message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(conn.Connected());
  }
}

// A dry run on a provider that cannot undo runs nothing at all: its open
// fails, so every statement does, saying why.
TEST_F(AdoTest, ATransactionOnAProviderWithoutOneRunsNothing) {
  // Beginning a transaction only records that one is wanted. The provider is first asked for it
  // when the connection opens, so the refusal surfaces in ExecSQL and not here.
  connection.BeginTrans();
  EXPECT_TRUE(connection.InTransaction());
  EXPECT_FALSE(connection.Connected());  // opens nothing by itself
  SetText(u"update T set a=1");
  try {
    query.ExecSQL();
    ADD_FAILURE() << "executed";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("without keeping their changes"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(provider.executed.empty());
  EXPECT_FALSE(connection.Connected());
  // Rolling back must work even though no session was ever opened, and must leave the connection
  // out of the transaction.
  connection.RollbackTrans();
  EXPECT_FALSE(connection.InTransaction());
}

TEST_F(AdoTest, ProviderNamesAreCaseInsensitive) {
  // Both the keyword and the provider's name are in a different case here, and the open must still
  // reach the recording provider with the new data source.
  connection.ConnectionString = "provider=telvo.recording.TEST;Data Source=/y.mdb";
  connection.Open();
  EXPECT_EQ(provider.open_attempts, std::vector<std::string>{"/y.mdb"});
}

// Configuring only fills in the settings and opens nothing, so this needs no registered provider
// or database file.
TEST(TelvoConnectionTest, SettingsOfTheWindowDefinition) {
  TADOConnection c;
  ConfigureTelvoConnection(c);
  EXPECT_EQ(c.ConnectionString,
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Telvo\\Ardelin.mdb;"
            "Persist Security Info=False");
  EXPECT_EQ(c.Provider, "Microsoft.Jet.OLEDB.4.0");
  EXPECT_FALSE(c.LoginPrompt);
  EXPECT_EQ(c.Mode, ConnectMode::kShareDenyNone);
  EXPECT_TRUE(c.KeepConnection);
  EXPECT_EQ(c.ConnectionTimeout, 15);
  EXPECT_EQ(c.CommandTimeout, 30);
  EXPECT_FALSE(c.Connected());
  TADOQuery q;
  EXPECT_TRUE(q.ParamCheck);
  EXPECT_EQ(q.CommandTimeout, 30);
}

TEST(TelvoConnectionTest, MissingDatabaseFailsEachOpenSayingWhichFile) {
  // An empty Wine prefix: the fixed data source is absent.
  std::string prefix = ::testing::TempDir() + "empty-wine-prefix";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  RegisterBuiltinProviders();
  // The second call checks that registering again does no harm.
  RegisterBuiltinProviders();
  TADOConnection c;
  ConfigureTelvoConnection(c);
  TADOQuery q;
  q.Connection = &c;
  q.SQL().Add(u"update T set a=1");
  try {
    q.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not find file 'C:\\Telvo\\Ardelin.mdb'"),
              std::string::npos)
        << e.what();
  }
  // One attempt came from adding the text, where the failure is ignored, and one from ExecSQL,
  // which raised it.
  EXPECT_EQ(c.open_attempts(), 2);
  EXPECT_FALSE(c.Connected());
  ::unsetenv("WINEPREFIX");
}

}  // namespace
}  // namespace correction
