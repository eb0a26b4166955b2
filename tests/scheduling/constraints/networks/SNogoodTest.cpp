/*
 * Checks how a nogood, a set of literals that must not all hold together, propagates through two
 * watches, loses literals and compares with other nogoods. The small tests build x, y and z in a
 * Fixture, place the watches with initWatches, narrow a domain, then read the watch indexes and
 * the store's queue and counters. Nogoods of one or two literals refute inside the variable's
 * listener, while longer ones wait for processQueue. The last test draws random instances and
 * compares propagation with brute-force solutions, worked out from literal meanings stored apart
 * from the restraints.
 */
#include "scheduling/constraints/networks/SNogood.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SRestraint.h"

namespace vorlan {

namespace nogood_test {

using scheduling::SIntegerEnumRestraint;
using scheduling::SIntegerRangeRestraint;
using scheduling::SRestraint;

using Literals = std::vector<std::unique_ptr<SRestraint>>;

// Both bounds are inclusive: range(x, 0, 2) holds once x's domain lies inside {0, 1, 2}, and is
// false once x's minimum is 3.
std::unique_ptr<SRestraint> range(SIntegerVar* x, std::int64_t lo, std::int64_t hi) {
  return std::make_unique<SIntegerRangeRestraint>(x, lo, hi);
}


// Pushes the restraints one by one because unique_ptr is move-only: a braced initializer list
// would have to copy its elements into the vector.
template <class... R>
Literals make(R&&... restraints) {
  Literals out;
  (out.push_back(std::forward<R>(restraints)), ...);
  return out;
}

// Three integer variables over [0, 10], open for propagation.
struct Fixture {
  Fixture() {
    // Creation order matters to the tests: a nogood sorts its literals by model index, so x, y and
    // z get ascending literal positions.
    x = model.createIntegerVar(false, 0, 10);
    y = model.createIntegerVar(false, 0, 10);
    z = model.createIntegerVar(false, 0, 10);
    stest::openForPropagation(model);
  }
  SModel model;
  SNogoodStore store;
  // Borrowed pointers to variables created through the model; they are usable only while the
  // fixture lives, so each nogood is declared after its fixture and destroyed first.
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
  SIntegerRangeVar* z = nullptr;
};

}  // namespace nogood_test

namespace ngt = nogood_test;

// Cutting x from [0, 10] to [0, 2] puts its domain inside the literal's range, so the whole nogood
// holds and a conflict appears at once, with nothing left for the queue. A single literal needs
// watch 0 alone; index -1 marks a watch without a literal.
TEST(SNogoodTest, OneLiteralIsRefutedWhenItHolds) {
  ngt::Fixture f;
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 2)), f.store);
  nogood.initWatches();
  EXPECT_EQ(nogood.watch0.index, 0);
  EXPECT_EQ(nogood.watch1.index, -1);
  f.x->setMax(2);
  EXPECT_NE(f.model.conflict, nullptr);
  EXPECT_EQ(f.store.propagationCount, 1u);
  ASSERT_EQ(f.store.recorded.size(), 1u);
  EXPECT_EQ(f.store.recorded[0], nogood.literals[0].get());
  EXPECT_TRUE(f.store.queue.empty());
}

// x in [0, 3] lies inside [0, 4], so x's literal holds and y in [0, 2] has to become false, which
// lifts y's minimum to 3.
TEST(SNogoodTest, TwoLiteralsPropagateInTheListener) {
  ngt::Fixture f;
  // The literals are passed with y first to show that positions follow the variables' order in the
  // model, not the argument order.
  SNogood nogood(ngt::make(ngt::range(f.y, 0, 2), ngt::range(f.x, 0, 4)), f.store);
  // Sorted by model index: x first.
  EXPECT_EQ(nogood.literals[0]->var(), f.x);
  nogood.initWatches();
  f.x->setMax(3);
  // Refuted by the listener, before any processing of the queue.
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.y->getMin(), 3);
  EXPECT_EQ(f.store.propagationCount, 1u);
  EXPECT_EQ(nogood.age, 0u);
  // y's literal became false in turn: the queue only drops the watches.
  EXPECT_FALSE(f.store.processQueue());
  EXPECT_EQ(f.y->getMin(), 3);
  EXPECT_EQ(nogood.watch0.index, -1);
  EXPECT_EQ(nogood.watch1.index, -1);
}

// With y at least 5, y in [0, 2] can no longer hold and the nogood cannot be violated. Processing
// the queue detaches both watches from the bounds listeners, so the later x <= 3, which makes x's
// literal hold, propagates nothing.
TEST(SNogoodTest, TwoLiteralsWithTheOtherFalseAreQueuedAndDropTheirWatches) {
  ngt::Fixture f;
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 2)), f.store);
  nogood.initWatches();
  f.y->setMin(5);
  // y's literal is now false: the nogood is satisfied.
  ASSERT_EQ(f.store.queue.size(), 1u);
  EXPECT_EQ(nogood.queued, 1);
  EXPECT_FALSE(f.store.processQueue());
  EXPECT_EQ(nogood.watch0.index, -1);
  EXPECT_EQ(nogood.watch1.index, -1);
  EXPECT_TRUE(f.x->boundsListeners.empty());
  EXPECT_TRUE(f.y->boundsListeners.empty());
  f.x->setMax(3);
  EXPECT_EQ(f.store.propagationCount, 0u);
}

// The watches start on x and y. Once x's literal holds, watch 0 moves to z at index 2, whose
// literal is still open because [0, 10] is not inside [6, 10]. Raising z to 6 makes that one hold
// too, leaving y as the last open literal: y in [0, 4] is refuted and y's minimum becomes 5.
TEST(SNogoodTest, ThreeLiteralsMoveAWatchThenPropagate) {
  ngt::Fixture f;
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 4), ngt::range(f.z, 6, 10)), f.store);
  nogood.initWatches();
  f.x->setMax(4);
  EXPECT_EQ(f.store.queue.size(), 1u);
  EXPECT_TRUE(f.store.processQueue());
  EXPECT_EQ(nogood.watch0.index, 2);
  EXPECT_EQ(nogood.watch1.index, 1);
  EXPECT_EQ(f.y->getMin(), 0);
  f.z->setMin(6);
  EXPECT_TRUE(f.store.processQueue());
  EXPECT_EQ(f.y->getMin(), 5);
  EXPECT_EQ(f.store.propagationCount, 1u);
  EXPECT_EQ(nogood.watch0.index, -1);
  EXPECT_EQ(nogood.watch1.index, -1);
}

// Same shape as the two-literal case, but y's literal is marked no-apply: the refutation is
// counted and recorded, while y keeps its minimum of 0.
TEST(SNogoodTest, NoApplyLiteralsAreRecordedWithoutPosting) {
  ngt::Fixture f;
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 2)), f.store);
  nogood.literals[1]->setNoApply(true);
  nogood.initWatches();
  f.x->setMax(3);
  EXPECT_EQ(f.y->getMin(), 0);
  EXPECT_EQ(f.store.propagationCount, 1u);
  ASSERT_EQ(f.store.recorded.size(), 1u);
  EXPECT_EQ(f.store.recorded[0], nogood.literals[1].get());
}

TEST(SNogoodTest, RemovingWatchedLiterals) {
  ngt::Fixture f;
  {
    // No candidate: watch 0 takes over watch 1's literal.
    SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 2)), f.store);
    nogood.initWatches();
    nogood.removeLiteral(nogood.literals[0].get());
    ASSERT_EQ(nogood.size(), 1u);
    EXPECT_EQ(nogood.literals[0]->var(), f.y);
    EXPECT_EQ(nogood.watch0.index, 0);
    EXPECT_EQ(nogood.watch1.index, -1);
    EXPECT_TRUE(f.x->boundsListeners.empty());
    EXPECT_EQ(f.y->boundsListeners.size(), 1u);
    // A literal the nogood does not hold changes nothing.
    const scheduling::SIntegerRangeRestraint stranger(f.y, 0, 2);
    // The stranger has the same variable and range as the remaining literal and still removes
    // nothing, so a literal is matched by object and not by content.
    nogood.removeLiteral(&stranger);
    EXPECT_EQ(nogood.size(), 1u);
    // Now a one-literal nogood.
    f.y->setMax(2);
    EXPECT_NE(f.model.conflict, nullptr);
  }
  // A fresh fixture is needed because f's model is in conflict by now.
  ngt::Fixture g;
  {
    // A candidate exists: watch 1 moves there and the indexes shift down.
    SNogood nogood(ngt::make(ngt::range(g.x, 0, 4), ngt::range(g.y, 0, 2), ngt::range(g.z, 0, 3)), g.store);
    nogood.initWatches();
    // y's watch goes to z at index 2, and erasing y then shifts z to index 1, so watch 1 must end
    // at 1 and not at 2.
    nogood.removeLiteral(nogood.literals[1].get());
    ASSERT_EQ(nogood.size(), 2u);
    EXPECT_EQ(nogood.watch0.index, 0);
    EXPECT_EQ(nogood.watch1.index, 1);
    EXPECT_EQ(nogood.literals[1]->var(), g.z);
    EXPECT_TRUE(g.y->boundsListeners.empty());
    EXPECT_EQ(g.z->boundsListeners.size(), 1u);
    // Removing watch 0's literal when only watch 1's is left.
    nogood.removeLiteral(nogood.literals[0].get());
    EXPECT_EQ(nogood.watch0.index, 0);
    EXPECT_EQ(nogood.watch1.index, -1);
    nogood.removeLiteral(nogood.literals[0].get());
    EXPECT_EQ(nogood.size(), 0u);
    EXPECT_EQ(nogood.watch0.index, -1);
    EXPECT_TRUE(g.z->boundsListeners.empty());
  }
}

TEST(SNogoodTest, AWatchThatLostItsLiteralWhileQueuedIsSkipped) {
  ngt::Fixture f;
  SIntegerRangeVar* w = f.model.createIntegerVar(false, 0, 10);
  f.model.saveAll();
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 4), ngt::range(f.z, 0, 4), ngt::range(w, 0, 4)),
                 f.store);
  nogood.initWatches();
  // The watches sit on x and y, so z and w come to hold without a queue entry. That is why the
  // queue size of 1 checked below can be put down to y alone.
  f.z->setMax(4);
  w->setMax(4);
  // Literal 1 (y) comes to hold: watch 1 is pending.
  f.y->setMax(4);
  ASSERT_EQ(f.store.queue.size(), 1u);
  ASSERT_EQ(nogood.watch1.pending, 1);
  // Its literal goes before the queue is processed; no other literal is free.
  nogood.removeLiteral(nogood.literals[1].get());
  EXPECT_EQ(nogood.watch1.index, -1);
  EXPECT_FALSE(f.store.processQueue());
  EXPECT_EQ(nogood.watch0.index, 0);
  EXPECT_EQ(f.x->getMax(), 10);
  // x, z and w now make the whole nogood: the watch left on x reports it.
  f.x->setMax(4);
  // Three literals remain, so the listener only queues the nogood; the conflict has to wait for
  // processQueue.
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_TRUE(f.store.processQueue());
  EXPECT_NE(f.model.conflict, nullptr);
  EXPECT_EQ(f.store.propagationCount, 1u);
}

TEST(SNogoodTest, ALoneWatchOfTwoLiteralsStandsForTheLastOne) {
  ngt::Fixture f;
  SNogood nogood(ngt::make(ngt::range(f.x, 0, 4), ngt::range(f.y, 0, 4), ngt::range(f.z, 0, 4)), f.store);
  nogood.initWatches();
  // z has to hold before y is removed: an open z would be a valid replacement and watch 1 would
  // move there.
  f.z->setMax(4);
  // y goes while z holds: no replacement, watch 1 is left without a literal.
  nogood.removeLiteral(nogood.literals[1].get());
  ASSERT_EQ(nogood.size(), 2u);
  EXPECT_EQ(nogood.watch0.index, 0);
  EXPECT_EQ(nogood.watch1.index, -1);
  // {x, z} with z holding: x holding empties x.
  f.x->setMax(4);
  // Two literals remain, so the conflict shows without a processQueue call, even though z's
  // literal has no watch of its own.
  EXPECT_NE(f.model.conflict, nullptr);
  EXPECT_EQ(f.store.propagationCount, 1u);
}

// A nogood subsumes another when each of its literals covers a literal of the other on the same
// variable. For example, x in [0, 5] covers x in [1, 2], so wide subsumes narrow and longer, but
// not the reverse. The empty nogood has nothing to cover and subsumes any other, itself included.
TEST(SNogoodTest, Subsumption) {
  ngt::Fixture f;
  using ngt::range;
  const SNogood wide(ngt::make(range(f.x, 0, 5)), f.store);
  const SNogood narrow(ngt::make(range(f.x, 1, 2)), f.store);
  const SNogood longer(ngt::make(range(f.x, 1, 2), range(f.y, 3, 3)), f.store);
  const SNogood empty(ngt::Literals{}, f.store);
  const SNogood other(ngt::make(range(f.y, 3, 3), range(f.z, 0, 1)), f.store);
  EXPECT_TRUE(wide.subsumes(longer));
  EXPECT_TRUE(narrow.subsumes(longer));
  EXPECT_FALSE(narrow.subsumes(wide));
  EXPECT_TRUE(wide.subsumes(narrow));
  EXPECT_TRUE(empty.subsumes(wide));
  EXPECT_TRUE(empty.subsumes(empty));
  EXPECT_FALSE(longer.subsumes(wide));
  EXPECT_FALSE(wide.subsumes(other));
}

// Gives the index of the single literal in which two nogoods differ, provided the two ranges join
// without a gap: [0, 2] and [3, 4] touch, while [0, 2] and [4, 5] leave out 3. The result is -1
// for two differences, no difference, different lengths or different variables.
TEST(SNogoodTest, DifferingLiteral) {
  ngt::Fixture f;
  using ngt::range;
  const SNogood a(ngt::make(range(f.x, 0, 2), range(f.y, 1, 1)), f.store);
  const SNogood touching(ngt::make(range(f.x, 3, 4), range(f.y, 1, 1)), f.store);
  const SNogood apart(ngt::make(range(f.x, 4, 5), range(f.y, 1, 1)), f.store);
  const SNogood twoDiffer(ngt::make(range(f.x, 3, 4), range(f.y, 2, 2)), f.store);
  const SNogood same(ngt::make(range(f.x, 0, 2), range(f.y, 1, 1)), f.store);
  const SNogood shorter(ngt::make(range(f.x, 3, 4)), f.store);
  const SNogood otherVar(ngt::make(range(f.x, 0, 2), range(f.z, 1, 1)), f.store);
  EXPECT_EQ(a.differingLiteral(touching), 0);
  EXPECT_EQ(a.differingLiteral(apart), -1);
  EXPECT_EQ(a.differingLiteral(twoDiffer), -1);
  EXPECT_EQ(a.differingLiteral(same), -1);
  EXPECT_EQ(a.differingLiteral(shorter), -1);
  EXPECT_EQ(a.differingLiteral(otherVar), -1);
}

namespace nogood_test {

// One literal of a random instance, with its meaning kept apart from the
// restraint so that the brute force does not rely on the restraint code.
struct LiteralMeaning {
  // Index into an assignment, from 0 to kVars - 1.
  int var = 0;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool isEnum = false;
  // The presence of the interval: holds at 1 when present is 1 (lo), at 0
  // when it is 0.
  bool isPresence = false;
  std::set<std::int64_t> values;
  bool negated = false;

  bool holdsAt(const std::vector<std::int64_t>& a) const {
    const std::int64_t v = a[static_cast<std::size_t>(var)];
    // The != acts as an exclusive or: with values {0, 2} and negated set, v = 1 holds because it
    // is not in the set, and v = 2 does not.
    if (isEnum) return (values.count(v) != 0) != negated;
    return lo <= v && v <= hi;
  }
  std::string text() const {
    std::ostringstream out;
    out << "v" << var;
    if (isPresence) {
      out << (lo == 1 ? " present" : " absent");
    } else if (isEnum) {
      out << (negated ? " not in {" : " in {");
      for (std::int64_t v : values) out << ' ' << v;
      out << " }";
    } else {
      out << " in [" << lo << ", " << hi << "]";
    }
    return out.str();
  }
};

// Variables 0 and 1 boolean, 2 and 3 ranges over [0, 3], 4 enumerated over
// [0, 3], 5 the presence of an optional interval (1 present, 0 absent).
constexpr int kVars = 6;
constexpr int kPresenceVar = 5;
// Largest value of each variable, by index; the smallest is 0 throughout. These must match the
// domains created in Instance, since allAssignments enumerates from this table.
const std::int64_t kDomainMax[kVars] = {1, 1, 3, 3, 3, 1};

// Literals whose negation a range can represent exactly (booleans, bounds
// touching an end of the root range, enumerated sets), none true or false
// at the root.
LiteralMeaning drawLiteral(std::mt19937& random) {
  LiteralMeaning meaning;
  meaning.var = static_cast<int>(random() % kVars);
  if (meaning.var < 2) {
    meaning.lo = meaning.hi = static_cast<std::int64_t>(random() % 2);
  } else if (meaning.var < 4) {
    // k runs from 1 to 3, so both halves of [0, 3] are non-empty. For k = 2 the literal is "at
    // most 1" or "at least 2", each the exact negation of the other.
    const std::int64_t k = 1 + static_cast<std::int64_t>(random() % 3);
    if (random() % 2 == 0) {
      meaning.lo = kSMinusInf;
      meaning.hi = k - 1;
    } else {
      meaning.lo = k;
      meaning.hi = kSPlusInf;
    }
  } else if (meaning.var == kPresenceVar) {
    meaning.isPresence = true;
    meaning.lo = meaning.hi = static_cast<std::int64_t>(random() % 2);
  } else {
    meaning.isEnum = true;
    meaning.negated = random() % 2 == 0;
    // Redraws until the set has one to three of the four values; an empty or full set would give a
    // literal that is constant at the root.
    while (meaning.values.empty() || meaning.values.size() == 4) {
      meaning.values.clear();
      for (std::int64_t v = 0; v <= 3; ++v) {
        if (random() % 2 == 0) meaning.values.insert(v);
      }
    }
  }
  return meaning;
}

// One random problem in two forms: nogoods on a live model, and the same literals as plain
// meanings for the brute force. The nogoods are declared after model and store and so are
// destroyed before them.
struct Instance {
  SModel model;
  SNogoodStore store;
  // Holds variables 0 to 4 only. Index 5 stands for the interval's presence, so kPresenceVar has
  // to be tested before indexing here.
  std::vector<SIntegerVar*> vars;
  SIntervalVar* interval = nullptr;
  std::vector<std::vector<LiteralMeaning>> meanings;
  std::vector<std::unique_ptr<SNogood>> nogoods;
  std::string text;

  explicit Instance(std::mt19937& random) {
    vars.push_back(model.createBoolVar(false, 0, 1));
    vars.push_back(model.createBoolVar(false, 0, 1));
    vars.push_back(model.createIntegerVar(false, 0, 3));
    vars.push_back(model.createIntegerVar(false, 0, 3));
    vars.push_back(model.createEnumVar(false, 0, 3));
    interval = model.createIntervalVar(true, 0, 10, 0, 20, 0, 10);
    stest::openForPropagation(model);
    // Gives 3 to 7 nogoods, each with 1 to 4 literals. Literals are drawn independently, so one
    // nogood may name the same variable more than once.
    const int count = 3 + static_cast<int>(random() % 5);
    std::ostringstream out;
    for (int n = 0; n < count; ++n) {
      const int size = 1 + static_cast<int>(random() % 4);
      std::vector<LiteralMeaning> nogoodMeanings;
      Literals literals;
      out << "nogood " << n << ":";
      for (int k = 0; k < size; ++k) {
        LiteralMeaning meaning = drawLiteral(random);
        if (meaning.isPresence) {
          literals.push_back(std::make_unique<scheduling::SPresenceRestraint>(interval, meaning.lo == 1));
        } else if (meaning.isEnum) {
          SIntegerVar* var = vars[static_cast<std::size_t>(meaning.var)];
          auto r = std::make_unique<SIntegerEnumRestraint>(var, 1, -1, meaning.negated);
          // The std::set delivers the values distinct and in ascending order.
          r->values = SEnumDomain(std::vector<std::int64_t>(meaning.values.begin(), meaning.values.end()));
          literals.push_back(std::move(r));
        } else {
          literals.push_back(range(vars[static_cast<std::size_t>(meaning.var)], meaning.lo, meaning.hi));
        }
        out << ' ' << meaning.text();
        nogoodMeanings.push_back(std::move(meaning));
      }
      out << '\n';
      meanings.push_back(std::move(nogoodMeanings));
      // meanings[n] and nogoods[n] describe the same nogood, but literal positions inside them may
      // differ because SNogood sorts its own.
      nogoods.push_back(std::make_unique<SNogood>(std::move(literals), store));
    }
    text = out.str();
  }

  // A nogood is violated only when all its literals hold, so one false literal in each is enough.
  // Reads the meanings alone, never the model's domains.
  bool isSolution(const std::vector<std::int64_t>& a) const {
    for (const auto& nogood : meanings) {
      bool all = true;
      for (const LiteralMeaning& l : nogood) all = all && l.holdsAt(a);
      if (all) return false;
    }
    return true;
  }

  // An undecided presence allows both 0 and 1. The enumerated variable is asked for the value
  // itself because its domain can have holes that a bounds test would miss, as with {0, 3} and
  // value 1.
  bool inDomain(int v, std::int64_t value) const {
    if (v == kPresenceVar) return value == 1 ? !interval->isAbsent() : !interval->isPresent();
    SIntegerVar* var = vars[static_cast<std::size_t>(v)];
    if (v == 4) return static_cast<SIntegerEnumVar*>(var)->domain().contains(value);
    return var->getMin() <= value && value <= var->getMax();
  }

  void decide(int v, std::int64_t value) {
    if (v == kPresenceVar) {
      value == 1 ? interval->setPresent() : interval->setAbsent();
    } else {
      vars[static_cast<std::size_t>(v)]->setRange(value, value);
    }
  }

  // Returns to the root before each assignment. Queue entries from the previous path are dropped
  // first, then the watches are placed anew against the restored domains. The function has to
  // return void because ASSERT_TRUE leaves it with a plain return.
  void resetToRoot() {
    ASSERT_TRUE(model.propagateFromScratch(false));
    store.clearQueue();
    for (auto& nogood : nogoods) nogood->initWatches();
  }
};

// Builds the full product one variable at a time, starting from a single empty prefix; with no
// prefix at all the loops would produce nothing. The sizes 2, 2, 4, 4, 4 and 2 give 512
// assignments.
std::vector<std::vector<std::int64_t>> allAssignments() {
  std::vector<std::vector<std::int64_t>> out(1);
  for (int v = 0; v < kVars; ++v) {
    std::vector<std::vector<std::int64_t>> next;
    for (const auto& prefix : out) {
      for (std::int64_t value = 0; value <= kDomainMax[v]; ++value) {
        next.push_back(prefix);
        next.back().push_back(value);
      }
    }
    out = std::move(next);
  }
  return out;
}

// Lists the values in decision order, so that a failure message shows the path to replay.
std::string assignmentText(const std::vector<std::int64_t>& a, const std::vector<int>& order) {
  std::ostringstream out;
  for (int v : order) out << " v" << v << "=" << a[static_cast<std::size_t>(v)];
  return out.str();
}

}  // namespace nogood_test

// For random nogoods over a few boolean, range and enumerated variables and
// the presence of an optional interval:
// every assignment is decided variable by variable in a random order, the
// nogoods propagating after each decision. No solution that agrees with the
// decisions may ever leave the domains, a conflict may only come when no
// solution agrees with them, and a full assignment that survives is a
// solution.
TEST(SNogoodTest, PropagationOracle) {
  // The fixed seed makes runs repeatable with a given standard library; std::shuffle may use the
  // generator differently in another one.
  std::mt19937 random(129);
  const auto assignments = ngt::allAssignments();
  std::uint64_t prunedPaths = 0;
  std::uint64_t propagations = 0;
  std::uint64_t solutions = 0;
  for (int instance = 0; instance < 25; ++instance) {
    ngt::Instance inst(random);
    std::vector<std::vector<std::int64_t>> sols;
    for (const auto& a : assignments) {
      if (inst.isSolution(a)) sols.push_back(a);
    }
    solutions += sols.size();
    for (const auto& a : assignments) {
      std::vector<int> order = {0, 1, 2, 3, 4, 5};
      std::shuffle(order.begin(), order.end(), random);
      inst.resetToRoot();
      const std::string label = inst.text + "assignment" + ngt::assignmentText(a, order);
      std::vector<bool> decided(ngt::kVars, false);
      bool survived = true;
      for (int v : order) {
        const std::int64_t value = a[static_cast<std::size_t>(v)];
        // An earlier propagation has already removed this value. The path ends here and counts as
        // pruned, which the check after the loop accepts only if the assignment is no solution.
        if (!inst.inDomain(v, value)) {
          survived = false;
          break;
        }
        inst.decide(v, value);
        decided[static_cast<std::size_t>(v)] = true;
        // Has to run before the conflict is read, since nogoods of three or more literals do their
        // work here and not in the listeners.
        inst.store.processQueue();
        const bool conflict = inst.model.conflict != nullptr;
        // Soundness check after each decision: a solution matching the values decided so far must
        // still be reachable, so there may be no conflict and each of its values, also for
        // undecided variables, must remain in its domain.
        for (const auto& s : sols) {
          bool agrees = true;
          for (int u = 0; u < ngt::kVars; ++u) {
            if (decided[static_cast<std::size_t>(u)] && s[static_cast<std::size_t>(u)] != a[static_cast<std::size_t>(u)]) agrees = false;
          }
          if (!agrees) continue;
          ASSERT_FALSE(conflict) << label << "\nconflict although a solution agrees";
          for (int u = 0; u < ngt::kVars; ++u) {
            ASSERT_TRUE(inst.inDomain(u, s[static_cast<std::size_t>(u)]))
                << label << "\nsolution value v" << u << "=" << s[static_cast<std::size_t>(u)] << " removed";
          }
        }
        if (conflict) {
          survived = false;
          break;
        }
      }
      // Completeness check at the leaf: all six variables are fixed on a surviving path, so a
      // nogood whose literals all hold should have raised a conflict by now.
      if (survived) {
        ASSERT_TRUE(inst.isSolution(a)) << label << "\nviolating assignment not detected";
      } else {
        ASSERT_FALSE(inst.isSolution(a)) << label;
        ++prunedPaths;
      }
    }
    propagations += inst.store.propagationCount;
  }
  // Guards against an empty success: the checks above would also pass if no path were pruned,
  // nothing propagated or no instance had a solution.
  EXPECT_GT(prunedPaths, 0u);
  EXPECT_GT(propagations, 0u);
  EXPECT_GT(solutions, 0u);
}

}  // namespace vorlan
