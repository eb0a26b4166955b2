// The aggregator (code "AGGR"): a variable that occurs linearly in an
// equality whose other terms imply its bounds (an implied-free variable),
// and in at most one further place, is expressed through the equality;
// the expression replaces it in the objective and in the row where it
// occurs, the equality is deleted and a PivotQuadratic record recomputes
// the variable. Linear and quadratic equalities (the variable in linear
// terms only) are both pivots; a linear row that receives a quadratic
// expression becomes a quadratic row.
//
// Pivots follow the shared pivot rules: the coefficient must be large in
// absolute terms and against the row's largest coefficient. An integer
// variable is eliminated only with coefficient +-1 out of a row whose
// other terms are integral coefficients on integer variables and whose
// constant is integral, so the expression keeps its integrality, and
// only where the rows it enters keep their integers exact in doubles.
//
// Once a pivot is used, every equality sharing a variable with it is
// touched and no longer serves as a pivot in the same run: expressions
// never hold a variable eliminated in the same run, and one substitution
// pass suffices. The action repeats while it reduces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class SparseQuadraticFunction;

class Aggregator final : public PresolveAction {
public:
  Aggregator() : PresolveAction("AGGR") { repeat = true; }
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<Aggregator>(*this); }
  // Reductions: the variables eliminated plus the linear rows that became
  // quadratic.
  void apply(Presolver& presolver, int unused) override;
  // Adds the eliminations of the last run to nagg.
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // Per variable: its expression when eliminated in the current run.
  std::vector<QuadraticExpression> expressions;
  std::vector<bool> eliminated;
  std::vector<bool> touchedLinear;
  std::vector<bool> touchedQuadratic;
  std::uint64_t aggregations = 0;

private:
  // Activity of a linear equality kept as finite sums and counts of
  // infinite contributions, so that the activity without any one term is
  // read in constant time.
  struct RowActivity {
    bool computed = false;
    double negatedMinimum = 0.0;  // finite part, upward rounded
    double maximum = 0.0;
    std::uint64_t infiniteMinimum = 0;
    std::uint64_t infiniteMaximum = 0;
  };

  void prepare(Presolver& presolver);
  bool isCandidate(const Presolver& presolver, std::uint64_t j) const;
  std::size_t occurrenceCount(const Presolver& presolver, std::uint64_t j) const;
  bool pivotLinearEquality(Presolver& presolver, std::uint64_t j, std::uint64_t row, std::uint64_t position);
  bool pivotQuadraticEquality(Presolver& presolver, std::uint64_t j, std::uint64_t row);
  // Whether x_j = -rest / a stays within j's bounds over the box.
  static bool impliedFree(double lb, double ub, double a, double restMin, double restMax);
  // For an integer j: whether its expression through `pivot` (j's
  // coefficient a), substituted into every other row j occurs in, keeps
  // that row's stored data and the activity of its bounded terms below
  // 2^53, where doubles hold the integers exactly. x3 = -466254991 x0
  // beside x0 = 932509980 - x2 became 4.3e17 == 466254991 x2 - x3, whose
  // constant is no double; at the one point x2 = x3 = 932509982 the row
  // read 98 == 0 and the feasible model was answered INCONSISTENT.
  bool keepsRowsExact(const Presolver& presolver, std::uint64_t j, double a,
                      const SparseQuadraticFunction& pivot) const;
  void eliminate(Presolver& presolver, std::uint64_t j, double a, const SparseQuadraticFunction& function,
                 double& constant);
  void touchEqualities(const Presolver& presolver, std::uint64_t v);
  void substituteAll(Presolver& presolver);
  // The function with every eliminated variable replaced; true when
  // something was replaced.
  bool substitute(QuadraticExpression& e) const;

  std::vector<bool> inObjective_;
  std::vector<bool> inObjectiveQuadratic_;
  std::vector<RowActivity> linearActivity_;
};

}  // namespace vorlan
