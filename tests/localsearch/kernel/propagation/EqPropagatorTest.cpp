/*
 * Checks how a change of a node x reaches the eq(x, constant) nodes above it through an
 * EqPropagator. The first tests build small kernels with eqModel and look at when the propagator
 * exists, which parents its table takes and which parents one change marks. The rest is a
 * randomised oracle: Round draws a model from a seed, its base class drives the moves, and the run
 * is compared with one that has the eq propagator switched off. In the marking test the old value
 * must be committed before the new one is set, because the marks depend on both.
 */
#include "localsearch/kernel/propagation/EqPropagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/propagation/PropagatorOracle.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace eq_propagator_test {

using namespace testing_collection_propagator;
using namespace testing_propagator_oracle;
using Nodes = std::vector<NodeIndex>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Row integerRow(double lo, double hi) { return {kind::kInteger, kInt, lo, hi}; }
Row eqRow(NodeIndex a, NodeIndex b, bool constraint = false) {
  return {kind::kEq, kBool, 0, 1, {a, b}, {}, 0, {}, constraint};
}

// x (node 0), then a constant c_i and eq(x, c_i) for each of `constants`
// (the eq alternately with x first and second), then the objective
// sum of the eqs. eqs receives the eq nodes.
std::unique_ptr<KernelDag> eqModel(const std::vector<double>& constants, Nodes& eqs,
                                   const PropagatorSettings& settings = {}) {
  std::vector<Row> rows = {integerRow(-100, 100)};
  eqs.clear();
  // Node numbers are row positions, so constant i lands at 1 + 2i and its eq at 2 + 2i: two
  // constants give eqs {2, 4} and the sum at 5.
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const auto c = static_cast<NodeIndex>(rows.size());
    rows.push_back(constantRow(constants[i]));
    // Read after the constant is appended and before the eq is, so the current size is the number
    // the eq is about to get.
    eqs.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(i % 2 == 0 ? eqRow(0, c) : eqRow(c, 0));
  }
  rows.push_back(sumRow(eqs));
  return kernelOf(rows, {static_cast<NodeIndex>(rows.size() - 1)}, settings);
}

std::vector<double> iota(int from, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

// Null both when the node has no propagator and when it has one of another type, since
// dynamic_cast gives null for either.
const EqPropagator* eqPropagatorOf(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const EqPropagator*>(kernel.propagator(node));
}

// Two conditions must hold together: at least ten parents with a finite constant, and an integer
// span that fits the limit computed below. The cases sit on both sides of each boundary.
TEST(EqPropagatorTest, TenComparableParentsGetAPropagatorWhenTheSpanFits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> constants;
    bool built;
  };
  std::vector<double> nonFinite = iota(0, 9);
  // Twelve parents in all, but nine with a finite constant, so the count stays below ten.
  nonFinite.insert(nonFinite.end(), {kNaN, inf, -inf});
  // 11 eligible parents: at most 16 * 11 + 1024 = 1200 entries.
  std::vector<double> widest = iota(0, 10);
  // With a minimum of 0, a maximum of 1199 needs 1199 - 0 + 1 = 1200 entries, exactly the limit.
  // The next list ends at 1200 and needs one entry more.
  widest.push_back(1199);
  std::vector<double> tooWide = iota(0, 10);
  tooWide.push_back(1200);
  std::vector<double> farApart = iota(0, 10);
  // 1e300 lies far beyond the int64 range, so a span this large has to be refused and must not
  // wrap round to a small number.
  farApart.push_back(1e300);
  const Case cases[] = {
      {"9 parents", iota(0, 9), false},
      {"10 parents", iota(0, 10), true},
      {"9 finite, NaN and infinities", nonFinite, false},
      {"span of 1200 entries", widest, true},
      {"span of 1201 entries", tooWide, false},
      {"constants far apart", farApart, false},
  };
  for (const Case& c : cases) {
    Nodes eqs;
    const auto kernel = eqModel(c.constants, eqs);
    const EqPropagator* p = eqPropagatorOf(*kernel, 0);
    EXPECT_EQ(p != nullptr, c.built) << c.name;
    if (p == nullptr) continue;
    EXPECT_EQ(p->minimum(), 0) << c.name;
    // Relies on the built cases listing their constants in ascending order from 0: the last one is
    // then the maximum, and the table has that many entries plus one.
    EXPECT_EQ(p->maximum(), static_cast<std::int64_t>(c.constants.back())) << c.name;
    EXPECT_EQ(p->table().size(), static_cast<std::size_t>(c.constants.back()) + 1) << c.name;
    EXPECT_EQ(p->takenParents(), eqs) << c.name;
    EXPECT_TRUE(p->genericParents().empty()) << c.name;
  }
  Nodes eqs;
  // The same ten constants that get a propagator above get none once the switch is off.
  PropagatorSettings off;
  off.eq = false;
  EXPECT_EQ(eqModel(iota(0, 10), eqs, off)->propagator(0), nullptr);
  // Set up by hand over the too wide span, it tracks nothing.
  const auto kernel = eqModel(tooWide, eqs, off);
  // The kernel was made with the switch off, so this instance is the one propagator over node 0.
  // Without a table, init() has to hand all the eqs to the generic list, or a change of x would
  // miss them.
  EqPropagator wide(*kernel, 0);
  EXPECT_FALSE(wide.hasTable());
  wide.init(*kernel, PropagatorSettings{});
  EXPECT_EQ(wide.genericParents(), eqs);
  EXPECT_TRUE(wide.takenParents().empty());
}

TEST(EqPropagatorTest, OneParentPerIntegerValueIsTakenTheOthersStayGeneric) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2.5 and -2.9 have the integer values 2 and -2 of earlier constants.
  Nodes eqs;
  // Conversion to an integer drops the fraction towards zero, so -2.9 collides with -2 and not
  // with -3.
  const auto kernel = eqModel({-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 2.5, -2.9, kNaN, inf}, eqs);
  const EqPropagator* p = eqPropagatorOf(*kernel, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->minimum(), -2);
  EXPECT_EQ(p->maximum(), 8);
  const std::int32_t none = -1;
  const auto e = [&](std::size_t i) { return static_cast<std::int32_t>(eqs[i]); };
  // Entry v - minimum belongs to the value v. With a minimum of -2, entry 0 is -2, entry 1 is -1,
  // which no constant has, and entry 4 is 2, held by eqs[3] because it came before the 2.5 at
  // eqs[10].
  EXPECT_EQ(p->table(), (std::vector<std::int32_t>{e(0), none, e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8), e(9)}));
  EXPECT_EQ(p->takenParents(), (Nodes(eqs.begin(), eqs.begin() + 10)));
  // The duplicates and the non-finite constants.
  Nodes generic = p->genericParents();
  // Sorted so that the test does not depend on the order in which the propagator lists its generic
  // parents.
  std::sort(generic.begin(), generic.end());
  EXPECT_EQ(generic, (Nodes{eqs[10], eqs[11], eqs[12], eqs[13]}));
  // Eligible is wider than taken: the ten taken parents plus the duplicates 2.5 and -2.9 make 12,
  // while NaN and infinity do not count. The bits are indexed by parent position, not by node
  // number.
  std::uint32_t eligible = 0;
  for (std::uint32_t k = 0; k < kernel->nbParents(0); ++k) eligible += p->eligibility().test(k) ? 1 : 0;
  EXPECT_EQ(eligible, 12u);
}

TEST(EqPropagatorTest, AChangeMarksTheParentsOfBothValuesOrAllWhenUndefined) {
  struct Case {
    const char* name;
    double from;
    double to;
    std::vector<int> marked;  // constants whose eq parent is evaluated
  };
  // A value outside the table, such as -1 or 1e300, contributes no parent, so just the other side
  // is marked. A NaN on either side changes all the eqs between NaN and a number, hence all ten.
  const Case cases[] = {
      {"3 to 4", 3, 4, {3, 4}},
      {"3.2 to 3.9: one integer value", 3.2, 3.9, {3}},
      {"-1 to 2", -1, 2, {2}},
      {"5 to 1e300", 5, 1e300, {5}},
      {"3 to NaN", 3, kNaN, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"NaN to 7", kNaN, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    Nodes eqs;
    const auto kernel = eqModel(iota(0, 10), eqs);
    const auto dag = contextOf(*kernel);
    dag->setScalarValue(0, c.from);
    // Makes c.from the committed value; the marks are then worked out between it and the tentative
    // value set next.
    dag->commit();
    dag->setScalarValue(0, c.to);
    ASSERT_TRUE(dag->evaluateUpToLevel({kernel->nbPriorities, false})) << c.name;
    Nodes want;
    for (int v : c.marked) want.push_back(eqs[static_cast<std::size_t>(v)]);
    EXPECT_EQ(dirtyAmong(*dag, eqs), want) << c.name;
    // The eqs that were not marked are checked as well: one that should have been marked would
    // still hold its old value and fail here.
    for (std::size_t v = 0; v < eqs.size(); ++v) {
      const double expected = std::isnan(c.to) ? kNaN : (toInt64Saturated(c.to) == static_cast<std::int64_t>(v) ? 1 : 0);
      const double got = dag->tValue(eqs[v]);
      // NaN compares unequal to itself, so two NaNs need their own test to count as a match.
      EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected))) << c.name << " eq " << v;
    }
  }
}

// --- the oracle ---

constexpr std::uint32_t kSeed = 20261220;
constexpr int kRounds = 120;
constexpr int kMovesPerRound = 50;

// Random models: integer decisions x_d, each compared by 3 to 40 eq nodes
// with constants drawn from a small range, a few repeated, non-integer,
// far away or not finite; some x are read through at(A, i) over a
// constant array, so that they may be undefined. The eqs and the x's go
// into sums at random levels, some eqs are constraints. Moves set one or
// two decisions (the index of an at sometimes out of range), evaluate
// partly then fully, and commit or roll back. Every eq equals the
// comparison recomputed from the values of its children, and the values
// read match those of the same run with the eq propagators off.
class Round : public OracleRound<Round> {
public:
  // The model is drawn before the settings are used, and they go to kernelOf alone. Two rounds
  // with one seed therefore have the same nodes, which the comparison of their traces needs.
  Round(std::uint32_t seed, const PropagatorSettings& settings) : OracleRound(seed) {
    build();
    kernel_ = kernelOf(rows_, objectives_, settings);
    dag_ = contextOf(*kernel_);
  }

  std::uint32_t nbPropagators() const { return countPropagators<EqPropagator>(); }

  std::string run() { return runMoves(kMovesPerRound, 2); }

private:
  // Lets the base class reach the private edit() and check().
  friend class OracleRound<Round>;

  double drawConstant() {
    switch (below(200)) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: return 2.5;
      case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: return kNaN;
      case 16: case 17: case 18: case 19: return std::numeric_limits<double>::infinity();
      // One constant of 1e6 or -1e300 spreads the span beyond the limit even for 40 parents, 16 *
      // 40 + 1024 = 1664 entries, so such an x is run without a table.
      case 20: return 1e6;
      case 21: return -1e300;
      // Gives -2 to 12. The cast to int comes before the subtraction, so a draw of 0 becomes -2.
      default: return static_cast<double>(static_cast<int>(below(15)) - 2);
    }
  }

  void build() {
    const std::uint32_t levels = 1 + below(3);
    std::vector<Nodes> groups(levels);
    const std::uint32_t nbDecisions = 1 + below(3);
    for (std::uint32_t d = 0; d < nbDecisions; ++d) {
      decisions_.push_back(add(integerRow(-3, 14), "integer [-3, 14]"));
    }
    // x_d: the decision itself, or at(A, i) with i a decision.
    Nodes xs;
    for (NodeIndex d : decisions_) {
      if (below(3) != 0) {
        xs.push_back(d);
        continue;
      }
      // Three to eight entries, while the index decision runs from -3 to 14, so the at is often
      // undefined.
      std::vector<double> values(3 + below(6));
      std::string text = "const_array [";
      for (double& w : values) {
        w = static_cast<double>(static_cast<int>(below(15)) - 2);
        text += " " + number(w);
      }
      const NodeIndex array = add(constArrayRow(values), text + " ]");
      xs.push_back(add({kind::kAt, kInt, -kInf, kInf, {array, d}}, "at(n" + std::to_string(array) + ", n" + std::to_string(d) + ")"));
    }
    for (NodeIndex x : xs) {
      // Three to 40 eqs, so that some x fall short of the ten parents a propagator needs.
      const std::uint32_t nbEqs = 3 + below(38);
      for (std::uint32_t k = 0; k < nbEqs; ++k) {
        const double c = drawConstant();
        const NodeIndex constant = add(constantRow(c), number(c));
        const bool constraint = below(6) == 0;
        const bool xFirst = below(2) == 0;
        const NodeIndex eq = add(eqRow(xFirst ? x : constant, xFirst ? constant : x, constraint),
                                 "eq(n" + std::to_string(xFirst ? x : constant) + ", n" +
                                     std::to_string(xFirst ? constant : x) + ")" + (constraint ? " constraint" : ""));
        eqs_.push_back(eq);
        if (!constraint) groups[below(levels)].push_back(eq);
      }
      // Gives x a parent that is not an eq in about half the cases, so that the propagator also
      // has to serve a parent its table cannot hold.
      if (below(2) == 0) groups[below(levels)].push_back(x);
    }
    // Added to each sum so that none is empty when no node was drawn for its level.
    const NodeIndex zero = add(constantRow(0), "0");
    for (std::uint32_t o = 0; o < levels; ++o) {
      groups[o].push_back(zero);
      std::string text = "objective " + std::to_string(o) + ": sum(";
      for (NodeIndex g : groups[o]) text += " n" + std::to_string(g);
      objectives_.push_back(add(sumRow(groups[o]), text + " )"));
    }
  }

  void edit() {
    const NodeIndex d = decisions_[below(static_cast<std::uint32_t>(decisions_.size()))];
    const double x = static_cast<double>(static_cast<int>(below(18)) - 3);
    log_ << " n" << d << " = " << x;
    dag_->setScalarValue(d, x);
  }

  // The eq recomputed from its children's values of one state.
  double expectedEq(NodeIndex eq, bool committed) const {
    const double a = committed ? dag_->value(kernel_->child(eq, 0)) : dag_->tValue(kernel_->child(eq, 0));
    const double b = committed ? dag_->value(kernel_->child(eq, 1)) : dag_->tValue(kernel_->child(eq, 1));
    // Tested before the conversion, so that an undefined child gives NaN even when both children
    // are NaN.
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return toInt64Saturated(a) == toInt64Saturated(b) ? 1 : 0;
  }

  std::string check(const std::string& when, bool committed, std::uint32_t level = 0) {
    for (NodeIndex n = 0; n < kernel_->nbNodes; ++n) {
      if (committed && !dag_->handler(n).isCorrectlyCommitted(*dag_, n)) return when + ": n" + std::to_string(n) + " not correctly committed";
      // After a partial evaluation, nodes above the given level may still hold old tentative
      // values, so they are skipped. The committed check ignores the level and looks at all nodes.
      if (!committed && kernel_->priority[n] > level) continue;
      const double got = committed ? dag_->value(n) : dag_->tValue(n);
      // Recorded for all nodes compared, not just the eqs, so a difference further up in the sums
      // also shows between the two runs.
      trace_.push_back(got);
      if (kernel_->kind[n] != kind::kEq) continue;
      const double want = expectedEq(n, committed);
      if (!same(got, want)) return when + ": n" + std::to_string(n) + " holds " + number(got) + ", expected " + number(want);
    }
    return "";
  }

  Nodes eqs_;
};

TEST(EqPropagatorTest, OracleMarkedParentsHoldTheRecomputedValuesAsWithoutPropagator) {
  PropagatorSettings off;
  off.eq = false;
  OracleCounts counts;
  // A fatal failure inside a helper merely returns from that helper; this macro stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(compareWithSwitchesOff<Round>(kSeed, kRounds, off, counts));
  // Lower bounds on the work done, so that the test cannot pass because few models got a
  // propagator or few values were compared.
  EXPECT_GT(counts.built, 60u);
  EXPECT_GT(counts.checked, 200000u);
}

}  // namespace eq_propagator_test
}  // namespace vorlan
