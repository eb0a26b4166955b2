/*
 * Checks the scores that evaluators give to search decisions, mostly by comparing them with tables
 * worked out by hand, where NaN marks a decision the evaluator has no score for. DecisionZoo
 * supplies one graph holding the different decision kinds, and ProbeEvaluator stands in as an
 * inner evaluator with chosen scores and call counters. A dive begins with init on the graph,
 * after which evaluate is called per decision; the tests narrow domains in between to see which
 * scores follow the live state and which are kept. Random scores are predicted by a second
 * generator set to the same state, so the number of draws matters as much as their values.
 */
#include "scheduling/search/selection/SEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace sevaluators_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same value, NaN matching NaN and the sign of zero ignored.
bool sameScore(double a, double b) {
  // NaN compares unequal even to itself, so a plain equality check would fail on every row that
  // expects it.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b;
}

// An evaluator whose scores the test sets by decision index; counts the
// calls of init and freeze.
class ProbeEvaluator final : public SEvaluator {
 public:
  // The flags go straight to the base class, so a test can present the probe as normalized, or as
  // having no properties at all.
  explicit ProbeEvaluator(std::uint8_t f) : SEvaluator(f) {}
  double evaluate(const SDec& d) override {
    ++evaluations;
    // An index without a set score gives NaN. The call has been counted by then, so the evaluation
    // counter includes such decisions too.
    return d.index < scores.size() ? scores[d.index] : kNaN;
  }
  void init(SDecGraph&) override { ++inits; }
  void freeze(SDecGraph&) override { ++freezes; }
  std::string toString() const override { return "probe"; }

  std::vector<double> scores;
  int inits = 0;
  int freezes = 0;
  int evaluations = 0;
};

// One model holding a decision of every kind, handed to the model's graph
// with index = position and node levels 0, 1, 2, 0, ...
struct DecisionZoo {
  // The order is a contract: dec() uses a row directly as a decision index, so the add() calls in
  // the constructor, kRowNames and the columns of the score table must follow it. A new kind needs
  // an entry in each of them, ahead of kRowCount.
  enum Row : std::uint32_t {
    kPresentStart,
    kPresentEnd,
    kOptionalStart,
    kOptionalEnd,
    kOptionalPresence,
    kAbsentStart,
    kAbsentEnd,
    kTimePointValue,
    kAbsentTimePointPresence,
    kUnboundedTimePointValue,
    kPlainIntegerValue,
    kOpenIntegerPresence,
    kFloatValue,
    kOpenFloatPresence,
    kListHead,
    kFixSoft,
    kRowCount
  };

  DecisionZoo() {
    present = model.createIntervalVar(false, 2, 7, 5, 13, 3, 6);
    optional = model.createIntervalVar(true, 2, 7, 5, 13, 3, 6);
    absent = model.createIntervalVar(true, 2, 7, 5, 13, 3, 6);
    timePoint = model.createIntegerVar(false, 4, 9);
    // The precedence network node is what makes an integer variable count as a time point.
    // plainInteger has the same bounds [4, 9] but no node, and its start and end scores are NaN
    // where this one scores 4 and 9.
    timePoint->ensurePrecNetNode();
    absentTimePoint = model.createIntegerVar(true, 4, 9);
    absentTimePoint->ensurePrecNetNode();
    unboundedTimePoint = model.createIntegerVar(false, 0, kSPlusInf);
    unboundedTimePoint->ensurePrecNetNode();
    plainInteger = model.createIntegerVar(false, 4, 9);
    openInteger = model.createIntegerVar(true, 4, 9);
    floatVar = model.createFloatVar(false, 1.5, 2.5);
    openFloat = model.createFloatVar(true, 1.5, 2.5);
    list = model.createListVar(3);
    ok = stest::openNetworks(model);
    if (ok) {
      // Absence is set only once the networks have opened, and a conflict from it clears ok. Tests
      // that depend on the domains assert ok before they score anything.
      absent->setAbsent();
      absentTimePoint->setAbsent();
      ok = model.conflict == nullptr;
    }
    graph = model.decGraph;
    add(std::make_unique<SIntervalSDec>(present));
    add(std::make_unique<SIntervalEDec>(present));
    add(std::make_unique<SIntervalSDec>(optional));
    add(std::make_unique<SIntervalEDec>(optional));
    add(std::make_unique<SIntervalPDec>(optional));
    add(std::make_unique<SIntervalSDec>(absent));
    add(std::make_unique<SIntervalEDec>(absent));
    add(std::make_unique<SIntegerVDec>(timePoint));
    add(std::make_unique<SIntegerPDec>(absentTimePoint));
    add(std::make_unique<SIntegerVDec>(unboundedTimePoint));
    add(std::make_unique<SIntegerVDec>(plainInteger));
    add(std::make_unique<SIntegerPDec>(openInteger));
    add(std::make_unique<SFloatVDec>(floatVar));
    add(std::make_unique<SFloatPDec>(openFloat));
    add(std::make_unique<SListHDec>(list, 1));
    add(std::make_unique<SFixSoftDec>());
  }

  void add(std::unique_ptr<SDec> d) {
    // The position is read before anything is pushed, so it equals the slot the decision will
    // take. Rows match positions only if the graph holds no decisions before the first add().
    const auto i = static_cast<std::uint32_t>(graph->decisions.size());
    auto node = std::make_unique<SDecNode>();
    node->level = i % 3;
    node->index = i;
    d->index = i;
    // The raw links between node and decision are made while both local owners still hold their
    // objects. Moving the owners into the graph leaves the objects where they are, so the links
    // stay valid; after the moves, get() would return null.
    d->node = node.get();
    node->decisions.push_back(d.get());
    graph->nodes.push_back(std::move(node));
    graph->decisions.push_back(std::move(d));
  }

  SDec& dec(std::uint32_t row) const { return *graph->decisions[row]; }

  SModel model;
  SIntervalVar* present = nullptr;
  SIntervalVar* optional = nullptr;
  SIntervalVar* absent = nullptr;
  SIntegerRangeVar* timePoint = nullptr;
  SIntegerRangeVar* absentTimePoint = nullptr;
  SIntegerRangeVar* unboundedTimePoint = nullptr;
  SIntegerRangeVar* plainInteger = nullptr;
  SIntegerRangeVar* openInteger = nullptr;
  SFloatVar* floatVar = nullptr;
  SFloatVar* openFloat = nullptr;
  SListVar* list = nullptr;
  SDecGraph* graph = nullptr;
  bool ok = false;
};

const char* const kRowNames[] = {
    "present start",  "present end",         "optional start", "optional end",       "optional presence",
    "absent start",   "absent end",          "time point",     "absent time point",  "unbounded time point",
    "plain integer",  "open integer presence", "float value",  "open float presence", "list head",
    "fix-soft",
};

struct ScoreRow {
  const char* evaluator;
  // Holding the factory instead of an evaluator gives each row a fresh object. Only factories
  // without arguments fit, so the combinators and guided evaluators have their own tests.
  SEvaluatorPtr (*make)();
  // By DecisionZoo row.
  std::vector<double> expected;
};

TEST(SEvaluatorsTest, BasicEvaluatorsScoreEveryDecisionKind) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  // An unbounded maximum is scored as this large finite number, while the slack of the same time
  // point is a true infinity. Absent intervals get +oo for a minimum and -oo for a maximum, as an
  // empty range would, but an absent time point gets +oo for both.
  const double big = static_cast<double>(kSPlusInf);
  const double n = kNaN;
  // Rows: present S/E, optional S/E/P, absent S/E, time point, absent time
  // point, unbounded time point [0, +oo], plain integer, open integer
  // presence, float value, open float presence, list head, fix-soft.
  const std::vector<ScoreRow> table = {
      {"did", makeEvaluatorDecisionId, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"ddpth", makeEvaluatorDecisionDepth, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
      {"isValue", makeEvaluatorIsValue, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0}},
      {"rigidity", makeEvaluatorRigidity, {1, 1, 0.5, 0.5, 0.5, 0, 0, n, n, n, n, n, n, n, n, n}},
      {"pslk", makeEvaluatorPresenceSlack, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, n, n}},
      {"smin", makeEvaluatorStartMin, {2, 2, 2, 2, 2, kInf, kInf, 4, kInf, 0, n, n, n, n, n, n}},
      {"smax", makeEvaluatorStartMax, {7, 7, 7, 7, 7, -kInf, -kInf, 9, kInf, big, n, n, n, n, n, n}},
      {"sslk", makeEvaluatorStartSlack, {5, 5, 5, 5, 5, -kInf, -kInf, 5, kInf, kInf, n, n, n, n, n, n}},
      {"emin", makeEvaluatorEndMin, {5, 5, 5, 5, 5, kInf, kInf, 4, kInf, 0, n, n, n, n, n, n}},
      {"emax", makeEvaluatorEndMax, {13, 13, 13, 13, 13, -kInf, -kInf, 9, kInf, big, n, n, n, n, n, n}},
      {"lmin", makeEvaluatorLengthMin, {3, 3, 3, 3, 3, kInf, kInf, 0, kInf, 0, n, n, n, n, n, n}},
      {"lmax", makeEvaluatorLengthMax, {6, 6, 6, 6, 6, -kInf, -kInf, 0, kInf, 0, n, n, n, n, n, n}},
  };
  for (const ScoreRow& row : table) {
    // Stops the test when a row lacks a column, before the loop below would read past the end of
    // the expected scores.
    ASSERT_EQ(row.expected.size(), static_cast<std::size_t>(DecisionZoo::kRowCount)) << row.evaluator;
    SEvaluatorPtr e = row.make();
    EXPECT_EQ(e->toString(), row.evaluator);
    e->init(*zoo.graph);
    for (std::uint32_t r = 0; r < DecisionZoo::kRowCount; ++r) {
      const double got = e->evaluate(zoo.dec(r));
      EXPECT_TRUE(sameScore(got, row.expected[r]))
          << row.evaluator << " on " << kRowNames[r] << ": got " << got << ", expected " << row.expected[r];
    }
  }
}

TEST(SEvaluatorsTest, StartSlackOfAnEmptyTimePointRangeIsMinusTwo) {
  // An inverted pair is read as the empty range [1, -1].
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 4, 9);
  x->ensurePrecNetNode();
  // The bounds are written directly to get an inverted pair. The slack is then -1 - 1 = -2, not 4
  // - 9 = -5.
  x->current.min = 9;
  x->current.max = 4;
  SIntegerVDec d(x);
  EXPECT_EQ(makeEvaluatorStartSlack()->evaluate(d), -2.0);
}

TEST(SEvaluatorsTest, FlagsOfEveryEvaluator) {
  const std::uint8_t nd = SEvaluator::kNonDecreasing;
  const std::uint8_t ni = SEvaluator::kNonIncreasing;
  const std::uint8_t nz = SEvaluator::kNormalized;
  SModel model;
  SGuideTable guide(&model, 0);
  // The scalar sum receives the address of this vector, just as other evaluators receive the guide
  // and the generator. All three are declared before the table, so they outlive the evaluators in
  // it.
  std::vector<double> coefficients = {1.0};
  RandomGenerator rng(7);
  struct FlagRow {
    SEvaluatorPtr e;
    std::uint8_t flags;
  };
  const std::vector<FlagRow> table = {
      {makeEvaluatorDecisionId(), nd | ni},
      {makeEvaluatorDecisionDepth(), nd | ni},
      {makeEvaluatorIsValue(), nd | ni | nz},
      {makeEvaluatorRigidity(), nd | ni},
      {makeEvaluatorPresenceSlack(), ni | nz},
      {makeEvaluatorStartMin(), nd},
      {makeEvaluatorStartMax(), ni},
      {makeEvaluatorStartSlack(), ni},
      {makeEvaluatorEndMin(), nd},
      {makeEvaluatorEndMax(), ni},
      {makeEvaluatorLengthMin(), nd},
      {makeEvaluatorLengthMax(), ni},
      {makeEvaluatorRandom(), nd | ni},
      // The negation swaps the monotonicity bits and drops normalized.
      {makeEvaluatorOpp(makeEvaluatorStartMin()), ni},
      {makeEvaluatorOpp(makeEvaluatorStartMax()), nd},
      {makeEvaluatorOpp(makeEvaluatorIsValue()), nd | ni},
      {makeEvaluatorOpp(makeEvaluatorPresenceSlack()), nd},
      {makeEvaluatorFreeze(makeEvaluatorStartMin()), nd | ni},
      {makeEvaluatorScalarSum(&coefficients, {makeEvaluatorDecisionId()}), 0},
      {makeEvaluatorRandomize(makeEvaluatorIsValue(), &rng, 0.05), 0},
      {makeGuidedEvaluatorPresenceMin(&guide), nd | ni},
      {makeGuidedEvaluatorStartMax(&guide), nd | ni},
      {makeGuidedEvaluatorEndMax(&guide), nd | ni},
  };
  for (const FlagRow& row : table) {
    EXPECT_EQ(row.e->flags, row.flags) << row.e->toString();
    // The whole mask is compared, so an evaluator holding only part of the kStatic bits must not
    // report itself as static.
    EXPECT_EQ(row.e->isStatic(), (row.flags & SEvaluator::kStatic) == SEvaluator::kStatic) << row.e->toString();
  }
}

TEST(SEvaluatorsTest, CombinatorAndGuideTexts) {
  SModel model;
  RandomGenerator rng(3);
  std::vector<double> coefficients = {0.5, -0.1};
  EXPECT_EQ(makeEvaluatorScalarSum(&coefficients, {makeEvaluatorStartMin(), makeEvaluatorRandom()})->toString(),
            "(0.5*smin + -0.1*rand)");
  std::vector<double> none;
  EXPECT_EQ(makeEvaluatorScalarSum(&none, {})->toString(), "()");
  EXPECT_EQ(makeEvaluatorRandomize(makeEvaluatorStartMin(), &rng, 0.05)->toString(), "randomize(smin, 0.05)");
  EXPECT_EQ(makeEvaluatorOpp(makeEvaluatorEndMax())->toString(), "-emax");
  EXPECT_EQ(makeEvaluatorFreeze(makeEvaluatorOpp(makeEvaluatorLengthMin()))->toString(), "freeze(-lmin)");
  // Indices 0 to 2 have names of their own; 3, the first one past them, and a distant 17 must both
  // fall back to the same text.
  const std::vector<std::pair<std::uint32_t, std::string>> names = {
      {0, "lpguide"}, {1, "bdguide"}, {2, "olguide"}, {3, "unknown"}, {17, "unknown"}};
  for (const auto& [index, name] : names) {
    SGuideTable guide(&model, index);
    EXPECT_EQ(makeGuidedEvaluatorStartMax(&guide)->toString(), "smax(" + name + ")");
    EXPECT_EQ(makeGuidedEvaluatorEndMax(&guide)->toString(), "emax(" + name + ")");
    EXPECT_EQ(makeGuidedEvaluatorPresenceMin(&guide)->toString(), "pmin(" + name + ")");
  }
}

TEST(SEvaluatorsTest, ScalarSumReadsTheCoefficientsAtEveryEvaluationAndInitsItsTerms) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  auto probe = std::make_shared<ProbeEvaluator>(0);
  probe->scores.assign(DecisionZoo::kRowCount, 0.25);
  std::vector<double> coefficients = {2.0, -1.0, 4.0};
  SEvaluatorPtr sum = makeEvaluatorScalarSum(&coefficients, {makeEvaluatorStartMin(), makeEvaluatorEndMax(), probe});
  sum->init(*zoo.graph);
  EXPECT_EQ(probe->inits, 1);
  const SDec& d = zoo.dec(DecisionZoo::kPresentStart);
  // Start minimum 2, end maximum 13 and probe score 0.25 give 2*2 - 13 + 4*0.25 = -8. These values
  // are exact in binary, so plain equality is enough.
  EXPECT_EQ(sum->evaluate(d), 2.0 * 2 - 13 + 1.0);
  // The vector is changed in place and the sum is not told. The next score, 2 + 13 + 0 = 15, shows
  // that the sum reads through its pointer instead of keeping a copy.
  coefficients = {1.0, 1.0, 0.0};
  EXPECT_EQ(sum->evaluate(d), 2.0 + 13);
  // A NaN term makes the sum NaN.
  EXPECT_TRUE(std::isnan(sum->evaluate(zoo.dec(DecisionZoo::kFixSoft))));
}

TEST(SEvaluatorsTest, OppFlipsTheSignBitAndPassesInit) {
  DecisionZoo zoo;
  auto probe = std::make_shared<ProbeEvaluator>(0);
  probe->scores = {0.0, 3.5, kInf, kNaN, -2.0};
  SEvaluatorPtr opp = makeEvaluatorOpp(probe);
  opp->init(*zoo.graph);
  EXPECT_EQ(probe->inits, 1);
  // This decision belongs to no graph. That is enough here, because the probe looks only at the
  // index.
  SFixSoftDec d;
  const std::vector<double> expected = {-0.0, -3.5, -kInf, kNaN, 2.0};
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    d.index = i;
    const double got = opp->evaluate(d);
    EXPECT_TRUE(sameScore(got, expected[i])) << i << ": " << got;
    if (!std::isnan(got)) {
      // sameScore treats 0.0 and -0.0 as equal, so the sign is checked separately: 0.0 must become
      // -0.0, which subtracting from zero would not give. NaN is left out because its sign is not
      // part of the expectation.
      EXPECT_EQ(std::signbit(got), std::signbit(expected[i])) << i;
    }
  }
}

TEST(SEvaluatorsTest, FreezeKeepsTheScoresOfTheDiveStart) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  SEvaluatorPtr frozen = makeEvaluatorFreeze(makeEvaluatorStartMin());
  SEvaluatorPtr live = makeEvaluatorStartMin();
  frozen->init(*zoo.graph);
  const SDec& d = zoo.dec(DecisionZoo::kPresentStart);
  const SDec& t = zoo.dec(DecisionZoo::kTimePointValue);
  const SDec& o = zoo.dec(DecisionZoo::kOptionalStart);
  EXPECT_EQ(frozen->evaluate(d), 2.0);
  // The dive narrows the domains; the frozen scores stay.
  zoo.model.saveAll();
  // Three different changes are made: an interval start from 2 to 5, a time point from 4 to 8, and
  // an undecided interval made absent. The live evaluator sees them at once, while the frozen one
  // must go on answering 2, 4 and 2.
  ASSERT_TRUE(zoo.present->setStartMin(5));
  ASSERT_TRUE(zoo.timePoint->setMin(8));
  ASSERT_TRUE(zoo.optional->setAbsent());
  ASSERT_EQ(zoo.model.conflict, nullptr);
  EXPECT_EQ(live->evaluate(d), 5.0);
  EXPECT_EQ(live->evaluate(o), kInf);
  EXPECT_EQ(frozen->evaluate(d), 2.0);
  EXPECT_EQ(frozen->evaluate(t), 4.0);
  EXPECT_EQ(frozen->evaluate(o), 2.0);
  EXPECT_TRUE(std::isnan(frozen->evaluate(zoo.dec(DecisionZoo::kFixSoft))));
  // The next dive starts from the narrowed state.
  frozen->init(*zoo.graph);
  // A second init replaces every stored score, including the one for the interval that has since
  // become absent.
  EXPECT_EQ(frozen->evaluate(d), 5.0);
  EXPECT_EQ(frozen->evaluate(t), 8.0);
  EXPECT_EQ(frozen->evaluate(o), kInf);
}

TEST(SEvaluatorsTest, FreezeInitsItsInnerFirstAndEvaluatesEachDecisionOnce) {
  DecisionZoo zoo;
  auto probe = std::make_shared<ProbeEvaluator>(0);
  for (std::uint32_t r = 0; r < DecisionZoo::kRowCount; ++r) probe->scores.push_back(10.0 * r);
  SEvaluatorPtr frozen = makeEvaluatorFreeze(probe);
  frozen->init(*zoo.graph);
  EXPECT_EQ(probe->inits, 1);
  EXPECT_EQ(probe->freezes, 0);
  // init scores the whole graph in one pass, so the count equals the number of decisions at once
  // and must not rise when the frozen scores are read later.
  EXPECT_EQ(probe->evaluations, static_cast<int>(DecisionZoo::kRowCount));
  // Changing the inner scores after init exposes any read that bypasses the stored values: it
  // would return -1 instead of 10 times the row.
  probe->scores.assign(DecisionZoo::kRowCount, -1.0);
  for (std::uint32_t r = 0; r < DecisionZoo::kRowCount; ++r) EXPECT_EQ(frozen->evaluate(zoo.dec(r)), 10.0 * r);
  EXPECT_EQ(probe->evaluations, static_cast<int>(DecisionZoo::kRowCount));
}

// The draw of the random evaluators, computed apart from the library: the
// next state scaled by 2^31 - 1 over 2^32, divided by 2^31 - 1, at single
// precision.
double expectedDraw(RandomGenerator& rng) {
  // Advances the generator it is given by one step, so a caller that only wants to predict a draw
  // must pass a copy.
  const std::uint32_t s = rng.next();
  // The product is formed in 64 bits because it exceeds 32. For s = 2^31 the shift leaves
  // 1073741823, and the quotient rounds to 0.5 at single precision. The largest s rounds up to
  // exactly 1, which is why the tests accept 1.0 as a key.
  const double u = static_cast<double>((static_cast<std::uint64_t>(s) * 2147483647u) >> 32) / 2147483647.0;
  return static_cast<double>(static_cast<float>(u));
}

TEST(SEvaluatorsTest, RandomKeysStayWithinADiveAndAreRedrawnAfterInit) {
  DecisionZoo zoo;
  zoo.model.randomB.setState(12345);
  RandomGenerator oracle(12345);
  SEvaluatorPtr e = makeEvaluatorRandom();
  e->init(*zoo.graph);
  // Keys are drawn at the first evaluation of each decision, in that order.
  const std::vector<std::uint32_t> order = {3, 0, 11, 3, 0, 7, 11};
  std::vector<double> keys(DecisionZoo::kRowCount, -1.0);
  for (std::uint32_t r : order) {
    // Draws are never negative, so -1 can mark a decision that has no key yet.
    if (keys[r] < 0) keys[r] = expectedDraw(oracle);
    const double got = e->evaluate(zoo.dec(r));
    EXPECT_EQ(got, keys[r]) << "decision " << r;
    EXPECT_GE(got, 0.0);
    EXPECT_LE(got, 1.0);
  }
  // Equal states prove that no hidden draw took place, which equal keys alone would not show.
  EXPECT_EQ(zoo.model.randomB.state(), oracle.state());
  // A new dive draws new keys.
  e->init(*zoo.graph);
  // The oracle simply continues its sequence, so decision 0 now gets the fifth draw, where its old
  // key was the second.
  const double first = expectedDraw(oracle);
  EXPECT_EQ(e->evaluate(zoo.dec(0)), first);
  EXPECT_NE(first, keys[0]);
  EXPECT_EQ(e->evaluate(zoo.dec(0)), first);
  EXPECT_EQ(zoo.model.randomB.state(), oracle.state());
}

TEST(SEvaluatorsTest, RandomKeysSpreadOverTheUnitInterval) {
  // A decision index beyond every drawn key grows the table.
  SModel model;
  SEvaluatorPtr e = makeEvaluatorRandom();
  e->init(*model.decGraph);
  SFixSoftDec d;
  int low = 0;
  for (std::uint32_t i = 0; i < 400; ++i) {
    // The largest index comes first, so the table has to grow far beyond its size at once and the
    // later indices then fall inside it.
    d.index = 1000 - i;
    const double v = e->evaluate(d);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    if (v < 0.5) ++low;
  }
  // About 200 of 400 uniform keys should lie below 0.5, with a standard deviation of 10. The
  // limits are five deviations away, so they catch a skewed draw and not ordinary chance.
  EXPECT_GT(low, 150);
  EXPECT_LT(low, 250);
}

TEST(SEvaluatorsTest, RigidityEstimatesOnceFromTheStateOfTheFirstEvaluation) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  SEvaluatorPtr e = makeEvaluatorRigidity();
  e->init(*zoo.graph);
  zoo.model.saveAll();
  // Settled before the first evaluation: taken into account.
  ASSERT_TRUE(zoo.optional->setPresent());
  // An undecided interval is estimated at 0.5 and a present one at 1. The estimate is taken at
  // this call and not in init, so it already sees the interval as present.
  EXPECT_EQ(e->evaluate(zoo.dec(DecisionZoo::kOptionalPresence)), 1.0);
  ASSERT_TRUE(zoo.model.propagateFromScratch(false));
  // The presence has to be undone here, otherwise the 1.0 expected next could come from the live
  // state instead of the kept estimate. The fresh evaluator at the end confirms that the live
  // state gives 0.5 again.
  ASSERT_FALSE(zoo.optional->isPresent());
  // Later changes and dives keep the estimates.
  e->init(*zoo.graph);
  EXPECT_EQ(e->evaluate(zoo.dec(DecisionZoo::kOptionalStart)), 1.0);
  EXPECT_EQ(e->evaluate(zoo.dec(DecisionZoo::kAbsentEnd)), 0.0);
  SEvaluatorPtr fresh = makeEvaluatorRigidity();
  fresh->init(*zoo.graph);
  EXPECT_EQ(fresh->evaluate(zoo.dec(DecisionZoo::kOptionalStart)), 0.5);
}

// A normalized probe for the noise tests.
std::shared_ptr<ProbeEvaluator> normalizedProbe(std::vector<double> scores) {
  // With the normalized flag the scores are used as they stand. Without it they would first be
  // rescaled by the range seen so far, and 0.2 would not stay between 0.175 and 0.225.
  auto p = std::make_shared<ProbeEvaluator>(SEvaluator::kNormalized);
  p->scores = std::move(scores);
  return p;
}

TEST(SEvaluatorsTest, RandomizeShakesMiddleScoresAndRedrawsNearTheEnds) {
  RandomGenerator rng(99);
  auto probe = normalizedProbe({0.5, 0.03, 0.99, 0.05, 0.95, 0.2});
  SEvaluatorPtr e = makeEvaluatorRandomize(probe, &rng, 0.05);
  SFixSoftDec d;
  struct Case {
    std::uint32_t index;
    double lo;
    double hi;
  };
  // 0.05 and 0.95 sit on the end thresholds and are redrawn.
  const std::vector<Case> cases = {
      {0, 0.475, 0.525}, {1, 0.0, 0.05}, {2, 0.95, 1.0}, {3, 0.0, 0.05}, {4, 0.95, 1.0}, {5, 0.175, 0.225}};
  for (const Case& c : cases) {
    d.index = c.index;
    // Both start values lie outside [0, 1] on the far side, so the first score replaces them.
    double seenLo = 2.0;
    double seenHi = -1.0;
    for (int k = 0; k < 300; ++k) {
      // Starts from the state the evaluator is about to use, so it predicts the next draw without
      // disturbing the real generator.
      RandomGenerator oracle(rng.state());
      const double g = expectedDraw(oracle) * 0.05;
      const double v = probe->scores[c.index];
      // A score near an end is replaced by fresh noise: 0.03 becomes g and 0.99 becomes 1 - g. A
      // middle score moves by at most 0.025 either way, so 0.5 with g = 0.05 gives 0.525. The
      // comparison is exact, so the order of these operations matters.
      const double expected = v <= 0.05 ? g : v >= 0.95 ? 1.0 - g : v + g - 0.025;
      const double got = e->evaluate(d);
      ASSERT_EQ(got, expected) << "score " << v;
      ASSERT_GE(got, c.lo) << "score " << v;
      ASSERT_LE(got, c.hi) << "score " << v;
      seenLo = std::min(seenLo, got);
      seenHi = std::max(seenHi, got);
    }
    // The noise covers most of its range.
    EXPECT_GT(seenHi - seenLo, 0.04) << "score " << probe->scores[c.index];
  }
}

TEST(SEvaluatorsTest, RandomizeNormalisesByTheRecordedRange) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  RandomGenerator rng(5);
  // Built as the concrete type and not through the factory, because the test reads the recorded
  // count, minimum and maximum.
  auto e = std::make_shared<SEvaluatorRandomize>(makeEvaluatorStartMin(), &rng, 0.05);
  // First evaluation: the range holds one value, the score normalises to 0.5.
  const double first = e->evaluate(zoo.dec(DecisionZoo::kPresentStart));
  EXPECT_GE(first, 0.475);
  EXPECT_LE(first, 0.525);
  EXPECT_EQ(e->seenCount, 1.0);
  EXPECT_EQ(e->seenMin, 2.0);
  EXPECT_EQ(e->seenMax, 2.0);
  // A time point raised to 9 widens the range to [2, 9]: 9 is at the top end.
  zoo.model.saveAll();
  // This fixes the time point at 9, so its score normalises to (9 - 2) / 7 = 1 and falls in the
  // top band.
  ASSERT_TRUE(zoo.timePoint->setMin(9));
  const double top = e->evaluate(zoo.dec(DecisionZoo::kTimePointValue));
  EXPECT_EQ(e->seenMax, 9.0);
  EXPECT_GE(top, 0.95);
  EXPECT_LE(top, 1.0);
  // 2 is now the bottom end; an absent start (+oo) is not recorded and
  // lands at the top.
  const double bottom = e->evaluate(zoo.dec(DecisionZoo::kPresentStart));
  // The score 2 now normalises to (2 - 2) / 7 = 0. The same decision scored about 0.5 before the
  // range widened, so a result depends on what has been evaluated earlier.
  EXPECT_LE(bottom, 0.05);
  const double inf = e->evaluate(zoo.dec(DecisionZoo::kAbsentStart));
  EXPECT_GE(inf, 0.95);
  EXPECT_LE(inf, 1.0);
  // Three recorded scores: 2, 9 and 2 again. A repeated value counts each time, while the infinite
  // one does not.
  EXPECT_EQ(e->seenCount, 3.0);
  EXPECT_EQ(e->seenMin, 2.0);
  EXPECT_EQ(e->seenMax, 9.0);
  // A NaN score stays NaN without a draw.
  const std::uint32_t before = rng.state();
  EXPECT_TRUE(std::isnan(e->evaluate(zoo.dec(DecisionZoo::kFixSoft))));
  EXPECT_EQ(rng.state(), before);
  EXPECT_EQ(e->seenCount, 3.0);
}

TEST(SEvaluatorsTest, RandomizeKeepsHugeAndInfiniteScoresOutOfTheRange) {
  RandomGenerator rng(8);
  auto probe = std::make_shared<ProbeEvaluator>(0);
  probe->scores = {kInf, 4503599627370496.0, -4503599627370495.0, 10.0, -kInf};
  auto e = std::make_shared<SEvaluatorRandomize>(probe, &rng, 0.05);
  SFixSoftDec d;
  // Nothing recorded yet: NaN, no draw.
  d.index = 0;
  const std::uint32_t before = rng.state();
  EXPECT_TRUE(std::isnan(e->evaluate(d)));
  d.index = 1;
  // This score is one too large in magnitude to be recorded, so the range is still empty and there
  // is nothing to normalise by.
  EXPECT_TRUE(std::isnan(e->evaluate(d)));
  EXPECT_EQ(rng.state(), before);
  EXPECT_EQ(e->seenCount, 0.0);
  // The largest magnitude still recorded.
  d.index = 2;
  const double single = e->evaluate(d);
  EXPECT_GE(single, 0.475);
  EXPECT_LE(single, 0.525);
  d.index = 3;
  // The range now runs from the huge negative score to 10, which makes 10 its top end. The
  // negative infinity below is then placed at the bottom without being counted.
  EXPECT_GE(e->evaluate(d), 0.95);
  EXPECT_EQ(e->seenCount, 2.0);
  EXPECT_EQ(e->seenMin, -4503599627370495.0);
  EXPECT_EQ(e->seenMax, 10.0);
  d.index = 4;
  EXPECT_LE(e->evaluate(d), 0.05);
  EXPECT_EQ(e->seenCount, 2.0);
}

TEST(SEvaluatorsTest, RandomizePassesInitAndKeepsItsRangeAcrossDives) {
  DecisionZoo zoo;
  RandomGenerator rng(11);
  auto probe = std::make_shared<ProbeEvaluator>(0);
  probe->scores = {1.0, 3.0};
  auto e = std::make_shared<SEvaluatorRandomize>(probe, &rng, 0.05);
  e->init(*zoo.graph);
  SFixSoftDec d;
  d.index = 0;
  e->evaluate(d);
  d.index = 1;
  e->evaluate(d);
  // Both calls come after two scores have been recorded. init reaches the inner evaluator a second
  // time, freeze does not reach it, and neither clears the range.
  e->init(*zoo.graph);
  e->freeze(*zoo.graph);
  EXPECT_EQ(probe->inits, 2);
  EXPECT_EQ(probe->freezes, 0);
  EXPECT_EQ(e->seenCount, 2.0);
  EXPECT_EQ(e->seenMin, 1.0);
  EXPECT_EQ(e->seenMax, 3.0);
}

TEST(SEvaluatorsTest, GuidedEvaluatorsReadTheTableByAspect) {
  DecisionZoo zoo;
  ASSERT_TRUE(zoo.ok);
  SGuideTable guide(&zoo.model, 2);
  // The second argument is the aspect. For intervals, the presence score reads the lower end of
  // aspect 0, and the start and end scores read the upper ends of aspects 2 and 3.
  guide.set(zoo.present, 0, {0.25, 0.75});
  guide.set(zoo.present, 2, {3.0, 6.5});
  guide.set(zoo.present, 3, {8.0, 11.5});
  // An empty range on the optional interval's aspects.
  guide.set(zoo.optional, 0, {1.0, -1.0});
  // Aspect 3 of this interval is never set, yet its end score is expected to be -oo like the start
  // score from this inverted range: empty and unset entries score alike.
  guide.set(zoo.optional, 2, {4.0, 3.0});
  guide.set(zoo.timePoint, 0, {1.0, 1.0});
  guide.set(zoo.timePoint, 1, {5.0, 7.0});
  // A decoy: a time point takes both its start and its end score from aspect 1, so 200 must not
  // appear.
  guide.set(zoo.timePoint, 2, {100.0, 200.0});
  // Filled in to show that the entry is ignored. Without a precedence network node the variable
  // has no start or end, so its scores stay NaN.
  guide.set(zoo.plainInteger, 1, {5.0, 7.0});
  guide.set(zoo.floatVar, 0, {0.0, 1.0});
  SEvaluatorPtr pmin = makeGuidedEvaluatorPresenceMin(&guide);
  SEvaluatorPtr smax = makeGuidedEvaluatorStartMax(&guide);
  SEvaluatorPtr emax = makeGuidedEvaluatorEndMax(&guide);
  const double n = kNaN;
  struct GuideRow {
    std::uint32_t row;
    double pmin;
    double smax;
    double emax;
  };
  // The aspect follows the evaluator, not the decision: start and end
  // decisions of one interval score alike.
  const std::vector<GuideRow> table = {
      {DecisionZoo::kPresentStart, 0.25, 6.5, 11.5},
      {DecisionZoo::kPresentEnd, 0.25, 6.5, 11.5},
      {DecisionZoo::kOptionalPresence, n, -kInf, -kInf},
      {DecisionZoo::kAbsentStart, n, -kInf, -kInf},
      {DecisionZoo::kTimePointValue, 1.0, 7.0, 7.0},
      {DecisionZoo::kAbsentTimePointPresence, n, kInf, kInf},
      {DecisionZoo::kPlainIntegerValue, n, n, n},
      {DecisionZoo::kFloatValue, 0.0, n, n},
      {DecisionZoo::kOpenFloatPresence, n, n, n},
      {DecisionZoo::kListHead, n, n, n},
      {DecisionZoo::kFixSoft, n, n, n},
  };
  for (const GuideRow& g : table) {
    const SDec& d = zoo.dec(g.row);
    EXPECT_TRUE(sameScore(pmin->evaluate(d), g.pmin)) << "pmin on " << kRowNames[g.row];
    EXPECT_TRUE(sameScore(smax->evaluate(d), g.smax)) << "smax on " << kRowNames[g.row];
    EXPECT_TRUE(sameScore(emax->evaluate(d), g.emax)) << "emax on " << kRowNames[g.row];
  }
}

TEST(SEvaluatorsTest, DiveStateEvaluatorsOverAClosedJobShopGraph) {
  sjobshop::JobShopEngineModel js(sjobshop::jobShopFt06(), 1000, sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  ASSERT_TRUE(js.rootConsistent);
  SDecGraph& graph = *js.model.decGraph;
  ASSERT_FALSE(graph.decisions.empty());
  SEvaluatorPtr live = makeEvaluatorStartMin();
  SEvaluatorPtr frozen = makeEvaluatorFreeze(makeEvaluatorStartMin());
  SEvaluatorPtr rigidity = makeEvaluatorRigidity();
  SEvaluatorPtr random = makeEvaluatorRandom();
  SEvaluatorPtr depth = makeEvaluatorDecisionDepth();
  for (const SEvaluatorPtr& e : {live, frozen, rigidity, random, depth}) e->init(graph);
  std::vector<double> firstKeys;
  const SDec* first = nullptr;
  for (const auto& d : graph.decisions) {
    ASSERT_NE(d->node, nullptr);
    // No domain has moved since init, so stored and live scores must agree on every decision,
    // including those where both are NaN.
    EXPECT_TRUE(sameScore(frozen->evaluate(*d), live->evaluate(*d))) << d->toString(true, 0);
    // Every operation is present.
    EXPECT_TRUE(sameScore(rigidity->evaluate(*d), d->isInterval() ? 1.0 : kNaN)) << d->toString(true, 0);
    EXPECT_EQ(depth->evaluate(*d), static_cast<double>(d->node->level));
    const double key = random->evaluate(*d);
    EXPECT_GE(key, 0.0);
    EXPECT_LE(key, 1.0);
    firstKeys.push_back(key);
    // Remembers the start decision of the first operation, whose score is followed through the
    // move below.
    if (first == nullptr && d->isStart() && d->intervalVar() == js.ops[0]) first = d.get();
  }
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(graph.decisions.back()->isFixSoft());
  // The dive moves the first operation; the frozen scores stay.
  const double before = live->evaluate(*first);
  ASSERT_TRUE(js.ops[0]->setStartMin(js.ops[0]->domain.startMin + 5));
  ASSERT_EQ(js.model.conflict, nullptr);
  // The move shifts the live score by exactly 5, while the frozen one keeps the value stored by
  // init.
  EXPECT_EQ(live->evaluate(*first), before + 5);
  EXPECT_EQ(frozen->evaluate(*first), before);
  // The next dive: frozen follows the new state, the keys are redrawn and the
  // estimates stay.
  for (const SEvaluatorPtr& e : {frozen, rigidity, random}) e->init(graph);
  EXPECT_EQ(frozen->evaluate(*first), before + 5);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < graph.decisions.size(); ++i) {
    const SDec& d = *graph.decisions[i];
    EXPECT_TRUE(sameScore(frozen->evaluate(d), live->evaluate(d))) << d.toString(true, 0);
    // Two independent draws can coincide after rounding to single precision, so the test below
    // asks for more than nine tenths of the keys to change, not for all of them.
    if (random->evaluate(d) != firstKeys[i]) ++changed;
    EXPECT_EQ(random->evaluate(d), random->evaluate(d));
  }
  EXPECT_GT(changed, graph.decisions.size() * 9 / 10);
  ASSERT_TRUE(js.model.propagateFromScratch(false));
  // Propagating from scratch takes the move back, and the live evaluator reads the original start
  // again without a new init.
  EXPECT_EQ(live->evaluate(*first), before);
}

}  // namespace sevaluators_test
}  // namespace vorlan::scheduling
