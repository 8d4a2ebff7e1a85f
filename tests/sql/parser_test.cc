#include "sql/parser.h"

#include <gtest/gtest.h>

#include "sql/text.h"

namespace sql {
namespace {

struct ParseCase {
  const char* sql;
  const char* expected;  // canonical rendering, or a fragment of the error message
  bool ok = true;
};

std::string ParseOrError(const char* text, bool* ok) {
  auto r = Parse(FromUtf8(text));
  *ok = r.ok();
  return r.ok() ? ToString(*r) : r.status().message();
}

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.sql; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, RendersOrFails) {
  const ParseCase& c = GetParam();
  bool ok = false;
  std::string got = ParseOrError(c.sql, &ok);
  if (c.ok) {
    ASSERT_TRUE(ok) << c.sql << "\n" << got;
    EXPECT_EQ(got, c.expected) << c.sql;
  } else {
    ASSERT_FALSE(ok) << c.sql << " parsed as " << got;
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.sql << "\n" << got;
  }
}

const ParseCase kStatements[] = {
    // UPDATE forms
    {"UPDATE Kunder SET Saldo = Saldo * 1.01\r\n", "UPDATE [Kunder] SET [Saldo] = ([Saldo] * 1.01)"},
    {"update [Kunder] set [Navn]='O''Brien', Saldo=0 where Id=5;\r\n",
     "UPDATE [Kunder] SET [Navn] = 'O''Brien', [Saldo] = 0 WHERE ([Id] = 5)"},
    {"UPDATE DISTINCTROW Kunder AS k SET k.Navn = \"a\"\"b\"",
     "UPDATE DISTINCTROW [Kunder] AS [k] SET [k].[Navn] = 'a\"b'"},
    {"UPDATE a INNER JOIN b ON a.id = b.aid SET a.x = b.y WHERE b.z > 1",
     "UPDATE ([a] INNER JOIN [b] ON ([a].[id] = [b].[aid])) SET [a].[x] = [b].[y] WHERE ([b].[z] > 1)"},
    {"UPDATE (a INNER JOIN b ON a.id=b.id) LEFT JOIN c ON c.id=b.id SET a.x=c.y",
     "UPDATE (([a] INNER JOIN [b] ON ([a].[id] = [b].[id])) LEFT JOIN [c] ON ([c].[id] = [b].[id])) "
     "SET [a].[x] = [c].[y]"},
    {"UPDATE t SET d = #12/31/2020#, e = #2020-01-02 13:04:05#, f = #1/2/2020 1:30 PM#",
     "UPDATE [t] SET [d] = #2020-12-31#, [e] = #2020-01-02 13:04:05#, [f] = #2020-01-02 13:30:00#"},
    {"UPDATE t SET a = True, b = no, c = Null, d = On, e = OFF, f = yes",
     "UPDATE [t] SET [a] = True, [b] = False, [c] = Null, [d] = True, [e] = False, [f] = True"},
    {"UPDATE t SET a = ? WHERE b = ?", "UPDATE [t] SET [a] = ? WHERE ([b] = ?)"},
    // precedence: ^ over unary minus, * over \ over Mod over +, & below +, Not below comparison
    {"SELECT -2^2, 1+2*3, 7\\2*3, 7 Mod 3+1, 1+2 & 3, 2^-1",
     "SELECT (-(2 ^ 2)), (1 + (2 * 3)), (7 \\ (2 * 3)), ((7 Mod 3) + 1), ((1 + 2) & 3), (2 ^ (-1))"},
    {"SELECT a FROM t WHERE Not a = 1 And b Or c Xor d Eqv e Imp f",
     "SELECT [a] FROM [t] WHERE ((((((Not ([a] = 1)) And [b]) Or [c]) Xor [d]) Eqv [e]) Imp [f])"},
    {"SELECT * FROM t WHERE a Like 'x%' And b Not Like '[!a-c]_' And c Between 1 And 2+1",
     "SELECT * FROM [t] WHERE (([a] Like 'x%') And ([b] Not Like '[!a-c]_') And ([c] Between 1 And (2 + 1)))"},
    {"SELECT * FROM t WHERE a In (1,'x') Or a Not In (SELECT b FROM u) Or a Is Not Null Or b Is Null",
     "SELECT * FROM [t] WHERE (([a] In (1, 'x')) Or ([a] Not In (SELECT [b] FROM [u])) Or ([a] Is Not Null) "
     "Or ([b] Is Null))"},
    // a left-to-right run at one level, and runs of signs, print without
    // a level of parentheses each
    {"SELECT a - b + c - d, a - (b - c), a * b / c * d, a * (b + c), - - +a, Not Not a, -(Not a)",
     "SELECT ([a] - [b] + [c] - [d]), ([a] - ([b] - [c])), ([a] * [b] / [c] * [d]), ([a] * ([b] + [c])), "
     "(- - +[a]), (Not Not [a]), (-(Not [a]))"},
    {"SELECT * FROM t WHERE Exists (SELECT * FROM u WHERE u.a = t.a) And a > All (SELECT b FROM u)",
     "SELECT * FROM [t] WHERE ((Exists (SELECT * FROM [u] WHERE ([u].[a] = [t].[a]))) And ([a] > All (SELECT "
     "[b] FROM [u])))"},
    {"SELECT DISTINCT TOP 10 PERCENT t.*, Count(*) AS n, Left(a, 2) FROM t, u k GROUP BY a HAVING Count(*) > 1 "
     "ORDER BY a DESC, 2",
     "SELECT DISTINCT TOP 10 PERCENT [t].*, Count(*) AS [n], Left([a], 2) FROM [t], [u] AS [k] GROUP BY [a] "
     "HAVING (Count(*) > 1) ORDER BY [a] DESC, 2"},
    {"SELECT a FROM t UNION ALL SELECT b FROM u UNION SELECT c FROM v ORDER BY 1",
     "SELECT [a] FROM [t] UNION ALL SELECT [b] FROM [u] UNION SELECT [c] FROM [v] ORDER BY 1"},
    {"SELECT x.a FROM (SELECT a FROM t) AS x RIGHT OUTER JOIN u ON x.a = u.a",
     "SELECT [x].[a] FROM ((SELECT [a] FROM [t]) AS [x] RIGHT JOIN [u] ON ([x].[a] = [u].[a]))"},
    {"SELECT (SELECT Max(b) FROM u) + 1, a<>b, a><b, a=<b, t!c", 
     "SELECT ((SELECT Max([b]) FROM [u]) + 1), ([a] <> [b]), ([a] <> [b]), ([a] <= [b]), [t].[c]"},
    {"DELETE FROM t WHERE a = 1", "DELETE FROM [t] WHERE ([a] = 1)"},
    {"DELETE * FROM t", "DELETE FROM [t]"},
    {"DELETE DISTINCTROW t.* FROM t INNER JOIN u ON t.a = u.a",
     "DELETE DISTINCTROW [t].* FROM ([t] INNER JOIN [u] ON ([t].[a] = [u].[a]))"},
    {"INSERT INTO t (a, [b c]) VALUES (1, 'x')", "INSERT INTO [t] ([a], [b c]) VALUES (1, 'x')"},
    {"INSERT INTO t SELECT * FROM u WHERE a > 1", "INSERT INTO [t] SELECT * FROM [u] WHERE ([a] > 1)"},
    {"SELECT 3000000000, 1.5E3, .5", "SELECT 3000000000, 1500, 0.5"},
    // Errors: each names what is wrong and where.
    {"-- update Kunder SET a = 1", "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
     "'UPDATE' but found '-' at character 1", false},
    {"update", "Syntax error in FROM clause: expected a table name but found the end of the statement", false},
    {"UPDATE t SET a = 1 WHERE", "expected an expression but found the end of the statement", false},
    {"UPDATE t SET a = 1 b = 2", "Syntax error in UPDATE statement: expected the end of the statement but found "
     "'b' at character 20", false},
    {"UPDATE t SET a = 1; UPDATE t SET a = 2", "Characters found after end of SQL statement: 'UPDATE' at "
     "character 21", false},
    {"UPDATE t SET a = 'abc", "no closing quote", false},
    {"UPDATE t SET a = #13/45/2020#", "Syntax error in date in UPDATE statement: '#13/45/2020#' at character 18",
     false},
    {"UPDATE t SET a = 1 @", "invalid character '@' at character 20", false},
    {"UPDATE a JOIN b ON a.x = b.x SET a.y = 1", "a join is written INNER JOIN", false},
    {"SELECT * FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON c.x = b.x", "needs the joins before it in "
     "parentheses", false},
    {"UPDATE a INNER JOIN b SET a.y = 1", "Syntax error in JOIN operation: expected ON", false},
    {"CREATE TABLE t (a int)", "CREATE TABLE t", true},
    {"CREATE UNIQUE INDEX i ON t (a DESC) WITH DISALLOW NULL", "CREATE INDEX i", true},
    {"CREATE TABLE t (a int,)", "expected a field name but found ')'", false},
    {"CREATE INDEX i ON t (a) WITH NOTHING", "expected PRIMARY, DISALLOW NULL or IGNORE NULL", false},
    {"ALTER TABLE t ADD COLUMN b int", "ALTER TABLE t ADD COLUMN b", true},
    {"ALTER TABLE t ADD CONSTRAINT pk PRIMARY KEY (a, b)", "CREATE INDEX pk", true},
    {"ALTER TABLE t DROP CONSTRAINT pk", "ALTER TABLE t DROP CONSTRAINT pk", true},
    {"ALTER TABLE t ALTER COLUMN b TEXT(5)", "ALTER TABLE t ALTER COLUMN b", true},
    {"ALTER TABLE t ALTER b COUNTER(10, 1) NOT NULL", "ALTER TABLE t ALTER COLUMN b", true},
    {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u ON DELETE SET NULL ON UPDATE CASCADE",
     "ALTER TABLE t ADD CONSTRAINT f", true},
    {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u ON DELETE CASCADE ON DELETE SET NULL",
     "expected UPDATE or DELETE", false},
    {"CREATE TABLE t (a int, FOREIGN KEY a REFERENCES u)", "expected '('", false},
    {"CREATE TABLE t (a int, CONSTRAINT f REFERENCES u)", "expected FOREIGN KEY", false},
    {"CREATE TABLE t (a int FOREIGN KEY (a) REFERENCES u)", "expected ')'", false},
    {"CREATE TABLE t (a int CONSTRAINT f FOREIGN KEY (a) REFERENCES u)", "expected REFERENCES", false},
    {"CREATE TABLE t (a int REFERENCES u (x) ON DELETE RESTRICT)", "expected CASCADE, SET NULL or NO ACTION", false},
    {"ALTER TABLE t DROP [b c]", "ALTER TABLE t DROP COLUMN b c", true},
    {"ALTER TABLE t RENAME b", "expected ADD, ALTER or DROP", false},
    {"DROP TABLE [a b]", "DROP TABLE a b", true},
    {"DROP INDEX i ON t", "DROP INDEX i ON t", true},
    {"DROP INDEX i", "expected ON but found the end of the statement", false},
    {"SELECT a INTO n FROM t", "SELECT ... INTO creates a table", false},
    {"INSERT INTO t (a, b) VALUES (1)", "Number of query values and destination fields are not the same", false},
    {"", "Command text was not set", false},
    {"\r\n", "Command text was not set", false},
    {"SELECT a b FROM t", "expected the end of the statement but found 'b' at character 10", false},
    {"UPDATE t SET [a = 1", "has no closing ']'", false},
};

INSTANTIATE_TEST_SUITE_P(Statements, ParseTest, ::testing::ValuesIn(kStatements));

// Correction files hold arbitrary text: every cut of a valid statement either
// parses or fails with a message that says where.
TEST(ParseTest, EveryTruncationFailsWithAPosition) {
  const char* statements[] = {
      "UPDATE DISTINCTROW (a INNER JOIN b ON a.id = b.id) LEFT JOIN c ON c.x = a.x SET a.v = IIf(b.w Is Null, "
      "'x''y', b.w & \"z\"), [a].[d] = #1/2/2020 10:00 PM# WHERE a.k Between -1 And 2^3 Or a.n Not In (1, 2);",
      "SELECT DISTINCT TOP 5 PERCENT t.*, Count(*) AS n FROM t, (SELECT x FROM u) AS s WHERE Exists (SELECT * FROM "
      "v WHERE v.a = t.a) AND t.b > Any (SELECT c FROM w) GROUP BY t.a HAVING Sum(t.c) > 1 UNION ALL SELECT 1 "
      "ORDER BY 1 DESC",
      "DELETE t.* FROM t INNER JOIN u ON t.a = u.a WHERE u.b Like '[!a-c]%'",
      "INSERT INTO t (a, [b c]) VALUES (-1.5E3, Null)",
  };
  for (const char* full : statements) {
    std::u16string text = FromUtf8(full);
    for (size_t n = 0; n < text.size(); ++n) {
      auto r = Parse(text.substr(0, n));
      if (r.ok()) continue;
      const std::string& m = r.status().message();
      bool located = m.find("character") != std::string::npos || m.find("end of the statement") != std::string::npos ||
                     m.find("Command text was not set") != std::string::npos;
      EXPECT_TRUE(located) << ToUtf8(text.substr(0, n)) << "\n" << m;
    }
    EXPECT_TRUE(Parse(text).ok()) << full;
  }
}

// How far a line may nest and chain: each level is recursion in the parser,
// the binder and the evaluator, and a line of parentheses once exhausted the
// stack. Past the bounds, Jet's "Query is too complex."
TEST(ParseTest, NestingAndChainsAreBounded) {
  auto repeat = [](std::u16string_view s, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  auto nested = [&](int n) { return u"UPDATE t SET a = " + repeat(u"(", n) + u"1" + repeat(u")", n); };
  auto chain = [&](int n) { return u"UPDATE t SET a = 1" + repeat(u" + 1", n); };
  struct Case {
    const char* what;
    std::u16string text;
    bool ok;
  };
  const Case cases[] = {
      {"150 parentheses", nested(150), true},
      {"250 parentheses", nested(250), false},
      {"100,000 parentheses", nested(100000), false},
      {"1,000 operators", chain(1000), true},
      {"1,001 operators", chain(1001), false},
      {"200,000 operators", chain(200000), false},
      {"a chain of tests", u"UPDATE t SET a = 1 WHERE b" + repeat(u" Is Null = True", 600), false},
      {"300 NOTs", u"UPDATE t SET a = 1 WHERE " + repeat(u"Not ", 300) + u"b", false},
      {"300 signs", u"UPDATE t SET a = " + repeat(u"- ", 300) + u"1", false},
      {"300 subqueries", u"SELECT " + repeat(u"(SELECT ", 300) + u"1" + repeat(u")", 300), false},
      {"300 bracketed joins", u"SELECT * FROM " + repeat(u"(", 300) + u"a" + repeat(u")", 300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Parse(c.text);
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.status().message());
    if (!c.ok && !r.ok()) {
      EXPECT_EQ(r.status().message(), "Query is too complex.");
    }
  }
}

TEST(ParseTest, CountsParameterMarkers) {
  auto r = Parse(u"UPDATE t SET a = ? WHERE b = ? AND c = '?'\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->parameter_count, 2u);
}

}  // namespace
}  // namespace sql
