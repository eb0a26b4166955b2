// Minimum and maximum of constant values over a collection: the required
// cases, then an oracle over small random instances (every membership of
// the collection and every value of R enumerated) for soundness, and a
// restore followed by the same decisions landing on the same domains.
#include "scheduling/expressions/integer/SIntegerCollectionConstMinMaxExprs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sminmaxtest {

// A set or a list, its result and the way to decide its elements.
struct Instance {
  // Either set or list is filled, never both: the accessors test set first and fall back on list,
  // so an instance with neither would dereference a null pointer.
  SSetVar* set = nullptr;
  SListVar* list = nullptr;
  SIntegerVar* r = nullptr;
  std::uint32_t size() const { return set != nullptr ? set->universeSize() : list->domain.size(); }
  bool required(std::uint32_t e) const { return set != nullptr ? set->isRequired(e) : list->domain.isRequired(e); }
  bool excluded(std::uint32_t e) const { return set != nullptr ? set->isExcluded(e) : list->domain.isExcluded(e); }
  void require(std::uint32_t e) const { set != nullptr ? set->require(e) : list->require(e); }
  void exclude(std::uint32_t e) const { set != nullptr ? set->exclude(e) : list->exclude(e); }
  // One character per element (1 required, 0 excluded, ? open), then R's presence and bounds, such
  // as "1?0 R optional [2, 7]". The random test compares these strings to tell whether two
  // propagations ended alike, so whatever is left out here is not compared.
  std::string state() const {
    std::string s;
    for (std::uint32_t e = 0; e < size(); ++e) s += required(e) ? '1' : excluded(e) ? '0' : '?';
    std::ostringstream os;
    os << s << " R " << (r->isAbsent() ? "absent" : r->isPresent() ? "present" : "optional") << " [" << r->getMin()
       << ", " << r->getMax() << "]";
    return os.str();
  }
};

// The values are indexed by element number, so they must number at least n; a longer array is
// accepted and its tail belongs to no element.
Instance build(SModel& model, bool list, bool max, const std::vector<std::int64_t>& values, std::uint32_t n) {
  Instance in;
  SConstantArray<long long>* a = model.createConstantArray(values);
  if (list) {
    in.list = model.createListVar(n);
    in.r = max ? model.createListMax(in.list, a) : model.createListMin(in.list, a);
  } else {
    in.set = model.createSetVar(n);
    in.r = max ? model.createSetMax(in.set, a) : model.createSetMin(in.set, a);
  }
  return in;
}

// Takes the model back to its saved state. The conflict and the queues are cleared first, so that
// nothing pending from the abandoned run is replayed; the objects are then restored under
// kSuspended, and propagation runs once the flag is cleared and every object is back.
void restoreAll(SModel& model) {
  model.conflict = nullptr;
  model.clearQueues();
  model.setFlag(SModel::kSuspended);
  for (const auto& object : model.objects) object->restore();
  model.clearFlag(SModel::kSuspended);
  model.propagate();
}

// One batch of narrowings, kept as data so that it can be applied to the engine, applied again
// after a restore, and checked against by enumeration.
struct Decisions {
  std::vector<std::pair<std::uint32_t, bool>> elements;
  // A lo of -1000 marks a batch without a range on R; applyDecisions and checkSound both test for
  // it. randomDecisions draws lo from -2 to 6, so a real range never looks like the marker.
  std::int64_t lo = -1000, hi = 1000;
  int presence = 0;  // 0 free, 1 present, 2 absent
};

Decisions randomDecisions(const Instance& in, std::mt19937& rng) {
  Decisions d;
  for (std::uint32_t e = 0; e < in.size(); ++e) {
    // Elements already settled are passed over before a number is drawn; one open element in four,
    // on average, gets a decision.
    if (in.required(e) || in.excluded(e) || rng() % 100 >= 25) continue;
    d.elements.emplace_back(e, rng() % 2 == 0);
  }
  if (rng() % 3 == 0) {
    // The cast comes before the subtraction because rng() is unsigned and 0 - 2 would wrap. With
    // lo in [-2, 6] and hi at most lo + 5, against element values in [-1, 5], a range can cut
    // through the values or miss them altogether.
    d.lo = static_cast<std::int64_t>(rng() % 9) - 2;
    d.hi = d.lo + static_cast<std::int64_t>(rng() % 6);
  }
  if (rng() % 6 == 0) d.presence = 1 + static_cast<int>(rng() % 2);
  return d;
}

// Applies the batch without looking for a conflict in between; callers propagate and read
// model.conflict afterwards. A range alone does not make R present, so the empty collection stays
// possible.
void applyDecisions(const Instance& in, const Decisions& d) {
  for (const auto& [e, req] : d.elements) {
    if (req) {
      in.require(e);
    } else {
      in.exclude(e);
    }
  }
  if (d.lo != -1000) in.r->setRange(d.lo, d.hi);
  if (d.presence == 1) in.r->setPresent();
  if (d.presence == 2) in.r->setAbsent();
}

std::string describe(const Decisions& d) {
  std::ostringstream os;
  for (const auto& [e, req] : d.elements) os << (req ? " +" : " -") << e;
  os << " R in [" << d.lo << ", " << d.hi << "] presence " << d.presence;
  return os.str();
}

// Every (membership, R) pair meeting the decisions and the relation: the
// propagated domains must keep them all; a conflict means there is none.
void checkSound(const Instance& in, const std::vector<std::int64_t>& values, bool max,
                const std::vector<Decisions>& ds, bool conflict) {
  const std::uint32_t n = in.size();
  std::size_t solutions = 0;
  // Bit e of mask says that element e is in the collection. The shift needs n below 32; the random
  // instances have at most 5 elements, hence 32 masks.
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    bool ok = true;
    bool empty = mask == 0;
    std::int64_t value = 0;
    bool first = true;
    for (std::uint32_t e = 0; e < n; ++e) {
      if (((mask >> e) & 1u) == 0) continue;
      // The first member is taken without a comparison, since the initial 0 could beat the real
      // values. With values 5, 2, 7 and mask 5 (elements 0 and 2), max gives 7 and min gives 5.
      if (first || (max ? values[e] > value : values[e] < value)) value = values[e];
      first = false;
    }
    for (const Decisions& d : ds) {
      for (const auto& [e, req] : d.elements) ok = ok && (((mask >> e) & 1u) != 0) == req;
      // A range binds R only when it is present, so the empty collection meets any range. Dropping
      // the test on empty would reject solutions in which R is absent.
      if (!empty && d.lo != -1000) ok = ok && value >= d.lo && value <= d.hi;
      if (d.presence == 1) ok = ok && !empty;
      if (d.presence == 2) ok = ok && empty;
    }
    if (!ok) continue;
    ++solutions;
    // After a conflict the domains mean nothing, so the solutions are only counted.
    if (conflict) continue;
    for (std::uint32_t e = 0; e < n; ++e) {
      const bool inSet = ((mask >> e) & 1u) != 0;
      ASSERT_FALSE(inSet && in.excluded(e)) << "mask " << mask << " lost element " << e;
      ASSERT_FALSE(!inSet && in.required(e)) << "mask " << mask << " required element " << e;
    }
    if (empty) {
      ASSERT_FALSE(in.r->isPresent()) << "mask " << mask << ": R made present";
    } else {
      ASSERT_FALSE(in.r->isAbsent()) << "mask " << mask << ": R made absent";
      ASSERT_GE(value, in.r->getMin()) << "mask " << mask;
      ASSERT_LE(value, in.r->getMax()) << "mask " << mask;
    }
  }
  // The ASSERT macros above leave this function only, which is why the callers test
  // HasFatalFailure after each call.
  if (conflict) {
    EXPECT_EQ(solutions, 0u) << "a conflict although the decisions have a solution";
    return;
  }
  // Every element decided: R is decided by them, and a state without a
  // solution must have been found out.
  bool decided = true;
  // Propagation may leave an unsolvable state unnoticed while elements are open, so the stricter
  // check waits until each one is required or excluded.
  for (std::uint32_t e = 0; e < n; ++e) decided = decided && (in.required(e) || in.excluded(e));
  if (decided) {
    EXPECT_GT(solutions, 0u) << "a decided state without a solution passed: " << in.state();
  }
}

}  // namespace sminmaxtest

TEST(SCollectionExtremum, RequiredCases) {
  // Elements 1 and 3 share the value 2, so the cases below also cover ties at the minimum.
  const std::vector<std::int64_t> values{5, 2, 7, 2};
  // The low bit picks the list and the high bit the maximum: 0 is set min, 1 list min, 2 set max,
  // 3 list max. The expected kinds are 27, 28, 29 and 30 in that order.
  for (int form = 0; form < 4; ++form) {
    const bool list = form % 2 == 1;
    const bool max = form >= 2;
    SCOPED_TRACE(form);
    {
      // Bounds from the elements; an empty collection makes R absent.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      EXPECT_EQ(in.r->definingExpression()->exprKind(), (max ? 29 : 27) + (list ? 1 : 0));
      ASSERT_TRUE(stest::postExpressions(model));
      // Both forms start from the same bounds: the minimum or maximum of a non-empty subset of 5,
      // 2, 7, 2 can be anything from 2 to 7.
      EXPECT_EQ(in.r->getMin(), 2);
      EXPECT_EQ(in.r->getMax(), 7);
      for (std::uint32_t e = 0; e < 4; ++e) in.exclude(e);
      model.propagate();
      EXPECT_TRUE(in.r->isAbsent());
    }
    {
      // An absent R excludes every element.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      ASSERT_TRUE(stest::postExpressions(model));
      in.r->setAbsent();
      model.propagate();
      for (std::uint32_t e = 0; e < 4; ++e) EXPECT_TRUE(in.excluded(e));
    }
    {
      // A present R with a single element left requires it.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      ASSERT_TRUE(stest::postExpressions(model));
      in.r->setPresent();
      in.exclude(0);
      in.exclude(1);
      in.exclude(3);
      model.propagate();
      EXPECT_TRUE(in.required(2));
      // Element 2 is worth 7, so requiring it fixes R there.
      EXPECT_EQ(in.r->getMin(), 7);
    }
    {
      // Min: raising R's minimum excludes the cheaper elements; max:
      // lowering R's maximum excludes the dearer ones.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      ASSERT_TRUE(stest::postExpressions(model));
      // A maximum of at most 5 rules out only the 7 of element 2, while a minimum of at least 3
      // rules out both 2s. Element 0, worth 5, fits either way.
      if (max) {
        in.r->setMax(5);
      } else {
        in.r->setMin(3);
      }
      model.propagate();
      EXPECT_EQ(in.excluded(1), !max);
      EXPECT_EQ(in.excluded(3), !max);
      EXPECT_EQ(in.excluded(2), max);
      EXPECT_FALSE(in.excluded(0));
      EXPECT_EQ(model.conflict, nullptr);
    }
    {
      // A required element on the wrong side of R's bound is a conflict,
      // even with another required element inside R's range.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      ASSERT_TRUE(stest::postExpressions(model));
      // Elements 1 and 2 are worth 2 and 7. Their minimum cannot reach 3 and their maximum cannot
      // go down to 6, so each form fails on one of them while the other lies in range.
      in.require(1);
      in.require(2);
      if (max) {
        in.r->setMax(6);
      } else {
        in.r->setMin(3);
      }
      model.propagate();
      EXPECT_NE(model.conflict, nullptr);
    }
    {
      // Min: requiring an element cheaper than the upper support lowers
      // R's maximum to its value.
      SModel model;
      sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, 4);
      ASSERT_TRUE(stest::postExpressions(model));
      in.require(0);
      model.propagate();
      EXPECT_TRUE(in.r->isPresent());
      // Element 0 is worth 5, which caps the minimum from above and the maximum from below; the
      // test therefore reads the opposite bound in each form.
      EXPECT_EQ(max ? in.r->getMin() : in.r->getMax(), 5);
    }
  }
}

TEST(SCollectionExtremum, RefusesAnArrayShorterThanTheUniverse) {
  SModel model;
  SSetVar* s = model.createSetVar(4);
  // Elements 2 and 3 would have no value. The factory itself must refuse, before anything is
  // posted.
  EXPECT_THROW(model.createSetMin(s, model.createConstantArray({1, 2})), SError);
}

TEST(SCollectionExtremum, OracleOverRandomInstances) {
  // The fixed seed makes a failing instance number reproducible.
  std::mt19937 rng(31214);
  for (int instance = 0; instance < 1200; ++instance) {
    const bool list = instance % 2 == 1;
    // Together with the parity test above, this goes through the four forms once every four
    // instances.
    const bool max = (instance / 2) % 2 == 1;
    const auto n = static_cast<std::uint32_t>(rng() % 5) + 1;
    // Half of the arrays, on average, carry one value more than the universe needs.
    std::vector<std::int64_t> values(n + rng() % 2);
    for (std::int64_t& v : values) v = static_cast<std::int64_t>(rng() % 7) - 1;
    SModel model;
    sminmaxtest::Instance in = sminmaxtest::build(model, list, max, values, n);
    sminmaxtest::Decisions before = sminmaxtest::randomDecisions(in, rng);
    sminmaxtest::applyDecisions(in, before);
    SCOPED_TRACE("instance " + std::to_string(instance) + (list ? " list" : " set") + (max ? " max" : " min") +
                 " before" + sminmaxtest::describe(before));
    // The first batch is applied before posting, so contradictory decisions show up as a failed
    // post, which must then mean that enumeration finds no solution.
    if (!stest::postExpressions(model)) {
      sminmaxtest::checkSound(in, values, max, {before}, true);
      continue;
    }
    sminmaxtest::checkSound(in, values, max, {before}, false);
    if (::testing::Test::HasFatalFailure()) return;
    sminmaxtest::Decisions after = sminmaxtest::randomDecisions(in, rng);
    SCOPED_TRACE("posted " + in.state() + " after" + sminmaxtest::describe(after));
    sminmaxtest::applyDecisions(in, after);
    model.propagate();
    const bool conflict = model.conflict != nullptr;
    sminmaxtest::checkSound(in, values, max, {before, after}, conflict);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string reached = in.state();
    // Only the second batch is applied again after this. The states can match only if the restore
    // kept the first batch and undid everything the second one caused.
    sminmaxtest::restoreAll(model);
    ASSERT_EQ(model.conflict, nullptr);
    sminmaxtest::applyDecisions(in, after);
    model.propagate();
    EXPECT_EQ(model.conflict != nullptr, conflict);
    if (conflict) continue;
    EXPECT_EQ(in.state(), reached);
    // Every element left open decided at random.
    sminmaxtest::Decisions last;
    // Settling the open elements brings the instance to a state where checkSound also demands a
    // solution if no conflict was raised.
    for (std::uint32_t e = 0; e < n; ++e) {
      if (!in.required(e) && !in.excluded(e)) last.elements.emplace_back(e, rng() % 2 == 0);
    }
    SCOPED_TRACE("last" + sminmaxtest::describe(last));
    sminmaxtest::applyDecisions(in, last);
    model.propagate();
    sminmaxtest::checkSound(in, values, max, {before, after, last}, model.conflict != nullptr);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace vorlan
