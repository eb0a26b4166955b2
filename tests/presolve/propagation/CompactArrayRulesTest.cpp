/*
 * Checks how the bounds of a sum, min, max, and or or over compact arrays narrow the interval
 * decision that selects the positions. Each test builds one aggregate node with build, runs
 * propagateOperandBounds under downward rounding, then reads the interval's domain, which the rule
 * changes in place. A table gives exact results, a listener test checks what is announced, and a
 * random test compares the rule with plain enumeration. The enumeration checks that no valid
 * interval is lost, not that the narrowing is as tight as possible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace compact_array_rules_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The bounds are reversed, so the range holds no value.
constexpr DoubleInterval kEmpty{1, -1};
// These ranges are of the interval's void_ value: 0 means present and 1 means absent, so [0, 1]
// leaves both open.
constexpr DoubleInterval kMaybeAbsent{0, 1};
constexpr DoubleInterval kPresent{0, 0};
constexpr auto kConsistent = PropagationResult::Consistent;
constexpr auto kInfeasible = PropagationResult::Infeasible;

using Elements = std::vector<std::int64_t>;
// The total is 18. The 2s are at positions 0 .. 2, the 0s at 3 and 4, and the 4s at 5 .. 7; the
// expected starts and ends below follow from this layout.
const Elements kSample = {2, 2, 2, 0, 0, 4, 4, 4};

// An aggregate of `kind` over an interval decision and one compact array per
// entry of `arrays`; the interval's record before and after.
struct Case {
  const char* name;
  NodeKind kind;
  DoubleInterval node;
  std::vector<Elements> arrays;
  DoubleInterval start, end, presence;
  PropagationResult result;
  DoubleInterval startAfter, endAfter, presenceAfter;
  bool failable = false;
};

struct Built {
  PDag dag;
  PNode node;
  PNode interval;
  IntervalDomain* domain = nullptr;
};

// Fills b from c, applying the interval's ranges first and the aggregate's bounds last. It uses
// fatal assertions, which leave this function but not its caller, so a caller has to check
// HasFatalFailure before it uses b.domain.
void build(const Case& c, Built& b) {
  const bool logical = c.kind == kind::kCompactArrayAnd || c.kind == kind::kCompactArrayOr;
  const SubValueType sub = logical ? subvalue::kBool : subvalue::kInt;
  b.interval = b.dag.addNode(kind::kInterval, subvalue::kInt);
  b.domain = dynamic_cast<IntervalDomain*>(b.interval.domain());
  ASSERT_NE(b.domain, nullptr);
  b.domain->restrictStart(b.interval, c.start);
  b.domain->restrictEnd(b.interval, c.end);
  // Just kPresent is acted on; another presence range leaves the domain as it was created.
  if (c.presence == kPresent) b.domain->requirePresent(b.interval);
  b.node = b.dag.addNode(c.kind, sub);
  b.node.addOperand(b.interval);
  b.node.addOperand(b.dag.addIntConstant(0));
  for (const Elements& elements : c.arrays) {
    const PNode array = b.dag.addNode(kind::kCompactArray, sub);
    auto* data = dynamic_cast<CompactArrayDataSet<std::int64_t>*>(array.dataSet());
    ASSERT_NE(data, nullptr);
    // Each element becomes a step of length one, so equal neighbours such as 2 2 2 are appended as
    // three steps.
    for (const std::int64_t v : elements) data->array.appendStep(1, v);
    array.setFailable(false);
    b.node.addOperand(array);
  }
  b.node.setFailable(c.failable);
  b.node.setBounds(c.node);
}

void expectRange(DoubleInterval got, DoubleInterval expected, const std::string& what) {
  EXPECT_EQ(doubleIntervalText(got), doubleIntervalText(expected)) << what;
}

TEST(CompactArrayRulesTest, AggregateBoundsNarrowTheIntervalsStartAndEnd) {
  // In the first case the latest start is 6, because [6, 8) sums to 8 while [7, 8) gives just 4.
  // Min in [3, 4] can cover only positions 5 .. 7, hence starts 5 .. 7 and ends 6 .. 8; a second
  // array with a 4 at position 0 widens this to starts 0 .. 7 and ends 1 .. 8. An and fixed to 1
  // narrows nothing, since an absent or empty interval also gives 1.
  const Case cases[] = {
      // 2 2 2 0 0 4 4 4: a sum of 7 needs 2 + 2 + 2 + 0 + 0 + 4 at least.
      {"sum reaches its lower bound", kind::kCompactArraySum, {7, kInf}, {kSample}, {0, 8}, {0, 8}, kMaybeAbsent,
       kConsistent, {0, 6}, {6, 8}, kPresent},
      {"sum excluding 0 forces a covered position", kind::kCompactArraySum, {1, 3}, {kSample}, {0, 2}, {0, 3},
       kMaybeAbsent, kConsistent, {0, 2}, {1, 3}, kPresent},
      {"sum whose bounds hold 0 leaves a maybe-empty interval", kind::kCompactArraySum, {0, 3}, {kSample}, {0, 2},
       {0, 8}, kMaybeAbsent, kConsistent, {0, 2}, {0, 8}, kMaybeAbsent},
      {"sum over negative elements stays within the positions", kind::kCompactArraySum, {5, kInf}, {{3, -1, 3, 3}},
       {0, 10}, {0, 10}, kPresent, kConsistent, {0, 3}, {1, 4}, kPresent},
      {"min in [3, 4] keeps to the 4s", kind::kCompactArrayMin, {3, 4}, {kSample}, {0, 8}, {0, 8}, kMaybeAbsent,
       kConsistent, {5, 7}, {6, 8}, kPresent},
      {"min over two arrays takes the hull", kind::kCompactArrayMin, {3, 4}, {kSample, {4, 0, 0}}, {0, 8}, {0, 8},
       kMaybeAbsent, kConsistent, {0, 7}, {1, 8}, kPresent},
      {"or fixed to 1 must reach a 1", kind::kCompactArrayOr, {1, 1}, {{0, 0, 1, 1, 0}}, {0, 5}, {0, 5}, kMaybeAbsent,
       kConsistent, {0, 3}, {3, 5}, kPresent},
      {"and fixed to 1 over a maybe-absent interval", kind::kCompactArrayAnd, {1, 1}, {{1, 1, 0, 1}}, {0, 3}, {0, 4},
       kMaybeAbsent, kConsistent, {0, 3}, {0, 4}, kMaybeAbsent},
      {"max above every element", kind::kCompactArrayMax, {5, 9}, {kSample}, {0, 8}, {0, 8}, kMaybeAbsent,
       kInfeasible, kEmpty, kEmpty, kEmpty},
      {"interval past every array", kind::kCompactArraySum, {1, kInf}, {kSample, {1, 1}}, {10, 20}, {11, 30},
       kPresent, kInfeasible, kEmpty, kEmpty, kEmpty},
      {"failable aggregate", kind::kCompactArraySum, {7, kInf}, {kSample}, {0, 8}, {0, 8}, kMaybeAbsent, kConsistent,
       {0, 8}, {0, 8}, kMaybeAbsent, true},
      {"empty aggregate bounds", kind::kCompactArraySum, kEmpty, {kSample}, {0, 8}, {0, 8}, kMaybeAbsent, kInfeasible,
       {0, 8}, {0, 8}, kMaybeAbsent},
  };
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    build(c, b);
    // After a failed assertion in build the domain pointer may still be null, so the test stops
    // here.
    if (HasFatalFailure()) return;
    EXPECT_EQ(b.node.propagateOperandBounds(), c.result);
    const IntervalBounds& r = b.domain->bounds();
    expectRange(r.start, c.startAfter, "start");
    expectRange(r.end, c.endAfter, "end");
    expectRange(r.void_, c.presenceAfter, "void");
    // Empty aggregate bounds are reported as infeasible without touching the interval; the other
    // infeasible cases empty its domain.
    EXPECT_EQ(b.domain->isEmpty(), c.result == kInfeasible && c.node != kEmpty);
  }
}

TEST(CompactArrayRulesTest, EveryNarrowingTellsTheIntervalsListeners) {
  // Keeps one entry per call, so both the order and the repeats of the notifications can be
  // compared.
  struct CountingListener final : PDomainListener {
    void onDomainChanged(PNode node) override { nodes.push_back(node.index); }
    std::vector<std::uint32_t> nodes;
  };
  Built b;
  build({"sum", kind::kCompactArraySum, {18, kInf}, {kSample}, {0, 8}, {0, 8}, kPresent, kConsistent, {}, {}, {}},
        b);
  CountingListener listener;
  // The listener is added after build, so the restrictions made while building are not recorded.
  b.domain->manager().addListener(&listener);
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  EXPECT_EQ(b.node.propagateOperandBounds(), kConsistent);
  // The whole array is needed: start 0, end 8.
  expectRange(b.domain->bounds().start, {0, 0}, "start");
  expectRange(b.domain->bounds().end, {8, 8}, "end");
  // The count (the interval must cover a position), the start, the end.
  const std::uint32_t i = b.interval.index;
  EXPECT_EQ(listener.nodes, (std::vector<std::uint32_t>{i, i, i}));
  listener.nodes.clear();
  // A second run finds the ranges already as narrow as the rule makes them, so it must stay
  // silent; a notification without a change would make listeners work for nothing.
  EXPECT_EQ(b.node.propagateOperandBounds(), kConsistent);
  EXPECT_TRUE(listener.nodes.empty());
  // The listener is a local destroyed before b, so the manager must not keep its address.
  b.domain->manager().removeListener(&listener);
}


// The aggregate's value over an interval, from the meaning of the kinds:
// nothing when the interval reads outside the array; the empty-range value
// (NaN for min and max) for an absent or empty interval.
std::optional<double> evaluate(NodeKind k, const Elements& a, bool present, std::int64_t s, std::int64_t e) {
  const std::int64_t n = static_cast<std::int64_t>(a.size());
  // A present interval has a value only if 0 <= s <= e <= n.
  if (present && (s < 0 || e > n || s > e)) return std::nullopt;
  const bool none = !present || s == e;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  switch (k) {
    case kind::kCompactArraySum: {
      double sum = 0;
      for (std::int64_t i = s; !none && i < e; ++i) sum += static_cast<double>(a[static_cast<std::size_t>(i)]);
      return sum;
    }
    case kind::kCompactArrayMin:
    case kind::kCompactArrayAnd: {
      if (none) return k == kind::kCompactArrayAnd ? 1 : nan;
      // The early return for none keeps the range non-empty here; min_element over an empty range
      // would return its end, which must not be dereferenced.
      return static_cast<double>(*std::min_element(a.begin() + s, a.begin() + e));
    }
    default: {
      if (none) return k == kind::kCompactArrayOr ? 0 : nan;
      return static_cast<double>(*std::max_element(a.begin() + s, a.begin() + e));
    }
  }
}

// For an absent interval just void_ is looked at, since its start, end and length carry no
// meaning. A present one must also fit the length range, which the domain keeps beside the two
// ends.
bool admits(const IntervalBounds& r, bool present, std::int64_t s, std::int64_t e) {
  if (!present) return r.void_.contains(1);
  const auto sd = static_cast<double>(s), ed = static_cast<double>(e);
  return r.void_.contains(0) && r.start.contains(sd) && r.end.contains(ed) && r.length.contains(ed - sd);
}

TEST(CompactArrayRulesTest, NoIntervalWithAValueInTheBoundsIsLost) {
  const NodeKind kinds[] = {kind::kCompactArraySum, kind::kCompactArrayMin, kind::kCompactArrayMax,
                            kind::kCompactArrayAnd, kind::kCompactArrayOr};
  // The fixed seed makes a failing round repeatable.
  std::mt19937_64 random(4242);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  for (int round = 0; round < 3000; ++round) {
    const NodeKind k = kinds[round % 5];
    const bool logical = k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr;
    Elements elements(static_cast<std::size_t>(pick(0, 6)));
    // A sum gets negative elements in one round out of three, so both the monotone case and the
    // general one are tried; the logical kinds draw 0 or 1 whatever this says.
    const bool negatives = k != kind::kCompactArraySum || round % 3 == 0;
    for (auto& v : elements) v = logical ? pick(0, 1) : pick(negatives ? -2 : 0, 3);
    const std::int64_t n = static_cast<std::int64_t>(elements.size());
    // Starts and ends may begin at -1 or n + 1, so some ranges stick out of the array or miss it
    // entirely.
    const double startLo = static_cast<double>(pick(-1, n + 1));
    const double endLo = static_cast<double>(pick(-1, n + 1));
    const double nodeLo = logical ? static_cast<double>(pick(0, 1)) : static_cast<double>(pick(-3, 8));
    // The upper bound is never below the lower one. A logical node thus gets [0, 0], [0, 1] or [1,
    // 1], and the other kinds get no upper limit about once in six.
    const double nodeHi = logical ? std::max(nodeLo, static_cast<double>(pick(0, 1)))
                          : pick(0, 5) == 0 ? kInf
                                            : nodeLo + static_cast<double>(pick(0, 6));
    // The expected result and the after ranges are fillers that this test does not read.
    const Case c{"random", k, {nodeLo, nodeHi}, {elements}, {startLo, startLo + static_cast<double>(pick(0, 4))},
                 {endLo, endLo + static_cast<double>(pick(0, 4))}, pick(0, 2) == 0 ? kPresent : kMaybeAbsent,
                 kConsistent, {}, {}, {}};
    Built b;
    build(c, b);
    ASSERT_FALSE(HasFatalFailure());
    // This has to be a copy, because propagation narrows the record in place; after, below, refers
    // to the live record.
    const IntervalBounds before = b.domain->bounds();
    std::ostringstream instance;
    instance << b.node.toString() << " elements";
    for (const std::int64_t v : elements) instance << " " << v;
    instance << ", interval { " << before.toString() << " }";

    const PropagationResult result = b.node.propagateOperandBounds();
    const IntervalBounds& after = b.domain->bounds();
    bool anySatisfies = false;
    // evaluate gives no value for a present interval outside 0 .. n, so -2 .. n + 3 covers each
    // one that has a value, with a margin on both sides.
    for (std::int64_t s = -2; s <= n + 3; ++s) {
      for (std::int64_t e = -2; e <= n + 3; ++e) {
        for (const bool present : {true, false}) {
          if (!present && (s != 0 || e != 0)) continue;  // one absent value
          if (!admits(before, present, s, e)) continue;
          const std::optional<double> v = evaluate(k, elements, present, s, e);
          if (!v || !c.node.contains(*v)) continue;
          anySatisfies = true;
          ASSERT_TRUE(admits(after, present, s, e))
              << instance.str() << ": " << (present ? "" : "absent ") << "[" << s << ", " << e << ") of value " << *v
              << " lost, now { " << after.toString() << " }";
        }
      }
    }
    // An infeasible answer claims that nothing fits, so one satisfying interval disproves it. A
    // consistent answer with nothing satisfying is accepted, as the rule may be weaker than the
    // enumeration.
    if (result == kInfeasible) {
      ASSERT_FALSE(anySatisfies) << instance.str();
    }
  }
}

}  // namespace
}  // namespace vorlan
