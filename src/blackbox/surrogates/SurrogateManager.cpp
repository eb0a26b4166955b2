/*
 * Fits and ranks the candidate surrogates of each return slot, then optimizes the model made of
 * the chosen ones. Points picked by selectFitPoints are meant for fitAndRank, which leaves a
 * best-first ranking in each set; currentSurrogate, describe and optimize then read the member at
 * currentRank, which advanceRank can move on. Fitting must therefore precede any use of a current
 * surrogate. Point selection and cross-validation draw from one shared random generator, so the
 * order of calls influences the results.
 */
#include "blackbox/surrogates/SurrogateManager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/KnnSurrogate.h"
#include "blackbox/surrogates/RbfSurrogate.h"
#include "blackbox/surrogates/Surrogate.h"
#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// An int parameter read as a count: negative values count as 0.
std::uint32_t countOfParameter(const BParameters& parameters, const char* name) {
  // The clamp must come before the cast: -1 cast directly would become 4294967295.
  return static_cast<std::uint32_t>(std::max<std::int32_t>(0, parameters.getInt(name)));
}

bool hasFloatArgument(const BbFunction& function) {
  return std::find(function.argumentKinds.begin(), function.argumentKinds.end(), kBbFloatArgument) !=
         function.argumentKinds.end();
}

}  // namespace

// --- SurrogateSet ---

SurrogateSet::SurrogateSet(RandomGenerator* generator, std::uint32_t cvPoints, std::uint32_t outputIndex)
    : generator(generator), cvPoints(cvPoints), outputIndex(outputIndex) {}

SurrogateSet::~SurrogateSet() = default;

void SurrogateSet::addMember(std::unique_ptr<Surrogate> member) {
  // Read before the move below, which leaves member null.
  minPoints = std::min(minPoints, member->minPoints());
  members.push_back(std::move(member));
}

void SurrogateSet::fitAndRank(std::span<const FunctionPoint* const> points) {
  // Cleared before any early return, so a call with too few points leaves the set without a
  // current surrogate rather than with a ranking from older points.
  ranking.clear();
  currentRank = 0;
  const auto n = static_cast<std::uint32_t>(points.size());
  if (members.empty() || n < minPoints) return;
  // A fit or a leave-one-out prediction may run an inner solve: the run's
  // end is looked at before each.
  const auto interrupted = [this] { return interrupt != nullptr && interrupt->raised(); };
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    if (interrupted()) return;
    // A member that cannot fit these points predicts nothing: it must not
    // be chosen.
    if (members[i]->minPoints() <= n && members[i]->fit(points)) ranking.push_back(i);
  }
  // A single fitted member is already the best one, so the cost of cross-validation is spared.
  if (ranking.size() < 2) return;

  // Drawn once, ahead of the loop, so that all members are judged on the same points and their
  // sums are comparable. With cvPoints 10 and n 7 all seven points are used; with cvPoints 0 every
  // sum is 0 and creation order stands.
  std::vector<std::uint32_t> sample(std::min(cvPoints, n));
  generator->sampleDistinct(n, static_cast<std::uint32_t>(sample.size()), sample);
  std::vector<std::pair<std::uint32_t, double>> scored;
  scored.reserve(ranking.size());
  for (std::uint32_t i : ranking) {
    double error = 0.0;
    for (std::uint32_t s : sample) {
      // Scores are kept apart in `scored` until all are known, so leaving here keeps the ranking
      // in creation order instead of half sorted.
      if (interrupted()) return;
      // The index s means the same point on both sides because the member was fitted on this very
      // span, in this order. Residuals 1 and -2 add up to an error of 5.
      const double residual = members[i]->predictLeaveOneOut(s) - points[s]->returnValues.at(outputIndex);
      error += residual * residual;
    }
    scored.emplace_back(i, error);
  }
  // NaN errors after every number; equal errors keep creation order.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    // A plain a < b is no valid sort order once NaN occurs, since NaN would compare as equivalent
    // to every number. Here errors NaN, 4, 1 of members 0, 1, 2 rank as 2, 1, 0.
    const bool aNumber = !std::isnan(a.second);
    const bool bNumber = !std::isnan(b.second);
    return aNumber && (!bNumber || a.second < b.second);
  });
  for (std::size_t p = 0; p < scored.size(); ++p) ranking[p] = scored[p].first;
}

Surrogate& SurrogateSet::current() const {
  if (!hasCurrent()) {
    throw VorlanError("The surrogates of return slot " + std::to_string(outputIndex) + " are not fitted.");
  }
  // Two lookups: with ranking {2, 0} and currentRank 0 this is members[2]. The set keeps
  // ownership.
  return *members[ranking[currentRank]];
}

bool SurrogateSet::advanceRank() noexcept {
  // Adding 1 to currentRank, rather than subtracting 1 from the size, keeps the test right for an
  // empty ranking, where an unsigned size minus 1 would wrap around.
  if (currentRank + 1 >= ranking.size()) return false;
  ++currentRank;
  return true;
}

std::unique_ptr<SurrogateSet> createSurrogateSet(const BbProblem& problem, const BParameters& parameters,
                                                 RandomGenerator& generator, std::uint32_t outputIndex) {
  const std::uint32_t cvPoints = countOfParameter(parameters, "bbNbMaxLoopsCrossValidation");
  const std::uint32_t kMin = countOfParameter(parameters, "bbKMinKnn");
  const std::uint32_t kMax = countOfParameter(parameters, "bbKMaxKnn");
  auto set = std::make_unique<SurrogateSet>(&generator, cvPoints, outputIndex);
  set->interrupt = &problem.interrupt();
  // The order of these blocks decides ties in the ranking, so moving one can change which
  // surrogate is chosen. If none applies, the set stays empty and its minPoints remains
  // kNoMinPoints.
  if (parameters.getBool("bbRbfGaussianSurrogate"))
    set->addMember(std::make_unique<RbfGaussianSurrogate>(problem, outputIndex, &parameters));
  if (parameters.getBool("bbRbfCubicSurrogate"))
    set->addMember(std::make_unique<RbfCubicSurrogate>(problem, outputIndex, &parameters));
  if (parameters.getBool("bbRbfMultiquadricSurrogate"))
    set->addMember(std::make_unique<RbfMultiquadricSurrogate>(problem, outputIndex, &parameters));
  if (parameters.getBool("bbRbfThinPlateSurrogate"))
    set->addMember(std::make_unique<RbfThinPlateSurrogate>(problem, outputIndex, &parameters));
  // Over float arguments the inverse-distance weights spike at every
  // fitting point (NaN on it), a landscape no inner search can follow.
  if (parameters.getBool("bbWeightedKnnSurrogate") && !hasFloatArgument(*problem.function()))
    set->addMember(std::make_unique<WeightedKNearestNeighborsSurrogate>(problem, &parameters, outputIndex,
                                                                        &generator, kMin, kMax));
  if (parameters.getBool("bbMeanKnnSurrogate"))
    set->addMember(
        std::make_unique<MeanKNearestNeighborsSurrogate>(problem, &parameters, outputIndex, &generator, kMin, kMax));
  return set;
}

std::vector<const FunctionPoint*> selectFitPoints(const BbProblem& problem, const BbSearchBox& searchBox,
                                                  RandomGenerator& generator, std::uint32_t maxCount) {
  std::vector<const FunctionPoint*> kept;
  const BbFunction& function = *problem.function();
  for (const auto& point : function.validPoints) {
    bool inside = true;
    // An unreduced box does not filter: every valid point is kept, whatever the bounds say.
    if (searchBox.reduced) {
      for (std::size_t j = 0; j < point->coordinates.size() && inside; ++j) {
        double lo = searchBox.lower.at(j);
        double hi = searchBox.upper.at(j);
        // Unordered or NaN bounds become the empty range [1, -1], which no coordinate can satisfy,
        // so the point is left out.
        if (!(hi >= lo)) {
          lo = 1.0;
          hi = -1.0;
        }
        const double c = point->coordinates[j];
        inside = c >= lo && c <= hi;
      }
    }
    // The pointers are borrowed from the function's validPoints and last only as long as the
    // points stored there.
    if (inside) kept.push_back(point.get());
  }
  // Returning here draws nothing, so the generator's state stays as it was. With maxCount 0 and at
  // least one kept point, the result is empty.
  if (kept.size() <= maxCount) return kept;
  std::vector<std::uint32_t> drawn(maxCount);
  generator.sampleDistinct(static_cast<std::uint32_t>(kept.size()), maxCount, drawn);
  std::vector<const FunctionPoint*> result;
  result.reserve(maxCount);
  for (std::uint32_t i : drawn) result.push_back(kept[i]);
  return result;
}

// --- SurrogateManager ---

SurrogateManager::SurrogateManager(BbProblem& problem, BbSearchBox& searchBox, const BParameters& parameters,
                                   RandomGenerator& generator)
    : problem_(&problem),
      searchBox_(&searchBox),
      generator_(&generator),
      constraints_(problem, searchBox, *this, parameters),
      parameters_(&parameters) {
  // The constraints member already received a reference to this manager before the sets existed;
  // that works because its constructor only stores the address.
  maxFitPoints_ = countOfParameter(parameters, "bbNbMaxFitEvalPoints");
  const BbFunction& function = *problem.function();
  for (const BbReturnSlot& slot : function.returnSlots) {
    sets_.push_back(createSurrogateSet(problem, parameters, generator, slot.position));
    // The index of the set just appended. Other methods pass a slot number straight to sets_, so
    // sets must be added in slot order, without gaps.
    setOfExpression_[slot.expression] = static_cast<std::uint32_t>(sets_.size() - 1);
  }
  // The maximum is taken over the sets' own minima: sets needing 3 and 8 points give 8. A set
  // without members raises it to kNoMinPoints.
  for (const auto& set : sets_) pointsNeeded_ = std::max(pointsNeeded_, set->minPoints);
}

SurrogateManager::~SurrogateManager() = default;

Surrogate& SurrogateManager::currentSurrogate(std::uint32_t expression) const {
  const auto it = setOfExpression_.find(expression);
  if (it == setOfExpression_.end()) {
    throw VorlanError("Expression " + std::to_string(expression) +
                      " is not a return value of the black-box function.");
  }
  const SurrogateSet& set = *sets_[it->second];
  // Checked here although current() checks too, so that the error names the expression the caller
  // asked for and not the slot.
  if (!set.hasCurrent()) {
    throw VorlanError("No surrogate of expression " + std::to_string(expression) + " is fitted.");
  }
  return set.current();
}

std::string SurrogateManager::describe() const {
  const BbFunction& function = *problem_->function();
  std::string text = "(";
  for (std::size_t i = 0; i < problem_->objectives().size(); ++i) {
    if (i > 0) text += ", ";
    // An objective beyond the end of objectiveSlot is shown as analytic instead of throwing, so
    // the traces can be written at any time. An analytic objective followed by an unfitted one
    // reads "(analytique, none)".
    const std::uint32_t slot = i < function.objectiveSlot.size() ? function.objectiveSlot[i] : kBbNone;
    if (slot == kBbNone) {
      text += "analytique";
    } else {
      const SurrogateSet& set = *sets_.at(slot);
      text += set.hasCurrent() ? set.current().name() : std::string("none");
    }
  }
  return text + ")";
}

std::vector<const FunctionPoint*> SurrogateManager::selectFitPoints() const {
  // The qualification picks the free function; unqualified, the name would find this member, which
  // takes no arguments.
  return vorlan::selectFitPoints(*problem_, *searchBox_, *generator_, maxFitPoints_);
}

SolutionPoint SurrogateManager::optimize(bool soft) {
  const BbFunction& function = *problem_->function();
  BbInnerSolve inner(*problem_, searchBox_);
  // Goes first so that soft violation objectives outrank the problem's own objectives added below.
  constraints_.addBbConstraints(inner.solver(), soft);

  const std::vector<std::uint32_t>& objectives = problem_->objectives();
  bool allFlat = !objectives.empty();
  // Overwritten by the first objective's surrogate. The distance is added only if all objectives
  // are flat surrogates, so the value used there always comes from a surrogate.
  std::uint32_t norm = 2;
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    const std::uint32_t slot = function.objectiveSlot.at(i);
    std::uint32_t expression = objectives[i];
    if (slot != kBbNone) {
      // Throws VorlanError when the slot's set has no fitted member, before anything is solved.
      const Surrogate& surrogate = sets_.at(slot)->current();
      expression = surrogate.buildExpression(inner.solver());
      allFlat = allFlat && surrogate.flatPredictions();
      if (i == 0) norm = surrogate.norm();
    } else {
      // One analytic objective is enough to drop the distance objective, as its values are not
      // known to be piecewise constant.
      allFlat = false;
    }
    inner.model().addObjective(expression, function.minimizeObjective.at(i) == 1 ? ObjectiveDirection::Minimize
                                                                                  : ObjectiveDirection::Maximize);
  }
  // A piecewise-constant prediction has whole plateaus of minima: among
  // them, the point farthest from what was already evaluated teaches most.
  if (allFlat) addMaxMinDistanceObjective(inner.model(), *problem_, norm);

  // Only a lone surrogate objective may tune the solver to its own shape; with several objectives,
  // or an analytic one, the general configuration applies. Either way this follows the building of
  // the model, which configureInnerSolver takes into account.
  if (objectives.size() == 1 && function.objectiveSlot.at(0) != kBbNone) {
    sets_.at(function.objectiveSlot[0])->current().configureInnerSolver(inner.solver(), *parameters_);
  } else {
    inner.configure(*parameters_);
  }
  return inner.solve();
}

}  // namespace vorlan
