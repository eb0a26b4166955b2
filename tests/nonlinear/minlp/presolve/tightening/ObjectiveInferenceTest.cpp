#include "nonlinear/minlp/presolve/tightening/ObjectiveInference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ObjectiveInferenceTest {

constexpr double kInf = std::numeric_limits<double>::infinity();

class Cutoff final : public FactoredModel::DualCallback {
public:
  explicit Cutoff(double value) : value_(value) {}
  double objectiveCutoff() override { return value_; }
  void onObjectiveLowerBound(double) override {}

private:
  double value_;
};

// Two variables of [0, hi] and the objective x0 + x1 (or a constant);
// the action runs with the given cutoff and objective lower bound. A run
// counts its tightenings only when it halves the box or raises the
// objective lower bound by more than 5% of |bound| + 1.
TEST(ObjectiveInferenceTest, PropagatesTheObjectiveBoundsAndCountsProgressOnly) {
  struct Row {
    const char* name;
    bool integer;
    double lo, hi;  // of both variables
    bool terms;
    double cutoff;
    double objectiveLower;
    double upperAfter;  // of both variables
    double objectiveLowerAfter;
    bool counts;
  };
  const Row rows[] = {
      // The objective's range over the box also gives the lower bound 0,
      // which counts for nothing from -inf.
      {"cutoff halves the box", true, 0, 7, true, 3, -kInf, 3, 0, true},
      {"small tightening does not count", false, 0, 100, true, 90, -kInf, 90, 0, false},
      // Nothing to tighten among the variables: the raise alone counts.
      {"raised objective lower bound", true, 5, 6, true, kInf, 0, 6, 10, true},
      {"objective without terms is left alone", true, 0, 7, false, -1, -kInf, 7, -kInf, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    presolve_test_support::PresolveState s;
    for (int v = 0; v < 2; ++v) {
      if (r.integer) {
        s.model.addIntVariable(r.lo, r.hi);
      } else {
        s.model.addFloatVariable(r.lo, r.hi);
      }
    }
    QuadraticExpression objective;
    if (r.terms) objective.linearTerms = {{0, 1.0}, {1, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    s.model.domain.objectiveLowerBound = r.objectiveLower;
    Cutoff cutoff(r.cutoff);
    s.model.dualCallbacks.push_back(&cutoff);
    Presolver& presolver = s.start();
    ObjectiveInference action;
    const std::uint64_t before = s.model.fbbt->tightenings;
    action.apply(presolver, 0);
    s.model.dualCallbacks.clear();
    ASSERT_TRUE(s.model.domain.consistent);
    EXPECT_EQ(s.model.domain.upperBounds, (std::vector<double>{r.upperAfter, r.upperAfter}));
    EXPECT_EQ(s.model.domain.objectiveLowerBound, r.objectiveLowerAfter);
    const std::uint64_t tightened = s.model.fbbt->tightenings - before;
    EXPECT_EQ(action.reductions, r.counts ? tightened : 0u);
    // The run's work reached the presolve's statistics, and the engine was
    // left without a record as before.
    EXPECT_EQ(s.statistics.fbbt.ticks > 0, r.terms);
    EXPECT_EQ(s.model.fbbt->statistics, nullptr);
  }
}

}  // namespace vorlan::ObjectiveInferenceTest
