// Kill campaign: the companion applies a correction file to a copy of a real
// database and is killed with SIGKILL at a seeded random moment, again and
// again. Each statement must be applied whole or not at all: after the next
// open (which rolls back what the dead process left) the tables hold exactly
// the content after some prefix of the statements, that prefix is the count
// of "OK:" lines the companion got out or one more (a statement committed
// just before the kill), and the integrity checker finds nothing.
//
// Sizes: TELVO_CAMPAIGN_KILLS (all scenarios together), TELVO_CAMPAIGN_STATEMENTS,
// TELVO_CAMPAIGN_SEED; scripts/campaign.sh runs it at length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "campaign_support.h"
#include "support/shared_dir.h"

namespace campaign {
namespace {

using Clock = std::chrono::steady_clock;
using Rng = std::mt19937;

int Uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// `tag` padded with a letter to `length` characters.
std::string Padded(const std::string& tag, size_t length) {
  return tag + std::string(length > tag.size() ? length - tag.size() : 0, 'a' + tag.size() % 26);
}

struct Scenario {
  const char* name;
  const char* fixture;
  std::vector<std::string> setup;  // applied in-process before the campaign
  // The i-th statement; every statement writes its own tag, so each one that
  // matches a row changes the content.
  std::function<std::string(Rng&, int i)> statement;
};

std::vector<std::string> NumericRows() {
  std::vector<std::string> out;
  for (int i = 1; i <= 40; ++i)
    out.push_back("insert into test (col1, col2, col3) values ('row " + std::to_string(i) + "', " +
                  std::to_string(i) + ", 0)");
  return out;
}

const Scenario kScenarios[] = {
    // 512 rows under a descending two-level index: multi-row updates, index
    // keys moved across the tree, texts growing until rows leave their page.
    {"IndexesAndMovedRows", "jet4-comp-index.mdb", {},
     [](Rng& rng, int i) {
       const std::string tag = "s" + std::to_string(i);
       const int from = Uniform(rng, 0, 5000);
       const std::string range =
           " where CD_AGENTE between " + std::to_string(from) + " and " +
           std::to_string(from + Uniform(rng, 0, 240));
       switch (Uniform(rng, 0, 3)) {
         case 0:
           return "update Table1 set RS_AGENTE = '" + Padded(tag, Uniform(rng, 20, 55)) + "'" + range;
         case 1:
           return "update Table1 set CD_AGENTE = CD_AGENTE + " + std::to_string(Uniform(rng, -3000, 3000)) +
                  ", DC_AGENTE = '" + tag + "'" + range;
         case 2:
           return "update Table1 set DC_AGENTE = '" + Padded(tag, Uniform(rng, 2, 55)) +
                  "', RS_AGENTE = Null" + range;
         default:
           return "update Table1 set DC_AGENTE = '" + tag + "' where CD_AGENTE = " +
                  std::to_string(19 + 8 * Uniform(rng, 0, 600));
       }
     }},
    // Memos growing from inline values into long-value chains over several
    // pages and shrinking back, on 41 rows.
    {"LongValues", "jet4-numeric.mdb", NumericRows(),
     [](Rng& rng, int i) {
       const std::string tag = "s" + std::to_string(i);
       const int from = Uniform(rng, 0, 40);
       const std::string range = " where col2 between " + std::to_string(from) + " and " +
                                 std::to_string(from + Uniform(rng, 0, 6));
       switch (Uniform(rng, 0, 2)) {
         case 0:
           return "update test set col1 = Left(col1, 6000) & '" + tag + "' & String(" +
                  std::to_string(Uniform(rng, 100, 5000)) + ", 'x'), col3 = col3 + 1" + range;
         case 1:
           return "update test set col1 = '" + tag + "'" + range;
         default:
           return "update test set col1 = '" + tag + "' & Space(" + std::to_string(Uniform(rng, 0, 1500)) +
                  ") & col1, col4 = " + std::to_string(i) + range;
       }
     }},
};

class KillCampaign : public ::testing::TestWithParam<Scenario> {};

TEST_P(KillCampaign, EveryKillLeavesTheContentOfAPrefix) {
  TELVO_NEEDS_FIXTURES();
  const Scenario& sc = GetParam();
  const int statements = EnvInt("TELVO_CAMPAIGN_STATEMENTS", 30);
  const int kills = std::max(1, EnvInt("TELVO_CAMPAIGN_KILLS", 40) / int(std::size(kScenarios)));
  Rng rng(EnvInt("TELVO_CAMPAIGN_SEED", 1) * 7919 + std::hash<std::string>()(sc.name) % 1000);
  Folder dir;
  const std::string base = dir / "base.mdb", work = dir / "work.mdb", db = dir / "run.mdb";
  CopyDatabase(jet::testing::Fixture(sc.fixture), base);
  ASSERT_TRUE(ExecuteAll(base, sc.setup).ok());

  // The content after every prefix, each statement applied in-process; one
  // that fails or changes nothing is replaced, so the prefixes differ.
  std::vector<std::string> file_lines;
  std::vector<std::string> prefix;
  CopyDatabase(base, work);
  {
    auto opened = jet::Database::Open(work, jet::OpenMode::kShared);
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    jet::Database& w = **opened;
    sql::EngineStorage storage(w);
    auto content = Content(w);
    ASSERT_TRUE(content.ok());
    prefix.push_back(*content);
    for (int i = 1; i <= statements; ++i) {
      bool found = false;
      for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        std::string s = sc.statement(rng, i);
        auto r = sql::Execute(storage, correction::Cp1252ToUtf16(s) + u"\r\n");
        ASSERT_TRUE(r.ok()) << s << ": " << r.status().message();
        content = Content(w);
        ASSERT_TRUE(content.ok());
        if (*content == prefix.back()) continue;
        prefix.push_back(*content);
        file_lines.push_back(s);
        found = true;
      }
      ASSERT_TRUE(found) << "no statement " << i << " changed anything";
    }
  }
  const std::string file = dir / "corrections.txt";
  std::ofstream(file, std::ios::binary) << CorrectionFile(file_lines);

  // The companion unhindered reaches the last prefix; its time bounds the
  // kill moments.
  CopyDatabase(base, db);
  auto start = Clock::now();
  {
    Companion c;
    ASSERT_TRUE(c.Start({"--database", db, file}));
    ASSERT_TRUE(c.Wait(std::chrono::minutes(5)));
    EXPECT_EQ(c.exit_code(), 0);
    std::vector<std::string> outcomes = c.Outcomes();
    ASSERT_EQ(outcomes.size(), file_lines.size());
    for (size_t i = 0; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], "OK: " + file_lines[i]);
  }
  const long run_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  State full = ReadState(db);
  ASSERT_EQ(full.error, "");
  ASSERT_EQ(full.problems, "");
  ASSERT_EQ(full.content, prefix.back());

  int inside = 0, before_first = 0, after_last = 0, recovery_kills = 0, one_more = 0;
  for (int k = 0; k < kills; ++k) {
    CopyDatabase(base, db);
    const long at = std::uniform_int_distribution<long>(0, run_us * 11 / 10)(rng);
    Companion c;
    ASSERT_TRUE(c.Start({"--database", db, file}));
    c.RunUntil(Clock::now() + std::chrono::microseconds(at));
    c.Kill();
    size_t ok = 0;
    for (const std::string& l : c.Outcomes()) ok += l.rfind("OK: ", 0) == 0;
    // Every other kill, the next process to open the file is killed too,
    // perhaps while it rolls the journal back.
    if (k % 2 == 1) {
      Companion again;
      ASSERT_TRUE(again.Start({"--database", db, "--sql", "select count(*) from MSysObjects"}));
      again.RunUntil(Clock::now() + std::chrono::microseconds(Uniform(rng, 0, 30000)));
      again.Kill();
      ++recovery_kills;
    }

    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(at) + " us, " +
                 std::to_string(ok) + " OK lines printed");
    State after = ReadState(db);
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(after.problems, "");
    size_t match = prefix.size();
    for (size_t j = 0; j < prefix.size(); ++j)
      if (prefix[j] == after.content) match = j;
    ASSERT_LT(match, prefix.size()) << "the content of no prefix:\n" << after.content;
    EXPECT_TRUE(match == ok || match == ok + 1) << "prefix " << match;
    one_more += match == ok + 1;
    if (match == 0) ++before_first;
    else if (match == prefix.size() - 1) ++after_last;
    else ++inside;
  }
  std::printf("[ kill campaign ] %s: %d statements, %d kills (%d before the first commit, %d mid-run, "
              "%d after the last), %d kills of the recovering process, %d with a "
              "statement committed but its line not yet printed; run %.2f s\n",
              sc.name, statements, kills, before_first, inside, after_last, recovery_kills, one_more,
              run_us / 1e6);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KillCampaign, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace campaign
