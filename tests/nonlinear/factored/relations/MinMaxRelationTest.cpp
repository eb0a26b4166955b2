/*
 * Checks the relations z = min(operands, c) and z = max(operands, c), running both kinds through
 * shared helpers and tables. make builds either one behind the common base class, and the small
 * accessors cast back to read the fields of the concrete type. evaluate stores the support, which
 * is the index of the operand that attains the value, or z's own index when the constant does. The
 * derivative methods work from that stored index, so evaluate has to run before them. The other
 * tests call a method and compare the domain, row lists, tracker or statistics it changed.
 */
#include "nonlinear/factored/relations/MinMaxRelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace min_max_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kind { Min, Max };

std::string kindName(Kind k) { return k == Kind::Min ? "min" : "max"; }

// The absent constant of each kind.
double none(Kind k) { return k == Kind::Min ? kInf : -kInf; }

// The constant is passed in each case; an absent one is given as none(k), the infinity that cannot
// attain the minimum or maximum of finite operands.
std::unique_ptr<FactoredConstraint> make(Kind k, std::uint64_t z, std::vector<std::uint64_t> operands, double c) {
  if (k == Kind::Min) return std::make_unique<MinRelation>(z, std::move(operands), c);
  return std::make_unique<MaxRelation>(z, std::move(operands), c);
}

// The pointer cast yields null for the other kind and falls through. The reference cast throws
// std::bad_cast for a relation of neither kind, so a wrong type ends the test instead of returning
// a meaningless index.
std::uint64_t supportOf(const FactoredConstraint& r) {
  if (const auto* m = dynamic_cast<const MinRelation*>(&r)) return m->support;
  return dynamic_cast<const MaxRelation&>(r).support;
}

const std::vector<std::uint64_t>& operandsOf(const FactoredConstraint& r) {
  if (const auto* m = dynamic_cast<const MinRelation*>(&r)) return m->operands;
  return dynamic_cast<const MaxRelation&>(r).operands;
}

std::uint64_t resultOf(const FactoredConstraint& r) {
  if (const auto* m = dynamic_cast<const MinRelation*>(&r)) return m->result;
  return dynamic_cast<const MaxRelation&>(r).result;
}

using relation_test_support::Var;
using relation_test_support::makeDomain;
using relation_test_support::same;

std::string boundsText(const std::vector<double>& lo, const std::vector<double>& hi) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < lo.size(); ++v) out << "x" << v << " [" << lo[v] << ", " << hi[v] << "] ";
  return out.str();
}

TEST(MinMaxRelationTest, OperandsStaySortedAndUniqueThroughRenumbering) {
  for (const Kind k : {Kind::Min, Kind::Max}) {
    const auto r = make(k, 3, {5, 1, 5, 2}, none(k));
    EXPECT_EQ(operandsOf(*r), (std::vector<std::uint64_t>{1, 2, 5})) << kindName(k);
    EXPECT_EQ(supportOf(*r), 3u) << kindName(k);
    // 1 -> 6, 2 -> 0, 3 -> 4, 5 -> 0: two operands merge into one.
    const std::vector<std::uint64_t> map = {9, 6, 0, 4, 9, 0};
    // The three ways of renumbering must agree. Under the map the operands {1, 2, 5} become {6, 0,
    // 0}, which is sorted and merged to {0, 6}, and z moves from 3 to 4. The size follows the new
    // operand count: 2 + 2 = 4.
    for (int operation = 0; operation < 3; ++operation) {
      auto s = make(k, 3, {1, 2, 5}, none(k));
      // This point makes x2 = 3 the minimum and x5 = 8 the maximum, so the stored support is 2 or
      // 5 and differs from its initial 3. The renumbering leaves that stored index alone, so
      // evaluate has to run again before the support is relied on.
      s->evaluate({0, 7, 3, 0, 0, 8});
      const std::uint64_t supportBefore = supportOf(*s);
      if (operation == 0) s->renumberVariables(map);
      if (operation == 1) s->permuteVariables(map);
      if (operation == 2) s->mergeVariables(map, 0.5);
      EXPECT_EQ(operandsOf(*s), (std::vector<std::uint64_t>{0, 6})) << kindName(k) << " " << operation;
      EXPECT_EQ(resultOf(*s), 4u) << kindName(k) << " " << operation;
      EXPECT_EQ(supportOf(*s), supportBefore) << kindName(k) << " " << operation;
      EXPECT_EQ(s->size(), 4u);
      EXPECT_EQ(s->nbVariables(), 3u);
    }
    auto t = make(k, 3, {1, 2}, 5);
    // Unlike a renumbering, a substitution for x1 does not alter the relation: x1 stays in the
    // operand list and the constant keeps its 5.
    t->substituteVariables({{1, 2.0, 3.0}}, 0.0);
    EXPECT_EQ(t->toString(), "x3 = " + kindName(k) + "(x1,x2, 5)");
  }
}

TEST(MinMaxRelationTest, StructureAndCounts) {
  const auto domain = makeDomain({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  const NlpParameters parameters;
  std::vector<double> work;
  for (const Kind k : {Kind::Min, Kind::Max}) {
    for (const std::vector<std::uint64_t>& operands : {std::vector<std::uint64_t>{}, {0}, {0, 1, 2}}) {
      const auto r = make(k, 3, operands, 1.0);
      const std::uint64_t n = operands.size();
      const std::string name = kindName(k) + " with " + std::to_string(n) + " operands";
      EXPECT_EQ(r->size(), n + 2) << name;
      EXPECT_EQ(r->nbVariables(), n + 1) << name;
      EXPECT_FALSE(r->isLinear()) << name;
      EXPECT_TRUE(r->isMilpRepresentable(*domain)) << name;
      EXPECT_FALSE(r->isConvex()) << name;
      EXPECT_FALSE(r->isMonotone(*domain)) << name;
      EXPECT_TRUE(r->isValid()) << name;
      EXPECT_EQ(r->nbHessianEntries(), 0u) << name;
      // The penalty Hessian has a diagonal entry for z, and for each operand a diagonal entry and
      // one pair with z, so 2n + 1; three operands give 7. The plain Hessian has no entries, since
      // the relation is piecewise linear.
      EXPECT_EQ(r->nbPenaltyHessianEntries(), 2 * n + 1) << name;
      EXPECT_EQ(r->hessianProductCost(), 0u) << name;
      EXPECT_EQ(r->penaltyHessianProductCost(), 2u) << name;
      EXPECT_EQ(r->scalingFactor(parameters, domain->lowerBounds, domain->upperBounds, work), 1.0) << name;
      // The scale is the magnitude of z but not less than 1: z = -4.5 gives 4.5 and z = 0.25 gives
      // 1.
      EXPECT_EQ(r->violationScale({0, 0, 0, -4.5}), 4.5) << name;
      EXPECT_EQ(r->violationScale({0, 0, 0, 0.25}), 1.0) << name;
      SparsityPattern pattern;
      r->addHessianPattern(pattern);
      EXPECT_EQ(pattern.entryCount(), 0u) << name;
      // The vectors start filled so that the check shows getHessian emptying them and not merely
      // adding nothing. Null is accepted for all three.
      std::vector<std::uint64_t> rows = {1}, columns = {2};
      std::vector<double> values = {3.0};
      r->getHessian(&rows, &columns, &values);
      EXPECT_TRUE(rows.empty() && columns.empty() && values.empty()) << name;
      r->getHessian(nullptr, nullptr, nullptr);
    }
  }
}

TEST(MinMaxRelationTest, Printing) {
  struct Case {
    Kind kind;
    std::uint64_t z;
    std::vector<std::uint64_t> operands;
    double c;
    std::string text;
  };
  // A constant counts as absent from 1e32 on in its own direction, upwards for min and downwards
  // for max: 9.9e31 is printed, 1e32 is not. Numbers appear with six significant digits. Operands
  // print in index order, so {4, 0} gives x0,x4.
  const std::vector<Case> cases = {
      {Kind::Min, 3, {1, 2}, kInf, "x3 = min(x1,x2)"},
      {Kind::Min, 3, {1, 2}, 5, "x3 = min(x1,x2, 5)"},
      {Kind::Max, 7, {0, 4}, 2.5, "x7 = max(x0,x4, 2.5)"},
      {Kind::Max, 7, {4, 0}, -kInf, "x7 = max(x0,x4)"},
      {Kind::Min, 12, {10}, 1e32, "x12 = min(x10)"},
      {Kind::Min, 12, {10}, 9.9e31, "x12 = min(x10, 9.9e+31)"},
      {Kind::Max, 12, {10}, -1e32, "x12 = max(x10)"},
      {Kind::Max, 12, {10}, -1.0 / 3, "x12 = max(x10, -0.333333)"},
      {Kind::Min, 0, {}, 4, "x0 = min( 4)"},
      // A NaN constant is not above the threshold: printed as absent.
      {Kind::Max, 0, {1, 2, 3}, kNaN, "x0 = max(x1,x2,x3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(make(c.kind, c.z, c.operands, c.c)->toString(), c.text);
}

TEST(MinMaxRelationTest, EvaluateFindsTheSupport) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<double> point;  // x0, x1, x2, z = x3; operands x0..x2
    double residual;
    std::uint64_t support;
  };
  // The residual is min - z for a min and z - max for a max, so {4, 2, 3} with z = 1 gives 2 - 1 =
  // 1 and 1 - 4 = -3. On a tie the constant wins over an operand, and among equal operands the
  // smaller index wins, which keeps the support unique. NaN operands are passed over, while a NaN
  // z spoils the residual but not the support.
  const std::vector<Case> cases = {
      {"min: smallest operand", Kind::Min, kInf, {4, 2, 3, 1}, 1, 1},
      {"min: constant attains", Kind::Min, 1.5, {4, 2, 3, 1}, 0.5, 3},
      {"min: operand equal to the constant", Kind::Min, 2, {4, 2, 3, 2}, 0, 3},
      {"min: two equal operands, smaller index", Kind::Min, kInf, {5, 2, 2, 2.5}, -0.5, 1},
      {"min: NaN operand never wins", Kind::Min, kInf, {kNaN, 3, 4, 3}, 0, 1},
      {"min: NaN z", Kind::Min, kInf, {1, 3, 4, kNaN}, kNaN, 0},
      {"max: largest operand", Kind::Max, -kInf, {4, 2, 3, 1}, -3, 0},
      {"max: constant attains", Kind::Max, 6, {4, 2, 3, 7}, 1, 3},
      {"max: operand equal to the constant", Kind::Max, 4, {4, 2, 3, 4}, 0, 3},
      {"max: two equal operands, smaller index", Kind::Max, -kInf, {1, 5, 5, 5}, 0, 1},
      {"max: NaN operand never wins", Kind::Max, -kInf, {kNaN, 3, kNaN, 3}, 0, 1},
  };
  for (const Case& c : cases) {
    const auto r = make(c.kind, 3, {0, 1, 2}, c.c);
    EXPECT_TRUE(same(r->evaluate(c.point), c.residual)) << c.name << ": " << r->evaluate(c.point);
    EXPECT_EQ(supportOf(*r), c.support) << c.name;
  }
  for (const Kind k : {Kind::Min, Kind::Max}) {
    // Without operands: c - z (min), z - c (max), supported by z.
    const auto r = make(k, 0, {}, 2.5);
    EXPECT_EQ(r->evaluate({4}), k == Kind::Min ? -1.5 : 1.5) << kindName(k);
    EXPECT_EQ(supportOf(*r), 0u) << kindName(k);
  }
}

// Every derivative form at a point whose support is `support`: gradient
// g = s_z e_z - s_z e_s, penalty Hessian g g^T.
TEST(MinMaxRelationTest, DerivativesOnTheSupport) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<double> point;  // x0 .. x2 operands, x3 = z
    std::uint64_t support;
  };
  const std::vector<Case> cases = {
      {"min on x2", Kind::Min, kInf, {4, 3, 1, 0}, 2},
      {"min on the constant", Kind::Min, 0.5, {4, 3, 1, 0}, 3},
      {"max on x0", Kind::Max, -kInf, {4, 3, 1, 0}, 0},
      {"max on the constant", Kind::Max, 9, {4, 3, 1, 0}, 3},
  };
  const std::uint64_t z = 3;
  const double w = 1.5;
  for (const Case& c : cases) {
    const auto r = make(c.kind, z, {0, 1, 2}, c.c);
    r->evaluate(c.point);
    ASSERT_EQ(supportOf(*r), c.support) << c.name;
    // sz is the derivative of the residual with respect to z: -1 for min - z and 1 for z - max.
    const double sz = c.kind == Kind::Min ? -1.0 : 1.0;
    std::vector<double> g(4, 0.0);
    g[z] = sz;
    // When the constant attains, the support is z itself and no operand moves the residual, so the
    // gradient has the z entry alone.
    if (c.support != z) g[c.support] = -sz;

    std::vector<std::uint64_t> indices;
    std::vector<double> values;
    r->getGradient(&indices, &values);
    // The gradient lists z first and then every operand, including those with a zero derivative,
    // so its structure does not change when the support moves.
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{3, 0, 1, 2})) << c.name;
    EXPECT_EQ(values, (std::vector<double>{g[3], g[0], g[1], g[2]})) << c.name;
    r->getGradient(nullptr, &values);
    r->getGradient(&indices, nullptr);

    // Starting from 1 shows that the method adds to the vector: for the min on x2 with w = 1.5,
    // the entry of x2 becomes 2.5 and that of z becomes -0.5.
    std::vector<double> plain(4, 1.0);
    r->addScaledGradientUncompensated(plain, w);
    std::vector<CompensatedPair> acc(4);
    r->addScaledGradient(acc, w);
    for (std::uint64_t i = 0; i < 4; ++i) {
      EXPECT_EQ(plain[i], 1.0 + w * g[i]) << c.name << " " << i;
      EXPECT_EQ(acc[i].sum + acc[i].error, w * g[i]) << c.name << " " << i;
    }

    DenseMatrix dense{4, std::vector<double>(16, 0.0)};
    r->addScaledPenaltyHessianDense(dense, w);
    DenseMatrix plainHessian{4, std::vector<double>(16, 0.0)};
    r->addScaledHessianDense(plainHessian, w);
    const std::vector<double> v = {0.5, -2, 3.25, 1};
    std::vector<double> product(4, 0.0), hessianProduct(4, 0.0);
    r->addScaledPenaltyHessianProduct(v, product, w);
    r->addScaledHessianProduct(v, hessianProduct, w);
    // The expected product is w * g * (g . v). For the min on x2, g . v = 3.25 - 1 = 2.25, so the
    // entries are 3.375 for x2 and -3.375 for z. These numbers are exact in binary, which is why
    // EXPECT_EQ can be used.
    double gv = 0;
    for (std::uint64_t j = 0; j < 4; ++j) gv += g[j] * v[j];
    for (std::uint64_t i = 0; i < 4; ++i) {
      EXPECT_EQ(product[i], w * g[i] * gv) << c.name << " " << i;
      EXPECT_EQ(hessianProduct[i], 0.0) << c.name << " " << i;
      for (std::uint64_t j = 0; j < 4; ++j) {
        EXPECT_EQ(dense.at(i, j), w * g[i] * g[j]) << c.name << " " << i << "," << j;
        EXPECT_EQ(plainHessian.at(i, j), 0.0) << c.name;
      }
    }

    SparsityPattern pattern;
    r->addPenaltyHessianPattern(pattern);
    // The entry order is fixed: the diagonal of z, then for each operand its diagonal followed by
    // its pair with z. addScaledPenaltyHessianValues writes its values in this same order, so the
    // two methods have to change together.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{3, 3}, {0, 0}, {3, 0}, {1, 1},
                                                                            {3, 1}, {2, 2}, {3, 2}};
    ASSERT_EQ(pattern.entries().size(), expected.size()) << c.name;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(pattern.entries()[k].row, expected[k].first) << c.name << " " << k;
      EXPECT_EQ(pattern.entries()[k].column, expected[k].second) << c.name << " " << k;
    }
    // positions sends the pattern's entries to storage slots in reverse, so a method that wrote
    // straight to the running entry number would be caught.
    std::vector<std::uint64_t> positions = {6, 5, 4, 3, 2, 1, 0};
    std::vector<double> sparse(7, 0.0);
    HessianValueCursor cursor{0, &positions, &sparse};
    r->addScaledPenaltyHessianValues(cursor, w);
    EXPECT_EQ(cursor.entry, 7u) << c.name;
    // Skipping must advance the cursor by exactly as many entries as writing does, 7 here, or the
    // values written after it would land in the wrong slots. The plain Hessian has no entries, so
    // neither of its calls moves the cursor.
    r->skipPenaltyHessianValues(cursor);
    EXPECT_EQ(cursor.entry, 14u) << c.name;
    r->addScaledHessianValues(cursor, w);
    r->skipHessianValues(cursor);
    EXPECT_EQ(cursor.entry, 14u) << c.name;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const auto [i, j] = expected[k];
      // In the sparse form a diagonal entry holds half the dense value: 1.5 / 2 = 0.75 where the
      // dense matrix has 1.5. Off the diagonal one of the two symmetric entries is stored, at full
      // value.
      const double want = i == j ? w * g[i] * g[i] / 2 : w * g[i] * g[j];
      EXPECT_EQ(sparse[positions[k]], want) << c.name << " entry " << k;
    }
  }
}

TEST(MinMaxRelationTest, ComputeValueCompletesAPoint) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::uint64_t variable;
    std::vector<double> point, after;  // operands x0, x1, z = x2, x3 unrelated
  };
  // NaN is treated unlike in evaluate: a single NaN operand makes the computed z NaN, wherever it
  // stands in the list. An operand simply takes the value of z, without regard to the others: in
  // the max case x0 becomes 2 although x1 is 9. An index outside the relation changes nothing.
  const std::vector<Case> cases = {
      {"min: an operand takes z", Kind::Min, kInf, 1, {4, 9, 2, 7}, {4, 2, 2, 7}},
      {"min: z the minimum", Kind::Min, kInf, 2, {4, 9, 0, 7}, {4, 9, 4, 7}},
      {"min: z the constant", Kind::Min, 3, 2, {4, 9, 0, 7}, {4, 9, 3, 7}},
      {"min: a NaN operand makes z NaN", Kind::Min, kInf, 2, {kNaN, -9, 0, 7}, {4, -9, kNaN, 7}},
      {"min: NaN in the last operand", Kind::Min, kInf, 2, {-5, kNaN, 0, 7}, {-5, kNaN, kNaN, 7}},
      {"min: not a variable of the relation", Kind::Min, kInf, 3, {4, 9, 2, 7}, {4, 9, 2, 7}},
      {"max: an operand takes z", Kind::Max, -kInf, 0, {4, 9, 2, 7}, {2, 9, 2, 7}},
      {"max: z the maximum", Kind::Max, -kInf, 2, {4, 9, 0, 7}, {4, 9, 9, 7}},
      {"max: z the constant", Kind::Max, 12, 2, {4, 9, 0, 7}, {4, 9, 12, 7}},
      {"max: a NaN operand makes z NaN", Kind::Max, -kInf, 2, {kNaN, 9, 0, 7}, {kNaN, 9, kNaN, 7}},
  };
  const auto domain = makeDomain({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  for (const Case& c : cases) {
    std::vector<double> point = c.point;
    make(c.kind, 2, {0, 1}, c.c)->computeValue(point, c.variable, *domain);
    // The entry of a NaN operand is not compared: it is input.
    for (std::size_t v = 0; v < point.size(); ++v) {
      if (std::isnan(c.point[v])) continue;
      EXPECT_TRUE(same(point[v], c.after[v])) << c.name << ": x" << v << " = " << point[v];
    }
  }
}

TEST(MinMaxRelationTest, IntegralOperandsAndConstantMakeAnIntegralResult) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<bool> operandsInteger;
    bool zInteger;
  };
  // z becomes integer only if every operand is integer and the constant is integral or absent:
  // with c = 2.5 the minimum may be 2.5 itself. A NaN constant blocks the inference, although
  // printing treats it as absent.
  const std::vector<Case> cases = {
      {"min, no constant", Kind::Min, kInf, {true, true}, true},
      {"min, integral constant", Kind::Min, -3, {true, true}, true},
      {"min, fractional constant", Kind::Min, 2.5, {true, true}, false},
      {"min, constant counted absent", Kind::Min, 1.5e32, {true, true}, true},
      {"min, one continuous operand", Kind::Min, kInf, {true, false}, false},
      {"max, no constant", Kind::Max, -kInf, {true, true}, true},
      {"max, integral constant", Kind::Max, 7, {true, true}, true},
      {"max, fractional constant", Kind::Max, 0.1, {true, true}, false},
      {"max, NaN constant", Kind::Max, kNaN, {true, true}, false},
      {"max, one continuous operand", Kind::Max, 7, {false, true}, false},
  };
  for (const Case& c : cases) {
    auto domain = makeDomain({{0, 9, c.operandsInteger[0]}, {0, 9, c.operandsInteger[1]}, {0, 9}});
    make(c.kind, 2, {0, 1}, c.c)->inferIntegrality(*domain);
    EXPECT_EQ(domain->integer[2], c.zInteger) << c.name;
    EXPECT_EQ(domain->integer[0], c.operandsInteger[0]) << c.name;
  }
  // The flag is never cleared; no operands: integral when c is.
  for (const Kind k : {Kind::Min, Kind::Max}) {
    auto domain = makeDomain({{0, 9, false}, {0, 9, true}});
    make(k, 1, {0}, 0.5)->inferIntegrality(*domain);
    EXPECT_TRUE(domain->integer[1]) << kindName(k);
    auto lone = makeDomain({{0, 9}});
    make(k, 0, {}, 4)->inferIntegrality(*lone);
    EXPECT_TRUE(lone->integer[0]) << kindName(k);
  }
}

TEST(MinMaxRelationTest, SignPropagation) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<Var> before, after;  // x0, x1 operands, x2 = z
  };
  // Bounds move to 0 and no further: operands in [0, 4] and [1, 2] raise the lower end of z from
  // -5 to 0. The constant takes part like an operand, so c = -1 keeps that end at -5. In the other
  // direction z >= 0 for a min passes to each operand, since none can lie below the minimum. A NaN
  // bound does not count as negative, so it does not stop z from rising to 0.
  const std::vector<Case> cases = {
      {"min: z >= 0 raises every operand", Kind::Min, kInf, {{-3, 4}, {-1, 2}, {0, 5}}, {{0, 4}, {0, 2}, {0, 5}}},
      {"min: one negative operand keeps lower[z]", Kind::Min, kInf, {{-3, 4}, {1, 2}, {-5, 5}},
       {{-3, 4}, {1, 2}, {-5, 5}}},
      {"min: all nonnegative", Kind::Min, kInf, {{0, 4}, {1, 2}, {-5, 5}}, {{0, 4}, {1, 2}, {0, 5}}},
      {"min: negative constant keeps lower[z]", Kind::Min, -1, {{0, 4}, {1, 2}, {-5, 5}},
       {{0, 4}, {1, 2}, {-5, 5}}},
      {"min: all nonpositive", Kind::Min, 0, {{-4, 0}, {-2, -1}, {-5, 5}}, {{-4, 0}, {-2, -1}, {-5, 0}}},
      {"min: constant above 0 keeps upper[z]", Kind::Min, 1, {{-4, 0}, {-2, -1}, {-5, 5}},
       {{-4, 0}, {-2, -1}, {-5, 5}}},
      {"min: NaN bound clears neither", Kind::Min, kInf, {{kNaN, 4}, {1, 2}, {-5, 5}},
       {{kNaN, 4}, {1, 2}, {0, 5}}},
      {"max: z <= 0 lowers every operand", Kind::Max, -kInf, {{-3, 4}, {-1, 2}, {-5, 0}},
       {{-3, 0}, {-1, 0}, {-5, 0}}},
      {"max: one positive operand keeps upper[z]", Kind::Max, -kInf, {{-3, 4}, {-3, -2}, {-5, 5}},
       {{-3, 4}, {-3, -2}, {-5, 5}}},
      {"max: all nonnegative", Kind::Max, 0, {{0, 4}, {1, 2}, {-5, 5}}, {{0, 4}, {1, 2}, {0, 5}}},
      {"max: all nonpositive", Kind::Max, -kInf, {{-4, 0}, {-2, -1}, {-5, 5}}, {{-4, 0}, {-2, -1}, {-5, 0}}},
      {"max: negative constant keeps lower[z]", Kind::Max, -2, {{0, 4}, {1, 2}, {-5, 5}},
       {{0, 4}, {1, 2}, {-5, 5}}},
  };
  for (const Case& c : cases) {
    auto domain = makeDomain(c.before);
    make(c.kind, 2, {0, 1}, c.c)->propagateSigns(*domain);
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_TRUE(same(domain->lowerBounds[v], c.after[v].lo) && same(domain->upperBounds[v], c.after[v].hi))
          << c.name << ": " << boundsText(domain->lowerBounds, domain->upperBounds);
    }
  }
}

TEST(MinMaxRelationTest, BoundPropagation) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<Var> before, after;  // x0, x1 operands, x2 = z
    bool consistent = true;
  };
  // z is cut to the range that the operands and the constant allow, and z in turn cuts the
  // operands from one side. In the first case z ends at min(5, 3) = 3, and its lower end 1 lifts
  // x0 from 0 to 1. One call is a single pass: with the integer z, the new lower end 1 does not
  // reach x0, which stays at 0.5.
  const std::vector<Case> cases = {
      {"min(x0, x1) example", Kind::Min, kInf, {{0, 5}, {2, 3}, {1, 10}}, {{1, 5}, {2, 3}, {1, 3}}},
      {"min with a constant", Kind::Min, 2.5, {{0, 5}, {2, 3}, {-10, 10}}, {{0, 5}, {2, 3}, {0, 2.5}}},
      {"min: z above every operand", Kind::Min, kInf, {{0, 1}, {0, 2}, {5, 6}}, {{0, 1}, {0, 2}, {5, 6}}, false},
      {"min: integer z rounds", Kind::Min, kInf, {{0.5, 5}, {2, 3.5}, {-10, 10, true}}, {{0.5, 5}, {2, 3.5}, {1, 3, true}}},
      {"min: NaN lower bound", Kind::Min, kInf, {{kNaN, 5}, {2, 3}, {1, 10}}, {{kNaN, 5}, {2, 3}, {1, 3}}},
      {"max(x0, x1)", Kind::Max, -kInf, {{0, 5}, {2, 3}, {-10, 4}}, {{0, 4}, {2, 3}, {2, 4}}},
      {"max with a constant", Kind::Max, 7, {{0, 5}, {2, 3}, {-10, 10}}, {{0, 5}, {2, 3}, {7, 7}}},
      {"max: z below every operand", Kind::Max, -kInf, {{3, 4}, {5, 6}, {0, 1}}, {{3, 4}, {5, 6}, {0, 1}}, false},
  };
  for (const Case& c : cases) {
    auto domain = makeDomain(c.before);
    make(c.kind, 2, {0, 1}, c.c)->tightenBounds(*domain);
    EXPECT_EQ(domain->consistent, c.consistent) << c.name;
    if (!c.consistent) continue;
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_TRUE(same(domain->lowerBounds[v], c.after[v].lo) && same(domain->upperBounds[v], c.after[v].hi))
          << c.name << ": " << boundsText(domain->lowerBounds, domain->upperBounds);
    }
  }
  // Without operands z becomes the constant.
  for (const Kind k : {Kind::Min, Kind::Max}) {
    auto domain = makeDomain({{-10, 10}});
    make(k, 0, {}, 4)->tightenBounds(*domain);
    EXPECT_TRUE(domain->consistent) << kindName(k);
    EXPECT_EQ(domain->lowerBounds[0], 4) << kindName(k);
    EXPECT_EQ(domain->upperBounds[0], 4) << kindName(k);
  }
}

TEST(MinMaxRelationTest, LockPropagation) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> before;  // x0, x1, x2 operands, x3 = z
    std::uint8_t permissions;
    std::vector<std::uint16_t> after;
    std::deque<std::uint64_t> queue;
  };
  // The permissions are two bits, 1 for up and 2 for down. A direction found on z or on an operand
  // spreads to the whole relation if its bit is set; an unset bit or two opposite directions lock
  // all the variables with code 3. The queue gets the variables whose code changed, z first and
  // then the operands in order: in the third case x1 was already up, so it holds 3, 0 and 2.
  const std::vector<Case> cases = {
      {"nothing known", {2, 2, 2, 2}, 3, {2, 2, 2, 2}, {}},
      {"z up, permitted", {2, 2, 2, 1}, 1, {1, 1, 1, 1}, {0, 1, 2}},
      {"operand up, permitted: z takes it", {2, 1, 2, 2}, 1, {1, 1, 1, 1}, {3, 0, 2}},
      {"up without its permission locks all", {2, 1, 2, 2}, 2, {3, 3, 3, 3}, {3, 0, 1, 2}},
      {"z down, permitted", {2, 0, 2, 0}, 2, {0, 0, 0, 0}, {0, 2}},
      {"down without its permission locks all", {0, 2, 2, 2}, 1, {3, 3, 3, 3}, {3, 0, 1, 2}},
      {"up and down disagree", {0, 2, 1, 2}, 3, {3, 3, 3, 3}, {3, 0, 1, 2}},
      {"z both ways", {2, 0, 3, 3}, 3, {3, 3, 3, 3}, {0, 1}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 4; ++v) model.addFloatVariable(0, 1);
  // One table serves min and max because both are nondecreasing in each operand, so a direction
  // passes through unchanged.
  for (const Kind k : {Kind::Min, Kind::Max}) {
    for (const Case& c : cases) {
      DirectionTracker& tracker = *model.directionTracker;
      tracker.reset();
      tracker.codes = c.before;
      make(k, 3, {0, 1, 2}, 1.0)->propagateLocks(tracker, c.permissions);
      EXPECT_EQ(tracker.codes, c.after) << kindName(k) << ": " << c.name;
      EXPECT_EQ(tracker.queue, c.queue) << kindName(k) << ": " << c.name;
    }
  }
}

// A row stands for c1 * x_p + c2 * x_q + c0 <= 0, so zero coefficients restrict nothing.
Relax2 row(std::uint64_t p, std::uint64_t q, double c1, double c2, double c0) {
  Relax2 r;
  r.firstVar = p;
  r.secondVar = q;
  r.firstCoef = c1;
  r.secondCoef = c2;
  r.constant = c0;
  return r;
}

void expectRows(const std::vector<Relax2>& rows, const std::vector<Relax2>& expected, const std::string& name) {
  // The size check has to be fatal, because the loop indexes expected by the positions of rows. A
  // fatal check leaves only this helper, so the calling test goes on.
  ASSERT_EQ(rows.size(), expected.size()) << name;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].firstVar, expected[k].firstVar) << name << " row " << k;
    EXPECT_EQ(rows[k].secondVar, expected[k].secondVar) << name << " row " << k;
    EXPECT_EQ(rows[k].firstCoef, expected[k].firstCoef) << name << " row " << k;
    EXPECT_EQ(rows[k].secondCoef, expected[k].secondCoef) << name << " row " << k;
    EXPECT_EQ(rows[k].constant, expected[k].constant) << name << " row " << k;
  }
}

TEST(MinMaxRelationTest, RelaxationRows) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<Var> bounds;  // x0, x1 operands, x2 = z
    std::vector<Relax2> boundRows;
  };
  // Each operand has a slot of its own, and an empty row still names its variables. A slot is
  // filled only for the operand that attains throughout: x0 <= 4 < 5 <= x1 gives min = x0, so x0 -
  // z <= 0 joins the static z - x0 <= 0. Touching ranges count as separated for max but not for
  // min. A range only 2e-7 wide gets no secant, whose slope would divide by that width.
  const Relax2 empty0 = row(0, 2, 0, 0, 0), empty1 = row(1, 2, 0, 0, 0);
  const std::vector<Case> cases = {
      {"min: constant above the best operand", Kind::Min, 9, {{0, 4}, {5, 6}, {-9, 9}},
       {row(0, 2, 1, -1, 0), empty1}},
      {"min: no constant", Kind::Min, kInf, {{5, 6}, {0, 4}, {-9, 9}}, {empty0, row(1, 2, 1, -1, 0)}},
      // Secant of min(x, 2) through (0, 0) and (4, 2): z >= x / 2.
      {"min: constant inside the range", Kind::Min, 2, {{0, 4}, {5, 6}, {-9, 9}},
       {row(0, 2, 0.5, -1, 0), empty1}},
      {"min: constant at the lower bound", Kind::Min, 0, {{0, 4}, {5, 6}, {-9, 9}}, {empty0, empty1}},
      {"min: a thin range", Kind::Min, 2, {{2 - 1e-7, 2 + 1e-7}, {5, 6}, {-9, 9}}, {empty0, empty1}},
      {"min: not dominated", Kind::Min, kInf, {{0, 4}, {4, 6}, {-9, 9}}, {empty0, empty1}},
      {"min: equal lower bounds, the first is best", Kind::Min, kInf, {{0, 0}, {0, 6}, {-9, 9}},
       {empty0, empty1}},
      {"max: constant below the best operand", Kind::Max, -9, {{0, 4}, {5, 6}, {-9, 9}},
       {empty0, row(1, 2, -1, 1, 0)}},
      // Secant of max(x, 5.5) through (5, 5.5) and (6, 6): z <= x / 2 + 3.
      {"max: constant inside the range", Kind::Max, 5.5, {{0, 4}, {5, 6}, {-9, 9}},
       {empty0, row(1, 2, -0.5, 1, -3)}},
      {"max: constant at the upper bound", Kind::Max, 6, {{0, 4}, {5, 6}, {-9, 9}}, {empty0, empty1}},
      {"max: touching ranges are dominated", Kind::Max, -kInf, {{0, 5}, {5, 6}, {-9, 9}},
       {empty0, row(1, 2, -1, 1, 0)}},
      {"max: not dominated", Kind::Max, -kInf, {{0, 5.5}, {5, 6}, {-9, 9}}, {empty0, empty1}},
  };
  NlpParameters parameters;
  for (const Case& c : cases) {
    const auto domain = makeDomain(c.bounds);
    const auto r = make(c.kind, 2, {0, 1}, c.c);
    RelaxationRowLists lists(&parameters);
    // Earlier rows of other constraints stay where they are.
    lists.reserveBoundRelax2(1);
    lists.nextBoundRelax2() = row(7, 8, 1, 2, 3);
    r->reserveRelaxation(lists, *domain);
    EXPECT_EQ(lists.staticRelax2.size(), 2u) << c.name;
    EXPECT_EQ(lists.boundRelax2.size(), 3u) << c.name;
    EXPECT_TRUE(lists.staticRelax3.empty() && lists.boundRelax3.empty()) << c.name;
    r->addRelaxationRows(lists, *domain);
    r->addBoundRelaxationRows(lists, *domain);
    EXPECT_EQ(lists.staticRelax2Count, 2u) << c.name;
    EXPECT_EQ(lists.boundRelax2Count, 3u) << c.name;
    // The static rows hold under all bounds: z <= x for min and x <= z for max, so s flips the
    // signs of both coefficients.
    const double s = c.kind == Kind::Min ? 1 : -1;
    expectRows(lists.staticRelax2, {row(2, 0, s, -s, 0), row(2, 1, s, -s, 0)}, c.name + ", static");
    std::vector<Relax2> expected = {row(7, 8, 1, 2, 3)};
    expected.insert(expected.end(), c.boundRows.begin(), c.boundRows.end());
    expectRows(lists.boundRelax2, expected, c.name + ", bound-dependent");
  }
  // The tolerance comes from the parameters: a wider one empties the secant.
  parameters.epsilonFeas = 1.0;
  const auto domain = makeDomain({{0, 4}, {5, 6}, {-9, 9}});
  RelaxationRowLists lists(&parameters);
  const auto r = make(Kind::Min, 2, {0, 1}, 2);
  r->reserveRelaxation(lists, *domain);
  r->addBoundRelaxationRows(lists, *domain);
  expectRows(lists.boundRelax2, {empty0, empty1}, "wide tolerance");
  // Bound-dependent rows are rewritten in place when the bounds change: a
  // row written for dominated bounds leaves nothing behind.
  parameters.epsilonFeas = 1e-6;
  for (const Kind k : {Kind::Min, Kind::Max}) {
    auto bounds = makeDomain({{0, 4}, {5, 6}, {-9, 9}});
    RelaxationRowLists rewritten(&parameters);
    const auto relation = make(k, 2, {0, 1}, none(k));
    relation->reserveRelaxation(rewritten, *bounds);
    relation->addBoundRelaxationRows(rewritten, *bounds);
    ASSERT_FALSE(rewritten.boundRelax2[k == Kind::Min ? 0 : 1].isEmpty()) << kindName(k);
    // With [0, 6] and [3, 6] the operands overlap, so neither is known to attain the value and
    // both slots must become empty.
    bounds->lowerBounds = {0, 3, -9};
    bounds->upperBounds = {6, 6, 9};
    // Setting the count back to 0 points the next writes to the first slot again. The reserved
    // size stays, so no second reserve is needed.
    rewritten.boundRelax2Count = 0;
    relation->addBoundRelaxationRows(rewritten, *bounds);
    EXPECT_EQ(rewritten.boundRelax2Count, 2u) << kindName(k);
    expectRows(rewritten.boundRelax2, {empty0, empty1}, kindName(k) + " rewritten");
  }
  // No operands: nothing reserved, nothing written.
  for (const Kind k : {Kind::Min, Kind::Max}) {
    // The local variable none hides the helper function of that name inside this block.
    RelaxationRowLists none;
    const auto lone = make(k, 0, {}, 3);
    const auto d = makeDomain({{-1, 5}});
    lone->reserveRelaxation(none, *d);
    lone->addRelaxationRows(none, *d);
    lone->addBoundRelaxationRows(none, *d);
    EXPECT_TRUE(none.staticRelax2.empty() && none.boundRelax2.empty()) << kindName(k);
    EXPECT_EQ(none.staticRelax2Count + none.boundRelax2Count, 0u) << kindName(k);
  }
}

TEST(MinMaxRelationTest, RecordViolationBooksOnTheAttainingOperand) {
  struct Case {
    std::string name;
    Kind kind;
    double c;
    std::vector<double> point;  // x0 unrelated, x1 x2 operands, x3 = z
    std::uint64_t variable;
    double violation;
  };
  // recordViolation finds the attaining operand itself, without an earlier evaluate, and books the
  // distance to z there: with x2 = 1 and z = 3 this is 2 on variable 2. When the constant attains,
  // the entry goes to variable 0. Equal infinities count as no violation, where a plain difference
  // would be NaN; a NaN z is recorded as NaN.
  const std::vector<Case> cases = {
      {"min on x2", Kind::Min, kInf, {0, 4, 1, 3}, 2, 2},
      {"min on the constant: variable 0", Kind::Min, 0.5, {0, 4, 1, 3}, 0, 2.5},
      {"min satisfied", Kind::Min, kInf, {0, 4, 1, 1}, 2, 0},
      {"min with NaN z", Kind::Min, kInf, {0, 4, 1, kNaN}, 2, kNaN},
      {"max on x1", Kind::Max, -kInf, {0, 4, 1, 3}, 1, 1},
      {"max on the constant: variable 0", Kind::Max, 6, {0, 4, 1, 3}, 0, 3},
      {"max: infinite values equal", Kind::Max, -kInf, {0, kInf, 1, kInf}, 1, 0},
  };
  for (const Case& c : cases) {
    BranchingStatistics statistics(4);
    make(c.kind, 3, {1, 2}, c.c)->recordViolation(statistics, c.point);
    for (std::uint64_t v = 0; v < 4; ++v) {
      if (v == c.variable) {
        EXPECT_TRUE(same(statistics.violationSum[v], c.violation)) << c.name << ": " << statistics.violationSum[v];
        EXPECT_TRUE(same(statistics.maxViolation[v], c.violation)) << c.name;
        EXPECT_TRUE(same(statistics.minViolation[v], c.violation)) << c.name;
      } else {
        // The other variables keep their starting values, a sum of 0 and a maximum of minus
        // infinity, so the maximum tells a recorded violation of 0 apart from no record at all.
        EXPECT_EQ(statistics.violationSum[v], 0.0) << c.name << ", variable " << v;
        EXPECT_EQ(statistics.maxViolation[v], -kInf) << c.name << ", variable " << v;
      }
    }
  }
}

}  // namespace min_max_relation_test
}  // namespace vorlan
