/*
 * Exercises a pool of move elements, first by itself and then through the statistics it publishes.
 * The early tests check access by index, the list that repeats each element as often as its rate,
 * the roll of periods, the totals and the printed table. The later ones register the pool's
 * statistics once under dotted keys, play outcomes on the elements and read the keys again, so the
 * published values have to follow the live elements. A play call books the given number of
 * attempts with one outcome, and resetPeriods closes the current period and brings the initial
 * rates back.
 */
#include "localsearch/moves/Pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/TestPoolElement.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {
namespace pool_test {

// Seven elements take the indices 0 to 6, so 6 is the last valid index and 7, equal to the size,
// is the first that has to throw.
TEST(PoolTest, AtRejectsIndexBeyondElements) {
  Pool pool;
  for (int i = 0; i < 7; ++i) addElement(pool, {.name = "m" + std::to_string(i)});
  EXPECT_EQ(pool.at(6).name(), "m6");
  try {
    (void)pool.at(7);
    // Reached only when at(7) returns normally, so a missing exception fails the test.
    FAIL() << "no exception";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "The asked element (idx 7) is not in the pool");
  }
}

// The draw list stays empty until rebuildDrawList fills it, and adding an element empties it
// again, so a rebuild has to follow an addition. Rates 2, 0 and 3 give a, a, c, c, c: an element
// with rate 0 is left out. The comparison is by address, so elements may not move when others are
// added.
TEST(PoolTest, DrawListHoldsEachElementRateTimesInOrder) {
  Pool pool;
  PoolElement& a = addElement(pool, {.rate = 2});
  addElement(pool, {.rate = 0});
  PoolElement& c = addElement(pool, {.rate = 3});
  EXPECT_TRUE(pool.drawList().empty());
  pool.rebuildDrawList();
  EXPECT_EQ(pool.drawList(), (std::vector<PoolElement*>{&a, &a, &c, &c, &c}));
  addElement(pool, {.rate = 1});
  EXPECT_TRUE(pool.drawList().empty());
}

// The live rates are overwritten with 0 and 4, and the reset brings back 2 and 1 from the
// creation. It also clears the disabled flag and fills the draw list itself, since no
// rebuildDrawList call stands here.
TEST(PoolTest, ResetPeriodsRestoresInitialRates) {
  Pool pool;
  TestPoolElement& a = addElement(pool, {.rate = 2});
  TestPoolElement& b = addElement(pool, {.rate = 1});
  a.statistics().rate = 0;
  b.statistics().rate = 4;
  b.statistics().disabled = true;
  pool.resetPeriods();
  EXPECT_EQ(a.statistics().rate, 2u);
  EXPECT_EQ(b.statistics().rate, 1u);
  EXPECT_FALSE(b.statistics().disabled);
  EXPECT_EQ(pool.drawList(), (std::vector<PoolElement*>{&a, &a, &b}));
}

// The attempts are 2 + 1 before the roll and 1 + 4 + 1 after it, 9 in all. An improvement also
// counts as accepted, hence 2 + 1 = 3 accepted.
TEST(PoolTest, TotalsSumClosedAndCurrentPeriods) {
  Pool pool;
  TestPoolElement& a = addElement(pool, {});
  TestPoolElement& b = addElement(pool, {});
  a.play(MoveOutcome::Improved, 2);
  a.play(MoveOutcome::Rejected, 1);
  pool.resetPeriods();
  a.play(MoveOutcome::Accepted, 1);
  b.play(MoveOutcome::Infeasible, 4);
  // This outcome ends up in the attempts alone: 3 accepted, 1 rejected and 4 infeasible make only
  // 8 of the 9.
  b.play(static_cast<MoveOutcome>(7), 1);
  EXPECT_EQ(pool.totalAttempts(), 9u);
  EXPECT_EQ(pool.totalAccepted(), 3u);
  EXPECT_EQ(pool.totalImproved(), 2u);
  EXPECT_EQ(pool.totalRejected(), 1u);
  EXPECT_EQ(pool.totalInfeasible(), 4u);
}

// The score is printed times one hundred, so 0.125 appears as 12.5. The 12 moves of the first row
// are 2 improved and 10 infeasible ones. The second row shows an element that was not played, with
// ratio and bonus 1 when they are not given.
TEST(PoolTest, PrintsMoveStatsTable) {
  Pool pool;
  TestPoolElement& flip = addElement(pool, {.name = "2-Flip", .rate = 3, .ratio = 0.5, .bonus = 2});
  addElement(pool, {.name = "1-Change", .rate = 1});
  flip.play(MoveOutcome::Improved, 2);
  flip.play(MoveOutcome::Infeasible, 10);
  flip.statistics().score = 0.125;
  std::ostringstream os;
  pool.printStatistics(os);
  const std::string expected =
      "  Move stats                          moves   accepted   improved     infeas      ratio      bonus      "
      "score     rate\n"
      "  2-Flip                                 12          2          2         10        0.5          2       "
      "12.5        3\n"
      "  1-Change                                0          0          0          0          1          1          "
      "0        1\n";
  EXPECT_EQ(os.str(), expected);
}

// The published value of every move statistic of one element.
struct ElementReading {
  // The accepted count includes the improvements. The two last values are positions of attempts
  // within the current period, 0 when it has none of that outcome.
  std::int64_t attempted, accepted, rejected, improvements, infeasibles, lastImproved, lastAccepted;
  // Read from nbPoints, which publishes the element's reward.
  double points;
  std::int32_t rate;
  double score;
};

// The base must end with a dot, because the statistic's name is appended directly. The values fill
// the struct by position, so their order must match the field order: two swapped counters would
// still compile.
ElementReading readElement(const BFunctionalAttributes& s, const std::string& base) {
  return {s.getLlong(base + "nbAttempted"),    s.getLlong(base + "nbAccepted"),
          s.getLlong(base + "nbRejected"),     s.getLlong(base + "nbImprovements"),
          s.getLlong(base + "nbInfeasibles"),  s.getLlong(base + "lastAttemptedImproved"),
          s.getLlong(base + "lastAttemptedAccepted"), s.getDouble(base + "nbPoints"),
          s.getInt(base + "utilRate"),         s.getDouble(base + "score")};
}

std::vector<std::string> namesOf(const BFunctionalAttributes& s) {
  std::vector<std::string> names;
  s.getNames(names);
  return names;
}

TEST(PoolTest, MoveStatisticsKeysTypesAndCategory) {
  Pool pool;
  addElement(pool, {.name = "flip", .rate = 2});
  addElement(pool, {.name = "swap", .rate = 3});
  BFunctionalAttributes s(nullptr);
  registerMoveStatistics(s, "ls0", pool, "movesPool");
  struct Case {
    const char* name;
    AttributeType type;
  };
  const Case cases[] = {
      {"nbAttempted", AttributeType::Llong},          {"nbAccepted", AttributeType::Llong},
      {"nbRejected", AttributeType::Llong},           {"nbImprovements", AttributeType::Llong},
      {"nbInfeasibles", AttributeType::Llong},        {"lastAttemptedImproved", AttributeType::Llong},
      {"lastAttemptedAccepted", AttributeType::Llong}, {"nbPoints", AttributeType::Double},
      {"utilRate", AttributeType::Int},               {"score", AttributeType::Double},
  };
  for (const char* element : {"flip", "swap"}) {
    for (const Case& c : cases) {
      const std::string key = std::string("ls0.moves.movesPool.") + element + "." + c.name;
      // Stops the test here, before the type and category of an undefined key are asked for.
      ASSERT_TRUE(s.isDefined(key)) << key;
      EXPECT_EQ(s.getType(key), c.type) << key;
      EXPECT_EQ(s.getCategory(key), "moves") << key;
      EXPECT_TRUE(s.isReadOnly(key)) << key;
    }
  }
  // Ten statistics for each of two elements, so nothing is registered beyond the cases above.
  EXPECT_EQ(namesOf(s).size(), 20u);
  EXPECT_EQ(s.getInt("ls0.moves.movesPool.swap.utilRate"), 3);
}

TEST(PoolTest, EmptyPoolRegistersNoMoveStatistic) {
  const Pool pool;
  BFunctionalAttributes s(nullptr);
  registerMoveStatistics(s, "ls0", pool, "movesPool");
  // Names an offending key on failure, while the check after it also rules out keys of any other
  // shape.
  for (const std::string& name : namesOf(s)) EXPECT_EQ(name.find(".moves."), std::string::npos) << name;
  EXPECT_TRUE(namesOf(s).empty());
}

// Registration happens once and each later read sees the current values. Counts run on across a
// period roll, whereas the last positions, points, score and rate belong to the current period.
TEST(PoolTest, MoveStatisticsFollowOutcomesAndPeriodRolls) {
  Pool pool;
  TestPoolElement& e = addElement(pool, {.name = "flip", .rate = 4});
  BFunctionalAttributes s(nullptr);
  registerMoveStatistics(s, "ls1", pool, "movesPool");
  const std::string base = "ls1.moves.movesPool.flip.";
  pool.resetPeriods();
  ElementReading r = readElement(s, base);
  EXPECT_EQ(r.attempted, 0);
  EXPECT_EQ(r.accepted + r.rejected + r.improvements + r.infeasibles + r.lastImproved + r.lastAccepted, 0);
  EXPECT_EQ(r.points, 0.0);
  EXPECT_EQ(r.score, 0.0);
  EXPECT_EQ(r.rate, 4);

  // Attempts are numbered through the period: 1 to 4 rejected, 5 improved, 6 infeasible, 7
  // accepted. That gives 5 as the last improvement and 7 as the last acceptance.
  e.play(MoveOutcome::Rejected, 4);
  e.play(MoveOutcome::Improved, 1);
  e.play(MoveOutcome::Infeasible, 1);
  e.play(MoveOutcome::Accepted, 1);
  e.statistics().reward = 2.5;
  e.statistics().score = 0.75;
  e.statistics().rate = 6;
  r = readElement(s, base);
  EXPECT_EQ(r.attempted, 7);
  EXPECT_EQ(r.rejected, 4);
  EXPECT_EQ(r.improvements, 1);
  EXPECT_EQ(r.accepted, 2);
  EXPECT_EQ(r.infeasibles, 1);
  EXPECT_EQ(r.lastImproved, 5);
  EXPECT_EQ(r.lastAccepted, 7);
  EXPECT_EQ(r.points, 2.5);
  EXPECT_EQ(r.score, 0.75);
  EXPECT_EQ(r.rate, 6);

  pool.resetPeriods();
  r = readElement(s, base);
  EXPECT_EQ(r.attempted, 7);
  EXPECT_EQ(r.rejected, 4);
  EXPECT_EQ(r.improvements, 1);
  EXPECT_EQ(r.accepted, 2);
  EXPECT_EQ(r.infeasibles, 1);
  EXPECT_EQ(r.lastImproved, 0);
  EXPECT_EQ(r.lastAccepted, 0);
  EXPECT_EQ(r.points, 0.0);
  EXPECT_EQ(r.score, 0.0);
  EXPECT_EQ(r.rate, 4);

  // Totals add the closed period and the current one.
  e.play(MoveOutcome::Improved, 1);
  // The counts go from 7 to 8 attempts and from 2 to 3 accepted, but the positions are both 1, as
  // this is the first attempt of the new period.
  r = readElement(s, base);
  EXPECT_EQ(r.attempted, 8);
  EXPECT_EQ(r.improvements, 2);
  EXPECT_EQ(r.accepted, 3);
  EXPECT_EQ(r.lastImproved, 1);
  EXPECT_EQ(r.lastAccepted, 1);
}

// Both elements map to the same ten keys and the one added later owns them: the reads give its 2
// attempts and rate 5, not the 3 attempts of the first.
TEST(PoolTest, MoveStatisticsOfOneNameAreTheLastElements) {
  Pool pool;
  TestPoolElement& first = addElement(pool, {.name = "flip", .rate = 1});
  TestPoolElement& second = addElement(pool, {.name = "flip", .rate = 5});
  BFunctionalAttributes s(nullptr);
  registerMoveStatistics(s, "ls0", pool, "movesPool");
  first.play(MoveOutcome::Rejected, 3);
  second.play(MoveOutcome::Accepted, 2);
  EXPECT_EQ(namesOf(s).size(), 10u);
  EXPECT_EQ(s.getLlong("ls0.moves.movesPool.flip.nbAttempted"), 2);
  EXPECT_EQ(s.getInt("ls0.moves.movesPool.flip.utilRate"), 5);
  // An element added after registration gets no statistics.
  addElement(pool, {.name = "late"});
  EXPECT_FALSE(s.isDefined("ls0.moves.movesPool.late.nbAttempted"));
}

}  // namespace
}  // namespace vorlan
