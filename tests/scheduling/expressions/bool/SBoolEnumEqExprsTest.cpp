/*
 * Checks the boolean result of an equality between two integer variables, at least one of them
 * enumerated, by narrowing one side and reading what reaches the others. The hand-made cases post
 * the equality first, then fix the result or narrow an operand, and compare with the exact domains
 * expected. The random test works the other way round: it lists all solutions before posting and
 * then requires each to be still allowed. The reading helpers take an extra enumerated pointer
 * next to the variable; null means a plain range, where every value between the bounds counts.
 */
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace senumeqtest {

SIntegerEnumVar* enumOf(SModel& m, std::vector<std::int64_t> values, bool present = true) {
  // The model leaves the presence of such a variable open, so it is fixed here unless the caller
  // asks otherwise; an open presence would let an emptied domain end as absence instead of a
  // conflict.
  SIntegerEnumVar* v = m.createEnumVarFromValues(SEnumDomain(values));
  if (present) v->setPresent();
  return v;
}

// When asEnum is given it must be the same variable as v, since the bounds are read from one and
// the holes from the other. An absent variable yields an empty list.
std::vector<std::int64_t> valuesOf(const SIntegerVar* v, const SIntegerEnumVar* asEnum) {
  std::vector<std::int64_t> out;
  if (v->isAbsent()) return out;
  for (std::int64_t k = v->getMin(); k <= v->getMax(); ++k)
    if (asEnum == nullptr || asEnum->domain().contains(k)) out.push_back(k);
  return out;
}

// A variable's state as text, for traces.
std::string stateText(const SIntegerVar* v, const SIntegerEnumVar* asEnum) {
  std::ostringstream out;
  out << (v->isPresent() ? "P" : v->isAbsent() ? "A" : "?") << "{";
  for (std::int64_t k : valuesOf(v, asEnum)) out << " " << k;
  out << " }";
  return out.str();
}

bool allows(const SIntegerVar* v, const SIntegerEnumVar* asEnum, std::optional<std::int64_t> value) {
  // No value stands for absence, which remains possible as long as the variable has not been fixed
  // as present.
  if (!value) return !v->isPresent();
  if (v->isAbsent() || *value < v->getMin() || *value > v->getMax()) return false;
  return asEnum == nullptr || asEnum->domain().contains(*value);
}

}  // namespace senumeqtest

TEST(SBoolEnumEqExprs, EnumeratedAgainstRangeCases) {
  using senumeqtest::enumOf;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 4, 7});
    SIntegerVar* y = m.createIntegerVar(false, 2, 6);
    SIntegerVar* b = m.createEqual(x, y);
    ASSERT_TRUE(stest::postExpressions(m));
    // Of 1, 4 and 7 only 4 lies in [2, 6], so equality is possible but not certain. Making it true
    // then leaves 4 as the one common value on both sides.
    EXPECT_EQ(b->getRange(), (SIntRange{0, 1}));
    b->setMin(1);
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(y->getRange(), (SIntRange{4, 4}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3, 7, 9});
    SIntegerVar* y = m.createIntegerVar(false, 2, 8);
    SIntegerVar* b = m.createEqual(y, x);  // the enumerated operand goes first either way
    ASSERT_TRUE(stest::postExpressions(m));
    b->setMin(1);
    // The values 1 and 9 fall outside [2, 8] and go. The range then shrinks to the ends of what is
    // left, [3, 7], and keeps 4 to 6 because it cannot express the gap.
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(y->getRange(), (SIntRange{3, 7}));
  }
  {
    SModel m;
    // The bounds 1 and 7 enclose [2, 6], but no enumerated value lies inside it, so the result is
    // false. Comparing bounds alone would leave it open.
    SIntegerVar* b = m.createEqual(enumOf(m, {1, 7}), m.createIntegerVar(false, 2, 6));
    ASSERT_TRUE(stest::postExpressions(m));
    EXPECT_EQ(b->getMax(), 0);
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 4, 7});
    SIntegerVar* y = m.createIntegerVar(false, 2, 9);
    SIntegerVar* b = m.createEqual(x, y);
    ASSERT_TRUE(stest::postExpressions(m));
    b->setMax(0);
    // A false result removes nothing while both sides have several values. Once y is fixed at 4,
    // that value must leave x, from the middle of its set.
    y->setRange(4, 4);
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{1, 7}));
  }
  // Removing 6 fixes x at 4, which y must then avoid. From [4, 9] the lower bound moves to 5; in
  // [2, 9] the 4 is an inner value, so the range has to stay as it is.
  for (const auto& [ylo, expected] : {std::pair<std::int64_t, SIntRange>{4, {5, 9}}, {2, {2, 9}}}) {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {4, 6});
    SIntegerVar* y = m.createIntegerVar(false, ylo, 9);
    SIntegerVar* b = m.createEqual(x, y);
    ASSERT_TRUE(stest::postExpressions(m));
    b->setMax(0);
    x->removeValue(6);
    EXPECT_EQ(y->getRange(), expected) << "y from " << ylo;
  }
}

TEST(SBoolEnumEqExprs, TwoEnumeratedCases) {
  using senumeqtest::enumOf;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3, 5});
    SIntegerEnumVar* y = enumOf(m, {3, 5, 8});
    SIntegerVar* b = m.createEqual(x, y);
    ASSERT_TRUE(stest::postExpressions(m));
    b->setMin(1);
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(y->domain().values(), (std::vector<std::int64_t>{3, 5}));
  }
  {
    SModel m;
    SIntegerVar* b = m.createEqual(enumOf(m, {1, 3}), enumOf(m, {5, 8}));
    ASSERT_TRUE(stest::postExpressions(m));
    EXPECT_EQ(b->getMax(), 0);
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3, 5});
    SIntegerEnumVar* y = enumOf(m, {3, 8});
    SIntegerVar* b = m.createEqual(x, y);
    ASSERT_TRUE(stest::postExpressions(m));
    b->setMax(0);
    // With 8 gone y is fixed at 3, and the false result then takes 3 out of x, leaving 1 and 5.
    y->removeValue(8);
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{1, 5}));
  }
}

// Soundness against exhaustive enumeration: no assignment of the operands
// and the result that satisfies the equality is ever removed, and a
// conflict is reported only when no such assignment exists.
TEST(SBoolEnumEqExprs, NeverRemovesASolution) {
  using namespace senumeqtest;
  std::mt19937 rng(20270101);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int instance = 0; instance < 3000; ++instance) {
    SModel m;
    auto makeEnum = [&]() {
      const std::int64_t lo = pick(-3, 3);
      const std::int64_t hi = lo + pick(0, 5);
      SIntegerEnumVar* v = m.createEnumVar(pick(0, 1) == 1, lo, hi);
      // Only inner values are removed, so the ends lo and hi always survive and the drawn domain
      // is never empty.
      for (std::int64_t k = lo + 1; k < hi; ++k)
        if (pick(0, 2) == 0) v->removeValue(k);
      if (pick(0, 4) == 0) v->setPresent();
      return v;
    };
    SIntegerEnumVar* x = makeEnum();
    const bool bothEnum = pick(0, 1) == 1;
    // For a range operand this stays null, and that null is what later tells valuesOf and allows
    // to count every value between the bounds.
    SIntegerEnumVar* ey = bothEnum ? makeEnum() : nullptr;
    SIntegerVar* y = ey;
    if (!bothEnum) {
      const std::int64_t lo = pick(-3, 3);
      y = m.createIntegerVar(pick(0, 1) == 1, lo, lo + pick(0, 4));
      if (pick(0, 4) == 0) y->setPresent();
    }
    SIntegerVar* b = m.createEqual(x, y);
    // The result is sometimes narrowed before posting, so the equality also has to start from an
    // already decided result.
    if (pick(0, 2) == 0) b->setMin(1);
    if (pick(0, 3) == 0) b->setMax(0);
    if (m.conflict != nullptr) continue;  // a constant answer contradicted by the draw
    // The solutions of the starting domains.
    struct Sol {
      std::optional<std::int64_t> xv, yv, bv;
    };
    // The solutions must be collected before posting, because posting narrows the very domains
    // they are read from.
    std::vector<Sol> sols;
    std::vector<std::optional<std::int64_t>> xs{std::nullopt}, ys{std::nullopt};
    for (std::int64_t v : valuesOf(x, x)) xs.push_back(v);
    for (std::int64_t v : valuesOf(y, ey)) ys.push_back(v);
    for (const auto& xv : xs)
      for (const auto& yv : ys) {
        std::optional<std::int64_t> bv;
        // The result has a value only when both operands are present; otherwise the sole matching
        // assignment has an absent result.
        if (xv && yv) bv = *xv == *yv ? 1 : 0;
        if (allows(x, x, xv) && allows(y, ey, yv) && allows(b, nullptr, bv)) sols.push_back({xv, yv, bv});
      }
    std::ostringstream trace;
    trace << "x " << stateText(x, x) << " y " << stateText(y, ey) << (bothEnum ? " (enum)" : "") << " b "
          << stateText(b, nullptr);
    SCOPED_TRACE(trace.str());
    stest::postExpressions(m);
    if (m.conflict != nullptr) {
      EXPECT_TRUE(sols.empty()) << sols.size() << " solutions remain";
      continue;
    }
    // This checks one direction only: a lost solution fails the test, while a leftover value
    // without support does not.
    for (const Sol& s : sols) {
      EXPECT_TRUE(allows(x, x, s.xv) && allows(y, ey, s.yv) && allows(b, nullptr, s.bv))
          << "solution x=" << (s.xv ? std::to_string(*s.xv) : "absent")
          << " y=" << (s.yv ? std::to_string(*s.yv) : "absent") << " removed; now x " << stateText(x, x)
          << " y " << stateText(y, ey) << " b " << stateText(b, nullptr);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace vorlan
