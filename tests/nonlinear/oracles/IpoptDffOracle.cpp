/*
 * Lets Ipopt solve a light DFF and reports its status, objective and last point. solveWithIpopt
 * sets up a Problem around the interior-point model, fills the two sparsity patterns and hands
 * Ipopt the callbacks, with the Problem as user data. During the solve Ipopt calls back with a
 * point; the callback copies it into the model's vector type, asks the model and copies or
 * scatters the answer into Ipopt's array. The patterns must be complete before the Ipopt problem
 * is created, since their sizes fix the lengths of those arrays. Rows run equalities first, then
 * inequalities, in the patterns, the row bounds and the multipliers alike.
 */
#include "nonlinear/oracles/IpoptDffOracle.h"

#include <IpStdCInterface.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"

namespace vorlan {
namespace ipopt_dff_oracle {

namespace detail {

constexpr double kIpoptInfinity = 1e20;  // beyond Ipopt's +-1e19 limits

// Maps an infinite bound to +-1e20 and leaves smaller values alone: -inf becomes -1e20, 3.5 stays
// 3.5.
double clampInfinite(double value) { return std::clamp(value, -kIpoptInfinity, kIpoptInfinity); }

// Fixed sparsity patterns for Ipopt, which asks for them once: the
// Jacobian has an entry where a row depends on a variable, the Hessian
// every pair of variables below a node that is not linear in its operands
// (a superset of what the model can ever return, whatever the point).
struct Pattern {
  // rows[k] and cols[k] describe entry k, which is also the slot of that entry in Ipopt's values
  // array.
  std::vector<Index> rows;
  std::vector<Index> cols;
  // With width 4, (2, 1) has the key 2 * 4 + 1 = 9. Keys are distinct as long as 0 <= col < width.
  std::unordered_map<std::int64_t, std::size_t> position;  // row * n + col -> entry
  // Has to be set before the first add: the keys are built from it, and a later change would make
  // find miss what is stored.
  std::int64_t width = 0;

  void add(std::int64_t r, std::int64_t c) {
    // A repeated pair leaves the map and both vectors unchanged. For a new one, rows.size() before
    // the push is the index the entry is about to get.
    if (position.emplace(r * width + c, rows.size()).second) {
      rows.push_back(static_cast<Index>(r));
      cols.push_back(static_cast<Index>(c));
    }
  }
  // The entry of (r, c), or -1.
  std::int64_t find(std::int64_t r, std::int64_t c) const {
    const auto it = position.find(r * width + c);
    return it == position.end() ? -1 : static_cast<std::int64_t>(it->second);
  }
};

// Such a node adds no second derivatives of its own; curvature inside an operand is picked up at
// the operand's node. For x * y + z the sum is skipped and the product gives the pairs of x and y.
// A type not listed counts as nonlinear, which can enlarge the pattern but not lose an entry.
bool linearInOperands(DffNodeType type) {
  switch (type) {
    case DffNodeType::Sum:
    case DffNodeType::SSum:
    case DffNodeType::Eq:
    case DffNodeType::Leq:
    case DffNodeType::Lt:
    case DffNodeType::Geq:
    case DffNodeType::Gt:
      return true;
    default:
      return false;
  }
}

// The variables each node depends on, sorted, in the graph's variable order.
std::vector<std::vector<std::int64_t>> supports(const LightDff& dff) {
  std::vector<std::vector<std::int64_t>> support(dff.nbNodes);
  // Relies on the order placing operands before the nodes that use them, as an operand's support
  // is read here and must be finished.
  for (const std::uint64_t node : dff.order) {
    if (dff.variableOfNode[node] != kDffNone) {
      support[node] = {static_cast<std::int64_t>(dff.variableOfNode[node])};
      continue;
    }
    // The reference stays valid while other supports are read, because the outer vector is not
    // resized.
    std::vector<std::int64_t>& s = support[node];
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) {
      const std::vector<std::int64_t>& o = support[dff.operand(node, k)];
      s.insert(s.end(), o.begin(), o.end());
    }
    // Operands with {0, 2} and {0, 1} give {0, 2, 0, 1}, reduced to {0, 1, 2}. buildPatterns needs
    // the sorted order to stay in the lower triangle.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
  }
  return support;
}

void buildPatterns(const LightDff& dff, Pattern& jacobian, Pattern& hessian) {
  const auto support = supports(dff);
  jacobian.width = static_cast<std::int64_t>(dff.nbVariables);
  hessian.width = static_cast<std::int64_t>(dff.nbVariables);
  // Runs on across both lists, so the first inequality gets row nbEqualities.
  std::int64_t row = 0;
  for (const auto* list : {&dff.equalities, &dff.inequalities}) {
    for (const std::uint64_t node : *list) {
      for (const std::int64_t j : support[node]) jacobian.add(row, j);
      ++row;
    }
  }
  // Scans the nodes of objective and rows alike, because the Hessian of the Lagrangian mixes both.
  // Pairs shared by several nodes are stored once by add.
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.variableOfNode[node] != kDffNone || linearInOperands(static_cast<DffNodeType>(dff.nodeType(node)))) {
      continue;
    }
    const std::vector<std::int64_t>& s = support[node];
    for (std::size_t a = 0; a < s.size(); ++a) {
      // s is sorted, so s[b] <= s[a] and the row is never below the column: {1, 3} gives (1, 1),
      // (3, 1), (3, 3).
      for (std::size_t b = 0; b <= a; ++b) hessian.add(s[a], s[b]);  // lower triangle
    }
  }
}

// What the callbacks share.
struct Problem {
  Problem(const LightDff& graph, const NlpParameters& parameters)
      : dff(graph), solution(graph), model(makeIpmDffModel(solution, parameters, 0, {})) {}

  IpmDecisionsVector point(const Number* x) const {
    IpmDecisionsVector v(dff.nbVariables);
    for (std::size_t j = 0; j < dff.nbVariables; ++j) v[j] = x[j];
    return v;
  }
  std::size_t rowCount() const { return dff.nbEqualities + dff.nbInequalities; }

  // Sums the triplets of m into values at the pattern's entries, the
  // Hessian's mirrored into the lower triangle; false (and the reason kept)
  // for an entry outside the pattern.
  bool scatter(const SparseTripletMatrix& m, const Pattern& pattern, bool symmetric, double factor, Number* values) {
    // Adds to what values holds, so callers clear the array first and repeated triplets sum up.
    for (std::size_t k = 0; k < m.entryCount(); ++k) {
      std::int64_t r = m.rows[k];
      std::int64_t c = m.cols[k];
      // (0, 2) and (2, 0) both land on entry (2, 0); the model therefore has to give an
      // off-diagonal pair in one triangle, or it would count twice.
      if (symmetric && r < c) std::swap(r, c);
      const std::int64_t at = pattern.find(r, c);
      if (at < 0) {
        failure = "the model returned entry (" + std::to_string(r) + ", " + std::to_string(c) +
                  ") outside the sparsity pattern";
        return false;
      }
      values[at] += factor * m.values[k];
    }
    return true;
  }

  // A reference: the graph must outlive the Problem.
  const LightDff& dff;
  // Declared before model because members are initialised in declaration order and the model is
  // built from this solution.
  DffSolution solution;
  std::unique_ptr<IpmDffModel> model;
  Pattern jacobian;
  Pattern hessian;
  int iterations = 0;
  std::string failure;
};

// Valid because solveWithIpopt passes the address of its Problem as user data to IpoptSolve.
Problem& problemOf(UserDataPtr data) { return *static_cast<Problem*>(data); }

// std::isfinite is overloaded and cannot be passed to std::all_of by name; this wrapper can.
bool finite(double v) { return std::isfinite(v); }

Bool evalObjective(Index /*n*/, Number* x, Bool /*newX*/, Number* value, UserDataPtr data) {
  Problem& p = problemOf(data);
  p.model->objectiveValue(p.point(x), value);
  // FALSE tells Ipopt that the point cannot be evaluated, so that it can try a shorter step
  // instead of computing with NaN or infinity. The other evaluations answer in the same way.
  return finite(*value) ? TRUE : FALSE;
}

Bool evalGradient(Index n, Number* x, Bool /*newX*/, Number* gradient, UserDataPtr data) {
  Problem& p = problemOf(data);
  IpmDecisionsVector g(static_cast<std::uint64_t>(n));
  p.model->objectiveGradient(p.point(x), &g);
  for (Index j = 0; j < n; ++j) gradient[j] = g[static_cast<std::size_t>(j)];
  return std::all_of(gradient, gradient + n, finite) ? TRUE : FALSE;
}

Bool evalRows(Index n, Number* x, Bool /*newX*/, Index m, Number* g, UserDataPtr data) {
  Problem& p = problemOf(data);
  const auto nn = static_cast<std::uint64_t>(n);
  // Serves as a container for row values here; the first m entries, equalities then inequalities,
  // are read back.
  IpmMultipliersVector rows(p.dff.nbEqualities, p.dff.nbInequalities, nn, nn);
  p.model->constraintValues(p.point(x), &rows);
  for (Index i = 0; i < m; ++i) g[i] = rows[static_cast<std::size_t>(i)];
  return std::all_of(g, g + m, finite) ? TRUE : FALSE;
}

Bool evalJacobian(Index /*n*/, Number* x, Bool /*newX*/, Index /*m*/, Index count, Index* rows, Index* cols,
                  Number* values, UserDataPtr data) {
  Problem& p = problemOf(data);
  // Ipopt asks for the structure with values null, and later for numbers in the same entry order.
  if (values == nullptr) {
    std::copy(p.jacobian.rows.begin(), p.jacobian.rows.end(), rows);
    std::copy(p.jacobian.cols.begin(), p.jacobian.cols.end(), cols);
    return TRUE;
  }
  // scatter adds, and an entry the model does not return at this point has to read as 0.
  std::fill(values, values + count, 0.0);
  SparseTripletMatrix j;
  p.model->jacobian(p.point(x), &j);
  if (!p.scatter(j, p.jacobian, false, 1.0, values)) return FALSE;
  return std::all_of(values, values + count, finite) ? TRUE : FALSE;
}

// Ipopt asks for factor * Hess f + sum lambda_i Hess c_i; the model gives
// Hess f + sum y_i Hess c_i. With factor 1 that is one call; otherwise the
// objective's part H(x, 0) is rescaled: factor H(x, 0) + (H(x, lambda) - H(x, 0)).
Bool evalHessian(Index /*n*/, Number* x, Bool /*newX*/, Number factor, Index m, Number* lambda, Bool /*newLambda*/,
                 Index count, Index* rows, Index* cols, Number* values, UserDataPtr data) {
  Problem& p = problemOf(data);
  if (values == nullptr) {
    std::copy(p.hessian.rows.begin(), p.hessian.rows.end(), rows);
    std::copy(p.hessian.cols.begin(), p.hessian.cols.end(), cols);
    return TRUE;
  }
  std::fill(values, values + count, 0.0);
  const IpmDecisionsVector point = p.point(x);
  const std::uint64_t n = p.dff.nbVariables;
  IpmMultipliersVector y(p.dff.nbEqualities, p.dff.nbInequalities, n, n);
  for (Index i = 0; i < m; ++i) y[static_cast<std::size_t>(i)] = lambda[i];
  SparseTripletMatrix h;
  p.model->lagrangianHessian(point, y, &h);
  if (!p.scatter(h, p.hessian, true, 1.0, values)) return FALSE;
  // With factor 0.25, an objective part of 8 and a constraint part of 3, the first pass leaves 11;
  // this one adds -0.75 * 8 = -6, giving 5 = 0.25 * 8 + 3.
  if (factor != 1.0) {
    const IpmMultipliersVector zero(p.dff.nbEqualities, p.dff.nbInequalities, n, n);
    p.model->lagrangianHessian(point, zero, &h);
    if (!p.scatter(h, p.hessian, true, factor - 1.0, values)) return FALSE;
  }
  return std::all_of(values, values + count, finite) ? TRUE : FALSE;
}

Bool countIteration(Index /*mode*/, Index iteration, Number, Number, Number, Number, Number, Number, Number, Number,
                    Index, UserDataPtr data) {
  // Overwritten at each call, so the last iteration number remains. Returning FALSE would stop the
  // solve.
  problemOf(data).iterations = iteration;
  return TRUE;
}

// The C interface takes non-const char pointers, hence the local mutable copies of key and value.
void setString(IpoptProblem problem, const char* key, const char* value) {
  std::string k = key;
  std::string v = value;
  AddIpoptStrOption(problem, k.data(), v.data());
}

void setNumber(IpoptProblem problem, const char* key, double value) {
  std::string k = key;
  AddIpoptNumOption(problem, k.data(), value);
}

void setInteger(IpoptProblem problem, const char* key, int value) {
  std::string k = key;
  AddIpoptIntOption(problem, k.data(), value);
}

IpoptDffStatus statusOf(ApplicationReturnStatus status) {
  switch (status) {
    case Solve_Succeeded: return IpoptDffStatus::Optimal;
    case Infeasible_Problem_Detected: return IpoptDffStatus::Infeasible;
    case Diverging_Iterates: return IpoptDffStatus::Unbounded;
    // Includes the iteration limit and a point that meets just Ipopt's looser acceptable
    // tolerance.
    default: return IpoptDffStatus::Other;
  }
}

}  // namespace detail

const char* ipoptDffStatusName(IpoptDffStatus status) noexcept {
  switch (status) {
    case IpoptDffStatus::Optimal: return "Optimal";
    case IpoptDffStatus::Infeasible: return "Infeasible";
    case IpoptDffStatus::Unbounded: return "Unbounded";
    case IpoptDffStatus::Other: return "Other";
  }
  // Reached for a value that is none of the enumerators.
  return "Other";
}

IpoptDffResult solveWithIpopt(const LightDff& dff, std::span<const double> start, const IpoptDffOptions& options) {
  const std::size_t n = dff.nbVariables;
  if (start.size() != n) {
    throw std::invalid_argument("The starting point has " + std::to_string(start.size()) + " values; the graph has " +
                                std::to_string(n) + " variables.");
  }
  IpoptDffResult result;
  const NlpParameters parameters;
  detail::Problem problem(dff, parameters);
  // The result keeps its default status, Other, with the reason in detail.
  if (problem.model == nullptr) {
    result.detail = "no interior-point model of the graph";
    return result;
  }
  detail::buildPatterns(dff, problem.jacobian, problem.hessian);
  const std::size_t m = problem.rowCount();
  std::vector<double> lower(n), upper(n), rowLower(m, 0.0), rowUpper(m, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    // The graph stores bounds by node; variables[j] is the node of variable j.
    lower[j] = detail::clampInfinite(dff.lower[dff.variables[j]]);
    upper[j] = detail::clampInfinite(dff.upper[dff.variables[j]]);
  }
  // Equality rows keep [0, 0]. With 2 equalities and 3 inequalities, rows 2 to 4 become [-1e20,
  // 0].
  for (std::size_t i = dff.nbEqualities; i < m; ++i) rowLower[i] = -detail::kIpoptInfinity;
  // The 0 after the entry counts selects zero-based indices. The interface expects the rows
  // callback before the gradient callback.
  IpoptProblem ipopt = CreateIpoptProblem(
      static_cast<Index>(n), lower.data(), upper.data(), static_cast<Index>(m), rowLower.data(), rowUpper.data(),
      static_cast<Index>(problem.jacobian.rows.size()), static_cast<Index>(problem.hessian.rows.size()), 0,
      detail::evalObjective, detail::evalRows, detail::evalGradient, detail::evalJacobian, detail::evalHessian);
  if (ipopt == nullptr) {
    result.detail = "CreateIpoptProblem failed";
    return result;
  }
  detail::setString(ipopt, "sb", "yes");  // no banner
  detail::setInteger(ipopt, "print_level", 0);
  detail::setNumber(ipopt, "tol", options.tolerance);
  // Ipopt relaxes every bound by 1e-8 relative unless told not to; the
  // oracle answers for the bounds as stated.
  detail::setNumber(ipopt, "bound_relax_factor", 0.0);
  detail::setInteger(ipopt, "max_iter", options.maxIterations);
  if (options.adaptiveBarrier) detail::setString(ipopt, "mu_strategy", "adaptive");
  SetIntermediateCallback(ipopt, detail::countIteration);

  // Start on entry, Ipopt's last point on return.
  std::vector<double> x(start.begin(), start.end());
  double objective = 0.0;
  const ApplicationReturnStatus status =
      IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &problem);
  FreeIpoptProblem(ipopt);
  result.status = detail::statusOf(status);
  result.ipoptStatus = static_cast<int>(status);
  result.detail = "Ipopt status " + std::to_string(result.ipoptStatus);
  // Tells an entry outside the pattern from an ordinary evaluation error, which the status code
  // alone would not.
  if (!problem.failure.empty()) result.detail += ": " + problem.failure;
  result.iterations = problem.iterations;
  // Undoes the model's sign: for a maximum of 7 with sign -1, Ipopt reports -7 and the result
  // holds 7.
  result.objective = problem.model->machinery().objectiveSign() * objective;
  result.x = std::move(x);
  return result;
}

}  // namespace ipopt_dff_oracle
}  // namespace vorlan
