// The linear models over a convex relaxation.
//
// Both models walk the relaxation's rows in one order (equalities,
// inequalities, the four linear relaxation lists, the cuts), once per
// operation; the facade row number advances with every row, loaded or not.
#include "nonlinear/models/LpMipDualModels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelLinearity.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/models/LibraryRowScale.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace {

using mipsolver::BasisStatus;
using mipsolver::BoundKind;
using mipsolver::Integrality;
using mipsolver::MipSolver;
using mipsolver::MipSolverException;

constexpr double kDualModelInf = std::numeric_limits<double>::infinity();
// Column bounds at or beyond these are loaded as absent.
constexpr double kLpColumnBoundLimit = 9.9e29;
constexpr double kMipColumnBoundLimit = 1e30;
// Margin, relative to the rows' constant part, by which the combination of
// the rows must stay positive over the box to prove infeasibility.
constexpr double kInfeasibilityProofMargin = 2.23e-16;
// The same margin relative to the magnitudes the combination adds up (each
// product y a times its column's reach, each y c): the roundings of those
// products and of the column sums are not compensated, and a combination
// that is 0 at an exact point of the box may read a few units of 2^-52 of
// them above 0. Three units of the roundoff bound the roundings each term
// takes: its product y a, its column's sum, and that sum times the bound.
constexpr double kInfeasibilityRoundingMargin = 0x3p-53;
// The box of the logged bound.
constexpr double kLoggedBoundBox = 1e12;

// What one row of the facade is made of: c + sum a_k x_{v_k} <= 0 (or = 0).
struct DualModelRowTerms {
  std::vector<std::pair<std::int32_t, double>> terms;
  double constant = 0.0;

  // The power of two by which the row goes to the facade
  // (libraryRowScale): the facade holds s (c + sum a_k x_k), and a
  // multiplier y of that row is s y for the row itself.
  double facadeScale() const noexcept {
    double largest = 0.0;
    double least = std::numeric_limits<double>::infinity();
    bool integral = std::isfinite(constant) && constant == std::floor(constant);
    for (const auto& term : terms) {
      const double m = std::fabs(term.second);
      if (m == 0.0) continue;
      if (!std::isfinite(m)) return 1.0;
      largest = std::max(largest, m);
      least = std::min(least, m);
      integral = integral && m == std::floor(m);
    }
    return libraryRowScale(largest, least, constant, integral);
  }
};

// x clamped into [-limit, limit]; NaN stays NaN.
double clampColumnBound(double x, double limit) noexcept {
  if (std::isnan(x)) return x;
  return std::min(limit, std::max(-limit, x));
}

// The row's terms with equal columns merged, so that no coefficient is
// overwritten by another one of the same column.
void mergeRowTerms(DualModelRowTerms& row) {
  auto& t = row.terms;
  std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t out = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (out > 0 && t[out - 1].first == t[k].first) {
      t[out - 1].second += t[k].second;
    } else {
      t[out++] = t[k];
    }
  }
  t.resize(out);
}

DualModelRowTerms termsOfLinearRow(const SparseLinearFunction& f) {
  DualModelRowTerms row;
  row.constant = f.constant;
  row.terms.reserve(f.indices.size());
  for (std::size_t k = 0; k < f.indices.size(); ++k) {
    row.terms.emplace_back(static_cast<std::int32_t>(f.indices[k]), f.coefficients[k]);
  }
  mergeRowTerms(row);
  return row;
}

DualModelRowTerms termsOfRelaxRow(const Relax2& r) {
  DualModelRowTerms row;
  row.constant = r.constant;
  row.terms = {{static_cast<std::int32_t>(r.firstVar), r.firstCoef},
               {static_cast<std::int32_t>(r.secondVar), r.secondCoef}};
  mergeRowTerms(row);
  return row;
}

DualModelRowTerms termsOfRelaxRow(const Relax3& r) {
  DualModelRowTerms row;
  row.constant = r.constant;
  row.terms = {{static_cast<std::int32_t>(r.firstVar), r.firstCoef},
               {static_cast<std::int32_t>(r.secondVar), r.secondCoef},
               {static_cast<std::int32_t>(r.thirdVar), r.thirdCoef}};
  mergeRowTerms(row);
  return row;
}

bool relaxRowIsActive(const Relax2& r) noexcept { return !r.isEmpty(); }
bool relaxRowIsActive(const Relax3& r) noexcept { return !r.isEmpty(); }

// Row `row` of the facade: kind, both stored bounds -c and the
// coefficients, all times the row's facade scale.
void loadScaledRow(MipSolver& facade, std::int32_t row, const DualModelRowTerms& t, BoundKind kind) {
  const double s = t.facadeScale();
  facade.setConstraintKind(row, kind);
  facade.setConstraintLower(row, -t.constant * s);
  facade.setConstraintUpper(row, -t.constant * s);
  for (const auto& [column, a] : t.terms) facade.setCoefficient(row, column, a * s);
}

// A linear row of the model or a cut.
void loadLinearRow(MipSolver& facade, std::int32_t row, const SparseLinearFunction& f, BoundKind kind) {
  loadScaledRow(facade, row, termsOfLinearRow(f), kind);
}

// The least activity of a row's terms over the box as the library holds
// the row (times its scale), the row's implied lower side; -infinity when a
// bound it needs is infinite or beyond kImpliedSideLimit. Rounded
// downwards: exact when every coefficient and bound is an integer and the
// sums stay below 2^53, else lowered by a bound of the rounding error of the
// sum, so that no point of the box falls below it.
constexpr double kImpliedSideLimit = 1e8;

double impliedRowFloor(const DualModelRowTerms& t, const std::vector<double>& lower, const std::vector<double>& upper) {
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  double sum = 0.0;
  double magnitude = 0.0;
  bool integral = true;
  for (const auto& [column, a] : t.terms) {
    const auto v = static_cast<std::size_t>(column);
    if (v >= lower.size() || v >= upper.size() || !std::isfinite(a)) return -kDualModelInf;
    if (a == 0.0) continue;
    const double bound = a > 0.0 ? lower[v] : upper[v];
    if (!std::isfinite(bound) || std::fabs(bound) >= kMipColumnBoundLimit) return -kDualModelInf;
    const double term = a * bound;
    integral = integral && a == std::trunc(a) && bound == std::trunc(bound);
    sum += term;
    magnitude += std::fabs(term);
  }
  if (!std::isfinite(sum) || !(magnitude < kExactLimit)) return -kDualModelInf;
  if (!integral) {
    const double n = static_cast<double>(t.terms.size()) + 2.0;
    sum -= 2.0 * n * std::numeric_limits<double>::epsilon() * magnitude;
    sum = std::nextafter(sum, -kDualModelInf);
  }
  const double floor = sum * t.facadeScale();
  return std::fabs(floor) < kImpliedSideLimit ? floor : -kDualModelInf;
}

// An inequality row of the MIP model, a.x <= -c, with its implied lower
// side a.x >= floor over the box, as a ranged row: every point of the box
// meets that side, so the row keeps exactly its points, and the library's
// cut generators read both bounds of the row's slack (the mixed-integer
// rounding and Gomory cuts of a variable upper bound x <= M y complement
// the slack at its nearer bound). A side that would leave a range the
// library counts as narrow, or none, is not given (nor one `take` declines):
// the row is then one-sided again.
void setImpliedRowSide(MipSolver& facade, std::int32_t row, const DualModelRowTerms& t, bool take,
                       const std::vector<double>& lower, const std::vector<double>& upper) {
  const double s = t.facadeScale();
  const double top = -t.constant * s;
  const double floor = take ? impliedRowFloor(t, lower, upper) : -kDualModelInf;
  const double width = top - floor;
  if (!std::isfinite(floor) || !(width >= 1e-3 * std::max({1.0, std::fabs(floor), std::fabs(top)}))) {
    facade.setConstraintKind(row, BoundKind::Upper);
    facade.setConstraintUpper(row, top);
    return;
  }
  facade.setConstraintKind(row, BoundKind::Ranged);
  facade.setConstraintLower(row, floor);
  facade.setConstraintUpper(row, top);
}

// A linear relaxation row: free when empty (nothing else changes), else the
// upper side -c and its coefficients (scaled); the stored lower bound is
// left alone.
template <class Row>
void loadRelaxRow(MipSolver& facade, std::int32_t row, const Row& r) {
  if (!relaxRowIsActive(r)) {
    facade.setConstraintKind(row, BoundKind::Free);
    return;
  }
  const DualModelRowTerms t = termsOfRelaxRow(r);
  const double s = t.facadeScale();
  facade.setConstraintKind(row, BoundKind::Upper);
  for (const auto& [column, a] : t.terms) facade.setCoefficient(row, column, a * s);
  facade.setConstraintUpper(row, -t.constant * s);
}

// The tangent row g.x - t + c <= 0 of the epigraph column t.
DualModelRowTerms termsOfTangentRow(const SparseLinearFunction& tangent, std::int32_t epigraphColumn) {
  DualModelRowTerms t = termsOfLinearRow(tangent);
  t.terms.emplace_back(epigraphColumn, -1.0);
  return t;
}

// Everything both models share: counts, the row walk of the build and of
// the update, the objective.
class DualModelLoader {
public:
  DualModelLoader(const NlpParameters& parameters, const ConvexRelaxation& relaxation) noexcept
      : parameters_(parameters), relaxation_(relaxation), model_(*relaxation.model) {}

  std::int32_t variables() const noexcept { return static_cast<std::int32_t>(model_.nbVariables); }
  std::int32_t equalities() const noexcept { return static_cast<std::int32_t>(model_.linearEqs.size()); }
  // Linear inequalities and linear relaxation rows.
  std::int32_t plainInequalities() const noexcept {
    return static_cast<std::int32_t>(model_.linearIneqs.size() + relaxation_.linearRelaxationSize());
  }
  // The cuts the facade holds rows for: never more than minlpMaxSepaCuts.
  std::int32_t cuts() const noexcept {
    const auto limit = static_cast<std::size_t>(std::max(0, parameters_.minlpMaxSepaCuts));
    return static_cast<std::int32_t>(std::min(relaxation_.activeCuts().size(), limit));
  }
  // Whether the LP model adds the epigraph of a quadratic objective.
  bool epigraph() const noexcept { return model_.objective.nbQuadratic != 0; }
  // The objective tangents the LP model holds rows for (after the cuts):
  // none when they were written for a box the current one leaves.
  std::int32_t tangents() const noexcept {
    if (!epigraph() || !relaxation_.objective.tangentsHold()) return 0;
    return static_cast<std::int32_t>(relaxation_.objective.tangents.size());
  }
  // The objective's linear terms and constant at the values.
  double linearObjectiveAt(const std::vector<double>& values) const noexcept {
    const SparseQuadraticFunction& f = model_.objective;
    CompensatedPair sum;
    for (std::size_t k = 0; k < f.linearVariables.size(); ++k) {
      const std::uint64_t v = f.linearVariables[k];
      if (v >= values.size()) return -kDualModelInf;
      addCompensated(sum, f.linearCoefficients[k] * values[v]);
    }
    addCompensated(sum, f.constant);
    return sum.sum + sum.error;
  }

  // Empty facade: columns (by `column`), objective, every row but the cuts,
  // which stay free rows.
  template <class Column>
  void build(MipSolver& facade, const Column& column) const {
    const std::int32_t n = variables();
    facade.addVariables(n);
    facade.addConstraints(equalities() + plainInequalities() + cuts());
    for (std::int32_t j = 0; j < n; ++j) column(facade, j);
    const SparseQuadraticFunction& f = model_.objective;
    std::vector<double> costs(static_cast<std::size_t>(n), 0.0);
    for (std::size_t k = 0; k < f.linearVariables.size(); ++k) costs[f.linearVariables[k]] += f.linearCoefficients[k];
    for (std::size_t k = 0; k < f.linearVariables.size(); ++k) {
      const std::uint64_t j = f.linearVariables[k];
      facade.setObjectiveCoefficient(static_cast<std::int32_t>(j), costs[j]);
    }
    facade.setMaximize(false);
    facade.setObjectiveOffset(f.constant);
    std::int32_t row = 0;
    for (const SparseLinearEq& e : model_.linearEqs) loadLinearRow(facade, row++, e, BoundKind::Fixed);
    for (const SparseLinearIneq& e : model_.linearIneqs) loadLinearRow(facade, row++, e, BoundKind::Upper);
    const RelaxationRowLists& lists = relaxation_.linear;
    for (const Relax2& r : lists.staticRelax2) loadRelaxRow(facade, row++, r);
    for (const Relax2& r : lists.boundRelax2) loadRelaxRow(facade, row++, r);
    for (const Relax3& r : lists.staticRelax3) loadRelaxRow(facade, row++, r);
    for (const Relax3& r : lists.boundRelax3) loadRelaxRow(facade, row++, r);
  }

  // A facade built earlier: columns, the bound-dependent rows, then the cut
  // rows of the previous solve replaced by the current cuts.
  template <class Column>
  void update(MipSolver& facade, const Column& column) const {
    for (std::int32_t j = 0; j < variables(); ++j) column(facade, j);
    const RelaxationRowLists& lists = relaxation_.linear;
    auto row = static_cast<std::int32_t>(model_.linearEqs.size() + model_.linearIneqs.size());
    row += static_cast<std::int32_t>(lists.staticRelax2.size());
    for (const Relax2& r : lists.boundRelax2) loadRelaxRow(facade, row++, r);
    row += static_cast<std::int32_t>(lists.staticRelax3.size());
    for (const Relax3& r : lists.boundRelax3) loadRelaxRow(facade, row++, r);
    const std::int32_t count = facade.constraintCount();
    if (row < count) facade.removeConstraintRange(row, count - 1);
    const std::int32_t k = cuts();
    facade.addConstraints(k);
    const auto& active = relaxation_.activeCuts();
    for (std::int32_t i = 0; i < k; ++i) {
      loadLinearRow(facade, row + i, active[static_cast<std::size_t>(i)], BoundKind::Upper);
    }
  }

  // The model's own objective at the values, hi + lo of a compensated sum.
  double objectiveAt(const std::vector<double>& values) const noexcept {
    CompensatedPair sum = model_.objective.evaluate(values);
    addCompensated(sum, model_.objective.constant);
    return sum.sum + sum.error;
  }

private:
  const NlpParameters& parameters_;
  const ConvexRelaxation& relaxation_;
  const FactoredModel& model_;
};

// Kind from the bounds: lower side unless lo <= -limit, upper side unless
// hi >= limit (a NaN bound counts as given).
BoundKind columnKindOfBounds(double lo, double hi, double limit) noexcept {
  const bool lower = !(lo <= -limit);
  const bool upper = !(hi >= limit);
  if (lower && upper) return BoundKind::Ranged;
  if (lower) return BoundKind::Lower;
  return upper ? BoundKind::Upper : BoundKind::Free;
}

// The kind of an update: both sides, or fixed when the bounds are equal.
BoundKind columnKindOfUpdate(double lo, double hi) noexcept {
  return lo != hi ? BoundKind::Ranged : BoundKind::Fixed;
}

Integrality mipIntegrality(const FactoredModel& model, std::int32_t j) noexcept {
  const auto v = static_cast<std::size_t>(j);
  const bool implied = v < model.impliedInteger.size() && model.impliedInteger[v];
  return model.domain.integer[v] && !implied ? Integrality::Integer : Integrality::Continuous;
}

// Whether an inequality row goes to the library with its implied lower
// side: a row of terms of both signs over at least one integer column, the
// variable upper bounds x <= M y and the balances between integers. Rows of
// one sign (knapsacks, packings, covers) stay one-sided, as the library's
// knapsack and clique separators read them.
bool takesImpliedSide(const FactoredModel& model, const DualModelRowTerms& t) noexcept {
  bool positive = false;
  bool negative = false;
  bool integer = false;
  for (const auto& [column, a] : t.terms) {
    positive = positive || a > 0.0;
    negative = negative || a < 0.0;
    integer = integer || (column >= 0 && static_cast<std::uint64_t>(column) < model.nbVariables &&
                          mipIntegrality(model, column) == Integrality::Integer);
  }
  return positive && negative && integer;
}

BasisStatus basisStatusAt(const std::vector<std::uint8_t>& statuses, std::size_t i) noexcept {
  return static_cast<BasisStatus>(i < statuses.size() ? statuses[i] : kSolverDefaultBasisStatus);
}

double finiteOrZero(double v) noexcept { return std::isfinite(v) ? v : 0.0; }

// Resets the accumulator and hands back `value`.
double clearedWith(std::vector<CompensatedPair>& accumulator, double value) noexcept {
  std::fill(accumulator.begin(), accumulator.end(), CompensatedPair{});
  return value;
}

// acc[v] += y a per term; S += y c. A zero multiplier adds nothing. With
// `magnitudes`, |y a| is added to the column's entry and |y c| to
// `constantMagnitude`.
template <class Terms>
void accumulateRow(std::vector<CompensatedPair>& acc, CompensatedPair& s, const Terms& row, double y,
                   std::vector<double>* magnitudes = nullptr, double* constantMagnitude = nullptr) noexcept {
  if (y == 0.0) return;
  for (const auto& [column, a] : row.terms) {
    addCompensated(acc[static_cast<std::size_t>(column)], y * a);
    if (magnitudes != nullptr) (*magnitudes)[static_cast<std::size_t>(column)] += std::fabs(y * a);
  }
  addCompensated(s, row.constant * y);
  if (constantMagnitude != nullptr) *constantMagnitude += std::fabs(row.constant * y);
}

// max(0, -d); NaN stays NaN.
double inequalityMultiplier(double d) noexcept {
  if (std::isnan(d)) return d;
  return d < 0.0 ? -d : 0.0;
}

// min over [lower, upper] of r x: 0 for r == 0, whatever the bounds.
double boxMinimumTerm(double r, double lower, double upper) noexcept {
  if (r > 0.0) return r * lower;
  if (r < 0.0) return r * upper;
  return r == 0.0 ? 0.0 : r;
}

}  // namespace

// ---- LPDualModel --------------------------------------------------------

LPDualModel::LPDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation)
    : parameters_(&parameters), relaxation_(&relaxation) {}

std::int64_t LPDualModel::size() const { return static_cast<std::int64_t>(relaxation_->model->size); }
std::int32_t LPDualModel::nbVariables() const { return DualModelLoader(*parameters_, *relaxation_).variables(); }
std::int32_t LPDualModel::nbEqualities() const { return DualModelLoader(*parameters_, *relaxation_).equalities(); }
std::int32_t LPDualModel::nbInequalities() const {
  const DualModelLoader loader(*parameters_, *relaxation_);
  return loader.plainInequalities() + loader.cuts() + loader.tangents();
}
std::int64_t LPDualModel::constraintSize() const {
  return static_cast<std::int64_t>(countConstraintTerms(*relaxation_->model));
}
bool LPDualModel::isExact() const { return !hasIntegerVariables(*relaxation_->model); }
const std::vector<double>& LPDualModel::lowerBounds() const { return relaxation_->model->domain.lowerBounds; }
const std::vector<double>& LPDualModel::upperBounds() const { return relaxation_->model->domain.upperBounds; }
double LPDualModel::objectiveLowerBound() const { return relaxation_->model->domain.objectiveLowerBound; }
double LPDualModel::objectiveUpperBound() const { return relaxation_->model->domain.objectiveUpperBound; }

void LPDualModel::build(MipSolver& facade) {
  accumulator_.assign(relaxation_->model->nbVariables, CompensatedPair{});
  const FactoredDomain& d = relaxation_->model->domain;
  DualModelLoader(*parameters_, *relaxation_).build(facade, [&d](MipSolver& f, std::int32_t j) {
    const auto v = static_cast<std::size_t>(j);
    f.setVariableKind(j, BoundKind::Ranged);
    f.setVariableIntegrality(j, Integrality::Continuous);
    f.setVariableKind(j, columnKindOfBounds(d.lowerBounds[v], d.upperBounds[v], kLpColumnBoundLimit));
    f.setVariableLower(j, clampColumnBound(d.lowerBounds[v], kLpColumnBoundLimit));
    f.setVariableUpper(j, clampColumnBound(d.upperBounds[v], kLpColumnBoundLimit));
  });
  loadEpigraph(facade, facade.constraintCount(), true);
}

bool LPDualModel::hasObjectiveEpigraph() const noexcept {
  return DualModelLoader(*parameters_, *relaxation_).epigraph();
}

void LPDualModel::loadEpigraph(MipSolver& facade, std::int32_t first, bool build) {
  const DualModelLoader loader(*parameters_, *relaxation_);
  if (!loader.epigraph()) return;
  const std::int32_t t = loader.variables();
  if (build) {
    facade.addVariables(1);
    facade.setVariableIntegrality(t, Integrality::Continuous);
    facade.setObjectiveCoefficient(t, 1.0);
  }
  const double lower = relaxation_->objective.quadraticBoxMinimum();
  facade.setVariableKind(t, columnKindOfBounds(lower, kDualModelInf, kLpColumnBoundLimit));
  facade.setVariableLower(t, clampColumnBound(lower, kLpColumnBoundLimit));
  facade.setVariableUpper(t, kLpColumnBoundLimit);
  const std::vector<SparseLinearFunction>& rows = relaxation_->objective.tangents;
  const std::int32_t count = loader.tangents();
  facade.addConstraints(count);
  for (std::int32_t k = 0; k < count; ++k) {
    loadScaledRow(facade, first + k, termsOfTangentRow(rows[static_cast<std::size_t>(k)], t), BoundKind::Upper);
  }
}

void LPDualModel::update(MipSolver& facade) {
  const FactoredDomain& d = relaxation_->model->domain;
  DualModelLoader(*parameters_, *relaxation_).update(facade, [&d](MipSolver& f, std::int32_t j) {
    const auto v = static_cast<std::size_t>(j);
    f.setVariableKind(j, columnKindOfUpdate(d.lowerBounds[v], d.upperBounds[v]));
    f.setVariableLower(j, clampColumnBound(d.lowerBounds[v], kLpColumnBoundLimit));
    f.setVariableUpper(j, clampColumnBound(d.upperBounds[v], kLpColumnBoundLimit));
  });
  loadEpigraph(facade, facade.constraintCount(), false);
}

double LPDualModel::objectiveValue(const SolverSolution& solution) {
  return DualModelLoader(*parameters_, *relaxation_).objectiveAt(solution.values);
}

void LPDualModel::setStart(const SolverSolution& solution, MipSolver& facade) {
  const DualModelLoader loader(*parameters_, *relaxation_);
  const auto n = static_cast<std::size_t>(loader.variables());
  for (std::size_t j = 0; j < n && j < solution.values.size(); ++j) {
    facade.setVariableStart(static_cast<std::int32_t>(j), solution.values[j],
                            basisStatusAt(solution.variableStatus, j));
  }
  const auto rows = static_cast<std::size_t>(loader.equalities() + loader.plainInequalities());
  for (std::size_t i = 0; i < rows && i < solution.rowValues.size(); ++i) {
    facade.setConstraintStart(static_cast<std::int32_t>(i), solution.rowValues[i],
                              basisStatusAt(solution.rowStatus, i));
  }
  const auto cuts = static_cast<std::size_t>(loader.cuts());
  const auto facadeRows = static_cast<std::size_t>(facade.constraintCount());
  for (std::size_t i = 0; i < cuts && rows + i < solution.rowValues.size() && rows + i < facadeRows; ++i) {
    BasisStatus status = basisStatusAt(solution.rowStatus, rows + i);
    if (status == BasisStatus::Nonbasic) status = BasisStatus::Basic;
    facade.setConstraintStart(static_cast<std::int32_t>(rows + i), solution.rowValues[rows + i], status);
  }
  if (!loader.epigraph() || loader.variables() >= facade.variableCount()) return;
  // The epigraph column and the tangent rows as the last read left them;
  // a tangent row the last solve did not hold starts basic.
  facade.setVariableStart(loader.variables(), epigraphValue_, static_cast<BasisStatus>(epigraphStatus_));
  const auto tangents = static_cast<std::size_t>(loader.tangents());
  for (std::size_t i = 0; i < tangents && rows + cuts + i < facadeRows; ++i) {
    const BasisStatus status =
        i < tangentStatus_.size() ? static_cast<BasisStatus>(tangentStatus_[i]) : BasisStatus::Basic;
    facade.setConstraintStart(static_cast<std::int32_t>(rows + cuts + i), 0.0, status);
  }
}

void LPDualModel::readSolution(MipSolver& facade, SolverSolution& solution) {
  std::uint16_t status = solverStatusOfFacade(static_cast<std::uint8_t>(facade.getStatus()));
  const DualModelLoader loader(*parameters_, *relaxation_);
  const auto n = static_cast<std::size_t>(loader.variables());
  const auto rows = static_cast<std::size_t>(loader.equalities() + loader.plainInequalities());
  const auto cuts = static_cast<std::size_t>(loader.cuts());
  const auto tangents = static_cast<std::size_t>(loader.tangents());
  const std::vector<double>& lower = lowerBounds();
  const std::vector<double>& upper = upperBounds();
  solution.values.resize(n, 0.0);
  if (solution.rowValues.size() < rows) solution.rowValues.resize(rows, 0.0);
  bool read = false;
  try {
    for (std::size_t j = 0; j < n; ++j) {
      const auto column = static_cast<std::int32_t>(j);
      solution.values[j] = clampToBounds(facade.getVariableValue(column), lower[j], upper[j]);
      if (j < solution.variableStatus.size()) {
        solution.variableStatus[j] = static_cast<std::uint8_t>(facade.getVariableBasisStatus(column));
      }
    }
    for (std::size_t i = 0; i < solution.rowValues.size(); ++i) {
      const bool held = i < rows || i - rows < cuts + tangents;
      const auto row = static_cast<std::int32_t>(i);
      if (i < solution.rowStatus.size()) {
        solution.rowStatus[i] = held ? static_cast<std::uint8_t>(facade.getConstraintBasisStatus(row))
                                     : static_cast<std::uint8_t>(BasisStatus::Nonbasic);
      }
      solution.rowValues[i] = held ? finiteOrZero(facade.getConstraintValue(row)) : 0.0;
    }
    if (loader.epigraph()) {
      const auto t = static_cast<std::int32_t>(n);
      epigraphValue_ = facade.getVariableValue(t);
      epigraphStatus_ = static_cast<std::uint8_t>(facade.getVariableBasisStatus(t));
      tangentStatus_.resize(tangents);
      for (std::size_t i = 0; i < tangents; ++i) {
        tangentStatus_[i] =
            static_cast<std::uint8_t>(facade.getConstraintBasisStatus(static_cast<std::int32_t>(rows + cuts + i)));
      }
    }
    read = true;
  } catch (const MipSolverException&) {
    // No answer to read: the record's own values, brought into the bounds.
    for (std::size_t j = 0; j < n; ++j) {
      solution.values[j] = clampToBounds(solution.values[j], lower[j], upper[j]);
    }
    for (double& v : solution.rowValues) v = finiteOrZero(v);
  }
  solution.objective = objectiveValue(solution);
  lastRelaxationObjective_ = -kDualModelInf;
  if (read) {
    lastRelaxationObjective_ =
        loader.epigraph() ? loader.linearObjectiveAt(solution.values) + epigraphValue_ : solution.objective;
  }
  // The next tangents of the objective go through the optimum.
  if (read && loader.epigraph() && status == kSolverStatusOptimal) {
    relaxation_->objective.noteTangentPoint(solution.values);
  }
  // The duals of the cut rows (then the tangent rows) go to the record's
  // extra values.
  const double bound = dualBound(facade, &solution.equalityDuals, &solution.inequalityDuals, &solution.extraValues,
                                 status == kSolverStatusInconsistent);
  solution.dualBound = bound;
  if (bound == kDualModelInf) {
    status = kSolverStatusInconsistent;
  } else if (status == kSolverStatusInconsistent && !parameters_->trustMipsolverInconsistencies) {
    status = kSolverStatusFail;
  }
  solution.status = status;
}

double LPDualModel::dualBound(MipSolver& facade, std::vector<double>* equalityDuals,
                              std::vector<double>* inequalityDuals, std::vector<double>* cutDuals,
                              bool afterInfeasible) {
  const bool useRay = afterInfeasible && parameters_->minlpFarkasRays && facade.hasDualRay();
  // Once a row has no value the ones behind it have none either.
  bool available = true;
  const FacadeRowDual dual = [&facade, useRay, &available](std::int32_t row) -> std::optional<double> {
    if (!available) return std::nullopt;
    try {
      return useRay ? facade.getDualRay(row) : facade.getConstraintDual(row);
    } catch (const MipSolverException&) {
      available = false;
      return std::nullopt;
    }
  };
  return boundFromDuals(dual, afterInfeasible, equalityDuals, inequalityDuals, cutDuals);
}

double LPDualModel::boundFromDuals(const FacadeRowDual& dual, bool afterInfeasible,
                                   std::vector<double>* equalityDuals, std::vector<double>* inequalityDuals,
                                   std::vector<double>* cutDuals) {
  if (afterInfeasible) ++parameters_->mipInconsistencies;
  lastBoxedBound_ = -kDualModelInf;
  const FactoredModel& model = *relaxation_->model;
  const DualModelLoader loader(*parameters_, *relaxation_);
  const auto n = static_cast<std::size_t>(loader.variables());
  const auto mE = static_cast<std::size_t>(loader.equalities());
  const auto mI = static_cast<std::size_t>(loader.plainInequalities());
  const auto k = static_cast<std::size_t>(loader.cuts());
  const auto tangentCount = static_cast<std::size_t>(loader.tangents());
  std::vector<double> ownEqualities;
  std::vector<double> ownInequalities;
  std::vector<double> ownCuts;
  std::vector<double>& yE = equalityDuals != nullptr ? *equalityDuals : ownEqualities;
  std::vector<double>& yI = inequalityDuals != nullptr ? *inequalityDuals : ownInequalities;
  std::vector<double>& yC = cutDuals != nullptr ? *cutDuals : ownCuts;
  yE.resize(mE, 0.0);
  yI.resize(mI + 2 * n, 0.0);
  yC.resize(k + tangentCount, 0.0);
  accumulator_.assign(n, CompensatedPair{});
  // The magnitudes the infeasibility test adds up, for its rounding.
  std::vector<double> magnitudes(n, 0.0);
  double constantMagnitude = 0.0;

  // The facade's multiplier of a scaled row times the row's scale is the
  // row's own (both exact: the scale is a power of two).
  CompensatedPair s;
  std::int32_t row = 0;
  for (std::size_t i = 0; i < mE; ++i, ++row) {
    const DualModelRowTerms terms = termsOfLinearRow(model.linearEqs[i]);
    if (const auto d = dual(row)) yE[i] = -*d * terms.facadeScale();
    accumulateRow(accumulator_, s, terms, yE[i], &magnitudes, &constantMagnitude);
  }
  // An inequality multiplier is never negative, whatever the vector held.
  const auto inequality = [&](std::size_t index, const DualModelRowTerms& terms) {
    if (const auto d = dual(row)) yI[index] = inequalityMultiplier(*d) * terms.facadeScale();
    if (yI[index] < 0.0) yI[index] = 0.0;
    accumulateRow(accumulator_, s, terms, yI[index], &magnitudes, &constantMagnitude);
  };
  std::size_t i = 0;
  for (const SparseLinearIneq& e : model.linearIneqs) {
    inequality(i, termsOfLinearRow(e));
    ++i;
    ++row;
  }
  const auto relaxRows = [&](const auto& list) {
    for (const auto& r : list) {
      if (relaxRowIsActive(r)) {
        inequality(i, termsOfRelaxRow(r));
      } else {
        yI[i] = 0.0;
      }
      ++i;
      ++row;
    }
  };
  const RelaxationRowLists& lists = relaxation_->linear;
  relaxRows(lists.staticRelax2);
  relaxRows(lists.boundRelax2);
  relaxRows(lists.staticRelax3);
  relaxRows(lists.boundRelax3);
  const auto& cuts = relaxation_->activeCuts();
  for (std::size_t c = 0; c < k; ++c, ++row) {
    const DualModelRowTerms terms = termsOfLinearRow(cuts[c]);
    if (const auto d = dual(row)) yC[c] = inequalityMultiplier(*d) * terms.facadeScale();
    if (yC[c] < 0.0) yC[c] = 0.0;
    accumulateRow(accumulator_, s, terms, yC[c], &magnitudes, &constantMagnitude);
  }
  // The tangent multipliers; they enter after the infeasibility test, which
  // they cannot serve (t is unbounded above).
  CompensatedPair tangentSum;
  const auto& tangentRows = relaxation_->objective.tangents;
  for (std::size_t c = 0; c < tangentCount; ++c, ++row) {
    double& y = yC[k + c];
    if (const auto d = dual(row)) {
      y = inequalityMultiplier(*d) * termsOfTangentRow(tangentRows[c], static_cast<std::int32_t>(n)).facadeScale();
    }
    if (y < 0.0) y = 0.0;
    addCompensated(tangentSum, y);
  }

  // Infeasibility: the combination of the rows stays positive over the box.
  const std::vector<double>& lower = model.domain.lowerBounds;
  const std::vector<double>& upper = model.domain.upperBounds;
  CompensatedPair proof = s;
  double reach = constantMagnitude;
  for (std::size_t j = 0; j < n; ++j) {
    const double h = accumulator_[j].sum;
    if (!std::isfinite(h)) return clearedWith(accumulator_, -kDualModelInf);
    addCompensated(proof, boxMinimumTerm(h, lower[j], upper[j]));
    // The end of the box the term takes (a free column's stand-in bound on
    // the other side counts for nothing).
    if (h != 0.0) reach += magnitudes[j] * std::fabs(h > 0.0 ? lower[j] : upper[j]);
  }
  const double f = proof.sum + proof.error;
  // A combination that is 0 at a point of the box reads its roundings: the
  // box x0 = 1, x1 = 1, x2 = 2, x3 = 2, x5 = 4 of 2 (x3 - x2 - x4) - 2.6 (x0
  // + x1 + x2 - x5), 0 there, summed to 1.8e-15 and proved the node of the
  // optimum infeasible (minimize -2 x3 - 2.6 x5 under 0.3 x1 + |x3 - x2| +
  // x1 x3 < 3).
  const double margin = (std::fabs(s.sum) + 1.0) * kInfeasibilityProofMargin + reach * kInfeasibilityRoundingMargin;
  if (std::isfinite(f) && f > margin) {
    if (afterInfeasible) {
      ++parameters_->mipAcceptedInconsistencies;
    } else {
      ++parameters_->mipUndetectedInconsistencies;
    }
    lastBoxedBound_ = kDualModelInf;
    return clearedWith(accumulator_, kDualModelInf);
  }
  // A quadratic part the facade does not hold leaves its duals bounding
  // nothing about the model's objective.
  if (model.objective.nbQuadratic != 0 && !loader.epigraph()) return clearedWith(accumulator_, -kDualModelInf);

  // The epigraph column: its reduced cost 1 - sum y_t enters at its lower
  // bound. Multipliers summing to more than 1 (or to less with the column
  // unbounded below) are scaled to sum to 1: any nonnegative multipliers
  // give a valid bound, and a reduced cost pulling t to +inf (or -inf)
  // would give none.
  double epigraphTerm = 0.0;
  if (loader.epigraph()) {
    const double lowest = relaxation_->objective.quadraticBoxMinimum();
    const double total = tangentSum.sum + tangentSum.error;
    CompensatedPair reduced{1.0, 0.0};
    addCompensated(reduced, -tangentSum.sum);
    addCompensated(reduced, -tangentSum.error);
    double r = reduced.sum + reduced.error;
    double scale = 1.0;
    if (total > 0.0 && (r < 0.0 || (r > 0.0 && lowest == -kDualModelInf))) {
      // The scaled multipliers sum to 1: t leaves the Lagrangian.
      scale = 1.0 / total;
      r = 0.0;
    }
    const auto& tangents = relaxation_->objective.tangents;
    for (std::size_t c = 0; c < tangentCount; ++c) {
      double& y = yC[k + c];
      y *= scale;
      accumulateRow(accumulator_, s, termsOfLinearRow(tangents[c]), y);
    }
    epigraphTerm = r == 0.0 ? 0.0 : r * lowest;
    if (std::isnan(epigraphTerm)) epigraphTerm = -kDualModelInf;
  }

  // Lower bound: the Lagrangian's minimum over the box.
  const SparseQuadraticFunction& objective = model.objective;
  for (std::size_t t = 0; t < objective.linearVariables.size(); ++t) {
    addCompensated(accumulator_[objective.linearVariables[t]], objective.linearCoefficients[t]);
  }
  const bool boxed = !hasIntegerVariables(model) && isLinearFactoredModel(model);
  CompensatedPair bound = s;
  CompensatedPair boxedBound = s;
  bool unbounded = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double v = accumulator_[j].sum;
    if (!std::isfinite(v)) return clearedWith(accumulator_, -kDualModelInf);
    accumulator_[j] = CompensatedPair{};
    yI[mI + 2 * j] = v > 0.0 ? v : 0.0;
    yI[mI + 2 * j + 1] = v < 0.0 ? -v : 0.0;
    const double term = boxMinimumTerm(v, lower[j], upper[j]);
    if (!std::isfinite(term)) {
      unbounded = true;
    } else {
      addCompensated(bound, term);
    }
    if (boxed) {
      const double lo = std::min(upper[j], std::max(lower[j], -kLoggedBoundBox));
      const double hi = std::max(lo, std::min(upper[j], kLoggedBoundBox));
      addCompensated(boxedBound, boxMinimumTerm(v, lo, hi));
    }
  }
  addCompensated(bound, objective.constant);
  addCompensated(boxedBound, objective.constant);
  if (!std::isfinite(epigraphTerm)) {
    unbounded = true;
  } else {
    addCompensated(bound, epigraphTerm);
  }
  const double value = bound.sum + bound.error;
  const double published = unbounded || !std::isfinite(value) ? -kDualModelInf : value;
  const double logged = boxedBound.sum + boxedBound.error;
  lastBoxedBound_ = boxed ? (std::isfinite(logged) ? logged : -kDualModelInf) : published;
  return published;
}

// ---- MipDualModel -------------------------------------------------------

MipDualModel::MipDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation)
    : parameters_(&parameters), relaxation_(&relaxation) {}

std::int64_t MipDualModel::size() const { return static_cast<std::int64_t>(relaxation_->model->size); }
std::int32_t MipDualModel::nbVariables() const { return DualModelLoader(*parameters_, *relaxation_).variables(); }
std::int32_t MipDualModel::nbEqualities() const { return DualModelLoader(*parameters_, *relaxation_).equalities(); }
std::int32_t MipDualModel::nbInequalities() const {
  const DualModelLoader loader(*parameters_, *relaxation_);
  return loader.plainInequalities() + loader.cuts();
}
std::int64_t MipDualModel::constraintSize() const {
  return static_cast<std::int64_t>(countConstraintTerms(*relaxation_->model));
}
bool MipDualModel::isExact() const { return isLinearFactoredModel(*relaxation_->model); }
bool MipDualModel::hasIntegers() const { return hasIntegerVariables(*relaxation_->model); }
bool MipDualModel::boundsObjective() const { return relaxation_->model->objective.nbQuadratic == 0; }

const std::vector<double>& MipDualModel::lowerBounds() const { return relaxation_->model->domain.lowerBounds; }
const std::vector<double>& MipDualModel::upperBounds() const { return relaxation_->model->domain.upperBounds; }
double MipDualModel::objectiveLowerBound() const { return relaxation_->model->domain.objectiveLowerBound; }
double MipDualModel::objectiveUpperBound() const { return relaxation_->model->domain.objectiveUpperBound; }

void MipDualModel::build(MipSolver& facade) {
  accumulator_.assign(relaxation_->model->nbVariables, CompensatedPair{});
  const FactoredModel& model = *relaxation_->model;
  DualModelLoader(*parameters_, *relaxation_).build(facade, [&model](MipSolver& f, std::int32_t j) {
    const auto v = static_cast<std::size_t>(j);
    const double lo = model.domain.lowerBounds[v];
    const double hi = model.domain.upperBounds[v];
    f.setVariableKind(j, columnKindOfBounds(lo, hi, kMipColumnBoundLimit));
    f.setVariableIntegrality(j, mipIntegrality(model, j));
    f.setVariableLower(j, clampColumnBound(lo, kMipColumnBoundLimit));
    f.setVariableUpper(j, clampColumnBound(hi, kMipColumnBoundLimit));
  });
  setImpliedRowSides(facade);
}

// The inequality rows' implied lower sides from the current box, after a
// build or an update (the box may have changed in between).
void MipDualModel::setImpliedRowSides(MipSolver& facade) const {
  const FactoredModel& model = *relaxation_->model;
  auto row = static_cast<std::int32_t>(model.linearEqs.size());
  for (const SparseLinearIneq& e : model.linearIneqs) {
    const DualModelRowTerms terms = termsOfLinearRow(e);
    setImpliedRowSide(facade, row++, terms, takesImpliedSide(model, terms), model.domain.lowerBounds,
                      model.domain.upperBounds);
  }
}

void MipDualModel::update(MipSolver& facade) {
  const FactoredModel& model = *relaxation_->model;
  DualModelLoader(*parameters_, *relaxation_).update(facade, [&model](MipSolver& f, std::int32_t j) {
    const auto v = static_cast<std::size_t>(j);
    const double lo = model.domain.lowerBounds[v];
    const double hi = model.domain.upperBounds[v];
    f.setVariableKind(j, columnKindOfUpdate(lo, hi));
    f.setVariableLower(j, clampColumnBound(lo, kMipColumnBoundLimit));
    f.setVariableUpper(j, clampColumnBound(hi, kMipColumnBoundLimit));
    f.setVariableIntegrality(j, mipIntegrality(model, j));
  });
  setImpliedRowSides(facade);
}

double MipDualModel::objectiveValue(const std::vector<double>& values) {
  return DualModelLoader(*parameters_, *relaxation_).objectiveAt(values);
}

void MipDualModel::readSolution(MipSolver& facade, SolverSolution& solution) {
  const std::uint16_t status = solverStatusOfFacade(static_cast<std::uint8_t>(facade.getStatus()));
  const FactoredModel& model = *relaxation_->model;
  const auto n = static_cast<std::size_t>(model.nbVariables);
  const bool integers = hasIntegers();
  const std::vector<double>& lower = lowerBounds();
  const std::vector<double>& upper = upperBounds();
  solution.values.resize(n, 0.0);
  const auto finish = [&](std::size_t j, double x) {
    x = clampToBounds(x, lower[j], upper[j]);
    if (integers && model.domain.integer[j]) x = roundIntegerValue(x);
    solution.values[j] = x;
  };
  try {
    for (std::size_t j = 0; j < n; ++j) finish(j, facade.getVariableValue(static_cast<std::int32_t>(j)));
  } catch (const MipSolverException&) {
    for (std::size_t j = 0; j < n; ++j) finish(j, solution.values[j]);
  }
  solution.status = status;
  solution.objective = objectiveValue(solution.values);
  // The facade's bound after CBC is its proven bound, never above the
  // incumbent; an optimal CBC run may still stop short of it by the gap.
  double bound = -kDualModelInf;
  if (status == kSolverStatusInconsistent) {
    bound = kDualModelInf;
  } else if (status == kSolverStatusOptimal) {
    if (facade.hasDualBound()) {
      bound = facade.getDualBound();
    } else if (facade.hasObjectiveValue()) {
      bound = facade.getObjectiveValue();
    }
  } else if (status == kSolverStatusStopped && integers && facade.hasDualBound()) {
    bound = facade.getDualBound();
  }
  if (status != kSolverStatusInconsistent && (model.objective.nbQuadratic != 0 || std::isnan(bound))) {
    bound = -kDualModelInf;
  }
  solution.dualBound = bound;
}

}  // namespace vorlan
