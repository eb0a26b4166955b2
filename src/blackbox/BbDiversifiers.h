// The exploring proposals of the black-box optimizer, and the two lists the
// optimizer builds at its start.
//
// Besides optimizing the surrogates, the iteration loop regularly asks for
// points that explore:
//
//   DiversifierHostileBrothers  global: an inner solve that moves away from
//                               the evaluated points ("brothers"); a brother
//                               whose objective values are far from the best
//                               ones repels more strongly
//   DiversifierInteger          local, for functions whose arguments are all
//                               integer or boolean: the best point of the
//                               integer neighbourhood of the best evaluated
//                               point, judged on the surrogates
//
// The integer neighbourhood grows by radius 1, 2, ... up to maxRadius (at
// most 5) until it holds a candidate that violates no model constraint. It is
// enumerated exhaustively below kBbNeighbourhoodSampleSize points and sampled
// with that many random points otherwise, so one radius never costs more
// than that many surrogate assessments.
//
// A diversifier that finds nothing returns a point without coordinates and
// with status kPointNotAssessed; so does each of them while the function has
// no best feasible point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/BbPoints.h"

namespace vorlan {

class BbFunction;
class BbInitializer;
class BbProblem;
class BbSearchBox;
class BParameters;
class RandomGenerator;
class SurrogateConstraints;
class SurrogateManager;

// Neighbourhoods of this many points or more are sampled with this many
// random points; smaller ones are enumerated.
inline constexpr std::uint32_t kBbNeighbourhoodSampleSize = 50000;
// The integer neighbourhood never grows beyond this radius.
inline constexpr std::uint32_t kBbMaxNeighbourhoodRadius = 5;

class Diversifier {
public:
  virtual ~Diversifier();
  Diversifier(const Diversifier&) = delete;
  Diversifier& operator=(const Diversifier&) = delete;

  // A new point in solution space: status kPointFeasible or the status of an
  // inner solution when one was found, else an empty point with status
  // kPointNotAssessed.
  virtual SolutionPoint diversify() = 0;

  const std::string& name() const noexcept { return name_; }

protected:
  // None of the references is owned; all must outlive the diversifier.
  Diversifier(BbProblem& problem, const BbSearchBox& searchBox, SurrogateConstraints& constraints,
              RandomGenerator& generator, std::string name, const BParameters& parameters);

  BbProblem* problem_;
  const BbSearchBox* searchBox_;
  SurrogateConstraints* constraints_;  // the manager's, for the black-box constraints
  RandomGenerator* generator_;
  std::string name_;
  const BParameters* parameters_;
};

// "HostileBrothers": maximizes closeness to nothing. The inner model keeps
// the problem's own constraints and the black-box constraints on the
// surrogates, and minimizes max over the brothers p of
// (1 + ln(1 + g(p))) / ||x - p||, where g(p) = sum over objectives i of
// |o_i(p) - best_i| / 2^i, then the objectives the function does not compute.
// The brothers are the points a surrogate fit would use (at most
// "bbNbMaxFitEvalPoints", a random subset when more are available). When the
// hard black-box constraints leave no feasible inner solution and the
// problem has such constraints, the search is repeated with them as
// violation objectives.
class DiversifierHostileBrothers final : public Diversifier {
public:
  DiversifierHostileBrothers(BbProblem& problem, const BbSearchBox& searchBox, SurrogateConstraints& constraints,
                             RandomGenerator& generator, const BParameters& parameters);

  SolutionPoint diversify() override;

private:
  // One inner solve with the black-box constraints hard or soft.
  SolutionPoint repel(bool soft);
};

// Integer bounds of one argument of the neighbourhood, both inclusive.
struct BbIntRange {
  std::int64_t lower;
  std::int64_t upper;
};

// [ceil(lower - 1e-6), floor(upper + 1e-6)] with infinite ends at the
// infinite integer codes; (1, -1) when empty or when an end is NaN.
BbIntRange bbIntRangeOf(double lower, double upper) noexcept;

// min(5, the largest integer width upper - lower over the function's
// argument bounds), an infinite end counting as wider than 5; 0 when there
// is no argument or every range is empty.
std::uint32_t bbMaxNeighbourhoodRadius(const BbFunction& function) noexcept;

// The number of points of the box `ranges` (the product of the widths),
// capped at kBbNeighbourhoodSampleSize as soon as a partial product exceeds
// it; 1 for no range, 0 when a range is empty. A result equal to the cap
// means "sample", anything below it "enumerate".
std::uint32_t bbNeighbourhoodCount(const std::vector<BbIntRange>& ranges) noexcept;

// Candidate u (< the count) of the exhaustive enumeration of `ranges`: the
// first range varies fastest.
std::vector<double> bbEnumeratedNeighbour(const std::vector<BbIntRange>& ranges, std::uint32_t u);

// How a neighbour compares with the best one so far on its constraint status
// (violations predicted by the surrogates).
enum class BbCandidateRank : std::uint32_t { Worse = 0, Tied = 1, Better = 2 };

// Better: smaller status; or equal status and fewer violations; or both
// equal and a smaller amount that is not within 1e-6 (approxEqual). Tied:
// equal status and violations and amounts within 1e-6. Else worse.
BbCandidateRank bbRankCandidate(std::int32_t status, std::uint32_t violations, double amount,
                                std::int32_t bestStatus, std::uint32_t bestViolations, double bestAmount) noexcept;

// Whether a tied candidate wins on its objective values: at the first
// objective whose values are not within 1e-6 (approxEqual), it is smaller
// (minimized objective) or larger (maximized). False when all are within
// 1e-6.
bool bbTiedCandidateWins(const std::vector<double>& values, const std::vector<double>& bestValues,
                         const std::vector<bool>& minimized) noexcept;

// "Integer": the best point, on the surrogates, of the integer neighbourhood
// of the best evaluated point. Candidates already evaluated and candidates
// violating a model constraint are skipped; the others are ranked by
// bbRankCandidate, ties broken by bbTiedCandidateWins on the objective
// values (surrogate predictions for the objectives the function computes,
// the model's values for the others).
class DiversifierInteger final : public Diversifier {
public:
  // maxRadius is fixed here from the function's argument bounds.
  DiversifierInteger(BbProblem& problem, const BbSearchBox& searchBox, SurrogateConstraints& constraints,
                     RandomGenerator& generator, const BParameters& parameters, SurrogateManager& manager);

  SolutionPoint diversify() override;

  std::uint32_t maxRadius() const noexcept { return maxRadius_; }
  const std::vector<bool>& objectiveIsMinimized() const noexcept { return objectiveIsMinimized_; }

private:
  SurrogateManager* manager_;  // not owned: gives the current surrogates
  // Per objective: the function's minimizeObjective is 1.
  std::vector<bool> objectiveIsMinimized_;
  std::uint32_t maxRadius_;
};

// The global and the local diversifier of the list; equal indices mean there
// is no local diversifier.
struct BbDiversifierList {
  std::vector<std::unique_ptr<Diversifier>> diversifiers;
  std::uint32_t globalIndex = 0;
  std::uint32_t localIndex = 0;
};

// "Random" with failure budget 100 * d, then "LS" with failure budget d, d
// being the number of arguments of the function.
std::vector<std::unique_ptr<BbInitializer>> buildInitializers(BbProblem& problem, const BParameters& parameters,
                                                             RandomGenerator& generator);

// HostileBrothers (global index 0); when no argument is float, Integer is
// appended as the local one (index 1), else the local index is 0 too. The
// constraints are the manager's.
BbDiversifierList buildDiversifiers(BbProblem& problem, const BbSearchBox& searchBox, const BParameters& parameters,
                                    SurrogateManager& manager, RandomGenerator& generator);

}  // namespace vorlan
