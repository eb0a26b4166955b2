// The sum trackers against a recomputation: random models of sums, scalar
// sums, double sums and double scalar sums over boolean decisions and
// constants (coefficients of both signs and 0, nested up to two sum levels,
// each sum under a comparison constraint), driven by random virtual flips,
// unflips, repair descents and commits. A descent that answers true has
// made exactly one new virtual flip, one that answers false none. After every step each sum tracker's
// value equals the recomputation from the committed decisions plus the
// current flips, each of its subsets holds exactly the positions whose
// child can move the sum that way, the violated constraints are exactly the
// false comparisons, and every tracker's check passes. A failure prints the
// model and the steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/DoubleSumTrackers.h"
#include "localsearch/tracking/SumTrackerModel.h"
#include "localsearch/tracking/SumTrackers.h"
#include "model/ExactSum.h"

namespace vorlan::sum_trackers_oracle_test {

using namespace testing_sum_trackers;

bool isSum(const Row& row) { return row.kind == kind::kSum || row.kind == kind::kScalarSum; }
bool isDouble(const Row& row) { return row.valueType == kFloat; }

// A random model; every sum is the left side of a comparison constraint.
struct RandomModel {
  KernelSpec spec;
  std::vector<NodeIndex> decisions;
  std::vector<NodeIndex> trueDecisions;
  std::vector<NodeIndex> sums;
};

std::vector<NodeIndex> pickDistinct(RandomGenerator& rng, const std::vector<NodeIndex>& from, std::uint32_t count) {
  std::vector<NodeIndex> pool = from;
  std::vector<NodeIndex> out;
  while (out.size() < count && !pool.empty()) {
    const std::uint32_t k = rng.below(static_cast<std::uint32_t>(pool.size()));
    out.push_back(pool[k]);
    pool.erase(pool.begin() + k);
  }
  return out;
}

// A sum of the given family over children drawn from the pools.
Row randomSum(RandomGenerator& rng, bool doubleSum, const std::vector<NodeIndex>& children) {
  static const double kIntCoefficients[] = {-3, -2, -1, 0, 1, 2, 3};
  static const double kDoubleCoefficients[] = {-2.5, -1, -1e-7, 0, 1e-7, 0.5, 1, 3};
  static const double kDoubleConstants[] = {0, 0.5, -0.5, 1.25};
  const bool scalar = rng.below(2) == 1;
  const double constantTerm = doubleSum ? kDoubleConstants[rng.below(4)] : static_cast<double>(rng.below(5)) - 2;
  const std::uint8_t type = doubleSum ? kFloat : kInt;
  if (!scalar) return sum(children, type, constantTerm);
  std::vector<double> coefficients;
  for (std::size_t i = 0; i < children.size(); ++i) {
    coefficients.push_back(doubleSum ? kDoubleCoefficients[rng.below(8)] : kIntCoefficients[rng.below(7)]);
  }
  return scalarSum(children, coefficients, type, constantTerm);
}

// `wide` decisions (0: a few) all under the first sum, so that every
// subset representation is met.
RandomModel randomModel(RandomGenerator& rng, std::uint32_t wide) {
  RandomModel m;
  std::vector<Row>& rows = m.spec.rows;
  const std::uint32_t nbDecisions = wide != 0 ? wide : 2 + rng.below(8);
  for (std::uint32_t i = 0; i < nbDecisions; ++i) {
    m.decisions.push_back(static_cast<NodeIndex>(rows.size()));
    if (rng.below(2) == 1) m.trueDecisions.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(boolean());
  }
  std::vector<NodeIndex> intConstants;
  std::vector<NodeIndex> doubleConstants;
  for (int i = 0; i < 2; ++i) {
    intConstants.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(constant(static_cast<double>(rng.below(7)) - 3));
    doubleConstants.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(constant(static_cast<double>(rng.below(9)) * 0.75 - 3, kFloat));
  }
  std::vector<NodeIndex> intSums;
  std::vector<NodeIndex> doubleSums;
  // First level: over decisions and constants.
  const std::uint32_t nbFirst = 1 + rng.below(4);
  for (std::uint32_t s = 0; s < nbFirst; ++s) {
    const bool doubleSum = rng.below(2) == 1;
    std::vector<NodeIndex> pool = m.decisions;
    for (NodeIndex c : intConstants) pool.push_back(c);
    if (doubleSum) {
      for (NodeIndex c : doubleConstants) pool.push_back(c);
    }
    const bool all = wide != 0 && s == 0;
    const std::vector<NodeIndex> children = all ? m.decisions : pickDistinct(rng, pool, 1 + rng.below(7));
    (doubleSum ? doubleSums : intSums).push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(randomSum(rng, doubleSum, children));
  }
  // Second level: over first-level sums, decisions and constants; an
  // integer sum takes integer children only.
  const std::uint32_t nbSecond = rng.below(3);
  const std::vector<NodeIndex> firstInt = intSums;
  const std::vector<NodeIndex> firstDouble = doubleSums;
  for (std::uint32_t s = 0; s < nbSecond; ++s) {
    const bool doubleSum = rng.below(2) == 1;
    std::vector<NodeIndex> pool = firstInt;
    for (NodeIndex d : pickDistinct(rng, m.decisions, 3)) pool.push_back(d);
    pool.push_back(intConstants[0]);
    if (doubleSum) {
      for (NodeIndex d : firstDouble) pool.push_back(d);
      pool.push_back(doubleConstants[0]);
    }
    const std::vector<NodeIndex> children = pickDistinct(rng, pool, 1 + rng.below(5));
    (doubleSum ? doubleSums : intSums).push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(randomSum(rng, doubleSum, children));
  }
  for (NodeIndex s : intSums) m.sums.push_back(s);
  for (NodeIndex s : doubleSums) m.sums.push_back(s);
  // A comparison over every sum, against a constant of its family.
  for (NodeIndex s : m.sums) {
    const bool doubleSide = isDouble(rows[s]);
    const auto bound = static_cast<NodeIndex>(rows.size());
    rows.push_back(doubleSide ? constant(static_cast<double>(rng.below(9)) * 0.5 - 2, kFloat)
                              : constant(static_cast<double>(rng.below(7)) - 3));
    m.spec.constraints.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(rng.below(2) == 1 ? leq(s, bound, doubleSide) : geq(s, bound, doubleSide));
  }
  return m;
}

std::string describe(const RandomModel& m) {
  std::ostringstream os;
  for (std::size_t i = 0; i < m.spec.rows.size(); ++i) {
    const Row& r = m.spec.rows[i];
    os << i << ": kind " << int{r.kind} << " type " << int{r.valueType} << " constant " << r.constant << " children";
    for (NodeIndex c : r.children) os << ' ' << c;
    if (!r.coefficients.empty()) {
      os << " coefficients";
      for (double c : r.coefficients) os << ' ' << c;
    }
    os << '\n';
  }
  os << "true decisions:";
  for (NodeIndex d : m.trueDecisions) os << ' ' << d;
  os << '\n';
  return os.str();
}

// Values of every node recomputed from the committed decisions and the
// flips: wrapped integers for the integer nodes, compensated sums for the
// double ones.
struct Reference {
  std::vector<std::int64_t> ints;
  std::vector<double> doubles;
};

int signOf(const Row& row, std::uint32_t pos) {
  if (row.kind == kind::kSum) return 1;
  if (isDouble(row)) return doubleCoefficientSign(row.coefficients[pos]);
  const std::int64_t c = toTrackedValue(row.coefficients[pos]);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

class Oracle {
public:
  Oracle(const RandomModel& model, TrackedModel& tracked) : model_(model), m_(tracked) {}

  Reference recompute() const {
    const std::vector<Row>& rows = model_.spec.rows;
    Reference ref{std::vector<std::int64_t>(rows.size(), 0), std::vector<double>(rows.size(), 0)};
    for (NodeIndex node = 0; node < rows.size(); ++node) {
      const Row& row = rows[node];
      if (row.kind == kind::kBoolean) {
        const bool v = (m_.dag().value(node) != 0) != m_.flipped(node);
        ref.ints[node] = v ? 1 : 0;
        ref.doubles[node] = v ? 1 : 0;
      } else if (row.kind == kind::kConstant) {
        ref.doubles[node] = m_.dag().value(node);
        ref.ints[node] = toTrackedValue(ref.doubles[node]);
      } else if (isSum(row)) {
        // The kernel may reorder the children; read them from it.
        const auto children = m_.kernel().childrenOf(node);
        const auto coefficients = m_.kernel().coefficientsOf(node);
        std::int64_t s = toTrackedValue(row.constant);
        ExactSum d;
        d.add(row.constant);
        for (std::size_t i = 0; i < children.size(); ++i) {
          const double c = row.kind == kind::kSum ? 1 : coefficients[i];
          s = wrappingAdd(s, wrappingMul(toTrackedValue(c), ref.ints[children[i]]));
          const NodeIndex child = children[i];
          const double v = isSum(rows[child]) && !isDouble(rows[child]) ? static_cast<double>(ref.ints[child])
                                                                        : ref.doubles[child];
          d.add(c * v);
        }
        ref.ints[node] = isDouble(row) ? 0 : s;
        ref.doubles[node] = isDouble(row) ? d.value() : static_cast<double>(s);
      }
    }
    return ref;
  }

  // Empty when every tracker agrees with the recomputation.
  std::string verify() const {
    std::ostringstream os;
    const Reference ref = recompute();
    for (NodeIndex s : model_.sums) {
      const Row& row = model_.spec.rows[s];
      SumLikeTracker& t = m_.sumTracker(s);
      if (isDouble(row)) {
        if (!approxEqual(t.doubleValue(), ref.doubles[s], 1e-9)) {
          os << "node " << s << " value " << t.doubleValue() << " expected " << ref.doubles[s] << '\n';
        }
      } else if (t.intValue() != ref.ints[s]) {
        os << "node " << s << " value " << t.intValue() << " expected " << ref.ints[s] << '\n';
      }
      verifySubsets(s, t, os);
    }
    for (std::uint32_t i = 0; i < m_.owner().nbTrackers(); ++i) {
      try {
        m_.owner().tracker(i).check();
      } catch (const std::exception& e) {
        os << "tracker " << i << " check: " << e.what() << '\n';
      }
    }
    verifyViolated(ref, os);
    return os.str();
  }

private:
  void verifySubsets(NodeIndex s, const SumLikeTracker& t, std::ostringstream& os) const {
    const Row& row = model_.spec.rows[s];
    const std::uint32_t n = m_.kernel().nbChildren(s);
    for (std::uint32_t p = 0; p < n; ++p) {
      const NodeIndex child = m_.kernel().child(s, p);
      bool up = false;
      bool down = false;
      if (m_.tracked(child)) {
        // Children are reordered with their coefficients: read the sign
        // from the kernel row.
        Row kernelRow = row;
        const auto coefficients = m_.kernel().coefficientsOf(s);
        kernelRow.coefficients.assign(coefficients.begin(), coefficients.end());
        const int sign = signOf(kernelRow, p);
        DynamicConstraintNode& c = m_.tracker(child);
        const bool canRise = c.nbIncreasing() != 0;
        const bool canFall = c.nbDecreasing() != 0;
        up = (sign > 0 && canRise) || (sign < 0 && canFall);
        down = (sign < 0 && canRise) || (sign > 0 && canFall);
      }
      if (t.raisesThrough(p) != up) os << "node " << s << " position " << p << " increase membership\n";
      if (t.lowersThrough(p) != down) os << "node " << s << " position " << p << " decrease membership\n";
    }
  }

  void verifyViolated(const Reference& ref, std::ostringstream& os) const {
    const std::vector<Row>& rows = model_.spec.rows;
    for (NodeIndex c : model_.spec.constraints) {
      const auto sides = m_.kernel().childrenOf(c);
      const bool doubleSides = rows[c].kind == kind::kDoubleLeq || rows[c].kind == kind::kDoubleGeq;
      const bool isLeq = rows[c].kind == kind::kLeq || rows[c].kind == kind::kDoubleLeq;
      const ComparisonSense sense = isLeq ? ComparisonSense::kLeq : ComparisonSense::kGeq;
      bool holds = false;
      if (doubleSides) {
        holds = comparisonHolds(sense, ref.doubles[sides[1]] - ref.doubles[sides[0]]);
      } else {
        holds = comparisonHolds(sense, wrappingSub(ref.ints[sides[1]], ref.ints[sides[0]]));
      }
      const bool violated = m_.owner().violatedConstraints().contains(m_.indexOf(c));
      if (violated == holds) os << "constraint " << c << " violated " << violated << " holds " << holds << '\n';
    }
  }

  const RandomModel& model_;
  TrackedModel& m_;
};

// One random step; appends what it did to `log`.
void randomStep(RandomGenerator& rng, const RandomModel& model, TrackedModel& m, std::ostringstream& log) {
  AutonomousStructure& owner = m.owner();
  switch (rng.below(6)) {
    case 0: {
      const NodeIndex d = model.decisions[rng.below(static_cast<std::uint32_t>(model.decisions.size()))];
      log << "flip " << d << (m.flip(d) ? "" : " (refused)") << '\n';
      break;
    }
    case 1:
      if (owner.flippedDecisions().top() == 0) break;
      {
        std::uint32_t state = rng.next();
        owner.unflipRandom(state);
        log << "unflipRandom\n";
      }
      break;
    case 2:
      owner.unflipAll();
      log << "unflipAll\n";
      break;
    case 3: {
      const NodeIndex s = model.sums[rng.below(static_cast<std::uint32_t>(model.sums.size()))];
      SumLikeTracker& t = m.sumTracker(s);
      const bool onlyRepairing = rng.below(2) == 1;
      const std::uint32_t op = rng.below(3);
      std::uint32_t state = rng.next();
      const std::uint32_t flipsBefore = owner.flippedDecisions().top();
      bool done = false;
      if (op == 0) done = t.increase(state, onlyRepairing);
      if (op == 1) done = t.decrease(state, onlyRepairing);
      if (op == 2) done = t.flipRandom(state, onlyRepairing);
      log << (op == 0 ? "increase" : op == 1 ? "decrease" : "flipRandom") << " of " << s << " onlyRepairing "
          << onlyRepairing << " -> " << done << '\n';
      // Success means exactly one new virtual flip; failure means none.
      if (owner.flippedDecisions().top() != flipsBefore + (done ? 1u : 0u)) log << "  flip count wrong!\n";
      break;
    }
    case 4:
      m.commitFlips();
      log << "commit flips\n";
      break;
    default: {
      // A move made outside the trackers, committed with the flips.
      const NodeIndex d = model.decisions[rng.below(static_cast<std::uint32_t>(model.decisions.size()))];
      if (m.flipped(d)) break;
      const double x = m.dag().value(d) != 0 ? 0 : 1;
      owner.applyFlips();
      m.dag().setScalarValue(d, x);
      m.dag().commit();
      log << "commit " << d << " = " << x << " with the flips\n";
      break;
    }
  }
}

// The repair child a sum offers is a member of the subset of the wished
// direction, and its direction follows the coefficient's sign.
std::string verifyRepairChildren(const RandomModel& model, TrackedModel& m, RandomGenerator& rng) {
  std::ostringstream os;
  for (NodeIndex s : model.sums) {
    SumLikeTracker& t = m.sumTracker(s);
    Row row = model.spec.rows[s];
    const auto coefficients = m.kernel().coefficientsOf(s);
    row.coefficients.assign(coefficients.begin(), coefficients.end());
    for (const bool increase : {true, false}) {
      std::uint32_t state = rng.next();
      std::uint32_t index = kNoTracker;
      bool childIncrease = false;
      const bool found = t.pickRepairChild(state, increase, index, childIncrease);
      const std::uint32_t members = increase ? t.nbIncreasing() : t.nbDecreasing();
      if (found != (members != 0)) os << "node " << s << " pickRepairChild " << found << " with " << members << '\n';
      if (!found) continue;
      const NodeIndex child = m.table().node(index).node();
      bool member = false;
      for (std::uint32_t p = 0; p < m.kernel().nbChildren(s); ++p) {
        if (m.kernel().child(s, p) != child) continue;
        member = increase ? t.raisesThrough(p) : t.lowersThrough(p);
        if (childIncrease != ((signOf(row, p) > 0) == increase)) os << "node " << s << " direction of " << p << '\n';
      }
      if (!member) os << "node " << s << " picked a non-member " << child << '\n';
    }
  }
  return os.str();
}

TEST(SumTrackersOracleTest, TrackersFollowARecomputationThroughFlipsUnflipsAndCommits) {
  RandomGenerator rng(20261219);
  constexpr int kModels = 300;
  constexpr int kSteps = 60;
  for (int k = 0; k < kModels; ++k) {
    static const std::uint32_t kWide[] = {12, 40, 70, 200, 600, 1030};
    const RandomModel model = randomModel(rng, k % 10 == 9 ? kWide[(k / 10) % 6] : 0);
    TrackedModel m(model.spec, model.trueDecisions);
    for (NodeIndex s : model.sums) ASSERT_TRUE(m.tracked(s)) << describe(model) << "node " << s << " untracked";
    Oracle oracle(model, m);
    std::ostringstream log;
    std::string failure = oracle.verify();
    ASSERT_EQ(failure, "") << describe(model) << "at construction";
    for (int step = 0; step < kSteps; ++step) {
      randomStep(rng, model, m, log);
      failure = oracle.verify() + verifyRepairChildren(model, m, rng);
      if (log.str().find('!') != std::string::npos) failure += "a move's answer disagrees with its flips\n";
      ASSERT_EQ(failure, "") << "model " << k << "\n" << describe(model) << "steps:\n" << log.str();
    }
  }
}

}  // namespace vorlan::sum_trackers_oracle_test
