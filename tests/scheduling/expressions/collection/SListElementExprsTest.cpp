/*
 * Checks the expressions that read one element of a list variable: the one at an index, the first
 * and the last. A Fixture builds and posts a model with a list, its size variable, an index and
 * one such expression; a test then narrows some of these and reads what propagation left in the
 * others. The hand-written cases expect fixed bounds, while the random ones enumerate complete
 * outcomes and compare them with the domains, or save, restore and repeat a narrowing and compare
 * the printed states.
 */
#include "scheduling/expressions/collection/SListElementExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace slistelemtest {

// The random tests turn rng() % 3 into a Kind by a cast, so the enumerators must keep the values 0
// to 2 without gaps; a fourth one would stay untested until that modulus changes.
enum class Kind { At, First, Last };

const char* kindName(Kind k) { return k == Kind::At ? "at" : k == Kind::First ? "first" : "last"; }

// One complete outcome: the list's order and the index (absent or a value).
struct Outcome {
  std::vector<std::uint32_t> order;
  bool indexPresent = false;
  std::int64_t index = 0;
};

std::string orderText(const std::vector<std::uint32_t>& order) {
  std::string text = "[";
  for (const std::uint32_t e : order) text += " " + std::to_string(e);
  return text + " ]";
}

std::string outcomeText(const Outcome& o) {
  return orderText(o.order) + " i=" + (o.indexPresent ? std::to_string(o.index) : std::string("absent"));
}

// Collects every ordering of every subset of 0..n-1. The prefix is stored before it is extended,
// so the empty list counts too: n = 3 gives 1 + 3 + 6 + 6 = 16 orders. The push and pop pair
// leaves prefix as the caller passed it.
void allOrders(std::uint32_t n, std::vector<std::uint32_t>& prefix, std::vector<std::vector<std::uint32_t>>& out) {
  out.push_back(prefix);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (std::find(prefix.begin(), prefix.end(), e) != prefix.end()) continue;
    prefix.push_back(e);
    allOrders(n, prefix, out);
    prefix.pop_back();
  }
}

// Tells whether the list domain still admits this complete order. The ranked head must be a prefix
// of it, the element right after the head must be a candidate, and membership must agree with the
// excluded, absent and required elements.
bool listAllows(const SListVar& list, const std::vector<std::uint32_t>& order) {
  const SListDomain& d = list.domain;
  const std::uint32_t head = d.headSize();
  if (order.size() < head) return false;
  for (std::uint32_t p = 0; p < head; ++p) {
    if (order[p] != d.elementAt(p)) return false;
  }
  // Candidates restrict just the next position. With head (4, 9) and order 4 9 2 7 this looks at
  // 2, while 7 is checked for membership alone.
  if (order.size() > head && !d.isCandidate(order[head])) return false;
  for (std::uint32_t e = 0; e < d.size(); ++e) {
    const bool in = std::find(order.begin(), order.end(), e) != order.end();
    if (in && (d.isExcluded(e) || d.isAbsent(e))) return false;
    if (!in && d.isRequired(e)) return false;
  }
  return true;
}

bool varAllows(const SIntegerVar& x, bool present, std::int64_t v) {
  // An absent outcome has no value to check: it is possible as long as the variable has not been
  // fixed to present, and v is ignored.
  if (!present) return !x.isPresent();
  if (x.isAbsent()) return false;
  if (v < x.getMin() || v > x.getMax()) return false;
  const auto* e = dynamic_cast<const SIntegerEnumVar*>(&x);
  return e == nullptr || e->domain().contains(v);
}

// The result an outcome gives: present with a value, or absent.
bool resultOf(Kind kind, const Outcome& o, std::int64_t& value) {
  // The size is made signed so that comparing it with an index of -1 does not turn the index into
  // a huge unsigned number.
  const auto size = static_cast<std::int64_t>(o.order.size());
  switch (kind) {
    case Kind::At:
      if (!o.indexPresent || o.index < 0 || o.index >= size) return false;
      value = o.order[static_cast<std::size_t>(o.index)];
      return true;
    case Kind::First:
      if (size == 0) return false;
      value = o.order.front();
      return true;
    case Kind::Last:
      if (size == 0) return false;
      value = o.order.back();
      return true;
  }
  return false;
}

// A model with one list over n elements, an optional index over
// [indexMin, indexMax] and one list element expression.
struct Fixture {
  Fixture(Kind k, std::uint32_t size, std::int64_t indexMin, std::int64_t indexMax) : kind(k), n(size) {
    list = model.createListVar(n);
    index = model.createIntegerVar(true, indexMin, indexMax);
    create();
    count = list->countVar();
    posted = stest::postExpressions(model);
  }

  // Builds the expression on a list whose head was ranked first.
  Fixture(Kind k, std::uint32_t size, const std::vector<std::uint32_t>& head, std::int64_t indexMin,
          std::int64_t indexMax)
      : kind(k), n(size) {
    list = model.createListVar(n);
    index = model.createIntegerVar(false, indexMin, indexMax);
    // The head has to be appended while no element expression exists yet, so that the expression
    // meets ranked elements at its initial propagation instead of following the appends one by
    // one.
    stest::openForPropagation(model);
    for (const std::uint32_t e : head) list->appendHead(e);
    // Marks where the new objects start, since finishConstruction() is called below just for those
    // created after this point.
    const std::size_t objectsBefore = model.objects.size();
    model.setFlag(SModel::kSuspended);
    create();
    count = list->countVar();
    for (std::size_t i = objectsBefore; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    model.clearFlag(SModel::kSuspended);
    // The size expression, then the element expression.
    for (std::size_t i = 0; i < model.constraints.size(); ++i) {
      SConstraint* c = model.constraints[i];
      // The flag covers attaching and the initial propagation and is dropped before propagate()
      // runs, so each constraint gets its own propagation before the next one is attached.
      model.setFlag(SModel::kPropagating);
      c->attach();
      c->initialPropagation();
      model.clearFlag(SModel::kPropagating);
      model.propagate();
    }
    posted = model.conflict == nullptr;
  }

  void create() {
    switch (kind) {
      case Kind::At:
        r = model.createListAt(list, index);
        break;
      case Kind::First:
        r = model.createListFirst(list);
        break;
      case Kind::Last:
        r = model.createListLast(list);
        break;
    }
  }

  // Asks each domain in turn: the list, its size, the index for Kind::At, and the result that the
  // outcome implies. An outcome passes if no single domain rules it out.
  bool allows(const Outcome& o) const {
    if (!listAllows(*list, o.order)) return false;
    const auto size = static_cast<std::int64_t>(o.order.size());
    if (size < count->getMin() || size > count->getMax()) return false;
    if (kind == Kind::At && !varAllows(*index, o.indexPresent, o.index)) return false;
    std::int64_t value = 0;
    const bool present = resultOf(kind, o, value);
    return varAllows(*r, present, value);
  }

  // Tries every order, and for Kind::At each order with every index from indexLow to indexHigh and
  // with the absent one. For n = 2 and an index in [-1, 1] that is 5 orders times 4 indices, 20
  // outcomes before allows() filters them.
  std::vector<Outcome> allowed() const {
    std::vector<std::vector<std::uint32_t>> orders;
    std::vector<std::uint32_t> prefix;
    allOrders(n, prefix, orders);
    std::vector<Outcome> out;
    for (const auto& order : orders) {
      if (kind != Kind::At) {
        Outcome o{order, false, 0};
        if (allows(o)) out.push_back(o);
        continue;
      }
      for (std::int64_t i = indexLow; i <= indexHigh + 1; ++i) {
        // indexHigh + 1 stands for the absent index.
        Outcome o{order, i <= indexHigh, i <= indexHigh ? i : 0};
        if (allows(o)) out.push_back(o);
      }
    }
    return out;
  }

  // Serves both as failure message and as the state that the restore test compares, so whatever
  // that test is to compare has to be printed here.
  std::string text() const {
    std::ostringstream out;
    out << list->domain.toString() << " R: " << r->print(false) << " "
        << (r->isAbsent() ? "absent" : r->isPresent() ? "present" : "optional");
    if (const auto* e = dynamic_cast<const SIntegerEnumVar*>(r)) {
      out << " {";
      for (std::int64_t v = 0; v < static_cast<std::int64_t>(n); ++v) {
        if (!r->isAbsent() && e->domain().contains(v)) out << " " << v;
      }
      out << " }";
    }
    out << " C: [" << count->getMin() << ", " << count->getMax() << "]";
    if (kind == Kind::At) {
      out << " I: " << (index->isAbsent() ? "absent" : index->isPresent() ? "present" : "optional") << " ["
          << index->getMin() << ", " << index->getMax() << "]";
    }
    return out.str();
  }

  bool failed() const { return model.conflict != nullptr; }

  Kind kind;
  std::uint32_t n;
  SModel model;
  SListVar* list = nullptr;
  SIntegerVar* index = nullptr;
  SIntegerVar* count = nullptr;
  SIntegerVar* r = nullptr;
  bool posted = false;
  // allowed() enumerates this range for Kind::At, so a test calling it must first set both ends to
  // the bounds given to the constructor. A narrower range would leave outcomes out of the
  // comparison.
  std::int64_t indexLow = -2;
  std::int64_t indexHigh = 0;
};

// Goes back to the state taken by saveAll(). The conflict and the queued work belong to the
// abandoned narrowing and are dropped first; the objects are restored while the model is
// suspended, and propagation runs once after all of them are back.
void restoreAll(SModel& model) {
  model.conflict = nullptr;
  model.clearQueues();
  model.setFlag(SModel::kSuspended);
  for (const auto& object : model.objects) object->restore();
  model.clearFlag(SModel::kSuspended);
  model.propagate();
}

SIntegerEnumVar* asEnum(SIntegerVar* v) { return dynamic_cast<SIntegerEnumVar*>(v); }

bool holds(SIntegerVar* v, std::int64_t x) {
  const SIntegerEnumVar* e = asEnum(v);
  return !v->isAbsent() && e != nullptr && e->domain().contains(x);
}

}  // namespace slistelemtest

using slistelemtest::Fixture;
using slistelemtest::Kind;
using slistelemtest::Outcome;

TEST(SListElementExprs, FactoriesBuildEachExpressionWithoutRefusal) {
  for (const Kind kind : {Kind::At, Kind::First, Kind::Last}) {
    SCOPED_TRACE(slistelemtest::kindName(kind));
    Fixture f(kind, 4, 0, 3);
    ASSERT_TRUE(f.posted);
    ASSERT_NE(slistelemtest::asEnum(f.r), nullptr);
    EXPECT_EQ(f.r->getMin(), 0);
    EXPECT_EQ(f.r->getMax(), 3);
    EXPECT_EQ(f.list->userCount >= 2, true);
    EXPECT_EQ(f.list->orderUserCount, 1);
    const std::string text = f.model.constraints.back()->print(true);
    EXPECT_NE(text.find(std::string(" = ") + slistelemtest::kindName(kind) + "("), std::string::npos) << text;
  }
}

// Presence of at(L, I) at construction.
TEST(SListElementExprs, AtIsAbsentForAnIndexOutsideTheElements) {
  struct Case {
    std::int64_t lo;
    std::int64_t hi;
    bool absent;
  };
  // With four elements the positions are 0 to 3. The first two ranges miss them entirely, while
  // [-3, 0] still reaches position 0 and [3, 9] position 3.
  for (const Case c : {Case{-3, -1, true}, Case{4, 7, true}, Case{-3, 0, false}, Case{3, 9, false}}) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    SModel model;
    SListVar* list = model.createListVar(4);
    SIntegerVar* index = model.createIntegerVar(false, c.lo, c.hi);
    SIntegerVar* r = model.createListAt(list, index);
    EXPECT_EQ(r->isAbsent(), c.absent);
  }
}

TEST(SListElementExprs, AtOverHeadKeepsOnlyTheElementAtTheIndex) {
  Fixture f(Kind::At, 10, {4, 9, 2}, 1, 1);
  ASSERT_TRUE(f.posted) << f.text();
  EXPECT_TRUE(f.r->isPresent()) << f.text();
  EXPECT_FALSE(slistelemtest::holds(f.r, 4)) << f.text();
  EXPECT_FALSE(slistelemtest::holds(f.r, 2)) << f.text();
  EXPECT_EQ(f.r->getMin(), 9) << f.text();
  EXPECT_EQ(f.r->getMax(), 9) << f.text();
}

TEST(SListElementExprs, AtMaximumFallingInsideHeadRestrictsResultToHead) {
  Fixture f(Kind::At, 10, {4, 9, 2}, 0, 5);
  ASSERT_TRUE(f.posted) << f.text();
  ASSERT_TRUE(slistelemtest::holds(f.r, 7));
  // Positions 0 and 1 are left, both ranked, so the result keeps 4 and 9; 2 sits at position 2 and
  // goes together with the unranked elements.
  f.index->setMax(1);
  ASSERT_FALSE(f.failed());
  for (std::int64_t v = 0; v < 10; ++v) {
    EXPECT_EQ(slistelemtest::holds(f.r, v), v == 4 || v == 9) << v << " " << f.text();
  }
}

TEST(SListElementExprs, AtFixedAtHeadSizeAppendsFixedResult) {
  Fixture f(Kind::At, 10, {4, 9, 2}, 3, 3);
  ASSERT_TRUE(f.posted) << f.text();
  f.r->setRange(6, 6);
  ASSERT_FALSE(f.failed());
  // The list may still end with its head; 6 is the only candidate left.
  EXPECT_EQ(f.list->domain.candidateCount(), 1u) << f.text();
  EXPECT_TRUE(f.list->domain.isCandidate(6)) << f.text();
  EXPECT_EQ(f.list->domain.headSize(), 3u) << f.text();
  // Index 3 is the position right after the head, so a present result needs a fourth element, and
  // 6 is the one candidate for it. Before this the list could still end at 4, 9, 2 with an absent
  // result.
  f.r->setPresent();
  ASSERT_FALSE(f.failed());
  ASSERT_EQ(f.list->domain.headSize(), 4u) << f.text();
  EXPECT_EQ(f.list->domain.elementAt(3), 6u);
}

TEST(SListElementExprs, AbsentAtWithMinimumSizeRaisesTheIndex) {
  Fixture f(Kind::At, 6, 0, 4);
  ASSERT_TRUE(f.posted);
  f.index->setPresent();
  f.count->setMin(3);
  ASSERT_FALSE(f.failed());
  EXPECT_FALSE(f.r->isAbsent());
  // With a present index in [0, 4], an absent result means index >= size. The size of at least 3
  // raises the index to 3, and the index of at most 4 lowers the size to 4.
  f.r->setAbsent();
  ASSERT_FALSE(f.failed());
  EXPECT_EQ(f.index->getMin(), 3) << f.text();
  EXPECT_EQ(f.index->getMax(), 4) << f.text();
  EXPECT_EQ(f.count->getMax(), 4) << f.text();
}

// A negative index makes the result absent whatever the list's size: an
// absent result with the index reaching below 0 bounds no size.
TEST(SListElementExprs, AbsentAtWithPossiblyNegativeIndexBoundsNoSize) {
  struct Case {
    std::int64_t minSize;
    std::int64_t indexMax;
  };
  // With no minimum size the index keeps [-3, 1]. With size >= 3 the indices 0 and 1 would fall
  // inside the list and give a present result, so the negative ones stay and the maximum drops to
  // -1.
  for (const Case c : {Case{0, 1}, Case{3, -1}}) {
    SCOPED_TRACE("min size " + std::to_string(c.minSize));
    Fixture f(Kind::At, 6, -3, 1);
    ASSERT_TRUE(f.posted);
    f.index->setPresent();
    if (c.minSize > 0) f.count->setMin(c.minSize);
    f.r->setAbsent();
    ASSERT_FALSE(f.failed()) << f.text();
    EXPECT_EQ(f.count->getMax(), 6) << f.text();
    EXPECT_EQ(f.count->getMin(), c.minSize) << f.text();
    EXPECT_EQ(f.index->getMin(), -3) << f.text();
    EXPECT_EQ(f.index->getMax(), c.indexMax) << f.text();
  }
}

TEST(SListElementExprs, PresentAtBoundsTheIndexBySize) {
  Fixture f(Kind::At, 6, -2, 9);
  ASSERT_TRUE(f.posted);
  // A present result needs 0 <= index < size; with size <= 4 that cuts [-2, 9] to [0, 3] and makes
  // the index present.
  f.count->setMax(4);
  f.r->setPresent();
  ASSERT_FALSE(f.failed());
  EXPECT_TRUE(f.index->isPresent());
  EXPECT_EQ(f.index->getMin(), 0);
  EXPECT_EQ(f.index->getMax(), 3);
}

TEST(SListElementExprs, FirstFollowsTheFirstRankedElement) {
  Fixture f(Kind::First, 5, 0, 0);
  ASSERT_TRUE(f.posted);
  EXPECT_FALSE(f.r->isPresenceFixed());
  f.list->require(3);
  ASSERT_FALSE(f.failed());
  EXPECT_TRUE(f.r->isPresent());
  f.list->exclude(1);
  ASSERT_FALSE(f.failed());
  EXPECT_FALSE(slistelemtest::holds(f.r, 1));
  // The result is present by now, so its one value 2 must open the list and is appended to the
  // empty head.
  f.r->setRange(2, 2);
  ASSERT_FALSE(f.failed());
  ASSERT_EQ(f.list->domain.headSize(), 1u) << f.text();
  EXPECT_EQ(f.list->domain.elementAt(0), 2u);
}

TEST(SListElementExprs, AbsentFirstEmptiesTheList) {
  Fixture f(Kind::First, 4, 0, 0);
  ASSERT_TRUE(f.posted);
  f.r->setAbsent();
  ASSERT_FALSE(f.failed());
  EXPECT_EQ(f.count->getMax(), 0);
}

TEST(SListElementExprs, LastWithMoreToComeRemovesRankedElements) {
  Fixture f(Kind::Last, 10, {4, 9}, 0, 0);
  ASSERT_TRUE(f.posted);
  // Two elements are ranked and a third must follow, so neither 4 nor 9 can end the list, as an
  // element occurs at most once.
  f.count->setMin(3);
  ASSERT_FALSE(f.failed());
  EXPECT_FALSE(slistelemtest::holds(f.r, 4)) << f.text();
  EXPECT_FALSE(slistelemtest::holds(f.r, 9)) << f.text();
}

TEST(SListElementExprs, LastFixedSizeAppendsOrNarrowsTheCandidates) {
  {
    Fixture f(Kind::Last, 10, {4, 9}, 0, 0);
    ASSERT_TRUE(f.posted);
    f.r->setRange(5, 5);
    f.count->setRange(3, 3);
    ASSERT_FALSE(f.failed());
    ASSERT_EQ(f.list->domain.headSize(), 3u) << f.text();
    EXPECT_EQ(f.list->domain.elementAt(2), 5u);
  }
  {
    Fixture f(Kind::Last, 10, {4, 9}, 0, 0);
    ASSERT_TRUE(f.posted);
    // Three values are possible for the one open position, so nothing can be ranked yet, but an
    // element other than these and the ranked 4 and 9 has no place left and is excluded.
    f.r->setRange(5, 7);
    f.count->setRange(3, 3);
    ASSERT_FALSE(f.failed());
    for (std::uint32_t e = 0; e < 10; ++e) {
      const bool keep = e == 4 || e == 9 || e == 5 || e == 6 || e == 7;
      EXPECT_EQ(f.list->domain.isExcluded(e), !keep) << e << " " << f.text();
    }
  }
  {
    Fixture f(Kind::Last, 10, {4, 9}, 0, 0);
    ASSERT_TRUE(f.posted);
    // 9 is already ranked at position 1, so it ends the list only if nothing follows: the size is
    // at most 2.
    f.r->setRange(9, 9);
    ASSERT_FALSE(f.failed());
    EXPECT_EQ(f.count->getMax(), 2) << f.text();
  }
}

// Random narrowings of the list, the size, the index and the result, each
// followed by the fix-point: every outcome the narrowing itself allows
// survives (a conflict only when none is left); once the list and the index
// are decided, so is the result.
TEST(SListElementExprsBruteForce, PropagationKeepsEveryOutcome) {
  std::mt19937 rng(20270101);
  int decided = 0;
  int narrowings = 0;
  for (int trial = 0; trial < 2500; ++trial) {
    const auto kind = static_cast<Kind>(rng() % 3);
    const std::uint32_t n = 1 + rng() % 4;
    const std::int64_t lo = -2 + static_cast<std::int64_t>(rng() % 3);
    // The index may start below 0 and run past the end of the list: n = 4 with lo = 0 allows up to
    // hi = 6, where no position exists.
    const std::int64_t hi = lo + static_cast<std::int64_t>(rng() % (n + 3));
    Fixture f(kind, n, lo, hi);
    f.indexLow = lo;
    f.indexHigh = hi;
    std::ostringstream log;
    log << "trial " << trial << ": " << slistelemtest::kindName(kind) << " n=" << n << " I in [" << lo << ", " << hi
        << "] -> " << f.text();
    ASSERT_TRUE(f.posted) << log.str();
    for (int step = 0; step < 10 && !f.failed(); ++step) {
      // Must be taken before the narrowing: filtering these outcomes with keeps gives what has to
      // survive it.
      const std::vector<Outcome> before = f.allowed();
      const std::uint32_t e = rng() % n;
      // Read before the narrowing, because appendHead() moves the head on while the predicates
      // below test the position that was open before.
      const std::uint32_t head = f.list->domain.headSize();
      const auto v = static_cast<std::int64_t>(rng() % n);
      const std::int64_t iv = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
      const auto sv = static_cast<std::int64_t>(rng() % (n + 1));
      std::function<bool(const Outcome&)> keeps;
      std::int64_t rv = 0;
      switch (rng() % 12) {
        case 0:
          if (f.list->domain.isExcluded(e)) continue;
          log << " | require " << e;
          f.list->require(e);
          keeps = [e](const Outcome& o) { return std::find(o.order.begin(), o.order.end(), e) != o.order.end(); };
          break;
        case 1:
          if (f.list->domain.isRequired(e)) continue;
          log << " | exclude " << e;
          f.list->exclude(e);
          keeps = [e](const Outcome& o) { return std::find(o.order.begin(), o.order.end(), e) == o.order.end(); };
          break;
        case 2:
        case 3:
          if (!f.list->domain.isCandidate(e)) continue;
          log << " | append " << e;
          f.list->appendHead(e);
          keeps = [e, head](const Outcome& o) { return o.order.size() > head && o.order[head] == e; };
          break;
        case 4:
          if (!f.list->domain.isCandidate(e)) continue;
          log << " | remove candidate " << e;
          f.list->removeCandidate(e);
          keeps = [e, head](const Outcome& o) { return o.order.size() <= head || o.order[head] != e; };
          break;
        case 5:
          if (f.r->isAbsent()) continue;
          log << " | R != " << v;
          slistelemtest::asEnum(f.r)->removeValue(v);
          // Removing a value does not claim that the result is present, so outcomes with an absent
          // result survive. The same holds for the range set in the next case.
          keeps = [&f, v](const Outcome& o) {
            std::int64_t x = 0;
            return !slistelemtest::resultOf(f.kind, o, x) || x != v;
          };
          break;
        case 6:
          log << " | R = " << v;
          f.r->setRange(v, v);
          keeps = [&f, v](const Outcome& o) {
            std::int64_t x = 0;
            return !slistelemtest::resultOf(f.kind, o, x) || x == v;
          };
          break;
        case 7:
          if (rng() % 2 == 0) {
            log << " | R present";
            f.r->setPresent();
            keeps = [&f, &rv](const Outcome& o) { return slistelemtest::resultOf(f.kind, o, rv); };
          } else {
            log << " | R absent";
            f.r->setAbsent();
            keeps = [&f, &rv](const Outcome& o) { return !slistelemtest::resultOf(f.kind, o, rv); };
          }
          break;
        case 8:
          if (rng() % 2 == 0) {
            log << " | C >= " << sv;
            f.count->setMin(sv);
            keeps = [sv](const Outcome& o) { return static_cast<std::int64_t>(o.order.size()) >= sv; };
          } else {
            log << " | C <= " << sv;
            f.count->setMax(sv);
            keeps = [sv](const Outcome& o) { return static_cast<std::int64_t>(o.order.size()) <= sv; };
          }
          break;
        case 9:
          if (kind != Kind::At) continue;
          log << " | I >= " << iv;
          f.index->setMin(iv);
          keeps = [iv](const Outcome& o) { return !o.indexPresent || o.index >= iv; };
          break;
        case 10:
          if (kind != Kind::At) continue;
          log << " | I <= " << iv;
          f.index->setMax(iv);
          keeps = [iv](const Outcome& o) { return !o.indexPresent || o.index <= iv; };
          break;
        default:
          if (kind != Kind::At) continue;
          if (rng() % 3 != 0) {
            log << " | I present";
            f.index->setPresent();
            keeps = [](const Outcome& o) { return o.indexPresent; };
          } else {
            log << " | I absent";
            f.index->setAbsent();
            keeps = [](const Outcome& o) { return !o.indexPresent; };
          }
          break;
      }
      ++narrowings;
      std::vector<Outcome> expected;
      for (const Outcome& o : before) {
        if (keeps(o)) expected.push_back(o);
      }
      // A conflict is right only when no earlier outcome fits the narrowing; the message reads
      // expected.front() on failure alone, when there is one.
      if (f.failed()) {
        ASSERT_TRUE(expected.empty()) << log.str() << " lost " << slistelemtest::outcomeText(expected.front());
        break;
      }
      log << " -> " << f.text();
      // One direction is checked here: outcomes that should live must live. Extra ones that
      // propagation leaves are accepted until the list and the index are decided.
      for (const Outcome& o : expected) {
        ASSERT_TRUE(f.allows(o)) << log.str() << " lost " << slistelemtest::outcomeText(o);
      }
      const bool indexDecided = kind != Kind::At || f.index->isAbsent() ||
                                (f.index->isPresent() && f.index->getMin() == f.index->getMax());
      if (f.list->isFixed() && indexDecided) {
        ++decided;
        // A fixed list has one order and a decided index one value or absence, so exactly one
        // outcome may be left, and the result must equal what it gives.
        ASSERT_EQ(expected.size(), 1u) << log.str();
        std::int64_t x = 0;
        if (slistelemtest::resultOf(kind, expected.front(), x)) {
          ASSERT_TRUE(f.r->isPresent() && f.r->getMin() == x && f.r->getMax() == x) << log.str();
        } else {
          ASSERT_TRUE(f.r->isAbsent()) << log.str();
        }
      }
    }
  }
  // Keeps the test from passing on almost no checks, should the draws or the skipped cases change;
  // at most 2500 * 10 = 25000 narrowings are possible.
  EXPECT_GT(decided, 300);
  EXPECT_GT(narrowings, 8000);
}

// Save, narrow, restore: the state equals the saved one, and narrowing the
// same way again gives the same domains as the first time.
TEST(SListElementExprsBruteForce, RestoreThenRepeatGivesTheSameDomains) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    const auto kind = static_cast<Kind>(rng() % 3);
    const std::uint32_t n = 2 + rng() % 3;
    Fixture f(kind, n, -1, static_cast<std::int64_t>(n));
    ASSERT_TRUE(f.posted);
    const std::string start = f.text();
    const std::uint32_t e = rng() % n;
    const auto s = static_cast<std::int64_t>(1 + rng() % n);
    f.model.saveAll();
    auto narrow = [&]() {
      f.list->appendHead(e);
      // The later narrowings are skipped after a conflict, and e and s are drawn once outside, so
      // the second call repeats the first one exactly.
      if (!f.failed()) f.count->setMin(s);
      if (!f.failed() && kind == Kind::At) f.index->setRange(0, 0);
    };
    narrow();
    // Has to be read now, since restoreAll() clears the conflict.
    const bool failedFirst = f.failed();
    const std::string first = f.text();
    slistelemtest::restoreAll(f.model);
    SCOPED_TRACE("trial " + std::to_string(trial) + " " + slistelemtest::kindName(kind) + " " + start);
    ASSERT_EQ(f.text(), start);
    narrow();
    EXPECT_EQ(f.failed(), failedFirst);
    if (!failedFirst) {
      EXPECT_EQ(f.text(), first);
    }
  }
}

}  // namespace vorlan
