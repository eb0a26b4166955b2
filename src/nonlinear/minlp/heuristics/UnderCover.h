// UnderCover: find a smallest set of variables (the cover) whose fixing
// makes every relation of the factored model linear, dive over the cover
// only, and solve what remains, now a linear or mixed-integer linear
// program, with the relaxation's own LP/MIP solvers.
//
// The cover is the optimum of a small set-covering MIP with one binary
// column per variable: a bilinear term x y needs x or y, a product relation
// its first or second factor, an absolute value over a sign change its
// argument, and so on (addCoverRows). The cover is dived in the dive order
// of BasicDiving; once fixed, the convex relaxation of the model at the
// dive's point is exact for the fixed relations, and its LP (or MIP, with
// the remaining integers) gives the point reported.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class ConvexRelaxation;

class UnderCover final : public PrimalHeuristic {
public:
  // `diving`, `relaxationSolver` and `convex` are the branch and bound's,
  // borrowed: the dive re-solves through the first two, the remaining
  // problem is built over the third.
  UnderCover(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random, MinlpStatistics& statistics,
             DivingRelaxation& diving, AbstractSolver& relaxationSolver, ConvexRelaxation& convex);

  // "minlpUnderCover", on the linear configuration's model (its relaxation
  // is an LP, whose solvers the remaining problem goes to), with its
  // propagation engine.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return true; }
  bool run() override;
  double* bestValueStatistic() override;

  // Fills the cover (variables in index order); false when it is empty.
  bool buildCover();
  // The covering rows of every relation of the model, in relation-list
  // order, over one column per variable.
  void addCoverRows(mipsolver::MipSolver& mip) const;
  // column a + column b >= 1.
  static void addPairRow(mipsolver::MipSolver& mip, std::uint64_t a, std::uint64_t b);
  // column a >= 1.
  static void addForcingRow(mipsolver::MipSolver& mip, std::uint64_t a);
  // The sum of the listed columns >= their count - 1.
  static void addAllButOneRow(mipsolver::MipSolver& mip, const std::vector<std::uint64_t>& variables);
  // After the dive: the relaxation updated at `solution`, then its MIP
  // (integers left) or its LP solved from `solution` into it. An LP point
  // is checked on the DFF through the callbacks before success.
  bool solveRemainingProblem();

  std::vector<std::uint64_t> cover;  // the variables of the current run

private:
  ConvexRelaxation* convex_;
};

}  // namespace vorlan
