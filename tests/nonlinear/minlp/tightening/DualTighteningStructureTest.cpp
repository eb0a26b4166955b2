/*
 * Checks how variables are classified by the directions in which moving them can hurt a row or the
 * objective, and how that classification lets a pass fix variables at a bound. A table of small
 * models pins the code of variable 0 for each kind of row, relation and objective term. A second
 * test follows the change queue over repeated compute calls, and the last runs the whole pass on
 * five variables. Each model is finalized after its rows and objective are set and before it is
 * analysed.
 */
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan::DualTighteningStructureTest {

using Lock = VariableLockAnalysis;

struct LockCase {
  std::string name;
  std::function<void(FactoredModel&)> build;  // variable 0 is the one watched
  // Expected lock of variable 0: up means raising it may violate a row or worsen the minimised
  // objective, down the same for lowering it.
  std::uint16_t code;
};

// Replaces the objective with one whose constant is left at its default; callers do this before
// finalize.
void setObjective(FactoredModel& m, std::vector<QuadraticExpression::LinearTerm> linear,
                  std::vector<QuadraticExpression::QuadraticTerm> quadratic) {
  QuadraticExpression e;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  m.objective.assign(e);
}

TEST(DualTighteningStructureTest, LockCodes) {
  const std::vector<LockCase> cases = {
      {"nowhere", [](FactoredModel&) {}, Lock::kNoLock},
      {"positive inequality coefficient", [](FactoredModel& m) { m.addLinearIneq2(2, 0, 1, 1, -3); },
       Lock::kLockedUp},
      {"negative inequality coefficient", [](FactoredModel& m) { m.addLinearIneq2(-2, 0, 1, 1, -3); },
       Lock::kLockedDown},
      {"both signs",
       [](FactoredModel& m) {
         m.addLinearIneq2(2, 0, 1, 1, -3);
         m.addLinearIneq2(-2, 0, 1, 1, -3);
       },
       Lock::kLockedBoth},
      {"equality", [](FactoredModel& m) { m.addLinearEq2(2, 0, 1, 1, -3); }, Lock::kLockedBoth},
      {"relation", [](FactoredModel& m) { m.addAbsRelation(1, 0); }, Lock::kLockedBoth},
      {"quadratic term of an inequality",
       [](FactoredModel& m) {
         // The row is x0 x1 - 4 <= 0. Its derivative x1 is never negative on the box, yet both
         // directions are expected: unlike in the objective, a quadratic term in a row locks
         // regardless of sign.
         QuadraticExpression q;
         q.constant = -4;
         q.quadraticTerms = {{0, 1, 1.0}};
         m.addQuadraticIneq(q, false);
       },
       Lock::kLockedBoth},
      {"linear term of a quadratic inequality",
       [](FactoredModel& m) {
         // Here x0 occurs only linearly, in -x0 + x1^2 - 4 <= 0, so the sign of its coefficient
         // decides and only lowering it can hurt.
         QuadraticExpression q;
         q.constant = -4;
         q.linearTerms = {{0, -1.0}};
         q.quadraticTerms = {{1, 1, 1.0}};
         m.addQuadraticIneq(q, false);
       },
       Lock::kLockedDown},
      {"objective increasing", [](FactoredModel& m) { setObjective(m, {{0, 3}}, {}); }, Lock::kLockedUp},
      {"objective decreasing with a positive row",
       [](FactoredModel& m) {
         // The row locks x0 upward and the objective -x0 locks it downward; the two combine.
         m.addLinearIneq2(2, 0, 1, 1, -3);
         setObjective(m, {{0, -1}}, {});
       },
       Lock::kLockedBoth},
      // x0 in [1, 4]: d(x0^2 - x0 x1)/dx0 = 2 x0 - x1 >= 2 - 1 > 0.
      {"quadratic objective positive over the box", [](FactoredModel& m) { setObjective(m, {}, {{0, 0, 1}, {0, 1, -1}}); },
       Lock::kLockedUp},
      // x1 in [0, 1]: d(x0 x1)/dx0 = x1 >= 0 and d/dx1 = x0 >= 1.
      {"objective derivative zero at one end", [](FactoredModel& m) { setObjective(m, {}, {{0, 1, 1}}); },
       Lock::kLockedUp},
  };
  for (const LockCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    // Both variables must exist before build runs, since the cases refer to them by index. The
    // derivative cases depend on these boxes.
    model.addIntVariable(1, 4);
    model.addIntVariable(0, 1);
    c.build(model);
    model.finalize();
    VariableLockAnalysis locks(model);
    locks.compute();
    ASSERT_EQ(locks.codes.size(), 2u) << c.name;
    EXPECT_EQ(locks.codes[0], c.code) << c.name;
  }
}

// compute queues the variables whose code changed since the last one;
// drainQueue empties the queue and its bits.
TEST(DualTighteningStructureTest, ComputeQueuesChangedCodes) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(-2, 2);
  model.addIntVariable(0, 3);
  // The objective is x0^2 + x1. On [-2, 2] the derivative 2 x0 spans [-4, 4], so x0 is locked both
  // ways, while x1 has the constant slope 1.
  setObjective(model, {{1, 1}}, {{0, 0, 1}});
  model.finalize();
  VariableLockAnalysis locks(model);
  locks.compute();
  EXPECT_EQ(locks.queue, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(locks.codes, (std::vector<std::uint16_t>{Lock::kLockedBoth, Lock::kLockedUp}));
  // Without draining, the entries of the first compute would hide whether the next one queues
  // anything.
  locks.drainQueue();
  EXPECT_TRUE(locks.queue.empty());
  EXPECT_FALSE(locks.queued[0]);
  locks.compute();
  EXPECT_TRUE(locks.queue.empty());
  // x0 in [1, 2]: the derivative 2 x0 is positive now.
  model.domain.lowerBounds[0] = 1;
  // The bounds are read afresh, so x0 goes from locked both ways to locked up; x1 keeps its code
  // and stays out of the queue.
  locks.compute();
  EXPECT_EQ(locks.queue, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(locks.codes[0], Lock::kLockedUp);
  EXPECT_TRUE(locks.queued[0]);
}

// One pass fixes the free variables and propagates the fixings.
TEST(DualTighteningStructureTest, RunFixesAndPropagates) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(2, 5);  // locked upward by both rows and the objective: 2
  model.addIntVariable(0, 9);  // locked upward: 0
  model.addIntVariable(0, 9);  // locked downward: 9
  model.addIntVariable(0, 9);  // in the equality: left
  model.addIntVariable(0, 9);  // in the equality: left
  // The rows are x0 + x1 - x2 <= 0, x3 - x4 = 0 and x0 + x3 - 9 <= 0.
  model.addLinearIneq3(1, 0, 1, 1, -1, 2, 0);
  model.addLinearEq2(1, 3, -1, 4, 0);
  model.addLinearIneq2(1, 0, 1, 3, -9);
  setObjective(model, {{0, 1}}, {});
  model.finalize();
  DualTighteningStructure structure(model);
  structure.run();
  // Counts x0, x1 and x2 only; x3 and x4 merely get smaller boxes through propagation.
  EXPECT_EQ(structure.fixed, 3u);
  EXPECT_EQ(model.domain.upperBounds[0], 2.0);
  EXPECT_EQ(model.domain.upperBounds[1], 0.0);
  EXPECT_EQ(model.domain.lowerBounds[2], 9.0);
  // Propagated: x3 <= 9 - 2 and x4 = x3.
  EXPECT_EQ(model.domain.upperBounds[3], 7.0);
  EXPECT_EQ(model.domain.upperBounds[4], 7.0);
  EXPECT_EQ(model.domain.lowerBounds[3], 0.0);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_EQ(structure.locks().codes[3], Lock::kLockedBoth);
}

}  // namespace vorlan::DualTighteningStructureTest
