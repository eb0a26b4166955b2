// Values of every node of a light DFF at a point, and how good the point is
// for one objective level.
//
// `evaluate` is a single pass over the graph's topological order: each node
// gets its value from its operands' values by the rule of its type. Variable,
// constant and container nodes keep what the vector already holds (the
// caller writes the variable values; the constructor writes the constants).
// Undefined results (a logarithm of a negative number, an index outside its
// array, a remainder by 0, a rounding outside the 64-bit range) are NaN and
// are counted in `nanNodes`. Sums are compensated so that long sums of terms
// of mixed sign keep full precision.
//
// `computeStatistics` then measures the point for an objective level:
// integrality, constraint and earlier-objective violations, whose total is
// `violationCount` (0: the point satisfies the level).
//
// The evaluator points to the parameters and the solution (and through it
// the graph); their owner keeps them alive and the graph unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "model/ExactSum.h"

namespace vorlan {

class LightDff;
struct DffSolution;
struct NlpParameters;
struct ObjectiveLevel;

// The value of an unsigned statistic that was never computed.
inline constexpr std::uint64_t kStatisticUnset = 4294967295u;
// The undefined count of a level whose lifted nodes have no value.
inline constexpr std::uint64_t kUndefinedLifted = 2147483647u;

class DffEvaluator {
public:
  // Binds; writes the constant of every Cte node and 0 for every Lift node
  // into the solution's values, leaving the other entries as they are.
  DffEvaluator(const NlpParameters& parameters, DffSolution& point);

  // Recomputes every computed node in order and counts the NaN nodes.
  // Throws std::bad_function_call on an external function without a value
  // callable.
  void evaluate();
  // Fills the statistics from the values of the last evaluate().
  void computeStatistics(const ObjectiveLevel& level);

  const NlpParameters* params;
  ExactSum sumAccumulator;
  DffSolution* solution;
  const LightDff* dff;
  std::vector<double>* values;
  std::uint64_t nanNodes = 0;
  // Read by the models that embed the evaluator; never by the evaluator.
  std::uint8_t ownerFlag = 0;

  // Statistics of the last computeStatistics (never computed: the unset
  // count and NaN).
  double objective;
  std::uint64_t violationCount = kStatisticUnset;
  double maxViolation;
  double maxRelativeViolation;
  double sumSquaredViolations;
  std::uint64_t falseLogicalCount = kStatisticUnset;
  std::uint64_t unsatisfiedCount = kStatisticUnset;
  std::uint64_t objectiveDefects = kStatisticUnset;
  std::uint64_t undefinedCount = kStatisticUnset;
  std::uint64_t integralityViolations = kStatisticUnset;

private:
  double nodeValue(std::uint64_t node);
  double sumValue(std::uint64_t node);
  double scaledSumValue(std::uint64_t node);
  double comparisonValue(std::uint64_t node, int type) const;
  double xorValue(std::uint64_t node) const;
  double piecewiseValue(std::uint64_t node) const;
  double atValue(std::uint64_t node) const;
  double externalCallValue(std::uint64_t node);
  void addConstraintViolation(std::uint64_t constraint, int type);
  void addEarlierObjectiveDefects(const ObjectiveLevel& level);

  std::vector<double> callArguments_;
};

// The scale of a node in the tolerant equalities: max(1, |c|) for the
// constant term c of a Cte, Sum or SSum node (NaN when c is NaN), 1 for any
// other node.
double comparisonScale(const LightDff& dff, std::uint64_t node);

// Whether two values count as equal for Eq, Leq and Geq at scale s: equal,
// or within 2e-6 relative to max(1, s, |a|, |b|); a NaN scale admits only
// equal values.
bool nearlyEqualScaled(double a, double b, double s);

// The piece of a piecewise-linear function with breakpoints X[0 .. m - 1]
// (m >= 1) that holds a finite x: j is the first of X[0 .. m - 2] that is
// >= x (m - 1 when none is), moved one further when X[j + 1] == x (at a
// repeated breakpoint the later piece wins), and k = max(j - 1, 0).
struct PiecewisePiece {
  std::uint64_t k;
  std::uint64_t j;
};
PiecewisePiece piecewisePiece(const double* breakpoints, std::uint64_t m, double x);

// x truncated toward 0, or the undefined integer (the smallest int64) for
// NaN and values outside the 64-bit range.
std::int64_t truncateToInt64(double x);

// The operand an If node reads for a condition that is not NaN: operand 2
// (else) when the condition truncates to 0, operand 1 (then) otherwise.
std::uint64_t ifBranch(double condition);

}  // namespace vorlan
