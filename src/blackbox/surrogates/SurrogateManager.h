// The candidate surrogates of the black-box optimizer and their choice.
//
// Every return slot of the expensive function (every returned value the
// model reads) gets a SurrogateSet: the RBF and k-nearest-neighbour
// surrogates the parameters enable, fitted on the same points and ranked by
// the squared leave-one-out error on a small random sample of those points.
// The best-ranked member is the set's current surrogate; the iteration loop
// moves on to the next ranked member when optimizing the current one gives
// no new point.
//
// The SurrogateManager owns one set per return slot (a slot's index is its
// set's index), finds the current surrogate of a return-value expression,
// describes the current choice for the traces, and runs the inner
// optimization of the surrogate model (OPTIMIZE). Its SurrogateConstraints
// member writes the black-box constraints on the surrogates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "blackbox/BbPoints.h"
#include "blackbox/surrogates/SurrogateConstraints.h"

namespace vorlan {

class BbInterrupt;
class BbProblem;
class BbSearchBox;
class BParameters;
class RandomGenerator;
class Surrogate;

// The largest u32: the minPoints of a set without members.
inline constexpr std::uint32_t kNoMinPoints = 0xFFFFFFFF;

class SurrogateSet {
public:
  SurrogateSet(RandomGenerator* generator, std::uint32_t cvPoints, std::uint32_t outputIndex);
  ~SurrogateSet();
  SurrogateSet(const SurrogateSet&) = delete;
  SurrogateSet& operator=(const SurrogateSet&) = delete;

  // Appends a member (creation order is the tie order of the ranking) and
  // lowers minPoints to its minPoints.
  void addMember(std::unique_ptr<Surrogate> member);

  // Refits from scratch every member whose minPoints is at most the number
  // of points n (nothing when n < minPoints), and ranks the members whose
  // fit succeeded: with two or more of them, by the sum of squared
  // leave-one-out errors at min(cvPoints, n) distinct indices drawn from
  // the generator; NaN errors last; ties keep creation order. With fewer
  // than two nothing is drawn. currentRank is reset to 0. Once `interrupt`
  // (when set) is raised no further member is fitted or scored: the fitted
  // members then stay ranked in creation order.
  void fitAndRank(std::span<const FunctionPoint* const> points);

  // Whether the last ranking holds a member.
  bool hasCurrent() const noexcept { return currentRank < ranking.size(); }
  // members[ranking[currentRank]]; VorlanError naming the return slot
  // without hasCurrent().
  Surrogate& current() const;
  // Moves to the next ranked member; stays on the last one. False when it
  // could not move.
  bool advanceRank() noexcept;

  RandomGenerator* generator;  // not owned; draws the cross-validation sample
  // The smallest minPoints of the members; kNoMinPoints without members.
  std::uint32_t minPoints = kNoMinPoints;
  std::uint32_t cvPoints;  // largest cross-validation sample
  std::vector<std::unique_ptr<Surrogate>> members;
  // Position in `ranking` of the surrogate in use; 0 after every ranking.
  std::uint32_t currentRank = 0;
  // Indices into `members` of the members fitted by the last ranking, best
  // first.
  std::vector<std::uint32_t> ranking;
  std::uint32_t outputIndex;  // the return slot modelled
  // The run's interrupt (not owned); null: never raised.
  const BbInterrupt* interrupt = nullptr;
};

// The set of return slot `outputIndex` with the members the parameters
// enable, in this order: RBF Gaussian, cubic, multiquadric, thin plate
// ("bbRbf...Surrogate"), weighted kNN ("bbWeightedKnnSurrogate", only when
// no argument of the function is float), mean kNN ("bbMeanKnnSurrogate").
// Reads "bbNbMaxLoopsCrossValidation", "bbKMinKnn" and "bbKMaxKnn". The
// set answers the problem's interrupt. The problem, the parameters and the
// generator must outlive the set.
std::unique_ptr<SurrogateSet> createSurrogateSet(const BbProblem& problem, const BParameters& parameters,
                                                 RandomGenerator& generator, std::uint32_t outputIndex);

// The valid evaluated points to fit on, in stored order: when the box is
// reduced only those inside it (every coordinate within the box's bounds).
// More than maxCount of them: maxCount distinct ones drawn with the
// generator, in the order drawn.
std::vector<const FunctionPoint*> selectFitPoints(const BbProblem& problem, const BbSearchBox& searchBox,
                                                  RandomGenerator& generator, std::uint32_t maxCount);

class SurrogateManager {
public:
  // One set per return slot of the problem's function, in slot order. All
  // four arguments must outlive the manager.
  SurrogateManager(BbProblem& problem, BbSearchBox& searchBox, const BParameters& parameters,
                   RandomGenerator& generator);
  ~SurrogateManager();
  SurrogateManager(const SurrogateManager&) = delete;
  SurrogateManager& operator=(const SurrogateManager&) = delete;

  // The current surrogate of the set of the return slot read by
  // `expression`. VorlanError naming the expression when no slot reads it,
  // or when its set has no fitted member.
  Surrogate& currentSurrogate(std::uint32_t expression) const;

  // "(" + per objective of the problem, separated by ", ": "analytique"
  // when it is no return value of the function, else the name of its set's
  // current surrogate (or "none" before any fit) + ")".
  std::string describe() const;

  // selectFitPoints over the manager's problem, box and generator with at
  // most maxFitPoints() points.
  std::vector<const FunctionPoint*> selectFitPoints() const;

  // Minimizes (or maximizes) the current surrogates of the objectives that
  // are return values and the problem's other objectives, under the
  // black-box constraints on the surrogates (hard, or with `soft` as
  // violation objectives ranked first), inside the search box. When every
  // objective is a flat-predicting surrogate, the smallest distance to the
  // evaluated points is maximized after them. Requires every objective's
  // set to be fitted (hasCurrent) and at least one objective to be a return
  // value. The inner solution's point; its status is 1 when feasible.
  SolutionPoint optimize(bool soft);

  BbProblem& problem() const noexcept { return *problem_; }
  BbSearchBox& searchBox() const noexcept { return *searchBox_; }
  RandomGenerator& generator() const noexcept { return *generator_; }
  const BParameters& parameters() const noexcept { return *parameters_; }
  // One per return slot, in slot order.
  const std::vector<std::unique_ptr<SurrogateSet>>& sets() const noexcept { return sets_; }
  SurrogateSet& set(std::uint32_t slot) const { return *sets_.at(slot); }
  SurrogateConstraints& constraints() noexcept { return constraints_; }
  const SurrogateConstraints& constraints() const noexcept { return constraints_; }
  // "bbNbMaxFitEvalPoints".
  std::uint32_t maxFitPoints() const noexcept { return maxFitPoints_; }
  // Return-value expression -> set index.
  const std::unordered_map<std::uint32_t, std::uint32_t>& setOfExpression() const noexcept {
    return setOfExpression_;
  }
  // The largest minPoints over the sets (0 without sets): once that many
  // points are evaluated every set can fit a member.
  std::uint32_t pointsNeeded() const noexcept { return pointsNeeded_; }

private:
  BbProblem* problem_;
  BbSearchBox* searchBox_;
  RandomGenerator* generator_;
  std::vector<std::unique_ptr<SurrogateSet>> sets_;
  SurrogateConstraints constraints_;
  std::uint32_t maxFitPoints_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> setOfExpression_;
  const BParameters* parameters_;
  std::uint32_t pointsNeeded_ = 0;
};

}  // namespace vorlan
