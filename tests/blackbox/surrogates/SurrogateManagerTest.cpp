// Surrogate sets and their manager: the members the parameters create, the
// smallest point counts, the ranking against a direct leave-one-out
// computation (each member refitted without the left-out point), the
// fitting-point selection, the current surrogate of an expression and the
// trace description.
#include "blackbox/surrogates/SurrogateManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/KnnSurrogate.h"
#include "blackbox/surrogates/RbfSurrogate.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateTestModel.h"
#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace surrogate_manager_test {

using surrogate_test_model::addEvaluation;
using surrogate_test_model::Arg;
using surrogate_test_model::kMemberNames;
using surrogate_test_model::kMemberParameters;
using surrogate_test_model::onlyMembers;
using surrogate_test_model::SurrogateModel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lists the members in creation order, which is also what the indices in a ranking refer to.
std::vector<std::string> memberNames(const SurrogateSet& set) {
  std::vector<std::string> names;
  for (const auto& m : set.members) names.push_back(m->name());
  return names;
}

// A stand-in member: its fit succeeds or not as told and its leave-one-out
// prediction is the point's value plus `offset` (NaN offset: NaN).
class FakeSurrogate final : public Surrogate {
public:
  // The two nulls and the zeros stand where a real member gets its problem data and parameters;
  // the ranking tests need just the name, the point count and the told behaviour.
  FakeSurrogate(std::string name, std::uint32_t minPoints, bool fits, double offset)
      : Surrogate(nullptr, std::move(name), 0, minPoints, false, nullptr), fits_(fits), offset_(offset) {}

  bool fit(std::span<const FunctionPoint* const> points) override {
    // Counted before the outcome is known, so a failed fit counts too. That lets a test tell a
    // member that was tried and failed from one that was never tried.
    ++fitCalls;
    // Keeps the pointers, not the points, so the FitPoints behind them must outlive any later
    // leave-one-out call.
    points_.assign(points.begin(), points.end());
    return fits_;
  }
  // The residual is the offset at every point, so the squared error is offset * offset whichever
  // points are sampled, and the ranking does not depend on the random draw.
  double predictLeaveOneOut(std::uint32_t i) const override { return points_.at(i)->returnValues[0] + offset_; }
  double predict(const FunctionPoint&) const override { return 0.0; }
  // Throws so that a ranking test that strayed into building an inner model would fail visibly.
  std::uint32_t buildExpression(BCorvane&) const override { throw std::logic_error("no inner model here"); }
  void configureInnerSolver(BCorvane&, const BParameters&) const override {}
  std::uint32_t norm() const override { return 2; }

  int fitCalls = 0;

private:
  bool fits_;
  double offset_;
};

// Owned points with one return value and the view a fit takes.
struct FitPoints {
  // Each point has its own allocation, so the pointers in view stay valid when this vector grows
  // and when the whole struct is moved out of linePoints.
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;

  void add(std::vector<double> coordinates, double value) {
    owned.push_back(std::make_unique<FunctionPoint>(std::move(coordinates), std::vector<double>{value}));
    view.push_back(owned.back().get());
  }
};

// Points on a line with value 0.5 * i * i, so i = 3 gives 4.5. These values and the fake offsets
// are exact in binary, which makes equal errors exactly equal.
FitPoints linePoints(std::uint32_t n) {
  FitPoints p;
  for (std::uint32_t i = 0; i < n; ++i) p.add({double(i)}, 0.5 * i * i);
  return p;
}

// --- the factory ---

struct FactoryCase {
  const char* label;
  std::vector<Arg> kinds;
  std::vector<std::string> disabled;  // member parameters set false
  std::vector<std::string> names;     // expected members in order
};

TEST(SurrogateManagerTest, FactoryCreatesTheEnabledMembersInOrder) {
  const std::vector<std::string> all(kMemberNames, kMemberNames + 6);
  std::vector<std::string> noWeighted = all;
  // Index 4 is the weighted kNN in the creation order of kMemberNames; inserting a member before
  // it would shift this position.
  noWeighted.erase(noWeighted.begin() + 4);
  const FactoryCase cases[] = {
      {"integer and boolean arguments", {Arg::Integer, Arg::Boolean}, {}, all},
      {"only booleans", {Arg::Boolean, Arg::Boolean}, {}, all},
      {"a float argument excludes the weighted kNN", {Arg::Integer, Arg::Float}, {}, noWeighted},
      {"float only", {Arg::Float}, {}, noWeighted},
      {"some disabled",
       {Arg::Integer},
       {"bbRbfGaussianSurrogate", "bbMeanKnnSurrogate"},
       {"RbfCubic", "RbfMultiquadric", "RbfThinPlate", "WeightedKNearestNeighbors"}},
      {"kNN only, float", {Arg::Float}, {"bbRbfGaussianSurrogate", "bbRbfCubicSurrogate",
                                          "bbRbfMultiquadricSurrogate", "bbRbfThinPlateSurrogate"},
       {"MeanKNearestNeighbors"}},
      {"everything disabled",
       {Arg::Integer},
       std::vector<std::string>(kMemberParameters, kMemberParameters + 6),
       {}},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.label);
    SurrogateModel m;
    m.minimize(m.makeCall(c.kinds, 0, 4));
    m.model.close();
    BbProblem problem(m.model);
    BCorvane owner;
    BParameters& parameters = owner.parameters();
    // Members are just switched off here, so the expected lists also rely on all six being enabled
    // by default.
    for (const std::string& name : c.disabled) parameters.setBool(name, false);
    parameters.setInt("bbNbMaxLoopsCrossValidation", 7);
    parameters.setInt("bbKMinKnn", 3);
    parameters.setInt("bbKMaxKnn", 6);
    RandomGenerator generator(11);
    const auto set = createSurrogateSet(problem, parameters, generator, 0);
    EXPECT_EQ(memberNames(*set), c.names);
    EXPECT_EQ(set->cvPoints, 7u);
    EXPECT_EQ(set->outputIndex, 0u);
    EXPECT_EQ(set->generator, &generator);
    // Creating a set fits nothing; the ranking stays empty until fitAndRank.
    EXPECT_TRUE(set->ranking.empty());
    for (const auto& member : set->members) {
      EXPECT_EQ(member->outputIndex(), 0u);
      EXPECT_EQ(member->parameters(), &parameters);
      // The cast picks out the kNN members, since the RBF ones have no neighbour range. Their
      // smallest point count is kMin + 2, here 3 + 2 = 5.
      if (const auto* knn = dynamic_cast<const KNearestNeighborsSurrogate*>(member.get())) {
        EXPECT_EQ(knn->kMin(), 3u);
        EXPECT_EQ(knn->kMax(), 6u);
        EXPECT_EQ(knn->cvPoints(), 7u);
        EXPECT_EQ(knn->minPoints(), 5u);
      }
    }
  }
}

struct MinPointsCase {
  const char* label;
  std::vector<Arg> kinds;
  int kMin;
  std::vector<std::string> enabled;
  std::uint32_t minPoints;
};

TEST(SurrogateManagerTest, MinPointsIsTheSmallestMemberCount) {
  const std::vector<std::string> all(kMemberParameters, kMemberParameters + 6);
  // An RBF member needs d + 1 points and a kNN member kMin + 2, and the smaller count wins. For d
  // = 3 and kMin = 1 that is min(4, 3) = 3; for d = 1 and kMin = 5 it is min(2, 7) = 2. A set
  // without members keeps kNoMinPoints.
  const MinPointsCase cases[] = {
      {"d = 3 with the defaults: RBF d + 1, kNN kMin + 2", {Arg::Float, Arg::Float, Arg::Float}, 2, all, 4},
      {"d = 3, kMin 1", {Arg::Integer, Arg::Integer, Arg::Integer}, 1, all, 3},
      {"d = 1, kMin 5", {Arg::Integer}, 5, all, 2},
      {"kNN only, kMin 4", {Arg::Integer}, 4, {"bbMeanKnnSurrogate", "bbWeightedKnnSurrogate"}, 6},
      {"nothing enabled", {Arg::Integer, Arg::Integer}, 2, {}, kNoMinPoints},
  };
  for (const MinPointsCase& c : cases) {
    SCOPED_TRACE(c.label);
    SurrogateModel m;
    m.minimize(m.makeCall(c.kinds, 0, 4));
    m.model.close();
    BbProblem problem(m.model);
    BCorvane owner;
    BParameters& parameters = owner.parameters();
    // Clears the defaults first, so that exactly the members of the case are enabled.
    onlyMembers(parameters, std::initializer_list<std::string>{});
    for (const std::string& name : c.enabled) parameters.setBool(name, true);
    parameters.setInt("bbKMinKnn", c.kMin);
    RandomGenerator generator(5);
    BbSearchBox box(problem, generator.stateWord());
    SurrogateManager manager(problem, box, parameters, generator);
    ASSERT_EQ(manager.sets().size(), 1u);
    EXPECT_EQ(manager.sets()[0]->minPoints, c.minPoints);
    // With one return value there is one set, and its count is also the manager's.
    EXPECT_EQ(manager.pointsNeeded(), c.minPoints);
  }
}

// An array function read at two indices: one set per slot, each reached
// through its own expression; the largest minPoints is what the manager
// needs.
TEST(SurrogateManagerTest, OneSetPerReturnSlot) {
  SurrogateModel m;
  auto settings = std::make_unique<BFunctionSettingValues>(ExprType::DoubleArray);
  settings->setSurrogateEnabled(true);
  const std::uint32_t f = m.model.createDoubleArrayExternalFunction(
      nullptr, [](BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}, nullptr, std::move(settings));
  const std::uint32_t x = m.decision(Arg::Float, 0, 1);
  const std::uint32_t y = m.decision(Arg::Float, 0, 1);
  const std::uint32_t c = m.node(op::kCall, {f, x, y});
  const std::uint32_t first = m.node(op::kAt, {c, m.model.intConstant(0)});
  const std::uint32_t second = m.node(op::kAt, {c, m.model.intConstant(1)});
  m.minimize(first);
  // The second return value is read by a constraint and not by an objective; it must get a slot
  // and a set as well.
  m.constrain(op::kLeq, second, m.real(3));
  m.model.close();
  BbProblem problem(m.model);
  ASSERT_EQ(problem.function()->returnSlots.size(), 2u);

  BCorvane owner;
  BParameters& parameters = owner.parameters();
  onlyMembers(parameters, {"bbRbfCubicSurrogate"});
  RandomGenerator generator(3);
  BbSearchBox box(problem, generator.stateWord());
  SurrogateManager manager(problem, box, parameters, generator);
  ASSERT_EQ(manager.sets().size(), 2u);
  for (std::uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(manager.sets()[s]->outputIndex, problem.function()->returnSlots[s].position);
    // Ties the lookup to the slots: the expression of slot s leads to set s.
    EXPECT_EQ(manager.setOfExpression().at(problem.function()->returnSlots[s].expression), s);
  }
  // Two arguments and the cubic member alone: 2 + 1 = 3 points in both sets.
  EXPECT_EQ(manager.pointsNeeded(), 3u);

  // Every evaluation carries two values, one for each index. For i = 2 they are 2 and 8.
  for (int i = 0; i < 5; ++i) addEvaluation(problem, {0.2 * i, 0.1 * i * i}, {double(i), 10.0 - i});
  const std::vector<const FunctionPoint*> points = manager.selectFitPoints();
  for (const auto& set : manager.sets()) set->fitAndRank(points);
  // Slot s reads value s of every point; each set interpolates its own.
  const std::uint32_t expressions[] = {problem.function()->returnSlots[0].expression,
                                       problem.function()->returnSlots[1].expression};
  // Either order of the slots is accepted, so the checks below go through the slot's expression
  // and do not assume that slot 0 is the first objective.
  EXPECT_TRUE((expressions[0] == first && expressions[1] == second) ||
              (expressions[0] == second && expressions[1] == first));
  for (std::uint32_t s = 0; s < 2; ++s) {
    const Surrogate& current = manager.currentSurrogate(expressions[s]);
    EXPECT_EQ(&current, manager.sets()[s]->members[0].get());
    EXPECT_EQ(current.outputIndex(), s);
    EXPECT_NEAR(current.predict(*points[2]), points[2]->returnValues[s], 1e-9);
  }
  // Guards the check above: if the two values were equal, a set that read the wrong slot would go
  // unnoticed.
  EXPECT_NE(points[2]->returnValues[0], points[2]->returnValues[1]);
}

// --- the ranking ---

// Four RBF members ranked on random points of a smooth function in two
// dimensions, against errors computed by refitting every member without
// each sampled point.
TEST(SurrogateManagerTest, RankingFollowsTheLeaveOneOutErrorOfARefit) {
  SurrogateModel m;
  m.minimize(m.makeCall({Arg::Float, Arg::Float}, -2, 2));
  m.model.close();
  BbProblem problem(m.model);
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  onlyMembers(parameters, {"bbRbfGaussianSurrogate", "bbRbfCubicSurrogate", "bbRbfMultiquadricSurrogate",
                           "bbRbfThinPlateSurrogate"});
  // Six of the fourteen points are left out in turn, so the ranking depends on which ones the
  // generator draws.
  parameters.setInt("bbNbMaxLoopsCrossValidation", 6);

  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2, 2);
    FitPoints points;
    std::ostringstream instance;
    for (int i = 0; i < 14; ++i) {
      const double x = u(rng), y = u(rng);
      points.add({x, y}, std::sin(2 * x) + y * y * y - x * y);
      instance << "(" << x << ", " << y << ") ";
    }
    // Prints the points when a check fails, so the instance can be rebuilt without the generator.
    SCOPED_TRACE(instance.str());

    RandomGenerator generator(100 + seed);
    const auto set = createSurrogateSet(problem, parameters, generator, 0);
    ASSERT_EQ(set->members.size(), 4u);
    // Starts from a rank other than 0, to show that fitAndRank resets it.
    set->currentRank = 3;
    set->fitAndRank(points.view);
    EXPECT_EQ(set->currentRank, 0u);

    // A second generator with the same seed repeats the draw, which tells the test which points
    // the ranking left out. The equal state words afterwards show that fitAndRank drew this sample
    // and nothing else.
    RandomGenerator replay(100 + seed);
    std::vector<std::uint32_t> sample(6);
    replay.sampleDistinct(14, 6, sample);
    EXPECT_EQ(*generator.stateWord(), *replay.stateWord());

    std::vector<std::pair<std::uint32_t, double>> errors;
    for (std::uint32_t i = 0; i < 4; ++i) {
      double error = 0;
      for (std::uint32_t s : sample) {
        FitPoints rest;
        for (std::uint32_t j = 0; j < 14; ++j)
          if (j != s) rest.add(points.view[j]->coordinates, points.view[j]->returnValues[0]);
        // A fresh set for each left-out point, so nothing carries over from an earlier fit. The
        // replay generator may be used here because its state was compared before this loop.
        const auto refit = createSurrogateSet(problem, parameters, replay, 0);
        ASSERT_TRUE(refit->members[i]->fit(rest.view));
        const double residual = refit->members[i]->predict(*points.view[s]) - points.view[s]->returnValues[0];
        // The sum is not divided by the sample size; the size is the same for all members, so
        // dividing would not change their order.
        error += residual * residual;
      }
      errors.emplace_back(i, error);
    }
    // The sort is stable because members with equal errors must keep their creation order.
    std::stable_sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::uint32_t> expected;
    std::ostringstream listing;
    for (const auto& [i, e] : errors) {
      expected.push_back(i);
      listing << kMemberNames[i] << " " << e << "; ";
    }
    EXPECT_EQ(set->ranking, expected) << listing.str();
    EXPECT_EQ(set->current().name(), kMemberNames[expected[0]]);
  }
}

// NaN errors rank last, equal errors keep creation order, a member that
// cannot fit is left out, and one that needs more points is not fitted.
TEST(SurrogateManagerTest, RankingOrderRules) {
  RandomGenerator generator(9);
  SurrogateSet set(&generator, 5, 0);
  struct Member {
    const char* name;
    std::uint32_t minPoints;
    bool fits;
    double offset;
  };
  const Member members[] = {{"A", 2, true, 2.0},  {"B", 2, true, kNaN}, {"C", 2, false, 0.0},
                            {"D", 3, true, 1.0},  {"E", 1, true, 2.0},  {"F", 100, true, 0.0},
                            {"G", 2, true, -0.5}};
  // The set takes ownership of the members; these pointers remain for reading the fit counts and
  // are valid as long as the set lives.
  std::vector<FakeSurrogate*> fakes;
  for (const Member& member : members) {
    auto fake = std::make_unique<FakeSurrogate>(member.name, member.minPoints, member.fits, member.offset);
    fakes.push_back(fake.get());
    set.addMember(std::move(fake));
  }
  // Member E needs a single point, and that decides for the set, although F alone would need 100.
  EXPECT_EQ(set.minPoints, 1u);

  const FitPoints points = linePoints(8);
  set.fitAndRank(points.view);
  // G (0.25 per point), D (1), A and E (4, in creation order), B (NaN).
  EXPECT_EQ(set.ranking, (std::vector<std::uint32_t>{6, 3, 0, 4, 1}));
  // C is tried once and fails, so it counts a fit but is missing from the ranking. F needs more
  // than the 8 points given and is never tried.
  const int expectedFits[] = {1, 1, 1, 1, 1, 0, 1};
  for (std::size_t i = 0; i < fakes.size(); ++i) EXPECT_EQ(fakes[i]->fitCalls, expectedFits[i]) << members[i].name;

  // The loop walks down the ranking and stops at its end.
  EXPECT_EQ(set.current().name(), "G");
  for (const char* next : {"D", "A", "E", "B"}) {
    EXPECT_TRUE(set.advanceRank());
    EXPECT_EQ(set.current().name(), next);
  }
  // A refused advance leaves the rank where it was, so the last member stays current and is not
  // stepped past.
  EXPECT_FALSE(set.advanceRank());
  EXPECT_EQ(set.current().name(), "B");
  // A new ranking starts over.
  set.fitAndRank(points.view);
  EXPECT_EQ(set.currentRank, 0u);
  EXPECT_EQ(set.current().name(), "G");
}

TEST(SurrogateManagerTest, NoSampleIsDrawnWithFewerThanTwoFittedMembers) {
  const FitPoints points = linePoints(6);
  struct Case {
    const char* label;
    std::vector<bool> fits;
    std::vector<std::uint32_t> ranking;
    bool draws;
  };
  // Rankings hold member indices: in the second case the sole survivor is member 1. With a single
  // fitted member there is nothing to compare, so no errors are needed. When both fit, their
  // offsets are equal and creation order decides.
  const Case cases[] = {
      {"one member", {true}, {0}, false},
      {"one of two fits", {false, true}, {1}, false},
      {"none fits", {false, false}, {}, false},
      {"two fit", {true, true}, {0, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RandomGenerator generator(77);
    SurrogateSet set(&generator, 5, 0);
    for (bool fits : c.fits) set.addMember(std::make_unique<FakeSurrogate>("M", 2, fits, 1.0));
    // Copies the value of the state word, not the pointer, so a later draw shows as a difference.
    const std::uint32_t before = *generator.stateWord();
    set.fitAndRank(points.view);
    EXPECT_EQ(set.ranking, c.ranking);
    EXPECT_EQ(set.hasCurrent(), !c.ranking.empty());
    EXPECT_EQ(*generator.stateWord() != before, c.draws);
  }

  // Too few points for the set: nothing is fitted, the ranking is empty.
  RandomGenerator generator(78);
  SurrogateSet set(&generator, 5, 0);
  // Needs 7 points where 6 are given, so the set as a whole falls below its smallest count.
  auto fake = std::make_unique<FakeSurrogate>("M", 7, true, 1.0);
  FakeSurrogate* member = fake.get();
  set.addMember(std::move(fake));
  set.fitAndRank(points.view);
  EXPECT_TRUE(set.ranking.empty());
  EXPECT_EQ(member->fitCalls, 0);
  EXPECT_FALSE(set.hasCurrent());
  // Asking for the current member of an empty ranking is an error; callers have to check
  // hasCurrent first.
  EXPECT_THROW(set.current(), VorlanError);
  // An empty set ranks nothing.
  SurrogateSet empty(&generator, 5, 0);
  empty.fitAndRank(points.view);
  EXPECT_TRUE(empty.ranking.empty());
  EXPECT_EQ(empty.minPoints, kNoMinPoints);
}

// --- fitting points ---

TEST(SurrogateManagerTest, SelectFitPointsFiltersByTheReducedBoxAndSamples) {
  SurrogateModel m;
  m.minimize(m.makeCall({Arg::Float, Arg::Float}, 0, 10));
  m.model.close();
  BbProblem problem(m.model);
  // The points lie on the line x + y = 10 and have distinct first coordinates, so the first
  // coordinate alone identifies a point in the checks below.
  for (int i = 0; i <= 10; ++i) addEvaluation(problem, {double(i), 10.0 - i}, {double(i)});
  addEvaluation(problem, {4.5, 4.5}, {kNaN});  // invalid: never fitted on
  const FunctionPointStore& valid = problem.function()->validPoints;
  ASSERT_EQ(valid.size(), 11u);

  RandomGenerator generator(21);
  BbSearchBox box(problem, generator.stateWord());
  const auto coordinatesOf = [](const std::vector<const FunctionPoint*>& points) {
    std::vector<double> first;
    for (const FunctionPoint* p : points) first.push_back(p->coordinates[0]);
    return first;
  };

  // Not reduced: every valid point in stored order, no draw.
  const std::uint32_t before = *generator.stateWord();
  // The limit of 300 is far above the 11 valid points, so there is no sampling, and the unchanged
  // state word confirms it.
  EXPECT_EQ(coordinatesOf(selectFitPoints(problem, box, generator, 300)),
            (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(*generator.stateWord(), before);

  // Reduced: the box's bounds are inclusive.
  box.lower = {2.0, 0.0};
  box.upper = {6.0, 10.0};
  // The bounds take effect through this flag; the test sets both by hand instead of letting the
  // box reduce itself.
  box.reduced = true;
  EXPECT_EQ(coordinatesOf(selectFitPoints(problem, box, generator, 300)), (std::vector<double>{2, 3, 4, 5, 6}));
  // The second coordinate now filters too: 10 - i >= 5.5 leaves i <= 4, so 5 and 6 drop out.
  box.lower = {2.0, 5.5};
  EXPECT_EQ(coordinatesOf(selectFitPoints(problem, box, generator, 300)), (std::vector<double>{2, 3, 4}));
  // Unordered bounds hold nothing.
  box.lower = {6.0, 0.0};
  box.upper = {2.0, 10.0};
  EXPECT_TRUE(selectFitPoints(problem, box, generator, 300).empty());
  box.lower = {0.0, 0.0};
  box.upper = {10.0, kNaN};
  // A comparison with NaN is false, so no point counts as inside and the result is empty, not
  // unfiltered.
  EXPECT_TRUE(selectFitPoints(problem, box, generator, 300).empty());

  // More kept points than the maximum: a sample, in the order drawn.
  box.lower = {3.0, 0.0};
  box.upper = {9.0, 10.0};
  // Seeded with the current state word, so it goes on exactly where the generator stands and
  // predicts the next draw.
  RandomGenerator replay(*generator.stateWord());
  std::vector<std::uint32_t> drawn(3);
  // Seven points lie in the box, with first coordinates 3 to 9. A drawn number is a position among
  // these kept points, so 2 means the point at 5, hence the 3.0 + d below.
  replay.sampleDistinct(7, 3, drawn);
  std::vector<double> expected;
  for (std::uint32_t d : drawn) expected.push_back(3.0 + d);
  EXPECT_EQ(coordinatesOf(selectFitPoints(problem, box, generator, 3)), expected);
  EXPECT_EQ(*generator.stateWord(), *replay.stateWord());

  // The manager's own maximum.
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  // Set before the manager is built, which reads its maximum from the parameters.
  parameters.setInt("bbNbMaxFitEvalPoints", 4);
  box.reset();
  SurrogateManager manager(problem, box, parameters, generator);
  EXPECT_EQ(manager.maxFitPoints(), 4u);
  const std::vector<const FunctionPoint*> sample = manager.selectFitPoints();
  ASSERT_EQ(sample.size(), 4u);
  for (const FunctionPoint* p : sample) {
    // Compares pointers: the sample must hold no point twice, and the next check requires its
    // entries to be the stored points themselves and not copies.
    EXPECT_EQ(std::count(sample.begin(), sample.end(), p), 1);
    EXPECT_TRUE(std::any_of(valid.begin(), valid.end(), [p](const auto& v) { return v.get() == p; }));
  }
}

// --- the current surrogate and the description ---

TEST(SurrogateManagerTest, CurrentSurrogateOfAnUnknownExpressionNamesIt) {
  SurrogateModel m;
  const std::uint32_t c = m.makeCall({Arg::Float}, 0, 1);
  // An objective that contains the call but is not itself a return value, so it has no surrogate
  // set.
  const std::uint32_t other = m.node(op::kSum, {c, m.real(1)});
  m.minimize(other);
  m.model.close();
  BbProblem problem(m.model);
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  RandomGenerator generator(1);
  BbSearchBox box(problem, generator.stateWord());
  SurrogateManager manager(problem, box, parameters, generator);

  // Turns the outcome into text. A raw out_of_range from a container lookup gets its own string,
  // so it cannot pass for the intended error, and an empty string means that nothing was thrown.
  const auto messageOf = [&](std::uint32_t e) -> std::string {
    try {
      manager.currentSurrogate(e);
    } catch (const std::out_of_range&) {
      return "out_of_range";
    } catch (const VorlanError& error) {
      return error.message();
    }
    return "";
  };
  EXPECT_EQ(messageOf(other),
            "Expression " + std::to_string(other) + " is not a return value of the black-box function.");
  // This expression is known, but fitAndRank has not run, so the failure is a different one with
  // its own message.
  EXPECT_EQ(messageOf(c), "No surrogate of expression " + std::to_string(c) + " is fitted.");
}

TEST(SurrogateManagerTest, DescribeNamesWhatModelsEachObjective) {
  SurrogateModel m;
  const std::uint32_t c = m.makeCall({Arg::Float, Arg::Float}, -1, 1);
  // Two of the three objectives do not depend on the function. They surround the modelled one, so
  // the description also shows that the order of the objectives is kept.
  const std::uint32_t analytic = m.node(op::kSub, {m.arguments[0], m.arguments[1]});
  m.model.addObjective(analytic, ObjectiveDirection::Maximize);
  m.minimize(c);
  m.model.addObjective(m.arguments[1], ObjectiveDirection::Minimize);
  m.model.close();
  BbProblem problem(m.model);
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  // Two members, so that the rank can advance once and the description has something to change to.
  onlyMembers(parameters, {"bbRbfThinPlateSurrogate", "bbMeanKnnSurrogate"});
  RandomGenerator generator(4);
  BbSearchBox box(problem, generator.stateWord());
  SurrogateManager manager(problem, box, parameters, generator);
  // Before any fit the modelled objective reads none, while the others are described the same way
  // throughout.
  EXPECT_EQ(manager.describe(), "(analytique, none, analytique)");

  for (int i = 0; i < 6; ++i) addEvaluation(problem, {-1 + 0.3 * i, 0.9 - 0.35 * i}, {0.1 * i * i});
  SurrogateSet& set = manager.set(0);
  set.fitAndRank(manager.selectFitPoints());
  // Six points are enough for both members, which need 3 and, with the default kMin of 2, 4. Both
  // must be ranked or the advance below could not succeed.
  ASSERT_EQ(set.ranking.size(), 2u);
  const std::string first = set.current().name();
  EXPECT_EQ(manager.describe(), "(analytique, " + first + ", analytique)");
  ASSERT_TRUE(set.advanceRank());
  // The description is read from the current rank at each call, so it follows the advance without
  // a new fit.
  EXPECT_EQ(manager.describe(), "(analytique, " + set.current().name() + ", analytique)");
  EXPECT_NE(set.current().name(), first);
}

}  // namespace surrogate_manager_test
}  // namespace vorlan
