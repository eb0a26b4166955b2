#include "nonlinear/minlp/tightening/FBBTStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"

#include "../SmallModelEnumeration.h"

namespace vorlan::FBBTStructureTest {

namespace enumeration = small_model_enumeration;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One linear row c + sum a x (<= or ==) 0 of a reference model.
struct Row {
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  bool equality;
};

// The box that single-row tightening reaches when repeated to a fixed
// point over integer variables, in exact integer arithmetic: each row
// bounds each of its variables by the other terms' extremes. Returns false
// when a box empties.
bool repeatedRowTightening(const std::vector<Row>& rows, std::vector<double>& lo, std::vector<double>& hi) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Row& row : rows) {
      for (std::size_t k = 0; k < row.terms.size(); ++k) {
        double restMin = row.constant;
        double restMax = row.constant;
        for (std::size_t j = 0; j < row.terms.size(); ++j) {
          if (j == k) continue;
          const auto [w, a] = row.terms[j];
          restMin += std::min(a * lo[w], a * hi[w]);
          restMax += std::max(a * lo[w], a * hi[w]);
        }
        const auto [v, a] = row.terms[k];
        // a x <= -restMin, and a x >= -restMax for an equality.
        double newLo = lo[v];
        double newHi = hi[v];
        if (a > 0) {
          newHi = std::min(newHi, std::floor(-restMin / a));
          if (row.equality) newLo = std::max(newLo, std::ceil(-restMax / a));
        } else {
          newLo = std::max(newLo, std::ceil(-restMin / a));
          if (row.equality) newHi = std::min(newHi, std::floor(-restMax / a));
        }
        if (newLo > newHi) return false;
        if (newLo != lo[v] || newHi != hi[v]) {
          lo[v] = newLo;
          hi[v] = newHi;
          changed = true;
        }
      }
    }
  }
  return true;
}

std::vector<Row> rowsOf(const FactoredModel& model) {
  std::vector<Row> rows;
  const auto add = [&rows](const SparseLinearFunction& f, bool equality) {
    Row row{f.constant, {}, equality};
    for (std::size_t t = 0; t < f.indices.size(); ++t) row.terms.emplace_back(f.indices[t], f.coefficients[t]);
    rows.push_back(row);
  };
  for (const auto& row : model.linearEqs) add(row, true);
  for (const auto& row : model.linearIneqs) add(row, false);
  return rows;
}

// Random models of linear and quadratic rows and relations over integer
// boxes: every feasible integer point of the original box lies in the
// propagated box, and a model found inconsistent has none.
TEST(FBBTStructureTest, PropagationKeepsEveryFeasiblePoint) {
  std::mt19937 rng(20261220);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.quadraticRows = true;
  shape.relations = true;
  int inconsistent = 0;
  int tightened = 0;
  for (int trial = 0; trial < 300; ++trial) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::string instance = enumeration::generate(rng, shape, model);
    const std::vector<double> lower = model.domain.lowerBounds;
    const std::vector<double> upper = model.domain.upperBounds;
    const auto feasible = enumeration::feasiblePoints(model, lower, upper);
    model.fbbt->propagate();
    if (!model.domain.consistent) {
      ++inconsistent;
      EXPECT_TRUE(feasible.empty()) << "trial " << trial << " found inconsistent\n" << instance;
      continue;
    }
    if (model.domain.lowerBounds != lower || model.domain.upperBounds != upper) ++tightened;
    for (const auto& x : feasible) {
      for (std::size_t v = 0; v < x.size(); ++v) {
        EXPECT_TRUE(model.domain.lowerBounds[v] <= x[v] && x[v] <= model.domain.upperBounds[v])
            << "trial " << trial << ": point " << enumeration::pointText(x) << " cut by the box"
            << enumeration::boxText(model.domain) << "\n"
            << instance;
      }
    }
  }
  // The instances exercise both outcomes.
  EXPECT_GT(inconsistent, 5);
  EXPECT_GT(tightened, 100);
}

// Pure linear models over integer boxes: the propagated box lies inside the
// box that repeated single-row tightening reaches, and an empty reference
// box is found inconsistent.
TEST(FBBTStructureTest, LinearPropagationReachesTheRowByRowFixedPoint) {
  std::mt19937 rng(7);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.maxLinearRows = 4;
  for (int trial = 0; trial < 300; ++trial) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::string instance = enumeration::generate(rng, shape, model);
    std::vector<double> lo = model.domain.lowerBounds;
    std::vector<double> hi = model.domain.upperBounds;
    const bool nonEmpty = repeatedRowTightening(rowsOf(model), lo, hi);
    model.fbbt->propagate();
    if (!nonEmpty) {
      EXPECT_FALSE(model.domain.consistent) << "trial " << trial << "\n" << instance;
      continue;
    }
    if (!model.domain.consistent) continue;  // tighter than the reference
    for (std::size_t v = 0; v < lo.size(); ++v) {
      EXPECT_GE(model.domain.lowerBounds[v], lo[v]) << "trial " << trial << " x" << v << "\n" << instance;
      EXPECT_LE(model.domain.upperBounds[v], hi[v]) << "trial " << trial << " x" << v << "\n" << instance;
    }
  }
}

// The bookkeeping of one propagation, case by case.
struct Case {
  std::string name;
  double constant;  // of x0 + x1 + constant <= 0, x0 and x1 integers in [0, 5]
  bool deleteRow;
  bool consistent;
  double upper;  // of both variables afterwards
  std::uint64_t tightenings;
};

TEST(FBBTStructureTest, PropagationCases) {
  const std::vector<Case> cases = {
      {"tightens both variables", -1.0, false, true, 1.0, 2},
      {"slack row changes nothing", -10.0, false, true, 5.0, 0},
      {"violated row empties the box", 1.0, false, false, 5.0, 0},
      {"deleted row is skipped", 1.0, true, true, 5.0, 0},
  };
  for (const Case& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    model.addIntVariable(0.0, 5.0);
    model.addIntVariable(0.0, 5.0);
    model.addLinearIneq3(1.0, 0, 1.0, 1, 0.0, 2, c.constant);
    model.finalize();
    if (c.deleteRow) model.linearIneqs[0].constant = std::numeric_limits<double>::quiet_NaN();
    model.domain.minRelativeChange = 1e-5;
    model.fbbt->propagate();
    EXPECT_EQ(model.domain.consistent, c.consistent) << c.name;
    if (c.consistent) {
      EXPECT_EQ(model.domain.upperBounds[0], c.upper) << c.name;
      EXPECT_EQ(model.domain.upperBounds[1], c.upper) << c.name;
    }
    EXPECT_EQ(model.fbbt->tightenings, c.tightenings) << c.name;
    EXPECT_EQ(model.domain.minRelativeChange, 1e-5) << c.name << ": tolerance restored";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << c.name << ": rounding restored";
    EXPECT_TRUE(model.fbbt->queue().empty()) << c.name;
    EXPECT_EQ(model.domain.callbacks.size(), 0u) << c.name << ": observer unregistered";
  }
}

// The objective takes part: its range raises the objective lower bound,
// and an objective upper bound tightens the variables.
TEST(FBBTStructureTest, ObjectiveBoundsPropagate) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(2.0, 9.0);
  model.addFloatVariable(1.0, 8.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}, {1, 2.0}};
  objective.constant = 1.0;
  model.objective.assign(objective);
  model.finalize();
  model.domain.objectiveUpperBound = 9.0;
  model.fbbt->propagate();
  ASSERT_TRUE(model.domain.consistent);
  // 1 + x0 + 2 x1 >= 1 + 2 + 2 = 5; <= 9 leaves x0 <= 6 and x1 <= 3.
  EXPECT_EQ(model.domain.objectiveLowerBound, 5.0);
  EXPECT_EQ(model.domain.upperBounds[0], 6.0);
  EXPECT_NEAR(model.domain.upperBounds[1], 3.0, 1e-12);
  EXPECT_GE(model.domain.upperBounds[1], 3.0);
}

// An objective upper bound below every value of the box is a cutoff from
// a known solution, not a proof of infeasibility: the step leaves the box
// and the consistency flag alone.
TEST(FBBTStructureTest, CutoffBelowTheBoxIsNotInfeasibility) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(2.0, 9.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}};
  model.objective.assign(objective);
  model.finalize();
  model.domain.objectiveUpperBound = 1.0;
  model.fbbt->propagate();
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_EQ(model.domain.lowerBounds[0], 2.0);
  EXPECT_EQ(model.domain.upperBounds[0], 9.0);
  EXPECT_EQ(model.domain.objectiveLowerBound, -kInf);
}

// run() stops at the work limit its caller writes; with no limit left it
// leaves the queue as it was.
TEST(FBBTStructureTest, RunHonoursTheWorkLimit) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(0.0, 5.0);
  model.addIntVariable(0.0, 5.0);
  model.addLinearIneq2(1.0, 0, 1.0, 1, -1.0);
  model.finalize();
  model.fbbt->push(0);
  model.fbbt->work = 0;
  model.fbbt->workLimit = 0;
  model.fbbt->run();
  EXPECT_EQ(model.domain.upperBounds[0], 5.0);
  EXPECT_EQ(model.fbbt->queue(), (std::vector<std::uint64_t>{0}));
  model.fbbt->workLimit = 100;
  model.fbbt->run();
  EXPECT_EQ(model.domain.upperBounds[0], 1.0);
  EXPECT_EQ(model.domain.upperBounds[1], 1.0);
  EXPECT_TRUE(model.fbbt->queue().empty());
  EXPECT_GT(model.fbbt->work, 0u);
}

// The entry operations, each with what it seeds, its tolerance inside the
// run and its work budget.
enum class Entry {
  Full,
  AfterBoundChange,
  WithObjectiveBounds,
  AfterBranching,
  Propagate,
  FixAndPropagate,
  VariablesOnly
};

struct EntryCase {
  const char* name;
  Entry entry;
  double tolerance;  // the domain's tightening tolerance inside the run
};

const EntryCase kEntries[] = {
    {"runFull", Entry::Full, 1e-9},
    {"runAfterBoundChange", Entry::AfterBoundChange, 1e-7},
    {"runWithObjectiveBounds", Entry::WithObjectiveBounds, 1e-9},
    {"runAfterBranching", Entry::AfterBranching, 1e-7},
    {"propagate", Entry::Propagate, 1e-9},
    {"fixAndPropagate", Entry::FixAndPropagate, 1e-7},
    {"propagateVariablesOnly", Entry::VariablesOnly, 1e-5},  // the caller's
};

// x0, x1 integers in [0, 5] under x0 + x1 - 1 <= 0 and the objective
// x0 + x1; x2 fixed at 1 implies x1 = 0 through an implication list, and
// x3 in [0, 5] is |x2|. Every entry below tightens some bound.
void buildEntryModel(FactoredModel& model) {
  model.addIntVariable(0.0, 5.0);
  model.addIntVariable(0.0, 5.0);
  model.addIntVariable(1.0, 1.0);
  model.addFloatVariable(0.0, 5.0);
  model.addLinearIneq2(1.0, 0, 1.0, 1, -1.0);
  model.addAbsRelation(3, 2);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}, {1, 1.0}};
  model.objective.assign(objective);
  model.finalize();
  model.fbbt->addImplicationList(2, true, {{1, 0.0}});
}

void runEntry(FBBTStructure& fbbt, Entry entry) {
  switch (entry) {
    case Entry::Full: fbbt.runFull(); break;
    case Entry::AfterBoundChange: fbbt.runAfterBoundChange(0, 0.0, 1.0); break;
    case Entry::WithObjectiveBounds: fbbt.runWithObjectiveBounds(-kInf, 3.0); break;
    case Entry::AfterBranching: fbbt.runAfterBranching(0, 0.0, 2.0); break;
    case Entry::Propagate: fbbt.propagate(); break;
    case Entry::FixAndPropagate: fbbt.fixAndPropagate(0, 0.0, 0.0); break;
    case Entry::VariablesOnly: fbbt.propagateVariablesOnly(); break;
  }
}

// What an observer saw at the first bound change of a run; it throws
// there when asked to.
class StateProbe final : public FactoredDomain::BoundTighteningCallback {
public:
  StateProbe(FactoredModel& model, bool throwing)
      : FactoredDomain::BoundTighteningCallback(model.domain), model_(model), throwing_(throwing) {}
  void onTighten(std::uint64_t, double, double) override {
    if (calls++ > 0) return;
    tolerance = model_.domain.minRelativeChange;
    rounding = std::fegetround();
    nesting = model_.fbbt->nesting;
    observers = model_.domain.callbacks.size();
    if (throwing_) throw std::runtime_error("observer failure");
  }
  int calls = 0;
  double tolerance = 0.0;
  int rounding = 0;
  std::int32_t nesting = -1;
  std::uint32_t observers = 0;

private:
  FactoredModel& model_;
  bool throwing_;
};

// Inside every entry the rounding is upward, the entry's own tolerance is
// set, the nesting counter is raised and the queue observer registered;
// afterwards, whether the run ended normally or by an exception thrown from
// an observer, all of it is back as the caller had it.
TEST(FBBTStructureTest, EntriesSetAndRestoreTheirFrame) {
  for (const EntryCase& c : kEntries) {
    for (const bool throwing : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (throwing ? " throwing" : ""));
      NlpParameters parameters;
      FactoredModel model(parameters);
      buildEntryModel(model);
      model.domain.minRelativeChange = 1e-5;
      model.domain.feasibilityTolerance = 3e-6;
      MinlpStatistics statistics;
      model.fbbt->statistics = &statistics;
      StateProbe probe(model, throwing);
      if (throwing) {
        EXPECT_THROW(runEntry(*model.fbbt, c.entry), std::runtime_error);
      } else {
        runEntry(*model.fbbt, c.entry);
        EXPECT_TRUE(model.domain.consistent);
        EXPECT_GT(statistics.fbbt.ticks, 0);
        EXPECT_EQ(model.fbbt->nesting, 0);
      }
      ASSERT_GE(probe.calls, 1) << "the entry tightened nothing";
      EXPECT_EQ(probe.tolerance, c.tolerance);
      EXPECT_EQ(probe.rounding, FE_UPWARD);
      EXPECT_EQ(probe.nesting, 1);
      EXPECT_EQ(probe.observers, 2u) << "the probe and the queue observer";
      EXPECT_EQ(model.domain.minRelativeChange, 1e-5);
      EXPECT_EQ(model.domain.feasibilityTolerance, 3e-6);
      EXPECT_EQ(std::fegetround(), FE_TONEAREST);
      EXPECT_EQ(model.fbbt->nesting, 0);
      EXPECT_EQ(model.domain.callbacks.size(), 1u);
      EXPECT_FALSE(model.fbbt->fullRun);
    }
  }
}

// A dual callback that publishes a fixed cutoff.
class Cutoff final : public FactoredModel::DualCallback {
public:
  explicit Cutoff(double value) : value_(value) {}
  double objectiveCutoff() override { return value_; }
  void onObjectiveLowerBound(double) override {}

private:
  double value_;
};

// What each entry seeds, on the entry model (x0 + x1 <= 1, objective x0 +
// x1, x2 = 1 implying x1 = 0, x3 = |x2|). Every entry but the
// variables-only one closes with a pass over all relations, which fixes
// x3 at 1; every objective step raises the objective lower bound to 0.
TEST(FBBTStructureTest, EntriesSeedTheirRuns) {
  struct Row {
    const char* name;
    std::function<void(FactoredModel&)> run;
    std::vector<double> lower, upper;
    double objLo, objHi;
  };
  const std::vector<Row> rows = {
      // Everything queued: the row, the implication of x2 and the objective.
      {"runFull", [](FactoredModel& m) { m.fbbt->runFull(); }, {0, 0, 1, 1}, {1, 0, 1, 1}, 0, kInf},
      // The bounds are overwritten, even where they widen: x0 back to [0, 5]
      // after a tighter [2, 3]; the row then bounds x0 and x1 by 1.
      {"runAfterBoundChange overwrites",
       [](FactoredModel& m) {
         m.domain.lowerBounds[0] = 2;
         m.domain.upperBounds[0] = 3;
         m.fbbt->runAfterBoundChange(0, 0.0, 5.0);
       },
       {0, 0, 1, 1}, {1, 1, 1, 1}, 0, kInf},
      // Only the objective is seeded: [-inf, 0.5] with x0 + x1 >= 0.
      {"runWithObjectiveBounds", [](FactoredModel& m) { m.fbbt->runWithObjectiveBounds(-kInf, 0.5); },
       {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0.5},
      // The cutoff of the dual callbacks caps the objective bounds first.
      {"runWithObjectiveBounds under a cutoff",
       [](FactoredModel& m) {
         Cutoff cutoff(1.0);
         m.dualCallbacks.push_back(&cutoff);
         m.fbbt->runWithObjectiveBounds(-kInf, 3.0);
         m.dualCallbacks.clear();
       },
       {0, 0, 1, 1}, {1, 1, 1, 1}, 0, 1},
      // A branching on x1 to [1, 1]: the row fixes x0 at 0 and the objective
      // step raises the objective lower bound to 1.
      {"runAfterBranching", [](FactoredModel& m) { m.fbbt->runAfterBranching(1, 1.0, 1.0); }, {0, 1, 1, 1},
       {0, 1, 1, 1}, 1, kInf},
      {"runAfterBranching under a cutoff",
       [](FactoredModel& m) {
         Cutoff cutoff(0.0);
         m.dualCallbacks.push_back(&cutoff);
         m.fbbt->runAfterBranching(0, 0.0, 3.0);
         m.dualCallbacks.clear();
       },
       {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0},
      // Only the implication lists and relations run: the row and the
      // objective are left alone.
      {"propagateVariablesOnly", [](FactoredModel& m) { m.fbbt->propagateVariablesOnly(); }, {0, 0, 1, 1},
       {5, 0, 1, 1}, -kInf, kInf},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    buildEntryModel(model);
    r.run(model);
    ASSERT_TRUE(model.domain.consistent);
    EXPECT_EQ(model.domain.lowerBounds, r.lower);
    EXPECT_EQ(model.domain.upperBounds, r.upper);
    EXPECT_EQ(model.domain.objectiveLowerBound, r.objLo);
    EXPECT_EQ(model.domain.objectiveUpperBound, r.objHi);
    EXPECT_TRUE(model.fbbt->queue().empty());
  }
}

// The work budgets of a model of 10 variables and size 50: the full
// entries may spend 10000 units, the local ones 1000.
TEST(FBBTStructureTest, EntriesUseTheirWorkBudgets) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 10; ++v) model.addIntVariable(0.0, 5.0);
  model.finalize();
  model.size = 50;
  const std::vector<std::pair<Entry, std::uint64_t>> budgets = {
      {Entry::Full, 10000},          {Entry::WithObjectiveBounds, 10000}, {Entry::Propagate, 10000},
      {Entry::AfterBoundChange, 1000}, {Entry::AfterBranching, 1000},     {Entry::FixAndPropagate, 1000},
  };
  for (const auto& [entry, budget] : budgets) {
    runEntry(*model.fbbt, entry);
    EXPECT_EQ(model.fbbt->workLimit, budget) << static_cast<int>(entry);
  }
  model.size = 1000;
  model.fbbt->runAfterBoundChange(0, 0.0, 5.0);
  EXPECT_EQ(model.fbbt->workLimit, 6000u);
  model.fbbt->runFull();
  EXPECT_EQ(model.fbbt->workLimit, 20000u);
}

// Tightening the objective bounds, case by case: integral rounding within
// "epsilonFeas", the gap limit, the collapse of small crossings.
TEST(FBBTStructureTest, ObjectiveBoundsTightening) {
  struct Row {
    const char* name;
    bool integral;
    double objLo, objHi;
    double a, b;
    bool consistent;
    double lo, hi;
  };
  const Row rows[] = {
      {"integral request rounded within epsilonFeas", true, -kInf, kInf, 2.0000001, 4.9999999, true, 2, 5},
      {"integral request rounded inward", true, -kInf, kInf, 2.5, 4.5, true, 3, 4},
      {"intersected with the current bounds", false, 0, 10, -5, 7, true, 0, 7},
      {"crossing beyond the gap limit", false, 0, 10, 6, 5, false, 0, 10},
      {"crossing within the gap limit collapses to its middle", false, 0, 10, 5.0004, 5.0, true, 5.0002, 5.0002},
      {"request above the bounds collapses to the upper one", false, 0, 10, 10.0005, 12, true, 10, 10},
      {"request below the bounds collapses to the lower one", false, 0, 10, -3, -0.00005, true, 0, 0},
      {"request above beyond the gap limit", false, 0, 10, 11, 12, false, 0, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(0.0, 1.0);
    model.finalize();
    model.integralObjective = r.integral;
    model.domain.objectiveLowerBound = r.objLo;
    model.domain.objectiveUpperBound = r.objHi;
    model.fbbt->tightenObjectiveBounds(r.a, r.b);
    EXPECT_EQ(model.domain.consistent, r.consistent);
    EXPECT_DOUBLE_EQ(model.domain.objectiveLowerBound, r.lo);
    EXPECT_DOUBLE_EQ(model.domain.objectiveUpperBound, r.hi);
  }
}

// Smaller behaviours of the runs: the constant objective, the nonzero
// restrictions of a full run, the size limit of the restricted mode, the
// implication lists and the variables-only work limit.
TEST(FBBTStructureTest, RunDetails) {
  {
    SCOPED_TRACE("a constant objective gets bounds [c, c]");
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    QuadraticExpression objective;
    objective.constant = 4.0;
    model.objective.assign(objective);
    model.finalize();
    model.fbbt->runAfterBoundChange(0, 1.0, 2.0);
    EXPECT_EQ(model.domain.objectiveLowerBound, 4.0);
    EXPECT_EQ(model.domain.objectiveUpperBound, 4.0);
  }
  {
    SCOPED_TRACE("nonzero restrictions of a full run");
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    model.addFloatVariable(-3.0, 0.0);
    model.finalize();
    model.domain.nonzero[0] = true;
    model.domain.nonzero[1] = true;
    model.fbbt->runFull();
    ASSERT_TRUE(model.domain.consistent);
    EXPECT_EQ(model.domain.lowerBounds[0], 1.0);
    EXPECT_EQ(model.domain.upperBounds[1], -std::numeric_limits<double>::min());
  }
  {
    SCOPED_TRACE("restricted mode skips a row above maxAbbtCtrSize");
    for (const int terms : {10, 11}) {
      NlpParameters parameters;
      parameters.maxAbbtCtrSize = 10;
      FactoredModel model(parameters);
      LinearExpression row;
      for (int v = 0; v < terms; ++v) {
        model.addIntVariable(0.0, 1.0);
        row.terms.push_back({static_cast<std::uint64_t>(v), 1.0});
      }
      row.constant = -1.0;
      model.addLinearIneq(row);
      model.finalize();
      const bool skipped = terms > 10;
      model.fbbt->restricted = true;
      model.fbbt->runAfterBoundChange(0, 1.0, 1.0);
      model.fbbt->restricted = false;
      EXPECT_EQ(model.domain.upperBounds[1], skipped ? 1.0 : 0.0) << terms << " terms";
      // The changed list is kept for the caller: x0 and, when the row ran,
      // every other variable.
      EXPECT_EQ(model.fbbt->changedVariables().size(), skipped ? 1u : static_cast<std::size_t>(terms)) << terms;
    }
  }
  {
    SCOPED_TRACE("implication lists fire at the triggering value only");
    NlpParameters parameters;
    FactoredModel model(parameters);
    for (int v = 0; v < 4; ++v) model.addIntVariable(0.0, 1.0);
    model.finalize();
    model.fbbt->addImplicationList(0, true, {{1, 1.0}, {0, 0.0}, {2, 0.0}});
    model.fbbt->addImplicationList(0, false, {{3, 1.0}});
    model.fbbt->runAfterBoundChange(0, 1.0, 1.0);
    ASSERT_TRUE(model.domain.consistent);
    EXPECT_EQ(model.domain.lowerBounds, (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(model.domain.upperBounds, (std::vector<double>{1, 1, 0, 1}));
    model.fbbt->runAfterBoundChange(0, 0.0, 0.0);
    EXPECT_EQ(model.domain.lowerBounds[3], 1.0);
  }
  {
    SCOPED_TRACE("variables-only propagation stops at 10 x the relations");
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    model.addIntVariable(0.0, 5.0);
    model.finalize();
    EXPECT_FALSE(model.fbbt->propagateVariablesOnly()) << "no relation, no work allowed";
    model.addAbsRelation(1, 0);
    model.finalize();
    EXPECT_TRUE(model.fbbt->propagateVariablesOnly());
  }
  {
    SCOPED_TRACE("bad arguments are refused");
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    model.finalize();
    EXPECT_THROW(model.fbbt->runAfterBranching(1, 0.0, 1.0), std::out_of_range);
    EXPECT_THROW(model.fbbt->runAfterBoundChange(0, std::nan(""), 1.0), std::invalid_argument);
    EXPECT_THROW(model.fbbt->runWithObjectiveBounds(0.0, std::nan("")), std::invalid_argument);
    EXPECT_EQ(model.fbbt->nesting, 0);
    model.fbbt->runAfterBranching(0, 3.0, 2.0);
    EXPECT_FALSE(model.domain.consistent) << "an empty branch";
  }
}

// Random small models of linear and quadratic rows, products, absolute
// values and comparisons over integer boxes, with an objective: after a
// branching (sometimes under a cutoff), resp. a run from objective bounds
// [-inf, c], every integer point of the original box that satisfies the
// constraints, the branching bounds and the cutoff (resp. objective <= c)
// lies in the tightened box above the objective lower bound, and a box
// declared empty has no such point.
TEST(FBBTStructureTest, BranchingKeepsEveryFeasiblePoint) {
  std::mt19937 rng(20261231);
  enumeration::Shape shape;
  shape.maxVariables = 4;
  shape.quadraticRows = true;
  shape.relations = true;
  shape.objective = true;
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int inconsistent = 0;
  int tightened = 0;
  for (int trial = 0; trial < 600; ++trial) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    std::string instance = enumeration::generate(rng, shape, model);
    const std::vector<double> lower = model.domain.lowerBounds;
    const std::vector<double> upper = model.domain.upperBounds;
    const auto v = static_cast<std::uint64_t>(pick(0, static_cast<int>(lower.size()) - 1));
    const double a = pick(static_cast<int>(lower[v]), static_cast<int>(upper[v]));
    const double b = pick(static_cast<int>(a), static_cast<int>(upper[v]));
    // Every third trial runs from objective bounds instead of a branching.
    const bool fromObjective = trial % 3 == 2;
    const bool withCutoff = fromObjective || pick(0, 1) == 1;
    const double cutoffValue = pick(-6, 6);
    Cutoff cutoff(cutoffValue);
    if (withCutoff && !fromObjective) model.dualCallbacks.push_back(&cutoff);
    std::ostringstream run;
    if (fromObjective) {
      run << "objective bounds [-inf, " << cutoffValue << "]";
    } else {
      run << "branching x" << v << " in [" << a << ", " << b << "]";
      if (withCutoff) run << ", cutoff " << cutoffValue;
    }
    instance += run.str() + "\n";
    std::vector<std::vector<double>> kept;
    for (const auto& x : enumeration::feasiblePoints(model, lower, upper)) {
      if (!fromObjective && (x[v] < a || x[v] > b)) continue;
      if (withCutoff && enumeration::objectiveValue(model, x) > cutoffValue + 1e-9) continue;
      kept.push_back(x);
    }
    if (fromObjective) {
      model.fbbt->runWithObjectiveBounds(-kInf, cutoffValue);
    } else {
      model.fbbt->runAfterBranching(v, a, b);
    }
    model.dualCallbacks.clear();
    if (!model.domain.consistent) {
      ++inconsistent;
      EXPECT_TRUE(kept.empty()) << "trial " << trial << " declared empty\n" << instance;
      continue;
    }
    if (model.domain.lowerBounds != lower || model.domain.upperBounds != upper) ++tightened;
    for (const auto& x : kept) {
      for (std::size_t w = 0; w < x.size(); ++w) {
        EXPECT_TRUE(model.domain.lowerBounds[w] <= x[w] && x[w] <= model.domain.upperBounds[w])
            << "trial " << trial << ": point " << enumeration::pointText(x) << " cut by the box"
            << enumeration::boxText(model.domain) << "\n"
            << instance;
      }
      EXPECT_LE(model.domain.objectiveLowerBound, enumeration::objectiveValue(model, x) + 1e-9)
          << "trial " << trial << "\n" << instance;
    }
  }
  EXPECT_GT(inconsistent, 10);
  EXPECT_GT(tightened, 200);
}

// Bounds that rows derive through rounding noise may cross by less than
// the feasibility tolerance; the points feasible within the tolerance stay
// and the domain stays consistent. A crossing beyond it is infeasibility.
TEST(FBBTStructureTest, RoundingNoiseDoesNotEmptyTheDomain) {
  struct Row {
    const char* name;
    bool integer;
    double excess;  // x >= 3 + excess and x <= 3
    bool consistent;
  };
  const Row rows[] = {
      {"float, 3e-7 apart", false, 3e-7, true},
      {"integer, 3e-7 apart", true, 3e-7, true},
      {"float, 5e-6 apart", false, 5e-6, false},
      {"integer, 5e-6 apart", true, 5e-6, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    if (r.integer) {
      model.addIntVariable(0.0, 10.0);
      model.addIntVariable(0.0, 10.0);
    } else {
      model.addFloatVariable(0.0, 10.0);
      model.addFloatVariable(0.0, 10.0);
    }
    // -x0 + 3 + excess <= 0 and x0 - x1 <= 0, then x1 branched to [0, 3].
    model.addLinearIneq2(-1.0, 0, 0.0, 1, 3.0 + r.excess);
    model.addLinearIneq2(1.0, 0, -1.0, 1, 0.0);
    model.finalize();
    model.fbbt->runFull();
    ASSERT_TRUE(model.domain.consistent);
    model.fbbt->runAfterBranching(1, 0.0, 3.0);
    EXPECT_EQ(model.domain.consistent, r.consistent);
    if (r.consistent) {
      EXPECT_EQ(model.domain.lowerBounds[0], model.domain.upperBounds[0]);
      EXPECT_NEAR(model.domain.lowerBounds[0], 3.0, 1e-6);
    }
  }
}

// A stop source that asks to stop from its n-th poll on.
class StopAfter final : public Stoppable::Callback {
public:
  StopAfter(Stoppable& owner, int polls) : Stoppable::Callback(&owner), polls_(polls) {}
  void check() override {
    if (++seen > polls_) stopOwner();
  }
  int seen = 0;

private:
  int polls_;
};

// A chain x0 <= x1 - 1 <= ... long enough for thousands of work units: a
// stop requested at the second poll ends the run after at most two poll
// periods (1000 units each) plus the step in progress, with the queue
// cleared and the domain consistent.
TEST(FBBTStructureTest, StopRequestEndsTheRunAtThePollPoints) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const int n = 2000;
  for (int v = 0; v < n; ++v) model.addIntVariable(0.0, 3 * n);
  for (int v = 0; v + 1 < n; ++v) model.addLinearIneq2(1.0, v, -1.0, v + 1, 1.0);
  model.finalize();
  StopAfter stop(model, 1);
  model.fbbt->runFull();
  EXPECT_EQ(stop.seen, 2);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_LE(model.fbbt->lastWork, 2000u + 10u);
  EXPECT_TRUE(model.fbbt->queue().empty());
  // Without a stop the same propagation runs far longer.
  NlpParameters freeParameters;
  FactoredModel free(freeParameters);
  for (int v = 0; v < n; ++v) free.addIntVariable(0.0, 3 * n);
  for (int v = 0; v + 1 < n; ++v) free.addLinearIneq2(1.0, v, -1.0, v + 1, 1.0);
  free.finalize();
  free.fbbt->runFull();
  EXPECT_GT(free.fbbt->lastWork, 10000u);
}

// Clique rows over binaries x0 + x1 + x2 - 1 (== or <=) 0, after a bound
// change of one variable: a partitioning row with all but one variable at
// 0 fixes the last one at 1 and with all at 0 is infeasible; a packing row
// with one variable at 1 sets the others to 0.
TEST(FBBTStructureTest, CliqueRowsAfterABoundChange) {
  struct Row {
    const char* name;
    bool equality;
    std::vector<double> upperBefore;  // x1 and x2 start at [0, upper]
    std::uint64_t changed;
    double value;  // the changed variable's new bounds [value, value]
    bool consistent;
    std::vector<double> lower, upper;
  };
  const std::vector<Row> rows = {
      {"partitioning, last one left", true, {1, 0, 1}, 0, 0, true, {0, 0, 1}, {0, 0, 1}},
      {"partitioning, none left", true, {0, 1, 0}, 1, 0, false, {}, {}},
      {"partitioning, one at 1", true, {1, 1, 1}, 2, 1, true, {0, 0, 1}, {0, 0, 1}},
      {"packing, one at 1", false, {1, 1, 1}, 1, 1, true, {0, 1, 0}, {0, 1, 0}},
      {"packing, one at 0 changes nothing else", false, {1, 1, 1}, 1, 0, true, {0, 0, 0}, {1, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    for (int v = 0; v < 3; ++v) model.addIntVariable(0.0, r.upperBefore[v]);
    if (r.equality) {
      model.addLinearEq3(1.0, 0, 1.0, 1, 1.0, 2, -1.0);
    } else {
      model.addLinearIneq3(1.0, 0, 1.0, 1, 1.0, 2, -1.0);
    }
    model.finalize();
    model.fbbt->runAfterBoundChange(r.changed, r.value, r.value);
    EXPECT_EQ(model.domain.consistent, r.consistent);
    if (!r.consistent) continue;
    EXPECT_EQ(model.domain.lowerBounds, r.lower);
    EXPECT_EQ(model.domain.upperBounds, r.upper);
  }
}

}  // namespace vorlan::FBBTStructureTest
