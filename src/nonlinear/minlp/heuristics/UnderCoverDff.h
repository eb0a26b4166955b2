// UnderCoverDff: the undercover heuristic on the DFF, the model as the user
// stated it. The quadratic forms of the DFF at the start point name the
// products of variables; a small MIP picks the fewest variables that touch
// every product (the cover). Fixing the cover variables one by one, each
// followed by interval propagation over the whole DFF, leaves a DFF whose
// remaining part is linear; that reduced DFF is solved as a MILP (or an LP
// without integers) and the point goes to the solution callbacks as a DFF
// point. It runs once, at the root, from the root relaxation's solution
// mapped to the DFF variables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

struct QuadraticExpression;
namespace mipsolver {
class MipSolver;
}

// The cover order over DFF variables a and b: integer nodes first; among
// nodes of one kind the one with more parent links first; then the smaller
// variable index.
bool coverOrderBefore(const LightDff& dff, std::uint64_t a, std::uint64_t b);

class UnderCoverDff final : public PrimalHeuristic {
public:
  // The most DFF variables the heuristic takes on.
  static constexpr std::uint64_t kMaxVariables = 10000;

  // `diving` and `relaxationSolver` are the branch and bound's relaxation
  // and solver (the cover MIP stops with the solver); `handler` maps the
  // start point to the DFF variables. All borrowed; the solver may be null.
  UnderCoverDff(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                MinlpStatistics& statistics, DivingRelaxation* diving, AbstractSolver* relaxationSolver,
                SolutionHandler& handler);

  // "minlpUnderCoverDff", one objective, at most kMaxVariables variables
  // and only node types the cover and the propagation treat: variables,
  // constants, sums, products, quotients, powers, roots, exponentials,
  // logarithms and trigonometric functions, and comparisons (Eq, Leq, Geq)
  // that are constraints.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return false; }
  bool run() override;
  double* bestValueStatistic() override;

  bool buildCover();
  // One row "x_i + x_j >= 1" (or "2 x_i >= 1") per product term whose
  // variables are both free in the DFF's node bounds.
  void addProductRows(mipsolver::MipSolver& mip, const LightDff& graph, const QuadraticExpression& expression) const;
  // The terms of `part` added into `into` with multiplier 1.
  static void addExpressionTerms(QuadraticExpression& into, const QuadraticExpression& part);
  bool fixCover();
  bool solveReducedProblem();

  SolutionHandler* handler;
  std::vector<std::uint64_t> cover;      // DFF variable indices
  std::vector<double> startValues;       // one per DFF variable
  std::vector<std::pair<std::uint64_t, double>> fixings;  // (node, value)
  std::uint64_t attempts = 0;            // propagation attempts of the last fixCover

private:
  // Records the abort reason as the status statistic and traces it.
  void abort(const std::string& line, const char* status);
};

}  // namespace vorlan
