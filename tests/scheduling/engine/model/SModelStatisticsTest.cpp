// The census of an engine model, its statistics record and its listing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {
namespace model_statistics_test {

// A small model with variables of each kind, constants, views, a listener
// and one objective term.
struct StatisticsTestModel {
  // The model owns everything the pointers below refer to, so they must not be used after it is
  // gone.
  SModel model;
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* wide = nullptr;
  SIntegerBoolVar* b = nullptr;
  SIntegerEnumVar* e = nullptr;
  SFloatRangeVar* f = nullptr;

  // The order of these calls matters. A new model already holds objects 0 to 8, so x, wide, b, e
  // and f become v9 to v13, and ListingOfASmallModel expects exactly those names.
  StatisticsTestModel() {
    x = model.createIntegerVar(false, 0, 10);
    // Bounds at and near infinity are chosen for the listing, which has to write them as -oo and
    // +oo-2 and not as long numbers.
    wide = model.createIntegerVar(true, kSMinusInf, kSPlusInf - 2);
    b = model.createBoolVar(true, 0, 1);
    e = model.createEnumVar(false, 2, 6);
    f = model.createFloatVar(false, -1.5, 2.5);
    // The returned pointers are dropped because the model keeps its constants. The values differ
    // from one another, since asking twice for one value would give the same object and lower the
    // expected counts.
    model.getIntegerConstant(7);
    model.getIntegerConstant(-3);
    model.getIntegerConstant(kSPlusInf);
    model.getFloatConstant(0.25);
    model.getFloatConstant(-2.0);
    // Two integer views and one float view. They count as proxy variables and also as variables of
    // their own type, but not as decisions.
    SIntegerVarProxyCstPlus::create(model, *x, 3);
    SIntegerBoolVarProxyNot::create(model, *b);
    makeFloatCastView(model, *x);
    // The listener raises only the listener count: the expected object total has no share for it.
    x->addBoundsListener(stest::makeListener(model, [] { return false; }));
    model.objective->addTerm(0, x);
  }
};

// Names every counter, so that a mismatch shows which one differs.
std::string statisticsText(const SModelStatistics& s) {
  // The published list has no entry for the three function counters and for synchronizes, so they
  // are appended by hand. Without that, a difference in them would not show in the text.
  std::ostringstream out;
  for (const auto& [key, value] : publishedStatistics(s)) out << key << '=' << value << '\n';
  out << "functionVariables=" << s.functionVariables << "\nfunctionDecisions=" << s.functionDecisions
      << "\nfunctionExpressions=" << s.functionExpressions << "\nsynchronizes=" << s.synchronizes << '\n';
  return out.str();
}

TEST(SModelStatisticsTest, FreshModelCountsItsFixedObjectsOnly) {
  SModel model;
  SModelStatistics want;
  // The nine are three networks, the objective, the objective cut, the decision graph and one
  // absent variable each for integer, float and interval.
  want.objects = 9;
  want.intervalVariables = 1;
  want.integerVariables = 1;
  want.floatVariables = 1;
  // A new model lists four constraint objects, the three networks and the objective cut, yet the
  // count is 1: the networks are not counted.
  want.constraints = 1;
  EXPECT_EQ(statisticsText(model.computeStatistics()), statisticsText(want));
}

TEST(SModelStatisticsTest, SmallModelStatistics) {
  StatisticsTestModel t;
  SModelStatistics want;
  want.objectiveTerms = 1;
  // The absent integer, x, wide, b, e, three constants, two views.
  want.integerVariables = 10;
  // These are x, wide, b and e. The absent integer, the constants and the views are variables
  // without being decisions.
  want.integerDecisions = 4;
  // The absent float, f, two constants, the cast view.
  want.floatVariables = 5;
  want.floatDecisions = 1;
  want.intervalVariables = 1;
  // Three integer constants and two float constants. They are counted here in addition to their
  // place in integerVariables and floatVariables, so the counters overlap and must not be summed.
  want.constantVariables = 5;
  want.proxyVariables = 3;
  want.constraints = 1;
  want.listeners = 1;
  // Nine fixed objects, five created variables, five constants and three views make 22.
  want.objects = 9 + 5 + 5 + 3;
  EXPECT_EQ(statisticsText(t.model.computeStatistics()), statisticsText(want));
  // The text comparison above names the counter that differs; this one compares the records
  // themselves.
  EXPECT_EQ(t.model.computeStatistics(), want);
}

TEST(SModelStatisticsTest, PublishedKeysInRecordOrder) {
  SModelStatistics s;
  // Every field gets a different number, so two swapped entries cannot go unnoticed. The fields
  // must stand in the same order as keys: cumuls is the 43rd in both, so published[42] must be the
  // key "cumuls" with the value 43.
  std::uint32_t next = 1;
  for (std::uint32_t* field : {&s.objectiveTerms, &s.integerVariables, &s.integerDecisions, &s.floatVariables,
                               &s.floatDecisions, &s.intervalVariables, &s.intervalDecisions, &s.listVariables,
                               &s.listDecisions, &s.setVariables, &s.setDecisions, &s.constantVariables,
                               &s.proxyVariables, &s.integerExpressions, &s.booleanExpressions,
                               &s.floatExpressions, &s.findExpressions, &s.countExpressions,
                               &s.indexOfExpressions, &s.nextListExpressions, &s.collectionContainsExpressions,
                               &s.intervalContainsExpressions, &s.constantIntArrays, &s.constantFloatArrays,
                               &s.constantFunctions, &s.constantIntervalSets, &s.constantMatrices,
                               &s.constantPiecewises, &s.precedences, &s.precedencesLower, &s.precedencesEqual,
                               &s.logicalLinks, &s.logicalImply, &s.logicalEquiv, &s.constraints,
                               &s.alternatives, &s.variableAlternatives, &s.disjoints, &s.disjointGroups,
                               &s.listTransitions, &s.disjointPairs, &s.states, &s.cumuls, &s.suspendedCumuls,
                               &s.integerCumuls, &s.couplings, &s.buckets, &s.listeners, &s.objects}) {
    *field = next++;
  }
  const std::vector<std::string> keys = {
      "objectives", "integerVars", "integerDecVars", "floatVars", "floatDecVars", "intervalVars",
      "intervalDecVars", "listVars", "listDecVars", "setVars", "setDecVars", "constantVars", "proxyVars",
      "integerExprs", "booleanExprs", "floatExprs", "findExprs", "countExprs", "indexOfExprs", "nextListExprs",
      "collContainsExprs", "intervalContainsExprs", "constantIntArrays", "constantFloatArrays",
      "constantFunctions", "constantIntervalSets", "constantMatrices", "constantPiecewises", "precNet",
      "precNetLower", "precNetEqual", "logNet", "logNetImply", "logNetEquiv", "constraints", "alternatives",
      "variableAlternatives", "disjoints", "disjointGroups", "listTransitions", "disjointPairs", "states",
      "cumuls", "suspendedCumuls", "integerCumuls", "couplings", "buckets", "listeners", "objects"};
  const auto published = publishedStatistics(s);
  // The loop below indexes both sequences by the length of keys, so a difference in length has to
  // end the test here.
  ASSERT_EQ(published.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(published[i].first, keys[i]);
    // The total of precedences was set to 29 while its parts are 30 and 31, so this also shows
    // that publishing copies each field and does not add up the parts again.
    EXPECT_EQ(published[i].second, i + 1) << keys[i];
  }
}

TEST(SModelStatisticsTest, NetworkCountsAddUp) {
  SModel model;
  // The counters are set directly, without any precedence or logical link in the networks. The
  // statistics therefore have to come from these four numbers: 4 + 2 = 6 precedences and 3 + 5 = 8
  // links.
  model.precedenceLowerCount = 4;
  model.precedenceEqualCount = 2;
  model.logicalImplyCount = 3;
  model.logicalEquivCount = 5;
  const SModelStatistics s = model.computeStatistics();
  EXPECT_EQ(s.precedences, 6U);
  EXPECT_EQ(s.precedencesLower, 4U);
  EXPECT_EQ(s.precedencesEqual, 2U);
  EXPECT_EQ(s.logicalLinks, 8U);
  EXPECT_EQ(s.logicalImply, 3U);
  EXPECT_EQ(s.logicalEquiv, 5U);
}

// The census against the objects' dynamic classes, on random models.
TEST(SModelStatisticsTest, CensusAgreesWithTheObjectClasses) {
  // The seed is fixed, so a run can be repeated with the same library. The standard leaves the
  // algorithm of uniform_int_distribution open, so another library may draw other actions; the
  // trace below records the ones really taken.
  std::mt19937 random(7741);
  for (int round = 0; round < 20; ++round) {
    SModel model;
    std::vector<SIntegerVar*> ints;
    std::vector<SFloatVar*> floats;
    std::uniform_int_distribution<int> action(0, 9);
    std::uniform_int_distribution<int> value(-20, 20);
    std::ostringstream trace;
    for (int step = 0; step < 40; ++step) {
      // All three draws happen in each step, even when the action needs none of the values, so
      // editing one case does not shift the random choices of the later steps.
      const int a = action(random);
      // 20 of the 41 possible values are above 0, so nearly half of the variables are optional.
      const bool optional = value(random) > 0;
      const std::int64_t lo = value(random);
      trace << a << ' ';
      switch (a) {
        case 0: ints.push_back(model.createIntegerVar(optional, lo, lo + 5)); break;
        case 1: ints.push_back(model.createBoolVar(optional, 0, 1)); break;
        case 2: ints.push_back(model.createEnumVar(optional, lo, lo + 9)); break;
        case 3: floats.push_back(model.createFloatVar(optional, -1.0, 4.0)); break;
        // A value drawn again returns the constant that already exists. The number of constants is
        // therefore unknown beforehand and is compared below with the size of the model's maps.
        case 4: model.getIntegerConstant(lo); break;
        case 5: model.getFloatConstant(static_cast<double>(lo) / 4); break;
        case 6:
          // A view needs a variable to stand on, so this step does nothing until one exists. The
          // view is not put into ints, so later views are again built over created variables.
          if (!ints.empty()) SIntegerVarProxyCstPlus::create(model, *ints.back(), lo);
          break;
        case 7:
          if (!ints.empty()) makeFloatCastView(model, *ints.back());
          break;
        case 8:
          if (!floats.empty()) makeFloatMinusView(model, *floats.back());
          break;
        default:
          // The result is ignored. Whatever this call adds to the model is met in the walk over
          // model.objects below.
          if (!ints.empty()) ints.back()->presenceVar();
          break;
      }
    }
    SCOPED_TRACE("actions " + trace.str());
    const SModelCensus census(model);
    // The slots follow the census's own kind order: view, range, bool, enum, constant, absent.
    // Floats have no bool or enum kind, which leaves view, range, constant, absent.
    std::array<std::uint32_t, 6> integerKinds{};
    std::array<std::uint32_t, 4> floatKinds{};
    std::uint32_t variables = 0;
    // The classes are found by dynamic_cast, not by asking the objects for their kind, so an
    // object that reports a wrong kind shows up as a difference between the two counts.
    for (const auto& object : model.objects) {
      const SObject* o = object.get();
      // This total also takes in the absent interval, which belongs to neither of the two kind
      // arrays.
      if (dynamic_cast<const SVar*>(o) != nullptr) ++variables;
      if (dynamic_cast<const SIntegerVarProxy*>(o) != nullptr) ++integerKinds[0];
      if (dynamic_cast<const SIntegerRangeVar*>(o) != nullptr) ++integerKinds[1];
      if (dynamic_cast<const SIntegerBoolVar*>(o) != nullptr) ++integerKinds[2];
      if (dynamic_cast<const SIntegerEnumVar*>(o) != nullptr) ++integerKinds[3];
      if (dynamic_cast<const SIntegerConstantVar*>(o) != nullptr) ++integerKinds[4];
      if (dynamic_cast<const SIntegerAbsentVar*>(o) != nullptr) ++integerKinds[5];
      if (dynamic_cast<const SFloatVarProxy*>(o) != nullptr) ++floatKinds[0];
      if (dynamic_cast<const SFloatRangeVar*>(o) != nullptr) ++floatKinds[1];
      if (dynamic_cast<const SFloatConstantVar*>(o) != nullptr) ++floatKinds[2];
      if (dynamic_cast<const SFloatAbsentVar*>(o) != nullptr) ++floatKinds[3];
    }
    EXPECT_EQ(census.integerVariablesByKind, integerKinds);
    EXPECT_EQ(census.floatVariablesByKind, floatKinds);
    EXPECT_EQ(census.byCategory[2], variables);
    std::uint32_t sumByType = 0;
    for (std::uint32_t n : census.variablesByType) sumByType += n;
    EXPECT_EQ(sumByType, variables);
    std::uint32_t sumByCategory = 0;
    for (std::uint32_t n : census.byCategory) sumByCategory += n;
    // This holds because nothing was moved to the static list here. The census counts static
    // objects too, as StaticConstantsAreCountedByTypeAndListed shows.
    EXPECT_EQ(sumByCategory, model.objects.size());
    std::uint32_t integerViews = 0;
    for (std::uint32_t n : census.integerViewsByKind) integerViews += n;
    EXPECT_EQ(integerViews, integerKinds[0]);
    const SModelStatistics s = model.computeStatistics();
    // The created variables still carry their decision flag here, so the decision counts must
    // equal the lengths of the typed lists.
    EXPECT_EQ(s.integerDecisions, model.integerVars.size() + model.boolVars.size() + model.enumVars.size());
    EXPECT_EQ(s.floatDecisions, model.floatVars.size());
    EXPECT_EQ(s.constantVariables, model.integerConstants.size() + model.floatConstants.size());
  }
}

TEST(SModelStatisticsTest, ListingOfASmallModel) {
  StatisticsTestModel t;
  // The listing of the networks (empty verbose texts) gives no line.
  const std::vector<SConstraint*> networks = {t.model.logNet, t.model.precNet, t.model.disjNet};
  t.model.constraints.insert(t.model.constraints.begin(), networks.begin(), networks.end());
  // A star marks a decision. The number after e counts within a typed list, so wide is e1 as the
  // second integer range variable while b, e and f each start at e0. The constants and views,
  // objects 14 to 21, get no line at all.
  const std::string want =
      "Variables:\n"
      "   v8  e0 interval(absent)\n"
      " * v9  e0 integer(0..10)\n"
      " * v10 e1 integer(optional, -oo..+oo-2)\n"
      " * v11 e0 bool(optional, {true, false})\n"
      " * v12 e0 integer({2..6})\n"
      " * v13 e0 float(-1.5..2.5)\n"
      "Constraints:\n"
      "   c4  objective_cut([])\n"
      "Objective:\n"
      "   o3  minimize(v9)\n";
  EXPECT_EQ(t.model.toString(), want);
  // A variable that is not a decision has no star.
  t.e->clearFlag(sflag::kDecision);
  const std::string text = t.model.toString();
  EXPECT_NE(text.find("\n   v12 e0 integer({2..6})\n"), std::string::npos) << text;
  EXPECT_EQ(t.model.computeStatistics().integerDecisions, 3U);
}

// A constant array as closing leaves it: among the static objects.
class StatisticsTestConstant final : public SConstant {
 public:
  StatisticsTestConstant(SModel& owner, SConstantType type) : SConstant(owner), type_(type) {}
  SConstantType constantType() const override { return type_; }
  // Only the verbose form carries the id, which lets the listing test check the order of the
  // constants. The contents are a fixed text, whatever the type.
  std::string print(bool verbose) const override { return verbose ? "a" + std::to_string(id) + " [1, 2]" : "a"; }

 private:
  SConstantType type_;
};

TEST(SModelStatisticsTest, StaticConstantsAreCountedByTypeAndListed) {
  SModel model;
  // Two integer arrays, two piecewise functions and one of each other type, eight in all. The
  // repeated types show that the counters add up and are not mere marks.
  const SConstantType types[] = {SConstantType::IntegerArray, SConstantType::IntegerArray,
                                 SConstantType::FloatArray, SConstantType::Matrix,
                                 SConstantType::Function, SConstantType::IntervalSet,
                                 SConstantType::Piecewise, SConstantType::Piecewise};
  for (SConstantType type : types) {
    auto constant = std::make_unique<StatisticsTestConstant>(model, type);
    // The object does not pass through registerObject, so it gets its id by hand. Counting both
    // lists continues the numbering: the first becomes 9 + 0 = 9, the last 9 + 7 = 16.
    constant->id = static_cast<std::uint32_t>(model.objects.size() + model.staticObjects.size());
    model.staticObjects.push_back(std::move(constant));
  }
  const SModelStatistics s = model.computeStatistics();
  EXPECT_EQ(s.constantIntArrays, 2U);
  EXPECT_EQ(s.constantFloatArrays, 1U);
  EXPECT_EQ(s.constantMatrices, 1U);
  EXPECT_EQ(s.constantFunctions, 1U);
  EXPECT_EQ(s.constantIntervalSets, 1U);
  EXPECT_EQ(s.constantPiecewises, 2U);
  // Static objects are part of the total: 9 fixed ones and 8 constants.
  EXPECT_EQ(s.objects, 17U);
  EXPECT_EQ(SModelCensus(model).byCategory[0], 8U);
  const std::string text = model.toString();
  const std::string constants =
      "Constants:\n   a9 [1, 2]\n   a10 [1, 2]\n   a11 [1, 2]\n   a12 [1, 2]\n   a13 [1, 2]\n   a14 [1, 2]\n"
      "   a15 [1, 2]\n   a16 [1, 2]\nConstraints:\n";
  // The absent interval is the last variable line, so this text pins the constants between the
  // variables and the constraints, in the order they were added.
  EXPECT_NE(text.find("   " + model.absentInterval->print(true) + "\n" + constants), std::string::npos) << text;
}

TEST(SModelStatisticsTest, ListingOfAModelInConflictStartsWithTheFailedObject) {
  StatisticsTestModel t;
  stest::openForPropagation(t.model);
  t.model.propagate();
  // 11..12 lies outside the domain 0..10. The call reports a change, and the failure itself is
  // recorded in model.conflict, which the listing reads.
  EXPECT_TRUE(t.x->setRange(11, 12));
  ASSERT_EQ(t.model.conflict, t.x);
  const std::string text = t.model.toString();
  const std::string head = "Inconsistent:\n I " + t.x->print(true) + "\nVariables:\n";
  // Only the beginning is compared, since the lines after the heading are covered by
  // ListingOfASmallModel.
  EXPECT_EQ(text.substr(0, head.size()), head);
  std::ostringstream withGraph;
  t.model.printModel(withGraph, true);
  // With true as its second argument printModel adds the decision graph after the same text that
  // toString gives.
  EXPECT_EQ(withGraph.str(), text + t.model.decGraph->print(true));
}

TEST(SModelStatisticsTest, ReportOfAnEmptyRecordIsItsHeading) {
  EXPECT_EQ(SModelStatistics{}.toString(), "Model statistics:\n");
}

TEST(SModelStatisticsTest, ReportWritesTheCountersThatAreNotZeroAndTheSplitsTheirRulesAsk) {
  SModelStatistics s;
  s.objectiveTerms = 1;
  // Variables and decisions are equal on purpose: the decision line is written even when it
  // repeats the total.
  s.intervalVariables = 4;
  s.intervalDecisions = 4;
  s.constraints = 5;
  s.alternatives = 3;
  // All three alternatives are variable ones, so the simple count is 3 - 3 = 0. It is still
  // written, because a split that is shown gives both of its parts.
  s.variableAlternatives = 3;
  s.cumuls = 2;
  // The interval part is 2 - 2 = 0 and is written for the same reason, while the suspended part of
  // 0 has no line.
  s.integerCumuls = 2;
  s.listeners = 7;
  EXPECT_EQ(s.toString(),
            "Model statistics:\n"
            "o objective terms       : 1\n"
            "o interval variables    : 4\n"
            "  - decision variables  : 4\n"
            "o constraints           : 5\n"
            "  - alternatives        : 3\n"
            "      o simple          : 0\n"
            "      o variable        : 3\n"
            "  - cumuls              : 2\n"
            "      o interval        : 0\n"
            "      o integer         : 2\n"
            "o listeners             : 7\n");
  // Without variable alternatives or suspended and integer cumuls the
  // splits are left out.
  s.variableAlternatives = 0;
  s.integerCumuls = 0;
  const std::string text = s.toString();
  EXPECT_EQ(text.find("o simple"), std::string::npos);
  // The spaces before the colon matter: the line "o interval variables" is still in the report and
  // must not match.
  EXPECT_EQ(text.find("o interval        :"), std::string::npos);
  EXPECT_NE(text.find("  - cumuls              : 2\n"), std::string::npos);
}

}  // namespace model_statistics_test
}  // namespace vorlan
