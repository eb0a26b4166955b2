/*
 * Exercises the bound-changing operations of FactoredDomain: how candidate bounds are rounded,
 * compared, stored or refused, and how observers hear of it. Variables are appended straight to
 * the domain's parallel vectors, an operation is run through a small dispatcher, and a recording
 * observer logs what it was told next to what the domain still held. Tables of named rows fix
 * single rules, and a seeded random run checks the general invariants across sequences of
 * operations. Expected bounds are compared exactly, because the rules name the precise double to
 * be stored. Observers attach on construction and detach on destruction, so in each test the
 * domain and the log are declared before the recorder that refers to them.
 */
#include "nonlinear/factored/model/FactoredDomain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/RoundingModeGuard.h"

namespace vorlan::FactoredDomainTest {

// Infinite ends serve both as unbounded starting bounds and as candidate values that no finite
// bound can satisfy.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Smallest positive normalized double, the bound expected when a nonzero continuous variable has
// an end pushed off 0.
constexpr double kTiny = std::numeric_limits<double>::min();

// Appends one entry to each of the four parallel vectors, which must keep equal lengths because
// the returned index is used in all of them. The bounds go in as given, with no rounding, no
// consistency check and no notification, so a test can set up any starting box.
std::uint64_t addVariable(FactoredDomain& d, double lo, double hi, bool integer, bool nonzero = false) {
  d.lowerBounds.push_back(lo);
  d.upperBounds.push_back(hi);
  d.integer.push_back(integer);
  d.nonzero.push_back(nonzero);
  return d.lowerBounds.size() - 1;
}

// Records every onTighten with the bounds the domain held at that moment.
class Recorder final : public FactoredDomain::BoundTighteningCallback {
public:
  // Pairs the bounds announced to the observer (lo, hi) with the bounds found in the domain during
  // the call (oldLo, oldHi). The tag tells several recorders sharing one log apart.
  struct Call {
    std::uint64_t v;
    double lo, hi, oldLo, oldHi;
    int tag;
  };
  // The base class constructor puts the recorder on the domain's callback list. The log is
  // borrowed, not owned, so it has to outlive the recorder.
  Recorder(FactoredDomain& d, std::vector<Call>& log, int tag)
      : FactoredDomain::BoundTighteningCallback(d), log_(&log), tag_(tag) {}
  // Reads the old bounds from the domain itself, which works only because notification comes
  // before the store. If the order were swapped, oldLo and oldHi would equal lo and hi and the
  // tests comparing them would fail.
  void onTighten(std::uint64_t v, double lo, double hi) override {
    log_->push_back({v, lo, hi, domain().lowerBounds[v], domain().upperBounds[v], tag_});
  }

private:
  std::vector<Call>* log_;
  int tag_;
};

// The random test casts the integers 0 to 3 to this type, so a new enumerator also needs a wider
// range there and a branch in apply.
enum class Op { Tighten, Lower, Upper, Restrict };

// One operation on one variable: the starting box and its flags, the call, and the expected
// outcome. For Lower and Upper only a is used, and b is filled with 0.
struct Case {
  const char* name;
  double lo0, hi0;
  bool integer, nonzero;
  Op op;
  double a, b;
  double lo, hi;  // bounds afterwards
  bool consistent;
  bool stored;  // whether the observers saw a change
};

void apply(FactoredDomain& d, Op op, std::uint64_t v, double a, double b) {
  switch (op) {
    case Op::Tighten: d.tighten(v, a, b); break;
    case Op::Lower: d.tightenLower(v, a); break;
    case Op::Upper: d.tightenUpper(v, a); break;
    case Op::Restrict: d.restrictBounds(v, a, b); break;
  }
}

// Significance is relative: on [1, 2] a rise of 1e-10 is under 1e-9 of the width and is skipped,
// yet on [0, 1] the same rise counts because the lower bound leaves 0. Crossings are relative too:
// near 1e10 the tolerance is about 1e4, so tighten settles a gap of 10, while restrictBounds
// refuses a gap above 1. In the last row the gap 1e308 - (-1e308) overflows to infinity and must
// still come out as inconsistent. Refused rows expect the starting box unchanged.
const Case kCases[] = {
    {"integer rounding with slack", 0, 10, true, false, Op::Tighten, 2.00000001, 7.99999999, 2, 8, true, true},
    {"integer rounding inward", 0, 10, true, false, Op::Tighten, 2.3, 7.7, 3, 7, true, true},
    {"nonzero lower at 0 is nothing new", 0, 5, false, true, Op::Lower, 0, 0, 0, 5, true, false},
    {"nonzero tighten to the same box", 0, 5, false, true, Op::Tighten, 0, 5, 0, 5, true, false},
    {"nonzero left with only 0", 0, 5, false, true, Op::Tighten, -1, 0, 0, 5, false, false},
    {"nonzero integer lower 0 becomes 1", -3, 3, true, true, Op::Lower, 0, 0, 1, 3, true, true},
    {"nonzero integer upper 0 becomes -1", -3, 3, true, true, Op::Upper, 0, 0, -3, -1, true, true},
    {"nonzero float lower 0 leaves 0", -3, 3, false, true, Op::Lower, 0, 0, kTiny, 3, true, true},
    {"nonzero float upper 0 leaves 0", -3, 3, false, true, Op::Upper, 0, 0, -3, -kTiny, true, true},
    {"nonzero float tighten moves both ends off 0", -3, 3, false, true, Op::Tighten, 0, 0.5, kTiny, 0.5, true,
     true},
    {"crossing within tolerance resolved to U", 0, 1, false, false, Op::Tighten, 1 + 1e-9, 2, 1, 1, true, true},
    {"crossing beyond tolerance", 0, 1, false, false, Op::Tighten, 1.1, 2, 0, 1, false, false},
    {"rise below relative threshold is skipped", 1, 2, false, false, Op::Tighten, 1 + 1e-10, 2, 1, 2, true, false},
    {"leaving 0 upwards is significant", 0, 1, false, false, Op::Tighten, 1e-10, 1, 1e-10, 1, true, true},
    {"integer binary fixed by rounding", 0, 1, true, false, Op::Tighten, 0.6, 1, 1, 1, true, true},
    {"restrict gap above 1 is inconsistent", 1e10, 1e10 + 100, false, false, Op::Restrict, 1e10 + 60, 1e10 + 50,
     1e10, 1e10 + 100, false, false},
    {"tighten resolves the same crossing", 1e10, 1e10 + 100, false, false, Op::Tighten, 1e10 + 60, 1e10 + 50,
     1e10 + 60, 1e10 + 60, true, true},
    {"integer crossing by more than 1", 0, 10, true, false, Op::Tighten, 6, 4, 0, 10, false, false},
    {"lower beyond upper within tolerance fixes at U", 0, 1, false, false, Op::Lower, 1 + 1e-9, 0, 1, 1, true,
     true},
    {"lower beyond upper", 0, 1, false, false, Op::Lower, 1.5, 0, 0, 1, false, false},
    {"upper below lower", 0, 1, false, false, Op::Upper, -0.5, 0, 0, 1, false, false},
    {"integer lower rounded up", 0, 10, true, false, Op::Lower, 3.2, 0, 4, 10, true, true},
    {"integer lower within slack is nothing new", 0, 10, true, false, Op::Lower, 1e-9, 0, 0, 10, true, false},
    {"integer upper rounded down", 0, 10, true, false, Op::Upper, 6.9, 0, 0, 6, true, true},
    {"fixed variable is left alone", 3, 3, false, false, Op::Tighten, 2, 3 - 1e-12, 3, 3, true, false},
    {"upper below relative threshold is skipped", 1, 2, false, false, Op::Upper, 2 - 1e-10, 0, 1, 2, true, false},
    {"upper reaching 0 from above is significant", -1, 1e-12, false, false, Op::Upper, 0, 0, -1, 0, true, true},
    {"restrict without observers narrows", 0, 10, false, false, Op::Restrict, 2, 3, 2, 3, true, false},
    {"restrict rounds integers", 0, 10, true, false, Op::Restrict, 2.5, 3.5, 3, 3, true, false},
    {"NaN lower changes nothing", 0, 1, false, false, Op::Lower, kNaN, 0, 0, 1, true, false},
    {"NaN upper changes nothing", 0, 1, false, false, Op::Upper, kNaN, 0, 0, 1, true, false},
    {"NaN ends of tighten keep the bounds", 0, 1, false, false, Op::Tighten, kNaN, kNaN, 0, 1, true, false},
    {"empty range from infinite ends is inconsistent", 0, 1, false, false, Op::Tighten, kInf, -kInf, 0, 1, false,
     false},
    {"infinite lower end is inconsistent", 0, 1, false, false, Op::Lower, kInf, 0, 0, 1, false, false},
    {"infinite upper end is inconsistent", 0, 1, false, false, Op::Upper, -kInf, 0, 0, 1, false, false},
    {"overflowing crossing of a free variable", -kInf, kInf, false, false, Op::Tighten, 1e308, -1e308, -kInf, kInf,
     false, false},
};

std::string describe(const Case& c) {
  std::ostringstream out;
  out.precision(17);
  out << c.name << ": [" << c.lo0 << ", " << c.hi0 << "] integer " << c.integer << " nonzero " << c.nonzero
      << " op " << static_cast<int>(c.op) << " (" << c.a << ", " << c.b << ")";
  return out.str();
}

TEST(FactoredDomainTest, BoundChangesFollowTheirRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(describe(c));
    FactoredDomain d;
    // An unrelated variable takes index 0, so the tested one has index 1. An operation that wrote
    // to the wrong index would show up in the checks on [-7, 7] at the end of the loop.
    addVariable(d, -7, 7, false);
    const std::uint64_t v = addVariable(d, c.lo0, c.hi0, c.integer, c.nonzero);
    std::vector<Recorder::Call> log;
    Recorder recorder(d, log, 0);
    apply(d, c.op, v, c.a, c.b);
    EXPECT_EQ(d.lowerBounds[v], c.lo);
    EXPECT_EQ(d.upperBounds[v], c.hi);
    EXPECT_EQ(d.consistent, c.consistent);
    // Not the same as asking whether the bounds moved: the restrict rows narrow [0, 10] to [2, 3]
    // or [3, 3] and still expect an empty log, since restrictBounds does not notify.
    EXPECT_EQ(!log.empty(), c.stored);
    if (!log.empty()) {
      // A change of both ends is announced in one call, not one per end. The assertion also guards
      // the log[0] accesses below.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].v, v);
      EXPECT_EQ(log[0].lo, c.lo);
      EXPECT_EQ(log[0].hi, c.hi);
      // The starting box must still be in the domain while the observer runs.
      EXPECT_EQ(log[0].oldLo, c.lo0);
      EXPECT_EQ(log[0].oldHi, c.hi0);
    }
    EXPECT_EQ(d.lowerBounds[0], -7);
    EXPECT_EQ(d.upperBounds[0], 7);
  }
}

// Since -0.0 == 0.0, the table above cannot see the sign of a stored zero, so signbit is checked
// here. The sign matters to later arithmetic: 1 / 0.0 is positive infinity but 1 / -0.0 is
// negative infinity.
TEST(FactoredDomainTest, WinningNegativeZeroIsStoredAsPositiveZero) {
  FactoredDomain d;
  const std::uint64_t a = addVariable(d, -1, 1, false);
  const std::uint64_t b = addVariable(d, -1, 1, false);
  const std::uint64_t c = addVariable(d, -1, 1, false);
  d.tighten(a, -0.0, 1);
  d.tightenLower(b, -0.0);
  d.restrictBounds(c, -1, -0.0);
  EXPECT_FALSE(std::signbit(d.lowerBounds[a]));
  EXPECT_FALSE(std::signbit(d.lowerBounds[b]));
  EXPECT_FALSE(std::signbit(d.upperBounds[c]));
  EXPECT_EQ(d.lowerBounds[a], 0.0);
  EXPECT_EQ(d.upperBounds[c], 0.0);
}

TEST(FactoredDomainTest, InconsistencyStaysAndOnlyRestrictStillNarrows) {
  FactoredDomain d;
  const std::uint64_t v = addVariable(d, 0, 10, false);
  const std::uint64_t w = addVariable(d, 0, 10, true);
  // The candidate lower bound 11 exceeds the upper bound 10 by far more than the tolerance of
  // about 1e-5, so the flag drops and v keeps [0, 10].
  d.tighten(v, 11, 12);
  ASSERT_FALSE(d.consistent);
  std::vector<Recorder::Call> log;
  Recorder recorder(d, log, 0);
  // Each of these three calls would be valid and significant on a consistent domain. They must be
  // ignored now, for w as well, because the flag belongs to the whole domain and not to one
  // variable.
  d.tighten(w, 2, 3);
  d.tightenLower(w, 4);
  d.tightenUpper(w, 5);
  EXPECT_EQ(d.lowerBounds[w], 0);
  EXPECT_EQ(d.upperBounds[w], 10);
  EXPECT_TRUE(log.empty());
  // Narrowing still applies after the failure, with integer rounding inward: 2.5 goes up to 3 and
  // 7.5 down to 7.
  d.restrictBounds(w, 2.5, 7.5);
  EXPECT_EQ(d.lowerBounds[w], 3);
  EXPECT_EQ(d.upperBounds[w], 7);
  EXPECT_FALSE(d.consistent);
  d.setBounds(v, 1, 2);  // a direct store does not repair the flag either
  EXPECT_FALSE(d.consistent);
  // The single entry comes from setBounds, which notifies even on an inconsistent domain. The
  // earlier restrictBounds on w left no entry.
  EXPECT_TRUE(log.size() == 1 && log[0].v == v);
}

// Covers two separate switches: useCustomTolerance widens the crossing that is accepted, and
// forceUpdates stores changes that would otherwise be too small.
TEST(FactoredDomainTest, CustomToleranceAndForcedUpdates) {
  struct Row {
    bool custom, force;
    double arg;
    bool consistent;
    double lo;
  };
  // Lower bound 1 + 1e-5 above an upper bound of 1: inconsistent with the
  // default tolerance, resolved within a custom tolerance of 1e-3.
  const Row rows[] = {{false, false, 1 + 1e-5, false, 0}, {true, false, 1 + 1e-5, true, 1},
                      {false, false, 1e-12 + 0.5, true, 0.5}, {false, true, 0.5 + 1e-12, true, 0.5 + 1e-12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "custom " << r.custom << " force " << r.force << " arg " << r.arg);
    // The constructor argument is the custom tolerance. It has no effect until useCustomTolerance
    // is set, which is why the first row still fails with 1e-3 in place.
    FactoredDomain d(1e-3);
    // The rows with an argument near 0.5 start from a lower bound of 0.5, so the rise is only
    // 1e-12. Starting from 0 would make it a large change and the force flag would make no
    // difference.
    const std::uint64_t v = addVariable(d, r.arg < 0.9 ? 0.5 : 0.0, 1, false);
    d.useCustomTolerance = r.custom;
    d.forceUpdates = r.force;
    d.tightenLower(v, r.arg);
    EXPECT_EQ(d.consistent, r.consistent);
    EXPECT_EQ(d.lowerBounds[v], r.lo);
  }
}

// Candidate bounds that leave a variable no value by less than the
// feasibility tolerance (1e-6 relative to max(1, |bound|), before integer
// rounding) are rounding noise: the variable is settled on one value that
// is feasible within the tolerance. A wider crossing, or one that leaves no
// integer (resp. nonzero) value within the tolerance, empties the domain.
TEST(FactoredDomainTest, CrossingByRoundingNoiseSettlesOnOneValue) {
  struct Row {
    const char* name;
    double lo0, hi0;
    bool integer, nonzero;
    Op op;
    double a, b;
    bool consistent;
    double value;  // both bounds afterwards when consistent
  };
  // At 1e6 the tolerance is 1e6 * 1e-6 = 1, so overshooting by 0.5 settles on 1e6 while
  // overshooting by 2 fails. For integers, 3 + 5e-7 counts as 3 instead of being rounded up to 4,
  // but 3 + 1e-5 lies outside the tolerance of about 3e-6. The window from 2.3 to 2.7 rounds to 3
  // and 2, which leaves nothing. In the last row the noise would settle on 0, the one value a
  // nonzero variable may not take.
  const Row rows[] = {
      {"float lower above the upper by 1e-7", 0, 1, false, false, Op::Lower, 1 + 1e-7, 0, true, 1},
      {"float upper below the lower by 5e-7", 2, 4, false, false, Op::Upper, 2 - 5e-7, 0, true, 2},
      {"float crossing inside the box", 0, 10, false, false, Op::Tighten, 5 + 4e-7, 5, true, 5},
      {"relative tolerance at 1e6", 0, 1e6, false, false, Op::Lower, 1e6 + 0.5, 0, true, 1e6},
      {"float crossing by 2e-6", 0, 1, false, false, Op::Lower, 1 + 2e-6, 0, false, 0},
      {"relative crossing too wide at 1e6", 0, 1e6, false, false, Op::Lower, 1e6 + 2, 0, false, 0},
      {"integer lower 3 + 5e-7 above the upper 3", 0, 3, true, false, Op::Lower, 3 + 5e-7, 0, true, 3},
      {"integer upper 2 - 5e-7 below the lower 2", 2, 6, true, false, Op::Upper, 2 - 5e-7, 0, true, 2},
      {"integer both ends noisy around 3", 0, 6, true, false, Op::Tighten, 3 + 5e-7, 3 - 3e-7, true, 3},
      {"integer noisy lower with room above", 0, 6, true, false, Op::Tighten, 3 + 5e-7, 3.4, true, 3},
      {"integer crossing just above a whole number", 0, 10, true, false, Op::Tighten, 3 + 2e-6, 3 + 1.5e-6, true,
       3},
      {"integer window without an integer", 0, 6, true, false, Op::Tighten, 2.3, 2.7, false, 0},
      {"integer crossing by 1e-5", 0, 3, true, false, Op::Lower, 3 + 1e-5, 0, false, 0},
      {"nonzero settled on 0 is empty", -1, 0, false, true, Op::Lower, 1e-7, 0, false, 0},
  };
  // The propagation tightens under upward rounding: the outcome is the
  // same under both modes.
  for (const bool upward : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << (upward ? " (upward)" : ""));
      // The guard lives until the end of the row, so the operation and its checks run under the
      // chosen mode. The table was built before any guard existed, so both passes receive
      // identical inputs.
      std::optional<RoundingModeGuard> rounding;
      if (upward) rounding.emplace(RoundingModeGuard::kUpward);
      FactoredDomain d;
      const std::uint64_t v = addVariable(d, r.lo0, r.hi0, r.integer, r.nonzero);
      // A second variable whose bounds must never move.
      addVariable(d, -1, 1, false);
      std::vector<Recorder::Call> log;
      Recorder recorder(d, log, 0);
      apply(d, r.op, v, r.a, r.b);
      EXPECT_EQ(d.consistent, r.consistent);
      if (r.consistent) {
        EXPECT_EQ(d.lowerBounds[v], r.value);
        EXPECT_EQ(d.upperBounds[v], r.value);
        // Settling moves both ends onto one value but is still announced once.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].lo, r.value);
      } else {
        // A refused crossing must leave no partial result: both ends keep their old values and no
        // observer is called.
        EXPECT_EQ(d.lowerBounds[v], r.lo0);
        EXPECT_EQ(d.upperBounds[v], r.hi0);
        EXPECT_TRUE(log.empty());
      }
      EXPECT_EQ(d.lowerBounds[1], -1.0);
      EXPECT_EQ(d.upperBounds[1], 1.0);
    }
  }
}

// The tolerance is the domain's feasibility tolerance.
TEST(FactoredDomainTest, NoiseToleranceFollowsTheFeasibilityTolerance) {
  // The crossing is 1e-5 on a bound near 1, so it is too wide for 1e-6 and acceptable for 1e-4.
  for (const double tolerance : {1e-6, 1e-4}) {
    FactoredDomain d;
    d.feasibilityTolerance = tolerance;
    const std::uint64_t v = addVariable(d, 0, 1, false);
    d.tightenLower(v, 1 + 1e-5);
    EXPECT_EQ(d.consistent, tolerance > 1e-5) << tolerance;
  }
}

// Calls the predicate directly, without storing anything, so the threshold and its exceptions can
// be tested apart from rounding and crossing.
TEST(FactoredDomainTest, SignificanceTests) {
  struct Row {
    double L, U, lo, hi;
    bool integer;
    bool expected;
  };
  // Changes of sign class and becoming fixed count however small the step, as with 0 to 1e-300. In
  // the 1e20 row neighbouring doubles are 16384 apart, so 1e20 + 1 is 1e20 again and nothing has
  // changed. NaN candidates are not significant.
  const Row rows[] = {
      {0, 1, 0, 1 - 1e-8, false, true},          // upper drops by more than 1e-9 of the width
      {0, 1, 0, 1 - 1e-12, false, false},        // too small
      {-1, 1, 0, 1, false, true},                // becomes nonnegative
      {0, 1, 1e-300, 1, false, true},            // becomes positive
      {-1, 1, -1, 0, false, true},               // becomes nonpositive
      {-1, 0, -1, -1e-300, false, true},         // becomes negative
      {1, 2, 1 + 1e-12, 2, true, true},          // integer variables always count
      {5, 5 + 1e-14, 5 + 1e-15, 5 + 1e-15, false, true},  // becomes fixed
      {1e20, 1e20 + 1e5, 1e20 + 1, 1e20 + 1e5, false, false},
      {-kInf, kInf, 0, 1, false, true},
      {0, kInf, 0, kInf, false, false},
      {0, 1, kNaN, kNaN, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "[" << r.L << ", " << r.U << "] -> [" << r.lo << ", " << r.hi << "]");
    FactoredDomain d;
    const std::uint64_t v = addVariable(d, r.L, r.U, r.integer);
    EXPECT_EQ(d.isSignificantChange(v, r.lo, r.hi), r.expected);
  }
  FactoredDomain d;
  const std::uint64_t v = addVariable(d, 0, 1, false);
  EXPECT_FALSE(d.isSignificantChange(v, 0, 1 - 1e-12));
  // Each switch is tried alone on the same step of 1e-12 that was just rejected, so the first is
  // turned off again before the second is set.
  d.useCustomTolerance = true;
  EXPECT_TRUE(d.isSignificantChange(v, 0, 1 - 1e-12));
  d.useCustomTolerance = false;
  d.forceUpdates = true;
  EXPECT_TRUE(d.isSignificantChange(v, 0, 1 - 1e-12));
}

// Order is observable through the shared log: the recorders append their tags as they are called.
TEST(FactoredDomainTest, ObserversRunInRegistrationOrderBeforeTheStore) {
  FactoredDomain d;
  const std::uint64_t v = addVariable(d, 0, 10, true);
  std::vector<Recorder::Call> log;
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int tag = 0; tag < 5; ++tag) {
    recorders.push_back(std::make_unique<Recorder>(d, log, tag));
    EXPECT_EQ(d.callbacks.size(), static_cast<std::uint32_t>(tag + 1));
  }
  // Capacity doubles when the list is full, going 1, 2, 4, 8, so the fifth observer brings it to
  // 8.
  EXPECT_EQ(d.callbacks.capacity(), 8u);
  d.tighten(v, 2.5, 6);
  ASSERT_EQ(log.size(), 5u);
  for (int tag = 0; tag < 5; ++tag) {
    EXPECT_EQ(log[tag].tag, tag);
    EXPECT_EQ(log[tag].lo, 3);
    EXPECT_EQ(log[tag].hi, 6);
    // All five recorders, including the last, must see the old box [0, 10], so the store happens
    // after the whole list has run.
    EXPECT_EQ(log[tag].oldLo, 0);
    EXPECT_EQ(log[tag].oldHi, 10);
  }
  // Destroying a recorder takes it off the list. Removing from the middle must close the gaps
  // without reordering the rest, which leaves tags 0, 2 and 4.
  recorders[1].reset();
  recorders[3].reset();
  log.clear();
  d.tightenUpper(v, 5);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].tag, 0);
  EXPECT_EQ(log[1].tag, 2);
  EXPECT_EQ(log[2].tag, 4);
  recorders.clear();
  EXPECT_EQ(d.callbacks.size(), 0u);
  // With no observers left the bound still moves to 4, and the log keeps its three entries from
  // the previous call.
  d.tightenUpper(v, 4);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(d.upperBounds[v], 4);
}

TEST(FactoredDomainTest, OneObserverStaysInPlaceAndRemovalDropsEveryOccurrence) {
  FactoredDomain d;
  addVariable(d, 0, 1, false);
  std::vector<Recorder::Call> log;
  {
    // The inner scope ends the recorder's life while the domain lives on, so the list can be
    // inspected after removal.
    Recorder only(d, log, 7);
    EXPECT_EQ(d.callbacks.capacity(), 1u);
    EXPECT_EQ(d.callbacks[0], &only);
    // Duplicates are kept, so the same observer is called twice for one change. Its destructor has
    // to remove both entries, or the list would keep a pointer to a dead object.
    d.callbacks.push(&only);  // listed twice
    EXPECT_EQ(d.callbacks.size(), 2u);
    EXPECT_EQ(d.callbacks.capacity(), 2u);
    EXPECT_EQ(d.callbacks[0], &only);
    EXPECT_EQ(d.callbacks[1], &only);
    d.tighten(0, 0.5, 1);
    EXPECT_EQ(log.size(), 2u);
  }
  EXPECT_EQ(d.callbacks.size(), 0u);
}

// The growth rule is a static function, so its limit can be tested without allocating a huge list.
// Doubling 2^30 gives 2^31, which still fits in 32 bits, while doubling 2^31 does not and must
// throw.
TEST(FactoredDomainTest, FullObserverListReportsMaximumLength) {
  EXPECT_EQ(FactoredDomain::CallbackList::grownCapacity(1), 2u);
  EXPECT_EQ(FactoredDomain::CallbackList::grownCapacity(1u << 30), 1u << 31);
  for (std::uint32_t capacity : {0x80000000u, 0xffffffffu}) {
    try {
      (void)FactoredDomain::CallbackList::grownCapacity(capacity);
      // Reached only if no exception was thrown. Without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error for capacity " << capacity;
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Maximum length reached");
    }
  }
}

// Observers hold a reference to their own domain, so a copy must not inherit them: they would be
// told about changes in b while reading the bounds of a.
TEST(FactoredDomainTest, CopiedStateLeavesTheObserversBehind) {
  FactoredDomain a(1e-4);
  addVariable(a, -2, 3, true, true);
  a.objectiveLowerBound = -5;
  a.objectiveUpperBound = 9;
  a.useCustomTolerance = true;
  a.forceUpdates = true;
  a.minRelativeChange = 1e-6;
  a.consistent = false;
  std::vector<Recorder::Call> log;
  Recorder recorder(a, log, 0);
  FactoredDomain b;
  b.copyStateFrom(a);
  EXPECT_EQ(b.lowerBounds, a.lowerBounds);
  EXPECT_EQ(b.upperBounds, a.upperBounds);
  EXPECT_EQ(b.integer, a.integer);
  EXPECT_EQ(b.nonzero, a.nonzero);
  EXPECT_EQ(b.objectiveLowerBound, -5);
  EXPECT_EQ(b.objectiveUpperBound, 9);
  EXPECT_TRUE(b.useCustomTolerance);
  EXPECT_TRUE(b.forceUpdates);
  EXPECT_EQ(b.minRelativeChange, 1e-6);
  // The target was default constructed, so 1e-4 can only have come from the source's constructor
  // argument.
  EXPECT_EQ(b.customTolerance, 1e-4);
  EXPECT_FALSE(b.consistent);
  EXPECT_EQ(b.callbacks.size(), 0u);
  EXPECT_EQ(a.callbacks.size(), 1u);
}

TEST(FactoredDomainTest, BinaryMeansIntegerWithBoundsExactlyZeroAndOne) {
  FactoredDomain d;
  const std::uint64_t a = addVariable(d, 0, 1, true);
  const std::uint64_t b = addVariable(d, 0, 1, false);
  const std::uint64_t c = addVariable(d, 0, 2, true);
  // Negative zero compares equal to 0, so this variable counts as binary too.
  const std::uint64_t e = addVariable(d, -0.0, 1, true);
  EXPECT_TRUE(d.isBinary(a));
  EXPECT_FALSE(d.isBinary(b));
  EXPECT_FALSE(d.isBinary(c));
  EXPECT_TRUE(d.isBinary(e));
  // The answer follows the current bounds and is not fixed at creation: 1.3 rounds down to 1,
  // which turns [0, 2] into [0, 1].
  d.tightenUpper(c, 1.3);
  EXPECT_TRUE(d.isBinary(c));
}

// Random operation sequences: bounds only shrink, are never stored crossed,
// integer bounds stay integral, a nonzero variable never gets 0 as an end,
// observers see the old bounds, and nothing moves once inconsistent.
TEST(FactoredDomainTest, RandomSequencesKeepTheInvariants) {
  // The fixed seed makes a failing sequence repeatable with the same standard library. The
  // distributions may give different values in another one.
  std::mt19937_64 rng(20261220);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_real_distribution<double> real(-12.0, 12.0);
  for (int round = 0; round < 300; ++round) {
    FactoredDomain d;
    std::ostringstream trace;
    trace.precision(17);
    // Taking the round modulo 2 and 3 covers all four combinations of the two flags, with both set
    // in every sixth round.
    const bool integer = round % 2 == 0;
    const bool nonzero = round % 3 == 0;
    const std::uint64_t v = addVariable(d, -10, 10, integer, nonzero);
    trace << "variable integer " << integer << " nonzero " << nonzero << " [-10, 10]";
    std::vector<Recorder::Call> log;
    Recorder recorder(d, log, 0);
    for (int step = 0; step < 12; ++step) {
      const Op op = static_cast<Op>(pick(rng));
      double a = real(rng), b = real(rng);
      // Every fourth step puts b within about 1.2e-8 of a, on either side. Independent draws would
      // hardly ever produce such near-empty or barely crossed ranges.
      if (step % 4 == 0) b = a + real(rng) * 1e-9;
      // About a quarter of the crossed pairs stay crossed, so the inconsistent path is tested
      // without ending most sequences at once.
      if (a > b && pick(rng) != 0) std::swap(a, b);
      trace << "; op " << static_cast<int>(op) << " (" << a << ", " << b << ")";
      const double L = d.lowerBounds[v], U = d.upperBounds[v];
      const bool wasConsistent = d.consistent;
      const std::size_t calls = log.size();
      apply(d, op, v, a, b);
      // Carries the whole history of the round, because a failure may depend on earlier steps and
      // not only on the last operation.
      SCOPED_TRACE(trace.str());
      const double lo = d.lowerBounds[v], hi = d.upperBounds[v];
      ASSERT_LE(lo, hi);
      ASSERT_GE(lo, L);
      ASSERT_LE(hi, U);
      if (integer) {
        ASSERT_EQ(lo, std::floor(lo));
        ASSERT_EQ(hi, std::floor(hi));
      }
      // Holds from the start, since the box begins at [-10, 10]. Only the ends are checked: 0 may
      // still lie inside the box.
      if (nonzero) {
        ASSERT_NE(lo, 0.0);
        ASSERT_NE(hi, 0.0);
      }
      if (!wasConsistent) {
        ASSERT_FALSE(d.consistent);
        // restrictBounds is exempt because it goes on narrowing after a failure. The other three
        // must leave the box exactly as it was.
        if (op != Op::Restrict) {
          ASSERT_TRUE(lo == L && hi == U);
        }
      }
      if (log.size() > calls) {
        // One operation gives at most one notification, and the announced bounds must be exactly
        // those stored afterwards.
        ASSERT_EQ(log.size(), calls + 1);
        ASSERT_EQ(log.back().oldLo, L);
        ASSERT_EQ(log.back().oldHi, U);
        ASSERT_EQ(log.back().lo, lo);
        ASSERT_EQ(log.back().hi, hi);
      } else if (op != Op::Restrict) {
        // No notification means no change, which lets observers rely on hearing of every move made
        // by the tighten operations. restrictBounds is left out because it moves bounds silently.
        ASSERT_TRUE(lo == L && hi == U);
      }
    }
  }
}

}  // namespace vorlan::FactoredDomainTest
