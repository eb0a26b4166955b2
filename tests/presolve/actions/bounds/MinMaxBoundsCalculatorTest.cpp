// The min-max bounds calculator: a table of sums with its rows, the pairing
// rules, and an oracle over random sums of paired extrema whose values are
// enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/bounds/MinMaxBoundsCalculator.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace min_max_bounds_calculator_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

PNode leaf(PDag& dag, double lo, double hi) {
  const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
  n.setBounds({lo, hi});
  n.setFailable(false);
  return n;
}

// A non-failable integer node with the given content and bounds.
PNode node(PDag& dag, NodeKind k, std::vector<PNode> operands, std::vector<double> coefficients = {},
           double value = 0, DoubleInterval bounds = {-kInf, kInf}) {
  const PNode n = dag.addNode(k, subvalue::kInt);
  for (const PNode x : operands) n.addOperand(x);
  for (const double c : coefficients) n.addCoefficient(c);
  dag.setValue(n.index, value);
  n.setBounds(bounds);
  n.setFailable(false);
  return n;
}

// i => f(i) for an integer argument: the body is built over the argument.
PNode lambda(PDag& dag, const std::function<PNode(PNode)>& body) {
  const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode b = body(argument);
  return node(dag, kind::kFunction, {argument, b});
}

struct SumCase {
  const char* name;
  // Builds the graph and returns the sum.
  std::function<PNode(PDag&)> build;
  DoubleInterval expected;
};

std::string boundsOf(PNode n) {
  const DoubleInterval b = n.getBounds();
  std::ostringstream out;
  if (b.isEmpty()) return "empty";
  out << "[" << b.lo << ", " << b.hi << "]";
  return out.str();
}

TEST(MinMaxBoundsCalculatorTest, SumsOfPairedExtremaGetTheirBounds) {
  const std::vector<SumCase> cases = {
      {"3 max(x, y) - 3 min(x, y)",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum, {node(d, kind::kMax, {x, y}, {}, -kInf), node(d, kind::kMin, {x, y}, {}, kInf)},
                     {3, -3}, 0, {-30, 30});
       },
       {0, 30}},
      {"5 + max(x, y) - min(x, y)",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum, {node(d, kind::kMax, {x, y}, {}, -kInf), node(d, kind::kMin, {x, y}, {}, kInf)},
                     {1, -1}, 5, {-5, 15});
       },
       {5, 15}},
      {"z + max(x, y) - min(x, y), z in [2, 4]",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10), z = leaf(d, 2, 4);
         return node(d, kind::kScalarSum,
                     {z, node(d, kind::kMax, {x, y}, {}, -kInf), node(d, kind::kMin, {x, y}, {}, kInf)}, {1, 1, -1}, 0,
                     {-8, 14});
       },
       {2, 14}},
      {"max(x, y) - min(x, y) - max(u, v) + min(u, v)",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10), u = leaf(d, 0, 10), v = leaf(d, 0, 10);
         return node(d, kind::kScalarSum,
                     {node(d, kind::kMax, {x, y}, {}, -kInf, {0, 10}), node(d, kind::kMin, {x, y}, {}, kInf, {0, 10}),
                      node(d, kind::kMax, {u, v}, {}, -kInf, {0, 10}), node(d, kind::kMin, {u, v}, {}, kInf, {0, 10})},
                     {1, -1, -1, 1}, 0, {-20, 20});
       },
       {-10, 10}},
      {"-2 scalar_max(x, 2y) + 2 scalar_min(x, 2y) + 1",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum,
                     {node(d, kind::kScalarMax, {x, y}, {1, 2}, -kInf), node(d, kind::kScalarMin, {x, y}, {1, 2}, kInf)},
                     {-2, 2}, 1, {-60, 60});
       },
       {-60, 1}},
      {"max(x, y) - min(y, x) is not paired",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum, {node(d, kind::kMax, {x, y}, {}, -kInf), node(d, kind::kMin, {y, x}, {}, kInf)},
                     {1, -1}, 0, {-10, 10});
       },
       {-10, 10}},
      {"max(x, y) - 2 min(x, y) is not paired",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum, {node(d, kind::kMax, {x, y}, {}, -kInf), node(d, kind::kMin, {x, y}, {}, kInf)},
                     {1, -2}, 0, {-20, 10});
       },
       {-20, 10}},
      {"scalar_max(x, 2y) - scalar_min(x, 3y) is not paired",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         return node(d, kind::kScalarSum,
                     {node(d, kind::kScalarMax, {x, y}, {1, 2}, -kInf), node(d, kind::kScalarMin, {x, y}, {1, 3}, kInf)},
                     {1, -1}, 0, {-30, 20});
       },
       {-30, 20}},
      {"a sum without coefficients is never examined",
       [](PDag& d) {
         const PNode x = leaf(d, 0, 10), y = leaf(d, 0, 10);
         const PNode max = node(d, kind::kMax, {x, y}, {}, -kInf);
         const PNode negatedMin = node(d, kind::kProduct, {node(d, kind::kMin, {x, y}, {}, kInf)}, {}, -1);
         return node(d, kind::kSum, {max, negatedMin}, {}, 0, {-10, 10});
       },
       {-10, 10}},
      {"fun_max(range, f) - fun_min(range, f)",
       [](PDag& d) {
         const PNode y = leaf(d, 0, 10);
         const PNode range = node(d, kind::kRange, {leaf(d, 0, 0), leaf(d, 4, 4)});
         const auto f = [&](PDag& g) { return lambda(g, [&](PNode i) { return node(g, kind::kSum, {i, y}); }); };
         return node(d, kind::kScalarSum, {node(d, kind::kFunMax, {range, f(d)}), node(d, kind::kFunMin, {range, f(d)})},
                     {1, -1}, 0, {-13, 13});
       },
       {0, 13}},
      {"fun_max over i => i + y and fun_min over i => i + z are not paired",
       [](PDag& d) {
         const PNode y = leaf(d, 0, 10), z = leaf(d, 0, 10);
         const PNode range = node(d, kind::kRange, {leaf(d, 0, 0), leaf(d, 4, 4)});
         const PNode f = lambda(d, [&](PNode i) { return node(d, kind::kSum, {i, y}); });
         const PNode g = lambda(d, [&](PNode i) { return node(d, kind::kSum, {i, z}); });
         return node(d, kind::kScalarSum, {node(d, kind::kFunMax, {range, f}), node(d, kind::kFunMin, {range, g})},
                     {1, -1}, 0, {-13, 13});
       },
       {-13, 13}},
  };
  for (const SumCase& c : cases) {
    PDag dag;
    const PNode sum = c.build(dag);
    MinMaxBoundsCalculator(dag).run();
    const DoubleInterval b = sum.getBounds();
    EXPECT_TRUE(!b.isEmpty() && b.lo == c.expected.lo && b.hi == c.expected.hi)
        << c.name << ": got " << boundsOf(sum) << ", expected [" << c.expected.lo << ", " << c.expected.hi << "]";
  }
}

// Arguments match only at the same position of their functions: (i, j)
// => i - j and (i, j) => j - i are different functions.
TEST(MinMaxBoundsCalculatorTest, FunctionsMatchArgumentByArgument) {
  PDag dag;
  const auto function = [&](bool swapped) {
    const PNode i = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode j = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode body = swapped ? node(dag, kind::kScalarSum, {j, i}, {1, -1}) : node(dag, kind::kScalarSum, {i, j}, {1, -1});
    return node(dag, kind::kFunction, {i, j, body});
  };
  const PNode f = function(false);
  const PNode g = function(false);
  const PNode h = function(true);
  EXPECT_TRUE(MinMaxBoundsCalculator::structurallyEqual(f, g, 0));
  EXPECT_FALSE(MinMaxBoundsCalculator::structurallyEqual(f, h, 0));
  // Leaves other than constants stand for themselves.
  const PNode x = leaf(dag, 0, 3);
  const PNode y = leaf(dag, 0, 3);
  EXPECT_FALSE(MinMaxBoundsCalculator::structurallyEqual(x, y, 0));
  EXPECT_TRUE(MinMaxBoundsCalculator::structurallyEqual(dag.addIntConstant(4), dag.addIntConstant(4), 0));
  EXPECT_FALSE(MinMaxBoundsCalculator::structurallyEqual(dag.addIntConstant(4), dag.addIntConstant(5), 0));
}

// Over a list decision, the pair holds only when the list cannot be empty.
TEST(MinMaxBoundsCalculatorTest, ExtremaOverAListArePairedOnlyWhenItCannotBeEmpty) {
  for (const bool nonEmpty : {false, true}) {
    PDag dag;
    const PNode list = addCollectionDecision(dag, kind::kList, 5);
    if (nonEmpty) static_cast<ListDomain&>(*list.domain()).restrictCount(list, {1, 5});
    const PNode f = lambda(dag, [&](PNode i) { return node(dag, kind::kProduct, {i}, {}, 2); });
    const PNode sum = node(dag, kind::kScalarSum, {node(dag, kind::kFunMax, {list, f}), node(dag, kind::kFunMin, {list, f})},
                           {1, -1}, 0, {-8, 8});
    MinMaxBoundsCalculator(dag).run();
    EXPECT_EQ(sum.lower(), nonEmpty ? 0 : -8) << "non-empty " << nonEmpty;
  }
}

// --- Oracle ---

struct Term {
  bool scalar = false;               // scalar_min/scalar_max, else min/max
  std::vector<int> leaves;           // operand leaves
  std::vector<double> weights;       // of a scalar extremum
  double maxConstant = -kInf;        // constant parts
  double minConstant = kInf;
  double coefficient = 1;            // on the max side; -coefficient on the min side
};

struct Instance {
  std::vector<std::pair<int, int>> domains;
  std::vector<Term> pairs;
  std::vector<std::pair<int, double>> extras;  // unpaired leaf terms
  double constant = 0;

  std::string text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < domains.size(); ++i) {
      out << "x" << i << " in [" << domains[i].first << ", " << domains[i].second << "]; ";
    }
    out << "sum = " << constant;
    for (const Term& t : pairs) {
      std::ostringstream ops;
      for (std::size_t k = 0; k < t.leaves.size(); ++k) {
        ops << (k ? ", " : "") << (t.scalar ? std::to_string(t.weights[k]) + "*" : "") << "x" << t.leaves[k];
      }
      out << " + " << t.coefficient << "*max(" << t.maxConstant << "; " << ops.str() << ") - " << t.coefficient
          << "*min(" << t.minConstant << "; " << ops.str() << ")";
    }
    for (const auto& [leaf, w] : extras) out << " + " << w << "*x" << leaf;
    return out.str();
  }
};

Instance randomInstance(std::mt19937& random) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Instance m;
  const int n = pick(2, 4);
  for (int i = 0; i < n; ++i) {
    const int lo = pick(-2, 2);
    m.domains.emplace_back(lo, lo + pick(0, 2));
  }
  const int nbPairs = pick(1, 3);
  for (int p = 0; p < nbPairs; ++p) {
    Term t;
    t.scalar = pick(0, 1) == 1;
    const int size = pick(1, n);
    for (int k = 0; k < size; ++k) {
      t.leaves.push_back(pick(0, n - 1));
      t.weights.push_back(t.scalar ? pick(-2, 2) : 1);
    }
    if (pick(0, 2) == 0) t.maxConstant = pick(-3, 3);
    if (pick(0, 2) == 0) t.minConstant = pick(-3, 3);
    t.coefficient = pick(-3, 3);
    m.pairs.push_back(t);
  }
  const int nbExtras = pick(0, 2);
  for (int e = 0; e < nbExtras; ++e) m.extras.emplace_back(pick(0, n - 1), pick(-2, 2));
  m.constant = pick(-3, 3);
  return m;
}

double evaluate(const Instance& m, const std::vector<int>& x) {
  double sum = m.constant;
  for (const Term& t : m.pairs) {
    double hi = t.maxConstant;
    double lo = t.minConstant;
    for (std::size_t k = 0; k < t.leaves.size(); ++k) {
      const double v = t.weights[k] * x[t.leaves[k]];
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
    sum += t.coefficient * hi - t.coefficient * lo;
  }
  for (const auto& [leaf, w] : m.extras) sum += w * x[leaf];
  return sum;
}

// The instance as a graph: the leaves, the extrema with their ranges, and
// the sum with its range, as the bound calculators leave them. Pairs and
// extra terms are interleaved in a random order.
PNode buildInstance(PDag& dag, const Instance& m, std::mt19937& random) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  std::vector<PNode> leaves;
  for (const auto& [lo, hi] : m.domains) leaves.push_back(leaf(dag, lo, hi));
  std::vector<std::pair<PNode, double>> operands;
  for (const Term& t : m.pairs) {
    std::vector<PNode> ops;
    for (const int l : t.leaves) ops.push_back(leaves[l]);
    const std::vector<double> weights = t.scalar ? t.weights : std::vector<double>{};
    const PNode max = node(dag, t.scalar ? kind::kScalarMax : kind::kMax, ops, weights, t.maxConstant);
    const PNode min = node(dag, t.scalar ? kind::kScalarMin : kind::kMin, ops, weights, t.minConstant);
    max.refreshFloatBounds();
    min.refreshFloatBounds();
    operands.emplace_back(min, -t.coefficient);
    operands.emplace_back(max, t.coefficient);
  }
  for (const auto& [l, w] : m.extras) operands.emplace_back(leaves[l], w);
  std::shuffle(operands.begin(), operands.end(), random);
  const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
  for (const auto& [x, w] : operands) {
    sum.addOperand(x);
    sum.addCoefficient(w);
  }
  dag.setValue(sum.index, m.constant);
  sum.setFailable(false);
  sum.refreshFloatBounds();
  return sum;
}

// Every value the sum takes over the leaves' domains lies in the bounds
// the calculator leaves it; and a sum of pairs alone is bounded by its
// constant on the side of the coefficients' common sign.
TEST(MinMaxBoundsCalculatorTest, OracleTheBoundsHoldEveryValueOfTheSum) {
  std::mt19937 random(20261218);
  int tightened = 0;
  for (int round = 0; round < 3000; ++round) {
    const Instance m = randomInstance(random);
    PDag dag;
    const PNode sum = buildInstance(dag, m, random);
    const DoubleInterval before = sum.getBounds();
    MinMaxBoundsCalculator(dag).run();
    const DoubleInterval after = sum.getBounds();
    ASSERT_FALSE(after.isEmpty()) << m.text();
    ASSERT_TRUE(after.lo >= before.lo && after.hi <= before.hi) << m.text();
    tightened += after.lo > before.lo || after.hi < before.hi ? 1 : 0;
    std::vector<int> x(m.domains.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = m.domains[i].first;
    for (;;) {
      const double v = evaluate(m, x);
      ASSERT_TRUE(v >= after.lo && v <= after.hi)
          << m.text() << "\nvalue " << v << " outside [" << after.lo << ", " << after.hi << "]";
      std::size_t i = 0;
      while (i < x.size() && x[i] == m.domains[i].second) x[i] = m.domains[i].first, ++i;
      if (i == x.size()) break;
      ++x[i];
    }
  }
  // The instances exercise the tightening, not only its absence.
  EXPECT_GT(tightened, 500);
}

}  // namespace min_max_bounds_calculator_test
}  // namespace vorlan
