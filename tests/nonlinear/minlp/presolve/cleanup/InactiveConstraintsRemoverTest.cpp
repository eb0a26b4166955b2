#include "nonlinear/minlp/presolve/cleanup/InactiveConstraintsRemover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::InactiveConstraintsRemoverTest {

constexpr double kInf = std::numeric_limits<double>::infinity();

using State = presolve_test_support::PresolveState;

enum class Row { LinearEq, LinearIneq, QuadraticEq, QuadraticIneq };

// One row over x0 in [lo, hi] and x1 fixed at 1: x0 - 1 for the linear
// kinds, x0 * x1 - 1 for the quadratic ones.
void addRow(State& s, Row kind, double lo, double hi) {
  s.model.addFloatVariable(lo, hi);
  s.model.addFloatVariable(1.0, 1.0);
  QuadraticExpression q;
  q.constant = -1.0;
  q.quadraticTerms = {{0, 1, 1.0}};
  switch (kind) {
    case Row::LinearEq: s.model.linearEqs.emplace_back(LinearExpression{{{0, 1.0}}, -1.0}); break;
    case Row::LinearIneq: s.model.linearIneqs.emplace_back(LinearExpression{{{0, 1.0}}, -1.0}); break;
    case Row::QuadraticEq: s.model.quadraticEqs.emplace_back(q); break;
    case Row::QuadraticIneq: s.model.quadraticIneqs.emplace_back(q); break;
  }
  s.model.rebuildIndices();
}

double constantOf(const State& s, Row kind) {
  switch (kind) {
    case Row::LinearEq: return s.model.linearEqs[0].constant;
    case Row::LinearIneq: return s.model.linearIneqs[0].constant;
    case Row::QuadraticEq: return s.model.quadraticEqs[0].constant;
    case Row::QuadraticIneq: return s.model.quadraticIneqs[0].constant;
  }
  return 0.0;
}

struct RemoverCase {
  const char* name;
  Row kind;
  double lo, hi;
  bool deleted;
  bool consistent;
};

TEST(InactiveConstraintsRemoverTest, RowsByActivity) {
  const RemoverCase cases[] = {
      {"equality at its fixed value", Row::LinearEq, 1.0, 1.0, true, true},
      {"equality 5e-7 away: within epsilonFeas", Row::LinearEq, 1.0 + 5e-7, 2.0, false, true},
      {"equality 2e-8 away: within epsilonFeas", Row::LinearEq, 1.00000002, 2.0, false, true},
      {"equality 2e-6 above", Row::LinearEq, 1.0 + 2e-6, 2.0, false, false},
      {"equality 2e-6 below", Row::LinearEq, -3.0, 1.0 - 2e-6, false, false},
      {"equality that the box can meet", Row::LinearEq, 0.0, 2.0, false, true},
      {"inequality within 1.5e-8", Row::LinearIneq, 0.0, 1.0000000001, true, true},
      {"inequality unbounded below", Row::LinearIneq, -kInf, 1.0, true, true},
      {"inequality 2e-8 above", Row::LinearIneq, 0.0, 1.00000002, false, true},
      {"inequality never satisfied", Row::LinearIneq, 1.5, 2.0, false, false},
      {"inequality 5e-7 above at best", Row::LinearIneq, 1.0 + 5e-7, 2.0, false, true},
      {"quadratic equality at its fixed value", Row::QuadraticEq, 1.0, 1.0, true, true},
      {"quadratic equality 2e-8 away", Row::QuadraticEq, 1.00000002, 2.0, false, false},
      {"quadratic equality 1e-8 away", Row::QuadraticEq, 1.00000001, 2.0, false, true},
      {"quadratic equality the box can meet", Row::QuadraticEq, 0.0, 2.0, false, true},
      {"quadratic inequality satisfied", Row::QuadraticIneq, 0.0, 1.0, true, true},
      {"quadratic inequality 2e-8 above at best", Row::QuadraticIneq, 1.00000002, 2.0, false, false},
      {"quadratic inequality that the box can meet", Row::QuadraticIneq, 0.0, 2.0, false, true},
  };
  for (const RemoverCase& c : cases) {
    State s;
    addRow(s, c.kind, c.lo, c.hi);
    Presolver& p = s.start();
    InactiveConstraintsRemover remover;
    remover.apply(p, 0);
    EXPECT_EQ(std::isnan(constantOf(s, c.kind)), c.deleted) << c.name;
    EXPECT_EQ(remover.reductions, c.deleted ? 1u : 0u) << c.name;
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
  }
}

// The activity ends are rounded outward: 3 x - 1e9 = 0 at x = 1e9 / 3 (a
// double) is exactly -5.96e-8, which rounding to nearest would give as 0;
// the remover keeps the row, and the model consistent.
TEST(InactiveConstraintsRemoverTest, ActivityEndsAreOutward) {
  State s;
  const double x = 1e9 / 3.0;
  s.model.addFloatVariable(x, x);
  s.model.linearEqs.emplace_back(LinearExpression{{{0, 3.0}}, -1e9});
  s.model.linearIneqs.emplace_back(LinearExpression{{{0, -3.0}}, 1e9});  // exactly 5.96e-8 > 0
  s.model.rebuildIndices();
  ASSERT_EQ(3.0 * x - 1e9, 0.0);  // at nearest
  Presolver& p = s.start();
  InactiveConstraintsRemover remover;
  remover.apply(p, 0);
  EXPECT_FALSE(std::isnan(s.model.linearEqs[0].constant));
  EXPECT_FALSE(std::isnan(s.model.linearIneqs[0].constant));
  EXPECT_EQ(remover.reductions, 0u);
  EXPECT_TRUE(s.model.domain.consistent);
}

// An infeasible row does not stop the scan; rows already deleted are
// passed over; the reductions reach nctr.
TEST(InactiveConstraintsRemoverTest, ScanGoesOnAndCountsReachStatistics) {
  State s;
  s.model.addFloatVariable(1.5, 2.0);
  s.model.addFloatVariable(0.0, 1.0);
  s.model.linearIneqs.emplace_back(LinearExpression{{{0, 1.0}}, -1.0});  // never satisfied
  s.model.linearIneqs.emplace_back(LinearExpression{{{1, 1.0}}, -1.0});  // always
  s.model.linearIneqs.emplace_back(LinearExpression{{{0, 1.0}}, std::nan("")});
  s.model.linearEqs.emplace_back(LinearExpression{{{1, 1.0}}, std::nan("")});
  s.model.rebuildIndices();
  Presolver& p = s.start();
  p.objectivePositionsValid = false;
  s.model.objectiveTermIndex.clear();
  InactiveConstraintsRemover remover;
  remover.apply(p, 0);
  EXPECT_FALSE(s.model.domain.consistent);
  EXPECT_FALSE(std::isnan(s.model.linearIneqs[0].constant));
  EXPECT_TRUE(std::isnan(s.model.linearIneqs[1].constant));
  EXPECT_EQ(remover.reductions, 1u);
  EXPECT_TRUE(p.objectivePositionsValid);
  EXPECT_EQ(s.model.objectiveTermIndex.size(), 2u);
  remover.reportStatistics(s.statistics.presolve);
  remover.reportStatistics(s.statistics.presolve);
  EXPECT_EQ(s.statistics.presolve.nctr, 2);
}

// A stored zero coefficient on an unbounded variable adds nothing to the
// activity (0 * infinity is no NaN end): the row is judged on its other
// terms. A NaN coefficient still reads as infeasible.
TEST(InactiveConstraintsRemoverTest, ZeroCoefficientOnUnboundedVariable) {
  struct Case {
    const char* name;
    double coefficient;
    bool equality;
    bool deleted, consistent;
  };
  const Case cases[] = {
      {"inequality, zero coefficient", 0.0, false, true, true},
      {"equality, zero coefficient", 0.0, true, false, true},
      {"inequality, NaN coefficient", std::nan(""), false, false, false},
  };
  for (const Case& c : cases) {
    State s;
    s.model.addFloatVariable(-kInf, kInf);
    s.model.addFloatVariable(0.0, 1.0);
    SparseLinearFunction f;
    f.constant = -1.0;
    f.addTerm(0, c.coefficient);
    f.addTerm(1, 1.0);
    if (c.equality) {
      s.model.linearEqs.emplace_back(f);
    } else {
      s.model.linearIneqs.emplace_back(f);
    }
    s.model.rebuildIndices();
    Presolver& p = s.start();
    InactiveConstraintsRemover remover;
    remover.apply(p, 0);
    const double constant = c.equality ? s.model.linearEqs[0].constant : s.model.linearIneqs[0].constant;
    EXPECT_EQ(std::isnan(constant), c.deleted) << c.name;
    EXPECT_EQ(s.model.domain.consistent, c.consistent) << c.name;
  }
}

// Through the standard table: the action is registered under its code
// and a reducing run is followed by the clean-up pass, which compacts the
// deleted rows away.
TEST(InactiveConstraintsRemoverTest, StandardTableRunsAndCleansUp) {
  const PresolveActionFactories& table = standardPresolveActions();
  const auto found = table.actions.find("ICTR");
  ASSERT_NE(found, table.actions.end());
  ASSERT_TRUE(static_cast<bool>(table.cleanUp));
  State s;
  s.model.addFloatVariable(0.0, 1.0);
  s.model.addFloatVariable(-1.0, 3.0);
  s.model.addLinearIneq2(1.0, 0, 1.0, 1, -4.0);  // max 0: inactive
  s.model.addLinearIneq2(1.0, 0, 1.0, 1, -2.0);  // can be violated
  s.model.rebuildIndices();
  auto presolver = std::make_unique<Presolver>(s.model, s.plan, s.postsolve, s.random, s.statistics, table);
  std::unique_ptr<PresolveAction> action = found->second(s.parameters);
  EXPECT_EQ(action->code, "ICTR");
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  action->execute(*presolver);
  EXPECT_EQ(action->reductions, 1u);
  EXPECT_EQ(s.statistics.presolve.nctr, 1);
  ASSERT_EQ(s.model.linearIneqs.size(), 1u);
  EXPECT_EQ(s.model.linearIneqs[0].constant, -2.0);
  EXPECT_EQ(s.model.linearIneqOccurrences[0].size(), 1u);
  EXPECT_TRUE(presolver->changed);
}

}  // namespace vorlan::InactiveConstraintsRemoverTest
