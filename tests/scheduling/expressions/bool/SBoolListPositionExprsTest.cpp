/*
 * Checks the next, first and last position booleans of a list variable against a brute-force
 * reference. The reference lists every order of a few elements, computes the presence and value
 * each order gives, and filters them by the current states of the list and the result. A fixture
 * owns one model with one list and one boolean; tests narrow either side and compare what survives
 * with what the narrowing itself permits. Further tests check fully ranked lists, construction
 * details, initial presence and single propagation steps. Expressions need elements inside the
 * list's universe, since otherwise no constraint is built.
 */
#include "scheduling/expressions/bool/SBoolListPositionExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace slistpostest {

// The random test casts a number from 0 to 2 to this type, so the enumerators must stay contiguous
// from zero and its modulus must match their count.
enum class Fact { Next, First, Last };

// One complete outcome: the list's elements in order, and the result's
// presence and value that this order gives.
struct Outcome {
  std::vector<std::uint32_t> order;
  bool present = false;
  // Stays false whenever present is false, so an absent result has a single representation.
  bool value = false;
};

// Gives "[ 2 0 ]" for the order 2, 0 and "[ ]" for the empty one.
std::string orderText(const std::vector<std::uint32_t>& order) {
  std::string text = "[";
  for (const std::uint32_t e : order) text += " " + std::to_string(e);
  return text + " ]";
}

// Every order of distinct elements among 0..n-1, the empty one included.
void allOrders(std::uint32_t n, std::vector<std::uint32_t>& prefix, std::vector<std::vector<std::uint32_t>>& out) {
  // Each prefix is itself a complete order, because a list may leave elements out. For n = 3 this
  // yields 1 + 3 + 6 + 6 = 16 orders, for n = 4 it yields 65, which is why the tests keep n small.
  out.push_back(prefix);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (std::find(prefix.begin(), prefix.end(), e) != prefix.end()) continue;
    prefix.push_back(e);
    allOrders(n, prefix, out);
    // Restores the shared prefix before the next element is tried; without it, later siblings
    // would inherit this one.
    prefix.pop_back();
  }
}

// Returns the zero-based place, or -1 for an element that is not in the order. The signed type
// lets callers test for membership and do place arithmetic on the same number.
std::int64_t placeIn(const std::vector<std::uint32_t>& order, std::uint32_t e) {
  const auto it = std::find(order.begin(), order.end(), e);
  return it == order.end() ? -1 : it - order.begin();
}

// The reference semantics: next exists only if both elements are in the order, first and last only
// if x is. The element y is ignored for first and last.
Outcome outcomeOf(Fact fact, std::uint32_t x, std::uint32_t y, const std::vector<std::uint32_t>& order) {
  Outcome o;
  o.order = order;
  const std::int64_t px = placeIn(order, x);
  const std::int64_t py = placeIn(order, y);
  switch (fact) {
    case Fact::Next:
      o.present = px >= 0 && py >= 0;
      // With x at place 2, y must be at place 3; place 4 or place 1 gives false. When x equals y
      // the places coincide, so the value is false even though the result is present.
      o.value = o.present && py == px + 1;
      break;
    case Fact::First:
      o.present = px >= 0;
      o.value = px == 0;
      break;
    case Fact::Last:
      o.present = px >= 0;
      // The presence test is needed here: for a missing x in the empty order, px + 1 is 0 and
      // equals the size, which would otherwise read as true.
      o.value = o.present && px + 1 == static_cast<std::int64_t>(order.size());
      break;
  }
  return o;
}

// Whether an outcome agrees with the list's state: the head is its prefix,
// the element after the head is a candidate, excluded elements are out and
// required ones in.
bool listAllows(const SListVar& list, const std::vector<std::uint32_t>& order) {
  const SListDomain& d = list.domain;
  const std::uint32_t head = d.headSize();
  // Must come before the prefix loop, which indexes the order up to the head size.
  if (order.size() < head) return false;
  for (std::uint32_t p = 0; p < head; ++p) {
    if (order[p] != d.elementAt(p)) return false;
  }
  // Candidates restrict only the place directly after the head. An order that ends with the head
  // needs no candidate, and later elements are checked only for exclusion.
  if (order.size() > head && !d.isCandidate(order[head])) return false;
  for (std::uint32_t e = 0; e < d.size(); ++e) {
    const bool in = placeIn(order, e) >= 0;
    if (in && d.isExcluded(e)) return false;
    if (!in && d.isRequired(e)) return false;
  }
  return true;
}

bool resultAllows(const SIntegerVar& b, const Outcome& o) {
  // An absent result agrees with exactly those orders in which the outcome is absent, whatever its
  // bounds are.
  if (b.isAbsent()) return !o.present;
  if (b.isPresent() && !o.present) return false;
  // For an optional result the bounds bind only if it turns out present. With bounds [1, 1] and
  // presence open, an order without x is still allowed, while one giving a present false is not.
  if (!o.present) return true;
  const std::int64_t v = o.value ? 1 : 0;
  return b.getMin() <= v && v <= b.getMax();
}

// A model with one list over n elements and one position boolean, posted.
struct PositionFixture {
  // With `rng`, the list is narrowed at random first (a few requests, each
  // followed by the fix-point), so that the expression is posted on a list
  // that already has a head and decided elements.
  PositionFixture(Fact f, std::uint32_t size, std::uint32_t first, std::uint32_t second, std::mt19937* rng = nullptr)
      : fact(f), n(size), x(first), y(second) {
    // Both x and y must be below n: creation otherwise returns the constant 0 and adds no
    // constraint, and the narrowed path below takes the last constraint as its expression.
    list = model.createListVar(n);
    if (rng == nullptr) {
      createResult();
      posted = stest::postExpressions(model);
      return;
    }
    stest::openForPropagation(model);
    // Between zero and four draws. Each request is guarded by the current domain so that it does
    // not directly contradict it; a draw whose guard fails changes nothing but still adds the
    // domain to the log.
    const int requests = static_cast<int>((*rng)() % 5);
    for (int r = 0; r < requests && model.conflict == nullptr; ++r) {
      const std::uint32_t e = (*rng)() % n;
      const SListDomain& d = list->domain;
      switch ((*rng)() % 4) {
        case 0:
          if (!d.isExcluded(e)) list->require(e);
          break;
        case 1:
          if (!d.isRequired(e)) list->exclude(e);
          break;
        case 2:
          if (d.isCandidate(e)) list->appendHead(e);
          break;
        default:
          if (d.isCandidate(e)) list->removeCandidate(e);
          break;
      }
      preLog += " " + list->domain.toString();
    }
    // Remembers where the new objects begin, so that only those made by createResult are finished
    // below and not the ones already in the model.
    const std::size_t objectsBefore = model.objects.size();
    // The expression is brought into an already open model by hand: created and finished while
    // suspended, then attached and propagated once under the propagating flag, and only then does
    // the model run to its fix-point.
    model.setFlag(SModel::kSuspended);
    createResult();
    for (std::size_t i = objectsBefore; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    model.clearFlag(SModel::kSuspended);
    // Relies on the new expression being the most recently added constraint.
    SConstraint* expression = model.constraints.back();
    model.setFlag(SModel::kPropagating);
    expression->attach();
    expression->initialPropagation();
    model.clearFlag(SModel::kPropagating);
    model.propagate();
    // Also false if the random narrowing itself had ended in a conflict, since the flag reads the
    // model's conflict and not its cause.
    posted = model.conflict == nullptr;
  }

  void createResult() {
    switch (fact) {
      case Fact::Next:
        b = model.createIsNext(list, x, y);
        break;
      case Fact::First:
        b = model.createIsFirst(list, x);
        break;
      case Fact::Last:
        b = model.createIsLast(list, x);
        break;
    }
  }

  // Recomputed from the current domains on each call, so a caller that wants the state before a
  // request must call it before making that request. An order survives only if the list and the
  // result both accept it.
  std::vector<Outcome> allowed() const {
    std::vector<std::vector<std::uint32_t>> orders;
    std::vector<std::uint32_t> prefix;
    allOrders(n, prefix, orders);
    std::vector<Outcome> out;
    for (const auto& order : orders) {
      Outcome o = outcomeOf(fact, x, y, order);
      if (listAllows(*list, order) && resultAllows(*b, o)) out.push_back(o);
    }
    return out;
  }

  bool failed() const { return model.conflict != nullptr; }

  std::string text() const {
    std::ostringstream out;
    // Absence is tested first, and "optional" means neither present nor absent. The bounds are
    // printed in all three cases.
    out << list->domain.toString() << " b: " << (b->isAbsent() ? "absent" : b->isPresent() ? "present" : "optional")
        << " [" << b->getMin() << ", " << b->getMax() << "]";
    return out.str();
  }

  Fact fact;
  std::uint32_t n;
  std::uint32_t x;
  std::uint32_t y;
  SModel model;
  // Both pointers come from the model above and are used only while this fixture lives.
  SListVar* list = nullptr;
  SIntegerVar* b = nullptr;
  bool posted = false;
  // The list's domain after each random draw made before posting; empty when no generator was
  // given.
  std::string preLog;
};

const char* factName(Fact f) { return f == Fact::Next ? "next" : f == Fact::First ? "first" : "last"; }

}  // namespace slistpostest

using slistpostest::Fact;
using slistpostest::Outcome;
using slistpostest::PositionFixture;

// Random narrowings of the list and of the result, each followed by the
// fix-point: every outcome that the narrowing itself allows survives the
// propagation (a conflict only when there is none), and once the list is
// fixed the result is decided and true to the order.
TEST(SBoolListPositionBruteForce, PropagationKeepsEveryOutcomeAndDecidesFixedLists) {
  // The fixed seed makes every run draw the same trials. The fixture draws from this same
  // generator, so adding or removing a draw anywhere shifts all later trials.
  std::mt19937 rng(4711);
  int fixedChecks = 0;
  int narrowings = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const auto fact = static_cast<Fact>(rng() % 3);
    const std::uint32_t n = 1 + rng() % 4;
    const std::uint32_t x = rng() % n;
    // May equal x, which also covers next of an element with itself.
    const std::uint32_t y = rng() % n;
    const bool narrowFirst = rng() % 2 == 0;
    PositionFixture f(fact, n, x, y, narrowFirst ? &rng : nullptr);
    std::ostringstream log;
    log << "trial " << trial << ": " << slistpostest::factName(fact) << " n=" << n << " x=" << x << " y=" << y
        << " narrowed:" << f.preLog << " -> " << f.text();
    ASSERT_TRUE(f.posted) << log.str();
    if (narrowFirst) {
      // Posting removes no order the list allowed.
      std::vector<std::vector<std::uint32_t>> orders;
      std::vector<std::uint32_t> prefix;
      slistpostest::allOrders(n, prefix, orders);
      for (const auto& order : orders) {
        // Both states are read after posting: for each order the list now accepts, the result must
        // still be able to take that order's presence and value.
        if (!slistpostest::listAllows(*f.list, order)) continue;
        ASSERT_TRUE(slistpostest::resultAllows(*f.b, slistpostest::outcomeOf(fact, x, y, order)))
            << log.str() << " lost " << slistpostest::orderText(order);
      }
    }
    for (int step = 0; step < 8 && !f.failed(); ++step) {
      // Taken before the request, as the baseline from which the expected survivors are filtered.
      const std::vector<Outcome> before = f.allowed();
      const std::uint32_t e = rng() % n;
      std::function<bool(const Outcome&)> keeps;
      // Saved before the request because appending enlarges the head. With a head of size 1,
      // appending 3 keeps the orders that have 3 at place 1, and the new head size would point one
      // place too far.
      const std::uint32_t head = f.list->domain.headSize();
      switch (rng() % 8) {
        case 0:
          // A request that contradicts the domain outright is skipped. This continue leaves the
          // switch and moves to the next step, so the step is used up but not counted as a
          // narrowing.
          if (f.list->domain.isExcluded(e)) continue;
          log << " | require " << e;
          f.list->require(e);
          keeps = [e](const Outcome& o) { return slistpostest::placeIn(o.order, e) >= 0; };
          break;
        case 1:
          if (f.list->domain.isRequired(e)) continue;
          log << " | exclude " << e;
          f.list->exclude(e);
          keeps = [e](const Outcome& o) { return slistpostest::placeIn(o.order, e) < 0; };
          break;
        // Two of the eight draws append, which makes ranking more frequent than the other
        // requests.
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
          // Orders that stop at the head stay, since removing a candidate says only what may not
          // come next, not that something must.
          keeps = [e, head](const Outcome& o) { return o.order.size() <= head || o.order[head] != e; };
          break;
        case 5:
          log << " | b true";
          f.b->setMin(1);
          // A bound on an optional result does not make it present, so orders with an absent
          // outcome stay as well.
          keeps = [](const Outcome& o) { return !o.present || o.value; };
          break;
        case 6:
          log << " | b false";
          f.b->setMax(0);
          keeps = [](const Outcome& o) { return !o.present || !o.value; };
          break;
        default:
          if (rng() % 2 == 0) {
            log << " | b present";
            f.b->setPresent();
            keeps = [](const Outcome& o) { return o.present; };
          } else {
            log << " | b absent";
            f.b->setAbsent();
            keeps = [](const Outcome& o) { return !o.present; };
          }
          break;
      }
      ++narrowings;
      std::vector<Outcome> expected;
      for (const Outcome& o : before) {
        if (keeps(o)) expected.push_back(o);
      }
      if (f.failed()) {
        // A conflict is right only if nothing should have survived. The message is evaluated only
        // when the assertion fails, that is when expected has an element, so front() is not called
        // on an empty vector.
        ASSERT_TRUE(expected.empty()) << log.str() << " lost " << slistpostest::orderText(expected.front().order);
        break;
      }
      log << " -> " << f.text();
      for (const Outcome& o : expected) {
        // Checks one direction only: no expected outcome may be lost. Propagation may still leave
        // outcomes that a stronger narrowing would remove, until the list is fixed.
        ASSERT_TRUE(slistpostest::listAllows(*f.list, o.order) && slistpostest::resultAllows(*f.b, o))
            << log.str() << " lost " << slistpostest::orderText(o.order);
      }
      if (f.list->isFixed()) {
        ++fixedChecks;
        // A fixed list stands for a single order, so exactly one expected outcome must remain, and
        // the result must then match it in presence and value.
        ASSERT_EQ(expected.size(), 1u) << log.str();
        const Outcome& o = expected.front();
        if (o.present) {
          ASSERT_TRUE(f.b->isPresent() && f.b->getMin() == f.b->getMax() && f.b->getMin() == (o.value ? 1 : 0))
              << log.str();
        } else {
          ASSERT_TRUE(f.b->isAbsent()) << log.str();
        }
      }
    }
  }
  // Guards against a run that passes because it tested little: many steps can be skipped, and 3000
  // trials of eight steps allow at most 24000 narrowings.
  EXPECT_GT(fixedChecks, 500);
  EXPECT_GT(narrowings, 10000);
}

// Every order of a small list, ranked in full at once: the boolean is
// decided exactly as the order says.
TEST(SBoolListPositionBruteForce, FixedListsDecideTheResult) {
  std::vector<std::vector<std::uint32_t>> orders;
  std::vector<std::uint32_t> prefix;
  slistpostest::allOrders(3, prefix, orders);
  for (const auto& order : orders) {
    for (const Fact fact : {Fact::Next, Fact::First, Fact::Last}) {
      for (std::uint32_t x = 0; x < 3; ++x) {
        // For first and last y has no effect, so those cases repeat with the same expected
        // outcome.
        for (std::uint32_t y = 0; y < 3; ++y) {
          PositionFixture f(fact, 3, x, y);
          ASSERT_TRUE(f.posted);
          // The suspension covers the whole sequence, so the expression meets the complete order
          // when propagate runs instead of each growing prefix.
          f.model.setFlag(SModel::kSuspended);
          f.list->appendHeadSequence(order);
          f.model.clearFlag(SModel::kSuspended);
          f.model.propagate();
          for (std::uint32_t e = 0; e < 3; ++e) {
            // Ranking alone leaves the other elements undecided; they must be excluded before the
            // list counts as fixed. For the empty order this excludes all three.
            if (slistpostest::placeIn(order, e) < 0) f.list->exclude(e);
          }
          const std::string where = std::string(slistpostest::factName(fact)) + " " + std::to_string(x) + " " +
                                    std::to_string(y) + " on " + slistpostest::orderText(order);
          ASSERT_FALSE(f.failed()) << where;
          ASSERT_TRUE(f.list->isFixed()) << where;
          const Outcome o = slistpostest::outcomeOf(fact, x, y, order);
          if (!o.present) {
            EXPECT_TRUE(f.b->isAbsent()) << where;
          } else {
            EXPECT_TRUE(f.b->isPresent()) << where;
            EXPECT_EQ(f.b->getMin(), o.value ? 1 : 0) << where;
            EXPECT_EQ(f.b->getMax(), o.value ? 1 : 0) << where;
          }
        }
      }
    }
  }
}

TEST(SBoolListPositionExprs, KindsTextsAndWatcherCounts) {
  SModel model;
  SListVar* list = model.createListVar(4);
  SIntegerVar* next = model.createIsNext(list, 1, 2);
  SIntegerVar* first = model.createIsFirst(list, 3);
  SIntegerVar* last = model.createIsLast(list, 0);
  // Each of the three expressions registers once with the list, both as a user and as a user of
  // its order.
  EXPECT_EQ(list->userCount, 3);
  EXPECT_EQ(list->orderUserCount, 3);
  const std::size_t count = model.constraints.size();
  // Has to stop the test on failure, because the unsigned subtractions below would wrap around
  // with fewer than three constraints.
  ASSERT_GE(count, 3u);
  // The offsets from the end follow the creation order: next, then first, then last.
  const auto* e0 = dynamic_cast<SBoolNextListExpr*>(model.constraints[count - 3]);
  const auto* e1 = dynamic_cast<SBoolFirstListExpr*>(model.constraints[count - 2]);
  const auto* e2 = dynamic_cast<SBoolLastListExpr*>(model.constraints[count - 1]);
  ASSERT_TRUE(e0 != nullptr && e1 != nullptr && e2 != nullptr);
  EXPECT_EQ(e0->result, next);
  EXPECT_EQ(e1->result, first);
  EXPECT_EQ(e2->result, last);
  EXPECT_EQ(e0->exprKind(), 27);
  EXPECT_EQ(e1->exprKind(), 28);
  EXPECT_EQ(e2->exprKind(), 29);
  EXPECT_EQ(e0->exprType(), SExprType::Boolean);
  const std::string l = list->print(false);
  const auto ends = [](const std::string& text, const std::string& tail) {
    // The length test comes first so that the subtraction cannot wrap. Only the tail is compared,
    // leaving whatever print puts before it free.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(ends(e0->print(true), next->print(false) + " = next(" + l + ", 1, 2)")) << e0->print(true);
  EXPECT_TRUE(ends(e1->print(true), first->print(false) + " = first(" + l + ", 3)")) << e1->print(true);
  EXPECT_TRUE(ends(e2->print(true), last->print(false) + " = last(" + l + ", 0)")) << e2->print(true);
  EXPECT_EQ(e0->print(false), "c" + std::to_string(e0->id));
  // The results are optional booleans, not decisions.
  EXPECT_FALSE(next->isPresent());
  EXPECT_FALSE(next->isAbsent());
  EXPECT_FALSE(next->hasFlag(sflag::kDecision));
  // Outside the universe the answer is the constant 0 and nothing is built.
  SIntegerVar* zero = model.getIntegerConstant(0);
  const std::size_t constraints = model.constraints.size();
  // The list has elements 0 to 3, so 4 and -1 lie just outside at either end. Comparing pointers
  // shows that the shared constant itself is returned, not a new variable with the same value.
  EXPECT_EQ(model.createIsNext(list, 4, 1), zero);
  EXPECT_EQ(model.createIsNext(list, 1, -1), zero);
  EXPECT_EQ(model.createIsFirst(list, 4), zero);
  EXPECT_EQ(model.constraints.size(), constraints);
}

// The initial presence follows the membership the elements have when the
// expression is built.
TEST(SBoolListPositionExprs, InitialPresenceFollowsMembership) {
  SModel model;
  SListVar* list = model.createListVar(4);
  stest::openForPropagation(model);
  list->require(0);
  list->require(1);
  list->exclude(2);
  model.propagate();
  // Stays set to the end of the test, so the presence read below is what creation gave and not the
  // work of a later fix-point.
  model.setFlag(SModel::kSuspended);
  EXPECT_TRUE(model.createIsNext(list, 0, 1)->isPresent());
  // One excluded element is enough for absence, while presence needs both to be required. Element
  // 3 is undecided, so its pairing with 0 stays open.
  EXPECT_TRUE(model.createIsNext(list, 0, 2)->isAbsent());
  SIntegerVar* open = model.createIsNext(list, 0, 3);
  EXPECT_FALSE(open->isPresent() || open->isAbsent());
  EXPECT_TRUE(model.createIsFirst(list, 1)->isPresent());
  EXPECT_TRUE(model.createIsLast(list, 2)->isAbsent());
  SIntegerVar* openLast = model.createIsLast(list, 3);
  EXPECT_FALSE(openLast->isPresent() || openLast->isAbsent());
}

// The narrowings a known result asks of the list, one case a row.
TEST(SBoolListPositionExprs, NarrowingsOfTheList) {
  struct Row {
    const char* name;
    Fact fact;
    std::uint32_t x;
    std::uint32_t y;
    // Runs on a freshly posted fixture; check then reads the state it leaves behind.
    std::function<void(PositionFixture&)> act;
    std::function<bool(PositionFixture&)> check;
  };
  // Bounds the value only. The result stays optional unless the membership of its elements, or
  // setPresent, decides its presence. The rows capture this by reference, so it must be declared
  // before them.
  const auto setB = [](PositionFixture& f, bool v) { v ? f.b->setMin(1) : f.b->setMax(0); };
  // In the first rows, 0 1 2 3 puts 2 and 3 at places 2 and 3. In 0 1 2 4 3 the second element
  // slips to place 4, and in 0 1 3 2 the pair is reversed, so both give false.
  const std::vector<Row> rows = {
      {"next on places 2 and 3 is true", Fact::Next, 2, 3,
       [](PositionFixture& f) { f.list->appendHeadSequence({0, 1, 2, 3}); },
       [](PositionFixture& f) { return f.b->getMin() == 1 && f.b->isPresent(); }},
      {"next on places 2 and 4 is false", Fact::Next, 2, 3,
       [](PositionFixture& f) { f.list->appendHeadSequence({0, 1, 2, 4, 3}); },
       [](PositionFixture& f) { return f.b->getMax() == 0; }},
      {"next on places 3 and 2 is false", Fact::Next, 2, 3,
       [](PositionFixture& f) { f.list->appendHeadSequence({0, 1, 3, 2}); },
       [](PositionFixture& f) { return f.b->getMax() == 0; }},
      {"next true after the last ranked appends at once", Fact::Next, 1, 4,
       [&](PositionFixture& f) {
         // Requiring 4 makes both elements members, so the true value binds: 4 has to stand
         // directly behind 1, which ends the head, and is appended.
         f.list->appendHead(1);
         f.list->require(4);
         setB(f, true);
       },
       [](PositionFixture& f) { return f.list->domain.headSize() == 2 && f.list->domain.elementAt(1) == 4; }},
      {"next true with a required and unranked removes b2 from the candidates", Fact::Next, 1, 4,
       [&](PositionFixture& f) {
         // Ranking 4 now would put it ahead of 1, which must still come, and make the result
         // false. So 4 leaves the candidates but is not excluded.
         f.list->require(1);
         setB(f, true);
       },
       [](PositionFixture& f) { return f.list->domain.isInRest(4); }},
      {"next true: ranking a then appends b2", Fact::Next, 1, 4,
       [&](PositionFixture& f) {
         // Ends like the earlier append case, but the value is known before 1 is ranked, so here
         // the growing head must trigger the append.
         f.list->require(1);
         f.list->require(4);
         setB(f, true);
         f.list->appendHead(1);
       },
       [](PositionFixture& f) { return f.list->domain.headSize() == 2 && f.list->domain.elementAt(1) == 4; }},
      {"next with a excluded is absent", Fact::Next, 1, 4, [](PositionFixture& f) { f.list->exclude(1); },
       [](PositionFixture& f) { return f.b->isAbsent(); }},
      {"first false on an empty head removes e from the candidates", Fact::First, 2, 0,
       [&](PositionFixture& f) { setB(f, false); }, [](PositionFixture& f) { return f.list->domain.isInRest(2); }},
      {"first true appends a required e", Fact::First, 2, 0,
       [&](PositionFixture& f) {
         // True alone still permits lists without 2. Requiring 2 makes the result present, and the
         // only place left for it is place 0.
         setB(f, true);
         f.list->require(2);
       },
       [](PositionFixture& f) { return f.list->domain.headSize() == 1 && f.list->domain.elementAt(0) == 2; }},
      {"first present with e the only candidate appends it", Fact::First, 2, 0,
       [](PositionFixture& f) {
         // With the other four removed, the list can only stay empty or start with 2. Presence
         // rules out the empty list, so 2 is appended and the value becomes true.
         for (std::uint32_t e : {0u, 1u, 3u, 4u}) f.list->removeCandidate(e);
         f.b->setPresent();
       },
       [](PositionFixture& f) { return f.list->domain.headSize() == 1 && f.b->getMin() == 1; }},
      {"last true on the last ranked closes the list", Fact::Last, 1, 0,
       [&](PositionFixture& f) {
         // With 3 and 1 ranked and 1 last, nothing may follow, so the remaining 0, 2 and 4 all
         // become absent.
         f.list->appendHeadSequence({3, 1});
         setB(f, true);
       },
       [](PositionFixture& f) { return f.list->isFixed() && f.list->domain.absentCount() == 3; }},
      {"last false on the last ranked with one candidate left requires it", Fact::Last, 1, 0,
       [&](PositionFixture& f) {
         // False means that something follows 1, and 4 is the only element that may come next.
         f.list->appendHeadSequence({3, 1});
         for (std::uint32_t e : {0u, 2u}) f.list->removeCandidate(e);
         setB(f, false);
       },
       [](PositionFixture& f) { return f.list->domain.isRequired(4); }},
      {"last of a ranked element with a required element left is false", Fact::Last, 1, 0,
       [](PositionFixture& f) {
         // Element 0 must be in the list and is not ranked yet, so it comes after 1, which
         // therefore cannot be last.
         f.list->require(0);
         f.list->appendHead(1);
       },
       [](PositionFixture& f) { return f.b->getMax() == 0; }},
  };
  for (const Row& row : rows) {
    // Each row gets its own model with elements 0 to 4, so no narrowing carries over to the next
    // row. For first and last rows y is only a filler.
    PositionFixture f(row.fact, 5, row.x, row.y);
    ASSERT_TRUE(f.posted) << row.name;
    row.act(f);
    // Stops before the check, so that no row can pass on the state a conflict left behind.
    ASSERT_FALSE(f.failed()) << row.name;
    EXPECT_TRUE(row.check(f)) << row.name << ": " << f.text();
  }
}

}  // namespace vorlan
