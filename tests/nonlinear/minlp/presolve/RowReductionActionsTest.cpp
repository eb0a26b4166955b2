// The row reductions on small models: big-M rows split (DSGR), bounds from
// cliques (CTGT), slacks removed (SLAK), saturated locks (SLOK) and
// knapsack rows extended by their configurations (CKNP).
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <random>
#include <sstream>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ExactFold.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/tightening/CliqueTightening.h"
#include "nonlinear/minlp/presolve/tightening/ConfigurationKnapsackExtender.h"
#include "nonlinear/minlp/presolve/substitution/ConstraintDisaggregator.h"
#include "nonlinear/minlp/presolve/cleanup/SlackActions.h"

#include "PresolveTestSupport.h"

namespace vorlan::RowReductionActionsTest {

using presolve_test_support::PresolveState;
using Term = std::pair<std::uint64_t, double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A row as its constant and terms, sorted by variable.
struct Row {
  double constant = 0.0;
  std::vector<Term> terms;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
  os << row.constant;
  for (const auto& [v, a] : row.terms) os << " + " << a << " x" << v;
  return os;
}

Row rowOf(const SparseLinearFunction& f) {
  Row row{f.constant, {}};
  for (std::size_t t = 0; t < f.indices.size(); ++t) row.terms.emplace_back(f.indices[t], f.coefficients[t]);
  std::sort(row.terms.begin(), row.terms.end());
  return row;
}

template <class Rows>
std::vector<Row> liveRows(const Rows& rows) {
  std::vector<Row> out;
  for (const auto& r : rows) {
    if (!std::isnan(r.constant)) out.push_back(rowOf(r));
  }
  return out;
}

LinearExpression expressionOf(double constant, const std::vector<Term>& terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

// ---------------------------------------------------------------------------
// DSGR

struct DisaggregationCase {
  const char* name;
  std::vector<std::pair<double, double>> boundsOfX;  // x_k, then z binary last
  std::vector<double> coefficients;                    // of x_k then z
  double constant;
  bool split;
  std::vector<Row> rows;  // the inequalities afterwards
};

TEST(ConstraintDisaggregatorTest, SplitsBigMRowsOnly) {
  const std::uint64_t z = 3;
  const std::vector<DisaggregationCase> cases = {
      {"M covers the sum", {{0, 1}, {0, 1}, {0, 1}}, {2, 3, 1, -10}, 0, true,
       {{0, {{0, 1}, {z, -1}}}, {0, {{1, 1}, {z, -1}}}, {0, {{2, 1}, {z, -1}}}}},
      {"an upper bound of 4 is its coefficient", {{0, 4}, {0, 1}, {0, 1}}, {1, 1, 1, -6}, 0, true,
       {{0, {{0, 1}, {z, -4}}}, {0, {{1, 1}, {z, -1}}}, {0, {{2, 1}, {z, -1}}}}},
      {"M below the sum", {{0, 1}, {0, 1}, {0, 1}}, {2, 3, 1, -5}, 0, false, {}},
      {"a constant", {{0, 1}, {0, 1}, {0, 1}}, {2, 3, 1, -10}, -1, false, {}},
      {"a negative lower bound", {{-1, 1}, {0, 1}, {0, 1}}, {2, 3, 1, -10}, 0, false, {}},
      {"a negative coefficient on a non-binary", {{0, 2}, {0, 1}, {0, 1}}, {-2, 3, 1, -10}, 0, false, {}},
      {"an infinite upper bound", {{0, kInf}, {0, 1}, {0, 1}}, {2, 3, 1, -10}, 0, false, {}},
  };
  for (const DisaggregationCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    for (const auto& [lo, hi] : c.boundsOfX) s.model.addFloatVariable(lo, hi);
    s.model.addIntVariable(0, 1);
    std::vector<Term> terms;
    for (std::uint64_t v = 0; v <= z; ++v) terms.emplace_back(v, c.coefficients[v]);
    s.model.addLinearIneq(expressionOf(c.constant, terms));
    s.model.finalize();
    const Row original = rowOf(s.model.linearIneqs.front());
    ConstraintDisaggregator action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, c.split ? 1u : 0u);
    EXPECT_EQ(liveRows(s.model.linearIneqs), c.split ? c.rows : std::vector<Row>{original});
  }
}

TEST(ConstraintDisaggregatorTest, TwoBinariesOrTwoTermsAreLeftAlone) {
  for (const bool twoBinaries : {true, false}) {
    PresolveState s;
    s.model.addFloatVariable(0, 1);
    s.model.addIntVariable(0, 1);
    if (twoBinaries) {
      s.model.addIntVariable(0, 1);
      s.model.addLinearIneq(expressionOf(0, {{0, 1}, {1, -5}, {2, -5}}));
    } else {
      s.model.addLinearIneq(expressionOf(0, {{0, 1}, {1, -5}}));
    }
    s.model.finalize();
    ConstraintDisaggregator action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, 0u) << twoBinaries;
  }
}

// ---------------------------------------------------------------------------
// CTGT

// y - 3 x1 - 5 x2 - 2 x3 = 0 (y is x0) with x1, x2, x3 in one clique.
struct CliqueCase {
  const char* name;
  double yLow, yHigh;
  bool exactlyOne;       // the clique row is an equality
  bool secondClique;     // x1 also in x1 + x4 <= 1
  double yLowAfter, yHighAfter;
  std::vector<std::uint64_t> fixedToZero;
  std::size_t traceLines;
};

TEST(CliqueTighteningTest, BoundsOfTheDefinedVariableFromItsCliques) {
  const CliqueCase cases[] = {
      {"at most one", 0, 10, false, false, 0, 5, {}, 0},
      {"exactly one", 0, 10, true, false, 2, 5, {}, 0},
      {"bounds exclude two binaries", 4, 10, false, false, 4, 5, {1, 3}, 2},
      {"a shared binary makes the clique not disjoint", 0, 10, false, true, 0, 10, {}, 0},
  };
  for (const CliqueCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addFloatVariable(c.yLow, c.yHigh);
    for (int i = 0; i < 4; ++i) s.model.addIntVariable(0, 1);
    s.model.addLinearEq(expressionOf(0, {{0, 1}, {1, -3}, {2, -5}, {3, -2}}));
    const LinearExpression clique = expressionOf(-1, {{1, 1}, {2, 1}, {3, 1}});
    if (c.exactlyOne) {
      s.model.addLinearEq(clique);
    } else {
      s.model.addLinearIneq(clique);
    }
    if (c.secondClique) s.model.addLinearIneq(expressionOf(-1, {{1, 1}, {4, 1}}));
    s.model.finalize();
    s.model.setTraceLevel(9);
    presolve_test_support::TraceLog log(s.model);
    CliqueTightening action;
    action.apply(s.start(), 0);
    ASSERT_TRUE(s.model.domain.consistent);
    EXPECT_GE(s.model.domain.lowerBounds[0], c.yLowAfter);
    EXPECT_LE(s.model.domain.upperBounds[0], c.yHighAfter);
    if (c.fixedToZero.empty() && !c.secondClique) {
      EXPECT_EQ(s.model.domain.lowerBounds[0], c.yLowAfter);
      EXPECT_EQ(s.model.domain.upperBounds[0], c.yHighAfter);
    }
    if (c.secondClique) {
      EXPECT_EQ(action.reductions, 0u);
    } else {
      EXPECT_GT(action.reductions, 0u);
    }
    for (const std::uint64_t x : c.fixedToZero) EXPECT_EQ(s.model.domain.upperBounds[x], 0.0) << "x" << x;
    std::size_t lines = 0;
    for (const std::string& text : log.texts) lines += text.rfind("Fixing binary variable x", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, c.traceLines);
    if (c.traceLines > 0) {
      EXPECT_NE(std::find(log.texts.begin(), log.texts.end(), "Fixing binary variable x1 to 0 due to bounds on x0\n"),
                log.texts.end());
    }
  }
}

TEST(CliqueTighteningTest, RowsOutsideTheShapeAreSkipped) {
  struct Case {
    const char* name;
    std::vector<Term> terms;
  };
  const Case cases[] = {
      {"two non-binaries", {{0, 1}, {5, -1}, {1, -3}, {2, -5}}},
      {"a binary coefficient of y's sign", {{0, 1}, {1, 3}, {2, -5}, {3, -2}}},
      {"two terms", {{0, 1}, {1, -3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addFloatVariable(0, 10);
    for (int i = 0; i < 4; ++i) s.model.addIntVariable(0, 1);
    s.model.addFloatVariable(0, 10);
    s.model.addLinearEq(expressionOf(0, c.terms));
    s.model.addLinearIneq(expressionOf(-1, {{1, 1}, {2, 1}, {3, 1}}));
    s.model.finalize();
    CliqueTightening action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, 0u);
  }
}

// ---------------------------------------------------------------------------
// SLAK

// x + s - 10 = 0 with x (x0) in [0, 20] minimised and s (x1) used nowhere
// else: the implied range of s is [-10, 10].
struct SlackCase {
  const char* name;
  double sLow, sHigh;
  bool integer;
  bool sInObjective;
  bool removed;
  std::vector<Row> inequalities;
};

TEST(SlackRemoverTest, RemovesASlackAndKeepsTheBoundThatBinds) {
  const SlackCase cases[] = {
      {"only the lower bound binds", 0, 50, false, false, true, {{-10, {{0, 1}}}}},
      {"no bound binds", -100, 100, false, false, true, {}},
      {"both bounds bind", 0, 5, false, false, false, {}},
      {"an integer slack", -100, 100, true, false, false, {}},
      {"a slack in the objective", -100, 100, false, true, false, {}},
  };
  for (const SlackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addFloatVariable(0, 20);
    if (c.integer) {
      s.model.addIntVariable(c.sLow, c.sHigh);
    } else {
      s.model.addFloatVariable(c.sLow, c.sHigh);
    }
    s.model.addLinearEq(expressionOf(-10, {{0, 1}, {1, 1}}));
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}};
    if (c.sInObjective) objective.linearTerms.push_back({1, 1.0});
    s.model.objective.assign(objective);
    s.model.finalize();
    Presolver& presolver = s.start();
    SlackRemover action;
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, c.removed ? 1u : 0u);
    EXPECT_EQ(liveRows(s.model.linearEqs).empty(), c.removed);
    EXPECT_EQ(liveRows(s.model.linearIneqs), c.inequalities);
    if (!c.removed) continue;
    // The postsolve record recomputes s from the deleted equality.
    EXPECT_TRUE(presolver.determined[1]);
    std::vector<double> values = {3.0, 0.0};
    s.postsolve.postsolve(s.model, values);
    EXPECT_EQ(values[1], 7.0);
  }
}

// a0 x0 + a1 x1 - k s + c = 0 over integers x0, x1 of [0, 20] (x1
// continuous where told), s (x2) an implied integer of [l, u] used nowhere
// else, x0 + x1 minimised. Where the row makes s whole (each other
// coefficient and the constant a multiple of k, each other column an
// integer) s goes as a continuous slack does, both its bounds kept as rows
// when both bind, each row's coefficients the exact quotients (49 / 49 is
// 0.9999999999999999 through the rounded 1 / 49); elsewhere s stays with
// its row.
struct ImpliedSlackCase {
  const char* name;
  double a0, a1, k, c;
  bool x1Integer;
  double sLow, sHigh;
  bool removed;
  std::vector<Row> inequalities;
};

TEST(SlackRemoverTest, RemovesAnImpliedIntegerThatItsRowMakesWhole) {
  const ImpliedSlackCase cases[] = {
      {"only the lower bound binds", 2, 3, 1, 0, true, 5, 1000, true, {{5, {{0, -2}, {1, -3}}}}},
      {"both bounds bind", 2, 3, 1, 0, true, 5, 50, true, {{5, {{0, -2}, {1, -3}}}, {-50, {{0, 2}, {1, 3}}}}},
      {"twice the slack", 4, 6, 2, 4, true, 5, 50, true, {{3, {{0, -2}, {1, -3}}}, {-48, {{0, 2}, {1, 3}}}}},
      {"three times the slack", 3, 9, 3, -6, true, 0, 30, true, {{2, {{0, -1}, {1, -3}}}, {-32, {{0, 1}, {1, 3}}}}},
      {"49 times the slack", 49, 98, 49, 0, true, 5, 50, true, {{5, {{0, -1}, {1, -2}}}, {-50, {{0, 1}, {1, 2}}}}},
      {"a continuous column in its row", 2, 3, 1, 0, false, 5, 50, false, {}},
      {"a coefficient half the slack's", 2, 1, 2, 0, true, 5, 50, false, {}},
      {"a constant half the slack's", 2, 4, 2, 1, true, 5, 50, false, {}},
  };
  for (const ImpliedSlackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addIntVariable(0, 20);
    if (c.x1Integer) {
      s.model.addIntVariable(0, 20);
    } else {
      s.model.addFloatVariable(0, 20);
    }
    s.model.addIntVariable(c.sLow, c.sHigh);
    s.model.impliedInteger[2] = true;
    s.model.addLinearEq(expressionOf(c.c, {{0, c.a0}, {1, c.a1}, {2, -c.k}}));
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}, {1, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    Presolver& presolver = s.start();
    SlackRemover action;
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, c.removed ? 1u : 0u);
    EXPECT_EQ(liveRows(s.model.linearEqs).empty(), c.removed);
    EXPECT_EQ(liveRows(s.model.linearIneqs), c.inequalities);
    if (!c.removed) continue;
    // The postsolve record gives s back from the deleted equality.
    EXPECT_TRUE(presolver.determined[2]);
    std::vector<double> values = {3.0, 4.0, 0.0};
    s.postsolve.postsolve(s.model, values);
    EXPECT_EQ(values[2], (c.a0 * 3.0 + c.a1 * 4.0 + c.c) / c.k);
  }
}

// x0 x1 + s - 10 = 0 with x0, x1 in [0, 3] in the objective and s (x2)
// used nowhere else: s = 10 - x0 x1 lies in [1, 10]. A lower bound of 0
// never binds; one of 2 stays as x0 x1 - 8 <= 0.
TEST(SlackRemoverTest, RemovesASlackOfAQuadraticEquality) {
  for (const double sLow : {0.0, 2.0}) {
    SCOPED_TRACE(sLow);
    PresolveState s;
    s.model.addFloatVariable(0, 3);
    s.model.addFloatVariable(0, 3);
    s.model.addFloatVariable(sLow, 50);
    QuadraticExpression row;
    row.constant = -10.0;
    row.linearTerms = {{2, 1.0}};
    row.quadraticTerms = {{0, 1, 1.0}};
    s.model.addQuadraticEq(row);
    QuadraticExpression objective;
    objective.linearTerms = {{0, -1.0}, {1, -1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    ASSERT_EQ(s.model.quadraticEqs.size(), 1u);
    Presolver& presolver = s.start();
    SlackRemover action;
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, 1u);
    EXPECT_TRUE(std::isnan(s.model.quadraticEqs.front().constant));
    if (sLow == 0.0) {
      EXPECT_TRUE(s.model.quadraticIneqs.empty());
    } else {
      ASSERT_EQ(s.model.quadraticIneqs.size(), 1u);
      const SparseQuadraticIneq& bound = s.model.quadraticIneqs.front();
      EXPECT_EQ(bound.constant, -8.0);
      EXPECT_EQ(bound.nbLinear, 0u);
      ASSERT_EQ(bound.nbQuadratic, 1u);
      EXPECT_EQ(bound.quadCoefficients[0], 1.0);
    }
    std::vector<double> values = {2.0, 3.0, 0.0};
    s.postsolve.postsolve(s.model, values);
    EXPECT_NEAR(values[2], 4.0, 1e-12);
  }
}

// 3e12 x + 1e12 y - s = 0, s (x2) in [2e12, 5e12] used nowhere else, x (x0)
// in [0, 4] minimised, y (x1) in [0, 4]: the row's coefficients are past
// what the LP/MIP library resolves; s takes their magnitude (s = 2^41 s')
// and the row is divided by 2^41, both exactly.
TEST(SlackRemoverTest, ScalesARangedRowOfLargeCoefficientsWithItsSlack) {
  PresolveState s;
  s.model.addIntVariable(0, 4);
  s.model.addFloatVariable(0, 4);
  s.model.addFloatVariable(2e12, 5e12);
  s.model.addLinearEq(expressionOf(0, {{0, 3e12}, {1, 1e12}, {2, -1}}));
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  Presolver& presolver = s.start();
  SlackRemover action;
  action.apply(presolver, 0);
  EXPECT_EQ(action.reductions, 1u);
  const double f = std::ldexp(1.0, -41);
  EXPECT_EQ(liveRows(s.model.linearEqs), (std::vector<Row>{{0, {{0, 3e12 * f}, {1, 1e12 * f}, {2, -1}}}}));
  EXPECT_TRUE(liveRows(s.model.linearIneqs).empty());
  EXPECT_EQ(s.model.domain.lowerBounds[2], 2e12 * f);
  EXPECT_EQ(s.model.domain.upperBounds[2], 5e12 * f);
  std::vector<double> values = {1.0, 0.5, 3.5e12};
  ASSERT_TRUE(s.postsolve.pushForward(s.model, values, false));
  EXPECT_EQ(values[2], 3.5e12 * f);
  s.postsolve.postsolve(s.model, values);
  EXPECT_EQ(values[2], 3.5e12);
}

// c x + c y - s = 0 (x an integer in [0, 4], y a float in [0, 4], s the
// ranged row's slack in [c, 5c]): s takes the row's magnitude (s = f s')
// once the rest of the row is 2^10 times its own coefficient or more, and
// postsolve gives its value back exactly; a row of 1000 leaves s as it is.
TEST(SlackRemoverTest, ScalesTheSlackOfARowOfCommonMagnitudes) {
  struct SlackCase {
    double c;
    double f;  // 1: s stays
  };
  const SlackCase cases[] = {
      {1000.0, 1.0}, {2048.0, 2048.0}, {2e7, std::ldexp(1.0, 24)}, {3e9, std::ldexp(1.0, 31)}};
  for (const SlackCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "coefficients " << c.c);
    PresolveState s;
    s.model.addIntVariable(0, 4);
    s.model.addFloatVariable(0, 4);
    s.model.addFloatVariable(c.c, 5 * c.c);
    s.model.addLinearEq(expressionOf(0, {{0, c.c}, {1, c.c}, {2, -1}}));
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    Presolver& presolver = s.start();
    SlackRemover action;
    action.apply(presolver, 0);
    EXPECT_EQ(action.reductions, c.f == 1.0 ? 0u : 1u);
    EXPECT_EQ(s.model.domain.lowerBounds[2], c.c / c.f);
    EXPECT_EQ(s.model.domain.upperBounds[2], 5 * c.c / c.f);
    std::vector<double> values = {1.0, 0.5, 1.5 * c.c};
    ASSERT_TRUE(s.postsolve.pushForward(s.model, values, false));
    EXPECT_EQ(values[2], 1.5 * c.c / c.f);
    for (const Row& row : liveRows(s.model.linearEqs)) {
      double activity = row.constant;
      for (const auto& [v, a] : row.terms) activity += a * values[v];
      EXPECT_EQ(activity, 0.0) << row;
    }
    s.postsolve.postsolve(s.model, values);
    EXPECT_EQ(values[2], 1.5 * c.c);
  }
}

// A knapsack row a x0 + 3000 x1 <= b over booleans, a from 2^30: divided into
// [1, 2) unless every column is an integer and every coefficient, and the
// constant, integral below 2^31, which the LP/MIP library receives at its
// unit (held to 0.052 of it, where 2^-30 would leave a hundred).
TEST(SlackRemoverTest, ScalesALargeRowUnlessItIsAnIntegralRowOfIntegers) {
  struct LargeRowCase {
    const char* name;
    double a;
    double constant;
    bool floatColumn;
    double f;  // 1: the row stays
  };
  const LargeRowCase cases[] = {
      {"integers at 1.2e9", 1.2e9, -2e9, false, 1.0},
      {"integers at 2^31 - 1", 2147483647.0, -2e9, false, 1.0},
      {"integers at 2^31", 2147483648.0, -2e9, false, std::ldexp(1.0, -31)},
      {"integers at 3e9", 3e9, -2e9, false, std::ldexp(1.0, -31)},
      {"a fractional side", 1.2e9, -2e9 - 0.5, false, std::ldexp(1.0, -30)},
      {"a float column", 1.2e9, -2e9, true, std::ldexp(1.0, -30)},
  };
  for (const LargeRowCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addIntVariable(0, 1);
    if (c.floatColumn) {
      s.model.addFloatVariable(0, 1);
    } else {
      s.model.addIntVariable(0, 1);
    }
    s.model.addLinearIneq(expressionOf(c.constant, {{0, c.a}, {1, 3000}}));
    QuadraticExpression objective;
    objective.linearTerms = {{0, -1.0}, {1, -1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    Presolver& presolver = s.start();
    SlackRemover action;
    action.apply(presolver, 0);
    EXPECT_EQ(liveRows(s.model.linearIneqs), (std::vector<Row>{{c.constant * c.f, {{0, c.a * c.f}, {1, 3000 * c.f}}}}));
  }
}

// t = 5e11 x - 5e11 y (t x2 in [-2.6e11, -2.4e11]) and t + w = -2.5e11 (w x3
// in [-5e5, 5e5], a slack): t takes the magnitude of the row that defines
// it (t = 2^38 t'), then w that of t's, every row ends with coefficients
// below 2, and a point mapped forward meets them and comes back as it was.
TEST(SlackRemoverTest, ScalesAVariableThatARowOfLargeCoefficientsDefines) {
  PresolveState s;
  s.model.addIntVariable(-1, 3);
  s.model.addFloatVariable(-3, 6);
  s.model.addFloatVariable(-2.6e11, -2.4e11);
  s.model.addFloatVariable(-5e5, 5e5);
  s.model.addLinearEq(expressionOf(0, {{0, 5e11}, {1, -5e11}, {2, -1}}));
  s.model.addLinearEq(expressionOf(2.5e11, {{2, 1}, {3, 1}}));
  QuadraticExpression objective;
  objective.linearTerms = {{1, -1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  Presolver& presolver = s.start();
  SlackRemover action;
  action.apply(presolver, 0);
  EXPECT_EQ(action.reductions, 2u);  // t and w scaled
  EXPECT_EQ(s.model.domain.lowerBounds[2], -2.6e11 * std::ldexp(1.0, -38));
  EXPECT_FALSE(s.model.domain.integer[2]);
  std::vector<double> point = {1.0, 1.5, -2.5e11, 0.0};
  ASSERT_TRUE(s.postsolve.pushForward(s.model, point, false));
  EXPECT_EQ(point[2], -2.5e11 * std::ldexp(1.0, -38));
  for (const auto& rows : {liveRows(s.model.linearEqs), liveRows(s.model.linearIneqs)}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << row);
      double activity = row.constant;
      for (const auto& [v, a] : row.terms) {
        EXPECT_LT(std::fabs(a), 2.0);
        activity += a * point[v];
      }
      EXPECT_LE(std::fabs(activity), 1e-12);
    }
  }
  EXPECT_EQ(liveRows(s.model.linearEqs).size(), 2u);
  EXPECT_TRUE(liveRows(s.model.linearIneqs).empty());
  s.postsolve.postsolve(s.model, point);
  EXPECT_EQ(point[2], -2.5e11);
  EXPECT_EQ(point[3], 0.0);
}

// The sign of c + sum a_k p_k, exactly (each product split by a fused
// multiply-add, the sum an ExactFold): -1, 0 or 1.
int exactSign(double c, const std::vector<Term>& terms, const std::vector<double>& point) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::vector<double> parts;
  ExactFold fold(parts);
  fold.add(c);
  for (const auto& [v, a] : terms) {
    const double product = a * point[v];
    fold.add(product);
    fold.add(std::fma(a, point[v], -product));
  }
  EXPECT_TRUE(fold.exact());
  return fold.sign();
}

// Equalities c + sum r_k x_k + a s = 0 of coefficients that are multiples
// of a common magnitude M (1e9 to 1e12, not a power of two: r_k = m_k M
// rounded), over integers x_k and a slack s whose binding bound b is its
// value at one integer point, so that the rest of the row cancels there
// to its roundings and the bound binds by them: the bound row that
// replaces the equality holds every integer point at which the equality
// meets s within its bounds, decided exactly. Under the presolve's upward
// rounding, g / a + b <= 0 took the roundings of c / a and of b up past
// such points (the claims oracle's cancelling rows: 4.55e11 x0 + 4.55e11
// x2 - x4 == -9.1e11, whose slack x2 <= -2 holds at x0 = 0, x4 = 0, became
// -x0 + 0.6 x4 + 2.2e-16 <= 0).
TEST(SlackRemoverTest, TheBoundRowKeepsEveryPointOfTheEqualityExactly) {
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(9, 11);
  std::uniform_int_distribution<int> multiple(-3, 3);
  std::uniform_int_distribution<int> start(-2, 1);
  std::uniform_int_distribution<int> coin(0, 1);
  int rowsChecked = 0;
  for (int instance = 0; instance < 600; ++instance) {
    const double magnitude = mantissa(random) * std::pow(10.0, exponent(random));
    const int count = 2 + coin(random);
    std::vector<Term> rest;
    std::vector<double> low, high, at;
    for (int k = 0; k < count; ++k) {
      int m = multiple(random);
      if (m == 0) m = 1;
      rest.emplace_back(static_cast<std::uint64_t>(k), m * magnitude);
      low.push_back(start(random));
      high.push_back(low.back() + 2);
      at.push_back(low.back() + coin(random));
    }
    const double a = (coin(random) != 0 ? 1.0 : -1.0) * (1 + coin(random)) * magnitude;
    const double b = 0.25 * (multiple(random) * 4 + coin(random) * 2 + 1);
    const bool lower = coin(random) != 0;
    // c = -(sum r_k at_k + a b), at nearest from the first term.
    double c = 0.0;
    for (std::size_t k = 0; k < rest.size(); ++k) c -= rest[k].second * at[k];
    c -= a * b;
    const auto slack = static_cast<std::uint64_t>(count);
    const double sLow = lower ? b : b - 1e3;
    const double sHigh = lower ? b + 1e3 : b;
    std::ostringstream described;
    described.precision(17);
    described << "instance " << instance << ": " << c;
    for (const auto& [v, r] : rest) described << " + " << r << " x" << v;
    described << " + " << a << " s == 0, s in [" << sLow << ", " << sHigh << "], x in";
    for (std::size_t k = 0; k < rest.size(); ++k) described << " [" << low[k] << ", " << high[k] << "]";
    SCOPED_TRACE(described.str());

    PresolveState s;
    for (std::size_t k = 0; k < rest.size(); ++k) s.model.addIntVariable(low[k], high[k]);
    s.model.addFloatVariable(sLow, sHigh);
    std::vector<Term> terms = rest;
    terms.emplace_back(slack, a);
    s.model.addLinearEq(expressionOf(c, terms));
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    Presolver& presolver = s.start();
    SlackRemover action;
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      action.apply(presolver, 0);
    }
    const std::vector<Row> rows = liveRows(s.model.linearIneqs);
    if (!liveRows(s.model.linearEqs).empty() || rows.size() != 1) continue;
    ++rowsChecked;
    const Row& row = rows.front();
    SCOPED_TRACE(::testing::Message() << "bound row " << std::setprecision(17) << row);
    // Every integer point of the box.
    std::vector<double> point(rest.size() + 1, 0.0);
    const auto visit = [&](const auto& self, std::size_t k) -> void {
      if (k == rest.size()) {
        // s = -g / a lies within its bound: sign(a) (g + a b) <= 0 for a
        // lower bound b, -sign(a) (g + a b) <= 0 for an upper one.
        std::vector<Term> withBound = rest;
        withBound.emplace_back(slack, a);
        point[slack] = lower ? sLow : sHigh;
        const int side = exactSign(c, withBound, point) * ((a > 0.0) == lower ? 1 : -1);
        point[slack] = 0.0;
        if (side <= 0) {
          std::ostringstream at;
          for (std::size_t j = 0; j < rest.size(); ++j) at << " x" << j << " = " << point[j];
          EXPECT_LE(exactSign(row.constant, row.terms, point), 0) << "at" << at.str();
        }
        return;
      }
      for (double v = low[k]; v <= high[k]; v += 1.0) {
        point[k] = v;
        self(self, k + 1);
      }
    };
    visit(visit, 0);
  }
  // Most instances keep exactly one bound row.
  EXPECT_GE(rowsChecked, 300);
}

// ---------------------------------------------------------------------------
// SLOK

// Minimise x (x1) subject to y - x + k <= 0 (or x - y + k <= 0), y (x0) in
// [0, 1], a float or an integer.
struct LockCase {
  const char* name;
  double xLow, xHigh;
  bool xFirstPositive;  // the row x - y + k <= 0
  bool turned;
  double k = 0;
  bool yInteger = false;
};

TEST(SaturatedLockFinderTest, TurnsTheSingleLockIntoAnEquality) {
  const LockCase cases[] = {
      {"the lock's range lies inside x's domain", -10, 10, false, true},
      {"the range leaves x's domain", 0.5, 10, false, false},
      {"the row locks x upwards only", -10, 10, true, false},
      // x >= y + 1e4 over an integer y: the range [1e4, 1e4 + 1] is x's
      // domain.
      {"the range is x's domain far from 0", 1e4, 1e4 + 1, false, true, 1e4, true},
      // The range leaves x's domain by 1e-6 only, 1e-10 of its magnitude:
      // the equality would cut y = 0 off.
      {"the range leaves x's domain by a millionth far from 0", 1e4 + 1e-6, 1e4 + 1, false, false, 1e4, true},
      {"the range leaves x's domain by a millionth at 1e9", 1e9 + 1e-6, 1e9 + 1, false, false, 1e9, true},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    if (c.yInteger) {
      s.model.addIntVariable(0, 1);
    } else {
      s.model.addFloatVariable(0, 1);
    }
    s.model.addFloatVariable(c.xLow, c.xHigh);
    s.model.addLinearIneq(c.xFirstPositive ? expressionOf(c.k, {{0, -1}, {1, 1}}) : expressionOf(c.k, {{0, 1}, {1, -1}}));
    QuadraticExpression objective;
    objective.linearTerms = {{1, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    SaturatedLockFinder action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, c.turned ? 1u : 0u);
    if (!c.turned) {
      EXPECT_EQ(liveRows(s.model.linearIneqs).size(), 1u);
      EXPECT_TRUE(liveRows(s.model.linearEqs).empty());
      continue;
    }
    EXPECT_TRUE(liveRows(s.model.linearIneqs).empty());
    EXPECT_EQ(liveRows(s.model.linearEqs), (std::vector<Row>{{c.k, {{0, 1}, {1, -1}}}}));
    // A start point mapped forward meets the equality: x = y + k.
    const double y = c.yInteger ? 1.0 : 0.25;
    std::vector<double> start = {y, 8.0};
    ASSERT_TRUE(s.postsolve.pushForward(s.model, start, false));
    EXPECT_EQ(start[1], y + c.k);
  }
}

// ---------------------------------------------------------------------------
// CKNP

// 2 sum(x) + 3 sum(y) - 10 <= 0 (or = 0) over `perWeight` binaries of each
// weight.
struct KnapsackCase {
  const char* name;
  std::uint32_t perWeight;
  bool equality;
  std::vector<std::vector<double>> configurations;  // (count of 2, count of 3); empty: left alone
};

TEST(ConfigurationKnapsackExtenderTest, ReformulatesByTheMaximalConfigurations) {
  const KnapsackCase cases[] = {
      {"inequality", 30, false, {{5, 0}, {3, 1}, {2, 2}, {0, 3}}},
      {"too few items for the size", 12, false, {}},
      {"equality keeps the exact fills", 30, true, {{5, 0}, {2, 2}}},
  };
  for (const KnapsackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    std::vector<Term> terms;
    for (std::uint32_t i = 0; i < 2 * c.perWeight; ++i) {
      terms.emplace_back(s.model.addIntVariable(0, 1), i < c.perWeight ? 2.0 : 3.0);
    }
    if (c.equality) {
      s.model.addLinearEq(expressionOf(-10, terms));
    } else {
      s.model.addLinearIneq(expressionOf(-10, terms));
    }
    s.model.finalize();
    const std::uint64_t n = s.model.nbVariables;
    ConfigurationKnapsackExtender action;
    action.apply(s.start(), 0);
    if (c.configurations.empty()) {
      EXPECT_EQ(action.reductions, 0u);
      EXPECT_EQ(s.model.nbVariables, n);
      continue;
    }
    ASSERT_EQ(action.reductions, 1u);
    const std::size_t q = c.configurations.size();
    ASSERT_EQ(s.model.nbVariables, n + q);
    // The selection row, then one row per weight class.
    const std::vector<Row> equalities = liveRows(s.model.linearEqs);
    const std::vector<Row> inequalities = liveRows(s.model.linearIneqs);
    ASSERT_EQ(equalities.size(), c.equality ? 3u : 1u);
    ASSERT_EQ(inequalities.size(), c.equality ? 0u : 2u);
    Row selection{-1, {}};
    for (std::uint64_t z = n; z < n + q; ++z) selection.terms.emplace_back(z, 1.0);
    EXPECT_EQ(equalities[0], selection);
    const std::vector<Row>& classes = c.equality ? std::vector<Row>(equalities.begin() + 1, equalities.end()) : inequalities;
    for (std::size_t j = 0; j < 2; ++j) {
      Row expected{0, {}};
      for (std::uint64_t v = j * c.perWeight; v < (j + 1) * c.perWeight; ++v) expected.terms.emplace_back(v, 1.0);
      for (std::size_t k = 0; k < q; ++k) {
        if (c.configurations[k][j] != 0) expected.terms.emplace_back(n + k, -c.configurations[k][j]);
      }
      EXPECT_EQ(classes[j], expected) << "class " << j;
    }
  }
}

// Maximise 2 sum(x) + 3.5 sum(y) under the inequality: the LP optimum of
// the row takes 10/3 items of weight 3, the reformulated rows allow at most
// 3 in any convex combination of the configurations: the extension cuts
// the LP optimum off while keeping every integer point.
TEST(ConfigurationKnapsackExtenderTest, TheExtensionCutsTheLpOptimumOfTheRow) {
  PresolveState s;
  std::vector<Term> terms;
  for (std::uint32_t i = 0; i < 60; ++i) terms.emplace_back(s.model.addIntVariable(0, 1), i < 30 ? 2.0 : 3.0);
  s.model.addLinearIneq(expressionOf(-10, terms));
  s.model.finalize();
  std::vector<double> lpOptimum(60, 0.0);
  for (std::uint32_t i = 30; i < 33; ++i) lpOptimum[i] = 1.0;
  lpOptimum[33] = 1.0 / 3.0;
  EXPECT_LE(s.model.linearIneqs.front().SparseLinearFunction::evaluate(lpOptimum), 1e-12);
  ConfigurationKnapsackExtender action;
  action.apply(s.start(), 0);
  ASSERT_EQ(action.reductions, 1u);
  // The class row of weight 3: sum y <= sum_q n_q z_q <= max_q n_q.
  const std::vector<Row> rows = liveRows(s.model.linearIneqs);
  ASSERT_EQ(rows.size(), 2u);
  double largest = 0.0;
  double count = 0.0;
  for (const auto& [v, a] : rows[1].terms) {
    if (v >= 60) largest = std::max(largest, -a);
    if (v < 60) count += a * lpOptimum[v];
  }
  EXPECT_EQ(largest, 3.0);
  EXPECT_GT(count, largest);
  // Every integer point of the row stays: 2 of each weight within
  // capacity 10 is met by the configuration (2, 2).
  std::vector<double> point(s.model.nbVariables, 0.0);
  for (std::uint64_t v : {0, 1, 30, 31}) point[v] = 1.0;
  bool met = false;
  for (std::uint64_t z = 60; z < s.model.nbVariables && !met; ++z) {
    std::vector<double> p = point;
    p[z] = 1.0;
    bool ok = true;
    for (const auto& row : s.model.linearEqs) ok = ok && (std::isnan(row.constant) || std::fabs(row.SparseLinearFunction::evaluate(p)) < 1e-9);
    for (const auto& row : s.model.linearIneqs) ok = ok && (std::isnan(row.constant) || row.SparseLinearFunction::evaluate(p) < 1e-9);
    met = ok;
  }
  EXPECT_TRUE(met);
}

TEST(ConfigurationKnapsackExtenderTest, RowsOutsideTheShapeAreLeftAlone) {
  struct Case {
    const char* name;
    std::vector<double> weights;  // 30 items each
  };
  const Case cases[] = {
      {"all weights equal", {2, 2}},
      {"both signs", {2, -3}},
      {"unit weights for 80% of the terms", {1, 1, 1, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    std::vector<Term> terms;
    for (const double w : c.weights) {
      for (int i = 0; i < 30; ++i) terms.emplace_back(s.model.addIntVariable(0, 1), w);
    }
    s.model.addLinearIneq(expressionOf(-10, terms));
    s.model.finalize();
    ConfigurationKnapsackExtender action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, 0u);
  }
}

}  // namespace vorlan::RowReductionActionsTest
