/*
 * Checks how element expressions propagate, a result read from a constant array or from a constant
 * matrix at variable positions, by comparing them with brute-force enumeration and with
 * hand-computed cases. The random runners keep a plain copy of each domain beside the solver's
 * variables, and makeIndex, narrowIndex and narrowResult apply the same change to both sides.
 * After posting and after each narrowing, the feasible assignments are enumerated from the plain
 * copies, and the expectation helpers compare the variables with that support. Containment shows
 * that no solution was lost; equality also shows that nothing without support was kept. The rule
 * behind all the numbers is that an absent index, or one outside the array, pairs with an absent
 * result, while a valid position needs a present result equal to its entry.
 */
#include "scheduling/expressions/integer/SElementExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace selementtest {

// What an index may still be: its values and its presence.
struct IndexDomain {
  bool canBePresent = true;
  bool canBeAbsent = true;
  // Meaningful only while canBePresent holds: narrowIndex leaves the values in place when it makes
  // the index absent, so readers test the flag first.
  std::set<std::int64_t> values;

  // An optional index over 1 to 3 prints as "opt {1 2 3 }"; one that can no longer be present
  // starts with "!present".
  std::string text() const {
    std::ostringstream out;
    out << (canBePresent ? "" : "!present ") << (canBeAbsent ? "opt " : "") << "{";
    for (std::int64_t v : values) out << v << " ";
    out << "}";
    return out.str();
  }
};

// What the result may still be.
template <class T>
struct ResultDomain {
  bool canBePresent = true;
  bool canBeAbsent = true;
  // Wide enough to admit every finite entry used here, so a fresh domain restricts nothing until
  // narrowResult tightens it.
  T lo = -std::numeric_limits<T>::max();
  T hi = std::numeric_limits<T>::max();

  // Both comparisons are false for a NaN, so a NaN entry is never admitted, whatever the bounds
  // are.
  bool admits(T v) const { return canBePresent && lo <= v && v <= hi; }
};

// The projection of the feasible assignments.
template <class T>
struct ElementSupport {
  std::set<std::int64_t> indexValues;
  bool indexAbsent = false;
  bool resultPresent = false;
  bool resultAbsent = false;
  // Starts as a crossed interval, lo above hi, so that the first admitted value sets both ends
  // through min and max. The two ends mean something only once resultPresent is set.
  T lo = std::numeric_limits<T>::max();
  T hi = -std::numeric_limits<T>::max();

  // In a feasible assignment the result is either present or absent, so neither flag being set
  // means that there is no solution.
  bool empty() const { return !resultPresent && !resultAbsent; }
};

// Reads a solver variable into the form used by the enumeration, so the two can be compared
// directly.
IndexDomain indexDomainOf(const SIntegerVar* v) {
  IndexDomain d;
  // A variable whose minimum has passed its maximum counts as unable to be present, even when it
  // is not marked absent.
  d.canBePresent = !v->isAbsent() && v->getMin() <= v->getMax();
  d.canBeAbsent = !v->isPresent();
  // The value set stays empty here, so two absent indexes compare equal whatever bounds they still
  // carry.
  if (!d.canBePresent) return d;
  if (v->kind() == SIntegerKind::Enumerated) {
    // An enumerated domain can have holes, so its values are copied one by one; the range branch
    // below lists the whole interval instead.
    for (std::int64_t x : static_cast<const SIntegerEnumVar*>(v)->domain().values()) d.values.insert(x);
  } else {
    for (std::int64_t x = v->getMin(); x <= v->getMax(); ++x) d.values.insert(x);
  }
  return d;
}

// The index values an assignment of a single element can take: each value
// (present) and absence; entry(v) answers whether v is a valid position and
// its entry.
template <class T, class Entry>
ElementSupport<T> enumerateElement(const IndexDomain& index, const ResultDomain<T>& result, Entry entry) {
  ElementSupport<T> s;
  // An absent index forces an absent result, so this pair is feasible only when both sides may be
  // absent.
  if (index.canBeAbsent && result.canBeAbsent) {
    s.indexAbsent = true;
    s.resultAbsent = true;
  }
  if (!index.canBePresent) return s;
  for (std::int64_t v : index.values) {
    T value{};
    // A present index outside the array still needs an absent result. With 4 entries, index value
    // 5 is supported exactly when the result may be absent.
    if (!entry(v, value)) {
      if (!result.canBeAbsent) continue;
      s.indexValues.insert(v);
      s.resultAbsent = true;
      continue;
    }
    // At a valid position the result must be present and equal to the entry. An entry outside the
    // bounds, or a result that can no longer be present, therefore removes the position even if
    // the result may be absent.
    if (!result.admits(value)) continue;
    s.indexValues.insert(v);
    s.resultPresent = true;
    s.lo = std::min(s.lo, value);
    s.hi = std::max(s.hi, value);
  }
  return s;
}

// The propagated index holds the support; with exact, they are equal.
void expectIndexCovers(const SIntegerVar* index, const std::set<std::int64_t>& values, bool canAbsent, bool exact,
                       const std::string& where) {
  // An index that became absent reads back with no values, so the loop reports each supported
  // value as lost.
  const IndexDomain d = indexDomainOf(index);
  for (std::int64_t v : values) EXPECT_TRUE(d.values.count(v) == 1) << where << ": index lost value " << v;
  if (!values.empty()) { EXPECT_TRUE(d.canBePresent) << where; }
  if (canAbsent) { EXPECT_TRUE(d.canBeAbsent) << where << ": index made present"; }
  // Containment is all that a range index or lazy mode promises; the equality checks below would
  // fail there on values that are kept without support.
  if (!exact) return;
  EXPECT_EQ(d.values, values) << where << ": index values " << d.text();
  EXPECT_EQ(d.canBeAbsent, canAbsent) << where;
}

// Only the presence and the two ends of the result are compared, not the values between them.
// Supported entries 1 and 5 ask for a range covering 1 to 5, or equal to it when exact, and say
// nothing about 3.
template <class V, class T>
void expectResultCovers(const V* r, const ElementSupport<T>& s, bool exact, const std::string& where) {
  if (s.resultPresent) {
    EXPECT_FALSE(r->isAbsent()) << where << ": result made absent";
    EXPECT_LE(r->getMin(), s.lo) << where;
    EXPECT_GE(r->getMax(), s.hi) << where;
  }
  if (s.resultAbsent) { EXPECT_FALSE(r->isPresent()) << where << ": result made present"; }
  if (!exact) return;
  // Not absent means the result may still be present, and not present means it may still be
  // absent. Both hold while its presence is undecided, so each is matched with its own flag.
  EXPECT_EQ(!r->isAbsent(), s.resultPresent) << where;
  EXPECT_EQ(!r->isPresent(), s.resultAbsent) << where;
  if (s.resultPresent) {
    EXPECT_EQ(r->getMin(), s.lo) << where;
    EXPECT_EQ(r->getMax(), s.hi) << where;
  }
}

// An index over a random part of [lo, hi]: an enumerated variable with
// holes, or a range variable; optional one time in two.
SIntegerVar* makeIndex(SModel& model, std::mt19937& rng, bool enumerated, std::int64_t lo, std::int64_t hi,
                       IndexDomain& d, std::ostringstream& log) {
  // The draws depend only on the generator and the arguments, so two equal generators give two
  // equal indexes; the comparison of array and matrix relies on this. The two ends may coincide,
  // which gives an index with a single value.
  std::uniform_int_distribution<std::int64_t> pick(lo, hi);
  std::int64_t a = pick(rng), b = pick(rng);
  if (b < a) std::swap(a, b);
  const bool optional = rng() % 2 == 0;
  d = IndexDomain{};
  d.canBeAbsent = optional;
  SIntegerVar* index = nullptr;
  if (enumerated) {
    SIntegerEnumVar* e = model.createEnumVar(optional, a, b);
    for (std::int64_t v = a; v <= b; ++v) {
      // The first value is never removed, so the domain cannot become empty here and its minimum
      // stays at a. The maximum may end up below b.
      if (v != a && rng() % 3 == 0) {
        e->removeValue(v);
      } else {
        d.values.insert(v);
      }
    }
    index = e;
  } else {
    index = model.createIntegerVar(optional, a, b);
    for (std::int64_t v = a; v <= b; ++v) d.values.insert(v);
  }
  log << " index " << (enumerated ? "enum " : "range ") << d.text();
  return index;
}

// A random narrowing of an index; the same narrowing goes into d.
void narrowIndex(std::mt19937& rng, SIntegerVar* index, IndexDomain& d, std::ostringstream& log) {
  // A kind whose guard fails falls through to a bound change: even kinds raise the minimum, odd
  // kinds lower the maximum. Kind 2 on a range index thus becomes a new minimum, since a range
  // cannot lose an inner value. Here d records the test's own changes only, not what propagation
  // removed, which keeps the enumeration independent of the solver.
  const int kind = static_cast<int>(rng() % 5);
  if (kind == 0 && !index->isPresent()) {
    log << " | index absent";
    d.canBePresent = false;
    index->setAbsent();
    return;
  }
  if (kind == 1 && !index->isAbsent()) {
    log << " | index present";
    d.canBeAbsent = false;
    index->setPresent();
    return;
  }
  // Nothing is left to narrow, and the distribution below requires a lower bound that is not above
  // its upper bound.
  if (index->isAbsent() || index->getMax() < index->getMin()) return;
  // The value comes from the variable's current range, so a new minimum keeps the old maximum and
  // a new maximum keeps the old minimum. Only a removal can take the last value; one that hits a
  // hole changes nothing.
  std::uniform_int_distribution<std::int64_t> pick(index->getMin(), index->getMax());
  const std::int64_t v = pick(rng);
  if (kind == 2 && index->kind() == SIntegerKind::Enumerated) {
    log << " | index remove " << v;
    d.values.erase(v);
    static_cast<SIntegerEnumVar*>(index)->removeValue(v);
  } else if (kind % 2 == 0) {
    log << " | index min " << v;
    // lower_bound keeps v itself and erases what is below it; upper_bound does the same for the
    // values above v in the other branch.
    d.values.erase(d.values.begin(), d.values.lower_bound(v));
    index->setMin(v);
  } else {
    log << " | index max " << v;
    d.values.erase(d.values.upper_bound(v), d.values.end());
    index->setMax(v);
  }
  // Without values only absence remains, if the index is optional; otherwise the next enumeration
  // finds no support and a conflict is acceptable.
  if (d.values.empty()) d.canBePresent = false;
}

// Follows the scheme of narrowIndex, with kinds that fail their guard falling through to a bound
// change. There is no early return for an absent result, so its bounds can still be moved, which
// leaves the support unchanged.
template <class V, class T>
void narrowResult(std::mt19937& rng, V* r, ResultDomain<T>& d, std::ostringstream& log) {
  const int kind = static_cast<int>(rng() % 5);
  if (kind == 0 && !r->isPresent()) {
    log << " | result absent";
    d.canBePresent = false;
    r->setAbsent();
    return;
  }
  if (kind == 1 && !r->isAbsent()) {
    log << " | result present";
    d.canBeAbsent = false;
    r->setPresent();
    return;
  }
  // Bounds run from -5 to 5 while the entries run from -4 to 4, so a minimum of 5 or a maximum of
  // -5 excludes each entry. The cast to int comes before the subtraction because the generator
  // returns an unsigned number, which would wrap below zero.
  const T v = static_cast<T>(static_cast<int>(rng() % 11) - 5);
  if (kind % 2 == 0) {
    log << " | result min " << v;
    // A bound weaker than the current one must not widen the domain, hence the max here and the
    // min in the other branch.
    d.lo = std::max(d.lo, v);
    r->setMin(v);
  } else {
    log << " | result max " << v;
    d.hi = std::min(d.hi, v);
    r->setMax(v);
  }
}

// Entries take nine values, -4 to 4, so even short arrays often repeat their extremes. For doubles
// about one entry in eight is a NaN, a valid position that can support nothing.
template <class T>
std::vector<T> randomEntries(std::mt19937& rng, std::size_t n) {
  std::vector<T> entries;
  for (std::size_t k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<T, double>) {
      if (rng() % 8 == 0) {
        entries.push_back(std::numeric_limits<double>::quiet_NaN());
        continue;
      }
    }
    entries.push_back(static_cast<T>(static_cast<int>(rng() % 9) - 4));
  }
  return entries;
}

// A snapshot of the index and result domains, for restore checks.
template <class V>
struct Snapshot {
  IndexDomain index;
  bool present;
  bool absent;
  double lo;
  double hi;
  // Bounds are compared only for a result that is not absent, since those of an absent one carry
  // no meaning. The support positions kept by the expression are not part of the comparison.
  friend bool operator==(const Snapshot& a, const Snapshot& b) {
    return a.index.values == b.index.values && a.index.canBePresent == b.index.canBePresent &&
           a.index.canBeAbsent == b.index.canBeAbsent && a.present == b.present && a.absent == b.absent &&
           (a.absent || (a.lo == b.lo && a.hi == b.hi));
  }
};

template <class V>
Snapshot<V> snapshotOf(const SIntegerVar* index, const V* r) {
  return Snapshot<V>{indexDomainOf(index), r->isPresent(), r->isAbsent(), static_cast<double>(r->getMin()),
                     static_cast<double>(r->getMax())};
}

// Random element instances over a constant array of T: the propagated
// domains hold the enumerated support after posting and after each
// narrowing, equal it for an enumerated integer index, and a restore brings
// back the saved fix-point.
template <class T>
void runArrayOracle(bool enumerated, unsigned seed, int trials, bool lazy = false) {
  using Expr = std::conditional_t<std::is_same_v<T, double>, SAtCstFloatArrayExpr, SAtCstIntegerArrayExpr>;
  // A fixed seed replays the same trials on each run, so the trial number in a failure message
  // leads back to the instance.
  std::mt19937 rng(seed);
  // Lazy mode rescans on every result change but leaves range ends alone:
  // sound, not necessarily exact.
  const bool exact = enumerated && !lazy;
  for (int trial = 0; trial < trials; ++trial) {
    SModel model;
    if (lazy) model.setFlag(SModel::kLazyMode);
    // Lengths run from 0 to 6, so the empty array is covered too.
    const std::size_t n = rng() % 7;
    const std::vector<T> entries = randomEntries<T>(rng, n);
    std::ostringstream log;
    log << "trial " << trial << " entries [";
    for (T e : entries) log << e << " ";
    log << "]";
    SConstantArray<T>* array = nullptr;
    if constexpr (std::is_same_v<T, double>) {
      array = model.createConstantArrayDouble(entries);
    } else {
      // The entries are copied into a vector of std::int64_t because that may be a different type
      // from long long, and vectors of different types do not convert.
      array = model.createConstantArray(std::vector<std::int64_t>(entries.begin(), entries.end()));
    }
    IndexDomain id;
    // The index may reach two positions beyond either end of the array. With 3 entries it is drawn
    // from -2 to 4, where -2, -1, 3 and 4 are outside.
    SIntegerVar* index = makeIndex(model, rng, enumerated, -2, static_cast<std::int64_t>(n) + 1, id, log);
    auto* e = model.create<Expr>(array, index);
    model.addExpression(e);
    auto* r = e->result;
    ResultDomain<T> rd;
    // Half of the trials narrow the result before posting, so the first propagation also meets
    // bounds or a presence that are already set.
    if (rng() % 2 == 0) narrowResult(rng, r, rd, log);
    const auto entryAt = [&](std::int64_t v, T& value) {
      if (v < 0 || v >= static_cast<std::int64_t>(n)) return false;
      value = entries[static_cast<std::size_t>(v)];
      return true;
    };
    bool ok = stest::postExpressions(model);
    // The trace keeps the text as it is now; later narrowings reach a failure message through the
    // string built in each step.
    SCOPED_TRACE(log.str());
    bool saved = false;
    IndexDomain savedIndex;
    ResultDomain<T> savedResult;
    Snapshot<std::remove_pointer_t<decltype(r)>> savedSnapshot{};
    // Each step first checks the current state and then narrows it once. The save falls in step 2
    // and the restore in step 5, so the narrowings made in steps 2, 3 and 4 are undone.
    for (int step = 0; step < 8; ++step) {
      const ElementSupport<T> s = enumerateElement(id, rd, entryAt);
      const std::string where = log.str() + " (step " + std::to_string(step) + ")";
      // A conflict is right only when the enumeration finds no assignment, in the exact and in the
      // inexact runs alike.
      if (!ok || model.conflict != nullptr) {
        EXPECT_TRUE(s.empty()) << where << ": conflict on a feasible instance";
        break;
      }
      // The converse is required of exact runs only: the others may miss that an instance has
      // become infeasible. The trial ends here either way, as there is no support left to compare.
      if (s.empty()) {
        EXPECT_FALSE(exact) << where << ": no conflict on an infeasible instance";
        break;
      }
      expectIndexCovers(index, s.indexValues, s.indexAbsent, exact, where);
      expectResultCovers(r, s, exact, where);
      if (step == 2) {
        model.saveAll();
        saved = true;
        // The plain domains are saved along with the model, because after the restore the
        // enumeration must describe the same earlier state.
        savedIndex = id;
        savedResult = rd;
        savedSnapshot = snapshotOf(index, r);
        log << " | save";
      }
      if (step == 5 && saved && !lazy) {
        log << " | restore";
        ASSERT_TRUE(model.propagateFromScratch(false)) << log.str();
        EXPECT_TRUE(snapshotOf(index, r) == savedSnapshot) << log.str() << ": restore differs from the save";
        id = savedIndex;
        rd = savedResult;
        // No narrowing follows the restore, so the next step checks the restored variables against
        // the restored plain domains.
        continue;
      }
      if (rng() % 2 == 0) {
        narrowIndex(rng, index, id, log);
      } else {
        narrowResult(rng, r, rd, log);
      }
      ok = model.conflict == nullptr;
    }
  }
}

}  // namespace selementtest

using selementtest::ElementSupport;

// The first argument selects an enumerated index, which turns on the equality checks because lazy
// mode is off.
TEST(SAtCstExprBruteForce, EnumeratedIndexOverAnIntegerArrayIsDomainConsistent) {
  selementtest::runArrayOracle<long long>(true, 1301, 1500);
}

// A range index cannot drop a value between its ends, so only containment is asked for. With
// supported positions 0 and 2 it still holds 1.
TEST(SAtCstExprBruteForce, RangeIndexOverAnIntegerArrayIsSound) {
  selementtest::runArrayOracle<long long>(false, 1302, 1500);
}

// Positions that hold a NaN must leave the index as well: they are inside the array, so an absent
// result does not support them either.
TEST(SAtCstExprBruteForce, EnumeratedIndexOverAFloatArrayIsDomainConsistent) {
  selementtest::runArrayOracle<double>(true, 1303, 1500);
}

TEST(SAtCstExprBruteForce, RangeIndexOverAFloatArrayIsSound) {
  selementtest::runArrayOracle<double>(false, 1304, 1500);
}

// The lazy flag switches off the equality checks, even for an enumerated index, and skips the
// restore step.
TEST(SAtCstExprBruteForce, LazyModeIsSound) {
  selementtest::runArrayOracle<long long>(true, 1305, 600, true);
  selementtest::runArrayOracle<long long>(false, 1306, 600, true);
  selementtest::runArrayOracle<double>(true, 1307, 600, true);
}

// Without entries each index value is outside the array, so the result can only be absent. That
// holds as soon as the expression is added, before posting, and the index keeps -3 to 3 because
// all those values agree with an absent result.
TEST(SAtCstExpr, AnEmptyArrayMakesTheResultAbsentForAnyIndex) {
  for (const bool enumerated : {false, true}) {
    SModel model;
    SConstantArray<long long>* empty = model.createConstantArray({});
    SIntegerVar* index = enumerated ? static_cast<SIntegerVar*>(model.createEnumVar(false, -3, 3))
                                    : static_cast<SIntegerVar*>(model.createIntegerVar(false, -3, 3));
    auto* e = model.create<SAtCstIntegerArrayExpr>(empty, index);
    model.addExpression(e);
    EXPECT_TRUE(e->result->isAbsent());
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(e->result->isAbsent());
    EXPECT_EQ(index->getRange(), (SIntRange{-3, 3}));
  }
  // A present result over an empty array conflicts.
  SModel model;
  SConstantArray<long long>* empty = model.createConstantArray({});
  SIntegerVar* index = model.createIntegerVar(true, 0, 2);
  auto* e = model.create<SAtCstIntegerArrayExpr>(empty, index);
  model.addExpression(e);
  // The conflict appears without posting, since adding the expression has already made the result
  // absent.
  e->result->setPresent();
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SAtCstExpr, AnIndexStraddlingTheArrayKeepsItsEndsAndScansTheArrayOnly) {
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({7, 3, 9, 4});
  SIntegerVar* index = model.createIntegerVar(false, -2, 5);
  auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  // Positions -2, -1, 4 and 5 lead to an absent result and 0 to 3 to a present one, so its
  // presence stays open.
  EXPECT_FALSE(e->result->isPresent());
  EXPECT_FALSE(e->result->isAbsent());
  EXPECT_EQ(e->result->getRange(), (SIntRange{3, 9}));
  // The supports are positions, not values: the smallest entry, 3, is at 1 and the largest, 9, at
  // 2.
  EXPECT_EQ(e->minSupport, 1);
  EXPECT_EQ(e->maxSupport, 2);
  // Only 3 and 4 remain supported: the ends -2 and 5 stay, the result
  // follows the entries of positions 0 to 3.
  e->result->setMax(5);
  EXPECT_EQ(index->getRange(), (SIntRange{-2, 5}));
  EXPECT_EQ(e->result->getRange(), (SIntRange{3, 4}));
  EXPECT_EQ(e->maxSupport, 3);
  // A present result cuts the index to the array.
  e->result->setPresent();
  // The positions outside go first, then 0, whose entry 7 is above the maximum of 5. Position 2
  // holds 9 and has no support either, but it lies between 1 and 3, where a range cannot drop it.
  EXPECT_EQ(index->getRange(), (SIntRange{1, 3}));
}

// With four entries, an absent result rules out 0 to 3, since a valid position needs a present
// result. What a range index can show of this depends on whether one of its ends lies inside the
// array.
TEST(SAtCstExpr, AnAbsentResultEmptiesThePositionsOfTheArray) {
  struct Case {
    std::int64_t lo, hi;
    bool enumerated;
    SIntRange expected;
    // When this is set, the expected range is not compared, so the crossed {1, -1} in the last
    // case only fills the field.
    bool indexAbsent;
  };
  const std::vector<Case> cases = {
      {0, 5, false, {4, 5}, false},   // minimum at least 0: raised to n
      {-2, 3, false, {-2, -1}, false},  // maximum at most n - 1: lowered to -1
      {-2, 5, false, {-2, 5}, false},   // both outside: unchanged
      {-2, 5, true, {-2, 5}, false},    // enumerated: the bits inside V leave
      {1, 3, true, {1, -1}, true},      // nothing outside V: the optional index is absent
  };
  for (const Case& c : cases) {
    SModel model;
    SConstantArray<long long>* a = model.createConstantArray({1, 2, 3, 4});
    SIntegerVar* index = c.enumerated ? static_cast<SIntegerVar*>(model.createEnumVar(true, c.lo, c.hi))
                                      : static_cast<SIntegerVar*>(model.createIntegerVar(true, c.lo, c.hi));
    auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
    model.addExpression(e);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setAbsent();
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    EXPECT_EQ(index->isAbsent(), c.indexAbsent);
    if (!c.indexAbsent) { EXPECT_EQ(index->getRange(), c.expected); }
    if (c.enumerated && !c.indexAbsent) {
      // The ends of the enumerated index do not move, so comparing the range alone would not show
      // that 0 to 3 were removed from the middle.
      EXPECT_EQ(static_cast<SIntegerEnumVar*>(index)->domain().values(), (std::vector<std::int64_t>{-2, -1, 4, 5}));
    }
  }
}

// The entry 1 is at positions 1 and 3, and 6 at 2 and 4, so the first position of each pair is the
// expected support.
TEST(SAtCstExpr, EqualExtremeEntriesKeepTheFirstPosition) {
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({5, 1, 6, 1, 6});
  SIntegerVar* index = model.createEnumVar(false, 0, 4);
  auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->minSupport, 1);
  EXPECT_EQ(e->maxSupport, 2);
  // The index is not optional and all its values are inside the array, so no assignment with an
  // absent result remains.
  EXPECT_TRUE(e->result->isPresent());
  // Losing the support moves it to the other position with the same entry.
  static_cast<SIntegerEnumVar*>(index)->removeValue(1);
  EXPECT_EQ(e->minSupport, 3);
  EXPECT_EQ(e->result->getMin(), 1);
  static_cast<SIntegerEnumVar*>(index)->removeValue(3);
  // Both positions holding 1 are gone, so the minimum moves up to 5, the next smallest entry, at
  // position 0.
  EXPECT_EQ(e->result->getMin(), 5);
}

// The index starts at -1 to 4 over four entries, one step beyond either end. Fixing it on 2 gives
// 30, fixing it on 4 or -1 makes the result absent, and in the last case the index itself is made
// absent, so its value 1 is not used.
TEST(SAtCstExpr, AFixedIndexFixesOrRemovesTheResult) {
  struct Case {
    std::int64_t value;
    bool optional;
    bool absentIndex;
    bool resultAbsent;
  };
  const std::vector<Case> cases = {{2, false, false, false}, {4, false, false, true}, {-1, false, false, true},
                                   {1, true, true, true}};
  for (const Case& c : cases) {
    SModel model;
    SConstantArray<long long>* a = model.createConstantArray({10, 20, 30, 40});
    SIntegerVar* index = model.createIntegerVar(c.optional, -1, 4);
    auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
    model.addExpression(e);
    ASSERT_TRUE(stest::postExpressions(model));
    if (c.absentIndex) {
      index->setAbsent();
    } else {
      index->setRange(c.value, c.value);
    }
    SCOPED_TRACE(c.value);
    EXPECT_EQ(e->result->isAbsent(), c.resultAbsent);
    if (!c.resultAbsent) { EXPECT_EQ(e->result->getRange(), (SIntRange{30, 30})); }
  }
}

// The largest entry is 3, so a minimum of 4 excludes them all. The index 0 to 2 has no position
// outside the array to pair with an absent result, which leaves only both sides absent. If the
// result was made present beforehand, nothing is left and the model conflicts.
TEST(SAtCstExpr, AResultOutsideEveryReachableEntryIsAbsentOrConflicts) {
  for (const bool present : {false, true}) {
    SModel model;
    SConstantArray<long long>* a = model.createConstantArray({1, 2, 3});
    SIntegerVar* index = model.createIntegerVar(true, 0, 2);
    auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
    model.addExpression(e);
    ASSERT_TRUE(stest::postExpressions(model));
    if (present) e->result->setPresent();
    e->result->setMin(4);
    if (present) {
      EXPECT_NE(model.conflict, nullptr);
    } else {
      EXPECT_EQ(model.conflict, nullptr);
      EXPECT_TRUE(e->result->isAbsent());
      EXPECT_TRUE(index->isAbsent());
    }
  }
}

TEST(SAtCstExpr, FloatEntriesThatAreNotANumberNeverSupport) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SModel model;
  SConstantArray<double>* a = model.createConstantArrayDouble({nan, 1.5, 2.5});
  SIntegerVar* index = model.createEnumVar(false, 0, 2);
  auto* e = model.create<SAtCstFloatArrayExpr>(a, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  // Position 0 is inside the array, so it needs a present result, and a NaN cannot be one. It
  // leaves the domain although no bound was ever set on the result.
  EXPECT_EQ(static_cast<SIntegerEnumVar*>(index)->domain().values(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(e->result->getMin(), 1.5);
  EXPECT_EQ(e->result->getMax(), 2.5);
  EXPECT_EQ(e->minSupport, 1);

  // A range index loses the NaN position at its end; fixed on it by hand,
  // the result empties.
  SModel second;
  SConstantArray<double>* b = second.createConstantArrayDouble({nan, 1.5, 2.5});
  SIntegerVar* range = second.createIntegerVar(false, 0, 2);
  auto* f = second.create<SAtCstFloatArrayExpr>(b, range);
  second.addExpression(f);
  ASSERT_TRUE(stest::postExpressions(second));
  EXPECT_EQ(range->getRange(), (SIntRange{1, 2}));
  SModel third;
  SConstantArray<double>* c = third.createConstantArrayDouble({1.5, nan, 2.5});
  SIntegerVar* optional = third.createIntegerVar(true, 0, 2);
  auto* g = third.create<SAtCstFloatArrayExpr>(c, optional);
  third.addExpression(g);
  ASSERT_TRUE(stest::postExpressions(third));
  // Here the NaN is at position 1, between two supported ends, so the range keeps it. Fixing the
  // index on it afterwards leaves no present assignment, and since the index is optional this ends
  // in absence and not in a conflict.
  EXPECT_EQ(optional->getRange(), (SIntRange{0, 2}));
  optional->setRange(1, 1);
  EXPECT_TRUE(g->result->isAbsent());
  EXPECT_EQ(third.conflict, nullptr);
}

TEST(SAtCstExpr, PrintsTheReadOfTheArray) {
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({1, 2});
  SIntegerVar* index = model.createIntegerVar(false, 0, 1);
  auto* e = model.create<SAtCstIntegerArrayExpr>(a, index);
  // The expression is not added to the model, as printing and the kind number need only the built
  // object. The expected text is put together from the operands' own short forms, so it does not
  // depend on how they are named.
  const std::string text = e->print(true);
  EXPECT_NE(text.find(" = at(" + a->print(false) + ", " + index->print(false) + ")"), std::string::npos) << text;
  EXPECT_EQ(e->print(false).substr(0, 1), "c");
  EXPECT_EQ(e->exprKind(), 38);
  EXPECT_EQ(model.create<SAtCstFloatArrayExpr>(model.createConstantArrayDouble({1.0}), index)->exprKind(), 27);
}

// --- matrix ------------------------------------------------------------------------

namespace selementtest {

// Builds a square matrix with entries from -4 to 4. The cast to a signed type must come before the
// subtraction, as the generator's numbers are unsigned.
std::vector<std::vector<std::int64_t>> randomMatrix(std::mt19937& rng, std::size_t n) {
  std::vector<std::vector<std::int64_t>> rows(n, std::vector<std::int64_t>(n));
  for (auto& row : rows) {
    for (auto& v : row) v = static_cast<std::int64_t>(rng() % 9) - 4;
  }
  return rows;
}

// Random matrix instances: the propagated domains hold the enumerated
// support of (row, col, result) after posting and after each narrowing.
void runMatrixOracle(bool enumRow, bool enumCol, unsigned seed, int trials, bool lazy = false) {
  // Only containment is checked here, for enumerated indexes too, and there is no save and
  // restore. A trial therefore fails on a lost assignment or a wrong conflict, not on values that
  // are kept without support.
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    SModel model;
    if (lazy) model.setFlag(SModel::kLazyMode);
    const std::size_t n = 1 + rng() % 4;
    const auto rows = randomMatrix(rng, n);
    std::ostringstream log;
    log << "trial " << trial << " matrix";
    for (const auto& row : rows) {
      log << " [";
      for (std::int64_t v : row) log << v << " ";
      log << "]";
    }
    auto* m = model.create<SConstantMatrix>(rows);
    const std::int64_t size = static_cast<std::int64_t>(n);
    IndexDomain rdom, cdom;
    // Each index may reach one position beyond either end of its side: for a 3 by 3 matrix, from
    // -1 to 3.
    SIntegerVar* row = makeIndex(model, rng, enumRow, -1, size, rdom, log);
    SIntegerVar* col = makeIndex(model, rng, enumCol, -1, size, cdom, log);
    auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
    model.addExpression(e);
    ResultDomain<long long> res;
    if (rng() % 2 == 0) narrowResult(rng, e->result, res, log);
    bool ok = stest::postExpressions(model);
    SCOPED_TRACE(log.str());
    for (int step = 0; step < 8; ++step) {
      // Enumerate (row, col) pairs, absence included.
      std::set<std::int64_t> rowValues, colValues;
      bool rowAbsent = false, colAbsent = false, resPresent = false, resAbsent = false;
      // hi is set from lo, declared just before it, so the interval starts crossed and the first
      // admitted value sets both ends.
      long long lo = std::numeric_limits<long long>::max(), hi = -lo;
      // An empty optional stands for an absent index, so absence is enumerated like one more
      // value.
      std::vector<std::optional<std::int64_t>> rowChoices, colChoices;
      if (rdom.canBeAbsent) rowChoices.push_back(std::nullopt);
      if (rdom.canBePresent) {
        for (std::int64_t v : rdom.values) rowChoices.push_back(v);
      }
      if (cdom.canBeAbsent) colChoices.push_back(std::nullopt);
      if (cdom.canBePresent) {
        for (std::int64_t v : cdom.values) colChoices.push_back(v);
      }
      for (const auto& r : rowChoices) {
        for (const auto& c : colChoices) {
          // Both indexes must be present and inside the matrix for the result to be present; one
          // failing is enough to require absence. The tests for a value come first, so an empty
          // optional is not dereferenced.
          const bool valid = r.has_value() && c.has_value() && *r >= 0 && *r < size && *c >= 0 && *c < size;
          if (valid) {
            const long long value = m->at(static_cast<std::int32_t>(*r), static_cast<std::int32_t>(*c));
            // A pair that the result rejects must add nothing to either projection, so it is
            // skipped before its row and column are recorded below.
            if (!res.admits(value)) continue;
            resPresent = true;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
          } else {
            if (!res.canBeAbsent) continue;
            resAbsent = true;
          }
          if (r.has_value()) {
            rowValues.insert(*r);
          } else {
            rowAbsent = true;
          }
          if (c.has_value()) {
            colValues.insert(*c);
          } else {
            colAbsent = true;
          }
        }
      }
      const std::string where = log.str() + " (step " + std::to_string(step) + ")";
      if (!ok || model.conflict != nullptr) {
        EXPECT_FALSE(resPresent || resAbsent) << where << ": conflict on a feasible instance";
        break;
      }
      // An infeasible instance without a conflict is accepted, as in the inexact array runs, and
      // ends the trial.
      if (!resPresent && !resAbsent) break;
      expectIndexCovers(row, rowValues, rowAbsent, false, where + " row");
      expectIndexCovers(col, colValues, colAbsent, false, where + " col");
      ElementSupport<long long> s;
      s.resultPresent = resPresent;
      s.resultAbsent = resAbsent;
      s.lo = lo;
      s.hi = hi;
      expectResultCovers(e->result, s, false, where);
      const int which = static_cast<int>(rng() % 3);
      if (which == 0) {
        narrowIndex(rng, row, rdom, log);
      } else if (which == 1) {
        narrowIndex(rng, col, cdom, log);
      } else {
        narrowResult(rng, e->result, res, log);
      }
      ok = model.conflict == nullptr;
    }
  }
}

}  // namespace selementtest

// Each of the four combinations of index kinds gets its own seed, 1401 to 1404, so their instances
// differ.
TEST(SIntegerAtCstMatrixExprBruteForce, EveryIndexKindIsSound) {
  unsigned seed = 1401;
  for (const bool enumRow : {false, true}) {
    for (const bool enumCol : {false, true}) selementtest::runMatrixOracle(enumRow, enumCol, seed++, 800);
  }
}

TEST(SIntegerAtCstMatrixExprBruteForce, LazyModeIsSound) {
  unsigned seed = 1451;
  for (const bool enumRow : {false, true}) {
    for (const bool enumCol : {false, true}) selementtest::runMatrixOracle(enumRow, enumCol, seed++, 300, true);
  }
}

// A constant array read as the first row of a matrix, with the row fixed
// at 0, gives the domains of the array element.
TEST(SIntegerAtCstMatrixExprBruteForce, OneRowMatrixEqualsTheArrayElement) {
  std::mt19937 rng(1501);
  for (int trial = 0; trial < 600; ++trial) {
    const std::size_t n = 1 + rng() % 6;
    const std::vector<long long> entries = selementtest::randomEntries<long long>(rng, n);
    const bool enumerated = rng() % 2 == 0;
    // All rows start as copies of the entries, and the loop then overwrites each one but row 0.
    // Reading a wrong row would therefore usually give other domains than the array does.
    std::vector<std::vector<std::int64_t>> rows(n, std::vector<std::int64_t>(entries.begin(), entries.end()));
    for (std::size_t k = 1; k < n; ++k) {
      for (auto& v : rows[k]) v = static_cast<std::int64_t>(rng() % 9) - 4;
    }
    std::ostringstream log;
    log << "trial " << trial << " entries [";
    for (long long e : entries) log << e << " ";
    log << "]";
    SModel arrayModel;
    SModel matrixModel;
    // The generator is copied before the first index is built, so both calls of makeIndex draw the
    // same numbers and give the two models equal indexes.
    std::mt19937 copy = rng;
    selementtest::IndexDomain d1, d2;
    std::ostringstream unused;
    SIntegerVar* i1 = selementtest::makeIndex(arrayModel, rng, enumerated, -2, static_cast<std::int64_t>(n) + 1, d1,
                                              log);
    SIntegerVar* i2 = selementtest::makeIndex(matrixModel, copy, enumerated, -2, static_cast<std::int64_t>(n) + 1,
                                              d2, unused);
    auto* a = arrayModel.create<SAtCstIntegerArrayExpr>(
        arrayModel.createConstantArray(std::vector<std::int64_t>(entries.begin(), entries.end())), i1);
    arrayModel.addExpression(a);
    auto* m = matrixModel.create<SIntegerAtCstMatrixExpr>(matrixModel.create<SConstantMatrix>(rows),
                                                          matrixModel.createIntegerVar(false, 0, 0), i2);
    matrixModel.addExpression(m);
    const bool ok1 = stest::postExpressions(arrayModel);
    const bool ok2 = stest::postExpressions(matrixModel);
    SCOPED_TRACE(log.str());
    // The two models are compared with each other and not with an enumeration, so they must also
    // agree on whether posting succeeds.
    ASSERT_EQ(ok1, ok2);
    for (int step = 0; step < 6 && arrayModel.conflict == nullptr; ++step) {
      const auto s1 = selementtest::snapshotOf(i1, a->result);
      const auto s2 = selementtest::snapshotOf(i2, m->result);
      // The narrowing below depends on this check: narrowIndex picks its value from the variable's
      // own range, so equal generators make equal changes only while the two domains agree.
      ASSERT_TRUE(s1 == s2) << log.str() << " step " << step << ": " << s1.index.text() << " vs " << s2.index.text()
                            << " result [" << s1.lo << ", " << s1.hi << "] vs [" << s2.lo << ", " << s2.hi << "]";
      // The same narrowing on both.
      const unsigned draw = static_cast<unsigned>(rng());
      // One draw seeds two equal generators, one for each model, so both receive the same kind of
      // narrowing with the same value.
      std::mt19937 r1(draw), r2(draw);
      // New in each step, because the result bounds recorded there are not read again; the two
      // solvers are each other's reference.
      selementtest::ResultDomain<long long> rd1, rd2;
      if (draw % 2 == 0) {
        selementtest::narrowIndex(r1, i1, d1, log);
        selementtest::narrowIndex(r2, i2, d2, unused);
      } else {
        selementtest::narrowResult(r1, a->result, rd1, log);
        selementtest::narrowResult(r2, m->result, rd2, unused);
      }
      ASSERT_EQ(arrayModel.conflict == nullptr, matrixModel.conflict == nullptr) << log.str();
    }
  }
}

// The row 0 to 1 is inside the 3 by 3 matrix for either value, so an absent result can only come
// from a column outside 0 to 2. The column 1 to 5 shrinks to 3 to 5, and -1 to 2 shrinks to -1.
TEST(SIntegerAtCstMatrixExpr, RowInsideAndAbsentResultEmptiesTheColumn) {
  struct Case {
    bool enumerated;
    std::int64_t lo, hi;
    SIntRange expected;
  };
  const std::vector<Case> cases = {{false, 1, 5, {3, 5}}, {false, -1, 2, {-1, -1}}, {true, -1, 4, {-1, 4}}};
  for (const Case& c : cases) {
    SModel model;
    auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    SIntegerVar* row = model.createIntegerVar(false, 0, 1);
    SIntegerVar* col = c.enumerated ? static_cast<SIntegerVar*>(model.createEnumVar(true, c.lo, c.hi))
                                    : static_cast<SIntegerVar*>(model.createIntegerVar(true, c.lo, c.hi));
    auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
    model.addExpression(e);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setAbsent();
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    EXPECT_EQ(col->getRange(), c.expected);
    if (c.enumerated) {
      // The enumerated column keeps its ends, -1 and 4, so the loss of 0 to 2 shows only in the
      // value list.
      EXPECT_EQ(static_cast<SIntegerEnumVar*>(col)->domain().values(), (std::vector<std::int64_t>{-1, 3, 4}));
    }
  }
}

TEST(SIntegerAtCstMatrixExpr, ARangeRowIsNarrowedToItsSupportedRows) {
  for (const bool anySupported : {true, false}) {
    SModel model;
    // Rows 1 and 2 hold the values 5 and 6; rows 0 and 3 only larger ones.
    auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{
        {9, 9, 9, 9}, {9, 5, 9, 9}, {6, 9, 9, 9}, {9, 9, 9, 8}});
    SIntegerVar* row = model.createIntegerVar(true, -1, 3);
    SIntegerVar* col = model.createIntegerVar(false, 0, 3);
    auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
    model.addExpression(e);
    // Set before posting, so the first propagation does the narrowing. A maximum of 6 leaves rows
    // 1 and 2, and a maximum of 4 leaves no row of the matrix.
    e->result->setMax(anySupported ? 6 : 4);
    ASSERT_TRUE(stest::postExpressions(model));
    // Row -1 is outside the matrix and stays supported by an absent result. Row 3 holds nothing
    // below 8 and is cut from the end, while row 0, which holds only 9, stays because it lies
    // between -1 and 2.
    EXPECT_EQ(row->getRange(), anySupported ? (SIntRange{-1, 2}) : (SIntRange{-1, -1}));
  }
}

// The smallest value, 1, is at row 0, column 3 and at row 1, column 0. A scan by rows meets the
// first one first and a scan by columns the second, so the expected support fixes the scan order.
TEST(SIntegerAtCstMatrixExpr, EqualSmallestCellsKeepTheFirstInRowOrder) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(
      std::vector<std::vector<std::int64_t>>{{5, 5, 5, 1}, {1, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}});
  SIntegerVar* row = model.createEnumVar(false, 0, 3);
  SIntegerVar* col = model.createEnumVar(false, 0, 3);
  auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->minSupportRow, 0);
  EXPECT_EQ(e->minSupportCol, 3);
  EXPECT_EQ(e->result->getRange(), (SIntRange{1, 5}));
}

TEST(SIntegerAtCstMatrixExpr, ARemappedMatrixReadsThroughItsMap) {
  SModel model;
  // Items 0 and 2 share class 0, item 1 is class 1.
  auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 7}, {3, 0}},
                                          std::vector<std::int32_t>{0, 1, 0});
  // Row 2 is valid although the matrix has two rows, because the map holds three items. It maps to
  // class 0, so columns 0, 1 and 2 read 0, 7 and 0.
  SIntegerVar* row = model.createIntegerVar(false, 2, 2);
  SIntegerVar* col = model.createEnumVar(false, 0, 2);
  auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->result->isPresent());
  EXPECT_EQ(e->result->getRange(), (SIntRange{0, 7}));
  e->result->setMin(1);
  // A minimum of 1 excludes the 0 read at columns 0 and 2, which leaves the single column that
  // maps to class 1.
  EXPECT_EQ(static_cast<SIntegerEnumVar*>(col)->domain().values(), (std::vector<std::int64_t>{1}));
}

TEST(SIntegerAtCstMatrixExpr, FixedIndexesFixOrRemoveTheResult) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{1, 2}, {3, 4}});
  SIntegerVar* row = model.createIntegerVar(false, 0, 3);
  SIntegerVar* col = model.createIntegerVar(true, 0, 1);
  auto* e = model.create<SIntegerAtCstMatrixExpr>(m, row, col);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  // Row values 2 and 3 are outside the 2 by 2 matrix and the column is optional, so the result is
  // certain to be present only once the row is 1 and the column is made present. Column 0 then
  // gives 3.
  row->setRange(1, 1);
  col->setPresent();
  col->setRange(0, 0);
  EXPECT_EQ(e->result->getRange(), (SIntRange{3, 3}));
  EXPECT_TRUE(e->result->isPresent());

  SModel second;
  auto* m2 = second.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{1, 2}, {3, 4}});
  SIntegerVar* outside = second.createIntegerVar(false, 0, 3);
  SIntegerVar* c2 = second.createIntegerVar(false, 0, 1);
  auto* f = second.create<SIntegerAtCstMatrixExpr>(m2, outside, c2);
  second.addExpression(f);
  ASSERT_TRUE(stest::postExpressions(second));
  outside->setRange(3, 3);
  // One index outside is enough: the column still has two valid values, yet row 3 makes the result
  // absent.
  EXPECT_TRUE(f->result->isAbsent());
}

// Each element class comes out of its factory.
TEST(SElementFactories, EachClassIsBuiltThroughItsFactory) {
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({4, 8, 15});
  SConstantArray<double>* d = model.createConstantArrayDouble({0.5, 2.5});
  auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1}, {2, 3}});
  SIntegerVar* i = model.createIntegerVar(false, 0, 2);
  // The index variables are shared between the three expressions, so the posting at the end
  // propagates all of them together in one model.
  SIntegerVar* j = model.createEnumVar(true, 0, 1);
  // Pairs a factory call with a test of the expression class behind the variable it returns, since
  // the factories hand back the result and not the expression.
  struct Row {
    const char* name;
    std::function<SVar*()> build;
    std::function<bool(SExpr*)> isClass;
  };
  const std::vector<Row> rows = {
      {"integer array", [&] { return model.createAtConstantArray(a, i); },
       [](SExpr* e) { return dynamic_cast<SAtCstIntegerArrayExpr*>(e) != nullptr; }},
      {"float array", [&] { return model.createAtFloatConstantArray(d, j); },
       [](SExpr* e) { return dynamic_cast<SAtCstFloatArrayExpr*>(e) != nullptr; }},
      {"matrix", [&] { return model.createAtConstantMatrix(m, i, j); },
       [](SExpr* e) { return dynamic_cast<SIntegerAtCstMatrixExpr*>(e) != nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SVar* result = nullptr;
    EXPECT_NO_THROW(result = row.build());
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->definingExpression(), nullptr);
    EXPECT_TRUE(row.isClass(result->definingExpression()));
    // The factory adds the expression to the model itself, so it must be the last constraint at
    // this point. The check has to run before the next factory call adds another one.
    EXPECT_EQ(model.constraints.back(), result->definingExpression());
  }
  EXPECT_TRUE(stest::postExpressions(model));
}

}  // namespace vorlan
