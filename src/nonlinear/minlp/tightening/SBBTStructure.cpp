// Duality-based tightening: the Lagrangian bound of the relaxation's
// multipliers in compensated round-to-nearest arithmetic, then the
// tightenings it allows computed under upward rounding (lower ends as
// negations), so that every new bound is rounded outward.
#include "nonlinear/minlp/tightening/SBBTStructure.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/models/IpmDualModel.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace sbbt_structure {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The domain's minimum relative improvement while the pass runs.
constexpr double kMinImprovement = 1e-7;

// A multiplier as the walk uses it: NaN and negative values count as 0,
// which keeps every derived bound valid (any subset of the multipliers
// gives one).
double usable(double y) noexcept { return y > 0.0 && std::isfinite(y) ? y : 0.0; }

// The largest kept value of an optimality measure: a non-finite value
// counts as +inf, and NaN replaces whatever was kept.
void keepLargest(double& slot, double value) noexcept {
  if (std::isnan(slot)) return;
  if (std::isnan(value)) {
    slot = value;
    return;
  }
  if (!std::isfinite(value)) value = kInf;
  slot = std::max(slot, value);
}

double finiteMagnitude(double l, double u) noexcept {
  double m = 0.0;
  if (std::isfinite(l)) m = std::max(m, std::fabs(l));
  if (std::isfinite(u)) m = std::max(m, std::fabs(u));
  return m;
}


}  // namespace sbbt_structure

SBBTStructure::SBBTStructure(FactoredModel& model, ConvexRelaxation* relaxation, AbstractModel* dualModel,
                             MinlpStatistics* statistics)
    : gap(std::numeric_limits<double>::quiet_NaN()),
      model_(&model),
      relaxation_(relaxation),
      dualModel_(dualModel),
      interior_(dynamic_cast<IpmDualModel*>(dualModel)),
      statistics_(statistics) {}

bool SBBTStructure::canRead(const SolverSolution& solution, std::string* why) const {
  const auto fail = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (relaxation_ == nullptr) return fail("no relaxation");
  const FactoredModel& model = *model_;
  const std::size_t n = model.nbVariables;
  if (interior_ != nullptr) {
    if (&interior_->relaxation() != relaxation_) return fail("the interior point runs over another relaxation");
    if (solution.values.size() != n) return fail("the point does not match the variables");
    if (solution.equalityDuals.size() != static_cast<std::size_t>(interior_->nbEqualities())) {
      return fail("no equality multipliers");
    }
    if (solution.inequalityDuals.size() != static_cast<std::size_t>(interior_->nbInequalities()) + 2 * n) {
      return fail("the inequality multipliers do not match the rows");
    }
    return true;
  }
  if (dualModel_ == nullptr || dynamic_cast<const LPDualModel*>(dualModel_) == nullptr) {
    return fail("the relaxation solver hands back no multipliers in the linear layout");
  }
  if (model.objective.nbQuadratic != 0) return fail("the LP's multipliers do not bound a quadratic objective");
  if (solution.values.size() != n) return fail("the point does not match the variables");
  if (solution.equalityDuals.size() != model.linearEqs.size()) return fail("no equality multipliers");
  const std::size_t rows = model.linearIneqs.size() + relaxation_->linearRelaxationSize();
  if (solution.inequalityDuals.size() != rows + 2 * n) return fail("the inequality multipliers do not match the rows");
  return true;
}

void SBBTStructure::resetMeasures() {
  lagrangian = CompensatedPair{};
  complementarity = CompensatedPair{};
  inactiveComplementarity = CompensatedPair{};
  boundComplementarity = 0.0;
  maxPrimalViolation = 0.0;
  maxBoundViolation = 0.0;
  maxStationarity = 0.0;
  relax2Visited = relax2Active = relax3Visited = relax3Active = 0;
}

double SBBTStructure::computeLagrangianBound(const SolverSolution& solution) {
  using namespace sbbt_structure;
  resetMeasures();
  if (!canRead(solution, &lastSkipReason)) return -kInf;
  if (interior_ != nullptr) return interiorLagrangianBound(solution);
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  FactoredModel& model = *model_;
  const FactoredDomain& domain = model.domain;
  const std::size_t n = model.nbVariables;
  const std::vector<double>& x = solution.values;
  const std::vector<double>& lower = domain.lowerBounds;
  const std::vector<double>& upper = domain.upperBounds;
  const double inactive = model.parameters->epsilonFeas;
  gradient.assign(n, CompensatedPair{});
  magnitude_.assign(n, 0.0);
  bool unbounded = false;
  double scale = 0.0;  // magnitude of the summed terms, for the rounding margin

  const SparseQuadraticFunction& objective = model.objective;
  for (std::size_t k = 0; k < objective.linearVariables.size(); ++k) {
    const std::uint64_t v = objective.linearVariables[k];
    if (v >= n) return -kInf;
    addCompensated(gradient[v], objective.linearCoefficients[k]);
    magnitude_[v] += std::fabs(objective.linearCoefficients[k]);
  }

  // One row c + sum a x (<= 0 for an inequality, = 0 otherwise) with its
  // multiplier; a row naming a variable beyond the model or with a NaN
  // constant is left out (multiplier 0).
  const auto addRow = [&](const std::pair<std::uint64_t, double>* terms, std::size_t count, double constant,
                          double lambda, bool inequality) {
    if (std::isnan(constant)) return;
    CompensatedPair value{constant, 0.0};
    for (std::size_t k = 0; k < count; ++k) {
      if (terms[k].first >= n) return;
      addCompensated(value, terms[k].second * x[terms[k].first]);
    }
    const double r = std::isfinite(value.sum) ? value.sum + value.error : kInf;
    maxPrimalViolation = std::max(maxPrimalViolation, inequality ? std::max(0.0, r) : std::fabs(r));
    if (lambda == 0.0) return;
    addCompensated(lagrangian, lambda * constant);
    scale += std::fabs(lambda * constant);
    for (std::size_t k = 0; k < count; ++k) {
      addCompensated(gradient[terms[k].first], lambda * terms[k].second);
      magnitude_[terms[k].first] += std::fabs(lambda * terms[k].second);
    }
    if (inequality) {
      addCompensated(complementarity, lambda * r);
      if (r < -inactive) addCompensated(inactiveComplementarity, lambda * r);
    }
  };
  const auto addLinear = [&](const SparseLinearFunction& f, double lambda, bool inequality) {
    terms_.clear();
    for (std::size_t k = 0; k < f.indices.size(); ++k) terms_.emplace_back(f.indices[k], f.coefficients[k]);
    addRow(terms_.data(), terms_.size(), f.constant, lambda, inequality);
  };

  for (std::size_t i = 0; i < model.linearEqs.size(); ++i) {
    const double mu = solution.equalityDuals[i];
    addLinear(model.linearEqs[i], std::isfinite(mu) ? mu : 0.0, false);
  }
  std::size_t position = 0;
  const std::vector<double>& y = solution.inequalityDuals;
  for (const SparseLinearIneq& row : model.linearIneqs) addLinear(row, usable(y[position++]), true);
  const RelaxationRowLists& lists = relaxation_->linear;
  const auto relax2 = [&](const std::vector<Relax2>& list) {
    for (const Relax2& r : list) {
      const double lambda = usable(y[position++]);
      if (r.isEmpty()) continue;
      const std::pair<std::uint64_t, double> terms[2] = {{r.firstVar, r.firstCoef}, {r.secondVar, r.secondCoef}};
      addRow(terms, 2, r.constant, lambda, true);
    }
  };
  const auto relax3 = [&](const std::vector<Relax3>& list) {
    for (const Relax3& r : list) {
      const double lambda = usable(y[position++]);
      if (r.isEmpty()) continue;
      const std::pair<std::uint64_t, double> terms[3] = {
          {r.firstVar, r.firstCoef}, {r.secondVar, r.secondCoef}, {r.thirdVar, r.thirdCoef}};
      addRow(terms, 3, r.constant, lambda, true);
    }
  };
  relax2(lists.staticRelax2);
  relax2(lists.boundRelax2);
  relax3(lists.staticRelax3);
  relax3(lists.boundRelax3);
  // The cut duals, when the record holds one per cut the LP held; without
  // them the cuts enter with multiplier 0.
  const std::vector<SparseLinearFunction>& cuts = relaxation_->activeCuts();
  const std::size_t heldCuts =
      std::min(cuts.size(), static_cast<std::size_t>(std::max(0, model.parameters->minlpMaxSepaCuts)));
  if (solution.extraValues.size() == heldCuts) {
    for (std::size_t c = 0; c < heldCuts; ++c) addLinear(cuts[c], usable(solution.extraValues[c]), true);
  }

  const std::size_t base = position;
  for (std::size_t j = 0; j < n; ++j) {
    const double lo = usable(y[base + 2 * j]);
    const double up = usable(y[base + 2 * j + 1]);
    const double l = lower[j];
    const double u = upper[j];
    addCompensated(gradient[j], -lo);
    addCompensated(gradient[j], up);
    const double rho = gradient[j].sum + gradient[j].error;
    maxStationarity = std::max(maxStationarity, std::isfinite(rho) ? std::fabs(rho) : kInf);
    if (lo > 0.0) {
      const double term = lo * l;
      if (!std::isfinite(term)) unbounded = true;
      addCompensated(lagrangian, term);
      scale += std::fabs(term);
    }
    if (up > 0.0) {
      const double term = -up * u;
      if (!std::isfinite(term)) unbounded = true;
      addCompensated(lagrangian, term);
      scale += std::fabs(term);
    }
    // The residual's smallest contribution over the box.
    if (rho != 0.0) {
      const double term = rho > 0.0 ? rho * l : rho * u;
      if (!std::isfinite(term)) unbounded = true;
      addCompensated(lagrangian, term);
    }
    scale += (magnitude_[j] + lo + up) * finiteMagnitude(l, u);
    maxBoundViolation = std::max({maxBoundViolation, l - x[j], x[j] - u});
    if (lo > 0.0) boundComplementarity += (l - x[j]) * lo;
    if (up > 0.0) boundComplementarity += (x[j] - u) * up;
  }
  addCompensated(lagrangian, objective.constant);
  scale += std::fabs(objective.constant);

  double bound = lagrangian.sum + lagrangian.error;
  if (unbounded || !std::isfinite(bound) || !std::isfinite(scale)) {
    bound = -kInf;
  } else {
    // The products and the residuals are each rounded once: a margin of a
    // few units in the last place of the summed magnitudes covers them.
    bound -= 4.0 * DBL_EPSILON * std::max(1.0, scale);
  }

  if (solution.status == kSolverStatusOptimal && statistics_ != nullptr) {
    MinlpStatistics::Errors& e = statistics_->errors;
    const double value = solution.objective;
    keepLargest(e.kktneggap, relativeDifference(bound, value));
    keepLargest(e.kktdualgap, relativeDifference(value, bound));
    keepLargest(e.kktstatio, maxStationarity);
    keepLargest(e.kktfeas, std::max(maxPrimalViolation, maxBoundViolation));
    keepLargest(e.kktcompl, std::fabs(inactiveComplementarity.sum + inactiveComplementarity.error));
  }
  relax2Visited = relax2Active = relax3Visited = relax3Active = 0;
  return bound;
}

const std::vector<double>& SBBTStructure::walkMultipliers(const SolverSolution& solution) const {
  return interior_ != nullptr ? layout_ : solution.inequalityDuals;
}

std::size_t SBBTStructure::walkRows() const {
  const std::size_t quadratic = interior_ != nullptr ? model_->quadraticIneqs.size() : 0;
  return model_->linearIneqs.size() + relaxation_->linearRelaxationSize() + quadratic;
}

double SBBTStructure::quadraticInequalityMultiplier(const SolverSolution& solution, std::size_t k) const {
  if (interior_ == nullptr || relaxation_ == nullptr || k >= model_->quadraticIneqs.size()) return 0.0;
  const std::vector<double>& y = walkMultipliers(solution);
  const std::size_t position = model_->linearIneqs.size() + relaxation_->linearRelaxationSize() + k;
  return position < y.size() ? sbbt_structure::usable(y[position]) : 0.0;
}

double SBBTStructure::interiorLagrangianBound(const SolverSolution& solution) {
  using namespace sbbt_structure;
  FactoredModel& model = *model_;
  const std::size_t n = model.nbVariables;
  const std::size_t mE = static_cast<std::size_t>(interior_->nbEqualities());
  const std::size_t mI = static_cast<std::size_t>(interior_->nbInequalities());
  IpmDecisionsVector x(n);
  std::copy(solution.values.begin(), solution.values.end(), x.data());
  IpmMultipliersVector y(mE, mI, n, n);
  for (std::size_t i = 0; i < mE; ++i) y[i] = solution.equalityDuals[i];
  for (std::size_t i = 0; i < mI; ++i) y[mE + i] = solution.inequalityDuals[i];
  for (std::size_t j = 0; j < n; ++j) {
    y[y.lowerStart() + j] = solution.inequalityDuals[mI + 2 * j];
    y[y.upperStart() + j] = solution.inequalityDuals[mI + 2 * j + 1];
  }
  IpmDualModel::LagrangianParts parts;
  double bound = interior_->dualBoundWithParts(x, y, &parts);

  // The multipliers in the walk's layout: the linear inequalities follow
  // the equalities in the interior point's rows, the unary relations come
  // between them and the four lists of two- and three-variable rows; the
  // power and product rows follow the lists, then the quadratic
  // relaxations, the quadratic inequalities' first (one each, in model
  // order), the equalities' pairs after them.
  const std::size_t linear = model.linearIneqs.size();
  const std::size_t lists = relaxation_->linearRelaxationSize();
  const std::size_t quadratic = model.quadraticIneqs.size();
  const std::size_t rows = walkRows();
  layout_.assign(rows + 2 * n, 0.0);
  if (parts.rowMultipliers.size() == mE + mI && mE + linear + model.unaryRelations.size() + lists <= mE + mI) {
    for (std::size_t k = 0; k < linear; ++k) layout_[k] = parts.rowMultipliers[mE + k];
    const std::size_t first = mE + linear + model.unaryRelations.size();
    for (std::size_t k = 0; k < lists; ++k) layout_[linear + k] = parts.rowMultipliers[first + k];
    const std::size_t relations = relaxation_->oddPowerOver.size() + relaxation_->oddPowerUnder.size() +
                                  relaxation_->productRelaxations.size();
    const std::size_t firstQuadratic = first + lists + relations;
    // Each quadratic inequality's relaxation row is read only when the
    // relaxation holds one per inequality and two per equality, the row
    // relaxes that inequality, and its weights are all nonnegative (the
    // row then lies below q over the box); otherwise it takes 0, which
    // tightens nothing.
    if (relaxation_->quadraticRelaxations.size() == quadratic + 2 * model.quadraticEqs.size() &&
        firstQuadratic + quadratic <= mE + mI) {
      for (std::size_t k = 0; k < quadratic; ++k) {
        const SparseQuadraticRelaxation& row = relaxation_->quadraticRelaxations[k];
        const SparseQuadraticFunction* own = &model.quadraticIneqs[k];
        const std::vector<double>& weights = row.perturbation;
        if (!row.negated && row.function == own &&
            std::all_of(weights.begin(), weights.end(), [](double a) { return a >= 0.0; })) {
          layout_[linear + lists + k] = parts.rowMultipliers[firstQuadratic + k];
        }
      }
    }
  } else {
    bound = -kInf;
  }
  const FactoredDomain& domain = model.domain;
  double projected = 0.0;
  for (std::size_t j = 0; j < n && j < parts.gradient.size(); ++j) {
    const double gamma = parts.gradient[j];
    layout_[rows + 2 * j] = usable(gamma);
    layout_[rows + 2 * j + 1] = usable(-gamma);
    const double step = std::isfinite(gamma) ? gamma : 0.0;
    const double moved =
        std::fmin(std::fmax(x[j] - step, domain.lowerBounds[j]), domain.upperBounds[j]) - x[j];
    projected += moved * moved;
  }
  maxStationarity = std::sqrt(projected);
  if (!std::isfinite(bound)) return -kInf;
  // The bound is a compensated sum of rounded products: a relative margin
  // keeps it below the exact one.
  bound -= 1e-12 * std::max(1.0, std::fabs(bound));
  if (solution.status == kSolverStatusOptimal && statistics_ != nullptr) {
    MinlpStatistics::Errors& e = statistics_->errors;
    keepLargest(e.kktneggap, relativeDifference(bound, solution.primalBound));
    keepLargest(e.kktdualgap, relativeDifference(solution.primalBound, bound));
    keepLargest(e.kktstatio, maxStationarity);
  }
  return bound;
}

void SBBTStructure::tightenTerms(std::vector<std::pair<std::uint64_t, double>>& terms, double constant, double lo,
                                 double hi) {
  FactoredDomain& domain = model_->domain;
  const std::size_t n = domain.nbVariables();
  // Equal variables merged, so that each variable is tightened once from
  // the activity of the others.
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t out = 0;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (terms[k].first >= n) return;
    if (out > 0 && terms[out - 1].first == terms[k].first) {
      terms[out - 1].second += terms[k].second;
    } else {
      terms[out++] = terms[k];
    }
  }
  terms.resize(out);
  // The activity [A, B] over the box under upward rounding: B as a sum, A
  // as the negation of a sum of negated terms.
  double negatedMinimum = -constant;
  double maximum = constant;
  for (const auto& [v, a] : terms) {
    const double l = domain.lowerBounds[v];
    const double u = domain.upperBounds[v];
    negatedMinimum += (-a) * (a < 0.0 ? u : l);
    maximum += a * (a < 0.0 ? l : u);
  }
  const double minimum = -negatedMinimum;
  if (std::isnan(minimum) || std::isnan(maximum)) return;
  if (minimum >= lo && maximum <= hi) return;
  const bool fromMinimum = std::isfinite(minimum);
  const bool fromMaximum = std::isfinite(maximum);
  for (const auto& [v, a] : terms) {
    if (!domain.consistent) return;
    if (a == 0.0 || std::isnan(a)) continue;
    const double l = domain.lowerBounds[v];
    const double u = domain.upperBounds[v];
    // Each term's room: hi - (the others' minimum), lo - (the others'
    // maximum), written with the term's own contribution kept in.
    double newLower = -sbbt_structure::kInf;
    double newUpper = sbbt_structure::kInf;
    if (a > 0.0) {
      if (fromMaximum && std::isfinite(u)) newLower = -((-u) + (maximum - lo) / a);
      if (fromMinimum && std::isfinite(l)) newUpper = l + (hi - minimum) / a;
    } else {
      if (fromMinimum && std::isfinite(u)) newLower = -((-u) + (hi - minimum) / (-a));
      if (fromMaximum && std::isfinite(l)) newUpper = l + (maximum - lo) / (-a);
    }
    const bool raise = !std::isnan(newLower) && newLower > l;
    const bool lowerUpper = !std::isnan(newUpper) && newUpper < u;
    if (!raise && !lowerUpper) continue;
    const double beforeLower = l;
    const double beforeUpper = u;
    domain.tighten(v, raise ? newLower : l, lowerUpper ? newUpper : u);
    if (domain.lowerBounds[v] != beforeLower || domain.upperBounds[v] != beforeUpper) ++lastTightened;
  }
}

void SBBTStructure::tightenTwoVariableRow(double a, std::uint64_t xa, double b, std::uint64_t xb, double f,
                                          double lambda, double g) {
  if (a == 0.0 && b == 0.0 && f == 0.0) return;
  ++relax2Visited;
  if (!(lambda > 0.0)) return;
  ++relax2Active;
  terms_.assign({{xa, a}, {xb, b}});
  tightenTerms(terms_, f, -(g / lambda), 0.0);
}

void SBBTStructure::tightenThreeVariableRow(const double (&coefficients)[3], const std::uint64_t (&variables)[3],
                                            double f, double lambda, double g) {
  if (coefficients[0] == 0.0 && coefficients[1] == 0.0 && coefficients[2] == 0.0 && f == 0.0) return;
  ++relax3Visited;
  if (!(lambda > 0.0)) return;
  ++relax3Active;
  terms_.clear();
  for (int k = 0; k < 3; ++k) {
    if (coefficients[k] != 0.0) terms_.emplace_back(variables[k], coefficients[k]);
  }
  tightenTerms(terms_, f, -(g / lambda), 0.0);
}

std::uint64_t SBBTStructure::tightenQuadraticInequality(const SparseQuadraticIneq& row, double lambda, double g) {
  FactoredDomain& domain = model_->domain;
  if (!(lambda > 0.0) || !domain.consistent) return 0;
  ++lastQuadraticActive;
  if (!row.prepared || !(g >= 0.0)) return 0;
  // g / lambda rounded up, so that the lower end is rounded down; the
  // upper end is the row's own, with the slack propagation gives a row
  // that bounds the objective.
  const double lo = -(g / lambda);
  const double hi = row.isObjectiveBound ? std::max(1.0, std::fabs(row.constant)) * domain.customTolerance : 0.0;
  const DoubleInterval activity = row.computeActivityBounds(domain);
  if (std::isnan(activity.lo) || std::isnan(activity.hi)) return 0;
  if (activity.lo >= lo && activity.hi <= hi) return 0;
  const std::size_t count = static_cast<std::size_t>(row.SparseQuadraticFunction::nbVariables);
  boundsBefore_.resize(2 * count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint64_t v = row.variables[p];
    boundsBefore_[2 * p] = domain.lowerBounds[v];
    boundsBefore_[2 * p + 1] = domain.upperBounds[v];
  }
  row.tightenVariableBounds(domain, {lo, hi}, activity);
  std::uint64_t changes = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint64_t v = row.variables[p];
    if (domain.lowerBounds[v] != boundsBefore_[2 * p] || domain.upperBounds[v] != boundsBefore_[2 * p + 1]) {
      ++changes;
    }
  }
  lastTightened += changes;
  lastQuadraticTightened += changes;
  return changes;
}

SBBTStructure::Outcome SBBTStructure::run(const SolverSolution& solution) {
  using namespace sbbt_structure;
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  lastTightened = lastQuadraticTightened = lastQuadraticActive = 0;
  lastActive = lastVisited = 0;
  if (!domain.consistent) return Outcome::Skipped;
  const double cutoff = model.minTrackedValue();
  if (std::isnan(cutoff) || std::isnan(domain.objectiveUpperBound)) {
    domain.objectiveUpperBound = std::numeric_limits<double>::quiet_NaN();
  } else {
    domain.objectiveUpperBound = std::min(domain.objectiveUpperBound, cutoff);
  }
  const double objHi = domain.objectiveUpperBound;
  if (std::isnan(objHi) || std::isnan(domain.objectiveLowerBound)) {
    domain.objectiveLowerBound = std::numeric_limits<double>::quiet_NaN();
  } else {
    domain.objectiveLowerBound = std::min(objHi, domain.objectiveLowerBound);
  }
  const double gapLimit = model.parameters->gapLimit;
  const double proven = solution.dualBound;
  // A node whose proven bound reaches the incumbent holds nothing better.
  // The test is against the incumbent itself, not against objHi: with an
  // integral objective a child's objHi is the incumbent less one, and a
  // point at that value is an improvement the node must keep.
  if (!std::isnan(proven) && relativeDifference(cutoff, proven) < gapLimit * gapLimit) {
    domain.consistent = false;
    return Outcome::Closed;
  }
  if (!canRead(solution, &lastSkipReason)) return Outcome::Skipped;
  // Any multipliers give a valid bound, but those of a failed or stopped
  // solve need not belong to this relaxation at all.
  if (solution.status != kSolverStatusOptimal && solution.status != kSolverStatusFeasible) {
    lastSkipReason = "the relaxation solve gave no point";
    return Outcome::Skipped;
  }
  const double bound = computeLagrangianBound(solution);
  if (!std::isfinite(objHi) || !std::isfinite(bound)) {
    gap = std::numeric_limits<double>::quiet_NaN();
    return Outcome::NoGap;
  }
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  gap = objHi - bound;
  if (!(gap >= 0.0) || !std::isfinite(gap)) return Outcome::NoGap;
  const double g = gap;

  MinRelativeChangeScope improvement(domain, kMinImprovement);
  model.prepareQuadraticFunctions();
  FBBTStructure& fbbt = *model.fbbt;
  const std::size_t n = model.nbVariables;
  const std::vector<double>& y = walkMultipliers(solution);
  const std::size_t rows = walkRows();
  {
    FBBTStructure::FBBTCallback observer(fbbt, domain);
    // The bound multipliers: a variable at its lower bound with
    // multiplier lambda cannot rise by more than g / lambda.
    for (std::size_t j = 0; j < n && domain.consistent; ++j) {
      const double lo = usable(y[rows + 2 * j]);
      const double up = usable(y[rows + 2 * j + 1]);
      const double l = domain.lowerBounds[j];
      const double u = domain.upperBounds[j];
      if (lo > 0.0) {
        const double limit = l + g / lo;
        if (limit < u) {
          domain.tightenUpper(j, limit);
          if (domain.upperBounds[j] != u) ++lastTightened;
        }
      } else if (up > 0.0) {
        const double limit = -((-u) + g / up);
        if (limit > l) {
          domain.tightenLower(j, limit);
          if (domain.lowerBounds[j] != l) ++lastTightened;
        }
      }
    }
  }
  const auto propagate = [&] {
    if (!domain.consistent) return;
    fbbt.work = 0;
    fbbt.workLimit = std::max<std::uint64_t>({1000, 30 * model.nbVariables, 6 * model.size});
    fbbt.run();
  };
  propagate();
  {
    FBBTStructure::FBBTCallback observer(fbbt, domain);
    std::size_t position = 0;
    for (const SparseLinearIneq& row : model.linearIneqs) {
      const double lambda = usable(y[position++]);
      if (!domain.consistent || lambda == 0.0 || std::isnan(row.constant)) continue;
      terms_.clear();
      for (std::size_t k = 0; k < row.indices.size(); ++k) terms_.emplace_back(row.indices[k], row.coefficients[k]);
      tightenTerms(terms_, row.constant, -(g / lambda), 0.0);
    }
    const RelaxationRowLists& lists = relaxation_->linear;
    const auto relax2 = [&](const std::vector<Relax2>& list) {
      for (const Relax2& r : list) {
        const double lambda = usable(y[position++]);
        if (!domain.consistent) continue;
        tightenTwoVariableRow(r.firstCoef, r.firstVar, r.secondCoef, r.secondVar, r.constant, lambda, g);
      }
    };
    const auto relax3 = [&](const std::vector<Relax3>& list) {
      for (const Relax3& r : list) {
        const double lambda = usable(y[position++]);
        if (!domain.consistent) continue;
        const double coefficients[3] = {r.firstCoef, r.secondCoef, r.thirdCoef};
        const std::uint64_t variables[3] = {r.firstVar, r.secondVar, r.thirdVar};
        tightenThreeVariableRow(coefficients, variables, r.constant, lambda, g);
      }
    };
    relax2(lists.staticRelax2);
    relax2(lists.boundRelax2);
    relax3(lists.staticRelax3);
    relax3(lists.boundRelax3);
    // The quadratic inequalities: a multiplier only under the interior
    // point, whose layout holds them after the four lists.
    if (interior_ != nullptr) {
      for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
        const double lambda = usable(y[position++]);
        if (!domain.consistent) continue;
        tightenQuadraticInequality(row, lambda, g);
      }
    }
  }
  propagate();
  lastActive = relax2Active + relax3Active;
  lastVisited = relax2Visited + relax3Visited;
  totalActive += lastActive;
  totalVisited += lastVisited;
  if (statistics_ != nullptr) {
    statistics_->bb.activeCutsSum += static_cast<std::int64_t>(lastActive);
    statistics_->bb.activeCutsSamples += static_cast<std::int64_t>(lastVisited);
  }
  return Outcome::Tightened;
}

}  // namespace vorlan
