// Which variable the search splits a node on, and where: the candidate set
// and priorities fixed once per search, the per-node violation measures,
// scores and branching points, and the pseudo-costs the branching updates.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/minlp/search/BbContext.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"

namespace vorlan {

class BranchingScores {
public:
  // Everything one pseudo-cost observation needs: the branching on
  // `variable` at `value` over the parent's bounds [lower, upper], the
  // parent's relaxation value and measures before the child was processed,
  // and the child's lower-bound gain (new minus old objective bound).
  struct PseudoCostObservation {
    std::uint64_t variable = 0;
    std::int32_t direction = 1;  // +1 up child, -1 down child
    double gain = 0.0;
    double total = 0.0;                 // the variable's total measure s
    double integerInfeasibility = 0.0;  // f
    double value = 0.0;                 // the branching value v
    double lower = 0.0;
    double upper = 0.0;
    double relaxationValue = 0.0;  // x*
    bool closedAtStart = false;    // the child was closed before processing began
    std::uint64_t depth = 1;       // the child's depth
  };

  // Builds the candidate set, the representatives and the priorities from
  // the context's model (and its relaxation when there is one), writes the
  // variable-class statistics and sizes every vector. Throws
  // std::invalid_argument without a model.
  explicit BranchingScores(const BbContext& context);
  BranchingScores(const BranchingScores&) = delete;
  BranchingScores& operator=(const BranchingScores&) = delete;
  ~BranchingScores();

  // Fills the per-node vectors for relaxation point x (one value per
  // variable), its count of violated constraints l0 and the node's bounds.
  void computeScores(const std::vector<double>& x, std::uint64_t l0, const std::vector<double>& lower,
                     const std::vector<double>& upper);
  // Books a relation's violation at the current point on the variable's
  // representative.
  void addViolation(std::uint64_t variable, double value) noexcept;

  // One observation of a branching on `variable` in direction `direction`
  // (+1 up, -1 down): the objective gain per unit of the variable's total
  // measure and per unit of integer infeasibility. The branching value,
  // the parent's bounds and its relaxation value are those of the last
  // computeScores (the parent's point); a branching at another value (a
  // special point, a trial point) goes through the observation form below.
  void updatePseudoCost(std::uint64_t variable, std::int32_t direction, double objectiveGain, double total,
                        double integerInfeasibility);
  // The pseudo-cost estimate of the objective gain of branching `variable`
  // in `direction` from its current measures (point, total and the last
  // computeScores' bounds and relaxation value); averages for an
  // unobserved variable.
  double pseudoCostEstimate(std::uint64_t variable, std::int32_t direction) const noexcept;

  // The full observation: the objective pseudo-cost learns
  // s / (s + f) * gain / w, w the width the child cut off plus s; the
  // integer one, for an integer variable at a fractional value,
  // f / (f + s) * gain / phi, phi the distance to the rounded value; a child
  // closed before processing raises both by the direction's average over
  // depth^2. Nothing happens when s and f are both 0, or when the gain is
  // negative or NaN for a child that was open.
  void updatePseudoCost(const PseudoCostObservation& observation);
  // The estimate for an explicit branching value, parent bounds and
  // relaxation value: (upper - v + s) times the objective pseudo-cost plus,
  // for an integer variable, (x* - floor x*) times the integer pseudo-cost
  // (down); (v + s - lower) and (ceil x* - x*) up.
  double pseudoCostEstimate(std::uint64_t variable, std::int32_t direction, double value, double lower,
                            double upper, double relaxationValue, double total) const noexcept;
  // The variable's own pseudo-cost in the direction when observed, else
  // the direction's average over the observed variables, else 1.
  double objectivePseudoCost(std::uint64_t variable, std::int32_t direction) const noexcept;
  double integerPseudoCost(std::uint64_t variable, std::int32_t direction) const noexcept;

  // (lower + upper) / 2, without overflow for large finite bounds.
  static double midpoint(double lower, double upper) noexcept;
  // The domain can be split: lower < midpoint < upper.
  static bool isSplittable(double lower, double upper) noexcept;

  std::uint64_t nbVariables() const noexcept { return n_; }

  // Candidate set and priorities (fixed at construction).
  std::vector<bool> candidate;
  std::vector<bool> kept;
  std::vector<std::uint64_t> representative;
  std::vector<std::uint64_t> priority;
  // Integer variables the scores treat as continuous (no integer
  // infeasibility, no integer priority level).
  std::vector<bool> exempt;
  // The variable classes by number of relations (none, one, two or more),
  // continuous then integer; a variable of a quadratic term the relaxation
  // does not hold exactly counts as two or more.
  std::vector<std::uint64_t> continuousNoRelation;
  std::vector<std::uint64_t> integerNoRelation;
  std::vector<std::uint64_t> continuousOneRelation;
  std::vector<std::uint64_t> integerOneRelation;
  std::vector<std::uint64_t> continuousManyRelations;
  std::vector<std::uint64_t> integerManyRelations;
  std::uint64_t nbCandidates = 0;

  // Per node (overwritten by computeScores).
  std::vector<double> point;  // NaN where the domain cannot be split
  std::vector<double> score;
  std::vector<double> intInf;
  std::vector<double> gapNoSolver;
  std::vector<double> total;
  std::vector<double> violSum;
  std::vector<double> violMin;
  std::vector<double> violMax;
  std::vector<double> relaxGap;
  std::vector<double> secantGain;
  double maxIntInf = 1.0;
  double maxTotal = 1.0;
  bool noCandidate = true;
  bool anyPositive = false;

  // Pseudo-costs.
  std::vector<std::uint64_t> downCount;
  std::vector<std::uint64_t> upCount;
  std::vector<double> downObj;
  std::vector<double> upObj;
  std::vector<double> downInt;
  std::vector<double> upInt;
  std::uint64_t nbDownObserved = 0;
  std::uint64_t nbUpObserved = 0;
  double downObjAverage = 1.0;
  double upObjAverage = 1.0;
  double downIntAverage = 1.0;
  double upIntAverage = 1.0;
  std::uint64_t nbDownUpdates = 0;
  std::uint64_t nbUpUpdates = 0;

private:
  // The candidate set, representatives, priorities and variable classes.
  void buildSupport();
  // Steps of computeScores.
  void bookRelationViolations(const std::vector<double>& x, const std::vector<double>& lower,
                              const std::vector<double>& upper);
  void bookRelaxationGaps(const std::vector<double>& x, const std::vector<double>& lower,
                          const std::vector<double>& upper);
  void bookRowGaps(const std::vector<double>& x);
  void computePoints(const std::vector<double>& x, const std::vector<double>& lower,
                     const std::vector<double>& upper);

  BbContext context_;
  std::uint64_t n_ = 0;
  // The relations book through this record, whose slots are the
  // representatives; it is merged into the per-variable vectors.
  BranchingStatistics booking_;
  // The point and bounds of the last computeScores, read by the estimates
  // and the short update.
  std::vector<double> lastX_;
  std::vector<double> lastLower_;
  std::vector<double> lastUpper_;
  // The model's bounds while the node's are lent to the relaxation.
  std::vector<double> savedLower_;
  std::vector<double> savedUpper_;
  // Each variable's width when the search started (its scores fade once
  // it is split down to a sliver of it).
  std::vector<double> rootWidth_;
};

}  // namespace vorlan
