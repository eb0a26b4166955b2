// Which variable the search splits a node on, and where: the candidate set
// and priorities fixed once per search, the per-node violation measures,
// scores and branching points, and the pseudo-costs the branching updates.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/minlp/BbContext.h"

namespace vorlan {

class BranchingScores {
public:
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
  // measure and per unit of integer infeasibility.
  void updatePseudoCost(std::uint64_t variable, std::int32_t direction, double objectiveGain, double total,
                        double integerInfeasibility);
  // The pseudo-cost estimate of the objective gain of branching `variable`
  // in `direction` from its current measures; averages for an unobserved
  // variable.
  double pseudoCostEstimate(std::uint64_t variable, std::int32_t direction) const noexcept;

  // Candidate set and priorities (fixed at construction).
  std::vector<bool> candidate;
  std::vector<bool> kept;
  std::vector<std::uint64_t> representative;
  std::vector<std::uint64_t> priority;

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

private:
  BbContext context_;
};

}  // namespace vorlan
