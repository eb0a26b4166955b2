// The adjacent sum against a brute-force sum: random lists over domains of
// up to 14 values, random windows of 1 to 3 elements and a random integer
// affine function of the window, then random moves (swaps, writes, a
// value moved out leaving a hole, length changes, range moves, now and
// then an undefined or infinite bound), evaluated, then committed or
// rolled back. After every evaluation the tentative value
// equals the sum of the function over the tentative windows, computed
// from the plain elements, and the node's own full computation; after
// every commit and rollback the committed value equals the sum over the
// committed state and the consistency check holds. A failure prints the
// seed, the round's function and the moves up to the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/collections/NodeListAdjSum.h"
#include "localsearch/kernel/collections/NodeListVar.h"

namespace vorlan {
namespace node_list_adj_sum_oracle_test {

using testing_adj_sum::engineContext;
using testing_adj_sum::kernelOf;
using testing_adj_sum::kInf;
using testing_adj_sum::ModelRow;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kSeed = 20261219;
constexpr NodeIndex kList = 0;
constexpr NodeIndex kStart = 1;
constexpr NodeIndex kEnd = 2;
constexpr NodeIndex kRange = 3;

// f(x0 .. x(a-1)) = constant + sum of coefficient j times xj.
struct Function {
  std::vector<double> coefficients;
  double constant = 0;

  double operator()(const std::vector<double>& window) const {
    double v = constant;
    for (std::size_t j = 0; j < window.size(); ++j) v += coefficients[j] * window[j];
    return v;
  }
  std::string text() const {
    std::ostringstream os;
    os << constant;
    for (std::size_t j = 0; j < coefficients.size(); ++j) os << " + " << coefficients[j] << " x" << j;
    return os.str();
  }
};

// L, s, e, range(s, e), the arguments, the body, the function, the sum.
std::vector<ModelRow> rowsOf(const Function& f) {
  std::vector<ModelRow> rows = {
      {kind::kList, kInt, 0, 0},
      {kind::kInteger, kInt, -100, 100},
      {kind::kInteger, kInt, -100, 100},
      {kind::kRange, kInt, -kInf, kInf, {kStart, kEnd}},
  };
  std::vector<NodeIndex> arguments;
  for (std::size_t j = 0; j < f.coefficients.size(); ++j) {
    arguments.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back({kind::kFunArg, kFloat, -kInf, kInf});
  }
  const auto body = static_cast<NodeIndex>(rows.size());
  rows.push_back({kind::kScalarSum, kFloat, -kInf, kInf, arguments, f.coefficients, f.constant});
  std::vector<NodeIndex> functionChildren = arguments;
  functionChildren.push_back(body);
  const auto function = static_cast<NodeIndex>(rows.size());
  rows.push_back({kind::kFunction, kFloat, -kInf, kInf, functionChildren});
  rows.push_back({kind::kListAdjSum, kFloat, -kInf, kInf, {kRange, kList, function}});
  return rows;
}

// The brute-force sum over [s, e) of f on windows read by `element`.
template <class Element>
double bruteForce(const Function& f, double s, double e, const Element& element) {
  if (!std::isfinite(s) || !std::isfinite(e)) return kNaN;
  double sum = 0;
  std::vector<double> window(f.coefficients.size());
  for (auto i = static_cast<std::int64_t>(s); i < static_cast<std::int64_t>(e); ++i) {
    for (std::size_t j = 0; j < window.size(); ++j) window[j] = element(i + static_cast<std::int64_t>(j));
    sum += f(window);
  }
  return sum;
}

bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct Round {
  Round(std::mt19937& random, std::uint32_t n, const Function& f)
      : function(f), n(n), kernel(kernelOf(rowsOf(f), n)), dag(engineContext(*kernel)), rng(random) {
    sum = kernel->nbNodes - 1;
  }

  NodeListVar& list() const { return static_cast<NodeListVar&>(dag->handler(kList)); }
  NodeListAdjSum& adjSum() const { return static_cast<NodeListAdjSum&>(dag->handler(sum)); }
  std::uint32_t draw(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(rng); }

  double tentativeSum() const {
    return bruteForce(function, dag->tValue(kStart), dag->tValue(kEnd),
                      [this](std::int64_t p) { return list().tentativeElementAt(p); });
  }
  double committedSum() const {
    return bruteForce(function, dag->value(kStart), dag->value(kEnd),
                      [this](std::int64_t p) { return list().committedElementAt(p); });
  }

  // A value of the domain not in the tentative list, or -1.
  std::int64_t unusedValue() {
    std::vector<std::int64_t> free;
    for (std::int64_t v = 0; v < n; ++v) {
      if (list().tentativePositionOf(v) < 0) free.push_back(v);
    }
    return free.empty() ? -1 : free[draw(static_cast<std::uint32_t>(free.size()))];
  }

  double bound() {
    const std::uint32_t k = draw(40);
    if (k == 0) return kNaN;
    if (k == 1) return kInf;
    if (k == 2) return -kInf;
    return static_cast<double>(static_cast<std::int64_t>(draw(n + 6)) - 3);
  }

  // One random edit, logged.
  void edit() {
    const std::uint32_t length = list().tentativeLength();
    switch (draw(8)) {
      case 0:
      case 1:
        if (length >= 2) {
          const std::uint32_t a = draw(length);
          const std::uint32_t b = draw(length);
          log << " swap(" << a << "," << b << ")";
          dag->swapListElements(kList, a, b);
        }
        return;
      case 2:
        if (length >= 1) {
          const std::int64_t v = unusedValue();
          const std::uint32_t p = draw(length);
          if (v < 0) return;
          log << " set(" << p << "," << v << ")";
          dag->setListElement(kList, p, static_cast<double>(v));
        }
        return;
      case 3:
        if (length >= 2 && draw(4) == 0) {
          // A value written over another position leaves a hole.
          const std::uint32_t p = draw(length);
          const double x = list().tentativeElementAt(draw(length));
          log << " move(" << p << "," << x << ")";
          if (!std::isnan(x)) dag->setListElement(kList, p, x);
        }
        return;
      case 4: {
        const std::uint32_t to = length == 0 ? 0 : draw(length);
        log << " truncate(" << to << ")";
        dag->truncateList(kList, to);
        return;
      }
      case 5:
        if (length < n) {
          const std::int64_t v = unusedValue();
          log << " append(" << v << ")";
          dag->truncateList(kList, length + 1);
          dag->setListElement(kList, length, static_cast<double>(v));
        }
        return;
      default: {
        const double s = draw(2) == 0 ? bound() : dag->tValue(kStart);
        const double e = draw(2) == 0 ? bound() : dag->tValue(kEnd);
        log << " range(" << s << "," << e << ")";
        dag->setScalarValue(kStart, s);
        dag->setScalarValue(kEnd, e);
        return;
      }
    }
  }

  Function function;
  std::uint32_t n;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::mt19937& rng;
  NodeIndex sum = 0;
  std::ostringstream log;
};

TEST(NodeListAdjSumOracleTest, IncrementalSumsEqualTheBruteForceSumAfterRandomMovesCommitsAndRollbacks) {
  std::mt19937 random(kSeed);
  std::uint32_t incrementalChecks = 0;
  for (int r = 0; r < 60; ++r) {
    std::uniform_int_distribution<int> coefficient(-3, 3);
    Function f;
    f.coefficients.resize(1 + random() % 3);
    for (double& c : f.coefficients) c = coefficient(random);
    f.constant = coefficient(random);
    const auto n = static_cast<std::uint32_t>(2 + random() % 13);
    Round round(random, n, f);
    round.log << "seed " << kSeed << " round " << r << " n = " << n << " f = " << f.text();
    // A first list and range.
    std::vector<std::int64_t> start;
    for (std::int64_t v = 0; v < n; ++v) {
      if (random() % 3 != 0) start.push_back(v);
    }
    std::shuffle(start.begin(), start.end(), random);
    round.log << " list [";
    for (std::int64_t v : start) round.log << " " << v;
    round.log << " ]\nmoves:";
    testing_adj_sum::commitList(*round.dag, kList, start);
    round.dag->setScalarValue(kStart, 0);
    round.dag->setScalarValue(kEnd, static_cast<double>(start.size()) - 1);
    round.dag->commit();
    for (int move = 0; move < 60; ++move) {
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < edits; ++i) round.edit();
      round.dag->evaluateUpToLevel(EvaluationRequest{1, false});
      const double expected = round.tentativeSum();
      ASSERT_TRUE(sameNumber(round.dag->tValue(round.sum), expected))
          << round.log.str() << "\ntentative " << round.dag->tValue(round.sum) << ", brute force " << expected;
      ASSERT_TRUE(sameNumber(round.adjSum().computeTValue(*round.dag, round.sum), expected)) << round.log.str();
      incrementalChecks += std::isfinite(expected) ? 1 : 0;
      if (random() % 2 == 0) {
        round.log << " commit\n";
        round.dag->commit();
      } else {
        round.log << " rollback\n";
        round.dag->rollback();
      }
      ASSERT_TRUE(sameNumber(round.dag->value(round.sum), round.committedSum())) << round.log.str();
      ASSERT_TRUE(sameNumber(round.dag->tValue(round.sum), round.dag->value(round.sum))) << round.log.str();
      ASSERT_TRUE(round.adjSum().isCorrectlyCommitted(*round.dag, round.sum)) << round.log.str();
    }
  }
  // Most checks meet a defined sum, where the incremental path runs.
  EXPECT_GT(incrementalChecks, 1000u);
}

}  // namespace node_list_adj_sum_oracle_test
}  // namespace vorlan
