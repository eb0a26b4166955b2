/*
 * Solves small mixed-integer problems built from linear, product and exponential terms with
 * Bonmin, giving callers an independent answer to compare with. solve first rejects malformed
 * problems, then wraps the problem in a TMINLP whose constructor fixes the sparsity patterns, and
 * Bonmin drives the search by calling back for values and derivatives. The term helpers at the top
 * do the arithmetic for those callbacks as well as for the public value and violation checks. The
 * entry order fixed in the constructor is shared state: the structure and value callbacks both
 * depend on it. Without VORLAN_HAVE_BONMIN, available returns false and solve just reports that
 * Bonmin is absent.
 */
#include "nonlinear/oracles/BonminOracle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#ifdef VORLAN_HAVE_BONMIN
#include <BonBonminSetup.hpp>
#include <BonCbc.hpp>
#include <BonTMINLP.hpp>
#include <CoinError.hpp>
#include <IpException.hpp>
#endif

namespace vorlan {
namespace bonmin_oracle {

Term Term::linear(double c, int i) {
  Term t;
  t.kind = Kind::kLinear;
  t.coefficient = c;
  t.i = i;
  return t;
}

// The indices are stored in ascending order, so x3*x1 and x1*x3 become the same term with i = 1
// and j = 3. The Hessian code relies on this: (j, i) is then a lower-triangle entry.
Term Term::product(double c, int i, int j) {
  Term t;
  t.kind = Kind::kProduct;
  t.coefficient = c;
  t.i = std::min(i, j);
  t.j = std::max(i, j);
  return t;
}

// The term stands for c * exp(offset + sum of weight * x[index]). An index may occur more than
// once in the exponent; its weights then add up.
Term Term::exp(double c, std::vector<std::pair<int, double>> exponent, double offset) {
  Term t;
  t.kind = Kind::kExp;
  t.coefficient = c;
  t.exponent = std::move(exponent);
  t.offset = offset;
  return t;
}

namespace bonmin_oracle_detail {

// An empty exponent gives just the offset, which makes the whole term a constant.
double exponentValue(const Term& t, const double* x) {
  double a = t.offset;
  for (const auto& [index, weight] : t.exponent) a += weight * x[index];
  return a;
}

double termValue(const Term& t, const double* x) {
  switch (t.kind) {
    case Term::Kind::kLinear: return t.coefficient * x[t.i];
    case Term::Kind::kProduct: return t.coefficient * x[t.i] * x[t.j];
    case Term::Kind::kExp: return t.coefficient * std::exp(exponentValue(t, x));
  }
  // Each kind returns inside the switch, so this is reached only for a value outside the
  // enumeration.
  return 0.0;
}

double functionValue(const Function& f, const double* x) {
  double v = f.constant;
  for (const Term& t : f.terms) v += termValue(t, x);
  return v;
}

// Adds the gradient of f at x, times `scale`, into g (dense, one per decision).
void addGradient(const Function& f, const double* x, double scale, double* g) {
  // The terms are added to whatever g already holds, so the caller must clear it first. Several
  // terms may touch the same decision.
  for (const Term& t : f.terms) {
    const double c = scale * t.coefficient;
    switch (t.kind) {
      case Term::Kind::kLinear: g[t.i] += c; break;
      case Term::Kind::kProduct:
        // For a square, i equals j and both additions land on one entry, which gives the
        // derivative 2 c x. With c = 3 and x = 2 that is 6 + 6 = 12.
        g[t.i] += c * x[t.j];
        g[t.j] += c * x[t.i];
        break;
      case Term::Kind::kExp: {
        // The exponential is its own derivative, so one evaluation serves all decisions in the
        // exponent, each multiplied by its weight.
        const double e = c * std::exp(exponentValue(t, x));
        for (const auto& [index, weight] : t.exponent) g[index] += e * weight;
        break;
      }
    }
  }
}

// The lower-triangle entries (row >= column) that f's Hessian may fill.
void hessianPattern(const Function& f, std::map<std::pair<int, int>, int>& pattern) {
  // The stored 0 is a placeholder until the entries are numbered. emplace leaves an existing key
  // alone, so terms sharing an entry produce it once.
  for (const Term& t : f.terms) {
    if (t.kind == Term::Kind::kProduct) pattern.emplace(std::make_pair(t.j, t.i), 0);
    if (t.kind == Term::Kind::kExp) {
      for (const auto& a : t.exponent) {
        for (const auto& b : t.exponent) {
          // The double loop meets each pair in both orders, and this test keeps the one in the
          // lower triangle. Equal indices give the diagonal entry.
          if (a.first >= b.first) pattern.emplace(std::make_pair(a.first, b.first), 0);
        }
      }
    }
  }
}

// Adds scale times f's Hessian at x into the entries `pattern` numbers.
void addHessian(const Function& f, const double* x, double scale, const std::map<std::pair<int, int>, int>& pattern,
                double* values) {
  // Values are accumulated, so the caller clears them once and can then add several functions. The
  // pattern must have been built from the same functions, since at() throws for an entry it does
  // not hold.
  for (const Term& t : f.terms) {
    const double c = scale * t.coefficient;
    if (t.kind == Term::Kind::kProduct) {
      // d2(c x_i x_j) is c off the diagonal and 2c on it.
      values[pattern.at({t.j, t.i})] += t.i == t.j ? 2.0 * c : c;
    }
    if (t.kind == Term::Kind::kExp) {
      const double e = c * std::exp(exponentValue(t, x));
      // Repeated indices in the exponent add up, as the products do.
      for (const auto& a : t.exponent) {
        for (const auto& b : t.exponent) {
          // Of the two orders in which a pair of different indices is met, just one passes this
          // test, so the off-diagonal entry is not counted twice.
          if (a.first > b.first) values[pattern.at({a.first, b.first})] += e * a.second * b.second;
          // Here both orders count when an index is repeated. Weights 2 and 3 on one decision add
          // 4 + 6 + 6 + 9 = 25, the square of their sum 5.
          if (a.first == b.first) values[pattern.at({a.first, a.first})] += e * a.second * b.second;
        }
      }
    }
  }
}

// The sign is printed as the operator and the magnitude after it, giving text such as "1 - 2 x0*x1
// + 3 exp(0 + 1 x2)".
void printFunction(std::ostream& os, const Function& f) {
  os << f.constant;
  for (const Term& t : f.terms) {
    os << (t.coefficient < 0 ? " - " : " + ") << std::fabs(t.coefficient);
    switch (t.kind) {
      case Term::Kind::kLinear: os << " x" << t.i; break;
      case Term::Kind::kProduct:
        if (t.i == t.j) {
          os << " x" << t.i << "^2";
        } else {
          os << " x" << t.i << "*x" << t.j;
        }
        break;
      case Term::Kind::kExp:
        os << " exp(" << t.offset;
        for (const auto& [index, weight] : t.exponent) os << (weight < 0 ? " - " : " + ") << std::fabs(weight) << " x" << index;
        os << ")";
        break;
    }
  }
}

}  // namespace bonmin_oracle_detail

// The vector's length is not checked here, so x needs an entry for each decision the terms name.
double Function::value(const std::vector<double>& x) const { return bonmin_oracle_detail::functionValue(*this, x.data()); }

// The test goes by the kind of the terms, not their coefficients: a product with coefficient 0
// still counts as nonlinear. A function without terms is linear, because all_of is true on an
// empty range.
bool Function::isLinear() const {
  return std::all_of(terms.begin(), terms.end(), [](const Term& t) { return t.kind == Term::Kind::kLinear; });
}

std::ostream& operator<<(std::ostream& os, const Problem& p) {
  // Seventeen digits let the printed problem be read back to the same doubles. The stream's own
  // precision is kept and restored at the end, so later output by the caller is unaffected.
  const auto precision = os.precision(17);
  for (std::size_t i = 0; i < p.variables.size(); ++i) {
    const Variable& v = p.variables[i];
    os << "x" << i << (v.integer ? " int " : " float ") << "[" << v.lower << ", " << v.upper << "]\n";
  }
  for (const Row& r : p.rows) {
    os << r.lower << " <= ";
    bonmin_oracle_detail::printFunction(os, r.function);
    os << " <= " << r.upper << "\n";
  }
  os << "minimise ";
  bonmin_oracle_detail::printFunction(os, p.objective);
  os << "\n";
  os.precision(precision);
  return os;
}

// Returns the largest absolute violation over bounds, integrality and rows, or 0 for a feasible
// point. It is not scaled by the size of the bounds or rows.
double maxViolation(const Problem& p, const std::vector<double>& x) {
  // A point of the wrong length cannot be matched to the decisions, so it counts as infinitely
  // violated. This also covers an empty solution vector when the problem has decisions.
  if (x.size() != p.variables.size()) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const Variable& v = p.variables[i];
    // A satisfied bound gives a negative difference, or -infinity for an open side, and cannot
    // lower the running maximum, which starts at 0.
    worst = std::max({worst, v.lower - x[i], x[i] - v.upper});
    // Integrality is measured as the distance to the nearest integer: 2.75 is off by 0.25.
    if (v.integer) worst = std::max(worst, std::fabs(x[i] - std::round(x[i])));
  }
  for (const Row& r : p.rows) {
    const double value = r.function.value(x);
    worst = std::max({worst, r.lower - value, value - r.upper});
  }
  return worst;
}

const char* statusName(Result::Status status) {
  switch (status) {
    case Result::Status::kOptimal: return "optimal";
    case Result::Status::kInfeasible: return "infeasible";
    case Result::Status::kFeasible: return "feasible";
    case Result::Status::kNoSolution: return "no solution";
    case Result::Status::kUnbounded: return "unbounded";
    case Result::Status::kError: return "error";
  }
  return "?";
}

#ifdef VORLAN_HAVE_BONMIN

namespace bonmin_oracle_detail {

// The problem as Bonmin's TMINLP: dense gradients, the Jacobian's pattern
// the decisions each row's terms name, the Hessian's the union over the
// objective and the rows.
class ProblemTminlp : public Bonmin::TMINLP {
public:
  // Fixes everything about the structure up front, since the solver asks for the entry counts
  // before the entries and expects the same order at each call.
  explicit ProblemTminlp(const Problem& problem) : problem_(problem) {
    const int m = static_cast<int>(problem_.rows.size());
    for (int r = 0; r < m; ++r) {
      std::vector<int> support;
      for (const Term& t : problem_.rows[r].function.terms) {
        if (t.kind == Term::Kind::kExp) {
          for (const auto& a : t.exponent) support.push_back(a.first);
        } else {
          support.push_back(t.i);
          if (t.kind == Term::Kind::kProduct) support.push_back(t.j);
        }
      }
      // Duplicates must go. eval_jac_g writes the complete derivative into each entry, and Ipopt
      // adds entries at the same position, so a decision named twice in a row would have its
      // derivative counted twice.
      std::sort(support.begin(), support.end());
      support.erase(std::unique(support.begin(), support.end()), support.end());
      // Entries are appended row by row with columns ascending. eval_jac_g needs the entries of
      // one row to be adjacent. A row without terms adds none.
      for (const int c : support) jacobian_.emplace_back(r, c);
    }
    hessianPattern(problem_.objective, hessian_);
    for (const Row& row : problem_.rows) hessianPattern(row.function, hessian_);
    // Numbering has to wait until the objective and all rows have added their entries. Each number
    // is that entry's position in the value array, in the map's order.
    int k = 0;
    for (auto& entry : hessian_) entry.second = k++;
    nonlinear_.assign(problem_.variables.size(), false);
    // A decision counts as nonlinear as soon as one product or exponential in the objective or a
    // row names it, even if it is linear elsewhere.
    const auto mark = [this](const Function& f) {
      for (const Term& t : f.terms) {
        if (t.kind == Term::Kind::kProduct) nonlinear_[t.i] = nonlinear_[t.j] = true;
        if (t.kind == Term::Kind::kExp) {
          for (const auto& a : t.exponent) nonlinear_[a.first] = true;
        }
      }
    };
    mark(problem_.objective);
    for (const Row& row : problem_.rows) mark(row.function);
  }

  bool get_variables_types(Ipopt::Index n, VariableType* types) override {
    for (Ipopt::Index i = 0; i < n; ++i) types[i] = problem_.variables[i].integer ? INTEGER : CONTINUOUS;
    return true;
  }

  bool get_variables_linearity(Ipopt::Index n, Ipopt::TNLP::LinearityType* types) override {
    for (Ipopt::Index i = 0; i < n; ++i) types[i] = nonlinear_[i] ? Ipopt::TNLP::NON_LINEAR : Ipopt::TNLP::LINEAR;
    return true;
  }

  bool get_constraints_linearity(Ipopt::Index m, Ipopt::TNLP::LinearityType* types) override {
    for (Ipopt::Index r = 0; r < m; ++r) {
      types[r] = problem_.rows[r].function.isLinear() ? Ipopt::TNLP::LINEAR : Ipopt::TNLP::NON_LINEAR;
    }
    return true;
  }

  bool get_nlp_info(Ipopt::Index& n, Ipopt::Index& m, Ipopt::Index& nnzJacobian, Ipopt::Index& nnzHessian,
                    Ipopt::TNLP::IndexStyleEnum& style) override {
    n = static_cast<Ipopt::Index>(problem_.variables.size());
    m = static_cast<Ipopt::Index>(problem_.rows.size());
    nnzJacobian = static_cast<Ipopt::Index>(jacobian_.size());
    nnzHessian = static_cast<Ipopt::Index>(hessian_.size());
    // Indices start at 0 here, matching the positions in the problem's vectors.
    style = Ipopt::TNLP::C_STYLE;
    return true;
  }

  bool get_bounds_info(Ipopt::Index n, Ipopt::Number* xl, Ipopt::Number* xu, Ipopt::Index m, Ipopt::Number* gl,
                       Ipopt::Number* gu) override {
    for (Ipopt::Index i = 0; i < n; ++i) {
      xl[i] = finite(problem_.variables[i].lower);
      xu[i] = finite(problem_.variables[i].upper);
    }
    for (Ipopt::Index r = 0; r < m; ++r) {
      gl[r] = finite(problem_.rows[r].lower);
      gu[r] = finite(problem_.rows[r].upper);
    }
    return true;
  }

  // The middle of each box (0 where a side is open).
  bool get_starting_point(Ipopt::Index n, bool initX, Ipopt::Number* x, bool initZ, Ipopt::Number*, Ipopt::Number*,
                          Ipopt::Index, bool initLambda, Ipopt::Number*) override {
    // Only a starting point for the decisions is available, so a request for starting multipliers
    // is declined.
    if (initZ || initLambda) return false;
    if (initX) {
      for (Ipopt::Index i = 0; i < n; ++i) {
        const Variable& v = problem_.variables[i];
        // A closed box [0, 3] starts at 1.5; an integer decision need not start at an integer.
        if (std::isfinite(v.lower) && std::isfinite(v.upper)) {
          x[i] = 0.5 * (v.lower + v.upper);
        } else {
          // With an open side, the start is the point of the range closest to 0: [3, infinity)
          // gives 3 and a free decision gives 0. clamp requires lower <= upper, which checkProblem
          // has ensured before this object is built.
          x[i] = std::clamp(0.0, v.lower, v.upper);
        }
      }
    }
    return true;
  }

  bool eval_f(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Number& value) override {
    value = functionValue(problem_.objective, x);
    // Returning false tells Ipopt that the function could not be evaluated at this point, for
    // example when an exponential overflows, so it can try a shorter step.
    return std::isfinite(value);
  }

  bool eval_grad_f(Ipopt::Index n, const Ipopt::Number* x, bool, Ipopt::Number* g) override {
    // addGradient accumulates, and the array Ipopt passes in is not guaranteed to be zero.
    std::fill(g, g + n, 0.0);
    addGradient(problem_.objective, x, 1.0, g);
    return true;
  }

  bool eval_g(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Index m, Ipopt::Number* g) override {
    for (Ipopt::Index r = 0; r < m; ++r) g[r] = functionValue(problem_.rows[r].function, x);
    return true;
  }

  bool eval_jac_g(Ipopt::Index n, const Ipopt::Number* x, bool, Ipopt::Index, Ipopt::Index nnz, Ipopt::Index* rows,
                  Ipopt::Index* columns, Ipopt::Number* values) override {
    // A call with null values asks for the positions alone; x must not be read then. Later calls
    // ask for the numbers in the same order.
    if (values == nullptr) {
      for (Ipopt::Index k = 0; k < nnz; ++k) {
        rows[k] = jacobian_[k].first;
        columns[k] = jacobian_[k].second;
      }
      return true;
    }
    std::vector<double> dense(static_cast<std::size_t>(n));
    // The outer loop has no increment because the inner one advances k through the entries of row
    // r. Its first entry always belongs to r, so each round makes progress.
    for (std::size_t k = 0; k < jacobian_.size();) {
      const int r = jacobian_[k].first;
      // One dense buffer serves all rows, so it must be cleared or the previous row's derivatives
      // would leak into this one.
      std::fill(dense.begin(), dense.end(), 0.0);
      addGradient(problem_.rows[r].function, x, 1.0, dense.data());
      for (; k < jacobian_.size() && jacobian_[k].first == r; ++k) values[k] = dense[jacobian_[k].second];
    }
    return true;
  }

  bool eval_h(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Number objectiveFactor, Ipopt::Index m,
              const Ipopt::Number* lambda, bool, Ipopt::Index nnz, Ipopt::Index* rows, Ipopt::Index* columns,
              Ipopt::Number* values) override {
    if (values == nullptr) {
      for (const auto& [entry, k] : hessian_) {
        // k is the number given in the constructor, so positions and values agree whatever the
        // iteration order.
        rows[k] = entry.first;
        columns[k] = entry.second;
      }
      return true;
    }
    std::fill(values, values + nnz, 0.0);
    // Builds the Hessian of the Lagrangian: objectiveFactor times the objective's plus lambda[r]
    // times that of each row. Linear rows add nothing.
    addHessian(problem_.objective, x, objectiveFactor, hessian_, values);
    for (Ipopt::Index r = 0; r < m; ++r) addHessian(problem_.rows[r].function, x, lambda[r], hessian_, values);
    return true;
  }

  void finalize_solution(Bonmin::TMINLP::SolverReturn status, Ipopt::Index n, const Ipopt::Number* x,
                         Ipopt::Number value) override {
    finalStatus = status;
    // The point is copied because the array belongs to the caller. When there is no point, the
    // stored solution stays as it was.
    if (x != nullptr) solution.assign(x, x + n);
    finalValue = value;
  }

  const BranchingInfo* branchingInfo() const override { return nullptr; }
  const SosInfo* sosConstraints() const override { return nullptr; }

  // Starts as an error, so a run in which finalize_solution is never called cannot be mistaken for
  // a success.
  Bonmin::TMINLP::SolverReturn finalStatus = Bonmin::TMINLP::MINLP_ERROR;
  std::vector<double> solution;
  double finalValue = 0.0;

private:
  // Ipopt reads magnitudes of 1e19 and beyond as no bound.
  static double finite(double v) { return std::clamp(v, -1e20, 1e20); }

  // Held by reference, so the problem must outlive this object; solve guarantees that by using it
  // only within the call.
  const Problem& problem_;
  std::vector<std::pair<int, int>> jacobian_;  // by row, then column
  // Maps a lower-triangle (row, column) to its position in the value array.
  std::map<std::pair<int, int>, int> hessian_;
  std::vector<bool> nonlinear_;
};

// Returns an empty string when the problem can be handed over, otherwise the reason for refusing
// it. The callbacks index arrays without checks and depend on this having run.
std::string checkProblem(const Problem& p) {
  const int n = static_cast<int>(p.variables.size());
  const auto badIndex = [n](const Function& f) {
    for (const Term& t : f.terms) {
      if (t.kind == Term::Kind::kExp) {
        for (const auto& a : t.exponent) {
          if (a.first < 0 || a.first >= n) return true;
        }
      } else if (t.i < 0 || t.i >= n || (t.kind == Term::Kind::kProduct && (t.j < 0 || t.j >= n))) {
        return true;
      }
    }
    return false;
  };
  if (n == 0) return "the problem has no decision";
  for (const Variable& v : p.variables) {
    // Written as a negated <= so that a NaN bound is refused too, because every comparison with
    // NaN is false.
    if (!(v.lower <= v.upper)) return "a decision's lower bound exceeds its upper bound";
  }
  if (badIndex(p.objective)) return "the objective names a decision that does not exist";
  for (const Row& r : p.rows) {
    if (badIndex(r.function)) return "a row names a decision that does not exist";
  }
  return "";
}

}  // namespace bonmin_oracle_detail

bool available() { return true; }

Result solve(const Problem& problem, const Options& options) {
  Result result;
  const std::string refused = bonmin_oracle_detail::checkProblem(problem);
  // The solver is not started for a refused problem. The status keeps the default of Result and
  // the message carries the reason.
  if (!refused.empty()) {
    result.message = refused;
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    // The smart pointer owns the object through Ipopt's reference count, so it must not be deleted
    // by hand. It stays alive here so that its stored solution can be read after the search.
    Ipopt::SmartPtr<bonmin_oracle_detail::ProblemTminlp> tminlp = new bonmin_oracle_detail::ProblemTminlp(problem);
    Bonmin::BonminSetup setup;
    // The options registry has to exist before values can be set, and the values must be in place
    // before setup.initialize below reads them.
    setup.initializeOptionsAndJournalist();
    Ipopt::SmartPtr<Ipopt::OptionsList> o = setup.options();
    o->SetStringValue("bonmin.algorithm", options.algorithm);
    // A limit of zero or less means none was asked for, and Bonmin's own default stays in force.
    if (options.solutionLimit > 0) o->SetIntegerValue("bonmin.solution_limit", options.solutionLimit);
    o->SetNumericValue("bonmin.time_limit", options.timeLimit);
    o->SetNumericValue("bonmin.allowable_gap", options.absoluteGap);
    o->SetNumericValue("bonmin.allowable_fraction_gap", options.relativeGap);
    o->SetNumericValue("bonmin.integer_tolerance", options.integerTolerance);
    o->SetIntegerValue("bonmin.node_limit", options.nodeLimit);
    o->SetIntegerValue("bonmin.bb_log_level", 0);
    o->SetIntegerValue("bonmin.nlp_log_level", 0);
    o->SetIntegerValue("bonmin.lp_log_level", 0);
    o->SetIntegerValue("bonmin.milp_log_level", 0);
    o->SetIntegerValue("bonmin.oa_log_level", 0);
    o->SetIntegerValue("bonmin.fp_log_level", 0);
    o->SetIntegerValue("print_level", 0);
    // Suppresses Ipopt's start-up banner, which print_level alone does not silence.
    o->SetStringValue("sb", "yes");
    // Tight node solves: the optimum is compared to 1e-6 and Ipopt's
    // default tolerance (1e-8 scaled) leaves a little more than that on the
    // objective of a badly scaled exponential.
    o->SetNumericValue("tol", 1e-10);
    setup.initialize(Ipopt::GetRawPtr(tminlp));
    Bonmin::Bab bab;
    bab(setup);
    result.nodes = bab.numNodes();
    result.bound = bab.bestBound();
    switch (bab.mipStatus()) {
      case Bonmin::Bab::FeasibleOptimal: result.status = Result::Status::kOptimal; break;
      case Bonmin::Bab::ProvenInfeasible: result.status = Result::Status::kInfeasible; break;
      case Bonmin::Bab::Feasible: result.status = Result::Status::kFeasible; break;
      // Bonmin does not separate the two cases here, so kUnbounded may also stand for an
      // infeasible problem.
      case Bonmin::Bab::UnboundedOrInfeasible: result.status = Result::Status::kUnbounded; break;
      default: result.status = Result::Status::kNoSolution; break;
    }
    if (bab.bestSolution() != nullptr) {
      result.solution.assign(bab.bestSolution(), bab.bestSolution() + problem.variables.size());
      // The value is recomputed from the problem's own objective, so value and solution agree
      // exactly.
      result.value = problem.objective.value(result.solution);
    } else if (!tminlp->solution.empty() && tminlp->finalStatus == Bonmin::TMINLP::SUCCESS) {
      // Used when the search object has no best solution but the problem object received one. The
      // success status is required because finalize_solution also stores points from runs that
      // ended otherwise.
      result.solution = tminlp->solution;
      result.value = problem.objective.value(result.solution);
    }
  } catch (const Bonmin::TNLPSolver::UnsolvedError* e) {
    result.status = Result::Status::kError;
    result.message = "Ipopt failed on a node";
    // This exception is thrown as a pointer, so the handler owns it and has to free it.
    delete e;
  } catch (const CoinError& e) {
    // CoinError and IpoptException do not derive from std::exception, so each needs a handler of
    // its own to preserve its message.
    result.status = Result::Status::kError;
    result.message = e.className() + "::" + e.methodName() + ": " + e.message();
  } catch (const Ipopt::IpoptException& e) {
    result.status = Result::Status::kError;
    result.message = e.Message();
  } catch (const std::exception& e) {
    result.status = Result::Status::kError;
    result.message = e.what();
  } catch (...) {
    result.status = Result::Status::kError;
    result.message = "Bonmin threw an unknown exception";
  }
  // Reached after a caught exception as well, so failed runs also report their time.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

#else

bool available() { return false; }

// Same signature as the real solver, so callers build and link either way. They can ask available
// first or read the message.
Result solve(const Problem&, const Options&) {
  Result result;
  result.message = "this build found no Bonmin (pkg-config bonmin)";
  return result;
}

#endif

}  // namespace bonmin_oracle
}  // namespace vorlan
