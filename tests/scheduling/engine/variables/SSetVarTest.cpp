// Set variables: batched requests applied by the notification, listener
// deltas, save and restore, the listing text, and the size expression over
// sets (and lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/integer/SIntegerCountExpr.h"

namespace vorlan {
namespace sset_test {

// Everything a listener of the set saw, one entry per call.
struct SSetVarSeenDeltas {
  // Entries at the same index of both vectors come from the same listener call, so an empty inner
  // vector means that call had nothing of that kind.
  std::vector<std::vector<std::uint32_t>> required;
  std::vector<std::vector<std::uint32_t>> excluded;
};

// The deltas are copied during the call, because the set empties them once the notification is
// over. The listener keeps a reference to seen, so the object must outlive the calls; resetting it
// by assignment is fine, since it stays in place.
SListener* ssetRecorder(SModel& model, SSetVar* set, SSetVarSeenDeltas& seen) {
  return stest::makeListener(
      model,
      [set, &seen] {
        seen.required.push_back(set->requiredDelta);
        seen.excluded.push_back(set->excludedDelta);
        return false;
      },
      "recorder");
}

std::string ssetExpectedText(const SSetVar& set, const std::string& elements) {
  return "v" + std::to_string(set.id) + sObjectPrintPadding(set) + "e" + std::to_string(set.setIndex) + " set" +
         elements;
}

TEST(SSetVarTest, CreationListsTheSetAndPrintsItsElements) {
  SModel model;
  SSetVar* first = model.createSetVar(4);
  SSetVar* empty = model.createSetVar(0);
  ASSERT_EQ(model.setVars.size(), 2u);
  EXPECT_EQ(model.setVars[0], first);
  EXPECT_EQ(first->setIndex, 0u);
  EXPECT_EQ(empty->setIndex, 1u);
  EXPECT_TRUE(first->hasFlag(sflag::kDecision));
  EXPECT_TRUE(first->hasFlag(sflag::kListed));
  EXPECT_EQ(first->type(), SVarType::Set);
  EXPECT_EQ(first->category(), SCategory::Variable);
  EXPECT_EQ(first->definingExpression(), nullptr);
  // Compared by address: as long as no lazy listener is subscribed, the set refers to the model's
  // shared empty list.
  EXPECT_EQ(&first->lazyListeners(), &model.emptyListenerList);
  EXPECT_EQ(model.objects[first->id].get(), first);

  EXPECT_FALSE(first->isFixed());
  // With no elements there is nothing left to decide, so a set over an empty universe is fixed
  // from the start.
  EXPECT_TRUE(empty->isFixed());
  EXPECT_EQ(empty->print(true), ssetExpectedText(*empty, "{ }"));
  EXPECT_EQ(first->print(true), ssetExpectedText(*first, "{ (0) (1) (2) (3) }"));

  stest::openForPropagation(model);
  EXPECT_TRUE(first->require(0));
  EXPECT_TRUE(first->exclude(1));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(first->print(false), "v" + std::to_string(first->id));
  // Required elements print bare, undecided ones in parentheses and excluded ones not at all,
  // which is why 1 disappears.
  EXPECT_EQ(first->print(true), ssetExpectedText(*first, "{ 0 (2) (3) }"));
  EXPECT_TRUE(first->require(2));
  EXPECT_TRUE(first->exclude(3));
  EXPECT_TRUE(first->isFixed());
  EXPECT_EQ(first->print(true), ssetExpectedText(*first, "{ 0 2 }"));
}

TEST(SSetVarTest, RequestsWaitForTheNotification) {
  SModel model;
  SSetVar* set = model.createSetVar(70);  // two words of bits
  SSetVarSeenDeltas seen;
  set->subscribe(ssetRecorder(model, set, seen));
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);

  EXPECT_TRUE(set->require(65));
  EXPECT_TRUE(set->exclude(3));
  EXPECT_TRUE(set->require(0));
  EXPECT_TRUE(set->require(65));  // the state read is the applied one
  EXPECT_FALSE(set->isRequired(65));
  // The second request for 65 is queued as well, since 65 still reads as undecided. The batch
  // holds four entries, but the set stands in the model's queue once.
  EXPECT_EQ(set->pending.size(), 4u);
  ASSERT_EQ(model.queue.size(), 1u);

  model.clearFlag(SModel::kSuspended);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(set->isRequired(65));
  EXPECT_TRUE(set->isRequired(0));
  EXPECT_TRUE(set->isExcluded(3));
  EXPECT_EQ(set->getRequiredCount(), 2);
  EXPECT_EQ(set->getExcludedCount(), 1);
  EXPECT_EQ(set->possibleCount(), 69);
  ASSERT_EQ(seen.required.size(), 1u);
  // The repeated 65 appears once, and the order is that of the requests, not of the element
  // numbers.
  EXPECT_EQ(seen.required[0], (std::vector<std::uint32_t>{65, 0}));
  EXPECT_EQ(seen.excluded[0], (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(set->requiredDelta.empty());
  EXPECT_TRUE(set->pending.empty());

  // Already decided: nothing to do, nothing queued.
  EXPECT_FALSE(set->require(65));
  EXPECT_FALSE(set->exclude(3));
  EXPECT_TRUE(set->pending.empty());
  EXPECT_TRUE(model.queue.empty());
  EXPECT_EQ(seen.required.size(), 1u);
}

// The conflicts of a request, at request time or when the batch is applied.
struct SSetVarConflictCase {
  const char* name;
  bool requireFirst;      // the first request of the batch
  bool decideFirst;       // the first request is applied before the second
  bool expectListener;    // false: the conflict silences the listeners
};

TEST(SSetVarTest, ContradictoryRequestsRaiseAConflict) {
  const SSetVarConflictCase cases[] = {
      {"require then exclude, one batch", true, false, false},
      {"exclude then require, one batch", false, false, false},
      {"require applied, then exclude", true, true, true},
      {"exclude applied, then require", false, true, true},
  };
  for (const SSetVarConflictCase& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SSetVar* set = model.createSetVar(3);
    SSetVarSeenDeltas seen;
    set->subscribe(ssetRecorder(model, set, seen));
    stest::openForPropagation(model);
    model.setFlag(SModel::kSuspended);
    EXPECT_TRUE(c.requireFirst ? set->require(1) : set->exclude(1));
    // An unrelated request in the same batch, there to show that the contradiction about 1 does
    // not keep other elements from being applied.
    EXPECT_TRUE(set->exclude(2));
    if (c.decideFirst) {
      model.clearFlag(SModel::kSuspended);
      model.propagate();
      ASSERT_EQ(model.conflict, nullptr);
    }
    // The opposite request: queued in one batch, a conflict at once otherwise.
    EXPECT_TRUE(c.requireFirst ? set->exclude(1) : set->require(1));
    // An applied decision is contradicted on the spot, so the request is not queued. Within one
    // batch 1 is still undecided when the second request arrives; both are queued, and the clash
    // shows when the batch is applied.
    if (c.decideFirst) {
      EXPECT_EQ(model.conflict, set);
      EXPECT_TRUE(set->pending.empty());
    } else {
      EXPECT_EQ(model.conflict, nullptr);
      EXPECT_EQ(set->pending.size(), 3u);
      model.clearFlag(SModel::kSuspended);
      model.propagate();
      EXPECT_EQ(model.conflict, set);
      // The first request won; the rest of the batch was applied too.
      EXPECT_EQ(set->isRequired(1), c.requireFirst);
      EXPECT_EQ(set->isExcluded(1), !c.requireFirst);
      EXPECT_TRUE(set->isExcluded(2));
    }
    EXPECT_TRUE(set->isFailed());
    // The single call in the applied rows comes from the first propagate, before the conflict. A
    // batch that fails is not announced to the listeners.
    EXPECT_EQ(seen.required.size(), c.expectListener ? 1u : 0u);
    EXPECT_TRUE(set->requiredDelta.empty());
    EXPECT_TRUE(set->excludedDelta.empty());
  }
}

TEST(SSetVarTest, ElementsOutsideTheUniverseNeverBelong) {
  SModel model;
  SSetVar* set = model.createSetVar(2);
  stest::openForPropagation(model);
  // Excluding an element outside 0 to n - 1 already holds and answers false, while requiring one
  // is a conflict at once, with nothing queued. The two state queries answer false for such an
  // element, isExcluded included.
  EXPECT_FALSE(set->exclude(2));
  EXPECT_FALSE(set->exclude(UINT32_MAX));
  EXPECT_FALSE(set->isRequired(5));
  EXPECT_FALSE(set->isExcluded(5));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(set->require(2));
  EXPECT_EQ(model.conflict, set);
  EXPECT_TRUE(set->pending.empty());
}

TEST(SSetVarTest, ListenerRequestsAreAppliedByTheNextNotification) {
  SModel model;
  SSetVar* set = model.createSetVar(4);
  int calls = 0;
  bool queuedDuringCall = true;
  std::vector<std::uint32_t> secondRequired;
  set->subscribe(stest::makeListener(model, [&] {
    ++calls;
    if (calls == 1) {
      // The set is in the middle of its notification, so these requests wait: 3 still reads as
      // undecided here, and the set is not marked as queued. They form the next batch, which leads
      // to the second call.
      EXPECT_TRUE(set->require(3));
      EXPECT_TRUE(set->exclude(2));
      queuedDuringCall = set->hasFlag(sflag::kQueued);
      EXPECT_FALSE(set->isRequired(3));
    } else {
      secondRequired = set->requiredDelta;
      EXPECT_EQ(set->excludedDelta, (std::vector<std::uint32_t>{2}));
    }
    return true;
  }));
  stest::openForPropagation(model);
  EXPECT_TRUE(set->require(0));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(queuedDuringCall);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(secondRequired, (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(set->isRequired(3));
  EXPECT_TRUE(set->isExcluded(2));
  EXPECT_FALSE(set->isFixed());
}

TEST(SSetVarTest, LazyModeCallsOnlyTheLazyList) {
  SModel model;
  SSetVar* set = model.createSetVar(3);
  int normalCalls = 0;
  int lazyCalls = 0;
  set->subscribe(stest::makeListener(model, [&] { return ++normalCalls > 0; }));
  set->subscribeLazy(stest::makeListener(model, [&] { return ++lazyCalls > 0; }));
  stest::openForPropagation(model);
  set->require(0);
  EXPECT_EQ(normalCalls, 1);
  EXPECT_EQ(lazyCalls, 0);
  // The switch counts from the next request on: the first change reached the normal list alone,
  // the second reaches the lazy list alone.
  model.setFlag(SModel::kLazyMode);
  set->exclude(1);
  EXPECT_EQ(normalCalls, 1);
  EXPECT_EQ(lazyCalls, 1);

  set->releaseListeners();
  EXPECT_EQ(set->normalListeners.size(), 1u);
  EXPECT_EQ(set->lazyModeListeners.size(), 1u);
}

TEST(SSetVarTest, RestoreDropsUnappliedRequests) {
  SModel model;
  SSetVar* set = model.createSetVar(5);
  stest::openForPropagation(model);
  set->require(1);
  set->exclude(4);
  model.saveAll();
  // Applied, but after the save, so the restore has to undo a decision as well as drop the two
  // queued requests that follow.
  set->require(2);
  model.setFlag(SModel::kSuspended);
  set->exclude(0);
  set->require(3);
  EXPECT_EQ(set->pending.size(), 2u);
  set->fail();
  set->restore();
  EXPECT_FALSE(set->isFailed());
  EXPECT_TRUE(set->pending.empty());
  EXPECT_TRUE(set->isRequired(1));
  EXPECT_TRUE(set->isExcluded(4));
  EXPECT_TRUE(set->isUndecided(2));
  EXPECT_TRUE(set->isUndecided(0));
  EXPECT_TRUE(set->isUndecided(3));
  EXPECT_EQ(set->getRequiredCount(), 1);
  EXPECT_EQ(set->getExcludedCount(), 1);
}

// --- the size expression ------------------------------------------------------

TEST(SSetVarCountTest, CountVariableIsBuiltOnceWithTheSetsRange) {
  SModel model;
  SSetVar* set = model.createSetVar(5);
  stest::openForPropagation(model);
  set->require(0);
  set->require(3);
  set->exclude(1);
  model.setFlag(SModel::kSuspended);
  const std::size_t constraintsBefore = model.constraints.size();
  // The starting range comes from the applied state: 0 and 3 are required and 1 is excluded, so it
  // runs from 2 to 5 - 1 = 4.
  SIntegerVar* count = set->countVar();
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->isPresent());
  EXPECT_EQ(count->getMin(), 2);
  EXPECT_EQ(count->getMax(), 4);
  // Asking again gives the same variable. The user count stays 1 and one constraint was added, so
  // repeated calls do not build a second expression.
  EXPECT_EQ(set->countVar(), count);
  EXPECT_EQ(set->userCount, 1);
  ASSERT_EQ(model.constraints.size(), constraintsBefore + 1);
  auto* expression = dynamic_cast<SIntegerCountExpr<SSetVar>*>(model.constraints.back());
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->resultVar(), count);
  EXPECT_EQ(count->definingExpression(), expression);
  EXPECT_FALSE(count->hasFlag(sflag::kDecision));
  EXPECT_EQ(expression->exprKind(), 31);
  EXPECT_EQ(expression->exprType(), SExprType::Integer);
  EXPECT_EQ(expression->print(true), exprPrintHead(*expression, *count, true) + " = count(v" +
                                         std::to_string(set->id) + ")");
  EXPECT_EQ(model.objects[expression->id].get(), expression);
}

// One propagation of the size expression: the set's state and a narrowing
// of the result, and what must follow.
struct SSetVarCountCase {
  const char* name;
  std::uint32_t n;
  std::vector<std::uint32_t> required;
  std::vector<std::uint32_t> excluded;
  std::int64_t resultMin;  // applied to the result after posting
  std::int64_t resultMax;
  const char* expectedElements;
  std::int64_t expectedMin;
  std::int64_t expectedMax;
  bool expectConflict;
};

TEST(SSetVarCountTest, PropagatesBothWays) {
  const SSetVarCountCase cases[] = {
      {"no undecided element fixes the count", 3, {0, 2}, {1}, kSMinusInf, kSPlusInf, "{ 0 2 }", 2, 2, false},
      {"count at the required number excludes the rest", 5, {1}, {0}, kSMinusInf, 1, "{ 1 }", 1, 1, false},
      {"count at the possible number requires the rest", 5, {1}, {0}, 4, kSPlusInf, "{ 1 2 3 4 }", 4, 4, false},
      {"count strictly inside leaves the set", 5, {1}, {0}, 2, 3, "{ 1 (2) (3) (4) }", 2, 3, false},
      {"empty universe", 0, {}, {}, kSMinusInf, kSPlusInf, "{ }", 0, 0, false},
      {"count above the possible number", 4, {}, {3}, 4, kSPlusInf, "", 0, 0, true},
      {"count below the required number", 4, {0, 1}, {}, kSMinusInf, 1, "", 0, 0, true},
  };
  for (const SSetVarCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SSetVar* set = model.createSetVar(c.n);
    SIntegerVar* count = set->countVar();
    ASSERT_TRUE(stest::postExpressions(model));
    for (std::uint32_t e : c.required) set->require(e);
    for (std::uint32_t e : c.excluded) set->exclude(e);
    ASSERT_EQ(model.conflict, nullptr);
    // With 5 elements, 1 required and 0 excluded, the size lies in 1 to 4. A maximum of 1 excludes
    // 2, 3 and 4; a minimum of 4 requires them; a range of 2 to 3 decides none of them.
    if (c.resultMin != kSMinusInf) count->setMin(c.resultMin);
    if (c.resultMax != kSPlusInf) count->setMax(c.resultMax);
    if (c.expectConflict) {
      EXPECT_NE(model.conflict, nullptr);
      continue;
    }
    ASSERT_EQ(model.conflict, nullptr);
    std::string text = set->print(true);
    text = text.substr(text.find('{'));
    EXPECT_EQ(text, c.expectedElements);
    EXPECT_EQ(count->getMin(), c.expectedMin);
    EXPECT_EQ(count->getMax(), c.expectedMax);
  }
}

// The same rules over a list: required elements, and the excluded block.
struct SSetVarListCountCase {
  const char* name;
  std::uint32_t n;
  std::vector<std::uint32_t> required;
  std::vector<std::uint32_t> excluded;
  std::int64_t resultMin;
  std::int64_t resultMax;
  std::int64_t expectedMin;
  std::int64_t expectedMax;
  // Element states afterwards: 0 undecided, 1 required, 2 excluded.
  std::vector<int> expectedStates;
};

TEST(SSetVarCountTest, ListSizeFollowsRequiredAndExcludedElements) {
  const SSetVarListCountCase cases[] = {
      {"range from the list", 10, {0, 1}, {2, 3, 4}, kSMinusInf, kSPlusInf, 2, 7, {1, 1, 2, 2, 2, 0, 0, 0, 0, 0}},
      {"count at the required number excludes the rest", 4, {2}, {}, kSMinusInf, 1, 1, 1, {2, 2, 1, 2}},
      {"count at the possible number requires the rest", 4, {}, {1}, 3, kSPlusInf, 3, 3, {1, 2, 1, 1}},
      {"empty list", 0, {}, {}, kSMinusInf, kSPlusInf, 0, 0, {}},
  };
  for (const SSetVarListCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SListVar* list = model.createListVar(c.n);
    SIntegerVar* count = list->countVar();
    EXPECT_EQ(list->countVar(), count);
    // The list uses the same expression template as the set. The cast gives null if the expression
    // was built for another variable type.
    auto* expression = dynamic_cast<SIntegerCountExpr<SListVar>*>(count->definingExpression());
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->exprKind(), 32);
    EXPECT_EQ(expression->print(true),
              exprPrintHead(*expression, *count, true) + " = count(v" + std::to_string(list->id) + ")");
    ASSERT_TRUE(stest::postExpressions(model));
    for (std::uint32_t e : c.required) list->require(e);
    for (std::uint32_t e : c.excluded) list->exclude(e);
    // Ten elements with two required and three excluded give 2 to 7 with no bound asked. With 1 of
    // four excluded, a minimum of 3 equals the possible number and requires 0, 2 and 3.
    if (c.resultMin != kSMinusInf) count->setMin(c.resultMin);
    if (c.resultMax != kSPlusInf) count->setMax(c.resultMax);
    ASSERT_EQ(model.conflict, nullptr);
    EXPECT_TRUE(count->isPresent());
    EXPECT_EQ(count->getMin(), c.expectedMin);
    EXPECT_EQ(count->getMax(), c.expectedMax);
    for (std::uint32_t e = 0; e < c.n; ++e) {
      const int state = list->domain.isRequired(e) ? 1 : list->domain.isExcluded(e) ? 2 : 0;
      EXPECT_EQ(state, c.expectedStates[e]) << "element " << e;
    }
  }
}

// --- oracle: random request sequences against a plain model ----------------

// The plain model: one state per element (0 undecided, 1 required, 2
// excluded) and the bounds asked of the size variable.
struct SSetVarPlain {
  std::vector<int> state;
  std::int64_t countLo = kSMinusInf;
  std::int64_t countHi = kSPlusInf;

  std::int64_t required() const {
    std::int64_t k = 0;
    for (int v : state) k += v == 1 ? 1 : 0;
    return k;
  }
  std::int64_t possible() const {
    std::int64_t k = 0;
    for (int v : state) k += v != 2 ? 1 : 0;
    return k;
  }
  // The effective bounds join what was asked of the size with what the elements allow: 5 elements,
  // 2 required, 1 excluded and an asked minimum of 3 give 3 to 4.
  std::int64_t lo() const { return std::max(countLo, required()); }
  std::int64_t hi() const { return std::min(countHi, possible()); }
  // The size rules to their fix-point; false on a conflict.
  bool settleCount() {
    if (lo() > hi()) return false;
    // When the upper bound equals the required number, the undecided rest is excluded; when the
    // lower bound equals the possible number, it is required. If both hold, no element is
    // undecided, so the order of the two tests does not matter.
    const int target = hi() == required() ? 2 : lo() == possible() ? 1 : 0;
    if (target == 0) return true;
    // One pass is enough: afterwards nothing is undecided, so the rules have nothing more to act
    // on.
    for (int& v : state) {
      if (v == 0) v = target;
    }
    return lo() <= hi();
  }
};

struct SSetVarRequest {
  bool require;
  std::uint32_t element;
};

// Written without the engine's printing but in the same format: states 1, 0, 2 give { 0 (1) }.
std::string ssetPlainText(const SSetVarPlain& plain) {
  std::string text = "{ ";
  for (std::size_t e = 0; e < plain.state.size(); ++e) {
    if (plain.state[e] == 1) text += std::to_string(e) + " ";
    if (plain.state[e] == 0) text += "(" + std::to_string(e) + ") ";
  }
  return text + "}";
}

// Empty when the engine's set (and size variable) agree with the plain model.
std::string ssetCompare(const SSetVar& set, const SIntegerVar* count, const SSetVarPlain& plain) {
  std::ostringstream out;
  for (std::uint32_t e = 0; e < plain.state.size(); ++e) {
    const int engine = set.isRequired(e) ? 1 : set.isExcluded(e) ? 2 : 0;
    if (engine != plain.state[e]) out << "element " << e << " is " << engine << ", expected " << plain.state[e] << "; ";
  }
  if (set.getRequiredCount() != plain.required()) out << "required count " << set.getRequiredCount() << "; ";
  if (set.possibleCount() != plain.possible()) out << "possible count " << set.possibleCount() << "; ";
  // The excluded number is the universe size less the possible number. The set is fixed exactly
  // when required and excluded elements together cover the universe.
  if (set.isFixed() != (plain.required() + (static_cast<std::int64_t>(plain.state.size()) - plain.possible()) ==
                        static_cast<std::int64_t>(plain.state.size()))) {
    out << "fixed flag; ";
  }
  // A finished notification or a restore must leave no queued request and no delta behind.
  if (!set.pending.empty() || !set.requiredDelta.empty() || !set.excludedDelta.empty()) out << "leftover batch; ";
  std::string text = set.print(true);
  text = text.substr(text.find('{'));
  if (text != ssetPlainText(plain)) out << "print " << text << "; ";
  if (count != nullptr && (!count->isPresent() || count->getMin() != plain.lo() || count->getMax() != plain.hi())) {
    out << "count [" << count->getMin() << ", " << count->getMax() << "], expected [" << plain.lo() << ", "
        << plain.hi() << "]; ";
  }
  return out.str();
}

// Each element decided by the step shows in exactly one delta of its kind.
std::string ssetCompareDeltas(const SSetVarSeenDeltas& seen, const SSetVarPlain& before, const SSetVarPlain& after) {
  std::ostringstream out;
  // Shared by the calls of one step, because a batch and the size rule it triggers may arrive in
  // separate calls; a repeat across calls is then caught.
  std::vector<int> reported(after.state.size(), 0);
  for (std::size_t call = 0; call < seen.required.size(); ++call) {
    if (seen.required[call].empty() && seen.excluded[call].empty()) out << "call " << call << " without change; ";
    for (int kind = 1; kind <= 2; ++kind) {
      for (std::uint32_t e : kind == 1 ? seen.required[call] : seen.excluded[call]) {
        // The range is tested first, since the later terms index by e. An element is rightly
        // reported if it was undecided before the step and now has the state that matches its
        // list.
        if (e >= after.state.size() || reported[e] != 0 || after.state[e] != kind || before.state[e] != 0) {
          out << "element " << e << " wrongly reported; ";
        } else {
          reported[e] = kind;
        }
      }
    }
  }
  for (std::size_t e = 0; e < after.state.size(); ++e) {
    if (before.state[e] == 0 && after.state[e] != 0 && reported[e] == 0) out << "element " << e << " unreported; ";
  }
  return out.str();
}

TEST(SSetVarOracleTest, RandomRequestsWithSaveAndRestore) {
  // A fixed seed makes a failing instance repeatable; the C++ standard defines this generator's
  // sequence, so it does not vary between library implementations.
  std::mt19937 random(20261229);
  for (int instance = 0; instance < 300; ++instance) {
    const auto n = static_cast<std::uint32_t>(random() % 10);
    const bool withCount = random() % 3 != 0;
    std::ostringstream history;
    history << "instance " << instance << ": n = " << n << (withCount ? " with count" : "") << "\n";
    SModel model;
    SSetVar* set = model.createSetVar(n);
    SSetVarSeenDeltas seen;
    set->subscribe(ssetRecorder(model, set, seen));
    SIntegerVar* count = withCount ? set->countVar() : nullptr;
    ASSERT_TRUE(stest::postExpressions(model));
    SSetVarPlain plain;
    plain.state.assign(n, 0);
    // Until a save step comes, a restore leads back to this state, with no element decided and no
    // bound asked.
    SSetVarPlain saved = plain;

    for (int step = 0; step < 40; ++step) {
      seen = SSetVarSeenDeltas{};
      const SSetVarPlain before = plain;
      // 0 to 5 is a batch, 6 and 7 a size bound, 8 a save and 9 a restore. Without a size
      // variable, 6 and 7 fall through to the restore branch.
      const int what = static_cast<int>(random() % 10);
      bool consistent = true;
      std::vector<SSetVarRequest> batch;
      if (what < 6) {
        // A batch of requests, applied by one notification.
        const int size = 1 + static_cast<int>(random() % 4);
        history << "batch";
        model.setFlag(SModel::kSuspended);
        for (int k = 0; k < size && consistent; ++k) {
          // n + 2 lets two numbers outside the universe appear and keeps the divisor above zero
          // when n is 0. The braces fix the order of the two draws, which keeps the sequence the
          // same for a given seed.
          const SSetVarRequest r{random() % 2 == 0, static_cast<std::uint32_t>(random() % (n + 2))};
          history << (r.require ? " +" : " -") << r.element;
          // Read from the state before the batch, since the engine answers a request against
          // applied decisions; earlier requests of this batch do not count yet.
          const int st = r.element < n ? plain.state[r.element] : 3;
          // Outside the universe reads as excluded.
          const int applied = st == 3 ? 2 : st;
          bool expectedAnswer = true;
          // A request that contradicts an applied decision is a conflict at once and answers true.
          // One that already holds answers false and is not queued. Otherwise it is queued and
          // answers true. For an element in state 2, a require is the first kind and an exclude
          // the second.
          if (r.require ? applied == 2 : applied == 1) {
            consistent = false;
          } else if (r.require ? applied == 1 : applied == 2) {
            expectedAnswer = false;
          } else {
            batch.push_back(r);
          }
          const bool answer = r.require ? set->require(r.element) : set->exclude(r.element);
          EXPECT_EQ(answer, expectedAnswer) << history.str();
        }
        history << "\n";
        // The model is still suspended, so just a contradiction with the applied state can show
        // here; a clash inside the batch appears after propagate.
        EXPECT_EQ(model.conflict != nullptr, !consistent) << history.str();
        model.clearFlag(SModel::kSuspended);
        model.propagate();
        std::vector<std::uint32_t> batchRequired;
        std::vector<std::uint32_t> batchExcluded;
        // Replays the batch in request order. With +1 +1 -2 the repeat is skipped and the expected
        // deltas are 1 and 2; with +1 -1 the second entry contradicts the first.
        for (const SSetVarRequest& r : batch) {
          if (!consistent) break;
          int& v = plain.state[r.element];
          if (v == (r.require ? 1 : 2)) continue;
          if (v != 0) {
            consistent = false;
            break;
          }
          v = r.require ? 1 : 2;
          (r.require ? batchRequired : batchExcluded).push_back(r.element);
        }
        // The size rules run after the whole batch is replayed, so the elements they decide do not
        // enter the expected batch deltas.
        if (consistent) consistent = plain.settleCount();
        if (consistent && !(batchRequired.empty() && batchExcluded.empty())) {
          ASSERT_FALSE(seen.required.empty()) << history.str();
          // The first call carries the batch alone; elements that the size expression decides in
          // response come in later calls.
          EXPECT_EQ(seen.required[0], batchRequired) << history.str();
          EXPECT_EQ(seen.excluded[0], batchExcluded) << history.str();
        }
      } else if (what < 8 && count != nullptr) {
        // The range -1 to n + 1 reaches past both ends of the possible sizes, so bounds without
        // effect and impossible ones are both tried.
        const std::int64_t v = static_cast<std::int64_t>(random() % (n + 3)) - 1;
        const bool lower = random() % 2 == 0;
        history << (lower ? "count >= " : "count <= ") << v << "\n";
        if (lower) {
          count->setMin(v);
          plain.countLo = std::max(plain.countLo, v);
        } else {
          count->setMax(v);
          plain.countHi = std::min(plain.countHi, v);
        }
        consistent = plain.settleCount();
      } else if (what == 8) {
        history << "save\n";
        model.saveAll();
        // Copies the asked bounds along with the element states, since a restore brings back the
        // size variable's range too.
        saved = plain;
        continue;
      } else {
        // Requests left pending are dropped by the restore.
        history << "restore";
        model.setFlag(SModel::kSuspended);
        // Makes up to two requests. The test on n guards the modulo below against a zero divisor.
        for (std::uint32_t k = random() % 3; k > 0 && n > 0; --k) {
          const std::uint32_t e = static_cast<std::uint32_t>(random() % n);
          history << " (+" << e << ")";
          set->require(e);
        }
        history << "\n";
        ASSERT_TRUE(model.propagateFromScratch(false)) << history.str();
        plain = saved;
        EXPECT_EQ(ssetCompare(*set, count, plain), "") << history.str();
        continue;
      }
      EXPECT_EQ(model.conflict != nullptr, !consistent) << history.str();
      if (!consistent) {
        // When the set itself failed, its listener must have seen nothing in this step. A conflict
        // raised by another object may follow a proper notification of the set.
        EXPECT_TRUE(seen.required.empty() || model.conflict != set) << history.str();
        history << "conflict, restore\n";
        ASSERT_TRUE(model.propagateFromScratch(false)) << history.str();
        plain = saved;
      } else {
        EXPECT_EQ(ssetCompareDeltas(seen, before, plain), "") << history.str();
      }
      EXPECT_EQ(ssetCompare(*set, count, plain), "") << history.str();
    }
  }
}

}  // namespace sset_test
}  // namespace vorlan
