// Second opinion on small mixed-integer nonlinear programs from Bonmin's
// nonlinear branch and bound (B-BB: Ipopt on every node's continuous
// relaxation, branching through Cbc). Bonmin is linked into test and
// benchmark executables only, never into the libraries; this header names
// none of its types, so a user needs none of its headers.
//
// A problem is minimised over bounded decisions, integer or continuous,
// subject to rows lower <= f(x) <= upper. Every function is a constant plus
// a sum of terms, each c * x_i, c * x_i * x_j (a square when i == j) or
// c * exp(a . x + b): enough for the quadratic and exponential models the
// tests build, with exact first and second derivatives.
//
// B-BB proves the optimum of a convex problem (a convex objective and rows
// whose feasible sets are convex). On a non-convex one it is a heuristic:
// its "optimal" status then only means the search ended.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace bonmin_oracle {

struct Term {
  enum class Kind { kLinear, kProduct, kExp };
  Kind kind = Kind::kLinear;
  double coefficient = 0.0;
  int i = -1;  // kLinear and kProduct
  int j = -1;  // kProduct
  // kExp: exp(sum of weight * x_index + offset).
  std::vector<std::pair<int, double>> exponent;
  double offset = 0.0;

  static Term linear(double c, int i);
  static Term product(double c, int i, int j);
  static Term square(double c, int i) { return product(c, i, i); }
  static Term exp(double c, std::vector<std::pair<int, double>> exponent, double offset);
};

struct Function {
  double constant = 0.0;
  std::vector<Term> terms;

  double value(const std::vector<double>& x) const;
  bool isLinear() const;
};

struct Variable {
  double lower = 0.0;
  double upper = 0.0;
  bool integer = false;
};

// lower <= function(x) <= upper; an infinite side is absent.
struct Row {
  Function function;
  double lower = 0.0;
  double upper = 0.0;
};

struct Problem {
  std::vector<Variable> variables;
  std::vector<Row> rows;
  Function objective;  // minimised
};

// The problem as text, one line per decision, row and the objective.
std::ostream& operator<<(std::ostream& os, const Problem& p);
// The largest violation of a bound, an integrality or a row at x.
double maxViolation(const Problem& p, const std::vector<double>& x);

struct Options {
  double timeLimit = 60.0;     // seconds
  double relativeGap = 1e-9;   // Bonmin's allowable_fraction_gap
  double absoluteGap = 1e-9;   // Bonmin's allowable_gap
  double integerTolerance = 1e-9;
  int nodeLimit = 1000000;
  // Bonmin's bonmin.algorithm: "B-BB" (the nonlinear branch and bound
  // above), "B-Hyb" (outer approximation inside the branch and bound),
  // "B-OA", "B-QG", "B-iFP".
  std::string algorithm = "B-BB";
  // Bonmin's solution_limit: the search stops after this many integer
  // feasible solutions; 0 leaves it unlimited.
  int solutionLimit = 0;
};

struct Result {
  enum class Status {
    kOptimal,     // the search ended with a best solution (proven for a convex problem)
    kInfeasible,  // no solution exists
    kFeasible,    // a limit ended the search with a solution
    kNoSolution,  // a limit ended the search with none
    kUnbounded,   // the continuous relaxation is unbounded
    kError,       // Bonmin failed (an exception, a refused problem)
  };
  Status status = Status::kError;
  double value = 0.0;           // the best solution's objective
  double bound = 0.0;           // the search's lower bound
  std::vector<double> solution;
  int nodes = 0;
  double seconds = 0.0;
  std::string message;          // kError: what went wrong
};

const char* statusName(Result::Status status);

// Whether this build has Bonmin; when it does not, solve returns kError
// saying so.
bool available();

// Solves with options.algorithm (B-BB by default). Never throws: Bonmin's
// exceptions become kError.
Result solve(const Problem& problem, const Options& options = {});

}  // namespace bonmin_oracle
}  // namespace vorlan
