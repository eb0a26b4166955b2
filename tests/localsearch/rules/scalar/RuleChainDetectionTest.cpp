/*
 * Checks that detectors recognise constraints of the form "for every v in a range, a comparison
 * over list-indexed array reads", and that what they record means the same as the constraint.
 * Tests write a model node by node through Chain, build the kernel, and run a detector on the
 * constraint node, with a matrix store that can be shared between detections. Fixed shapes pin
 * down the recorded fields and the refusals. Random bodies are then compared with an independent
 * evaluator, first on the detectors' data and finally on the rules built by the constraint scan.
 */
#include "localsearch/rules/scalar/RuleChainDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/scalar/RuleTerChain.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_chain_detection_test {

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint8_t kF = KernelDag::kFloatType;
// Stands for "no matrix" in matrixId and "no index node" in elementConstantIndexNode.
constexpr NodeIndex kNone = ChainDetectorData::kNone;
using Positions = std::vector<std::uint32_t>;

// A kernel model written node by node: decisions in [-10, 10], constants
// fixed to their value, an integer objective.
class Model : public testing_kernel_model::KernelModelWriter {
public:
  // This one-argument form hides the base class's list, so the qualified call is needed to reach
  // it.
  NodeIndex list(std::uint32_t n) { return KernelModelWriter::list(n, 0, 0); }
  NodeIndex integer() { return add(kind::kInteger, kI, {}, {}, 0, -10, 10); }
  NodeIndex real() { return add(kind::kFloat, kF, {}, {}, 0, -10, 10); }
  std::vector<NodeIndex> integers(std::uint32_t n) {
    std::vector<NodeIndex> r;
    for (std::uint32_t i = 0; i < n; ++i) r.push_back(integer());
    return r;
  }
  // The value is given three times: as the node's stored constant, which extraAsDouble reads back,
  // and as both bounds.
  NodeIndex constant(double x, std::uint8_t type = kI) { return add(kind::kConstant, type, {}, {}, x, x, x); }
  NodeIndex arrayOfArrays(std::vector<NodeIndex> ops) { return add(kind::kArrayOfArrays, kI, std::move(ops)); }
  NodeIndex compare(NodeKind k, NodeIndex a, NodeIndex b) { return add(k, kB, {a, b}, {}, 0, 0, 1); }
  // and over v in [lo, hi) of body (the lambda's argument `arg`); a
  // constraint of the model.
  NodeIndex chain(NodeIndex arg, NodeIndex body, double lo, double hi, std::uint8_t functionType = kB) {
    // The upper end is exclusive: lo = 0 and hi = 3 make v run over 0, 1 and 2.
    const NodeIndex range = add(kind::kRange, kI, {constant(lo), constant(hi)});
    // The argument is child 0 and the body child 1. compareWithConstraint finds the body by that
    // position.
    const NodeIndex function = add(kind::kFunction, functionType, {arg, body});
    // Both bounds are 1, so the conjunction is required to be true and not merely computed.
    const NodeIndex node = add(kind::kFunAnd, kB, {range, function}, {}, 0, 1, 1);
    b_.constraints.push_back(node);
    b_.keepMarks[node] = 1;
    return node;
  }

  // Adds an integer objective (to minimise), as every model has one.
  std::unique_ptr<KernelDag> build() {
    // Call this last, once the constraints are written. The tests go on using node indices
    // obtained before this call to look into the finished kernel, so they depend on the numbering
    // being kept.
    b_.objectives = {integer()};
    b_.objectiveDirections = {0};
    return finish();
  }
};

// A list L of capacity n, the lambda argument i and the indices L[i],
// L[i + 1].
struct Chain {
  // The index nodes are created once and shared by the terms of a body. Tests can therefore
  // compare a detector's recorded index node with li or lnext directly.
  explicit Chain(std::uint32_t capacity) : n(capacity) {
    L = m.list(n);
    i = m.funArg();
    next = m.sum({i}, 1);
    li = m.at({L, i});
    lnext = m.at({L, next});
  }
  // Each call creates n new decisions, so two calls give arrays with nothing in common.
  NodeIndex decisions() { return m.array(m.integers(n)); }
  // Takes an explicit range, so that a test can make it empty, reversed or too long for the list.
  NodeIndex chainOver(NodeIndex body, double lo, double hi) { return m.chain(i, body, lo, hi); }
  // The chain over every neighbouring pair of the full list.
  NodeIndex chainOver(NodeIndex body) { return m.chain(i, body, 0, n - 1); }

  std::uint32_t n;
  Model m;
  NodeIndex L, i, next, li, lnext;
};

// Consecutive list positions, as the detectors record them: iota(1, 3) is {1, 2, 3}.
Positions iota(std::uint32_t first, std::uint32_t count) {
  Positions p(count);
  std::iota(p.begin(), p.end(), first);
  return p;
}

// Copied into a vector so that it can be compared with the decision vectors of the detectors.
std::vector<NodeIndex> operandsOf(const KernelDag& k, NodeIndex node) {
  const auto ops = k.childrenOf(node);
  return {ops.begin(), ops.end()};
}

template <class D>
bool detects(const KernelDag& k, NodeIndex node) {
  // A store of its own keeps this yes-or-no question from adding matrices to a store whose ids a
  // test checks.
  RuleMatrixStore store;
  D d;
  return d.detect(k, node, store);
}

// --- the two-term chains ------------------------------------------------

// s[L[i]] + d[L[i]] <= s[L[i + 1]] for i in [0, n - 1).
TEST(RuleChainDetectionTest, StartsAndDurationsMakeAPlainChain) {
  Chain c(4);
  const NodeIndex s = c.decisions();
  const NodeIndex d = c.m.constArray({4, 0, 2, 7});
  // Everything with a decision goes to the left and every constant to the right: s[L[i]] - s[L[i +
  // 1]] <= -d[L[i]]. This gives the coefficients 1 and -1, and durations 4, 0, 2, 7 recorded as
  // -4, 0, -2, -7.
  const NodeIndex body = c.m.compare(kind::kLeq, c.m.sum({c.m.at({s, c.li}), c.m.at({d, c.li})}),
                                     c.m.at({s, c.lnext}));
  const NodeIndex node = c.chainOver(body);
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleLeqChainDetector<long long> chain;
  ASSERT_TRUE(chain.detect(*k, node, store));
  EXPECT_EQ(chain.decisions(), operandsOf(*k, s));
  EXPECT_EQ(chain.firstCoefficient, 1);
  EXPECT_EQ(chain.secondCoefficient, -1);
  EXPECT_EQ(chain.rightHandSide(), 0);
  EXPECT_EQ(chain.chainList, c.L);
  EXPECT_EQ(chain.capacity, 4u);
  EXPECT_EQ(chain.rangeNode, k->child(node, 0));
  // Constants are stored per list element, positions per term. Term t uses the constant of the
  // element standing at position elementConstantPositions[t], so the four constants serve only
  // three terms.
  EXPECT_EQ(chain.elementConstants, (std::vector<double>{-4, 0, -2, -7}));
  EXPECT_EQ(chain.elementConstantIndexNode, c.li);
  EXPECT_EQ(chain.elementConstantPositions, iota(0, 3));
  EXPECT_EQ(chain.indicesPrev, iota(0, 3));
  EXPECT_EQ(chain.indicesNext, iota(1, 3));
  EXPECT_FALSE(chain.matrix.has_value());
  EXPECT_EQ(chain.matrixId, kNone);
  EXPECT_TRUE(chain.matrixRowPositions.empty());
  EXPECT_EQ(store.size(), 0u);
  // The double detector reads the same chain; so does the duo detector,
  // registered after the plain one.
  EXPECT_TRUE(detects<RuleLeqChainDetector<double>>(*k, node));
  // The duo detector also accepts a chain over a single array and then records the same decisions
  // twice. Code that wants to tell the two apart must therefore try the plain detector first.
  RuleLeqChainDuoDetector<long long> duo;
  ASSERT_TRUE(duo.detect(*k, node, store));
  EXPECT_EQ(duo.decisionsPrev, operandsOf(*k, s));
  EXPECT_EQ(duo.decisionsNext, operandsOf(*k, s));
  // A chain is no relation of three decision terms.
  EXPECT_FALSE(detects<RuleTerChainDetector<long long>>(*k, node));
}

TEST(RuleChainDetectionTest, TwoDecisionArraysMakeADuoChain) {
  Chain c(3);
  const NodeIndex s1 = c.decisions();
  const NodeIndex s2 = c.decisions();
  // The two terms read arrays without a common decision, which the plain detector refuses because
  // it keeps one decision array for both terms.
  const NodeIndex node = c.chainOver(c.m.compare(kind::kLeq, c.m.at({s1, c.li}), c.m.at({s2, c.lnext})));
  const auto k = c.m.build();
  EXPECT_FALSE(detects<RuleLeqChainDetector<long long>>(*k, node));
  EXPECT_FALSE(detects<RuleLeqChainDetector<double>>(*k, node));
  RuleMatrixStore store;
  RuleLeqChainDuoDetector<long long> duo;
  ASSERT_TRUE(duo.detect(*k, node, store));
  EXPECT_EQ(duo.decisionsPrev, operandsOf(*k, s1));
  EXPECT_EQ(duo.decisionsNext, operandsOf(*k, s2));
  EXPECT_EQ(duo.firstCoefficient, 1);
  EXPECT_EQ(duo.secondCoefficient, -1);
  EXPECT_EQ(duo.indicesPrev, iota(0, 2));
  EXPECT_EQ(duo.indicesNext, iota(1, 2));
  EXPECT_TRUE(duo.elementConstants.empty());
  EXPECT_TRUE(duo.elementConstantPositions.empty());
  EXPECT_EQ(duo.elementConstantIndexNode, kNone);
  EXPECT_TRUE(detects<RuleLeqChainDuoDetector<double>>(*k, node));
}

// s[L[i]] + d[L[i]] + M[L[i]][L[i + 1]] <= s[L[i + 1]], twice over equal
// matrices, then over another one.
TEST(RuleChainDetectionTest, EqualSetupMatricesShareAnId) {
  Chain c(3);
  const NodeIndex s = c.decisions();
  const NodeIndex d = c.m.constArray({4, 0, 2});
  // Each call writes new nodes even for the same corner value, so sharing an id can only come from
  // comparing the contents.
  const auto matrix = [&](double corner) {
    return c.m.arrayOfArrays({c.m.constArray({0, 5, corner}), c.m.constArray({5, 0, 3}), c.m.constArray({7, 3, 0})});
  };
  const auto chainWith = [&](NodeIndex m) {
    const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({d, c.li}), c.m.at({m, c.li, c.lnext})});
    return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
  };
  const NodeIndex first = chainWith(matrix(7));
  const NodeIndex second = chainWith(matrix(7));
  const NodeIndex third = chainWith(matrix(8));
  const auto k = c.m.build();
  // One store serves all three detections. Ids are handed out in order of first appearance: the
  // first matrix gets 0, its equal reuses 0, and the one with 8 in the corner gets 1.
  RuleMatrixStore store;
  RuleLeqChainDetector<long long> a;
  ASSERT_TRUE(a.detect(*k, first, store));
  EXPECT_EQ(a.matrixId, 0u);
  ASSERT_TRUE(a.matrix.has_value());
  // The entries are negated because the matrix moves from the left side to the right: 7 in the
  // corner becomes -7. Row positions follow L[i] and column positions L[i + 1].
  EXPECT_EQ(a.matrix->rows, (std::vector<std::vector<std::int64_t>>{{0, -5, -7}, {-5, 0, -3}, {-7, -3, 0}}));
  EXPECT_EQ(a.matrixRowPositions, iota(0, 2));
  EXPECT_EQ(a.matrixColumnPositions, iota(1, 2));
  // The durations stay separate from the matrix, so a chain can carry both.
  EXPECT_EQ(a.elementConstants, (std::vector<double>{-4, 0, -2}));
  RuleLeqChainDetector<long long> b;
  ASSERT_TRUE(b.detect(*k, second, store));
  EXPECT_EQ(b.matrixId, 0u);
  RuleLeqChainDetector<long long> other;
  ASSERT_TRUE(other.detect(*k, third, store));
  EXPECT_EQ(other.matrixId, 1u);
  EXPECT_EQ(store.size(), 2u);
}

// Two arrays holding the same decisions except one position, where both
// hold constants: the plain chain reads one array and the difference of
// the constants goes to one term's element constants.
TEST(RuleChainDetectionTest, ConstantElementsOfTwoArraysJoinOneArray) {
  struct Case {
    const char* name;
    double first, second;  // the constants at element 1 of the two arrays
    std::vector<double> elementConstants;
    bool onNext;           // the constants are read at the second term's position
    double kept;           // the constant the common array keeps
  };
  const std::vector<Case> cases = {
      {"equal constants", 5, 5, {}, false, 5},
      // c1 = 1, c2 = -1: diff 2 gives b = -2 <= 0: the second term's constant.
      {"first larger", 5, 3, {0, -2, 0}, true, 5},
      // diff -2 gives b = 2 > 0: the common array takes 5, the first term's
      // constant moves by -c1 * diff.
      {"second larger", 3, 5, {0, 2, 0}, false, 5},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Chain c(3);
    // The decision nodes x0 and x2 are shared by both arrays; only the node at element 1 differs.
    const NodeIndex x0 = c.m.integer();
    const NodeIndex x2 = c.m.integer();
    const NodeIndex a = c.m.array({x0, c.m.constant(t.first), x2});
    const NodeIndex b = c.m.array({x0, c.m.constant(t.second), x2});
    const NodeIndex node = c.chainOver(c.m.compare(kind::kLeq, c.m.at({a, c.li}), c.m.at({b, c.lnext})));
    const auto k = c.m.build();
    RuleMatrixStore store;
    RuleLeqChainDetector<long long> chain;
    ASSERT_TRUE(chain.detect(*k, node, store));
    ASSERT_EQ(chain.decisions().size(), 3u);
    EXPECT_EQ(chain.decisions()[0], x0);
    // The common array keeps a constant node at element 1. With constants 5 and 3 it keeps 5, the
    // second term is really 5 - 2, and x - (5 - 2) <= 0 becomes x - 5 <= -2. That is the recorded
    // -2, read at the next position.
    EXPECT_EQ(k->extraAsDouble(chain.decisions()[1]), t.kept);
    EXPECT_EQ(chain.decisions()[2], x2);
    EXPECT_EQ(chain.elementConstants, t.elementConstants);
    // Without element constants there is no index to compare, so the node and the positions are
    // checked only when constants were recorded.
    if (!t.elementConstants.empty()) {
      EXPECT_EQ(chain.elementConstantIndexNode, t.onNext ? c.lnext : c.li);
      EXPECT_EQ(chain.elementConstantPositions, t.onNext ? iota(1, 2) : iota(0, 2));
    }
  }
}

// --- shapes that are not two-term chains ---------------------------------

struct Shape {
  std::string name;
  // Receives the chain so that the nodes go into that chain's own model. The returned node is
  // valid only together with the kernel built from it.
  std::function<NodeIndex(Chain&)> build;  // returns the constraint node
};

// The list holds builders, not models, so the caller can run each one on a new Chain. Each shape
// departs from a recognised chain in a way its name states.
std::vector<Shape> notTwoTermChains() {
  std::vector<Shape> shapes;
  // s[L[i]] <= s[L[i]] + 1 compares an element with itself, so there is no pair of neighbours to
  // link.
  shapes.push_back({"same list index on both sides", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}),
                                                     c.m.sum({c.m.at({s, c.li})}, 1)));
                    }});
  // For n = 3 the range has 2 * 3 + 1 = 7 values, one above twice the capacity.
  shapes.push_back({"range longer than twice the capacity", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})), 0,
                                         2 * c.n + 1);
                    }});
  // The range starts at 0, so the first term would read position -1.
  shapes.push_back({"negative index", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex prev = c.m.at({c.L, c.m.sum({c.i}, -1)});
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, prev}), c.m.at({s, c.li})));
                    }});
  // The last value n - 1 makes L[i + 1] read position n, one past the end.
  shapes.push_back({"index reaching the capacity", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})), 0, c.n);
                    }});
  shapes.push_back({"empty range", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})), 1, 1);
                    }});
  shapes.push_back({"reversed range", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})), 2, 1);
                    }});
  shapes.push_back({"plain decision in the body", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.integer()});
                      return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
                    }});
  // The chain data has room for a single matrix with one set of row and column positions, while
  // this body reads the matrix in both directions.
  shapes.push_back({"two matrix terms", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      std::vector<NodeIndex> rows;
                      for (std::uint32_t r = 0; r < c.n; ++r) rows.push_back(c.m.constArray(std::vector<double>(c.n, 1)));
                      const NodeIndex m = c.m.arrayOfArrays(rows);
                      const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({m, c.li, c.lnext}),
                                                     c.m.at({m, c.lnext, c.li})});
                      return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
                    }});
  // A chain records one list, but here the second term takes its position from another list.
  shapes.push_back({"terms over two lists", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex other = c.m.list(c.n);
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}),
                                                     c.m.at({s, c.m.at({other, c.next})})));
                    }});
  // Refused even though the index array maps each element to itself. The decisions must be read by
  // the list's element directly.
  shapes.push_back({"decision array read through an index array", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      std::vector<double> identity(c.n);
                      std::iota(identity.begin(), identity.end(), 0.0);
                      const NodeIndex through = c.m.at({c.m.constArray(identity), c.li});
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, through}), c.m.at({s, c.lnext})));
                    }});
  shapes.push_back({"float index expression", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex index = c.m.at({c.L, c.m.sum({c.i}, 1, kF)});
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, index})));
                    }});
  // Calls Model::chain itself, since chainOver offers no way to give the lambda a type other than
  // boolean.
  shapes.push_back({"float-valued lambda", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex body = c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext}));
                      return c.m.chain(c.i, body, 0, c.n - 1, kF);
                    }});
  // The list can hold element n - 1, which has no entry in an array of n - 1. The range is cut to
  // [0, 1) so that positions are in bounds and only the array length is at fault.
  shapes.push_back({"array shorter than the capacity", [](Chain& c) {
                      const NodeIndex s = c.m.array(c.m.integers(c.n - 1));
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})), 0, 1);
                    }});
  // With two decisions per element, the two terms hold four decisions, while a two-term chain has
  // one decision for each term.
  shapes.push_back({"element of two decisions", [](Chain& c) {
                      std::vector<NodeIndex> elements;
                      for (std::uint32_t e = 0; e < c.n; ++e) elements.push_back(c.m.sum({c.m.integer(), c.m.integer()}));
                      const NodeIndex s = c.m.array(elements);
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext})));
                    }});
  shapes.push_back({"one decision term", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.constant(3)));
                    }});
  // The constraint is added by hand because chain always creates a range. It is not registered as
  // a constraint, which does not matter here as the detectors are given the node directly.
  shapes.push_back({"no range", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex body = c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext}));
                      const NodeIndex function = c.m.add(kind::kFunction, kB, {c.i, body});
                      return c.m.add(kind::kFunAnd, kB, {c.m.constant(0), function});
                    }});
  // Same range and body as a recognised chain, so only the "or" in place of the "and" can cause
  // the refusal.
  shapes.push_back({"an or over the range", [](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex body = c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.lnext}));
                      const NodeIndex range = c.m.add(kind::kRange, kI, {c.m.constant(0), c.m.constant(c.n - 1)});
                      const NodeIndex function = c.m.add(kind::kFunction, kB, {c.i, body});
                      return c.m.add(kind::kFunOr, kB, {range, function});
                    }});
  return shapes;
}

TEST(RuleChainDetectionTest, ShapesThatAreNotTwoTermChains) {
  for (const Shape& shape : notTwoTermChains()) {
    SCOPED_TRACE(shape.name);
    // A new chain for each shape keeps one shape's nodes out of the next model. Capacity 3 gives
    // two neighbouring pairs over the default range.
    Chain c(3);
    const NodeIndex node = shape.build(c);
    const auto k = c.m.build();
    EXPECT_FALSE(detects<RuleLeqChainDetector<long long>>(*k, node));
    EXPECT_FALSE(detects<RuleLeqChainDetector<double>>(*k, node));
    EXPECT_FALSE(detects<RuleLeqChainDuoDetector<long long>>(*k, node));
    EXPECT_FALSE(detects<RuleLeqChainDuoDetector<double>>(*k, node));
  }
}

// An index expression of the body's top terms may nest ten levels below
// the list access, not eleven.
TEST(RuleChainDetectionTest, IndexExpressionsNestAtMostTenLevels) {
  for (const int levels : {10, 11}) {
    SCOPED_TRACE(levels);
    Chain c(3);
    const NodeIndex s = c.decisions();
    NodeIndex index = c.i;
    // Only the innermost sum adds 1 and the outer ones add 0, so the expression equals i + 1 at
    // both depths. The difference in outcome can come from the nesting alone.
    for (int level = 0; level < levels; ++level) index = c.m.sum({index}, level == 0 ? 1 : 0);
    const NodeIndex node =
        c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s, c.m.at({c.L, index})})));
    const auto k = c.m.build();
    EXPECT_EQ(detects<RuleLeqChainDetector<long long>>(*k, node), levels == 10);
  }
}

// Elements x[u] + a[find(F, u)], F a partition family holding the chain's
// list: the constant read at the list's own collection of the family.
TEST(RuleChainDetectionTest, FindConstantsInElementsBecomeElementConstants) {
  Chain c(2);
  const NodeIndex other = c.m.list(2);
  // L is the second collection of the family, so for an element u held by L, find gives 1 and a
  // yields 20. The first collection would give 10.
  const NodeIndex family = c.m.add(kind::kCollectionFamily, kI, {other, c.L});
  c.m.add(kind::kPartition, kB, {family});
  const NodeIndex a = c.m.constArray({10, 20});
  const std::vector<NodeIndex> x = c.m.integers(2);
  std::vector<NodeIndex> shifted;
  // Each element carries its own number into find. Although the search depends on u, the result is
  // the same for the elements in this chain's list, which lets the term be turned into a constant.
  for (std::uint32_t u = 0; u < 2; ++u) {
    const NodeIndex find = c.m.add(kind::kFind, kI, {family, c.m.constant(u)});
    shifted.push_back(c.m.sum({x[u], c.m.at({a, find})}));
  }
  const NodeIndex node = c.chainOver(
      c.m.compare(kind::kLeq, c.m.at({c.m.array(shifted), c.li}), c.m.at({c.m.array(x), c.lnext})));
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleLeqChainDetector<long long> chain;
  ASSERT_TRUE(chain.detect(*k, node, store));
  EXPECT_EQ(chain.decisions(), x);
  EXPECT_EQ(chain.family, family);
  // The 20 is added on the left and so recorded as -20 on the right, for both elements.
  EXPECT_EQ(chain.elementConstants, (std::vector<double>{-20, -20}));
  EXPECT_EQ(chain.elementConstantIndexNode, c.li);
  EXPECT_EQ(chain.elementConstantPositions, iota(0, 1));
}

// Float decisions and float constant arrays make double chains only.
TEST(RuleChainDetectionTest, FloatTermsMakeDoubleChains) {
  Chain c(3);
  std::vector<NodeIndex> reals;
  for (std::uint32_t e = 0; e < c.n; ++e) reals.push_back(c.m.real());
  // The float type has to be given to the array, to the reads and to the sum, because integer is
  // not what these nodes should hold.
  const NodeIndex s = c.m.array(reals, kF);
  const NodeIndex d = c.m.constArray({0.5, 1.5, 2.5}, kF);
  const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}, kF), c.m.at({d, c.li}, kF)}, 0, kF);
  const NodeIndex node = c.chainOver(c.m.compare(kind::kDoubleLeq, lhs, c.m.at({s, c.lnext}, kF)));
  const auto k = c.m.build();
  // The integer detector must refuse: 0.5 cannot be held by its value type.
  EXPECT_FALSE(detects<RuleLeqChainDetector<long long>>(*k, node));
  RuleMatrixStore store;
  RuleLeqChainDetector<double> chain;
  ASSERT_TRUE(chain.detect(*k, node, store));
  EXPECT_EQ(chain.decisions(), reals);
  EXPECT_EQ(chain.elementConstants, (std::vector<double>{-0.5, -1.5, -2.5}));
}

// --- three-term chains ----------------------------------------------------

// s[L[i + 1]] >= s[L[i]] + 2 w[L[i]].
TEST(RuleChainDetectionTest, StartsAndWeightsMakeATerChain) {
  Chain c(4);
  const NodeIndex s = c.decisions();
  const NodeIndex w = c.decisions();
  const auto bodyOver = [&](NodeIndex weights) {
    // Moving all terms to one side gives -s[L[i + 1]] + s[L[i]] + 2 w[L[i]] <= 0, hence the
    // coefficients -1, 1 and 2.
    const NodeIndex rhs = c.m.scalarSum({c.m.at({s, c.li}), c.m.at({weights, c.li})}, {1, 2});
    return c.chainOver(c.m.compare(kind::kGeq, c.m.at({s, c.lnext}), rhs));
  };
  const NodeIndex node = bodyOver(w);
  // The two variants mark the limits of the form. Two terms must read one array and the third
  // another one: three reads of s are refused, and so are three different arrays.
  const NodeIndex sameArray = bodyOver(s);
  const NodeIndex threeArrays = c.chainOver(c.m.compare(
      kind::kGeq, c.m.at({c.decisions(), c.lnext}),
      c.m.scalarSum({c.m.at({s, c.li}), c.m.at({w, c.li})}, {1, 2})));
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleTerChainDetector<long long> ter;
  ASSERT_TRUE(ter.detect(*k, node, store));
  EXPECT_EQ(ter.termDecisions[0], operandsOf(*k, s));
  EXPECT_EQ(ter.termDecisions[1], operandsOf(*k, s));
  EXPECT_EQ(ter.termDecisions[2], operandsOf(*k, w));
  EXPECT_EQ(ter.coefficient[0], -1);
  EXPECT_EQ(ter.coefficient[1], 1);
  EXPECT_EQ(ter.coefficient[2], 2);
  EXPECT_EQ(ter.rightHandSide(), 0);
  // Positions follow the order of the recorded terms, so slot 0 holds the next positions because
  // s[L[i + 1]] was recorded first.
  EXPECT_EQ(ter.termPositions[0], iota(1, 3));
  EXPECT_EQ(ter.termPositions[1], iota(0, 3));
  EXPECT_EQ(ter.termPositions[2], iota(0, 3));
  EXPECT_TRUE(ter.elementConstants.empty());
  EXPECT_EQ(ter.matrixId, kNone);
  EXPECT_TRUE(detects<RuleTerChainDetector<double>>(*k, node));
  EXPECT_FALSE(detects<RuleTerChainDetector<long long>>(*k, sameArray));
  EXPECT_FALSE(detects<RuleTerChainDetector<long long>>(*k, threeArrays));
  // None of them is a two-term chain.
  for (const NodeIndex n : {node, sameArray, threeArrays}) {
    EXPECT_FALSE(detects<RuleLeqChainDetector<long long>>(*k, n));
    EXPECT_FALSE(detects<RuleLeqChainDuoDetector<long long>>(*k, n));
  }
}

// Elements of two decisions fill two slots of one term; the terms are put
// in order so that the two over one array come first.
TEST(RuleChainDetectionTest, ElementsOfTwoDecisionsFillTwoSlots) {
  Chain c(3);
  const std::vector<NodeIndex> x = c.m.integers(3);
  const std::vector<NodeIndex> y = c.m.integers(3);
  std::vector<NodeIndex> pairs;
  // An element 2 x[e] + 3 y[e] is one term of the body but needs two slots, each with its own
  // coefficient.
  for (std::uint32_t e = 0; e < 3; ++e) pairs.push_back(c.m.scalarSum({x[e], y[e]}, {2, 3}));
  const NodeIndex pair = c.m.array(pairs);
  const NodeIndex plain = c.m.array(x);
  // 2 x[L[i]] + 3 y[L[i]] + x[L[i + 1]] <= 4
  const NodeIndex lhs = c.m.sum({c.m.at({pair, c.li}), c.m.at({plain, c.lnext})});
  const NodeIndex node = c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.constant(4)));
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleTerChainDetector<long long> ter;
  ASSERT_TRUE(ter.detect(*k, node, store));
  // The body gives x, y and x in that order. The slots are rearranged to x, x, y, and coefficients
  // and positions move with them: 2 and 1 for x, then 3 for y.
  EXPECT_EQ(ter.termDecisions[0], x);
  EXPECT_EQ(ter.termDecisions[1], x);
  EXPECT_EQ(ter.termDecisions[2], y);
  EXPECT_EQ(ter.coefficient[0], 2);
  EXPECT_EQ(ter.coefficient[1], 1);
  EXPECT_EQ(ter.coefficient[2], 3);
  // The 4 already stands on the right, so it keeps its sign.
  EXPECT_EQ(ter.rightHandSide(), 4);
  EXPECT_EQ(ter.termPositions[0], iota(0, 2));
  EXPECT_EQ(ter.termPositions[1], iota(1, 2));
  EXPECT_EQ(ter.termPositions[2], iota(0, 2));
}

// Which terms may carry per-element constants.
TEST(RuleChainDetectionTest, ElementConstantsOfTerChains) {
  // Element constants are recorded for one index only, so terms may carry them together only when
  // they read the same list position. The constants are then summed with the signs they take on
  // the right-hand side.
  struct Case {
    const char* name;
    bool firstConstants;   // x's elements carry + 1 (term s1[L[i]])
    bool secondConstants;  // the second term's elements carry + 1 (s2[L[i + 1]])
    bool thirdOnNext;      // w's elements carry + 3, read at L[i + 1] (else at L[i])
    bool thirdConstants;
    bool recognised;
    std::vector<double> elementConstants;
  };
  const std::vector<Case> cases = {
      {"none", false, false, false, false, true, {}},
      {"first only", true, false, false, false, true, {-1, -1, -1}},
      {"second only", false, true, false, false, true, {1, 1, 1}},  // on the right-hand side
      {"both of one array", true, true, false, false, false, {}},
      {"first and third on one index", true, false, false, true, true, {-4, -4, -4}},
      {"first and third on two indices", true, false, true, true, false, {}},
      {"second and third on one index", false, true, true, true, true, {-2, -2, -2}},
      {"third alone", false, false, true, true, true, {-3, -3, -3}},
  };
  // The body is s1[L[i]] + w[...] <= s2[L[i + 1]]. With first and third constants at L[i], 1 + 3
  // moves right as -4; with second and third at L[i + 1], +1 stays on the right and 3 moves over,
  // leaving -2.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Chain c(3);
    const std::vector<NodeIndex> x = c.m.integers(3);
    const std::vector<NodeIndex> z = c.m.integers(3);
    // Two arrays holding the decisions x, as plain elements or as x + 1.
    const auto over = [&](bool constants) {
      std::vector<NodeIndex> elements;
      for (const NodeIndex d : x) elements.push_back(constants ? c.m.sum({d}, 1) : d);
      return c.m.array(elements);
    };
    std::vector<NodeIndex> w;
    for (const NodeIndex d : z) w.push_back(t.thirdConstants ? c.m.sum({d}, 3) : d);
    // s1 and s2 are different array nodes over the same decisions x, so these cases also show that
    // arrays are matched by their decisions and not by node.
    const NodeIndex s1 = over(t.firstConstants);
    const NodeIndex s2 = over(t.secondConstants);
    const NodeIndex lhs = c.m.sum({c.m.at({s1, c.li}), c.m.at({c.m.array(w), t.thirdOnNext ? c.lnext : c.li})});
    const NodeIndex node = c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s2, c.lnext})));
    const auto k = c.m.build();
    RuleMatrixStore store;
    RuleTerChainDetector<long long> ter;
    ASSERT_EQ(ter.detect(*k, node, store), t.recognised);
    if (t.recognised) {
      EXPECT_EQ(ter.elementConstants, t.elementConstants);
      // Positions are recorded exactly when constants are, so an empty vector of one means an
      // empty vector of the other.
      EXPECT_EQ(ter.elementConstantPositions.empty(), t.elementConstants.empty());
    }
  }
}

// A term after a term of two-decision elements keeps its element
// constants.
TEST(RuleChainDetectionTest, ATermAfterATwoDecisionTermKeepsItsConstants) {
  Chain c(3);
  const std::vector<NodeIndex> x = c.m.integers(3);
  const std::vector<NodeIndex> y = c.m.integers(3);
  std::vector<NodeIndex> pairs, shifted;
  for (std::uint32_t e = 0; e < 3; ++e) {
    // The first term fills two slots and the shifted one a single slot. The 5 must stay tied to
    // the term read at L[i + 1], although that term is not the second slot in the order of the
    // body.
    pairs.push_back(c.m.sum({x[e], y[e]}));
    shifted.push_back(c.m.sum({x[e]}, 5));
  }
  // x[L[i]] + y[L[i]] + (x[L[i + 1]] + 5) <= 0
  const NodeIndex lhs = c.m.sum({c.m.at({c.m.array(pairs), c.li}), c.m.at({c.m.array(shifted), c.lnext})});
  const NodeIndex node = c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.constant(0)));
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleTerChainDetector<long long> ter;
  ASSERT_TRUE(ter.detect(*k, node, store));
  EXPECT_EQ(ter.termDecisions[1], x);
  EXPECT_EQ(ter.termDecisions[2], y);
  EXPECT_EQ(ter.elementConstants, (std::vector<double>{-5, -5, -5}));
  EXPECT_EQ(ter.elementConstantIndexNode, c.lnext);
  EXPECT_EQ(ter.elementConstantPositions, iota(1, 2));
}

TEST(RuleChainDetectionTest, ShapesThatAreNotTerChains) {
  std::vector<Shape> shapes;
  // Builds s[L[i]] + w[L[third]] <= s[L[i + 1]] in outline, with the third index and the range
  // left open. The shapes below capture it by reference, so they must be run while this test is
  // still active.
  const auto terBody = [](Chain& c, NodeIndex s, NodeIndex w, NodeIndex third, double lo, double hi) {
    const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({w, third})});
    return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})), lo, hi);
  };
  // For n = 3 the range holds 7 values, above twice the capacity, although the body itself is a
  // proper three-term one.
  shapes.push_back({"range longer than twice the capacity", [&](Chain& c) {
                      return terBody(c, c.decisions(), c.decisions(), c.li, 0, 2 * c.n + 1);
                    }});
  shapes.push_back({"index reaching the capacity", [&](Chain& c) {
                      return terBody(c, c.decisions(), c.decisions(), c.li, 0, c.n);
                    }});
  // With one list index for all terms nothing links an element to a neighbour, as in the two-term
  // case.
  shapes.push_back({"all three on one list index", [&](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({c.decisions(), c.li})});
                      return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.sum({c.m.at({s, c.li})}, 1)));
                    }});
  shapes.push_back({"a plain decision", [&](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.integer()});
                      return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
                    }});
  shapes.push_back({"four decision terms", [&](Chain& c) {
                      const NodeIndex s = c.decisions();
                      const NodeIndex w = c.decisions();
                      const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({w, c.li}), c.m.at({w, c.lnext})});
                      return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
                    }});
  // One term with three decisions would fill the three slots by itself, yet it is refused: an
  // element may hold at most two.
  shapes.push_back({"elements of three decisions", [&](Chain& c) {
                      std::vector<NodeIndex> elements;
                      for (std::uint32_t e = 0; e < c.n; ++e) {
                        elements.push_back(c.m.sum({c.m.integer(), c.m.integer(), c.m.integer()}));
                      }
                      return c.chainOver(c.m.compare(kind::kLeq, c.m.at({c.m.array(elements), c.li}),
                                                     c.m.constant(0)));
                    }});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Chain c(3);
    const NodeIndex node = shape.build(c);
    const auto k = c.m.build();
    EXPECT_FALSE(detects<RuleTerChainDetector<long long>>(*k, node));
    EXPECT_FALSE(detects<RuleTerChainDetector<double>>(*k, node));
  }
}

TEST(RuleChainDetectionTest, EqualMatricesOfTerChainsShareAnId) {
  Chain c(2);
  const NodeIndex s = c.decisions();
  const NodeIndex w = c.decisions();
  const auto chainWith = [&](double corner) {
    const NodeIndex m = c.m.arrayOfArrays({c.m.constArray({0, corner}), c.m.constArray({2, 0})});
    const NodeIndex lhs = c.m.sum({c.m.at({s, c.li}), c.m.at({w, c.li}), c.m.at({m, c.li, c.lnext})});
    return c.chainOver(c.m.compare(kind::kLeq, lhs, c.m.at({s, c.lnext})));
  };
  const NodeIndex first = chainWith(1);
  const NodeIndex second = chainWith(1);
  // The same chain without a matrix must record no id and leave the store as it is, which the
  // final size of 1 confirms.
  const NodeIndex zero = c.chainOver(c.m.compare(
      kind::kLeq, c.m.sum({c.m.at({s, c.li}), c.m.at({w, c.li})}), c.m.at({s, c.lnext})));
  const auto k = c.m.build();
  RuleMatrixStore store;
  RuleTerChainDetector<long long> a, b, none;
  ASSERT_TRUE(a.detect(*k, first, store));
  ASSERT_TRUE(b.detect(*k, second, store));
  ASSERT_TRUE(none.detect(*k, zero, store));
  EXPECT_EQ(a.matrixId, 0u);
  EXPECT_EQ(b.matrixId, 0u);
  EXPECT_EQ(none.matrixId, kNone);
  EXPECT_EQ(store.size(), 1u);
}

// --- oracle: the recorded chain holds exactly when the constraint does ---

// Values of the decisions (by node) and the list's elements in order.
struct Assignment {
  // Indexed by node and sized for the whole kernel, so a node index can be used without
  // translation. Only the entries of decisions are read.
  std::vector<double> value;
  std::vector<std::uint32_t> list;
};

// The value of a body node at argument value v, by the kernel model's own
// reading of each kind; NaN outside an array.
double evaluate(const KernelDag& k, NodeIndex node, const Assignment& a, std::int64_t v) {
  // Works by recursion on the kernel nodes and does not use the detectors, which makes it an
  // independent judge. Comparisons return 1 or 0 as a double.
  const NodeKind kd = k.kind[node];
  const auto ops = k.childrenOf(node);
  switch (kd) {
    case kind::kConstant: return k.extraAsDouble(node);
    case kind::kInteger: case kind::kFloat: case kind::kBoolean: return a.value[node];
    case kind::kFunArg: return static_cast<double>(v);
    case kind::kSum: case kind::kScalarSum: {
      // The constant of a sum is stored on the node itself, so x + 1 is a sum with one operand
      // that starts from 1.
      double r = k.extraAsDouble(node);
      const auto coefficients = k.coefficientsOf(node);
      for (std::size_t i = 0; i < ops.size(); ++i) {
        r += (kd == kind::kScalarSum ? coefficients[i] : 1.0) * evaluate(k, ops[i], a, v);
      }
      return r;
    }
    case kind::kProduct: {
      double r = k.extraAsDouble(node);
      for (const NodeIndex op : ops) r *= evaluate(k, op, a, v);
      return r;
    }
    case kind::kLeq: return evaluate(k, ops[0], a, v) <= evaluate(k, ops[1], a, v);
    case kind::kLt: return evaluate(k, ops[0], a, v) < evaluate(k, ops[1], a, v);
    case kind::kGeq: return evaluate(k, ops[0], a, v) >= evaluate(k, ops[1], a, v);
    case kind::kGt: return evaluate(k, ops[0], a, v) > evaluate(k, ops[1], a, v);
    case kind::kAt: {
      // Indices are applied from left to right. For a matrix read, the first index picks the row
      // node and the second picks a value in that constant row; a list or a constant array ends
      // the walk at once.
      NodeIndex current = ops[0];
      for (std::size_t j = 1; j < ops.size(); ++j) {
        const double x = evaluate(k, ops[j], a, v);
        // Must come before the conversion, since turning a NaN or a negative number into an
        // unsigned index is undefined.
        if (std::isnan(x) || x < 0) return std::nan("");
        const auto index = static_cast<std::size_t>(x);
        if (k.kind[current] == kind::kList) return index < a.list.size() ? a.list[index] : std::nan("");
        if (k.kind[current] == kind::kConstArray) {
          const auto values = k.coefficientsOf(current);
          return index < values.size() ? values[index] : std::nan("");
        }
        if (index >= k.nbChildren(current)) return std::nan("");
        current = k.child(current, static_cast<std::uint32_t>(index));
      }
      // The element reached may be an expression such as x + 1 or 2 x, so it is evaluated in turn.
      return evaluate(k, current, a, v);
    }
    default: return std::nan("");
  }
}

double valueOf(const KernelDag& k, NodeIndex node, const Assignment& a) {
  // A recorded decision can be a constant node, as when two arrays share a constant element. Its
  // value is in the kernel, not in the assignment.
  return k.kind[node] == kind::kConstant ? k.extraAsDouble(node) : a.value[node];
}

// The right-hand side offset of term t: element constant and matrix entry
// of the elements read at their positions.
double offsetOf(const ChainDetectorData& d, const RuleMatrixStore& store, const Assignment& a, std::size_t t) {
  // t counts terms from 0. Each offset goes from term to list position, from there to the element,
  // and then to its constant: with positions {0, 1, 2} and list {2, 0, 3, 1}, term 1 reads the
  // constant of element 0. Offsets are stored with their right-hand side sign, so they are added.
  double offset = 0;
  if (!d.elementConstants.empty()) offset += d.elementConstants[a.list[d.elementConstantPositions[t]]];
  if (d.matrixId != kNone) {
    offset += static_cast<double>(store.matrix(static_cast<std::int32_t>(d.matrixId))
                                      .at(a.list[d.matrixRowPositions[t]], a.list[d.matrixColumnPositions[t]]));
  }
  return offset;
}

// A random chain body over a list of capacity n: decision arrays whose
// elements are decisions, shifted decisions or weighted decisions;
// constant arrays read directly or through an index array; a matrix;
// terms spread over both sides of a random comparison.
struct RandomChain {
  RandomChain(std::mt19937& rng, std::uint32_t capacity, bool three) : c(capacity) {
    // Both ends are included. Each call draws from the shared generator, so adding or reordering
    // calls changes the instances that follow.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::uint32_t n = capacity;
    const auto decisionArray = [&](std::vector<NodeIndex>& elements) {
      const int form = pick(0, 2);
      // One weight for the whole array, because a recorded term has a single coefficient. The
      // shifts in form 1 vary from element to element, since those can become element constants.
      const double g = pick(0, 1) ? 2 : -1;
      std::vector<NodeIndex> ops;
      for (std::uint32_t e = 0; e < n; ++e) {
        const NodeIndex x = c.m.integer();
        elements.push_back(x);
        if (form == 0) ops.push_back(x);
        else if (form == 1) ops.push_back(pick(0, 1) ? c.m.sum({x}, pick(-2, 2)) : x);
        else ops.push_back(c.m.scalarSum({x}, {g}));
      }
      return c.m.array(ops);
    };
    const NodeIndex s = decisionArray(sElements);
    const NodeIndex s2 = decisionArray(s2Elements);
    // A third possible index, i + 2, lets terms be two positions apart and makes some ranges run
    // past the list.
    const NodeIndex next2 = c.m.at({c.L, c.m.sum({c.i}, 2)});
    std::vector<NodeIndex> terms;
    // The decision terms: two over s at different indices, or s and s2.
    const NodeIndex indices[] = {c.li, c.lnext, next2};
    // b is a shifted by 1 or 2 modulo 3, so it differs from a: for a = 2 and a shift of 1, b is 0.
    const int a = pick(0, 2);
    const int b = (a + pick(1, 2)) % 3;
    terms.push_back(c.m.at({s, indices[a]}));
    // Reading s again aims at a plain chain and reading s2 at a chain over two arrays.
    terms.push_back(c.m.at({pick(0, 1) == 0 ? s2 : s, indices[b]}));
    if (three && pick(0, 3) == 0) {
      // Elements of two decisions: s's own and a new one, weighted and
      // shifted; the pair takes two of the three slots.
      std::vector<NodeIndex> pairs;
      const double h = pick(0, 1) ? 3 : 1;
      for (std::uint32_t e = 0; e < n; ++e) {
        pairs.push_back(c.m.scalarSum({sElements[e], c.m.integer()}, {1, h}, pick(-2, 2)));
      }
      // Replaces the first term instead of adding one, as the pair already counts for two of the
      // three decision terms.
      terms.front() = c.m.at({c.m.array(pairs), indices[a]});
    } else if (three) {
      terms.push_back(c.m.at({pick(0, 3) == 0 ? s : s2, indices[pick(0, 2)]}));
    }
    for (int extra = pick(0, 2); extra > 0; --extra) {
      std::vector<double> values;
      for (std::uint32_t e = 0; e < n; ++e) values.push_back(pick(-3, 3));
      const NodeIndex d = c.m.constArray(values);
      NodeIndex index = indices[pick(0, 1)];
      if (pick(0, 2) == 0) {
        // A shuffled identity, so each remapped index stays within the constant array.
        std::vector<double> remap(n);
        std::iota(remap.begin(), remap.end(), 0.0);
        std::shuffle(remap.begin(), remap.end(), rng);
        index = c.m.at({c.m.constArray(remap), index});
      }
      terms.push_back(c.m.at({d, index}));
    }
    if (pick(0, 1)) {
      std::vector<NodeIndex> rows;
      for (std::uint32_t r = 0; r < n; ++r) {
        std::vector<double> row;
        for (std::uint32_t e = 0; e < n; ++e) row.push_back(pick(0, 4));
        rows.push_back(c.m.constArray(row));
      }
      terms.push_back(c.m.at({c.m.arrayOfArrays(rows), c.li, c.lnext}));
    }
    // The order of terms is mixed so that recognition cannot depend on decisions coming before
    // constants and the matrix.
    std::shuffle(terms.begin(), terms.end(), rng);
    std::vector<NodeIndex> left, right;
    std::vector<double> leftCoefficients, rightCoefficients;
    for (const NodeIndex t : terms) {
      // Sides and coefficients are drawn for each term separately, so two terms may cancel or end
      // up with the same sign.
      const bool onLeft = pick(0, 1) == 0;
      (onLeft ? left : right).push_back(t);
      (onLeft ? leftCoefficients : rightCoefficients).push_back(pick(0, 3) == 0 ? 2 : (pick(0, 1) ? 1 : -1));
    }
    const auto side = [&](const std::vector<NodeIndex>& ops, const std::vector<double>& coefficients) {
      // A side that received no term still needs an operand for the comparison, so it becomes a
      // constant.
      if (ops.empty()) return c.m.constant(pick(-3, 3));
      return c.m.scalarSum(ops, coefficients, pick(-2, 2));
    };
    const NodeKind kinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
    const NodeIndex body = c.m.compare(kinds[pick(0, 3)], side(left, leftCoefficients), side(right, rightCoefficients));
    // The range has 0 to n values and may start at 1. Empty ranges and ranges that run past the
    // list are drawn on purpose and should simply not be recognised.
    lo = pick(0, 1);
    hi = lo + pick(0, static_cast<int>(n));
    node = c.chainOver(body, lo, hi);
    kernel = c.m.build();
  }

  // The constructor writes through this member, and the kernel is built from it as its last step.
  Chain c;
  std::vector<NodeIndex> sElements, s2Elements;
  std::int64_t lo = 0, hi = 0;
  NodeIndex node = kNone;
  std::unique_ptr<KernelDag> kernel;
};

// Compares a recognised chain with the constraint over random lists and
// values; `holds`(a, t) is the recorded relation of term t.
template <class Holds>
void compareWithConstraint(const RandomChain& r, std::mt19937& rng, const std::string& instance, Holds holds) {
  const KernelDag& k = *r.kernel;
  // From the conjunction, child 1 is the function, and child 1 of the function is the body.
  const NodeIndex body = k.child(k.child(r.node, 1), 1);
  for (int round = 0; round < 20; ++round) {
    Assignment a;
    a.value.assign(k.nbNodes, 0.0);
    for (NodeIndex x = 0; x < k.nbNodes; ++x) {
      // Draws from -5 to 5, inside the bounds of the decisions. The objective is an integer node
      // too and gets a value that no body reads.
      if (k.kind[x] == kind::kInteger) a.value[x] = std::uniform_int_distribution<int>(-5, 5)(rng);
    }
    a.list.resize(r.c.n);
    // The list is full and holds each element once, so positions below the capacity can be read.
    std::iota(a.list.begin(), a.list.end(), 0u);
    std::shuffle(a.list.begin(), a.list.end(), rng);
    // Compares term by term, which is stricter than comparing the whole conjunction: a wrong term
    // cannot hide behind another false one. For lo = 1, v = 1 is term 0.
    for (std::int64_t v = r.lo; v < r.hi; ++v) {
      const bool truth = evaluate(k, body, a, v) != 0;
      // A failed assertion leaves only this function. The calling test asks for fatal failures
      // itself to stop its loop.
      ASSERT_EQ(holds(a, static_cast<std::size_t>(v - r.lo)), truth) << instance << " round " << round << " v " << v;
    }
  }
}

// Lists each node with its operands, coefficients and constant, so that a failing random model can
// be rebuilt by hand.
std::string describe(const KernelDag& k) {
  std::ostringstream os;
  for (NodeIndex x = 0; x < k.nbNodes; ++x) {
    os << x << ": kind " << k.kind[x] << " (";
    for (const NodeIndex op : k.childrenOf(x)) os << ' ' << op;
    os << " ) coefficients";
    for (const double c : k.coefficientsOf(x)) os << ' ' << c;
    os << " constant " << k.extraAsDouble(x) << '\n';
  }
  return os.str();
}

template <class T>
void checkTwoTermChains(const RandomChain& r, std::mt19937& rng, int& plain, int& duo) {
  const KernelDag& k = *r.kernel;
  RuleMatrixStore store;
  RuleLeqChainDetector<T> chain;
  // The plain detector goes first and a hit ends the check. Otherwise each plain chain would be
  // counted as a duo as well.
  if (chain.detect(k, r.node, store)) {
    ++plain;
    compareWithConstraint(r, rng, "plain chain of\n" + describe(k), [&](const Assignment& a, std::size_t t) {
      const double x = valueOf(k, chain.decisions()[a.list[chain.indicesPrev[t]]], a);
      const double y = valueOf(k, chain.decisions()[a.list[chain.indicesNext[t]]], a);
      // The random data is made of whole numbers, so the small tolerance only absorbs rounding in
      // the double version.
      return chain.firstCoefficient * x + chain.secondCoefficient * y <=
             chain.rightHandSide() + offsetOf(chain, store, a, t) + 1e-9;
    });
    return;
  }
  RuleLeqChainDuoDetector<T> pair;
  if (!pair.detect(k, r.node, store)) return;
  ++duo;
  compareWithConstraint(r, rng, "duo chain of\n" + describe(k), [&](const Assignment& a, std::size_t t) {
    // As for the plain chain, but each term has its own decision vector.
    const double x = valueOf(k, pair.decisionsPrev[a.list[pair.indicesPrev[t]]], a);
    const double y = valueOf(k, pair.decisionsNext[a.list[pair.indicesNext[t]]], a);
    return pair.firstCoefficient * x + pair.secondCoefficient * y <=
           pair.rightHandSide() + offsetOf(pair, store, a, t) + 1e-9;
  });
}

template <class T>
void checkTerChain(const RandomChain& r, std::mt19937& rng, int& found, int& pairs) {
  const KernelDag& k = *r.kernel;
  RuleMatrixStore store;
  RuleTerChainDetector<T> ter;
  // A refusal is not an error here, since many random bodies are not chains. The counts at the end
  // of the test make sure that enough were recognised.
  if (!ter.detect(k, r.node, store)) return;
  ++found;
  // Two slots that come from the same term mean that its elements hold two decisions.
  if (ter.term[0] == ter.term[2] || ter.term[1] == ter.term[2]) ++pairs;
  compareWithConstraint(r, rng, "ter chain of\n" + describe(k), [&](const Assignment& a, std::size_t t) {
    double lhs = 0;
    for (int s = 0; s < 3; ++s) {
      // The slots are summed in recorded order, each with its own coefficient, decisions and
      // positions.
      lhs += ter.coefficient[s] * valueOf(k, ter.termDecisions[s][a.list[ter.termPositions[s][t]]], a);
    }
    return lhs <= ter.rightHandSide() + offsetOf(ter, store, a, t) + 1e-9;
  });
}

TEST(RuleChainDetectionTest, RandomChainsHoldExactlyWhenTheConstraintHolds) {
  // A fixed seed repeats the run with a given standard library. Distributions and shuffle may
  // differ between libraries, so the counts checked below can differ too.
  std::mt19937 rng(20261219);
  int plain = 0, duo = 0, ter = 0, pairs = 0, doublePlain = 0, doubleDuo = 0, doubleTer = 0;
  for (int instance = 0; instance < 2000; ++instance) {
    const std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(2, 4)(rng);
    const RandomChain two(rng, n, false);
    checkTwoTermChains<long long>(two, rng, plain, duo);
    // Runs on the same model as the integer version, which is what makes the two sets of counts
    // comparable.
    checkTwoTermChains<double>(two, rng, doublePlain, doubleDuo);
    const RandomChain three(rng, n, true);
    checkTerChain<long long>(three, rng, ter, pairs);
    int doublePairs = 0;
    checkTerChain<double>(three, rng, doubleTer, doublePairs);
    // Stops at the first failing instance instead of repeating the message for those that follow.
    if (HasFatalFailure()) return;
  }
  // Both value types read integer chains alike; every form occurs.
  EXPECT_EQ(plain, doublePlain);
  EXPECT_EQ(duo, doubleDuo);
  EXPECT_EQ(ter, doubleTer);
  // Without these lower limits the test would also pass if the detectors refused everything.
  EXPECT_GT(plain, 60) << duo << " duo, " << ter << " ter chains";
  EXPECT_GT(duo, 60);
  EXPECT_GT(ter, 60);
  EXPECT_GT(pairs, 10);
}

// --- through the constraint scan ------------------------------------------

// A task chain s[L[i]] + d[L[i]] <= s[L[i + 1]], a chain over two arrays,
// a three-term chain, a float chain and one constraint that is no chain.
TEST(RuleChainDetectionTest, TheScanBuildsTheChainRules) {
  Chain c(4);
  const NodeIndex s = c.decisions();
  const NodeIndex s2 = c.decisions();
  const NodeIndex d = c.m.constArray({4, 0, 2, 7});
  c.chainOver(c.m.compare(kind::kLeq, c.m.sum({c.m.at({s, c.li}), c.m.at({d, c.li})}), c.m.at({s, c.lnext})));
  // Not a chain, because both terms read L[i]. It is placed between proper chains to show that the
  // scan goes on after a constraint it cannot use.
  c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.sum({c.m.at({s, c.li})}, 1)));
  c.chainOver(c.m.compare(kind::kLeq, c.m.at({s, c.li}), c.m.at({s2, c.lnext})));
  c.chainOver(c.m.compare(kind::kGeq, c.m.at({s, c.lnext}),
                          c.m.scalarSum({c.m.at({s, c.li}), c.m.at({s2, c.li})}, {1, 2})));
  std::vector<NodeIndex> reals;
  for (std::uint32_t e = 0; e < c.n; ++e) reals.push_back(c.m.real());
  const NodeIndex r = c.m.array(reals, kF);
  c.chainOver(c.m.compare(kind::kDoubleLeq, c.m.at({r, c.li}, kF), c.m.at({r, c.lnext}, kF)));
  const auto k = c.m.build();
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(*k, parameters, DetectedRules{});
  std::vector<RuleType> types;
  for (const auto& rule : fixedFields.rules()) types.push_back(rule->type());
  // The rules come in the order of the constraints, one for each. The first constraint would suit
  // the double and duo detectors as well, yet yields just the plain integer rule.
  EXPECT_EQ(types, (std::vector<RuleType>{RuleType::LeqChainInt, RuleType::LeqChainDuoInt, RuleType::TerChainInt,
                                          RuleType::LeqChainDouble}));
  // The report lists rule names alphabetically with their counts, not in the order of the rules
  // above.
  EXPECT_EQ(fixedFields.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 4\n  * rule_leq_chain_double = 1\n"
            "  * rule_leq_chain_duo_int = 1\n  * rule_leq_chain_int = 1\n  * rule_ter_chain_int = 1\n");
  ASSERT_EQ(fixedFields.rules().size(), 4u);
  // The cast checks that the object behind the base pointer is of the expected class, beyond the
  // type tag already compared.
  const auto* chain = dynamic_cast<const RuleLeqChain<long long>*>(fixedFields.rules()[0].get());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->decisions(), operandsOf(*k, s));
  EXPECT_EQ(chain->listId(), c.L);
  EXPECT_EQ(chain->domainSize(), 4u);
  // Four list elements have three neighbouring pairs.
  EXPECT_EQ(chain->nbTerms(), 3u);
  const auto* duo = dynamic_cast<const RuleLeqChainDuo<long long>*>(fixedFields.rules()[1].get());
  ASSERT_NE(duo, nullptr);
  EXPECT_EQ(duo->decisionsPrev(), operandsOf(*k, s));
  EXPECT_EQ(duo->decisionsNext(), operandsOf(*k, s2));
  // The ter chain needs both the ter and the chain flag; the chain flag
  // switches every chain detection function.
  parameters.ruleTerEnabled = false;
  // With the ter flag off, the three-term constraint gives no rule at all; no other detector picks
  // it up, and the other three counts are unchanged.
  const RulesNetworkFixedFields noTer(*k, parameters, DetectedRules{});
  EXPECT_EQ(noTer.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 3\n  * rule_leq_chain_double = 1\n"
            "  * rule_leq_chain_duo_int = 1\n  * rule_leq_chain_int = 1\n");
  parameters.ruleTerEnabled = true;
  parameters.ruleChainEnabled = false;
  // The ter flag was switched on again first, so the empty result is due to the chain flag alone.
  const RulesNetworkFixedFields noChain(*k, parameters, DetectedRules{});
  EXPECT_EQ(noChain.report(), "[RulesNetworkFixedFields]\n- Nb rules detected = 0\n");
}

// The rules the scan builds over random chains are satisfied exactly when
// the kernel model's evaluation of their constraint is true.
TEST(RuleChainDetectionTest, ScannedChainRulesAgreeWithTheEvaluatedConstraint) {
  std::mt19937 rng(7);
  int built = 0;
  std::vector<int> perType(kNbRuleTypes, 0);
  // Ends after 120 recognised chains, or after 1500 attempts if they are rarer. Odd instances aim
  // at three decision terms and even ones at two.
  for (int instance = 0; instance < 1500 && built < 120; ++instance) {
    const std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(2, 4)(rng);
    const RandomChain r(rng, n, instance % 2 == 1);
    const KernelDag& k = *r.kernel;
    const RulesNetworkParameters parameters = testing_rules::defaultParameters();
    const RulesNetworkFixedFields fixedFields(k, parameters, DetectedRules{});
    // Bodies that the scan does not recognise are skipped and not counted.
    if (fixedFields.rules().empty()) continue;
    ++built;
    // The model holds a single constraint, so more than one rule would mean that it was matched
    // twice.
    ASSERT_EQ(fixedFields.rules().size(), 1u);
    const Rule& rule = *fixedFields.rules()[0];
    ++perType[static_cast<std::size_t>(rule.type())];
    for (int round = 0; round < 5; ++round) {
      Dag dag(k, nullptr, DagSettings{});
      std::vector<std::uint32_t> list(n);
      std::iota(list.begin(), list.end(), 0u);
      std::shuffle(list.begin(), list.end(), rng);
      // The length is set before the elements, so that positions 0 to n - 1 can be written.
      dag.truncateList(r.c.L, n);
      for (std::uint32_t p = 0; p < n; ++p) dag.setListElement(r.c.L, p, list[p]);
      for (NodeIndex x = 0; x < k.nbNodes; ++x) {
        if (k.kind[x] == kind::kInteger) dag.setScalarValue(x, std::uniform_int_distribution<int>(-5, 5)(rng));
      }
      // The constraint's value is computed and committed before the network is created, so that
      // the rule and the kernel are asked about the same state.
      dag.evaluateUpToLevel({k.nbPriorities, false});
      dag.commit();
      RandomGenerator random(3);
      const RulesNetwork network(fixedFields, dag, random, true);
      // Here the whole conjunction is compared, as computed by the real evaluation. The earlier
      // random test compared single terms with the evaluator written in this file.
      ASSERT_EQ(rule.isSatisfied(network), dag.tValue(r.node) != 0)
          << ruleTypeName(static_cast<std::uint32_t>(rule.type())) << " of\n" << describe(k) << "round " << round;
    }
  }
  // The loop can also end by running out of attempts, so the total is checked, and then the share
  // of each integer chain type.
  EXPECT_GE(built, 120);
  EXPECT_GE(perType[static_cast<std::size_t>(RuleType::LeqChainInt)], 20);
  EXPECT_GE(perType[static_cast<std::size_t>(RuleType::LeqChainDuoInt)], 20);
  EXPECT_GE(perType[static_cast<std::size_t>(RuleType::TerChainInt)], 20);
}

}  // namespace rule_chain_detection_test
}  // namespace vorlan
