// The interval factories: containment, separation, overlap, intersection
// and hull answers from the interval domains; the saturating bound + delay
// sums and the window checks; the step-function lookup over a hull; and
// the values of what they answer against the model layer's evaluator.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../SModelEvaluation.h"
#include "model/OperatorCodes.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/engine/SFactoryAnswerText.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelIntervalQueries.h"

namespace vorlan::sfactorytest {

using ItvPair = std::pair<std::string, std::string>;

// Expected text for overlaps that equal a whole interval. It asks the length factory about the
// same interval in the same model, so a row passes when the overlap answer prints exactly like
// that length.
std::string itvLengthText(SModel& m, SIntervalVar* a) { return integerAnswer(m, m.createIntervalLength(a)); }

// "new {domain}" for an interval created by the call (the last one listed).
std::string itvNewDomain(SModel& m, SIntervalVar* a) {
  // The empty test must come first, because back() on an empty vector is undefined. An interval
  // that is not the newest one is printed like any other answer, which makes a row expecting "new
  // {...}" fail.
  if (m.intervalVars.empty() || m.intervalVars.back() != a) return intervalAnswer(m, a);
  return "new {" + a->domain.toString() + "}";
}

// Equal minimum and maximum for both start and end leave one placement, [s, e). Optional still
// leaves the presence open.
SIntervalVar* itvFixed(SModel& m, bool optional, std::int64_t s, std::int64_t e) { return itv(m, optional, s, s, e, e); }

// Intervals are half-open. A point t is surely inside when the latest start is <= t and the
// earliest end is > t, and surely outside when t is below the earliest start or at or past the
// latest end. Anything between needs an expression.
TEST(SModelIntervalExprsTest, ContainmentTable) {
  // Each pair holds the factory's answer and then the expected text. Braces evaluate left to
  // right, so the call under test runs before an expected text that itself calls a factory.
  const std::vector<AnswerCase> cases = {
      {"point in absent", [](SModel& m) { return ItvPair{integerAnswer(m, m.createIntervalContainsConstant(absentItv(m), 3)), "const 0"}; }},
      {"point at the latest end", [](SModel& m) {
         // The end is at most 10 and is not part of the interval, so 10 is outside every
         // placement.
         return ItvPair{integerAnswer(m, m.createIntervalContainsConstant(itv(m, false, 0, 2, 5, 10), 10)), "const 0"};
       }},
      {"point before the earliest start", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsConstant(itv(m, false, 3, 4, 5, 10), 2)), "const 0"};
       }},
      {"point surely inside, present", [](SModel& m) {
         // The start is at most 2 and the end at least 5, so 2 is covered wherever the interval
         // lies.
         return ItvPair{integerAnswer(m, m.createIntervalContainsConstant(itv(m, false, 0, 2, 5, 10), 2)), "const 1"};
       }},
      {"point surely inside, optional", [](SModel& m) {
         // The point 4 is covered by every placement of a, so the only open question is whether a
         // is present, and the answer is its presence view.
         auto* a = itv(m, true, 0, 2, 5, 10);
         return ItvPair{integerAnswer(m, m.createIntervalContainsConstant(a, 4)), "view p_" + name(a)};
       }},
      {"point open", [](SModel& m) {
         // The end may be 6 or 9, so the point 7 can fall on either side.
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createIntervalContainsConstant(itv(m, false, 0, 2, 5, 10), 7)); }),
                        std::string("SBoolIntervalContainsCstExpr")};
       }},
      {"integer absent", [](SModel& m) {
         // An absent integer makes the answer itself absent, while an absent containing interval,
         // as in the next row, makes it a present 0.
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(itv(m, false, 0, 2, 5, 10), absentIntVar(m))), "absent"};
       }},
      {"integer in absent interval", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(absentItv(m), intVar(m, false, 0, 3))), "const 0"};
       }},
      {"integer surely inside", [](SModel& m) {
         // All values 3 to 5 lie at or after the latest start 2 and before the earliest end 8.
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(itv(m, false, 0, 2, 8, 10), intVar(m, false, 3, 5))), "const 1"};
       }},
      {"integer after", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(itv(m, false, 0, 2, 8, 10), intVar(m, false, 10, 15))), "const 0"};
       }},
      {"integer before", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(itv(m, false, 3, 4, 8, 10), intVar(m, false, 0, 2))), "const 0"};
       }},
      {"integer single value goes to the point form", [](SModel& m) {
         // The integer is present and fixed at 1, so it is treated like the constant 1 and yields
         // the presence of a.
         auto* a = itv(m, true, 0, 0, 5, 5);
         return ItvPair{integerAnswer(m, m.createIntervalContainsInteger(a, intVar(m, false, 1, 1))), "view p_" + name(a)};
       }},
      {"integer optional single value is built", [](SModel& m) {
         // The value 5 would surely be inside, but the integer may be absent, so neither a
         // constant nor the point form is expected.
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createIntervalContainsInteger(itv(m, false, 0, 2, 8, 10), intVar(m, true, 5, 5))); }),
                        std::string("SBoolIntervalContainsIntegerExpr")};
       }},
      {"interval absent", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(itv(m, false, 0, 2, 5, 10), absentItv(m))), "absent"};
       }},
      {"interval in absent", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(absentItv(m), itv(m, false, 0, 2, 5, 10))), "const 0"};
       }},
      {"interval surely inside", [](SModel& m) {
         // The inner interval starts at 3 or later and ends at 7 or earlier, which fits into the
         // [2, 8) that the outer one covers in every placement.
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(itv(m, false, 0, 2, 8, 10), itv(m, false, 3, 4, 5, 7))), "const 1"};
       }},
      {"interval after", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(itv(m, false, 0, 2, 4, 5), itv(m, false, 6, 7, 8, 9))), "const 0"};
       }},
      {"interval before", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(itv(m, false, 6, 7, 8, 9), itv(m, false, 0, 2, 4, 5))), "const 0"};
       }},
      {"interval too long", [](SModel& m) {
         // The start and end ranges are identical, so only the lengths decide: at least 5 cannot
         // fit into at most 4.
         auto* a = m.createIntervalVar(false, 0, 20, 0, 40, 0, 4);
         auto* b = m.createIntervalVar(false, 0, 20, 0, 40, 5, 8);
         return ItvPair{integerAnswer(m, m.createIntervalContainsInterval(a, b)), "const 0"};
       }},
      {"interval open", [](SModel& m) {
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createIntervalContainsInterval(itv(m, false, 0, 5, 5, 10), itv(m, true, 0, 5, 5, 10))); }),
                        std::string("SBoolIntervalContainsIntervalExpr")};
       }},
  };
  checkAnswerTable(cases);
}

// A disjoint pair is true when end(a) + da <= start(b) or end(b) + db <= start(a). Overlaps are
// the length of the common part and never negative; they fold when one operand surely covers the
// other or when the two can at most touch.
TEST(SModelIntervalExprsTest, SeparationAndOverlapTable) {
  const std::vector<AnswerCase> cases = {
      {"disjoint with absent", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createDisjointPair(itv(m, false, 0, 5, 5, 10), absentItv(m), 0, 0)), "absent"};
       }},
      {"a surely first", [](SModel& m) {
         // The latest end 10 plus delay 0 still reaches no further than the earliest start 10, so
         // touching counts as disjoint.
         return ItvPair{integerAnswer(m, m.createDisjointPair(itv(m, false, 0, 5, 5, 10), itv(m, false, 10, 12, 12, 20), 0, 0)), "const 1"};
       }},
      {"b surely first with its delay", [](SModel& m) {
         // Only the fourth argument delays a after b: 10 + 2 <= 12 holds just barely.
         return ItvPair{integerAnswer(m, m.createDisjointPair(itv(m, false, 12, 14, 15, 20), itv(m, false, 0, 5, 5, 10), 0, 2)), "const 1"};
       }},
      {"delay too long for a first", [](SModel& m) {
         // With a delay of 1 the latest end gives 11 > 10, yet a may end earlier, so the order
         // stays open. Only the first four characters are compared, leaving the variable's name
         // out of the check.
         auto* a = itv(m, false, 0, 5, 5, 10);
         auto* b = itv(m, false, 10, 12, 12, 20);
         return ItvPair{integerAnswer(m, m.createDisjointPair(a, b, 1, 0)).substr(0, 4), "var "};
       }},
      {"surely overlapping", [](SModel& m) {
         // Neither 10 <= 5 nor 15 <= 0 holds, so both orders are impossible.
         return ItvPair{integerAnswer(m, m.createDisjointPair(itvFixed(m, false, 0, 10), itvFixed(m, false, 5, 15), 0, 0)), "const 0"};
       }},
      {"same interval bounds its length by the larger delay", [](SModel& m) {
         auto* a = itv(m, true, 0, 5, 0, 10);
         // Against itself, end + delay <= start means length <= -delay, and both delays must be
         // tried. The weaker demand would come from 2 and the stronger from 5; the expected answer
         // uses the larger one, so length <= -5.
         const std::string want = integerAnswer(m, m.createLessOrEqualConstant(m.createIntervalLength(a), -5));
         return ItvPair{integerAnswer(m, m.createDisjointPair(a, a, 2, 5)), want};
       }},
      {"overlap same", [](SModel& m) {
         auto* a = itv(m, true, 0, 5, 0, 10);
         return ItvPair{integerAnswer(m, m.createOverlap(a, a)), itvLengthText(m, a)};
       }},
      {"overlap empty length", [](SModel& m) {
         // A length fixed at 0 leaves nothing to share, even though the placements may coincide.
         auto* a = m.createIntervalVar(false, 0, 5, 0, 10, 0, 0);
         return ItvPair{integerAnswer(m, m.createOverlap(a, itv(m, false, 0, 5, 0, 10))), "const 0"};
       }},
      {"overlap a before b", [](SModel& m) {
         // The first ends at 5 at the latest, exactly where the second can start at the earliest,
         // so the common part is empty.
         return ItvPair{integerAnswer(m, m.createOverlap(itv(m, false, 0, 2, 3, 5), itv(m, false, 5, 6, 7, 9))), "const 0"};
       }},
      {"overlap b before a", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createOverlap(itv(m, false, 5, 6, 7, 9), itv(m, false, 0, 2, 3, 5))), "const 0"};
       }},
      {"overlap a inside b", [](SModel& m) {
         // Every placement of a lies within 3 to 6, while the other always covers [2, 8), so the
         // overlap is all of a.
         auto* a = itv(m, false, 3, 4, 5, 6);
         return ItvPair{integerAnswer(m, m.createOverlap(a, itv(m, false, 0, 2, 8, 10))), itvLengthText(m, a)};
       }},
      {"overlap b inside a", [](SModel& m) {
         auto* b = itv(m, false, 3, 4, 5, 6);
         return ItvPair{integerAnswer(m, m.createOverlap(itv(m, false, 0, 2, 8, 10), b)), itvLengthText(m, b)};
       }},
      {"overlap with a fixed first", [](SModel& m) {
         auto* b = itv(m, true, 3, 4, 5, 6);
         return ItvPair{integerAnswer(m, m.createOverlap(itvFixed(m, false, 2, 8), b)), itvLengthText(m, b)};
       }},
      {"overlap with a fixed second goes to the window form", [](SModel& m) {
         // The fixed operand [2, 8) neither surely covers a nor misses it, so it is passed on as a
         // constant window.
         auto* a = itv(m, true, 0, 4, 5, 20);
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createOverlap(a, itvFixed(m, false, 2, 8))); }),
                        std::string("SIntegerIntervalOverlapCstExpr")};
       }},
      {"overlap with an absent one", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createOverlap(itv(m, true, 0, 4, 5, 20), absentItv(m))), "absent"};
       }},
      {"overlap open", [](SModel& m) {
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createOverlap(itv(m, true, 0, 4, 5, 20), itv(m, false, 0, 4, 5, 20))); }),
                        std::string("SIntegerIntervalOverlapExpr")};
       }},
      {"window empty", [](SModel& m) {
         // The window [3, 3) is empty, but the answer stays tied to the presence of a instead of
         // becoming a plain constant 0.
         auto* a = itv(m, true, 0, 4, 5, 20);
         return ItvPair{integerAnswer(m, m.createOverlapConstant(a, 3, 3)), optionalText(a, 0)};
       }},
      {"window after", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createOverlapConstant(itv(m, false, 0, 4, 5, 20), 20, 30)), "const 0"};
       }},
      {"window before", [](SModel& m) {
         return ItvPair{integerAnswer(m, m.createOverlapConstant(itv(m, false, 5, 6, 7, 20), 0, 5)), "const 0"};
       }},
      {"window over an empty length", [](SModel& m) {
         auto* a = m.createIntervalVar(false, 0, 5, 0, 10, 0, 0);
         return ItvPair{integerAnswer(m, m.createOverlapConstant(a, 0, 10)), "const 0"};
       }},
      {"window covers", [](SModel& m) {
         // The window equals the range from earliest start 2 to latest end 20, so no placement is
         // cut.
         auto* a = itv(m, true, 2, 4, 5, 20);
         return ItvPair{integerAnswer(m, m.createOverlapConstant(a, 2, 20)), itvLengthText(m, a)};
       }},
      {"window covered", [](SModel& m) {
         // The interval starts by 4 and ends no earlier than 12, so it always covers [5, 12) and
         // the overlap is the window's length, 7.
         auto* a = itv(m, true, 0, 4, 12, 20);
         return ItvPair{integerAnswer(m, m.createOverlapConstant(a, 5, 12)), optionalText(a, 7)};
       }},
      {"fixed interval and window", [](SModel& m) {
         // min(10, 20) - max(0, 5) = 5.
         return ItvPair{integerAnswer(m, m.createOverlapConstant(itvFixed(m, false, 0, 10), 5, 20)), "const 5"};
       }},
      {"optional fixed interval and window", [](SModel& m) {
         // min(10, 5) - max(0, -20) = 5, and the answer is as optional as the interval.
         auto* a = itvFixed(m, true, 0, 10);
         return ItvPair{integerAnswer(m, m.createOverlapConstant(a, -20, 5)), optionalText(a, 5)};
       }},
      {"window open", [](SModel& m) {
         // A placement [4, 5) shares 1 with the window, while [0, 20) shares 5, so no single value
         // exists.
         return ItvPair{answerOrError([&] { return integerAnswer(m, m.createOverlapConstant(itv(m, false, 0, 4, 5, 20), 3, 8)); }),
                        std::string("SIntegerIntervalOverlapCstExpr")};
       }},
  };
  checkAnswerTable(cases);
}

// A folded intersection is an absent interval, one of the operands itself, or a new fixed
// interval; the last is possible here only for a present operand.
TEST(SModelIntervalExprsTest, IntersectionAndHullTable) {
  const std::vector<AnswerCase> cases = {
      {"window over absent", [](SModel& m) {
         return ItvPair{intervalAnswer(m, m.createIntersectionConstant(absentItv(m), 0, 5)), "absent interval"};
       }},
      {"window misses the hull", [](SModel& m) {
         return ItvPair{intervalAnswer(m, m.createIntersectionConstant(itv(m, false, 10, 12, 15, 20), 0, 5)), "absent interval"};
       }},
      {"window covers the hull", [](SModel& m) {
         auto* a = itv(m, true, 2, 4, 6, 9);
         return ItvPair{intervalAnswer(m, m.createIntersectionConstant(a, 2, 9)), intervalAnswer(m, a)};
       }},
      {"fixed interval cut by the window", [](SModel& m) {
         return ItvPair{itvNewDomain(m, m.createIntersectionConstant(itvFixed(m, false, 0, 10), 4, 6)),
                        "new {start=4, length=2, end=6}"};
       }},
      {"window inside every placement", [](SModel& m) {
         // The interval starts by 3 and ends no earlier than 8, so the window [4, 6) is the
         // intersection in every placement.
         return ItvPair{itvNewDomain(m, m.createIntersectionConstant(itv(m, false, 0, 3, 8, 10), 4, 6)),
                        "new {start=4, length=2, end=6}"};
       }},
      {"window open", [](SModel& m) {
         // The same numbers as in the row above, but the operand is optional, so the expected
         // answer is the expression and not a new present interval.
         return ItvPair{answerOrError([&] { return intervalAnswer(m, m.createIntersectionConstant(itv(m, true, 0, 3, 8, 10), 4, 6)); }),
                        std::string("SIntervalIntersectionCstExpr")};
       }},
      {"intersection of none", [](SModel& m) { return ItvPair{intervalAnswer(m, m.createIntersection({})), "absent interval"}; }},
      {"intersection of one", [](SModel& m) {
         auto* a = itv(m, true, 0, 3, 8, 10);
         return ItvPair{intervalAnswer(m, m.createIntersection({a})), intervalAnswer(m, a)};
       }},
      {"intersection with absent", [](SModel& m) {
         // One absent operand is enough to make an intersection absent.
         return ItvPair{intervalAnswer(m, m.createIntersection({itv(m, false, 0, 3, 8, 10), absentItv(m)})), "absent interval"};
       }},
      {"intersection with a fixed first", [](SModel& m) {
         auto* b = itv(m, true, 2, 3, 5, 6);
         return ItvPair{intervalAnswer(m, m.createIntersection({itvFixed(m, false, 0, 10), b})), intervalAnswer(m, b)};
       }},
      {"intersection with a fixed second", [](SModel& m) {
         auto* a = itv(m, true, 2, 3, 5, 6);
         return ItvPair{intervalAnswer(m, m.createIntersection({a, itvFixed(m, false, 0, 10)})), intervalAnswer(m, a)};
       }},
      {"intersection open", [](SModel& m) {
         return ItvPair{answerOrError([&] {
                          // The third operand covers everything the first two can reach, but those
                          // two still leave several possible results.
                          return intervalAnswer(m, m.createIntersection({itv(m, true, 0, 3, 8, 10), itv(m, false, 0, 3, 8, 10), itvFixed(m, false, 0, 10)}));
                        }),
                        std::string("SIntervalIntersectionExpr")};
       }},
      {"hull of none", [](SModel& m) { return ItvPair{intervalAnswer(m, m.createHull({})), "absent interval"}; }},
      {"hull of one", [](SModel& m) {
         auto* a = itv(m, true, 0, 3, 8, 10);
         return ItvPair{intervalAnswer(m, m.createHull({a})), intervalAnswer(m, a)};
       }},
      {"hull sorted without duplicates", [](SModel& m) {
         // The list names b twice and out of order; the expected expression holds each interval
         // once, with the earlier created a first.
         auto* a = itv(m, true, 0, 3, 8, 10);
         auto* b = itv(m, false, 5, 6, 8, 12);
         return ItvPair{intervalAnswer(m, m.createHull({b, a, b})), "SIntervalHullExpr(" + name(a) + "," + name(b) + ")"};
       }},
  };
  checkAnswerTable(cases);
}

// Two calls whose results have equal domains must still give separate interval variables, the
// newer one last in the model's list.
TEST(SModelIntervalExprsTest, NewIntervalsOfTheWindowFolds) {
  SModel m;
  SIntervalVar* cut = m.createIntersectionConstant(itvFixed(m, false, 0, 10), 4, 6);
  EXPECT_EQ(cut->domain.toString(), "start=4, length=2, end=6");
  SIntervalVar* inside = m.createIntersectionConstant(itv(m, false, 0, 3, 8, 10), 4, 6);
  EXPECT_EQ(inside->domain.toString(), "start=4, length=2, end=6");
  EXPECT_NE(cut, inside);
  EXPECT_EQ(m.intervalVars.back(), inside);
}

TEST(SModelIntervalExprsTest, SurelyContainedPointIsThePresence) {
  SModel m;
  SIntervalVar* a = itv(m, true, 0, 2, 5, 10);
  // The point 3 lies between the latest start 2 and the earliest end 5, so only presence matters.
  SIntegerVar* r = m.createIntervalContainsConstant(a, 3);
  // The presence view: present, worth 1 exactly when a is present.
  EXPECT_TRUE(r->isPresent());
  EXPECT_EQ(r->getRange(), (SIntRange{0, 1}));
  // Changing the interval after the view was made must show through it at once, with no search or
  // propagation call in between.
  a->setPresent();
  EXPECT_EQ(r->getRange(), (SIntRange{1, 1}));
  // The first interval is now fixed as present, so the absent direction needs an interval of its
  // own.
  SIntervalVar* b = itv(m, true, 0, 2, 5, 10);
  SIntegerVar* rb = m.createIntervalContainsConstant(b, 3);
  b->setAbsent();
  EXPECT_EQ(rb->getRange(), (SIntRange{0, 0}));
}

// An undecided pair is stored in the disjunctive network, and its literal stands for the order of
// the two intervals. The test checks that this registration happens without a defining expression,
// a decision flag or an added constraint.
TEST(SModelIntervalExprsTest, DisjointPairRegistersItsLiteral) {
  SModel m;
  SIntervalVar* a = itv(m, false, 0, 10, 5, 20);
  SIntervalVar* b = itv(m, true, 0, 10, 5, 20);
  // The sizes are taken before the call so that the test measures what this call alone adds.
  const std::size_t pairsBefore = m.disjNet->pairs.size();
  const std::size_t constraintsBefore = m.constraints.size();
  // The intervals are given in reverse order of creation: 3 is the delay from b to a and 4 the one
  // from a to b. After the swap the stored pair must keep each delay with its direction.
  SIntegerVar* r = m.createDisjointPair(b, a, 3, 4);
  // An assertion, because back() below is only valid, and only the right entry, if a pair was
  // added.
  ASSERT_EQ(m.disjNet->pairs.size(), pairsBefore + 1);
  const SDisjNetPair& pair = m.disjNet->pairs.back();
  EXPECT_EQ(pair.orderVar, r);
  // The lower-indexed interval goes first, with the delays swapped.
  EXPECT_EQ(pair.first, a);
  EXPECT_EQ(pair.second, b);
  EXPECT_EQ(pair.delayFirstSecond, 4);
  EXPECT_EQ(pair.delaySecondFirst, 3);
  EXPECT_EQ(r->kind(), SIntegerKind::Bool);
  // The interval b is optional, so whether the literal is present cannot be known yet.
  EXPECT_FALSE(r->isPresenceFixed());
  EXPECT_EQ(r->definingExpression(), nullptr);
  EXPECT_FALSE(static_cast<SObject*>(r)->hasFlag(sflag::kDecision));
  EXPECT_EQ(m.constraints.size(), constraintsBefore);

  // With two present intervals the literal is present from the start.
  SIntegerVar* both = m.createDisjointPair(a, itv(m, false, 0, 10, 5, 20), 0, 0);
  EXPECT_TRUE(both->isPresent());
}

// Bounds and delays near the infinities: the sums saturate instead of
// wrapping, and a sum that is undefined decides nothing.
TEST(SModelIntervalExprsTest, DisjointPairSumsSaturate) {
  // The test calls createDisjointPair(a, b, da, 0), and decidedTrue tells whether aEndMax + da <=
  // bStartMin alone should prove that a comes first.
  struct Row {
    const char* label;
    std::int64_t aEndMax;
    std::int64_t da;
    std::int64_t bStartMin;
    bool decidedTrue;
  };
  // In the second row a sum that wrapped to a negative number would pass as <= 100 and wrongly
  // answer true. The third adds opposite infinities, which proves nothing. In the last, 50 plus
  // minus infinity stays minus infinity, which is <= 0.
  const std::vector<Row> rows = {
      {"unbounded end plus a delay", kSPlusInf, 1, 0, false},
      {"huge end plus a huge delay", kSPlusInf - 10, kSPlusInf - 10, 100, false},
      {"unbounded end minus an unbounded delay", kSPlusInf, kSMinusInf, 0, false},
      {"finite end minus an unbounded delay", 50, kSMinusInf, 0, true},
  };
  for (const Row& row : rows) {
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, row.aEndMax, 0, kSPlusInf);
    // The start of b ranges from bStartMin almost to infinity, so b can always come late enough
    // and the pair is never impossible.
    SIntervalVar* b = m.createIntervalVar(false, row.bStartMin, kSPlusInf - 1, row.bStartMin, kSPlusInf, 0, kSPlusInf);
    SIntegerVar* r = m.createDisjointPair(a, b, row.da, 0);
    // The comparison is by pointer: a decided answer must be the model's own constant 1 and not
    // just a variable with that value.
    EXPECT_EQ(r == m.getIntegerConstant(1), row.decidedTrue) << row.label << ": " << integerAnswer(m, r);
    EXPECT_NE(r, m.getIntegerConstant(0)) << row.label;
  }
  SModel m;
  SIntervalVar* a = itv(m, false, 0, 10, 5, 20);
  // An undefined delay is refused with an error even when both operands are the same interval.
  EXPECT_EQ(answerOrError([&] { return integerAnswer(m, m.createDisjointPair(a, a, kSUndefined, 0)); }),
            "error: The delay of a disjunction of two intervals is undefined.");
}

TEST(SModelIntervalExprsTest, ReversedOrUndefinedWindowsAreRefused) {
  SModel m;
  SIntervalVar* a = itv(m, false, 0, 10, 5, 20);
  // The overlap and the intersection share this text, so both must check the window before using
  // it.
  const std::string reversed = "error: The window [6, 4] is reversed: its start lies after its end.";
  EXPECT_EQ(answerOrError([&] { return integerAnswer(m, m.createOverlapConstant(a, 6, 4)); }), reversed);
  EXPECT_EQ(answerOrError([&] { return intervalAnswer(m, m.createIntersectionConstant(a, 6, 4)); }), reversed);
  // The undefined bound must get its own message and not be reported as a reversed window.
  EXPECT_EQ(answerOrError([&] { return integerAnswer(m, m.createOverlapConstant(a, kSUndefined, 4)); }),
            "error: The window [" + std::to_string(kSUndefined) + ", 4] has an undefined end.");
  // Whole-line windows have an unbounded length, never a wrapped one.
  SIntegerVar* whole = m.createOverlapConstant(itv(m, false, 0, 0, kSPlusInf, kSPlusInf), kSMinusInf, kSPlusInf);
  // The interval runs from 0 to infinity, so its overlap with the whole line is infinite at both
  // ends of the range.
  EXPECT_EQ(whole->getRange(), (SIntRange{kSPlusInf, kSPlusInf}));
}

// The answer is a value plus a flag that tells whether the function is constant over everything
// the interval can cover, from its earliest start to its latest end. When it is not, the value is
// 0 and only the flag carries meaning.
TEST(SModelIntervalExprsTest, StepFunctionValueOverAHull) {
  SModel m;
  SStepFunction steps;
  // The value is 3 on [0, 10) and 5 on [10, 20). The last breakpoint closes the function, so
  // reaching past 20 finds no value.
  steps.breakpoints = {{0, 3}, {10, 5}, {20, 0}};
  const SConstantFunction* f = m.createConstantFunction(steps);
  struct Row {
    std::int64_t s0, s1, e0, e1;
    std::pair<std::int64_t, bool> want;
  };
  const std::vector<Row> rows = {
      {2, 4, 6, 9, {3, true}},       // [2, 9) inside the first step
      {12, 12, 20, 20, {5, true}},   // the second step up to the horizon
      {5, 6, 12, 15, {0, false}},    // two values
      {12, 14, 16, 25, {0, false}},  // past the horizon
      {-3, 0, 4, 5, {0, false}},     // before the origin
  };
  for (const Row& row : rows) {
    // The second row covers 12 to 20, and since the end is exclusive it still lies within one
    // step.
    SIntervalVar* a = itv(m, true, row.s0, row.s1, row.e0, row.e1);
    EXPECT_EQ(constantFunctionValueOver(*a, *f), row.want) << a->domain.toString();
  }
}

}  // namespace vorlan::sfactorytest

namespace vorlan {

namespace smodel_interval_exprs_test {

using seval::EngineOperands;
using seval::Operand;
using seval::Timing;
using ItvE = const EngineOperands&;
using ItvR = const std::vector<std::uint32_t>&;

// An interval [s, s + l) with s in [-6, 6] and l in [0, 5], absent one time
// in five.
Operand itvEvalInterval(std::mt19937& rng) {
  // One draw out of 0 to 4 selects the absent operand.
  if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) return seval::absentInterval();
  const std::int64_t s = std::uniform_int_distribution<std::int64_t>(-6, 6)(rng);
  return seval::intervalOperand(s, s + std::uniform_int_distribution<std::int64_t>(0, 5)(rng));
}

// Values from -7 to 12 reach beyond both sides of what the intervals cover, -6 to 11, so
// containment is tried before, inside and after them.
Operand itvEvalInteger(std::mt19937& rng) {
  if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) return seval::absentInteger();
  return seval::integerOperand(std::uniform_int_distribution<std::int64_t>(-7, 12)(rng));
}

// Takes node ids for starts and ends, so a constant window can be passed as two integer nodes. For
// [0, 4) and [2, 8) the common part is 4 - 2 = 2; for [0, 2) and [5, 6) it is 2 - 5 = -3, which
// the outer max turns into 0.
std::uint32_t itvEvalOverlap(EvaluationTestModel& t, std::uint32_t s1, std::uint32_t e1, std::uint32_t s2,
                             std::uint32_t e2) {
  const std::uint32_t common = t.node(op::kSub, {t.node(op::kMin, {e1, e2}), t.node(op::kMax, {s1, s2})});
  return t.node(op::kMax, {t.integer(0), common});
}

// The hull is an expression in every timing: its start, end and length
// against the model's hull of the same intervals.
TEST(SModelIntervalExprsEvaluation, HullMatchesTheModel) {
  // A constant seed makes runs of the same build draw the same operands, so a failure can be
  // repeated.
  std::mt19937 rng(31337);
  const std::vector<std::pair<const char*, std::uint8_t>> parts = {
      {"start", op::kStart}, {"end", op::kEnd}, {"length", op::kLength}};
  for (int round = 0; round < 40; ++round) {
    // At least two intervals, because the hull of none or one is answered without an expression.
    const int n = std::uniform_int_distribution<int>(2, 4)(rng);
    std::vector<Operand> ops;
    for (int i = 0; i < n; ++i) ops.push_back(itvEvalInterval(rng));
    for (const auto& [label, code] : parts) {
      for (Timing timing : seval::kAllTimings) {
        // A plain copy, since capturing a structured binding in a lambda is not portable before
        // C++20.
        const std::uint8_t part = code;
        EXPECT_TRUE(seval::sameIntegerValue(
            std::string(label) + " of the hull", ops, timing,
            [n, part](SModel& m, ItvE v) -> SVar* {
              std::vector<SIntervalVar*> as;
              for (int i = 0; i < n; ++i) as.push_back(v.interval(static_cast<std::size_t>(i)));
              SIntervalVar* h = m.createHull(as);
              if (part == op::kStart) return m.createIntervalStart(h);
              if (part == op::kEnd) return m.createIntervalEnd(h);
              return m.createIntervalLength(h);
            },
            [part](EvaluationTestModel& t, ItvR e) { return t.node(part, {t.node(op::kHull, e)}); }));
      }
    }
  }
}

// The other interval forms over operands fixed before the factory runs,
// where their answers are decided from the domains; a combination that
// would still need an expression this engine does not build yet is
// skipped. The model layer has no overlap operator: the overlap is written
// there as max(0, min(end, end') - max(start, start')).
TEST(SModelIntervalExprsEvaluation, FixedIntervalFormsMatchTheModel) {
  std::mt19937 rng(2718);
  // Counts the cases that were really compared, because skipped ones would otherwise go unnoticed.
  int compared = 0;
  for (int round = 0; round < 150; ++round) {
    const std::vector<Operand> pair = {itvEvalInterval(rng), itvEvalInterval(rng)};
    const std::vector<Operand> withInteger = {pair[0], itvEvalInteger(rng)};
    const std::int64_t t0 = std::uniform_int_distribution<std::int64_t>(-7, 12)(rng);
    const std::int64_t w0 = std::uniform_int_distribution<std::int64_t>(-7, 8)(rng);
    // Adding a non-negative width keeps w0 <= w1, as the factories refuse a reversed window; a
    // width of 0 also tries the empty one.
    const std::int64_t w1 = w0 + std::uniform_int_distribution<std::int64_t>(0, 6)(rng);
    // The window as a second operand, read by the model layer only.
    const std::vector<Operand> withWindow = {pair[0], seval::intervalOperand(w0, w1)};
    // Negative delays are included, so two intervals may count as apart while they overlap
    // slightly.
    const std::int64_t da = std::uniform_int_distribution<std::int64_t>(-2, 3)(rng);
    const std::int64_t db = std::uniform_int_distribution<std::int64_t>(-2, 3)(rng);
    // The same question asked twice: engine calls the factory, reference writes it with model
    // operators. The operands are held by pointer, so a case must not outlive the vectors of its
    // round.
    struct Case {
      std::string name;
      const std::vector<Operand>* ops;
      seval::EngineBuild engine;
      seval::ReferenceBuild reference;
    };
    const std::vector<Case> cases = {
        {"a contains " + std::to_string(t0), &pair,
         [t0](SModel& m, ItvE v) { return m.createIntervalContainsConstant(v.interval(0), t0); },
         [t0](EvaluationTestModel& t, ItvR e) { return t.node(op::kContains, {e[0], t.integer(t0)}); }},
        {"a contains y", &withInteger,
         [](SModel& m, ItvE v) { return m.createIntervalContainsInteger(v.interval(0), v.integer(1)); },
         [](EvaluationTestModel& t, ItvR e) { return t.node(op::kContains, {e[0], e[1]}); }},
        {"a contains b", &pair,
         [](SModel& m, ItvE v) { return m.createIntervalContainsInterval(v.interval(0), v.interval(1)); },
         [](EvaluationTestModel& t, ItvR e) { return t.node(op::kContains, {e[0], e[1]}); }},
        {"a, b apart by " + std::to_string(da) + ", " + std::to_string(db), &pair,
         [da, db](SModel& m, ItvE v) { return m.createDisjointPair(v.interval(0), v.interval(1), da, db); },
         [da, db](EvaluationTestModel& t, ItvR e) {
           // Both orders are written out with their own delay: with da = 2, an interval ending at
           // 3 needs the other to start at 5 or later.
           const std::uint32_t first = t.node(op::kLeq, {t.node(op::kSum, {t.node(op::kEnd, {e[0]}), t.integer(da)}),
                                                         t.node(op::kStart, {e[1]})});
           const std::uint32_t second = t.node(op::kLeq, {t.node(op::kSum, {t.node(op::kEnd, {e[1]}), t.integer(db)}),
                                                          t.node(op::kStart, {e[0]})});
           return t.node(op::kOr, {first, second});
         }},
        {"overlap of a and b", &pair, [](SModel& m, ItvE v) { return m.createOverlap(v.interval(0), v.interval(1)); },
         [](EvaluationTestModel& t, ItvR e) {
           return itvEvalOverlap(t, t.node(op::kStart, {e[0]}), t.node(op::kEnd, {e[0]}), t.node(op::kStart, {e[1]}),
                                 t.node(op::kEnd, {e[1]}));
         }},
        {"overlap of a and [" + std::to_string(w0) + ", " + std::to_string(w1) + ")", &pair,
         [w0, w1](SModel& m, ItvE v) { return m.createOverlapConstant(v.interval(0), w0, w1); },
         [w0, w1](EvaluationTestModel& t, ItvR e) {
           // The window enters as two integer constants, so no second interval operand is read.
           return itvEvalOverlap(t, t.node(op::kStart, {e[0]}), t.node(op::kEnd, {e[0]}), t.integer(w0), t.integer(w1));
         }},
        {"start of a cut by [" + std::to_string(w0) + ", " + std::to_string(w1) + ")", &withWindow,
         [w0, w1](SModel& m, ItvE v) { return m.createIntervalStart(m.createIntersectionConstant(v.interval(0), w0, w1)); },
         [](EvaluationTestModel& t, ItvR e) { return t.node(op::kStart, {t.node(op::kIntersection, {e[0], e[1]})}); }},
        {"end of a cut by b", &pair,
         [](SModel& m, ItvE v) { return m.createIntervalEnd(m.createIntersection({v.interval(0), v.interval(1)})); },
         [](EvaluationTestModel& t, ItvR e) { return t.node(op::kEnd, {t.node(op::kIntersection, {e[0], e[1]})}); }},
    };
    for (const Case& c : cases) {
      // Skip what would need an expression this engine does not build.
      SModel probe;
      EngineOperands vars;
      // All operands are created first and then fixed, and only afterwards does the factory run.
      // That order lets it decide from single-valued domains.
      for (const Operand& o : *c.ops) vars.vars.push_back(seval::makeEngineOperand(probe, o, Timing::FixedFirst));
      for (std::size_t i = 0; i < c.ops->size(); ++i) seval::fixEngineOperand(vars.vars[i], (*c.ops)[i]);
      try {
        // A trial run in a throwaway model: its result is dropped, and only whether it raises an
        // SError matters.
        c.engine(probe, vars);
      } catch (const SError&) {
        continue;
      }
      ++compared;
      // Builds the case again from the operands, now comparing the engine's value with the
      // reference.
      EXPECT_TRUE(seval::sameIntegerValue(c.name, *c.ops, Timing::FixedFirst, c.engine, c.reference));
    }
  }
  // Most fixed combinations are decided without an expression.
  EXPECT_GT(compared, 900);
}

}  // namespace smodel_interval_exprs_test

}  // namespace vorlan
