// The linear DFF models.
//
// The safe dual bound sums in round-to-nearest with compensation (a running
// sum and its error term), so the bound loses no more than a few units in
// the last place however many terms it adds.
#include "nonlinear/models/LpMipDffModels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverException.h"
#include "core/ExactFold.h"
#include "core/NearPoint.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/models/LibraryRowScale.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Smallest margin, relative to the constant part, by which the dual ray's
// minimum must be positive to prove infeasibility.
constexpr double kProofMargin = 2.23e-16;
// Relative size of a reduced cost below which it counts as rounding noise
// of the library's duals.
constexpr double kReducedCostNoise = 1e-9;

using mipsolver::BasisStatus;
using mipsolver::BoundKind;
using mipsolver::MipSolver;
using mipsolver::MipSolverException;

// Neumaier's compensated sum.
class CompensatedSum {
public:
  void add(double x) noexcept {
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x)) {
      error_ += (sum_ - t) + x;
    } else {
      error_ += (x - t) + sum_;
    }
    sum_ = t;
  }
  double value() const noexcept { return sum_ + error_; }

private:
  double sum_ = 0.0;
  double error_ = 0.0;
};

// Writes 0 into every variable, evaluates, sweeps the objective's gradient
// and refreshes the forms there; every cache is emptied first so that the
// work is done whatever was evaluated before.
void loadOriginOf(DffModelMachinery& core) {
  const std::vector<double> origin(core.nbVariables(), 0.0);
  core.valuesCache.clear();
  core.gradientCache.clear();
  core.secondOrderCache.clear();
  core.computeGradient(origin.data());
  core.quadratizator.releaseOutputForms();
  core.refreshSecondOrder(origin.data());
}

// The objective's coefficients (times its sign) from its form at the
// origin: the reverse sweep gives none for integer variables.
std::vector<double> objectiveCoefficients(const DffModelMachinery& core) {
  std::vector<double> c(core.nbVariables(), 0.0);
  if (!core.hasObjective() || core.quadratizator.objectiveForm == nullptr) return c;
  const double sign = core.objectiveSign();
  for (const auto& t : core.quadratizator.objectiveForm->linearTerms) c[t.variable] += sign * t.coefficient;
  return c;
}

// The row's coefficients (summed per variable), times sign.
struct CoefficientScratch {
  explicit CoefficientScratch(std::size_t n) : sums(n, 0.0), marked(n, 0) {}
  std::vector<double> sums;
  std::vector<std::uint8_t> marked;
  std::vector<std::uint64_t> touched;
};

template <class Visit>
void forEachCoefficient(const QuadraticExpression& form, double sign, CoefficientScratch& s, const Visit& visit) {
  for (const auto& t : form.linearTerms) {
    if (s.marked[t.variable] == 0) {
      s.marked[t.variable] = 1;
      s.touched.push_back(t.variable);
    }
    s.sums[t.variable] += sign * t.coefficient;
  }
  for (std::uint64_t j : s.touched) {
    visit(j, s.sums[j]);
    s.sums[j] = 0.0;
    s.marked[j] = 0;
  }
  s.touched.clear();
}

// Columns, rows, objective and coefficients of a linear graph, read at the
// origin. Each row goes to the library divided by its exact power of two
// (libraryRowScale), as every row the library solves: unscaled, a row of
// coefficients of 1e12 meets the library's absolute tolerances in its
// presolve, which then fixes or bounds columns the row does not bound and
// ends "optimal" at a worse vertex. `rowScales` receives each row's factor
// (the library holds s times the row), by which the row values the library
// reports are divided and its duals multiplied back.
//
// The build polls `poll` (when set) every kBuildPollEntries coefficients and
// throws MipSolverException(kInterrupted) once it answers true: the 12,000
// rows of 1.6 million entries of a large LP take most of a second to load,
// and a stop must end the solve within one.
// The continuous columns' bounds of `lower` and `upper` narrowed to what the
// exact rows imply over the others' bounds, a few passes over the rows. The
// graph's bounds come out of a presolve that drew them from the rows
// widened by their comparisons' windows: in the model `-2e9 y1 <= 0` with
// y1 in [-3, 3], y1's lower bound is -2e-15. The library, for which that
// row's excess of 2e-15 times 2^31 is far below its tolerance, leaves y1 at
// -2e-15, which the model's check rejects (the row is over its side by 4e-6
// in the model's units, its window 2e-6 there). Narrowed, y1's bound is 0,
// the vertex the exact rows have. Every narrowed bound is the quotient the
// row implies where the row holds at it in doubles (what it cuts off of the
// exact rows is the quotient's last rounding), else that quotient loosened
// by the rounding of the row's sums; a bound that would cross the other is
// left alone.
// Integer columns keep theirs (their fixing follows the build).
void narrowToExactRows(DffModelMachinery& core, std::vector<double>& lower, std::vector<double>& upper,
                       const std::function<void(std::size_t)>& polled) {
  const LightDff& d = core.dff();
  const auto n = static_cast<std::size_t>(d.nbVariables);
  const auto mE = static_cast<std::size_t>(d.nbEqualities);
  const auto mI = static_cast<std::size_t>(d.nbInequalities);
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  constexpr int kPasses = 4;
  CoefficientScratch scratch(n);
  std::vector<std::pair<std::size_t, double>> terms;
  // Narrows from sum a_j x_j <= r; true when a bound moved.
  const auto narrowFrom = [&](double r) {
    CompensatedSum least;
    double magnitude = 0.0;
    std::size_t infinite = 0;
    std::size_t infiniteColumn = n;
    for (const auto& [j, a] : terms) {
      const double b = a > 0.0 ? lower[j] : upper[j];
      if (!std::isfinite(b)) {
        ++infinite;
        infiniteColumn = j;
        continue;
      }
      least.add(a * b);
      magnitude += std::fabs(a * b);
    }
    if (infinite > 1 || !std::isfinite(magnitude)) return false;
    bool moved = false;
    for (const auto& [j, a] : terms) {
      if (d.isInteger[d.variables[j]]) continue;
      if (infinite == 1 && j != infiniteColumn) continue;
      const double own = infinite == 1 ? 0.0 : a * (a > 0.0 ? lower[j] : upper[j]);
      const double others = least.value() - own;
      // The quotient itself where the row holds at it in doubles: loosened
      // by the rounding of the sums, the vertex of `3 x` over `x >= 0.1`
      // left its constant for 0.1 less 4 ulps, and the one of
      // `4e8 y0 + 4e8 y1 <= 0` with y0 >= -3 put y1 past 3 by 8e-15, over
      // the row by 3e-6, beyond the model's window of 2e-6 there.
      const double quotient = (r - others) / a;
      double loose = quotient;
      if (!std::isfinite(quotient)) continue;
      if (!(a * quotient + others <= r)) {
        const double slack = 8.0 * kEps * std::max(0.0, magnitude - std::fabs(own));
        const double limit = (r - others + slack) / a;
        if (!std::isfinite(limit)) continue;
        loose = limit + (a > 0.0 ? 4.0 : -4.0) * kEps * std::fabs(limit);
      }
      if (a > 0.0 && loose < upper[j] && loose >= lower[j]) {
        upper[j] = loose;
        moved = true;
      } else if (a < 0.0 && loose > lower[j] && loose <= upper[j]) {
        lower[j] = loose;
        moved = true;
      }
    }
    return moved;
  };
  const auto row = [&](const QuadraticExpression& form, double sign, double c, bool equality) {
    terms.clear();
    forEachCoefficient(form, sign, scratch, [&](std::uint64_t j, double a) {
      if (a != 0.0) terms.emplace_back(static_cast<std::size_t>(j), a);
    });
    polled(terms.size() + 1);
    bool moved = narrowFrom(-c);
    if (equality) {
      for (auto& term : terms) term.second = -term.second;
      moved = narrowFrom(c) || moved;
    }
    return moved;
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < mE; ++i) {
      moved = row(*core.quadratizator.equalityForms[i], 1.0, core.equalityValue(i), true) || moved;
    }
    for (std::size_t k = 0; k < mI; ++k) {
      moved = row(*core.quadratizator.inequalityForms[k], core.inequalitySign(k), core.inequalityValue(k), false) || moved;
    }
    if (!moved) return;
  }
}

void buildInto(DffModelMachinery& core, MipSolver& facade, bool withIntegrality, std::vector<double>& rowScales,
               const BuildPoll& poll, bool exactRowBounds = false, std::vector<double>* givenLower = nullptr,
               std::vector<double>* givenUpper = nullptr) {
  const LightDff& d = core.dff();
  std::size_t sincePoll = 0;
  const auto polled = [&](std::size_t entries) {
    sincePoll += entries;
    if (!poll || sincePoll < kBuildPollEntries) return;
    sincePoll = 0;
    if (poll()) throw mipsolver::MipSolverException(mipsolver::MipSolverException::kInterrupted);
  };
  const auto n = static_cast<std::int32_t>(d.nbVariables);
  const auto mE = static_cast<std::int32_t>(d.nbEqualities);
  const auto mI = static_cast<std::int32_t>(d.nbInequalities);
  loadOriginOf(core);
  polled(kBuildPollEntries);
  std::vector<double> columnLower = core.lower;
  std::vector<double> columnUpper = core.upper;
  if (exactRowBounds) narrowToExactRows(core, columnLower, columnUpper, polled);
  if (givenLower != nullptr) *givenLower = columnLower;
  if (givenUpper != nullptr) *givenUpper = columnUpper;
  facade.addVariables(n);
  facade.addConstraints(mE + mI);
  for (std::int32_t j = 0; j < n; ++j) {
    polled(1);
    const auto jj = static_cast<std::size_t>(j);
    const bool integer = withIntegrality && d.isInteger[d.variables[jj]];
    facade.setVariableIntegrality(j, integer ? mipsolver::Integrality::Integer : mipsolver::Integrality::Continuous);
    const double lo = columnLower[jj];
    const double hi = columnUpper[jj];
    const bool hasLower = lo != -kInf;  // a NaN bound counts as given
    const bool hasUpper = hi != kInf;
    if (hasLower && hasUpper) {
      facade.setVariableKind(j, BoundKind::Ranged);
      facade.setVariableLower(j, lo);
      facade.setVariableUpper(j, hi);
    } else if (hasLower) {
      facade.setVariableKind(j, BoundKind::Lower);
      facade.setVariableLower(j, lo);
    } else if (hasUpper) {
      facade.setVariableKind(j, BoundKind::Upper);
      facade.setVariableUpper(j, hi);
    } else {
      facade.setVariableKind(j, BoundKind::Free);
    }
  }
  facade.setMaximize(false);

  facade.setObjectiveOffset(core.objectiveValue());
  const std::vector<double> cost = objectiveCoefficients(core);
  for (std::int32_t j = 0; j < n; ++j) facade.setObjectiveCoefficient(j, cost[static_cast<std::size_t>(j)]);

  CoefficientScratch scratch(static_cast<std::size_t>(n));
  rowScales.assign(static_cast<std::size_t>(mE + mI), 1.0);
  std::vector<std::pair<std::int32_t, double>> terms;
  std::vector<double> coefficients;
  // Row `row`: constant c, the terms of `form` times sign, all times the
  // row's scale.
  const auto loadRow = [&](std::int32_t row, const QuadraticExpression& form, double sign, double c) {
    terms.clear();
    coefficients.clear();
    forEachCoefficient(form, sign, scratch, [&](std::uint64_t j, double a) {
      terms.emplace_back(static_cast<std::int32_t>(j), a);
      coefficients.push_back(a);
    });
    const double s = libraryRowScale(coefficients, c);
    rowScales[static_cast<std::size_t>(row)] = s;
    if (row < mE) {
      facade.setConstraintKind(row, BoundKind::Fixed);
      facade.setConstraintLower(row, -c * s);
    } else {
      facade.setConstraintKind(row, BoundKind::Upper);
    }
    facade.setConstraintUpper(row, -c * s);
    for (const auto& [j, a] : terms) facade.setCoefficient(row, j, a * s);
    polled(terms.size() + 1);
  };
  for (std::int32_t i = 0; i < mE; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    loadRow(i, *core.quadratizator.equalityForms[ii], 1.0, core.equalityValue(ii));
  }
  for (std::int32_t k = 0; k < mI; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    loadRow(mE + k, *core.quadratizator.inequalityForms[kk], core.inequalitySign(kk), core.inequalityValue(kk));
  }
}

// The factor by which row i went to the library (1 before a build).
double rowScaleOf(const std::vector<double>& rowScales, std::size_t i) noexcept {
  return i < rowScales.size() ? rowScales[i] : 1.0;
}

double objectiveAt(DffModelMachinery& core, const double* x) {
  core.valuesCache.clear();
  core.setPoint(x);
  return core.objectiveValue();
}

std::int64_t graphSize(const DffModelMachinery& core) {
  return static_cast<std::int64_t>(core.dff().nbNodes + core.dff().operands.size());
}

}  // namespace

std::uint16_t solverStatusOfFacade(std::uint8_t facadeStatus) noexcept {
  switch (facadeStatus) {
    case 1:
      return kSolverStatusOptimal;
    case 2:
    case 3:
    case 6:
      return kSolverStatusStopped;
    case 4:
    case 7:
      return kSolverStatusInconsistent;
    default:
      return kSolverStatusFail;
  }
}

double clampIntoBounds(double x, double lower, double upper) noexcept {
  if (std::isnan(x)) return x;
  if (x > upper) x = upper;
  if (x < lower) x = lower;
  return x;
}

double roundIntegerValue(double x) noexcept {
  constexpr double kLowest = -9223372036854775808.0;  // -2^63
  const double shifted = x + 0.5;
  if (std::isnan(shifted)) return kLowest;
  const double f = std::floor(shifted + 1e-6);
  if (!(f >= kLowest && f < -kLowest)) return kLowest;
  return static_cast<double>(static_cast<std::int64_t>(f));
}

// ---- MIPDffModel ------------------------------------------------------

MIPDffModel::MIPDffModel(DffSolution& solution, const NlpParameters& parameters) : core_(solution, parameters) {
  core_.evaluator.ownerFlag = 0;
  core_.quadratizator.quadratize();
  core_.fillBounds();
}

std::int64_t MIPDffModel::size() const { return graphSize(core_); }
std::int32_t MIPDffModel::nbVariables() const { return static_cast<std::int32_t>(core_.dff().nbVariables); }
std::int32_t MIPDffModel::nbEqualities() const { return static_cast<std::int32_t>(core_.dff().nbEqualities); }
std::int32_t MIPDffModel::nbInequalities() const { return static_cast<std::int32_t>(core_.dff().nbInequalities); }
std::int64_t MIPDffModel::constraintSize() const {
  return static_cast<std::int64_t>(core_.quadratizator.maxConstraintVariables);
}

void MIPDffModel::build(MipSolver& facade) {
  buildInto(core_, facade, true, rowScales_, buildPoll_, exactRowBounds_);
}

double MIPDffModel::objectiveValue(const std::vector<double>& values) { return objectiveAt(core_, values.data()); }

void MIPDffModel::readSolution(MipSolver& facade, SolverSolution& solution) {
  const std::uint16_t status = solverStatusOfFacade(static_cast<std::uint8_t>(facade.getStatus()));
  const LightDff& d = core_.dff();
  const std::size_t n = core_.nbVariables();
  solution.values.resize(n, 0.0);
  const auto finish = [&](std::size_t j, double x) {
    x = clampIntoBounds(x, core_.lower[j], core_.upper[j]);
    if (d.isInteger[d.variables[j]]) x = roundIntegerValue(x);
    solution.values[j] = x;
  };
  try {
    for (std::size_t j = 0; j < n; ++j) finish(j, facade.getVariableValue(static_cast<std::int32_t>(j)));
  } catch (const MipSolverException&) {
    for (std::size_t j = 0; j < n; ++j) finish(j, solution.values[j]);
  }
  solution.status = status;
  if (status == kSolverStatusOptimal) solution.objective = objectiveValue(solution.values);
  if (status == kSolverStatusInconsistent) solution.dualBound = kInf;
}

// ---- LPDffModel -------------------------------------------------------

LPDffModel::LPDffModel(DffSolution& solution, const NlpParameters& parameters)
    : core_(solution, parameters),
      trustMipsolverInconsistencies_(parameters.lpDffTrustMipsolverInconsistencies) {
  core_.evaluator.ownerFlag = 0;
  core_.quadratizator.quadratize();
  core_.fillBounds();
}

std::int64_t LPDffModel::size() const { return graphSize(core_); }
std::int32_t LPDffModel::nbVariables() const { return static_cast<std::int32_t>(core_.dff().nbVariables); }
std::int32_t LPDffModel::nbEqualities() const { return static_cast<std::int32_t>(core_.dff().nbEqualities); }
std::int32_t LPDffModel::nbInequalities() const { return static_cast<std::int32_t>(core_.dff().nbInequalities); }
std::int64_t LPDffModel::constraintSize() const {
  return static_cast<std::int64_t>(core_.quadratizator.maxConstraintVariables);
}

void LPDffModel::build(MipSolver& facade) {
  buildInto(core_, facade, false, rowScales_, buildPoll_, exactRowBounds_, &columnLower_, &columnUpper_);
}

void LPDffModel::loadOrigin() { loadOriginOf(core_); }

double LPDffModel::objectiveValue(const SolverSolution& solution) {
  return objectiveAt(core_, solution.values.data());
}

void LPDffModel::setStart(const SolverSolution& solution, MipSolver& facade) {
  const auto status = [](const std::vector<std::uint8_t>& statuses, std::size_t i) {
    return static_cast<BasisStatus>(i < statuses.size() ? statuses[i] : kSolverDefaultBasisStatus);
  };
  for (std::size_t j = 0; j < core_.nbVariables() && j < solution.values.size(); ++j) {
    facade.setVariableStart(static_cast<std::int32_t>(j), solution.values[j], status(solution.variableStatus, j));
  }
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  for (std::size_t i = 0; i < rows && i < solution.rowValues.size(); ++i) {
    facade.setConstraintStart(static_cast<std::int32_t>(i), solution.rowValues[i] * rowScaleOf(rowScales_, i),
                              status(solution.rowStatus, i));
  }
}

void LPDffModel::readSolution(MipSolver& facade, SolverSolution& solution) {
  std::uint16_t status = solverStatusOfFacade(static_cast<std::uint8_t>(facade.getStatus()));
  const std::size_t n = core_.nbVariables();
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  solution.values.resize(n, 0.0);
  solution.rowValues.resize(rows, 0.0);
  const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  try {
    for (std::size_t j = 0; j < n; ++j) {
      const auto col = static_cast<std::int32_t>(j);
      solution.values[j] = clampIntoBounds(facade.getVariableValue(col), core_.lower[j], core_.upper[j]);
      if (j < solution.variableStatus.size()) {
        solution.variableStatus[j] = static_cast<std::uint8_t>(facade.getVariableBasisStatus(col));
      }
    }
    for (std::size_t i = 0; i < rows; ++i) {
      const auto row = static_cast<std::int32_t>(i);
      if (i < solution.rowStatus.size()) {
        solution.rowStatus[i] = static_cast<std::uint8_t>(facade.getConstraintBasisStatus(row));
      }
      solution.rowValues[i] = finite(facade.getConstraintValue(row) / rowScaleOf(rowScales_, i));
    }
  } catch (const MipSolverException&) {
    for (std::size_t j = 0; j < n; ++j) {
      solution.values[j] = clampIntoBounds(solution.values[j], core_.lower[j], core_.upper[j]);
    }
    for (double& v : solution.rowValues) v = finite(v);
  }
  solution.objective = objectiveValue(solution);
  // The duals of the cut rows go to the record's extra values.
  const double bound = dualBound(facade, &solution.equalityDuals, &solution.inequalityDuals, &solution.extraValues,
                                 status == kSolverStatusInconsistent);
  solution.dualBound = bound;
  if (bound == kInf) {
    status = kSolverStatusInconsistent;
  } else if (status == kSolverStatusInconsistent && !core_.params->trustMipsolverInconsistencies) {
    status = kSolverStatusFail;
  }
  solution.status = status;
}

double LPDffModel::rowReach(std::size_t i) const noexcept {
  if (!toleranceWindows_) return 0.0;
  // The facade's rows: the equalities first, then the inequalities, in the
  // graph's order.
  const LightDff& d = core_.dff();
  const std::size_t mE = d.equalities.size();
  return comparisonReach(d, i < mE ? d.equalities[i] : d.inequalities[i - mE]);
}

bool LPDffModel::meetsExactRows(const std::vector<double>& columns) {
  const LightDff& d = core_.dff();
  const std::size_t n = core_.nbVariables();
  if (columns.size() != n) return false;
  // The rows' constants are the graph's values at the origin, as build and
  // dualBound read them.
  loadOrigin();
  // Below this a product's rounding error may itself round (the doubles'
  // subnormal range): the sum is not exact.
  constexpr double kSmallestExactProduct = 0x1p-969;
  std::vector<double> parts;
  // The sign of the exact value of sign * form + constant at `columns`;
  // none when undecided.
  const auto rowSign = [&](const QuadraticExpression& form, double sign, double constant) -> std::optional<int> {
    if (std::any_of(form.quadraticTerms.begin(), form.quadraticTerms.end(),
                    [](const QuadraticExpression::QuadraticTerm& q) { return q.coefficient != 0.0; })) {
      return std::nullopt;
    }
    ExactFold fold(parts);
    fold.add(constant);
    for (const auto& term : form.linearTerms) {
      if (term.variable >= n) return std::nullopt;
      const double a = sign * term.coefficient;
      const double x = columns[term.variable];
      const double product = a * x;
      if (a != 0.0 && x != 0.0 && !(std::fabs(product) >= kSmallestExactProduct)) return std::nullopt;
      fold.add(product);
      if (std::isfinite(product)) fold.add(std::fma(a, x, -product));
    }
    if (!fold.exact()) return std::nullopt;
    return fold.sign();
  };
  for (std::size_t i = 0; i < d.nbEqualities; ++i) {
    const std::optional<int> s = rowSign(*core_.quadratizator.equalityForms[i], 1.0, core_.equalityValue(i));
    if (!s || *s != 0) return false;
  }
  for (std::size_t k = 0; k < d.nbInequalities; ++k) {
    const std::optional<int> s =
        rowSign(*core_.quadratizator.inequalityForms[k], core_.inequalitySign(k), core_.inequalityValue(k));
    const int type = d.nodeType(d.inequalities[k]);
    const bool strict = type == dffCode(DffNodeType::Lt) || type == dffCode(DffNodeType::Gt);
    if (!s || *s > 0 || (strict && *s == 0)) return false;
  }
  return true;
}

std::optional<double> LPDffModel::exactRowsPointShift(const std::vector<double>& columns, std::size_t largestBasis,
                                                      const std::function<bool()>& stop) {
  const LightDff& d = core_.dff();
  const std::size_t n = core_.nbVariables();
  if (columns.size() != n) return std::nullopt;
  loadOrigin();
  std::vector<NearRow> rows;
  rows.reserve(d.nbEqualities + d.nbInequalities);
  // sign * form + constant, compared with 0.
  const auto add = [&](const QuadraticExpression& form, double sign, double constant, NearRow::Kind kind) {
    if (std::any_of(form.quadraticTerms.begin(), form.quadraticTerms.end(),
                    [](const QuadraticExpression::QuadraticTerm& q) { return q.coefficient != 0.0; })) {
      return false;
    }
    NearRow row;
    row.kind = kind;
    if (!std::isfinite(constant)) return false;
    if (constant != 0.0) row.constant.push_back(constant);
    for (const auto& term : form.linearTerms) {
      if (term.variable >= n) return false;
      if (term.coefficient != 0.0) row.terms.emplace_back(static_cast<std::uint32_t>(term.variable), sign * term.coefficient);
    }
    rows.push_back(std::move(row));
    return true;
  };
  for (std::size_t i = 0; i < d.nbEqualities; ++i) {
    if (!add(*core_.quadratizator.equalityForms[i], 1.0, core_.equalityValue(i), NearRow::Kind::Equal)) {
      return std::nullopt;
    }
  }
  for (std::size_t k = 0; k < d.nbInequalities; ++k) {
    const int type = d.nodeType(d.inequalities[k]);
    const bool strict = type == dffCode(DffNodeType::Lt) || type == dffCode(DffNodeType::Gt);
    if (!add(*core_.quadratizator.inequalityForms[k], core_.inequalitySign(k), core_.inequalityValue(k),
             strict ? NearRow::Kind::Below : NearRow::Kind::AtMost)) {
      return std::nullopt;
    }
  }
  const std::optional<NearPoint> point = nearPointOf(rows, columns, core_.lower, core_.upper, largestBasis, stop);
  if (!point) return std::nullopt;
  // The objective moves by at most the shift times each moved column's
  // cost, with room for the sum's rounding.
  const std::vector<double> cost = objectiveCoefficients(core_);
  long double total = 0.0L;
  for (const std::uint32_t column : point->moved) {
    if (column >= cost.size() || !std::isfinite(cost[column])) return std::nullopt;
    total += std::fabs(static_cast<long double>(cost[column]));
  }
  const double shift = static_cast<double>(total * point->shift * (1.0L + 1e-12L));
  if (!std::isfinite(shift)) return std::nullopt;
  return shift;
}

double LPDffModel::dualBound(MipSolver& facade, std::vector<double>* equalityDuals,
                             std::vector<double>* inequalityDuals, std::vector<double>*, bool afterInfeasible) {
  if (afterInfeasible) ++core_.params->mipInconsistencies;
  const LightDff& d = core_.dff();
  // While trusted, the library's verdict is taken as it is: an infeasible
  // run proves infeasibility, an optimal one gives its objective, less what
  // its duals let the rows' tolerance windows add. A run stopped early gives
  // no bound: its objective may even be infinite. The objective still rests
  // on the library's own tolerances (a presolve that closed the LP at a
  // worse vertex, on rows it misjudged); the Lagrangian of the same duals
  // over the box holds whatever vertex they come from, and the lower of the
  // two stands where it is finite.
  // With the windows on, the library's verdict of infeasibility is one of
  // the exact rows only, which a rounding of their folded constants may
  // leave without a point where the model accepts many: -405621828.3 (x0 +
  // x1) == -2028109141.6876066 at the fixed x0 = 3, x1 = 2 came out of the
  // presolve as the row 0 <= -2^-22, which CLP called infeasible, and
  // INCONSISTENT stood for a model whose optimum -4 is feasible. Only the
  // ray proof, which leaves every row its window, decides it there.
  std::optional<double> trusted;
  if (trustMipsolverInconsistencies_ && !(afterInfeasible && toleranceWindows_)) {
    if (afterInfeasible) return kInf;
    const bool optimal = facade.getStatus() == mipsolver::SolveStatus::Optimal;
    const double value = optimal && facade.hasObjectiveValue() ? facade.getObjectiveValue() : -kInf;
    if (!std::isfinite(value)) return -kInf;
    CompensatedSum widened;
    widened.add(value);
    const std::size_t rows = static_cast<std::size_t>(d.nbEqualities + d.nbInequalities);
    for (std::size_t i = 0; toleranceWindows_ && i < rows; ++i) {
      double dual = 0.0;
      try {
        dual = facade.getConstraintDual(static_cast<std::int32_t>(i)) * rowScaleOf(rowScales_, i);
      } catch (const MipSolverException&) {
        return -kInf;
      }
      const double margin = rowReach(i);
      if (dual == 0.0 || margin == 0.0) continue;
      if (!std::isfinite(dual * margin)) return -kInf;
      widened.add(-std::fabs(dual) * margin);
    }
    const double bound = widened.value();
    if (!std::isfinite(bound)) return -kInf;
    trusted = bound;
    // The caller's dual vectors stay as a trusted run leaves them.
    equalityDuals = nullptr;
    inequalityDuals = nullptr;
  }
  // Where the Lagrangian gives no bound, the trusted verdict stands alone.
  const auto unbounded = [&]() { return trusted ? *trusted : -kInf; };
  const std::size_t n = core_.nbVariables();
  const std::size_t mE = static_cast<std::size_t>(d.nbEqualities);
  const std::size_t mI = static_cast<std::size_t>(d.nbInequalities);
  std::vector<double> ownEqualities;
  std::vector<double> ownInequalities;
  std::vector<double>& y = equalityDuals != nullptr ? *equalityDuals : ownEqualities;
  std::vector<double>& mu = inequalityDuals != nullptr ? *inequalityDuals : ownInequalities;
  y.resize(mE, 0.0);
  mu.resize(mI + 2 * n, 0.0);

  loadOrigin();
  const bool useRay = afterInfeasible && core_.params->minlpFarkasRays && facade.hasDualRay();
  // The library's multiplier of a row (ray entry or row dual), none when it
  // has none to give.
  const auto libraryDual = [&](std::size_t row) -> std::optional<double> {
    try {
      const auto r = static_cast<std::int32_t>(row);
      return (useRay ? facade.getDualRay(r) : facade.getConstraintDual(r)) * rowScaleOf(rowScales_, row);
    } catch (const MipSolverException&) {
      return std::nullopt;
    }
  };

  std::vector<CompensatedSum> t(n);
  CompensatedSum l;
  for (std::size_t i = 0; i < mE; ++i) {
    if (const auto dual = libraryDual(i)) y[i] = -*dual;
    for (const auto& term : core_.quadratizator.equalityForms[i]->linearTerms) t[term.variable].add(y[i] * term.coefficient);
    l.add(y[i] * core_.equalityValue(i));
  }
  for (std::size_t k = 0; k < mI; ++k) {
    if (const auto dual = libraryDual(mE + k)) {
      const double v = *dual;
      mu[k] = std::isnan(v) ? v : (v <= 0.0 ? -v : 0.0);
    }
    const double sign = core_.inequalitySign(k);
    for (const auto& term : core_.quadratizator.inequalityForms[k]->linearTerms) {
      t[term.variable].add(mu[k] * sign * term.coefficient);
    }
    l.add(mu[k] * core_.inequalityValue(k));
  }

  // The box the combination is minimized over: the graph's bounds, or the
  // narrowed ones the library was given (setExactRowBounds), which hold
  // every point of the exact rows but not every point the model accepts.
  const bool narrowed = exactRowBounds_ && !toleranceWindows_ && columnLower_.size() == n && columnUpper_.size() == n;
  const std::vector<double>& boxLower = narrowed ? columnLower_ : core_.lower;
  const std::vector<double>& boxUpper = narrowed ? columnUpper_ : core_.upper;

  // A point the model accepts may miss each row by its comparison's
  // window: the combination loses the multiplier times that window, both
  // for the infeasibility proof and for the bound.
  for (std::size_t i = 0; i < mE + mI; ++i) {
    const double multiplier = i < mE ? std::fabs(y[i]) : mu[i - mE];
    const double margin = rowReach(i);
    if (multiplier == 0.0 || margin == 0.0) continue;
    if (!std::isfinite(multiplier * margin)) return unbounded();
    l.add(-multiplier * margin);
  }

  // Infeasibility: the rows' combination is positive over the whole box.
  const double constant = l.value();
  CompensatedSum proof = l;
  bool proofFails = false;
  for (std::size_t j = 0; j < n && !proofFails; ++j) {
    const double tj = t[j].value();
    if (!std::isfinite(tj)) {
      proofFails = true;
    } else if (tj > 0.0) {
      if (!std::isfinite(boxLower[j])) proofFails = true;
      else proof.add(tj * boxLower[j]);
    } else if (tj < 0.0) {
      if (!std::isfinite(boxUpper[j])) proofFails = true;
      else proof.add(tj * boxUpper[j]);
    }
  }
  const double m = proof.value();
  if (!proofFails && std::isfinite(m) && m > (std::fabs(constant) + 1.0) * kProofMargin) {
    // Duals that contradict an optimal verdict decide nothing against it.
    if (trusted) return *trusted;
    if (afterInfeasible) {
      ++core_.params->mipAcceptedInconsistencies;
    } else {
      ++core_.params->mipUndetectedInconsistencies;
    }
    return kInf;
  }

  // Lower bound: the Lagrangian's minimum over the box.
  const std::vector<double> cost = objectiveCoefficients(core_);
  for (std::size_t j = 0; j < n; ++j) {
    const double c = cost[j];
    CompensatedSum rj = t[j];
    rj.add(c);
    const double r = rj.value();
    if (!std::isfinite(r)) return unbounded();
    const double lo = boxLower[j];
    const double hi = boxUpper[j];
    // A reduced cost that pulls toward a missing bound leaves the minimum
    // unbounded: no finite bound is valid then. Below the duals' rounding
    // noise the term is left out.
    const bool towardMissingBound = (r > 0.0 && !(lo > -kInf)) || (r < 0.0 && !(hi < kInf));
    if (towardMissingBound && std::fabs(r) > kReducedCostNoise * (1.0 + std::fabs(c))) return unbounded();
    if (lo > -kInf) l.add(std::max(r, 0.0) * lo);
    if (hi < kInf) l.add(std::min(r, 0.0) * hi);
    mu[mI + 2 * j] = std::max(r, 0.0);
    mu[mI + 2 * j + 1] = std::max(-r, 0.0);
  }
  l.add(core_.objectiveValue());
  const double bound = l.value();
  if (!std::isfinite(bound)) return unbounded();
  return trusted ? std::min(*trusted, bound) : bound;
}

// ---- Factories ---------------------------------------------------------

std::unique_ptr<LPDffModel> makeLPDffModel(DffSolution& solution, const NlpParameters& parameters) {
  const LightDff& d = *solution.dff;
  if (d.nbObjectives > 1 || d.isLp == 0) return nullptr;
  auto model = std::make_unique<LPDffModel>(solution, parameters);
  if (!model->quadratizationValid()) return nullptr;
  return model;
}

std::unique_ptr<MIPDffModel> makeMIPDffModel(DffSolution& solution, const NlpParameters& parameters) {
  const LightDff& d = *solution.dff;
  if (d.nbObjectives > 1 || d.isLinear == 0) return nullptr;
  auto model = std::make_unique<MIPDffModel>(solution, parameters);
  if (!model->quadratizationValid()) return nullptr;
  return model;
}

}  // namespace vorlan
