// Oracle of the between walk on single-path sums: for random linear sums of
// integer or float decisions, the range the walk reports for the decision
// it reaches puts the sum into the target, checked by evaluating the model
// with the decision set to the ends and the middle of the range (every
// value of it for integers), whenever the target can be reached through
// that decision at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/moves/targeting/TargetingModel.h"

namespace vorlan::between_targeting_oracle_test {

using testing_targeting::TargetingModel;
using testing_targeting::TargetRow;
using testing_targeting::WalkState;

struct LinearInstance {
  bool integer;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> coefficients;
  std::vector<double> values;
  double constant;
  double targetLow;
  double targetHigh;

  std::string describe() const {
    std::ostringstream os;
    os.precision(17);
    os << (integer ? "integer" : "float") << " sum " << constant;
    for (std::size_t i = 0; i < values.size(); ++i) {
      os << " + " << coefficients[i] << " * x" << i << " (x" << i << " = " << values[i] << " in [" << lower[i]
         << ", " << upper[i] << "])";
    }
    os << ", target [" << targetLow << ", " << targetHigh << "]";
    return os.str();
  }
};

LinearInstance randomInstance(std::mt19937& rng, bool integer) {
  LinearInstance inst;
  inst.integer = integer;
  const int n = std::uniform_int_distribution<int>(2, 40)(rng);
  std::uniform_int_distribution<int> lowDraw(-20, 0);
  std::uniform_int_distribution<int> highDraw(0, 20);
  std::uniform_int_distribution<int> coefficientDraw(1, 5);
  std::uniform_real_distribution<double> realDraw(0.5, 5);
  for (int i = 0; i < n; ++i) {
    const double lo = lowDraw(rng);
    const double hi = highDraw(rng);
    inst.lower.push_back(lo);
    inst.upper.push_back(hi);
    const double magnitude = integer ? coefficientDraw(rng) : realDraw(rng);
    inst.coefficients.push_back(rng() % 2 == 0 ? magnitude : -magnitude);
    inst.values.push_back(std::uniform_int_distribution<int>(static_cast<int>(lo), static_cast<int>(hi))(rng));
  }
  inst.constant = std::uniform_int_distribution<int>(-10, 10)(rng);
  double sum = inst.constant;
  for (int i = 0; i < n; ++i) sum += inst.coefficients[i] * inst.values[i];
  const double shift = std::uniform_int_distribution<int>(-30, 30)(rng);
  const double width = integer ? std::uniform_int_distribution<int>(0, 4)(rng) : realDraw(rng) - 0.5;
  inst.targetLow = sum + shift;
  inst.targetHigh = sum + shift + width;
  return inst;
}

std::vector<TargetRow> rowsOf(const LinearInstance& inst) {
  const std::uint8_t type = inst.integer ? KernelDag::kIntegerType : KernelDag::kFloatType;
  std::vector<TargetRow> rows;
  std::vector<NodeIndex> children;
  for (std::size_t i = 0; i < inst.values.size(); ++i) {
    rows.push_back({inst.integer ? kind::kInteger : kind::kFloat, type, inst.lower[i], inst.upper[i]});
    children.push_back(static_cast<NodeIndex>(i));
  }
  rows.push_back({kind::kScalarSum, type, -1e6, 1e6, children, inst.coefficients, inst.constant});
  return rows;
}

struct OracleCounts {
  int reached = 0;
  int checked = 0;
};

// Runs one instance; adds to the counts and reports failures.
void checkInstance(const LinearInstance& inst, std::uint32_t seed, OracleCounts& counts) {
  SCOPED_TRACE(inst.describe());
  TargetingModel m(rowsOf(inst), seed);
  const NodeIndex root = static_cast<NodeIndex>(inst.values.size());
  std::vector<std::pair<NodeIndex, double>> values;
  for (std::size_t i = 0; i < inst.values.size(); ++i) values.emplace_back(static_cast<NodeIndex>(i), inst.values[i]);
  m.commitValues(values);
  const WalkState s = m.walk(root, inst.targetLow, inst.targetHigh);
  if (!s.success) return;
  ++counts.reached;
  ASSERT_LT(s.found, root);
  const auto [low, high] = m.walkTarget();
  const std::size_t d = s.found;
  const double rest = m.dag().value(root) - inst.coefficients[d] * inst.values[d];
  const double c = inst.coefficients[d];
  // The values of the decision that put the sum into the target, exactly.
  double exactLow = (c > 0 ? low - rest : high - rest) / c;
  double exactHigh = (c > 0 ? high - rest : low - rest) / c;
  if (inst.integer) {
    exactLow = std::ceil(exactLow - 1e-9);
    exactHigh = std::floor(exactHigh + 1e-9);
  }
  exactLow = std::max(exactLow, inst.lower[d]);
  exactHigh = std::min(exactHigh, inst.upper[d]);
  // The target cannot be reached through this decision alone: the walk
  // moves towards it, which nothing here checks.
  if (exactLow > exactHigh) return;
  ++counts.checked;
  // The range is the exact one (integers) or its float rounding.
  if (inst.integer) {
    EXPECT_EQ(s.foundLow, exactLow) << "decision " << d;
    EXPECT_EQ(s.foundHigh, exactHigh) << "decision " << d;
  } else {
    EXPECT_NEAR(s.foundLow, exactLow, 1e-9 * std::max(1.0, std::fabs(exactLow))) << "decision " << d;
    EXPECT_NEAR(s.foundHigh, exactHigh, 1e-9 * std::max(1.0, std::fabs(exactHigh))) << "decision " << d;
  }
  const double tolerance = inst.integer ? 0 : 1e-9 * std::max(1.0, std::fabs(high));
  std::vector<double> probes = {s.foundLow, s.foundHigh};
  if (inst.integer) {
    for (double x = s.foundLow; x <= s.foundHigh; ++x) probes.push_back(x);
  } else {
    probes.push_back((s.foundLow + s.foundHigh) / 2);
  }
  for (const double x : probes) {
    EXPECT_GE(x, inst.lower[d]) << "decision " << d;
    EXPECT_LE(x, inst.upper[d]) << "decision " << d;
    m.commitValues({{s.found, x}});
    const double sum = m.dag().value(root);
    EXPECT_GE(sum, low - tolerance) << "decision " << d << " at " << x;
    EXPECT_LE(sum, high + tolerance) << "decision " << d << " at " << x;
  }
  m.commitValues({{s.found, inst.values[d]}});
}

TEST(BetweenTargetingOracleTest, ReportedRangePutsASingleSumIntoItsTarget) {
  std::mt19937 rng(20261228);
  for (const bool integer : {true, false}) {
    OracleCounts counts;
    const int trials = 400;
    for (int t = 0; t < trials; ++t) {
      const LinearInstance inst = randomInstance(rng, integer);
      checkInstance(inst, static_cast<std::uint32_t>(t + 1), counts);
      if (HasFailure()) return;
    }
    // The walk must reach a decision and give a usable range in most
    // instances, or the checks above prove little.
    EXPECT_GT(counts.reached, trials / 2) << (integer ? "integer" : "float");
    EXPECT_GT(counts.checked, trials / 4) << (integer ? "integer" : "float");
  }
}

}  // namespace vorlan::between_targeting_oracle_test
