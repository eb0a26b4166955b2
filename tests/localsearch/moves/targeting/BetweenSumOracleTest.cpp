// Oracle of the between walk on single-path linear sums: on random sums of
// integer and float decisions (each decision read once), the value range
// the walk reports for the decision it reaches is compared with what
// evaluation says. For an integer decision every value of its bounds is
// tried: the reported range must be exactly the values that put the sum
// into its target, whenever there are any. For a float decision the
// reported ends and the chosen value, applied and evaluated, must put the
// sum on the target whenever the exact inverse lies within the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/targeting/TargetingModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace between_sum_oracle_test {

using testing_targeting::TargetingModel;
using testing_targeting::TargetRow;

constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

struct Instance {
  bool floatSum = false;
  std::vector<TargetRow> rows;
  std::vector<double> coefficients;
  std::vector<std::pair<NodeIndex, double>> values;
  std::string text;
};

Instance randomInstance(RandomGenerator& rng) {
  Instance in;
  const std::uint32_t n = 2 + rng.below(39);
  in.floatSum = rng.below(2) == 1;
  std::ostringstream os;
  os << (in.floatSum ? "float" : "integer") << " sum of " << n << ":";
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool isFloat = in.floatSum && rng.below(2) == 1;
    const double lo = -static_cast<double>(rng.below(8));
    const double hi = static_cast<double>(rng.below(8));
    double c = static_cast<double>(rng.below(11)) - 5;
    if (c == 0) c = 1;
    if (in.floatSum && rng.below(3) == 0) c += 0.5;
    in.rows.push_back({isFloat ? kind::kFloat : kind::kInteger, isFloat ? kFloat : kInt, lo, hi});
    in.coefficients.push_back(c);
    const double v = lo + static_cast<double>(rng.below(static_cast<std::uint32_t>(hi - lo) + 1));
    in.values.emplace_back(i, v);
    os << " " << c << "*" << (isFloat ? "f" : "i") << "[" << lo << "," << hi << "]=" << v;
  }
  std::vector<NodeIndex> children(n);
  for (NodeIndex i = 0; i < n; ++i) children[i] = i;
  // An equality or an inequality on the sum; its bounds are wide enough
  // never to clip the targets the test asks for.
  const double inf = std::numeric_limits<double>::infinity();
  const bool equality = rng.below(2) == 1;
  in.rows.push_back({kind::kScalarSum, in.floatSum ? kFloat : kInt, equality ? -1000 : -inf, 1000, children,
                     in.coefficients});
  os << (equality ? " in [-1000, 1000]" : " in [-inf, 1000]");
  in.text = os.str();
  return in;
}

bool onTarget(bool floatSum, double value, double x) {
  if (!floatSum) return value == x;
  return std::fabs(value - x) <= 1e-6 * std::max(1.0, std::fabs(x));
}

TEST(BetweenSumOracleTest, TheReportedRangePutsTheSumOnItsTarget) {
  RandomGenerator rng(20240517);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Instance in = randomInstance(rng);
    TargetingModel model(in.rows, rng.next());
    model.commitValues(in.values);
    Dag& dag = model.dag();
    const NodeIndex root = static_cast<NodeIndex>(in.rows.size() - 1);
    const double s = dag.value(root);
    // A target reachable through one of the decisions: moving decision j
    // by a random amount within its bounds.
    const NodeIndex j = rng.below(static_cast<std::uint32_t>(in.values.size()));
    const double jLow = in.rows[j].lo;
    const double jHigh = in.rows[j].hi;
    const double jValue = jLow + static_cast<double>(rng.below(static_cast<std::uint32_t>(jHigh - jLow) + 1));
    const double x = s + in.coefficients[j] * (jValue - in.values[j].second);
    NodeIndex decision = kNoTargetNode;
    double value = 0;
    if (!model.context().findDecisionForValue(root, x, decision, &value)) continue;
    const std::string label = in.text + " | target " + std::to_string(x) + " from " + std::to_string(s) +
                              " | reached " + std::to_string(decision);
    ASSERT_LT(decision, root) << label;
    const double low = model.visitor().foundLow;
    const double high = model.visitor().foundHigh;
    const double committed = in.values[decision].second;
    const double c = in.coefficients[decision];
    auto evaluateWith = [&](double v) {
      dag.setScalarValue(decision, v);
      dag.commit();
      const double result = dag.value(root);
      dag.setScalarValue(decision, committed);
      dag.commit();
      return result;
    };
    if (in.rows[decision].kind == kind::kInteger) {
      double first = std::numeric_limits<double>::quiet_NaN();
      double last = first;
      for (double v = in.rows[decision].lo; v <= in.rows[decision].hi; ++v) {
        if (!onTarget(in.floatSum, evaluateWith(v), x)) continue;
        if (std::isnan(first)) first = v;
        last = v;
      }
      if (std::isnan(first)) continue;
      ++checked;
      EXPECT_EQ(low, first) << label;
      EXPECT_EQ(high, last) << label;
      EXPECT_TRUE(value >= first && value <= last) << label << " value " << value;
    } else {
      const double inverse = committed + (x - s) / c;
      if (inverse < in.rows[decision].lo - 1e-9 || inverse > in.rows[decision].hi + 1e-9) continue;
      ++checked;
      for (double v : {low, high, value}) {
        EXPECT_TRUE(onTarget(true, evaluateWith(v), x)) << label << " applied " << v;
      }
    }
  }
  // Most draws reach a decision that can meet the target.
  EXPECT_GE(checked, 100) << checked;
}

}  // namespace between_sum_oracle_test
}  // namespace vorlan

