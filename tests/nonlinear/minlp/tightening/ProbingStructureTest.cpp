// Probing: the saved-state operations, the worked cases of each probing
// kind, and brute-force oracles on small random models: every feasible
// point survives every kind, every implication holds at every feasible
// point, a model found infeasible has none, and objective probing never
// raises the objective lower bound above the optimum.
#include "nonlinear/minlp/tightening/ProbingStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

#include "../SmallModelEnumeration.h"

namespace vorlan::probing_structure_test {

namespace enumeration = small_model_enumeration;

constexpr double kInf = std::numeric_limits<double>::infinity();

LinearExpression linear(double constant, std::vector<std::pair<std::uint64_t, double>> terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

// Everything a probing entry must leave as it found it, besides the
// committed bounds.
struct Surroundings {
  explicit Surroundings(const FactoredModel& model)
      : tolerance(model.domain.minRelativeChange),
        restricted(model.fbbt->restricted),
        objectiveInRestricted(model.fbbt->objectiveInRestricted),
        observers(model.domain.callbacks.size()) {}
  bool operator==(const Surroundings&) const = default;
  double tolerance;
  bool restricted;
  bool objectiveInRestricted;
  std::uint32_t observers;
};

// ---------------------------------------------------------------------------
// Saved state

// Three integer variables in [0, 10].
struct ThreeVariables {
  ThreeVariables() : model(parameters) {
    for (int v = 0; v < 3; ++v) model.addIntVariable(0, 10);
    model.finalize();
  }
  NlpParameters parameters;
  FactoredModel model;
};

TEST(ProbingStructureTest, UndoCommitAndWriteBackWorkOnTheChangedVariables) {
  ThreeVariables m;
  FactoredModel& model = m.model;
  ProbingStructure& probing = *model.probing;
  FactoredDomain& domain = model.domain;
  domain.objectiveLowerBound = -5.0;
  domain.objectiveUpperBound = 50.0;

  probing.snapshot();
  EXPECT_TRUE(probing.hasSnapshot());
  EXPECT_EQ(probing.startObjectiveLowerBound, -5.0);
  domain.tighten(1, 2.0, 8.0);
  domain.objectiveLowerBound = 1.0;
  EXPECT_EQ(probing.changedVariables(), std::vector<std::uint64_t>{1});
  probing.undo();
  EXPECT_TRUE(probing.changedVariables().empty());
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(domain.objectiveLowerBound, -5.0);

  // A committed change survives the undo of a later, inconsistent one.
  domain.tighten(0, 3.0, 10.0);
  domain.objectiveUpperBound = 40.0;
  probing.commit();
  EXPECT_EQ(probing.savedLowerBound(0), 3.0);
  EXPECT_EQ(probing.startObjectiveUpperBound, 40.0);
  domain.tighten(2, 4.0, 4.0);
  domain.tighten(0, 11.0, 12.0);
  EXPECT_FALSE(domain.consistent);
  probing.undo();
  EXPECT_TRUE(domain.consistent);
  EXPECT_TRUE(probing.startConsistent);
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{3, 0, 0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{10, 10, 10}));

  // writeBack puts the whole saved state back, even what changed without
  // the observers, and stops recording.
  domain.restrictBounds(1, 5.0, 6.0);
  domain.objectiveLowerBound = 7.0;
  probing.writeBack();
  EXPECT_FALSE(probing.hasSnapshot());
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{3, 0, 0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(domain.objectiveLowerBound, -5.0);
  EXPECT_EQ(domain.objectiveUpperBound, 40.0);
  EXPECT_EQ(domain.callbacks.size(), 0u);
  probing.writeBack();  // nothing saved: nothing happens
  EXPECT_EQ(domain.lowerBounds[0], 3.0);

  EXPECT_THROW(probing.commit(), std::logic_error);
  EXPECT_THROW(probing.undo(), std::logic_error);
  EXPECT_THROW(probing.savedLowerBound(3), std::out_of_range);
}

// The primal heuristics' protocol: trial values through the propagation
// engine, undone or committed. A trial that intersects the bounds is seen
// by the domain's observers; one that overwrites them is listed by the
// engine, which keeps its list in restricted mode.
TEST(ProbingStructureTest, TrialValuesOfTheEngineAreUndoneOrCommitted) {
  for (const bool overwrite : {false, true}) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t x = model.addIntVariable(0, 10);
    const std::uint64_t y = model.addIntVariable(0, 10);
    model.addLinearEq(linear(0, {{x, 1}, {y, -1}}));  // x = y
    model.finalize();
    FBBTStructure& fbbt = *model.fbbt;
    fbbt.restricted = overwrite;
    const auto trial = [&](double lo, double hi) {
      if (overwrite) {
        fbbt.runAfterBoundChange(x, lo, hi);
      } else {
        fbbt.fixAndPropagate(x, lo, hi);
      }
    };
    ProbingStructure& probing = *model.probing;
    probing.snapshot();
    trial(4, 4);
    EXPECT_EQ(model.domain.lowerBounds[y], 4.0);
    probing.undo();
    EXPECT_EQ(model.domain.lowerBounds, (std::vector<double>{0, 0})) << overwrite;
    EXPECT_EQ(model.domain.upperBounds, (std::vector<double>{10, 10})) << overwrite;
    trial(2, 3);
    probing.commit();
    trial(3, 3);
    probing.undo();
    EXPECT_EQ(model.domain.lowerBounds, (std::vector<double>{2, 2})) << overwrite;
    EXPECT_EQ(model.domain.upperBounds, (std::vector<double>{3, 3})) << overwrite;
    probing.writeBack();
    EXPECT_EQ(model.domain.upperBounds, (std::vector<double>{3, 3})) << overwrite;
  }
}

TEST(ProbingStructureTest, SimplestValuePrefersIntegersThenZero) {
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {
      {2.5, 2.5, 2.5}, {0.2, 1.7, 1.0}, {1.2, 1.4, 1.2}, {-1.4, -1.2, -1.2}, {-0.4, 0.3, 0.0}, {3.0, 4.0, 4.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProbingStructure::simplestValue(c.a, c.b), c.expected) << "[" << c.a << ", " << c.b << "]";
  }
}

// ---------------------------------------------------------------------------
// Work limit

TEST(ProbingStructureTest, ProbeWorkLimitFollowsTheKindsCount) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 30; ++v) model.addIntVariable(0, 1);
  for (int v = 0; v < 20; ++v) model.addIntVariable(-5, 5);
  for (int v = 0; v < 50; ++v) model.addFloatVariable(0, 1);
  model.finalize();
  model.size = 1000;
  const ProbingStructure& probing = *model.probing;
  // min(10 x 100, 2 x 1000, 50000, 100000000 / (2 x c)) = 1000 for every
  // kind here, above minAbbtTicks = 100.
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::Boolean), 1000u);
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::All), 1000u);
  parameters.minAbbtTicks = 1500;
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::Integer), 1500u);
  parameters.minAbbtTicks = 0;
  model.size = 1000000;
  for (int v = 0; v < 9900; ++v) model.addFloatVariable(0, 1);
  // 10000 variables, 9950 continuous: 100000000 / 19900 = 5025.
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::Float), 5025u);
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::Boolean), 50000u);
  parameters.abbtTicks = 77;
  EXPECT_EQ(probing.probeWorkLimitOf(ProbingKind::Float), 77u);
  EXPECT_THROW(model.probing->probeVariables(static_cast<ProbingKind>(4)), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Worked cases

// y, z, x binaries with x + y <= 1, x + z <= 1 and y + z >= 1: x = 1 leaves
// no value to y + z, which propagation over the box does not see.
TEST(ProbingStructureTest, ABinaryWhoseUpperValueIsInfeasibleIsFixedAtItsLowerValue) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t y = model.addIntVariable(0, 1);
  const std::uint64_t z = model.addIntVariable(0, 1);
  const std::uint64_t x = model.addIntVariable(0, 1);
  model.addLinearIneq(linear(-1, {{x, 1}, {y, 1}}));
  model.addLinearIneq(linear(-1, {{x, 1}, {z, 1}}));
  model.addLinearIneq(linear(1, {{y, -1}, {z, -1}}));
  model.finalize();
  MinlpStatistics statistics;
  model.probing->statistics = &statistics;
  const Surroundings before(model);
  ProbingCounters counters;
  model.probing->probeVariables(ProbingKind::Boolean, &counters);
  EXPECT_EQ(model.domain.lowerBounds[x], 0.0);
  EXPECT_EQ(model.domain.upperBounds[x], 0.0);
  EXPECT_EQ(model.domain.upperBounds[y], 1.0);
  EXPECT_EQ(model.domain.upperBounds[z], 1.0);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_EQ(statistics.abbt.nbTight, 1);
  EXPECT_EQ(counters.successes, 1u);
  EXPECT_GE(statistics.abbt.nbSuccP, 1.0);
  EXPECT_GE(statistics.abbt.nbFailP, 1.0);
  EXPECT_GT(counters.work, 0u);
  EXPECT_EQ(statistics.abbt.ticks, static_cast<std::int64_t>(counters.work));
  EXPECT_EQ(model.probing->tag(), "BPRB");
  EXPECT_TRUE(Surroundings(model) == before);
  EXPECT_FALSE(model.probing->hasSnapshot());
}

TEST(ProbingStructureTest, BothBranchesFeasibleGiveAnImplicationOrAFixing) {
  // y = 3 + 4x: y follows x.
  {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t x = model.addIntVariable(0, 1);
    const std::uint64_t y = model.addIntVariable(0, 10);
    model.addLinearEq(linear(3, {{x, 4}, {y, -1}}));
    model.finalize();
    parameters.minlpCliqueProbingEnabled = false;
    std::vector<ProbingImplication> implications;
    model.probing->probeBooleans(nullptr, implications);
    ASSERT_EQ(implications.size(), 1u);
    const ProbingImplication& i = implications[0];
    EXPECT_EQ(i.probed, x);
    EXPECT_EQ(i.probedLower, 0.0);
    EXPECT_EQ(i.probedUpper, 1.0);
    EXPECT_EQ(i.dependent, y);
    EXPECT_EQ(i.atLower, 3.0);
    EXPECT_EQ(i.atUpper, 7.0);
    EXPECT_EQ(model.domain.lowerBounds[y], 0.0);
    EXPECT_EQ(model.domain.upperBounds[y], 10.0);
    EXPECT_TRUE(model.probing->implications().empty());
  }
  // 5 - 5x <= y <= 5 + 5x and 5x <= y <= 10 - 5x: y is 5 either way,
  // which the box alone does not show.
  {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t x = model.addIntVariable(0, 1);
    const std::uint64_t y = model.addIntVariable(0, 10);
    model.addLinearIneq(linear(-5, {{y, 1}, {x, -5}}));
    model.addLinearIneq(linear(5, {{y, -1}, {x, -5}}));
    model.addLinearIneq(linear(-10, {{y, 1}, {x, 5}}));
    model.addLinearIneq(linear(0, {{y, -1}, {x, 5}}));
    model.finalize();
    model.fbbt->runFull();
    ASSERT_EQ(model.domain.lowerBounds[y], 0.0);
    ASSERT_EQ(model.domain.upperBounds[y], 10.0);
    std::vector<ProbingImplication> implications;
    model.probing->probeBooleans(nullptr, implications);
    EXPECT_TRUE(implications.empty());
    EXPECT_EQ(model.domain.lowerBounds[y], 5.0);
    EXPECT_EQ(model.domain.upperBounds[y], 5.0);
    EXPECT_EQ(model.domain.upperBounds[x], 1.0);
  }
  // y <= 2x and y >= -1 - x: y in [-1, 0] when x = 0, [-2, 2] when x = 1;
  // the merged bounds are the hull of the two.
  {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t x = model.addIntVariable(0, 1);
    const std::uint64_t y = model.addIntVariable(-3, 3);
    model.addLinearIneq(linear(0, {{y, 1}, {x, -2}}));
    model.addLinearIneq(linear(-1, {{y, -1}, {x, -1}}));
    model.finalize();
    model.probing->probeVariables(ProbingKind::Boolean);
    EXPECT_EQ(model.domain.lowerBounds[y], -2.0);
    EXPECT_EQ(model.domain.upperBounds[y], 2.0);
  }
  // y = 24023914 - b - u with b + u - 1.5 = t in [-2e-6, 2e-6]: y spans
  // the same 4e-6 at 2.4e7 in both branches, a width that calls y fixed
  // beside its own magnitude, yet all the room t has. The merge keeps the
  // hull: y fixed at one value would fix t, and the points of the rest
  // of t's window with it.
  {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t b = model.addIntVariable(0, 1);
    const std::uint64_t u = model.addFloatVariable(0, 2);
    const std::uint64_t t = model.addFloatVariable(-2e-6, 2e-6);
    const std::uint64_t y = model.addFloatVariable(0, 3e7);
    model.addLinearEq(linear(24023914, {{b, -1}, {u, -1}, {y, -1}}));
    model.addLinearEq(linear(-1.5, {{b, 1}, {u, 1}, {t, -1}}));
    model.finalize();
    model.fbbt->runFull();
    parameters.minlpCliqueProbingEnabled = false;
    std::vector<ProbingImplication> implications;
    model.probing->probeBooleans(nullptr, implications);
    model.fbbt->runFull();
    ASSERT_TRUE(model.domain.consistent);
    EXPECT_LE(model.domain.lowerBounds[y], 24023914 - 1.500002);
    EXPECT_GE(model.domain.upperBounds[y], 24023914 - 1.499998);
    EXPECT_LE(model.domain.lowerBounds[t], -2e-6 + 1e-9);
    EXPECT_GE(model.domain.upperBounds[t], 2e-6 - 1e-9);
  }
}

// x = y, z = x y, z <= c: the product's bound reaches x only through a
// fixed value, so the box propagation leaves x whole.
struct SquareBound {
  SquareBound(bool integer, double hi, double c) : model(parameters) {
    if (integer) {
      x = model.addIntVariable(0, hi);
      y = model.addIntVariable(0, hi);
    } else {
      x = model.addFloatVariable(0, hi);
      y = model.addFloatVariable(0, hi);
    }
    z = model.addFloatVariable(0, hi * hi);
    model.addLinearEq(linear(0, {{x, 1}, {y, -1}}));
    model.addBilinearRelation(z, x, y);
    model.addLinearIneq(linear(-c, {{z, 1}}));
    model.finalize();
  }
  NlpParameters parameters;
  FactoredModel model;
  std::uint64_t x = 0, y = 0, z = 0;
};

TEST(ProbingStructureTest, IntegerProbingSearchesTheUpperBoundExponentially) {
  SquareBound m(true, 10, 36);
  m.model.fbbt->runFull();
  ASSERT_EQ(m.model.domain.upperBounds[m.x], 10.0);
  MinlpStatistics statistics;
  m.model.probing->statistics = &statistics;
  m.model.probing->probeVariables(ProbingKind::Integer);
  EXPECT_EQ(m.model.domain.upperBounds[m.x], 6.0);
  EXPECT_EQ(m.model.domain.upperBounds[m.y], 6.0);
  EXPECT_EQ(m.model.domain.lowerBounds[m.x], 0.0);
  EXPECT_GE(statistics.abbt.nbTight, 2);
  EXPECT_EQ(m.model.probing->tag(), "IPRB");
}

TEST(ProbingStructureTest, FloatProbingShrinksByHalvingTheRange) {
  SquareBound m(false, 1, 0.09);
  m.model.fbbt->runFull();
  ASSERT_EQ(m.model.domain.upperBounds[m.x], 1.0);
  MinlpStatistics statistics;
  m.model.probing->statistics = &statistics;
  m.model.probing->probeVariables(ProbingKind::Float);
  const double ub = m.model.domain.upperBounds[m.x];
  EXPECT_LE(ub, 0.5);
  EXPECT_GE(ub, 0.3);
  EXPECT_EQ(m.model.domain.lowerBounds[m.x], 0.0);
  EXPECT_GE(statistics.abbt.nbTight, 2);
  EXPECT_GT(statistics.abbt.totSuccT + statistics.abbt.totFailT, 0.0);
}

// A binary-like integer may sit anywhere: [4, 5] here, with 2x - y = 8.
TEST(ProbingStructureTest, DependentIntegersAreLeftToTheirBinary) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t b = model.addIntVariable(4, 5);
  const std::uint64_t y = model.addIntVariable(-20, 20);
  const std::uint64_t w = model.addIntVariable(0, 9);
  model.addLinearEq(linear(-8, {{b, 2}, {y, -1}}));
  model.addLinearIneq(linear(-3, {{w, 1}, {b, -1}}));  // w <= b + 3
  model.finalize();
  model.probing->probeVariables(ProbingKind::Integer);
  // Only w is a candidate: y is dependent (a probe of y = 20 would have
  // found b = 14 out of range), b binary-like.
  EXPECT_EQ(model.domain.upperBounds[w], 8.0);
  EXPECT_EQ(model.domain.lowerBounds[y], -20.0);
  EXPECT_EQ(model.domain.upperBounds[y], 20.0);
}

// Two copies of the binary gadget above; only the highest-index candidate
// is probed when "maxAbbtVars" is 1.
TEST(ProbingStructureTest, CandidatesGoFromTheHighestIndexDownUpToTheCap) {
  for (const int cap : {1, 2}) {
    NlpParameters parameters;
    parameters.maxAbbtVars = cap;
    FactoredModel model(parameters);
    std::vector<std::uint64_t> fixed;
    for (int copy = 0; copy < 2; ++copy) {
      const std::uint64_t y = model.addIntVariable(0, 1);
      const std::uint64_t z = model.addIntVariable(0, 1);
      const std::uint64_t x = model.addIntVariable(0, 1);
      model.addLinearIneq(linear(-1, {{x, 1}, {y, 1}}));
      model.addLinearIneq(linear(-1, {{x, 1}, {z, 1}}));
      model.addLinearIneq(linear(1, {{y, -1}, {z, -1}}));
      fixed.push_back(x);
    }
    model.finalize();
    model.probing->probeVariables(ProbingKind::Boolean);
    EXPECT_EQ(model.domain.upperBounds[fixed[1]], 0.0) << cap;
    EXPECT_EQ(model.probing->probes, 1u + (cap == 2 ? 2u : 0u)) << cap;
    // The second candidate, z of the second copy, has both values feasible.
    EXPECT_EQ(model.domain.upperBounds[fixed[0]], 1.0) << cap;
  }
}

// The domain summary goes to the model's trace before the 100th candidate.
TEST(ProbingStructureTest, TheRunTracesItsTagEveryPowerOfTenCandidates) {
  struct Lines final : Traceable::Callback {
    explicit Lines(Traceable* owner) : Traceable::Callback(owner) {}
    void trace(const std::string& text) override { lines.push_back(text); }
    void trace(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 150; ++v) model.addIntVariable(0, 1);
  model.finalize();
  model.setTraceLevel(6);
  Lines lines(&model);
  model.probing->probeVariables(ProbingKind::Boolean);
  const auto tagged = std::count_if(lines.lines.begin(), lines.lines.end(),
                                    [](const std::string& line) { return line.rfind("[BPRB] ", 0) == 0; });
  EXPECT_EQ(tagged, 1);
  EXPECT_EQ(model.probing->probes, 300u);
}

TEST(ProbingStructureTest, AStopRequestLeavesTheDomainUntouched) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t y = model.addIntVariable(0, 1);
  const std::uint64_t z = model.addIntVariable(0, 1);
  const std::uint64_t x = model.addIntVariable(0, 1);
  model.addLinearIneq(linear(-1, {{x, 1}, {y, 1}}));
  model.addLinearIneq(linear(-1, {{x, 1}, {z, 1}}));
  model.addLinearIneq(linear(1, {{y, -1}, {z, -1}}));
  model.finalize();
  model.requestStop();
  model.probing->probeVariables(ProbingKind::All);
  model.probing->probeObjective();
  EXPECT_EQ(model.domain.upperBounds[x], 1.0);
  EXPECT_EQ(model.probing->probes, 0u);
}

// A stop raised while the candidates are visited ends the run at the next
// candidate; what was committed stays.
TEST(ProbingStructureTest, AStopDuringTheRunEndsItAtTheNextCandidate) {
  struct StopAfter final : Stoppable::Callback {
    StopAfter(Stoppable* owner, int checks) : Stoppable::Callback(owner), left(checks) {}
    void check() override {
      if (--left <= 0) stopOwner();
    }
    int left;
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 150; ++v) model.addIntVariable(0, 1);
  model.finalize();
  StopAfter stop(&model, 10);
  model.probing->probeVariables(ProbingKind::Boolean);
  EXPECT_TRUE(model.stopped());
  EXPECT_GT(model.probing->probes, 0u);
  EXPECT_LT(model.probing->probes, 300u);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_FALSE(model.probing->hasSnapshot());
}

TEST(ProbingStructureTest, ObjectiveProbingRaisesTheLowerBoundToTheOptimum) {
  // min x + y over binaries with x + y >= 1: optimum 1.
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(0, 1);
  const std::uint64_t y = model.addIntVariable(0, 1);
  model.addLinearIneq(linear(1, {{x, -1}, {y, -1}}));
  QuadraticExpression objective;
  objective.linearTerms = {{x, 1.0}, {y, 1.0}};
  model.objective.assign(objective);
  model.finalize();
  model.domain.objectiveLowerBound = 0.0;
  model.domain.objectiveUpperBound = 2.0;
  MinlpStatistics statistics;
  model.probing->statistics = &statistics;
  ProbingCounters counters;
  const Surroundings before(model);
  model.probing->probeObjective(&counters);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_GT(model.domain.objectiveLowerBound, 0.0);
  EXPECT_LE(model.domain.objectiveLowerBound, 1.0);
  EXPECT_EQ(model.domain.objectiveUpperBound, 2.0);
  EXPECT_GE(counters.successes, 1u);
  EXPECT_EQ(statistics.abbt.nbTight, static_cast<std::int64_t>(counters.successes));
  EXPECT_TRUE(Surroundings(model) == before);
}

// An exactly-one clique over a, b, c where each member set true fixes w
// to 2: clique probing fixes w, which no single binary's probe can.
TEST(ProbingStructureTest, CliqueProbingKeepsWhatEveryScenarioImplies) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t a = model.addIntVariable(0, 1);
  const std::uint64_t b = model.addIntVariable(0, 1);
  const std::uint64_t c = model.addIntVariable(0, 1);
  const std::uint64_t w = model.addIntVariable(0, 5);
  model.addLinearEq(linear(-1, {{a, 1}, {b, 1}, {c, 1}}));
  // w >= 2a + 2b + 2c and w <= 4 - 2a... : w = 2 whichever member is set.
  model.addLinearIneq(linear(0, {{w, -1}, {a, 2}, {b, 2}, {c, 2}}));
  model.addLinearIneq(linear(-4, {{w, 1}, {a, 2}, {b, 2}, {c, 2}}));
  model.finalize();
  ASSERT_NE(model.binaryRowIndex, nullptr);
  ASSERT_FALSE(model.binaryRowIndex->rows.empty());
  std::vector<ProbingImplication> implications;
  model.probing->probeBooleans(nullptr, implications);
  EXPECT_EQ(model.domain.lowerBounds[w], 2.0);
  EXPECT_EQ(model.domain.upperBounds[w], 2.0);
  EXPECT_EQ(model.domain.upperBounds[a], 1.0);
}

// ---------------------------------------------------------------------------
// Oracles

// Small random models over integer boxes, a share of the variables
// continuous (enumerated at their integer values, which a sound reduction
// keeps as well when they are feasible): linear rows, products, squares and
// a quadratic objective; with `cliques`, more binaries and one clique row
// (at most one or exactly one literal true, literals possibly
// complemented).
std::string generate(std::mt19937& rng, FactoredModel& model, bool continuous, bool cliques = false) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream text;
  const int n = pick(2, 5);
  for (int v = 0; v < n; ++v) {
    double lo = 0.0;
    double hi = 1.0;
    // Two thirds general integers, or two thirds binaries with cliques.
    const bool general = cliques ? pick(0, 2) == 0 : pick(0, 2) != 0;
    if (general) {
      lo = pick(-3, 0);
      hi = pick(0, 3);
    }
    const bool isFloat = continuous && hi - lo > 1 && pick(0, 1) == 0;
    if (isFloat) {
      model.addFloatVariable(lo, hi);
    } else {
      model.addIntVariable(lo, hi);
    }
    text << "x" << v << (isFloat ? " float" : " int") << " in [" << lo << ", " << hi << "]\n";
  }
  const auto variable = [&] { return static_cast<std::uint64_t>(pick(0, n - 1)); };
  const auto coefficient = [&] {
    int a = 0;
    while (a == 0) a = pick(-3, 3);
    return static_cast<double>(a);
  };
  for (int r = 0, rows = pick(1, 4); r < rows; ++r) {
    LinearExpression e;
    e.constant = pick(-4, 4);
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (int k = 0, terms = pick(1, 3); k < terms; ++k) {
      const std::uint64_t v = variable();
      if (used[v]) continue;
      used[v] = true;
      e.terms.push_back({v, coefficient()});
    }
    const bool equality = pick(0, 3) == 0;
    text << (equality ? "eq: " : "ineq: ") << e.constant;
    for (const auto& t : e.terms) text << " + " << t.coefficient << " x" << t.variable;
    text << (equality ? " == 0\n" : " <= 0\n");
    if (equality) {
      model.addLinearEq(e);
    } else {
      model.addLinearIneq(e);
    }
  }
  std::vector<std::uint64_t> binaries;
  for (std::uint64_t v = 0; v < static_cast<std::uint64_t>(n); ++v) {
    if (model.isBinary(v)) binaries.push_back(v);
  }
  if (cliques && binaries.size() >= 2) {
    std::shuffle(binaries.begin(), binaries.end(), rng);
    binaries.resize(static_cast<std::size_t>(pick(2, static_cast<int>(std::min<std::size_t>(4, binaries.size())))));
    // sum of literals <= 1 (or == 1), a complemented literal being 1 - x.
    LinearExpression e;
    e.constant = -1;
    const bool equality = pick(0, 1) == 0;
    text << (equality ? "clique eq: " : "clique ineq: ");
    for (const std::uint64_t v : binaries) {
      const bool complemented = pick(0, 3) == 0;
      e.terms.push_back({v, complemented ? -1.0 : 1.0});
      if (complemented) e.constant += 1;
      text << (complemented ? " + (1 - x" : " + x") << v << (complemented ? ")" : "");
    }
    text << (equality ? " == 1\n" : " <= 1\n");
    if (equality) {
      model.addLinearEq(e);
    } else {
      model.addLinearIneq(e);
    }
  }
  for (int r = 0, count = pick(0, 2); r < count && n >= 2; ++r) {
    const std::uint64_t z = variable();
    const std::uint64_t a = variable();
    const std::uint64_t b = pick(0, 1) == 0 ? a : variable();
    if (z == a || z == b) continue;
    model.addBilinearRelation(z, std::min(a, b), std::max(a, b));
    text << "x" << z << " = x" << a << " * x" << b << "\n";
  }
  if (pick(0, 2) == 0) {
    QuadraticExpression q;
    q.constant = pick(-4, 2);
    const std::uint64_t a = variable();
    const std::uint64_t b = variable();
    q.quadraticTerms = {{std::min(a, b), std::max(a, b), coefficient()}};
    q.linearTerms = {{variable(), coefficient()}};
    text << "quadratic ineq: " << q.constant << " + " << q.quadraticTerms[0].coefficient << " x" << a << " x" << b
         << " + " << q.linearTerms[0].coefficient << " x" << q.linearTerms[0].variable << " <= 0\n";
    model.addQuadraticIneq(q, false);
  }
  QuadraticExpression o;
  for (int v = 0; v < n; ++v) {
    if (pick(0, 2) != 0) o.linearTerms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(pick(-3, 3))});
  }
  if (pick(0, 2) == 0) {
    const std::uint64_t a = variable();
    const std::uint64_t b = variable();
    o.quadraticTerms = {{std::min(a, b), std::max(a, b), static_cast<double>(pick(-2, 2))}};
  }
  text << "minimise:";
  for (const auto& t : o.linearTerms) text << " + " << t.coefficient << " x" << t.variable;
  for (const auto& t : o.quadraticTerms) text << " + " << t.coefficient << " x" << t.i << " x" << t.j;
  text << "\n";
  model.objective.assign(o);
  model.finalize();
  return text.str();
}

// Whether the point lies in the domain's box.
bool insideBox(const FactoredDomain& domain, const std::vector<double>& x) {
  for (std::size_t v = 0; v < x.size(); ++v) {
    if (!(domain.lowerBounds[v] <= x[v] && x[v] <= domain.upperBounds[v])) return false;
  }
  return true;
}

struct OracleTally {
  int infeasible = 0;
  int tightened = 0;
  int implications = 0;
};

// Runs one probing call on a fresh copy of a trial's model and checks the
// outcome against the feasible points of the original box.
template <class Run>
void checkKind(std::uint32_t seed, bool continuous, bool cliques, const char* name, OracleTally& tally, Run&& run) {
  std::mt19937 rng(seed);
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::string instance = generate(rng, model, continuous, cliques);
  const std::vector<double> lower = model.domain.lowerBounds;
  const std::vector<double> upper = model.domain.upperBounds;
  const auto feasible = enumeration::feasiblePoints(model, lower, upper);
  std::vector<ProbingImplication> implications;
  run(model, implications);
  EXPECT_FALSE(model.probing->hasSnapshot()) << name;
  EXPECT_EQ(model.domain.callbacks.size(), 0u) << name;
  if (!model.domain.consistent) {
    ++tally.infeasible;
    EXPECT_TRUE(feasible.empty()) << name << " seed " << seed << ": declared infeasible, but "
                                  << enumeration::pointText(feasible.front()) << " is feasible\n"
                                  << instance;
    return;
  }
  if (model.domain.lowerBounds != lower || model.domain.upperBounds != upper) ++tally.tightened;
  for (const auto& x : feasible) {
    EXPECT_TRUE(insideBox(model.domain, x)) << name << " seed " << seed << ": feasible point "
                                            << enumeration::pointText(x) << " cut by"
                                            << enumeration::boxText(model.domain) << "\n"
                                            << instance;
  }
  tally.implications += static_cast<int>(implications.size());
  for (const ProbingImplication& i : implications) {
    for (const auto& x : feasible) {
      const double p = x[i.probed];
      const double d = x[i.dependent];
      const bool atLower = p == i.probedLower;
      EXPECT_TRUE(atLower || p == i.probedUpper) << name << " seed " << seed << ": x" << i.probed
                                                 << " takes a third value\n"
                                                 << instance;
      const double expected = atLower ? i.atLower : i.atUpper;
      EXPECT_NEAR(d, expected, 1e-9) << name << " seed " << seed << ": implication x" << i.probed << " -> x"
                                     << i.dependent << " (" << i.atLower << ", " << i.atUpper
                                     << ") fails at " << enumeration::pointText(x) << "\n"
                                     << instance;
    }
  }
}

TEST(ProbingStructureTest, EveryKindKeepsEveryFeasiblePoint) {
  const ProbingKind kinds[] = {ProbingKind::Boolean, ProbingKind::Integer, ProbingKind::Float, ProbingKind::All};
  const char* names[] = {"BPRB", "IPRB", "FPRB", "ABBT"};
  for (int k = 0; k < 4; ++k) {
    OracleTally tally;
    for (std::uint32_t trial = 0; trial < 400; ++trial) {
      checkKind(20261231 + trial, true, false, names[k], tally,
                [&](FactoredModel& model, std::vector<ProbingImplication>&) { model.probing->probeVariables(kinds[k]); });
    }
    // The instances exercise both outcomes for every kind.
    EXPECT_GT(tally.tightened, 20) << names[k];
    EXPECT_GT(tally.infeasible, 5) << names[k];
  }
}

TEST(ProbingStructureTest, BooleanProbingImplicationsHoldAtEveryFeasiblePoint) {
  for (const bool cliques : {true, false}) {
    OracleTally tally;
    for (std::uint32_t trial = 0; trial < 600; ++trial) {
      checkKind(777 + trial, false, cliques, cliques ? "BPRB with cliques" : "BPRB", tally,
                [&](FactoredModel& model, std::vector<ProbingImplication>& implications) {
                  model.parameters->minlpCliqueProbingEnabled = cliques;
                  model.probing->probeBooleans(nullptr, implications);
                });
    }
    EXPECT_GT(tally.tightened, 30);
    EXPECT_GT(tally.implications, 10);
  }
}

TEST(ProbingStructureTest, ObjectiveProbingNeverPassesTheOptimum) {
  int raised = 0;
  for (std::uint32_t trial = 0; trial < 400; ++trial) {
    std::mt19937 rng(4242 + trial);
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::string instance = generate(rng, model, false);
    const std::vector<double> lower = model.domain.lowerBounds;
    const std::vector<double> upper = model.domain.upperBounds;
    const auto feasible = enumeration::feasiblePoints(model, lower, upper);
    const double optimum = enumeration::bestValue(model, feasible);
    // Objective bounds from the whole box: the smallest and largest value
    // of any point, feasible or not.
    double boxLo = kInf;
    double boxHi = -kInf;
    enumeration::forEachPoint(lower, upper, [&](const std::vector<double>& x) {
      const double f = enumeration::objectiveValue(model, x);
      boxLo = std::min(boxLo, f);
      boxHi = std::max(boxHi, f);
    });
    model.domain.objectiveLowerBound = boxLo;
    model.domain.objectiveUpperBound = boxHi;
    model.probing->probeObjective();
    if (!model.domain.consistent) {
      EXPECT_TRUE(feasible.empty()) << "seed " << 4242 + trial << " declared infeasible\n" << instance;
      continue;
    }
    if (feasible.empty()) continue;
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(optimum));
    EXPECT_LE(model.domain.objectiveLowerBound, optimum + tolerance)
        << "seed " << 4242 + trial << ": lower bound " << model.domain.objectiveLowerBound << " above the optimum "
        << optimum << "\n"
        << instance;
    EXPECT_GE(model.domain.objectiveUpperBound, optimum - tolerance)
        << "seed " << 4242 + trial << ": upper bound " << model.domain.objectiveUpperBound << " below the optimum "
        << optimum << "\n"
        << instance;
    // The optimal points of the original box survive.
    for (const auto& x : feasible) {
      if (enumeration::objectiveValue(model, x) > optimum + tolerance) continue;
      EXPECT_TRUE(insideBox(model.domain, x)) << "seed " << 4242 + trial << ": optimal point "
                                              << enumeration::pointText(x) << " cut by"
                                              << enumeration::boxText(model.domain) << "\n"
                                              << instance;
    }
    if (model.domain.objectiveLowerBound > boxLo) ++raised;
  }
  EXPECT_GT(raised, 20);
}

}  // namespace vorlan::probing_structure_test
