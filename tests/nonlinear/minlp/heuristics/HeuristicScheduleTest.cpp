// The schedule of the primal heuristics: the per-heuristic table (names,
// reported points, statistics) and the decisions of the three places
// they run at, on their inputs.
#include "nonlinear/minlp/heuristics/HeuristicSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan::heuristic_schedule_test {

using K = HeuristicKind;

// Joins the names in schedule order with single spaces, so one string comparison checks both which
// heuristics run and in what order. An empty schedule gives an empty string, which is how the case
// tables below say that nothing runs.
std::string names(const std::vector<HeuristicKind>& kinds) {
  std::string text;
  for (const HeuristicKind k : kinds) text += (text.empty() ? "" : " ") + std::string(heuristicName(k));
  return text;
}

struct KindCase {
  HeuristicKind kind;
  const char* name;
  bool factored;
};

TEST(HeuristicScheduleTest, PerHeuristicTable) {
  // Row i belongs to entry i of both pointer lists below, so a new or moved row needs the same
  // change in all three. The reported name can differ from the enumerator: SubDffNlp is reported
  // as SubNlp.
  const KindCase cases[] = {
      {K::ZeroPropagation, "ZeroPropagation", true}, {K::RoundPropagation, "RoundPropagation", true},
      {K::BasicDiving, "BasicDiving", true},         {K::UnderCover, "UnderCover", true},
      {K::FactoredNlp, "FactoredNlp", true},         {K::UnderCoverDff, "UnderCoverDff", false},
      {K::ZeroObjectiveDff, "ZeroObjectiveDff", false}, {K::SubDffNlp, "SubNlp", false},
      {K::FeasibilityPump, "FeasibilityPump", false},
  };
  MinlpStatistics s;
  // Addresses are compared, not values: in fresh statistics these fields all hold infinity, so a
  // lookup that returned the wrong field would go unnoticed by value.
  const std::vector<double*> best = {&s.primal.zeroPropag, &s.primal.roundPropag, &s.primal.diving,
                                     &s.primal.underCover, &s.primal.factoredNlp, &s.primal.underCoverDff,
                                     &s.primal.zeroObjDff, &s.primal.subDffNlp,   &s.primal.feasPump};
  // The null entry stands for ZeroObjectiveDff, which has a best value but no time statistic; the
  // lookup must return null for it.
  const std::vector<std::int64_t*> time = {&s.time.zeropropag,  &s.time.roundpropag, &s.time.basicdiving,
                                           &s.time.undercover,  &s.time.factorednlp, &s.time.undercoverdff,
                                           nullptr,             &s.time.subdffnlp,   &s.time.feaspump};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const KindCase& c = cases[i];
    EXPECT_STREQ(heuristicName(c.kind), c.name);
    EXPECT_EQ(reportsFactoredSolution(c.kind), c.factored) << c.name;
    EXPECT_EQ(bestValueStatistic(s, c.kind), best[i]) << c.name;
    EXPECT_EQ(*bestValueStatistic(s, c.kind), std::numeric_limits<double>::infinity()) << c.name;
    EXPECT_EQ(timeStatistic(s, c.kind), time[i]) << c.name;
  }
}

struct ConfigurationCase {
  int level;
  bool objectiveKnown;
  bool consistent;
  const char* expected;
};

TEST(HeuristicScheduleTest, ConfigurationRuns) {
  // The two flags act independently: a known objective drops ZeroObjectiveDff, an inconsistent
  // model drops ZeroPropagation, and both together leave nothing even at level 1.
  const ConfigurationCase cases[] = {
      {1, false, true, "ZeroObjectiveDff ZeroPropagation"},
      {1, true, true, "ZeroPropagation"},
      {1, false, false, "ZeroObjectiveDff"},
      {1, true, false, ""},
      {0, false, true, ""},
      {2, false, true, "ZeroObjectiveDff ZeroPropagation"},
  };
  for (const ConfigurationCase& c : cases) {
    NlpParameters p;
    p.minlpPrimalHeuristics = c.level;
    EXPECT_EQ(names(configurationHeuristics(p, c.objectiveKnown, c.consistent)), c.expected)
        << c.level << " " << c.objectiveKnown << " " << c.consistent;
  }
}

struct RootCase {
  int level;
  bool consistent;
  bool stop;
  bool pump;
  const char* expected;
};

TEST(HeuristicScheduleTest, RootRuns) {
  const char* all = "RoundPropagation BasicDiving UnderCover UnderCoverDff SubNlp FactoredNlp";
  // Must outlive the case table, which keeps a raw pointer into this string.
  const std::string withPump = std::string(all) + " FeasibilityPump";
  // The cases expected to be empty all ask for the pump, so they also show that inconsistency, a
  // stop or level 0 suppresses it along with the rest.
  const RootCase cases[] = {
      {1, true, false, false, all},   {1, true, false, true, withPump.c_str()}, {1, false, false, true, ""},
      {1, true, true, true, ""},      {0, true, false, true, ""},               {3, true, false, false, all},
  };
  for (const RootCase& c : cases) {
    NlpParameters p;
    p.minlpPrimalHeuristics = c.level;
    EXPECT_EQ(names(rootHeuristics(p, c.consistent, c.stop, c.pump)), c.expected)
        << c.level << " " << c.consistent << " " << c.stop << " " << c.pump;
  }
  EXPECT_FALSE(rootRunKeepsDualSolverCallback(K::RoundPropagation));
  // These six and RoundPropagation above make up the full root schedule, pump included.
  for (const K k : {K::BasicDiving, K::UnderCover, K::UnderCoverDff, K::SubDffNlp, K::FactoredNlp,
                    K::FeasibilityPump}) {
    EXPECT_TRUE(rootRunKeepsDualSolverCallback(k)) << heuristicName(k);
  }
}

struct PumpCase {
  std::uint32_t objective;
  std::uint64_t variables;
  std::uint64_t integers;
  bool applies;
};

TEST(HeuristicScheduleTest, FeasibilityPumpNeedsMixedVariablesOnTheFirstObjective) {
  // With 5 variables, 2 integers leave 3 floats and the pump applies; 5 integers leave no float
  // and 0 leave no integer, so it does not. The fourth case changes only the objective index, from
  // 0 to 1.
  const PumpCase cases[] = {
      {0, 5, 2, true}, {0, 5, 5, false}, {0, 5, 0, false}, {1, 5, 2, false}, {0, 1, 1, false},
  };
  for (const PumpCase& c : cases) {
    LightDff dff;
    dff.nbVariables = c.variables;
    dff.nbIntegers = c.integers;
    // The counts are set by hand because this graph has no nodes. The subtraction is unsigned, so
    // a case must not have more integers than variables.
    dff.nbFloats = c.variables - c.integers;
    EXPECT_EQ(feasibilityPumpApplies(dff, c.objective), c.applies)
        << c.objective << " " << c.variables << " " << c.integers;
  }
}

struct TreeCase {
  int level;
  int frequency;
  bool consistent;
  std::int64_t nodes;
  bool runs;
};

TEST(HeuristicScheduleTest, TreeRuns) {
  // A run is due when nodes + 1 is a multiple of the frequency: with 100, counts 99 and 199
  // qualify but 0 and 100 do not, and with 1 every count does, 0 included. Frequency 0 turns the
  // runs off, and level 1, enough at the root, is too low here.
  const TreeCase cases[] = {
      {2, 100, true, 99, true},   {2, 100, true, 199, true},  {2, 100, true, 100, false},
      {2, 100, true, 0, false},   {1, 100, true, 99, false},  {2, 100, false, 99, false},
      {2, 1, true, 0, true},      {2, 1, true, 7, true},      {2, 10, true, 9, true},
      {2, 0, true, 99, false},    {0, 100, true, 99, false},
  };
  for (const TreeCase& c : cases) {
    NlpParameters p;
    p.minlpPrimalHeuristics = c.level;
    p.bbPrimalHeuristicsFreq = c.frequency;
    EXPECT_EQ(names(treeHeuristics(p, c.consistent, c.nodes)),
              c.runs ? "RoundPropagation BasicDiving UnderCover SubNlp" : "")
        << c.level << " " << c.frequency << " " << c.consistent << " " << c.nodes;
  }
}

}  // namespace vorlan::heuristic_schedule_test
