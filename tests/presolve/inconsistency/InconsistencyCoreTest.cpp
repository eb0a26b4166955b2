#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/FakeClock.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"
#include "presolve/inconsistency/InconsistencySearch.h"
#include "presolve/inconsistency/InconsistencyTestSupport.h"

namespace vorlan {
namespace inconsistency_core_test {

using iis_test::BuilderTrace;
using iis_test::searchCore;
using iis_test::TwoSidedModel;

std::vector<std::int32_t> sorted(std::vector<std::int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::int32_t id(std::uint32_t e) { return static_cast<std::int32_t>(e); }

// 20 candidates (19 constraints and the objective): the first round
// switches on half of them.
TEST(InconsistencyCoreTest, TheTwoBoundsOfXAreTheCore) {
  TwoSidedModel m(17);
  BuilderTrace trace(2);
  std::vector<std::int32_t> core;
  const auto search = createInconsistencySearch(m.b.model, core);
  search->run();
  EXPECT_EQ(sorted(core), (std::vector<std::int32_t>{id(m.c0), id(m.c1)}));
  EXPECT_EQ(search->setSize(), 2);
  EXPECT_EQ(search->necessaryCount(), 2);
  for (const char* line : {"<build> Compute IIS\n", "<build> Total number of candidate causes = 20\n",
                           "<build> FindNextSure...\n", "<build> Dichotomy: activating 10 nodes.\n",
                           "<build> [ 0 sec  ] Found inconsistency set with 2",
                           " causes (2 of which are sure).\n<build> Last cause is  "}) {
    EXPECT_TRUE(trace.has(line)) << line << "\n" << trace.handler.text;
  }
  EXPECT_FALSE(trace.has("Stop asked")) << trace.handler.text;
}

// Cores through other node shapes: a reduction over a lambda (the changes
// of x reach the sum through the function's body), a negated comparison,
// and a pair hidden among more than 8 harmless constraints over x.
TEST(InconsistencyCoreTest, CoresThroughFunctionsAndNegations) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&, std::uint32_t)> lower;  // some constraint implying x >= 7
  };
  const Case cases[] = {
      {"sum over i in 0..2 of (x + i) >= 24",
       [](ModelBuilder& b, std::uint32_t x) {
         const std::uint32_t f = b.lambda([&](std::uint32_t i) { return b.node(op::kSum, {x, i}); });
         return b.node(op::kGeq, {b.node(op::kSum, {b.range(0, 3), f}), b.integer(24)});
       }},
      {"not(x <= 6)", [](ModelBuilder& b, std::uint32_t x) {
         return b.node(op::kNot, {b.node(op::kLeq, {x, b.integer(6)})});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder b;
    const std::uint32_t x = b.intDecision(0, 10);
    const std::uint32_t c0 = c.lower(b, x);
    const std::uint32_t c1 = b.node(op::kLeq, {x, b.integer(3)});
    for (int k = 0; k < 9; ++k) b.model.addConstraint(b.node(op::kLeq, {x, b.integer(10 + k)}));
    b.model.addConstraint(c0);
    b.model.addConstraint(c1);
    b.model.addObjective(x, ObjectiveDirection::Minimize);
    b.model.close();
    EXPECT_EQ(sorted(searchCore(b.model)), sorted({id(c0), id(c1)}));
  }
}

// When a round proves its last candidate necessary, the next round expects
// every remaining candidate to be necessary and switches on all but one; a
// failure there proves that wrong.
TEST(InconsistencyCoreTest, TheOptimisticModeEndsAtItsFirstFailure) {
  TwoSidedModel m(17);
  BuilderTrace trace(2);
  const std::string& text = trace.handler.text;
  searchCore(m.b.model);
  const std::size_t optimistic = text.find("<build> ------> Switch to optimistic mode\n");
  const std::size_t back = text.find("<build> too optimistic --> switch back to normal mode\n");
  ASSERT_NE(optimistic, std::string::npos) << text;
  ASSERT_NE(back, std::string::npos) << text;
  EXPECT_LT(optimistic, back);
}

// A single candidate (the constraint is also the objective) is sure at
// once, without a propagation.
TEST(InconsistencyCoreTest, ASingleCandidateIsSureAtOnce) {
  ModelBuilder b;
  const std::uint32_t x = b.intDecision(0, 10);
  const std::uint32_t c = b.node(op::kGeq, {x, b.integer(11)});
  b.model.addConstraint(c);
  b.model.addObjective(c, ObjectiveDirection::Minimize);
  b.model.close();
  BuilderTrace trace(2);
  EXPECT_EQ(searchCore(b.model), std::vector<std::int32_t>{id(c)});
  EXPECT_TRUE(trace.has("<build> Total number of candidate causes = 1\n<build> FindNextSure...\n<build> ------> "
                        "Switch to optimistic mode\n<build> [ 0 sec  ] Found inconsistency set with 1 causes (1 "
                        "of which are sure).\n"))
      << trace.handler.text;
}

// Five candidates (four constraints and the objective) and a stop request:
// the round switches all five on at once and its set is the answer.
TEST(InconsistencyCoreTest, AStopSwitchesTheWholeRoundOnAndEndsWithItsSet) {
  TwoSidedModel m(2);
  BuilderTrace trace(2);
  const std::vector<std::int32_t> core = searchCore(m.b.model, true);
  EXPECT_EQ(core.size(), 5u);
  EXPECT_TRUE(trace.has("<build> Stop asked : inconsistency set has 5 causes.\n")) << trace.handler.text;
  EXPECT_EQ(trace.handler.text.find("FindNextSure..."), trace.handler.text.rfind("FindNextSure..."));
}

// x + 1 <= y and y + 1 <= x over floats in [0, 35]: the fast detection,
// helped by its two sweeps, fails within its credit; the rounds, with the
// credit alone, do not. With a stop request the first round switches every
// candidate on and still finds no failure: no candidate is left to switch
// on, and the search must end with the set it holds instead of looping.
TEST(InconsistencyCoreTest, AStopWithNoCandidateLeftEndsWithTheSetReached) {
  ModelBuilder b;
  const std::uint32_t x = b.floatDecision(0, 35), y = b.floatDecision(0, 35);
  const std::uint32_t c0 = b.node(op::kLeq, {b.node(op::kSum, {x, b.real(1.0)}), y});
  const std::uint32_t c1 = b.node(op::kLeq, {b.node(op::kSum, {y, b.real(1.0)}), x});
  b.model.addConstraint(c0);
  b.model.addConstraint(c1);
  b.model.addObjective(x, ObjectiveDirection::Minimize);
  b.model.close();
  BuilderTrace trace(2);
  std::vector<std::int32_t> core;
  const auto search = createInconsistencySearch(b.model, core);
  search->stop();
  search->run();
  EXPECT_EQ(sorted(core), (std::vector<std::int32_t>{id(x), id(c0), id(c1)}));
  EXPECT_TRUE(trace.has("<build> Stop asked : inconsistency set has 3 causes.\n")) << trace.handler.text;
  EXPECT_EQ(search->necessaryCount(), 0);  // nothing was proven
}

// A search whose progress the test sets, on a fake clock.
class ProgressProbe final : public InconsistencySearch {
public:
  ProgressProbe(PDag& dag, std::vector<PNode>& result, const test::FakeClock& clock)
      : InconsistencySearch(dag, result, clock.source()) {}
  using InconsistencySearch::setFoundSet;
  using InconsistencySearch::setStepCount;
};

TEST(InconsistencyCoreTest, TheProgressLineCountsSecondsStepsAndCauses) {
  struct Case {
    std::int32_t sure;
    const char* line;
  };
  const Case cases[] = {
      {1, "[  3 sec,  12 steps]: Found inconsistency set with 7 causes (at least 1 of which is necessary)."},
      {2, "[  3 sec,  12 steps]: Found inconsistency set with 7 causes (at least 2 of which are necessary)."},
  };
  for (const Case& c : cases) {
    test::FakeClock clock;
    clock.setSeconds(100);
    PDag dag;
    std::vector<PNode> result;
    ProgressProbe probe(dag, result, clock);
    clock.setSeconds(103);
    probe.setStepCount(12);
    probe.setFoundSet(7, c.sure);
    std::stringbuf out;
    ConsoleLogger logger(1, 1);
    logger.addTarget(&out, ColourMode::None);
    probe.printProgress(logger);
    EXPECT_EQ(out.str(), c.line);
  }
}

// The progress fields after a real search: the steps are the simple search
// and one per round.
TEST(InconsistencyCoreTest, TheProgressOfAFinishedSearch) {
  TwoSidedModel m(17);
  test::FakeClock clock;
  PDag dag;
  PConverter::convert(m.b.model, dag);
  std::vector<PNode> result;
  InconsistencySearch search(dag, result, clock.source());
  search.run();
  clock.setSeconds(3);
  EXPECT_EQ(search.progressText(search.elapsedSeconds()),
            "[  3 sec,   " + std::to_string(search.stepCount()) +
                " steps]: Found inconsistency set with 2 causes (at least 2 of which are necessary).");
  EXPECT_GE(search.stepCount(), 3);
}

// --- Oracle: systems of difference constraints ---
//
// Over integer decisions with small domains, x_i + c <= x_j, x_i == x_j + c,
// x_i <= c and x_i >= c. Bounds propagation decides such systems exactly
// (a system whose bounds reach a fix point holds at the lower bounds), so
// the core must be infeasible and every cause necessary.

struct Relation {
  enum Kind { Precedes, Equals, AtMost, AtLeast } kind;
  int i, j, c;

  bool holds(const std::vector<int>& x) const {
    switch (kind) {
      case Precedes: return x[i] + c <= x[j];
      case Equals: return x[i] == x[j] + c;
      case AtMost: return x[i] <= c;
      case AtLeast: return x[i] >= c;
    }
    return false;
  }
  std::string text() const {
    const std::string xi = "x" + std::to_string(i), xj = "x" + std::to_string(j), k = std::to_string(c);
    switch (kind) {
      case Precedes: return xi + " + " + k + " <= " + xj;
      case Equals: return xi + " == " + xj + " + " + k;
      case AtMost: return xi + " <= " + k;
      case AtLeast: return xi + " >= " + k;
    }
    return "";
  }
};

struct System {
  int nbVars = 0, domain = 0;
  std::vector<Relation> relations;

  // Some assignment of [0, domain]^nbVars satisfies the chosen relations.
  bool feasible(const std::vector<bool>& chosen) const {
    std::vector<int> x(static_cast<std::size_t>(nbVars), 0);
    for (;;) {
      bool ok = true;
      for (std::size_t r = 0; r < relations.size() && ok; ++r) ok = !chosen[r] || relations[r].holds(x);
      if (ok) return true;
      int k = 0;
      while (k < nbVars && ++x[static_cast<std::size_t>(k)] > domain) x[static_cast<std::size_t>(k++)] = 0;
      if (k == nbVars) return false;
    }
  }
  std::string text() const {
    std::ostringstream out;
    out << nbVars << " decisions in [0, " << domain << "]:";
    for (std::size_t r = 0; r < relations.size(); ++r) out << "\n  c" << r << ": " << relations[r].text();
    return out.str();
  }
};

System randomSystem(std::mt19937& rng) {
  const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  System s;
  s.nbVars = uniform(3, 5);
  s.domain = uniform(3, 5);
  // Up to 12 relations, so that some rounds halve; mostly differences, so
  // that cores are cycles more often than two clashing bounds.
  const int count = uniform(3, 12);
  const Relation::Kind kinds[] = {Relation::Precedes, Relation::Precedes, Relation::Precedes, Relation::Precedes,
                                  Relation::Equals,   Relation::AtMost,   Relation::AtLeast};
  for (int r = 0; r < count; ++r) {
    const Relation::Kind kind = kinds[uniform(0, 6)];
    const int i = uniform(0, s.nbVars - 1);
    int j = uniform(0, s.nbVars - 2);
    if (j >= i) ++j;
    const int c = kind == Relation::Precedes || kind == Relation::Equals ? uniform(-1, 2) : uniform(0, s.domain);
    s.relations.push_back({kind, i, j, c});
  }
  return s;
}

// Builds the system; the expression of each relation, in order.
std::vector<std::uint32_t> buildSystem(ModelBuilder& b, const System& s) {
  std::vector<std::uint32_t> x;
  for (int k = 0; k < s.nbVars; ++k) x.push_back(b.intDecision(0, s.domain));
  std::vector<std::uint32_t> expressions;
  for (const Relation& r : s.relations) {
    const std::uint32_t xi = x[static_cast<std::size_t>(r.i)], xj = x[static_cast<std::size_t>(r.j)];
    std::uint32_t e = 0;
    switch (r.kind) {
      case Relation::Precedes: e = b.node(op::kLeq, {b.node(op::kSum, {xi, b.integer(r.c)}), xj}); break;
      case Relation::Equals: e = b.node(op::kEq, {xi, b.node(op::kSum, {xj, b.integer(r.c)})}); break;
      case Relation::AtMost: e = b.node(op::kLeq, {xi, b.integer(r.c)}); break;
      case Relation::AtLeast: e = b.node(op::kGeq, {xi, b.integer(r.c)}); break;
    }
    b.model.addConstraint(e);
    expressions.push_back(e);
  }
  b.model.addObjective(x[0], ObjectiveDirection::Minimize);
  b.model.close();
  return expressions;
}

TEST(InconsistencyCoreTest, OracleTheCoreIsInfeasibleAndEveryCauseNecessary) {
  std::mt19937 rng(20261217);
  int checked = 0;
  for (int attempt = 0; attempt < 4000 && checked < 150; ++attempt) {
    const System s = randomSystem(rng);
    const std::vector<bool> all(s.relations.size(), true);
    if (s.feasible(all)) continue;
    ++checked;
    SCOPED_TRACE(s.text());
    ModelBuilder b;
    const std::vector<std::uint32_t> expressions = buildSystem(b, s);
    const std::vector<std::int32_t> core = searchCore(b.model);
    ASSERT_FALSE(core.empty());
    std::vector<bool> inCore(s.relations.size(), false);
    for (const std::int32_t e : core) {
      const auto at = std::find(expressions.begin(), expressions.end(), static_cast<std::uint32_t>(e));
      ASSERT_NE(at, expressions.end()) << "cause " << e << " is not a relation";
      ASSERT_FALSE(inCore[static_cast<std::size_t>(at - expressions.begin())]) << "cause " << e << " twice";
      inCore[static_cast<std::size_t>(at - expressions.begin())] = true;
    }
    EXPECT_FALSE(s.feasible(inCore)) << "the core holds";
    for (std::size_t r = 0; r < inCore.size(); ++r) {
      if (!inCore[r]) continue;
      std::vector<bool> without = inCore;
      without[r] = false;
      EXPECT_TRUE(s.feasible(without)) << "c" << r << " is not necessary";
    }
  }
  EXPECT_EQ(checked, 150);
}

}  // namespace
}  // namespace vorlan
