/*
 * These tests convert decision values of a user's model into engine domains and back, then check
 * how a search task receives, judges and publishes solutions through that conversion. The first
 * group ties a small model to a hand-built engine model and sends values through
 * `toEngineDomains`, `loadIntoEngine` and `fillMappedDecisions`. The second group closes a model
 * with a solver, takes a task over the first detected engine model, and reads the outcome from the
 * task's own bounds, its outbox, the broadcast messages and the captured trace. Fixtures are built
 * inside the tests, so no test depends on another, but the steps within one test may build on each
 * other.
 */
#include "scheduling/task/SchedulingSolutionExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/SchedulingParameters.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/local/EngineRegistry.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"
#include "presolve/Preprocessor.h"

namespace vorlan {
namespace scheduling_solution_exchange_test {

using Exchange = SchedulingSolutionExchange;
// Marks an interval bound without a value. It is the smallest 64-bit integer, so a pair such as
// {3, kUndefined} also satisfies "end before start"; code that reads an interval must test for
// this value before it treats the pair as an absence.
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

// Puts the kind code in the upper 32 bits and the index within that kind's list in the lower 32,
// so code 2 with index 3 gives 0x0000000200000003. The code is widened before the shift because
// shifting a 32-bit value by 32 is undefined. `DetectedTask::engineIndexOf` takes such a value
// apart again.
std::int64_t packed(std::uint32_t code, std::uint32_t index) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(code) << 32) | index);
}

// `p` is a decision's position, not its expression index. The result is a plain vector, so the
// tests can compare it with a literal one and the order of the elements counts.
std::vector<std::int64_t> valuesOf(const BDecisions& d, std::uint32_t p) { return d.collectionAt(p).values(); }

// Returns an owning pointer because the setters for lists and sets take over the collection they
// are given.
std::unique_ptr<BDynamicCollection> collection(std::vector<std::int64_t> values) {
  return std::make_unique<BDynamicCollection>(std::move(values));
}

// A user's model with one decision of every kind the engine maps, and an
// engine model with one variable per mapped decision, tied by a decision
// map written by hand. The presolve removed `fixedInt` (value 5) and the
// two fixed intervals.
class ExchangeFixture {
public:
  // The enumerators serve twice: as indexes into the constructor's array of expressions and as
  // positions in `BDecisions`. They must therefore follow the order in which the decisions are
  // created. A new decision needs its place both here and in that array, and one the engine maps
  // must stay at or before `kWideInt`, where the round-trip test ends its loop.
  enum Position : std::uint32_t {
    kBool,
    kInt,
    kEnumInt,
    kFloat,
    kInterval,
    kOptional,
    kList,
    kSet,
    kWideInt,  // an integer decision over [-5, 5] on an engine boolean
    kFixedInt,
    kFixedInterval,
    kFixedOptional,
    kCount
  };

  ExchangeFixture() {
    // The values in `e` are expression indexes, which the decision map is indexed by. A braced
    // list is evaluated from left to right, so the decisions are created in the order of
    // `Position`; a function call's arguments would give no such guarantee.
    const std::uint32_t e[kCount] = {
        b_.boolDecision(),          b_.intDecision(0, 10), b_.intDecision(-3, 3), b_.floatDecision(0.0, 2.0),
        b_.intervalDecision(0, 20), b_.optionalInterval(0, 20), b_.list(6),     b_.set(5),
        b_.intDecision(-5, 5),      b_.intDecision(0, 9),  b_.intervalDecision(2, 8), b_.optionalInterval(2, 8)};
    // The limit of 8 lies below the decision's own maximum of 10, so that 9 can be stored in the
    // buffer and still be refused by the model check.
    const std::uint32_t check = b_.node(op::kLeq, {e[kInt], b_.integer(8)});
    b_.model.addConstraint(check);
    // With the decision itself as the objective, cell 0 of the bounds must equal the decision's
    // value once a solution is accepted.
    b_.model.addObjective(e[kInt], ObjectiveDirection::Minimize);
    b_.model.close();

    // The engine lists its own absent interval first: the map holds each
    // variable's index in its typed list, never a guessed position.
    SIntegerBoolVar* boolean = engine.createBoolVar(false, 0, 1);
    // The decision behind this variable ranges over [-5, 5], but the variable holds just 0 and 1.
    // A value such as 2 passes the decision's own check and has to be caught when it is loaded
    // into the engine.
    SIntegerBoolVar* wideBoolean = engine.createBoolVar(false, 0, 1);
    integer = engine.createIntegerVar(false, 0, 10);
    SIntegerEnumVar* enumerated = engine.createEnumVar(false, -3, 3);
    SFloatRangeVar* real = engine.createFloatVar(false, 0.0, 2.0);
    interval = engine.createIntervalVar(false, 0, 20, 0, 20, 0, 20);
    // The first argument makes this interval optional. The mandatory one above has the same
    // ranges, so a difference in how absence is treated comes from this flag alone.
    optional = engine.createIntervalVar(true, 0, 20, 0, 20, 0, 20);
    list = engine.createListVar(6);
    set = engine.createSetVar(5);
    engine.close();

    // Sized after the last expression was created, so that each expression has an entry. Entries
    // not overwritten below keep code 0 with an index of all ones; the three decisions fixed by
    // the presolve are among them, and `fillMappedDecisions` must leave those undefined.
    map_.assign(b_.model.expressionCount(), packed(0, 0xFFFFFFFFu));
    map_[e[kBool]] = packed(Exchange::kBoolean, boolean->boolIndex);
    map_[e[kInt]] = packed(Exchange::kIntegerRange, integer->integerIndex);
    map_[e[kEnumInt]] = packed(Exchange::kEnumerated, enumerated->enumIndex);
    map_[e[kFloat]] = packed(Exchange::kFloat, real->floatIndex);
    map_[e[kInterval]] = packed(Exchange::kInterval, interval->intervalIndex);
    map_[e[kOptional]] = packed(Exchange::kInterval, optional->intervalIndex);
    map_[e[kList]] = packed(Exchange::kList, list->listIndex);
    map_[e[kSet]] = packed(Exchange::kSet, set->setIndex);
    map_[e[kWideInt]] = packed(Exchange::kBoolean, wideBoolean->boolIndex);

    // The scalar is recorded under its decision position, not under its expression index. The
    // fixed intervals start empty, and a test that needs one adds it through `fixedIntervals()`.
    fixedScalars_ = {FixedScalarValue::ofInt(kFixedInt, 5)};
  }

  // Builds a new exchange from the fixture's members on each call. A test that changes
  // `fixedIntervals()` does so before it calls this.
  Exchange exchange() const { return Exchange(b_.model, map_, fixedScalars_, emptyCollections_, fixedIntervals_); }
  BModel& model() { return b_.model; }
  std::vector<FixedIntervalValue>& fixedIntervals() { return fixedIntervals_; }

  // A complete solution of every mapped decision.
  BDecisions completeSolution() const {
    // The decisions fixed by the presolve are left unset, because their values come from
    // `fillFixedDecisions` and not from the engine.
    BDecisions d(b_.model);
    d.setIntChecked(kBool, 1);
    d.setIntChecked(kInt, 7);
    d.setIntChecked(kEnumInt, -2);
    d.setDoubleChecked(kFloat, 1.5);
    d.setIntervalChecked(kInterval, {2, 6});
    // An end before the start is how a buffer expresses an absent interval. {0, -1} is also the
    // form that comes back from the engine, so the round trip can compare the pairs directly.
    d.setIntervalChecked(kOptional, {0, -1});
    d.setCollectionChecked(kList, collection({3, 1, 4}));
    d.setCollectionChecked(kSet, collection({0, 2}));
    // Zero lies both in the decision's range and in that of the engine boolean behind it; a value
    // such as 2 would make the complete solution conflict.
    d.setIntChecked(kWideInt, 0);
    return d;
  }

  // The raw pointers below come from this model's create calls and are not deleted here. The tests
  // use them to read a variable's index and to check its domain after a load.
  SModel engine;
  SIntegerRangeVar* integer = nullptr;
  SIntervalVar* interval = nullptr;
  SIntervalVar* optional = nullptr;
  SListVar* list = nullptr;
  SSetVar* set = nullptr;

private:
  ModelBuilder b_;
  std::vector<std::int64_t> map_;
  std::vector<FixedScalarValue> fixedScalars_;
  std::vector<std::uint32_t> emptyCollections_;
  std::vector<FixedIntervalValue> fixedIntervals_;
};

using P = ExchangeFixture::Position;

// Sends a complete solution through all three steps: values to hint, hint to loaded engine
// solution, loaded solution back to values. The given solution has no undefined bound, so the
// policy passed has no influence here.
TEST(SchedulingSolutionExchange, EveryDecisionKindComesBackFromTheEngine) {
  ExchangeFixture f;
  const Exchange exchange = f.exchange();
  const BDecisions given = f.completeSolution();
  SSolution hint;
  exchange.toEngineDomains(f.engine, given, hint, Exchange::UndefinedBound::Free);
  SSolution loaded;
  ASSERT_TRUE(Exchange::loadIntoEngine(f.engine, hint, loaded));
  // All mapped decisions have a value, so loading has to leave no variable open; a false flag
  // would mean that some value was lost on the way.
  EXPECT_TRUE(loaded.allFixed) << loaded.toString();

  BDecisions back(f.model());
  exchange.fillMappedDecisions(loaded, back);
  EXPECT_EQ(back.intAt(P::kBool), 1);
  EXPECT_EQ(back.intAt(P::kInt), 7);
  EXPECT_EQ(back.intAt(P::kEnumInt), -2);
  EXPECT_EQ(back.doubleAt(P::kFloat), 1.5);
  EXPECT_EQ(back.intervalAt(P::kInterval), (IntervalPair{2, 6}));
  EXPECT_EQ(back.intervalAt(P::kOptional), (IntervalPair{0, -1}));
  // The list must keep its order 3, 1, 4, whereas the set comes back in ascending order.
  EXPECT_EQ(valuesOf(back, P::kList), (std::vector<std::int64_t>{3, 1, 4}));
  EXPECT_EQ(valuesOf(back, P::kSet), (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(back.intAt(P::kWideInt), 0);
  for (std::uint32_t p = 0; p <= P::kWideInt; ++p) EXPECT_TRUE(back.isDefined(p)) << p;
  // The engine has no variable for this decision. Its value 5 is supplied by `fillFixedDecisions`,
  // which this test does not call.
  EXPECT_FALSE(back.isDefined(P::kFixedInt));
}

// Loading must deliver its result in `loaded` and undo its effect on the variables. The solution
// has the integer at 7, the optional interval absent and a list of three elements, yet afterwards
// the integer spans [0, 10] again, the interval is undecided and the list's head is empty.
TEST(SchedulingSolutionExchange, LoadingLeavesTheEngineInItsRootState) {
  ExchangeFixture f;
  SSolution hint;
  f.exchange().toEngineDomains(f.engine, f.completeSolution(), hint, Exchange::UndefinedBound::Absent);
  SSolution loaded;
  ASSERT_TRUE(Exchange::loadIntoEngine(f.engine, hint, loaded));
  EXPECT_EQ(f.integer->getMin(), 0);
  EXPECT_EQ(f.integer->getMax(), 10);
  EXPECT_FALSE(f.optional->isAbsent());
  EXPECT_EQ(f.list->domain.headSize(), 0u);
  EXPECT_EQ(f.set->requiredCount, 0);
}

// A received list is final: its elements form the head in the given order, and the elements not
// named are ruled out, not left open. For {3, 1} over six elements, 3 and 1 are required and 0, 2,
// 4 and 5 are excluded.
TEST(SchedulingSolutionExchange, ReceivedListFormsTheHeadAndExcludesTheRest) {
  ExchangeFixture f;
  BDecisions d(f.model());
  d.setCollectionChecked(P::kList, collection({3, 1}));
  SSolution converted;
  f.exchange().toEngineDomains(f.engine, d, converted, Exchange::UndefinedBound::Absent);
  ASSERT_EQ(converted.lists.size(), 1u);
  const SListDomain& domain = converted.lists[0].domain;
  ASSERT_EQ(domain.headSize(), 2u);
  EXPECT_EQ(domain.elementAt(0), 3u);
  EXPECT_EQ(domain.elementAt(1), 1u);
  for (const std::uint32_t e : {0u, 2u, 4u, 5u}) {
    EXPECT_TRUE(domain.isAbsent(e)) << e;
    EXPECT_TRUE(domain.isExcluded(e)) << e;
  }
  EXPECT_TRUE(domain.isRequired(3));
  EXPECT_TRUE(domain.isRequired(1));
  EXPECT_EQ(converted.lists[0].requiredCount, 2);

  SSolution loaded;
  ASSERT_TRUE(Exchange::loadIntoEngine(f.engine, converted, loaded));
  // The other decisions were not given, so `loaded` need not be complete. The list is decided by
  // the entry alone and can still be read back.
  BDecisions back(f.model());
  f.exchange().fillMappedDecisions(loaded, back);
  EXPECT_EQ(valuesOf(back, P::kList), (std::vector<std::int64_t>{3, 1}));
}

// How an interval value reaches the engine's entry, by policy.
struct IntervalCase {
  const char* name;
  IntervalPair value;
  // `Absent` is used for values received as a solution and `Free` for a hint; the two differ in
  // what an undefined bound turns into.
  Exchange::UndefinedBound policy;
  bool touched;  // the entry is set at all
  // Checked for touched entries alone, since an untouched one has no state to compare.
  bool absent;
};

// Two kinds of pair look alike but mean different things. {7, 4} is a real absence under both
// policies. {3, kUndefined} has a missing bound: it becomes an absence under `Absent`, while under
// `Free` it must leave the interval's entry unset so that the search can choose.
TEST(SchedulingSolutionExchange, IntervalValuesAndUndefinedBounds) {
  const IntervalCase cases[] = {
      {"end before start, received", {7, 4}, Exchange::UndefinedBound::Absent, true, true},
      {"end before start, hint", {7, 4}, Exchange::UndefinedBound::Free, true, true},
      {"undefined end, received", {3, kUndefined}, Exchange::UndefinedBound::Absent, true, true},
      {"undefined end, hint", {3, kUndefined}, Exchange::UndefinedBound::Free, false, false},
      {"ordinary", {3, 9}, Exchange::UndefinedBound::Absent, true, false},
  };
  for (const IntervalCase& c : cases) {
    ExchangeFixture f;
    BDecisions d(f.model());
    // The domain check lets an undefined end through: it compares as the
    // smallest integer.
    d.setIntervalChecked(P::kOptional, c.value);
    SSolution converted;
    const Exchange exchange = f.exchange();
    exchange.toEngineDomains(f.engine, d, converted, c.policy);
    // The vector may end before this interval's index, so its size is tested before the entry is
    // read. `hasIntervals()` is asked as well, because a vector of sufficient length can still
    // hold nothing but free entries.
    const bool touched = converted.intervals.size() > f.optional->intervalIndex && converted.hasIntervals();
    EXPECT_EQ(touched, c.touched) << c.name;
    if (!touched) continue;
    const SIntervalDomain& entry = converted.intervals[f.optional->intervalIndex];
    EXPECT_EQ(entry.absent != 0, c.absent) << c.name;
    EXPECT_EQ(entry.present != 0, !c.absent) << c.name;
    // A present interval with given bounds is fixed, so {3, 9} leaves start range [3, 3] and end
    // range [9, 9].
    if (!c.absent) {
      EXPECT_EQ(entry.startMin, 3) << c.name;
      EXPECT_EQ(entry.startMax, 3) << c.name;
      EXPECT_EQ(entry.endMin, 9) << c.name;
      EXPECT_EQ(entry.endMax, 9) << c.name;
    }
    const bool undefined = c.value.first == kUndefined || c.value.second == kUndefined;
    // The result is the decision's position, or -1 if no bound is undefined. {7, 4} yields -1:
    // both of its bounds are given, even though it means absence.
    EXPECT_EQ(exchange.firstUndefinedInterval(d), undefined ? std::int64_t{P::kOptional} : std::int64_t{-1}) << c.name;

    SSolution loaded;
    // Absence loads without conflict here because the interval is optional; the next test covers
    // the mandatory one.
    ASSERT_TRUE(Exchange::loadIntoEngine(f.engine, converted, loaded)) << c.name;
    EXPECT_EQ(loaded.intervals[f.optional->intervalIndex].absent != 0, c.absent) << c.name;
  }
}

// Under the `Absent` policy the undefined end turns into an absence, which a mandatory interval
// cannot accept, so the load has to report failure.
TEST(SchedulingSolutionExchange, AbsentMandatoryIntervalIsAConflict) {
  ExchangeFixture f;
  BDecisions d(f.model());
  d.setIntervalChecked(P::kInterval, {4, kUndefined});
  SSolution converted;
  f.exchange().toEngineDomains(f.engine, d, converted, Exchange::UndefinedBound::Absent);
  SSolution loaded;
  EXPECT_FALSE(Exchange::loadIntoEngine(f.engine, converted, loaded));
  // A failed load must undo its changes just as a successful one does, which leaves the interval
  // present as at the root.
  EXPECT_EQ(f.interval->domain.present, 1);
  EXPECT_EQ(f.interval->domain.absent, 0);
}

// The values pass the decisions' own checks and are turned down when loaded. 2 and -1 lie within
// [-5, 5] but not within the engine's 0 and 1, and NaN belongs to no range. The last case is the
// counterpart that has to load, so that a load which refuses everything would not pass.
TEST(SchedulingSolutionExchange, ValuesTheEngineCannotHoldConflict) {
  struct Case {
    const char* name;
    P position;
    // Held as a double so that one table can carry both the integers and NaN.
    double value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"boolean 2", P::kWideInt, 2},
      {"boolean -1", P::kWideInt, -1},
      {"NaN float", P::kFloat, nan},
      {"boolean 1", P::kWideInt, 1},
  };
  for (const Case& c : cases) {
    ExchangeFixture f;
    BDecisions d(f.model());
    // The branch also keeps NaN away from the integer conversion, which would be undefined for it.
    if (c.position == P::kFloat) {
      d.setDoubleChecked(c.position, c.value);
    } else {
      d.setIntChecked(c.position, static_cast<std::int64_t>(c.value));
    }
    SSolution converted;
    f.exchange().toEngineDomains(f.engine, d, converted, Exchange::UndefinedBound::Absent);
    SSolution loaded;
    // The expected result hangs on the case's name, so renaming that case means changing this line
    // too.
    const bool holds = std::string(c.name) == "boolean 1";
    EXPECT_EQ(Exchange::loadIntoEngine(f.engine, converted, loaded), holds) << c.name;
  }
}

TEST(SchedulingSolutionExchange, AValueOutsideTheEngineRangeConflicts) {
  ExchangeFixture f;
  // The engine integer is narrower than the decision.
  SModel narrow;
  // The fixture's map is reused for this second model. That works because each of the two models
  // has a single variable in its integer list, so the index in the map refers to this one.
  narrow.createIntegerVar(false, 0, 4);
  narrow.close();
  BDecisions d(f.model());
  // 7 is valid for the decision's [0, 10] but not for the engine's [0, 4]. The conversion is not
  // expected to report this; the conflict appears at the load.
  d.setIntChecked(P::kInt, 7);
  SSolution converted;
  f.exchange().toEngineDomains(narrow, d, converted, Exchange::UndefinedBound::Absent);
  SSolution loaded;
  EXPECT_FALSE(Exchange::loadIntoEngine(narrow, converted, loaded));
}

// A new buffer has no defined decision, and under the `Free` policy undefined decisions must not
// restrict a variable.
TEST(SchedulingSolutionExchange, EmptyBufferLeavesAnEmptyHint) {
  ExchangeFixture f;
  SSolution hint;
  f.exchange().toEngineDomains(f.engine, BDecisions(f.model()), hint, Exchange::UndefinedBound::Free);
  EXPECT_FALSE(hint.hasRestrictions());
}

// One given value fixes one variable, here to [4, 4]. The intervals, lists and booleans must stay
// without restriction, because a restriction on a decision that was not given would be a choice
// the user did not make.
TEST(SchedulingSolutionExchange, PartialBufferGivesAPartialHint) {
  ExchangeFixture f;
  BDecisions d(f.model());
  d.setIntChecked(P::kInt, 4);
  SSolution hint;
  f.exchange().toEngineDomains(f.engine, d, hint, Exchange::UndefinedBound::Free);
  ASSERT_EQ(hint.integers.size(), 1u);
  EXPECT_EQ(hint.integers[0].min, 4);
  EXPECT_EQ(hint.integers[0].max, 4);
  EXPECT_FALSE(hint.hasIntervals());
  EXPECT_FALSE(hint.hasLists());
  EXPECT_FALSE(hint.hasBooleans());
}

// Both fixed intervals have the domain [2, 8]. A recorded value is clamped to it, so {0, 12} is
// stored as {2, 8}. A start after the end is stored as {2, 2} for a mandatory interval and as the
// absence {0, -1} for an optional one. A missing bound leaves the decision undefined, since there
// is nothing to clamp.
TEST(SchedulingSolutionExchange, FixedDecisionsOfThePresolve) {
  struct Case {
    const char* name;
    P position;
    IntervalPair fixed;
    bool defined;
    // Compared just when `defined` is true; in the other cases it is a filler.
    IntervalPair stored;
  };
  const Case cases[] = {
      {"inside", P::kFixedInterval, {3, 5}, true, {3, 5}},
      {"clamped", P::kFixedInterval, {0, 12}, true, {2, 8}},
      {"empty, mandatory", P::kFixedInterval, {5, 3}, true, {2, 2}},
      {"empty, optional", P::kFixedOptional, {5, 3}, true, {0, -1}},
      {"undefined start", P::kFixedInterval, {kUndefined, 5}, false, {0, 0}},
      {"undefined end", P::kFixedOptional, {4, kUndefined}, false, {0, 0}},
      {"both undefined", P::kFixedInterval, {kUndefined, kUndefined}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    ExchangeFixture f;
    f.fixedIntervals() = {FixedIntervalValue{c.position, c.fixed.first, c.fixed.second}};
    BDecisions d(f.model());
    f.exchange().fillFixedDecisions(d);
    // The fixed scalar must arrive in each case, so an interval that cannot be filled does not
    // stop the rest.
    EXPECT_EQ(d.intAt(P::kFixedInt), 5) << c.name;
    EXPECT_TRUE(d.isDefined(P::kFixedInt)) << c.name;
    EXPECT_EQ(d.isDefined(c.position), c.defined) << c.name;
    if (c.defined) {
      EXPECT_EQ(d.intervalAt(c.position), c.stored) << c.name;
    }
  }
}

// The constraint is "at most 8": 7 and the limit 8 are accepted, while 9 fits the decision's range
// and breaks the constraint. `checkDecisions` returns the verdict and also writes it into the
// bounds, as infeasibility 0 or 1.
TEST(SchedulingSolutionExchange, ModelCheckJudgesTheDecisions) {
  struct Case {
    std::int64_t value;
    bool accepted;
  };
  for (const Case c : {Case{7, true}, Case{8, true}, Case{9, false}}) {
    ExchangeFixture f;
    BDecisions d = f.completeSolution();
    d.setIntChecked(P::kInt, c.value);
    BPrimalBounds bounds(f.model());
    EXPECT_EQ(Exchange::checkDecisions(f.model(), d, bounds), c.accepted) << c.value;
    EXPECT_EQ(bounds.infeasibility(), c.accepted ? 0 : 1) << c.value;
    // The objective is the decision itself, so the cell equals its value. It is read after
    // acceptance alone, because a rejected solution promises no objective.
    if (c.accepted) {
      EXPECT_EQ(bounds.intCell(0), c.value);
    }
  }
}


// --- the task's side, over a model the environment detected ------------------

class ExchangeTraceSink final : public TraceHandler {
public:
  // The text is appended by its length, with no reliance on a terminator. Lines are split when
  // they are read, so a line may arrive in several pieces.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  // The lines holding `fragment`.
  std::vector<std::string> linesWith(const std::string& fragment) const {
    std::vector<std::string> out;
    std::istringstream in(received);
    std::string line;
    // The stream also yields a last line without a line break, so a trace still in progress is not
    // lost.
    while (std::getline(in, line)) {
      if (line.find(fragment) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Public so that a failing check can print the whole trace.
  std::string received;
};

// A model the environment detects, closed by a solver whose only engine is
// the scheduling environment, and a task over its first engine model, with
// the scheduling trace captured at verbosity 4.
class DetectedTask {
public:
  using Build = std::function<void(DetectedTask&)>;

  // The steps depend on their order: parameters and trace handler first, then the model, then
  // closing the solver, which runs the detection. The environment and its engine models exist
  // after that, so the task comes last. `build` may set further parameters, since it still runs
  // before the close.
  DetectedTask(const Build& build, scheduling::SchedulingSearchMode mode)
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 0);
    solver.parameters().setInt("schedulingVerbosity", 4);
    solver.traceContext().channel(TraceChannel::Scheduling).handler = &sink;
    build(*this);
    solver.close();
    // The solver owns the environments; this keeps a plain pointer to the scheduling one for the
    // tests.
    for (const std::unique_ptr<Environment>& e : solver.environments()) {
      if (auto* found = dynamic_cast<SchedulingEnvironment*>(e.get())) environment = found;
    }
    // Throws instead of going on, because the lines below use the environment and its first engine
    // model without further checks.
    if (environment == nullptr || environment->status() != SchedulingEnvironment::Detected ||
        environment->taskModels().empty()) {
      throw std::runtime_error("the model is not detected as a scheduling model");
    }
    SchedulingEnvironment::TaskModel& taskModel = environment->taskModels()[0];
    scope_ = std::make_unique<ScopedTraceContext>(&solver.traceContext());
    // The engine model and the initial solution are handed over as objects of the environment, so
    // tests can look at the task's state through `taskModels()[0]` as well.
    task = std::make_unique<SchedulingSearchTask>(*environment, 0, 1, *taskModel.model, *taskModel.initialSolution,
                                                  mode);
  }

  BModel& model() { return solver.model(); }

  std::uint32_t expression(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    // Operands are appended in the order given, which matters for nodes such as "at most" and for
    // the bounds of a decision.
    const std::uint32_t e = solver.model().createExpression(code);
    for (const std::uint32_t x : operands) solver.model().addOperand(e, x);
    return e;
  }

  // The engine decision of a model expression, of the expected code.
  std::uint32_t engineIndexOf(std::uint32_t expression, std::uint32_t code) const {
    const auto packed = static_cast<std::uint64_t>(environment->decisionMap()[expression]);
    // A different code is recorded as a failure but does not stop the test. Some tests call this
    // for the check alone and drop the returned index.
    EXPECT_EQ(packed >> 32, code);
    return static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
  }

  // Bounds announcing a feasible solution with objective `value`.
  BPrimalBounds feasibleBounds(std::int64_t value) {
    BPrimalBounds bounds(model());
    bounds.setInfeasibility(0);
    // Fits an integer objective. A model whose objective is a float, such as that of `MixedTask`,
    // fills its bounds with `setDouble`.
    bounds.setInt(0, value);
    return bounds;
  }

  SSolution loaded(const BDecisions& values) {
    SSolution out;
    // Marks the test as failed and still returns whatever was loaded, since a fatal assertion
    // cannot be used in a function that returns a value.
    if (!task->loadExternalSolution(values, out)) ADD_FAILURE() << "the values do not load";
    return out;
  }

private:
  // Members are built in declaration order and destroyed in reverse, and the alternating access
  // sections exist to keep that order. Both factories must be in place before the solver is
  // constructed and closed, and they outlive it.
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;

public:
  // Declared before the solver because the solver's trace channel holds a pointer to it.
  ExchangeTraceSink sink;
  BCorvane solver;
  // Owned by the solver. Stays null until the constructor has found it.
  SchedulingEnvironment* environment = nullptr;

private:
  // Built before the task and destroyed after it, so the task runs within this trace context for
  // its whole life.
  std::unique_ptr<ScopedTraceContext> scope_;

public:
  // Declared last and therefore destroyed first, while the environment, engine model and trace it
  // refers to still exist.
  std::unique_ptr<SchedulingSearchTask> task;
};

// Two jobs in [0, 10], the first ending before the second starts, and an
// integer the presolve fixes to 5; the latest end is minimised.
class TwoJobsTask : public DetectedTask {
public:
  // Follows the order in which the build function below creates the decisions. The third one is
  // removed by the presolve but keeps its position in the user's model.
  enum Position : std::uint32_t { kFirst, kSecond, kFixed };

  explicit TwoJobsTask(scheduling::SchedulingSearchMode mode = scheduling::SchedulingSearchMode::COMPLETE_SEARCH,
                       const std::string& dumpDir = std::string())
      : DetectedTask(
            [dumpDir](DetectedTask& t) {
              // Set inside the build function because the model files are written during
              // detection, which is already over when the base constructor returns.
              if (!dumpDir.empty()) t.solver.parameters().setString("schedulingDumpDir", dumpDir);
              BModel& m = t.model();
              const std::uint32_t first = t.expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
              const std::uint32_t second = t.expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
              const std::uint32_t fixed = t.expression(op::kInt, {m.intConstant(0), m.intConstant(9)});
              // Touching is allowed: {0, 1} and {1, 2} satisfy end <= start with 1 <= 1.
              m.addConstraint(t.expression(
                  op::kLeq, {t.expression(op::kEnd, {first}), t.expression(op::kStart, {second})}));
              // Leaves the integer a single value, so the presolve takes it out and the engine has
              // no variable for it. Publications must put it back.
              m.addConstraint(t.expression(op::kEq, {fixed, m.intConstant(5)}));
              m.addObjective(
                  t.expression(op::kMax, {t.expression(op::kEnd, {first}), t.expression(op::kEnd, {second})}),
                  ObjectiveDirection::Minimize);
            },
            mode),
        first(model().decisions()[kFirst]),
        second(model().decisions()[kSecond]) {}

  std::uint32_t engineIntervalOf(std::uint32_t expression) const {
    return engineIndexOf(expression, SchedulingSolutionExchange::kInterval);
  }

  BDecisions jobs(IntervalPair a, IntervalPair b) {
    // The third decision stays undefined. It has no engine variable, so the values still load as a
    // complete engine solution.
    BDecisions d(model());
    d.setIntervalChecked(kFirst, a);
    d.setIntervalChecked(kSecond, b);
    return d;
  }

  // The engine solution of the two jobs at the given places.
  SSolution engineSolution(IntervalPair a, IntervalPair b) { return loaded(jobs(a, b)); }

  // These are expression indexes, as `BSolution` and the decision map expect them. `BDecisions`
  // takes the positions `kFirst` and `kSecond` instead; the two kinds of number are not
  // interchangeable.
  const std::uint32_t first;
  const std::uint32_t second;
};

TEST(SchedulingTaskExchange, TheUsersSolutionBecomesThePartialHint) {
  TwoJobsTask t;
  BSolution user(t.model());
  // One job of two is given. The hint must fix that job to start 1 and end 3 and must not treat
  // the other one as absent.
  user.setIntervalChecked(t.first, {1, 3});
  t.task->receiveInitialSolution(user);
  const SSolution& hint = t.task->hintSolution();
  const std::uint32_t a = t.engineIntervalOf(t.first);
  const std::uint32_t b = t.engineIntervalOf(t.second);
  // Guards the access below, since a hint's vector may be shorter than the engine's list of
  // intervals.
  ASSERT_GT(hint.intervals.size(), a);
  const SIntervalDomain& entry = hint.intervals[a];
  EXPECT_EQ(entry.present, 1);
  EXPECT_EQ(entry.startMin, 1);
  EXPECT_EQ(entry.startMax, 1);
  EXPECT_EQ(entry.endMin, 3);
  EXPECT_EQ(entry.endMax, 3);
  // The second job was not given: it stays free.
  if (hint.intervals.size() > b) {
    EXPECT_EQ(hint.intervals[b], SIntervalDomain());
  }
}

// Neither an empty solution nor one with a missing bound may narrow the search. For a hint, an
// undefined end means that nothing is known about the interval, not that it is absent.
TEST(SchedulingTaskExchange, AnEmptyOrUndefinedUserValueLeavesTheHintFree) {
  {
    TwoJobsTask t;
    BSolution user(t.model());
    t.task->receiveInitialSolution(user);
    EXPECT_FALSE(t.task->hintSolution().hasRestrictions());
  }
  {
    TwoJobsTask t;
    BSolution user(t.model());
    // The domain check lets an undefined end through; clamping would make it
    // a present interval [1, 1].
    user.setIntervalChecked(t.first, {1, kUndefined});
    t.task->receiveInitialSolution(user);
    EXPECT_FALSE(t.task->hintSolution().hasIntervals());
  }
}

// What a received solution does to the task, by case.
struct ReceivedCase {
  const char* name;
  IntervalPair first;
  IntervalPair second;
  // What the sender's bounds claim. It is independent of whether the two intervals really satisfy
  // the model.
  std::uint32_t infeasibility;
  const char* trace;  // the line's beginning, empty: no line
  bool adopted;
};

// The cases stop at different stages. An announced infeasibility ends the matter without a trace
// line; an undefined bound is refused before loading, with the decision's position named;
// overlapping jobs fail in the engine, since 3 comes before 5; the remaining case is complete,
// feasible and adopted.
TEST(SchedulingTaskExchange, ReceivedSolutions) {
  const ReceivedCase cases[] = {
      {"complete and feasible", {0, 3}, {4, 6}, 0, "Received fixed solution ", true},
      {"overlapping jobs", {0, 5}, {3, 6}, 0, "Received infeasible solution ", false},
      {"undefined end", {0, kUndefined}, {4, 6}, 0, "Received solution refused: interval decision 0", false},
      {"announced infeasible", {0, 3}, {4, 6}, 1, "", false},
  };
  for (const ReceivedCase& c : cases) {
    TwoJobsTask t;
    const BDecisions received = t.jobs(c.first, c.second);
    // The announced value 6 is the latest end of {4, 6}. The same value goes with the infeasible
    // announcement, so the infeasibility alone makes the difference.
    t.task->receiveSolution(received, c.infeasibility == 0 ? t.feasibleBounds(6) : [&] {
      BPrimalBounds b = t.feasibleBounds(6);
      b.setInfeasibility(c.infeasibility);
      return b;
    }());
    const std::vector<std::string> lines = t.sink.linesWith("Received ");
    if (std::string(c.trace).empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << t.sink.received;
      EXPECT_NE(lines[0].find(c.trace), std::string::npos) << c.name << ": " << lines[0];
    }
    // Before an adoption the task's own bounds are infeasible, so a zero here shows that the
    // solution was taken over.
    const bool adopted = t.task->ownPrimal().infeasibility() == 0;
    EXPECT_EQ(adopted, c.adopted) << c.name;
    const scheduling::SSearchMaster& master = t.task->master();
    // This status tells the search that its incumbent came from outside. It must be set on
    // adoption and must stay clear after a refusal.
    EXPECT_EQ(master.hasStatus(scheduling::SSearch::kSolutionElsewhere), c.adopted) << c.name;
    if (!c.adopted) continue;
    EXPECT_TRUE(master.hasStatus(scheduling::SSearch::kHasSolution)) << c.name;
    EXPECT_EQ(t.task->ownPrimal().intCell(0), 6) << c.name;
    EXPECT_TRUE(t.task->bestSolution().allFixed) << c.name;
    // The master's best is the received solution.
    const SchedulingEnvironment::TaskModel& taskModel = t.environment->taskModels()[0];
    // The task was constructed on this same solution object, so an adoption has to show up in it.
    const SIntervalDomain& best = taskModel.initialSolution->intervals[t.engineIntervalOf(t.second)];
    EXPECT_EQ(best.startMin, 4) << c.name;
    EXPECT_EQ(best.endMin, 6) << c.name;
  }
}

// The first job is valid on its own, but the second remains open after the load. Such a solution
// is traced as unfixed and must not become the incumbent, whatever the sender announced.
TEST(SchedulingTaskExchange, APartialReceivedSolutionIsNotAdopted) {
  TwoJobsTask t;
  BDecisions received(t.model());
  received.setIntervalChecked(TwoJobsTask::kFirst, {0, 3});
  t.task->receiveSolution(received, t.feasibleBounds(6));
  const std::vector<std::string> lines = t.sink.linesWith("Received unfixed solution ");
  EXPECT_EQ(lines.size(), 1u) << t.sink.received;
  EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
}

// In this mode the task takes no part in the exchange. The values are the ones adopted in the test
// above, so the missing trace line and the unchanged bounds come from the mode and not from the
// solution.
TEST(SchedulingTaskExchange, WithoutExchangeReceivedSolutionsAreIgnored) {
  TwoJobsTask t(scheduling::SchedulingSearchMode::BASE_SEARCH);
  ASSERT_FALSE(t.task->exchangesSolutions());
  t.task->receiveSolution(t.jobs({0, 3}, {4, 6}), t.feasibleBounds(6));
  EXPECT_TRUE(t.sink.linesWith("Received ").empty());
  EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
}

// Takes every solution descriptor the task broadcasts.
class DescriptorProbe {
public:
  // Subscribes at construction, so a probe has to exist before the solution it is meant to see is
  // reported.
  explicit DescriptorProbe(MessageBus& bus) : client_(bus) {
    client_.record().subscribe(messageTypeId<SelfDestruct<BSolutionDescriptor>>());
  }
  // The descriptors of the queued messages, oldest first; each is claimed
  // here, so a second claim of the same message gets nothing.
  std::vector<std::shared_ptr<BSolutionDescriptor>> drain() {
    std::vector<std::shared_ptr<BSolutionDescriptor>> out;
    // An empty queue gives a null pointer and ends the loop. Each call therefore returns just what
    // has arrived since the last one.
    while (std::unique_ptr<Message> message = client_.popMessage()) {
      // The cast is unchecked and relies on the subscription to this one message type; a further
      // subscription would need a test of the type first.
      auto& typed = static_cast<TypedMessage<SelfDestruct<BSolutionDescriptor>>&>(*message);
      out.push_back(typed.payload().take());
      // `take()` hands the descriptor over, so a second receiver of the same message has to cope
      // with null.
      EXPECT_EQ(typed.payload().take(), nullptr);
    }
    return out;
  }

private:
  MessageClient client_;
};

// The steps run on one task and build on each other. Latest end 6 is published; 8 is worse and 6
// again is merely equal, so neither is sent; 2 improves and is. An equal value counting as new
// would send a message for each tie.
TEST(SchedulingTaskExchange, OwnSolutionsArePublishedAndBroadcastOnlyWhenTheyImprove) {
  TwoJobsTask t;
  DescriptorProbe probe(t.solver.messageBus());
  struct Step {
    IntervalPair first;
    IntervalPair second;
    std::int64_t best;  // the latest end of the best solution so far
    bool published;
  };
  const Step steps[] = {
      {{0, 3}, {4, 6}, 6, true},
      {{0, 4}, {5, 8}, 6, false},  // worse
      {{1, 3}, {3, 6}, 6, false},  // as good
      {{0, 1}, {1, 2}, 2, true},
  };
  for (const Step& step : steps) {
    t.task->onNewSolution(t.engineSolution(step.first, step.second));
    EXPECT_EQ(t.task->ownPrimal().intCell(0), step.best);
    const std::vector<std::shared_ptr<BSolutionDescriptor>> sent = probe.drain();
    // The queue was emptied in the step before, so the count belongs to this step alone.
    ASSERT_EQ(sent.size(), step.published ? 1u : 0u);
    const SolutionSlot& outbox = t.task->outbox();
    // The outbox is compared after unpublished steps too: it must still hold the last published
    // solution.
    EXPECT_EQ(outbox.bounds.intCell(0), step.best);
    // The presolve's fixed integer is in every publication.
    EXPECT_EQ(outbox.decisions().intAt(TwoJobsTask::kFixed), 5);
    if (!step.published) continue;
    EXPECT_EQ(outbox.decisions().intervalAt(TwoJobsTask::kFirst), step.first);
    EXPECT_EQ(outbox.decisions().intervalAt(TwoJobsTask::kSecond), step.second);
    ASSERT_NE(sent[0], nullptr);
    EXPECT_EQ(sent[0]->decisions.intervalAt(TwoJobsTask::kFirst), step.first);
    EXPECT_EQ(sent[0]->decisions.intervalAt(TwoJobsTask::kSecond), step.second);
    EXPECT_EQ(sent[0]->decisions.intAt(TwoJobsTask::kFixed), 5);
    EXPECT_EQ(sent[0]->bounds.intCell(0), step.best);
    EXPECT_EQ(sent[0]->bounds.infeasibility(), 0u);
  }
}

TEST(SchedulingTaskExchange, EveryReportedSolutionIsDumpedUnderTheTaskAndItsCount) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vorlan-solution-dump-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left. The directory must exist
  // before the task is built, because the environment writes its model files during construction.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    TwoJobsTask t(scheduling::SchedulingSearchMode::COMPLETE_SEARCH, dir.string());
    // Both solutions are made before either is reported, so the expected text comes from exactly
    // the objects passed to `onNewSolution`.
    const SSolution first = t.engineSolution({0, 3}, {4, 6});
    const SSolution second = t.engineSolution({0, 4}, {5, 8});  // worse: dumped all the same
    t.task->onNewSolution(first);
    t.task->onNewSolution(second);
    // The count goes up for the worse solution too. It numbers the files from 1, so a solution
    // left out would shift the names that follow.
    EXPECT_EQ(t.task->solutionCount(), 2u);
    const auto read = [&dir](const char* name) {
      // Read as binary so that the comparison is byte for byte. A missing file gives an empty
      // text, which then fails the comparison.
      std::ifstream in(dir / name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    };
    std::ostringstream expectedFirst;
    first.toJson(*t.environment->taskModels()[0].model, expectedFirst);
    std::ostringstream expectedSecond;
    second.toJson(*t.environment->taskModels()[0].model, expectedSecond);
    EXPECT_EQ(read("task00_sol00001.json"), expectedFirst.str());
    EXPECT_EQ(read("task00_sol00002.json"), expectedSecond.str());
    // The environment wrote the model files when it detected the model.
    EXPECT_TRUE(std::filesystem::exists(dir / "smodel.json"));
  }
  std::filesystem::remove_all(dir);
}

// Two comparisons are made against different values. The task's own best had no solution, so 6
// improves it and is broadcast; the bounds of the action already hold 2, so 6 must not be
// published in the outbox.
TEST(SchedulingTaskExchange, ANewBestIsBroadcastEvenWhenTheActionHoldsABetterOne) {
  TwoJobsTask t;
  DescriptorProbe probe(t.solver.messageBus());
  // The synchronizer announced a solution with latest end 2.
  BDualBounds dual(t.model());
  dual.resetToInfinity();
  dual.setInfeasibility(0);
  // Announces a value without any decisions, so the task's own best is still empty afterwards.
  t.task->updateBounds(t.feasibleBounds(2), dual);
  t.task->onNewSolution(t.engineSolution({0, 3}, {4, 6}));
  // The task's own best improved, the action's publication did not...
  EXPECT_EQ(t.task->ownPrimal().intCell(0), 6);
  EXPECT_NE(t.task->outbox().bounds.infeasibility(), 0u);
  // ...and the descriptor still went out.
  const std::vector<std::shared_ptr<BSolutionDescriptor>> sent = probe.drain();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_NE(sent[0], nullptr);
  EXPECT_EQ(sent[0]->bounds.intCell(0), 6);
}

TEST(SchedulingTaskExchange, ASolutionTheModelRejectsIsNeitherKeptNorPublished) {
  TwoJobsTask t;
  DescriptorProbe probe(t.solver.messageBus());
  // A complete engine solution whose second job starts before the first
  // ends: what an engine that relaxed a constraint could report.
  SSolution relaxed = t.engineSolution({0, 1}, {1, 2});
  SIntervalDomain& second = relaxed.intervals[t.engineIntervalOf(t.second)];
  // Changes the entry directly, since loading such values would be refused as a conflict. The
  // second job now starts at 0, before the first one ends at 1, while the solution still counts as
  // complete.
  second.startMin = second.startMax = 0;
  second.endMin = second.endMax = 1;
  ASSERT_TRUE(relaxed.allFixed);
  t.task->onNewSolution(relaxed);
  // A rejection has to leave no mark: no own bounds, no message and no best solution, just one
  // trace line.
  EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
  EXPECT_TRUE(probe.drain().empty());
  EXPECT_FALSE(t.task->bestSolution().allFixed);
  EXPECT_EQ(t.sink.linesWith("Solution rejected by the model").size(), 1u) << t.sink.received;
}

// A refused stored schedule stops being the master's incumbent: the store
// and the objective cut go back to the accepted best (or to none), and the
// refusal lasts until a schedule at least as good as the refused one is
// accepted.
TEST(SchedulingTaskExchange, ARefusedIncumbentGivesTheStoreAndTheCutBackToTheAcceptedBest) {
  struct Case {
    const char* name;
    bool acceptedFirst;
  };
  const Case cases[] = {{"after an accepted schedule", true}, {"before any accepted schedule", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoJobsTask t;
    scheduling::SSearchMaster& master = t.task->master();
    // Taken by reference: the test writes into the master's own store and cut, as a running search
    // would.
    SSolution& store = *master.solutionStore;
    SObjectiveCut& cut = *t.task->engineModel().objectiveCut;
    const SSolution accepted = t.engineSolution({0, 3}, {4, 6});
    if (c.acceptedFirst) {
      store = accepted;
      // Sets up an accepted incumbent of value 6 for the refusal to fall back on.
      ASSERT_TRUE(t.task->takeStoredSolution());
    }
    // Stored and made the cut's reference as a search does, with the
    // second job overlapping the first: the engine's value 2 is refused.
    SSolution refused = t.engineSolution({0, 1}, {1, 2});
    // The interval is moved after loading, so the stored objective values remain those of the
    // valid pair, a latest end of 2. The model refuses the schedule although the engine rates it
    // better than 6.
    SIntervalDomain& second = refused.intervals[t.engineIntervalOf(t.second)];
    second.startMin = second.startMax = 0;
    second.endMin = second.endMax = 1;
    store = refused;
    // With the reference at 2 and the strict flag set, the search would look for schedules below 2
    // alone and pass over the valid ones between 2 and 6.
    cut.reference = refused.objectiveValues;
    cut.strict = 1;
    // Cleared so that finding it set further down proves that the fallback to the accepted
    // schedule set it.
    master.clearStatus(scheduling::SSearch::kSolutionElsewhere);
    EXPECT_FALSE(t.task->takeStoredSolution());
    EXPECT_TRUE(t.task->restsOnRefusedSchedule());
    EXPECT_EQ(t.task->lowestRefusedValues().compare(refused.objectiveValues), 0);
    // The cut must no longer demand a strict improvement, nor have a change outstanding, once its
    // reference has been withdrawn.
    EXPECT_EQ(cut.strict, 0);
    EXPECT_EQ(cut.pending, 0);
    // With an accepted schedule, the store and the cut return to its value 6. Without one, both
    // become empty and the master has no solution at all, which lets the search accept the first
    // valid schedule of whatever value.
    if (c.acceptedFirst) {
      EXPECT_TRUE(store.allFixed);
      EXPECT_EQ(store.objectiveValues.compare(accepted.objectiveValues), 0) << store.objectiveValues.toString();
      EXPECT_EQ(cut.reference.compare(accepted.objectiveValues), 0) << cut.reference.toString();
      EXPECT_TRUE(master.hasStatus(scheduling::SSearch::kHasSolution));
      EXPECT_TRUE(master.hasStatus(scheduling::SSearch::kSolutionElsewhere));
      EXPECT_EQ(t.task->ownPrimal().intCell(0), 6);
    } else {
      EXPECT_FALSE(store.allFixed);
      EXPECT_TRUE(cut.reference.terms.empty()) << cut.reference.toString();
      EXPECT_FALSE(master.hasStatus(scheduling::SSearch::kHasSolution));
      EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
    }
    // An accepted schedule worse than the refused one leaves the refusal
    // standing; one of the refused value ends it.
    store = t.engineSolution({0, 2}, {3, 4});
    EXPECT_TRUE(t.task->takeStoredSolution());
    EXPECT_TRUE(t.task->restsOnRefusedSchedule());
    // The same value 2 as the refused schedule, this time with the jobs in a valid order, so the
    // refusal is settled.
    store = t.engineSolution({0, 1}, {1, 2});
    EXPECT_TRUE(t.task->takeStoredSolution());
    EXPECT_FALSE(t.task->restsOnRefusedSchedule());
    EXPECT_EQ(t.task->ownPrimal().intCell(0), 2);
  }
}

// Two jobs of lengths 2 and 3 on one machine, the second starting at 1 or
// later, the latest end minimised; a lifted constraint (a matrix read
// through two variable indexes, which the engine does not translate)
// forbids the first before the second. The engine's optimum 5 (the first
// at 0, the second at 2) is refused by the model, whose optimum is 6.
class RefusedOrderTask : public DetectedTask {
public:
  explicit RefusedOrderTask(std::int64_t iterationLimit)
      : DetectedTask(
            [iterationLimit](DetectedTask& t) {
              // Set before the solver is closed, as with the other parameters. Without a limit the
              // run could go on, because the engine keeps finding a schedule that the model turns
              // down.
              t.solver.parameters().setLlong("schedulingIterationLimit", iterationLimit);
              BModel& m = t.model();
              const std::uint32_t a = t.expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
              const std::uint32_t b = t.expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
              m.addConstraint(t.expression(op::kEq, {t.expression(op::kLength, {a}), m.intConstant(2)}));
              m.addConstraint(t.expression(op::kEq, {t.expression(op::kLength, {b}), m.intConstant(3)}));
              // This makes the reverse order more expensive: the second job runs from 1 to 4 and
              // the first from 4 to 6, for a latest end of 6. With a start at 0 both orders would
              // end at 5, and the refusal would cost nothing.
              m.addConstraint(t.expression(op::kLeq, {m.intConstant(1), t.expression(op::kStart, {b})}));
              const auto before = [&t, &m](std::uint32_t x, std::uint32_t y) {
                return t.expression(op::kLeq, {t.expression(op::kEnd, {x}), t.expression(op::kStart, {y})});
              };
              // Either order is enough for the engine, which is why it can settle on the one with
              // value 5.
              m.addConstraint(t.expression(op::kOr, {before(a, b), before(b, a)}));
              // table[c][c] is c: at most 0 keeps the first after the second.
              const std::uint32_t table = t.expression(
                  op::kArray, {t.expression(op::kArray, {m.intConstant(0), m.intConstant(5)}),
                               t.expression(op::kArray, {m.intConstant(5), m.intConstant(1)})});
              // One node serves as both indexes, so just the diagonal is read and the two entries
              // of 5 play no part. If the first job ends before the second starts, `c` is 1, the
              // table gives 1, and "at most 0" fails; otherwise it gives 0 and holds.
              const std::uint32_t c = before(a, b);
              m.addConstraint(t.expression(op::kLeq, {t.expression(op::kAt, {table, c, c}), m.intConstant(0)}));
              m.addObjective(t.expression(op::kMax, {t.expression(op::kEnd, {a}), t.expression(op::kEnd, {b})}),
                             ObjectiveDirection::Minimize);
            },
            scheduling::SchedulingSearchMode::COMPLETE_SEARCH) {}
};

// The engine's schedule of value 5 is refused again and again. A cut left
// at it would let the search prove 5 and end the run on a value no
// accepted schedule has; with the cut back at the accepted 6 the task goes
// on to its iteration limit, keeps 6 and proves nothing beyond it.
TEST(SchedulingTaskExchange, ARefusedOptimumDoesNotEndTheRun) {
  constexpr std::int64_t kLimit = 300;
  RefusedOrderTask t(kLimit);
  // Makes sure that the constraint really stayed outside the engine. If the engine knew it, the
  // search would reach 6 by itself and the test would prove nothing.
  ASSERT_NE(t.environment->liftedCount(), 0);
  t.task->run();
  EXPECT_FALSE(t.sink.linesWith("Solution rejected by the model").empty()) << t.sink.received;
  // Reaching the limit exactly shows that the run was not ended early by a proof.
  EXPECT_EQ(t.task->iterationCount(), kLimit) << t.sink.received;
  ASSERT_EQ(t.task->ownPrimal().infeasibility(), 0u) << t.sink.received;
  EXPECT_EQ(t.task->ownPrimal().intCell(0), 6);
  // The engine's relaxed model has the optimum 5, so a lower bound of up to 5 is justified. A
  // value of 6 would claim more than the search can know.
  EXPECT_LE(t.task->publishedDualBounds().intCell(0), 5);
  const std::vector<std::string> stopped = t.sink.linesWith("Task stopped");
  ASSERT_EQ(stopped.size(), 1u) << t.sink.received;
  // The stop line must not name optimality as the reason, since 6 was accepted but not proven.
  EXPECT_EQ(stopped[0].find("optimal"), std::string::npos) << stopped[0];
}

// Adopting and publishing are separate steps. A received solution becomes the task's own best
// without reaching the outbox, and an explicit `publishSolution()` copies it there. Called before
// there is a complete solution, it must leave the outbox infeasible.
TEST(SchedulingTaskExchange, PublishSolutionSendsTheAdoptedBest) {
  TwoJobsTask t;
  // Nothing to publish before the task has a complete solution.
  t.task->publishSolution();
  EXPECT_NE(t.task->outbox().bounds.infeasibility(), 0u);
  t.task->receiveSolution(t.jobs({0, 3}, {4, 6}), t.feasibleBounds(6));
  ASSERT_EQ(t.task->ownPrimal().infeasibility(), 0u);
  EXPECT_NE(t.task->outbox().bounds.infeasibility(), 0u);  // adopted, not published
  t.task->publishSolution();
  const SolutionSlot& outbox = t.task->outbox();
  EXPECT_EQ(outbox.bounds.infeasibility(), 0u);
  EXPECT_EQ(outbox.bounds.intCell(0), 6);
  EXPECT_EQ(outbox.decisions().intervalAt(TwoJobsTask::kFirst), (IntervalPair{0, 3}));
  EXPECT_EQ(outbox.decisions().intervalAt(TwoJobsTask::kSecond), (IntervalPair{4, 6}));
  // The received values did not include this decision; the publication adds the value fixed by the
  // presolve.
  EXPECT_EQ(outbox.decisions().intAt(TwoJobsTask::kFixed), 5);
}

// A job, a float and a boolean decision in one sum objective: the engine
// lifts part of it, so the model's evaluation gives the published values.
class MixedTask : public DetectedTask {
public:
  // Follows the order in which the build function creates the decisions, as in `TwoJobsTask`.
  enum Position : std::uint32_t { kJob, kReal, kFlag };

  MixedTask()
      : DetectedTask(
            [](DetectedTask& t) {
              BModel& m = t.model();
              const std::uint32_t job = t.expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
              const std::uint32_t real = t.expression(op::kFloat, {m.doubleConstant(0.0), m.doubleConstant(2.0)});
              const std::uint32_t flag = t.expression(op::kBool, {});
              m.addConstraint(t.expression(op::kLeq, {t.expression(op::kEnd, {job}), m.intConstant(5)}));
              // The decision's range is [0, 2], so this constraint and not the range sets the
              // upper limit for the values that tests may pass.
              m.addConstraint(t.expression(op::kLeq, {real, m.doubleConstant(1.5)}));
              // The engine reads no float matrix through two variable
              // indexes: that term, table[flag][flag], equal to the flag, is
              // lifted.
              const std::uint32_t table = t.expression(
                  op::kArray, {t.expression(op::kArray, {m.doubleConstant(0.0), m.doubleConstant(5.0)}),
                               t.expression(op::kArray, {m.doubleConstant(5.0), m.doubleConstant(1.0)})});
              const std::uint32_t read = t.expression(op::kAt, {table, flag, flag});
              // The float terms make the whole sum a float, so tests read and write cell 0 with
              // `getDouble` and `setDouble`.
              m.addObjective(t.expression(op::kSum, {t.expression(op::kEnd, {job}), real, read}),
                             ObjectiveDirection::Minimize);
            },
            scheduling::SchedulingSearchMode::COMPLETE_SEARCH),
        job(model().decisions()[kJob]),
        real(model().decisions()[kReal]),
        flag(model().decisions()[kFlag]) {}

  BDecisions values(IntervalPair j, double x, std::int64_t b) {
    // All three decisions are given, so what is loaded from these values is complete unless one of
    // them conflicts.
    BDecisions d(model());
    d.setIntervalChecked(kJob, j);
    d.setDoubleChecked(kReal, x);
    d.setIntChecked(kFlag, b);
    return d;
  }

  const std::uint32_t job;
  const std::uint32_t real;
  const std::uint32_t flag;
};

TEST(SchedulingTaskExchange, AReceivedNaNFloatIsAnInfeasibleSolution) {
  MixedTask t;
  // Called for its check alone: the decision must be mapped to a float variable, otherwise the NaN
  // would not reach the engine and the test would pass for another reason.
  t.engineIndexOf(t.real, SchedulingSolutionExchange::kFloat);
  BPrimalBounds bounds(t.model());
  bounds.setInfeasibility(0);
  // The announced objective is finite and feasible, so the refusal can come only from the value
  // itself.
  bounds.setDouble(0, 1.0);
  t.task->receiveSolution(t.values({0, 1}, std::numeric_limits<double>::quiet_NaN(), 0), bounds);
  const std::vector<std::string> lines = t.sink.linesWith("Received ");
  ASSERT_EQ(lines.size(), 1u) << t.sink.received;
  EXPECT_NE(lines[0].find("Received infeasible solution "), std::string::npos) << lines[0];
  EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
}

TEST(SchedulingTaskExchange, WithLiftedNodesTheModelsObjectiveIsPublished) {
  MixedTask t;
  // Without a lifted term the engine's objective would already be complete, and the test could not
  // tell which evaluation was published.
  ASSERT_NE(t.environment->liftedCount(), 0);
  t.engineIndexOf(t.flag, SchedulingSolutionExchange::kBoolean);
  t.task->onNewSolution(t.loaded(t.values({1, 3}, 1.25, 1)));
  // The trace shows the lifted part and the model's full value in a line each, and a single
  // solution must produce each of them once.
  EXPECT_EQ(t.sink.linesWith("  lifted  obj = ").size(), 1u) << t.sink.received;
  EXPECT_EQ(t.sink.linesWith("  builder obj = ").size(), 1u) << t.sink.received;
  const SolutionSlot& outbox = t.task->outbox();
  ASSERT_EQ(outbox.bounds.infeasibility(), 0u);
  // Job end 3, float 1.25 and table entry 1 for the flag give 5.25. The engine alone would miss
  // the last term. All three numbers are exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(outbox.bounds.getDouble(0), 3.0 + 1.25 + 1.0);
  EXPECT_EQ(outbox.decisions().intervalAt(MixedTask::kJob), (IntervalPair{1, 3}));
  EXPECT_EQ(outbox.decisions().doubleAt(MixedTask::kReal), 1.25);
  EXPECT_EQ(outbox.decisions().intAt(MixedTask::kFlag), 1);
}

}  // namespace scheduling_solution_exchange_test
}  // namespace vorlan
