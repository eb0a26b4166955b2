/*
 * Computes the diagonal weights that make a quadratic relaxation's matrix positive semidefinite,
 * and keeps chosen weights after testing them. Box weights are set first, from the bounds or from
 * a point, because they price the candidates and may scale one of them. For an objective,
 * computeObjectivePenalty fills the record that the later steps read; eigenvectorWeights then
 * grows the vector in auxiliary, and chooseWeights writes its pick into perturbation and hands it
 * to certify. The methods share scratch vectors and one eigen solver, so calls on the same object
 * must not overlap.
 */
#include "nonlinear/minlp/relaxations/Convexifier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

namespace vorlan {

namespace {
namespace convexifier {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scales the relaxation's form by -1 for the guard's lifetime when the
// relaxation is negated (an exact operation both ways).
class NegationGuard {
public:
  // Guards must not be nested on one relaxation: a second would scale by -1 again and show the
  // inner code the original sign. So the methods taking a relaxation from outside hold the guard,
  // while certify and the helpers taking a form work on it as it stands.
  explicit NegationGuard(SparseQuadraticRelaxation& relaxation)
      : form_(relaxation.negated ? relaxation.function : nullptr) {
    if (form_ != nullptr) form_->scale(-1.0);
  }
  ~NegationGuard() {
    if (form_ != nullptr) form_->scale(-1.0);
  }
  // A copy would scale the form back a second time on destruction and leave it negated.
  NegationGuard(const NegationGuard&) = delete;
  NegationGuard& operator=(const NegationGuard&) = delete;

private:
  SparseQuadraticFunction* form_;
};

// max(a, b) that keeps a NaN b.
double maxKeepingNaN(double a, double b) noexcept { return std::isnan(b) ? b : std::max(a, b); }

// Weights one per quadratic variable, zeros when the sizes disagree (a
// relaxation whose workspace was not reset).
void fitWeights(std::vector<double>& weights, std::uint64_t n) {
  // A vector of the right size keeps its contents, so weights from earlier calls carry over;
  // eigenvectorWeights builds on that.
  if (weights.size() != n) weights.assign(static_cast<std::size_t>(n), 0.0);
}

}  // namespace convexifier
}  // namespace

using convexifier::kNaN;

// Keeps addresses, not values, so later changes to the count or the bounds are seen at the next
// call. A temporary passed for any of these arguments would leave a dangling pointer.
Convexifier::Convexifier(const MinlpParameters& parameters, const std::uint64_t& nbVariables,
                         const std::vector<double>& lower, const std::vector<double>& upper)
    : parameters_(&parameters), nbVariables_(&nbVariables), lower_(&lower), upper_(&upper) {}

void Convexifier::resize() {
  work_.assign(static_cast<std::size_t>(*nbVariables_), 0.0);
  // Until resetBoxWeights or adaptBoxWeights runs, finite candidates all cost 0 and the cost
  // comparison in chooseWeights falls to its tie order, uniform first.
  boxWeights_.assign(static_cast<std::size_t>(*nbVariables_), 0.0);
  eigenSolver_.resize(*nbVariables_);
}

void Convexifier::resetBoxWeights() {
  const std::size_t n = static_cast<std::size_t>(*nbVariables_);
  boxWeights_.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    const double width = (*upper_)[v] - (*lower_)[v];
    // The largest value of (x - l)(u - x), reached at the midpoint: for [0, 4] it is 2 * 2 = 4.
    boxWeights_[v] = width * width * 0.25;
  }
}

// Blends the worst-case gap with the gap at the given point, which must have an entry per model
// variable. With bounds [0, 4], x = 1 and h = 0.5 the weight is 4 * 0.5 + 0.5 * 3 * 1 = 3.5.
void Convexifier::adaptBoxWeights(const std::vector<double>& point) {
  const std::size_t n = static_cast<std::size_t>(*nbVariables_);
  const double h = parameters_->convAdaptativeWeightFactor;
  boxWeights_.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    const double l = (*lower_)[v];
    const double u = (*upper_)[v];
    const double x = point[v];
    // NaN is tested explicitly because std::min and std::max can drop it, depending on argument
    // order, and a missing value would then pass for a bound.
    const double g = std::isnan(l) || std::isnan(u) || std::isnan(x) ? kNaN : std::max(l, std::min(u, x));
    const double width = u - l;
    // The 1e-6 floors keep the second product positive when the point lies on a bound; with h = 1
    // the weight would otherwise be 0 there and make weight on that variable look free.
    boxWeights_[v] = width * width * 0.25 * (1.0 - h) +
                     h * convexifier::maxKeepingNaN(1e-6, u - g) * convexifier::maxKeepingNaN(1e-6, g - l);
  }
}

void Convexifier::formEigenvalues(SparseQuadraticFunction& form, double& smallest, double& largest) {
  if (form.nbQuadratic == 0) {
    smallest = 0.0;
    largest = 0.0;
    return;
  }
  const bool known = form.eigenvaluesKnown;
  smallest = form.minEigenvalue;
  largest = form.maxEigenvalue;
  // A cached NaN counts as missing, and just the missing side is computed below.
  if (known && !std::isnan(smallest) && !std::isnan(largest)) return;
  StopCallback<Convexifier> link(&eigenSolver_, this);
  if (!known || std::isnan(smallest)) {
    smallest = eigenSolver_.smallestEigenvalue(form.quadFirst, form.quadSecond, form.quadCoefficients);
  }
  if (!known || std::isnan(largest)) {
    // The largest eigenvalue of Q is minus the smallest of -Q, which the factor -1 asks for:
    // eigenvalues -3 and 5 give -5, hence 5. Negating a lower bound also turns it into the upper
    // bound wanted here.
    largest = -eigenSolver_.smallestEigenvalue(form.quadFirst, form.quadSecond, form.quadCoefficients, -1.0);
  }
  // Block bounds: a lower bound of the smallest and an upper bound of the
  // largest eigenvalue, worth keeping unless a stop cut them short.
  if (!std::isnan(smallest) && !std::isnan(largest)) {
    form.minEigenvalue = smallest;
    form.maxEigenvalue = largest;
    form.eigenvaluesKnown = true;
  }
}

bool Convexifier::convexUnder(SparseQuadraticFunction& form, const ObjectivePenaltyRecord* record) {
  // A NaN eigenvalue fails this comparison, so an unknown matrix counts as not convex and goes on
  // to be weighted.
  if (record != nullptr) return record->smallestEigenvalue >= -kConvexTolerance;
  if (form.nbQuadratic == 0) return true;
  double smallest;
  double largest;
  formEigenvalues(form, smallest, largest);
  return smallest >= -kConvexTolerance;
}

double Convexifier::boundWithShift(SparseQuadraticFunction& form, const std::vector<double>* shift,
                                   ObjectivePenaltyRecord* record) {
  // M as a term list (Q's terms, the shift on the diagonal, rho r r^T per
  // penalty row on the form's quadratic variables) for the block service:
  // the bound EigenSolver::smallestEigenvalueBound caps its iterative answer
  // with. Asked directly, it spares the iteration, which converges slowly
  // on the nearly singular matrices a certification sees and whose answer
  // the cap would discard.
  const std::uint64_t n = form.nbQuadraticVariables;
  if (n == 0) return 0.0;
  // NaN tells the callers that there is no bound; certify answers it with the Gershgorin weights.
  if (!form.prepared && form.nbQuadratic > 0) return kNaN;
  termFirst_.assign(form.quadFirst.begin(), form.quadFirst.end());
  termSecond_.assign(form.quadSecond.begin(), form.quadSecond.end());
  termCoefficients_.assign(form.quadCoefficients.begin(), form.quadCoefficients.end());
  auto add = [this](std::uint64_t i, std::uint64_t j, double a) {
    termFirst_.push_back(i);
    termSecond_.push_back(j);
    termCoefficients_.push_back(a);
  };
  if (shift != nullptr) {
    if (shift->size() < n) return kNaN;
    // The shift is indexed by position among the quadratic variables, the terms by model variable.
    // A diagonal term of Q and its shift stay two separate terms that together make the matrix
    // entry.
    for (std::uint64_t p = 0; p < n; ++p) add(form.variables[p], form.variables[p], (*shift)[p]);
  }
  // A NaN rho fails this test too, so it adds no penalty terms.
  if (record != nullptr && record->rho > 0.0) {
    std::uint64_t size = 0;
    for (std::uint64_t p = 0; p < n; ++p) size = std::max(size, form.variables[p] + 1);
    if (placed_.size() < size) placed_.resize(static_cast<std::size_t>(size), 0);
    for (std::uint64_t p = 0; p < n; ++p) placed_[form.variables[p]] = 1;
    // Row entries on variables outside the form are skipped. The size check is needed because a
    // row may name a variable beyond the largest one marked.
    auto placed = [this](std::uint64_t v) { return v < placed_.size() && placed_[v] != 0; };
    const double rho = record->rho;
    for (const SparseLinearEq* row : record->penaltyRows) {
      for (std::size_t k = 0; k < row->indices.size(); ++k) {
        const std::uint64_t vk = row->indices[k];
        if (!placed(vk)) continue;
        // Expands rho (r^T x)^2 into terms, the cross terms carrying both symmetric entries. For
        // the row x + 2y and rho = 3 this adds 3 x^2, 12 xy and 12 y^2.
        add(vk, vk, rho * row->coefficients[k] * row->coefficients[k]);
        for (std::size_t l = k + 1; l < row->indices.size(); ++l) {
          const std::uint64_t vl = row->indices[l];
          if (placed(vl)) add(vk, vl, 2.0 * rho * row->coefficients[k] * row->coefficients[l]);
        }
      }
    }
    // Clears just the marks set above, which is cheaper than wiping the vector. A mark left behind
    // would let the next form pick up penalty terms on variables it does not have.
    for (std::uint64_t p = 0; p < n; ++p) placed_[form.variables[p]] = 0;
  }
  StopCallback<Convexifier> link(&eigenSolver_, this);
  return eigenSolver_.smallestEigenvalue(termFirst_, termSecond_, termCoefficients_);
}

// The bound is taken without a shift because the uniform rule replaces the current weights instead
// of adding to them.
double Convexifier::uniformLambda(SparseQuadraticFunction& form, ObjectivePenaltyRecord* record) {
  // The record's penalised eigenvalue was measured with the weights the
  // relaxation had then: once they are nonzero, minus it is no longer the
  // shift that Q + rho R^T R needs.
  if (record != nullptr && record->rho > 0.0) return boundWithShift(form, nullptr, record);
  double smallest;
  double largest;
  formEigenvalues(form, smallest, largest);
  return smallest;
}

void Convexifier::computeObjectivePenalty(SparseQuadraticRelaxation& objective, ObjectivePenaltyRecord& record) {
  convexifier::NegationGuard guard(objective);
  SparseQuadraticFunction& form = *objective.function;
  double smallest;
  double largest;
  formEigenvalues(form, smallest, largest);
  // The early returns below leave these unpenalised values in the record, matching rho = 0.
  record.smallestEigenvalue = smallest;
  record.largestEigenvalue = largest;
  auto clear = [&record] {
    record.penaltyRows.clear();
    record.penaltyValues.clear();
    record.rho = 0.0;
  };
  // A NaN smallest eigenvalue does not stop here; it makes rho NaN further down, which becomes 0
  // while the rows are kept.
  if (record.penaltyRows.empty() || form.nbQuadratic == 0 || smallest >= -kConvexTolerance) {
    clear();
    return;
  }
  double sigma;
  {
    StopCallback<Convexifier> link(&eigenSolver_, this);
    EigenFormDescriptor descriptor;
    descriptor.form = &form;
    descriptor.penalty = &record;
    descriptor.penaltyOnly = true;
    sigma = -eigenSolver_.smallestEigenvalue(descriptor);
  }
  record.largestPenaltyEigenvalue = sigma;
  if (!std::isfinite(sigma)) {
    // Stopped or unreadable: no penalty this time, the rows stay chosen.
    record.rho = 0.0;
    return;
  }
  // A nearly zero R^T R cannot lift any eigenvalue, and dividing by sigma would make rho explode.
  if (sigma < kConvexTolerance) {
    clear();
    return;
  }
  // With eigenvalues of Q from -2 to 4 and sigma = 3, rho is 6 * 1.5 / 3 = 3, or 6 in the
  // aggressive case.
  double rho = (largest - smallest) * 1.5 / sigma;
  if (parameters_->aggressiveConvexification) rho *= 2.0;
  record.rho = std::isfinite(rho) && rho > 0.0 ? rho : 0.0;
  if (record.rho == 0.0) return;
  convexifier::fitWeights(objective.perturbation, form.nbQuadraticVariables);
  // rho must already be in the record, since boundWithShift reads it from there.
  record.smallestEigenvalue = boundWithShift(form, &objective.perturbation, &record);
  // The largest eigenvalue applies the shift with the opposite sign.
  uniform_.resize(objective.perturbation.size());
  for (std::size_t p = 0; p < uniform_.size(); ++p) uniform_[p] = -objective.perturbation[p];
  StopCallback<Convexifier> link(&eigenSolver_, this);
  EigenFormDescriptor descriptor;
  descriptor.form = &form;
  descriptor.shift = &uniform_;
  descriptor.penalty = &record;
  record.largestEigenvalue = eigenSolver_.largestEigenvalue(descriptor);
}

// Grows the vector in auxiliary and leaves perturbation alone; chooseWeights later copies it if
// this rule is picked.
void Convexifier::eigenvectorWeights(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record) {
  const std::int32_t strategy = parameters_->convStrategy;
  if (strategy != 0 && strategy != 3) return;
  convexifier::NegationGuard guard(relaxation);
  SparseQuadraticFunction& form = *relaxation.function;
  const std::uint64_t n = form.nbQuadraticVariables;
  if (n == 0) return;
  std::vector<double>& working = relaxation.auxiliary;
  convexifier::fitWeights(working, n);
  if (convexUnder(form, record)) return;
  StopCallback<Convexifier> link(&eigenSolver_, this);
  EigenFormDescriptor descriptor;
  descriptor.form = &form;
  // The descriptor points at the working weights, so the solve at the end of each round sees the
  // weights just raised without being set up again.
  descriptor.shift = &working;
  descriptor.penalty = record;
  double c = eigenSolver_.smallestEigenvalue(descriptor);
  magnitudes_.resize(static_cast<std::size_t>(n));
  // A NaN eigenvalue fails the comparison and ends the loop as well, to be handled after it.
  for (std::int32_t round = 0; round < parameters_->smartConvIter && c < -kConvexTolerance && !checkStop();
       ++round) {
    // Belongs to the solve just made and is indexed by model variable, hence the lookup through
    // form.variables.
    const std::vector<double>& v = eigenSolver_.eigenvector();
    for (std::uint64_t j = 0; j < n; ++j) magnitudes_[j] = std::fabs(v[form.variables[j]]);
    sorted_ = magnitudes_;
    const auto middle = sorted_.begin() + static_cast<std::ptrdiff_t>(n / 2);
    // Partitioning reorders its input, so it runs on a copy and magnitudes_ stays aligned with the
    // weights. For even n the entry taken is the upper median.
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    const double f = *middle;
    const double m = *std::max_element(sorted_.begin(), sorted_.end());
    for (std::uint64_t j = 0; j < n; ++j) {
      // Entries up to the median f get nothing and the largest gets 2|c|. Magnitudes 0.1, 0.2, 0.8
      // with c = -3 give f = 0.2, m = 0.8 and increases 0, 0, 6. When m equals f, as for one or
      // two variables, the division would be by zero, so the weights rise evenly by |c|.
      working[j] += m != f ? 2.0 * (-c) * std::max(0.0, (magnitudes_[j] - f) / (m - f)) : -c;
    }
    c = eigenSolver_.smallestEigenvalue(descriptor);
  }
  if (!std::isfinite(c)) {
    // A stop (or unreadable data) left no eigenvalue to top up by: the
    // Gershgorin weights make the matrix diagonally dominant whatever the
    // working weights already hold.
    gershgorinWeights(form, gershgorin_);
    for (std::uint64_t j = 0; j < n; ++j) working[j] = std::max(working[j], gershgorin_[j]);
    return;
  }
  // Adding -c to the whole diagonal moves the spectrum up by that amount. Since c is an iterative
  // estimate, the result is still tested by certify when chosen.
  if (c < 0.0) {
    for (std::uint64_t j = 0; j < n; ++j) working[j] += -c;
  }
}

void Convexifier::chooseWeights(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record) {
  // Set before the early returns, so a relaxation that keeps its weights does not report the
  // choice of an earlier one.
  lastChoice_ = Choice::Kept;
  lastToppedUp_ = false;
  convexifier::NegationGuard guard(relaxation);
  SparseQuadraticFunction& form = *relaxation.function;
  const std::uint64_t n = form.nbQuadraticVariables;
  if (n == 0) return;
  convexifier::fitWeights(relaxation.perturbation, n);
  convexifier::fitWeights(relaxation.auxiliary, n);
  if (convexUnder(form, record)) {
    // Without a record Q itself is semidefinite and so is Q plus any
    // non-negative diagonal; the record's eigenvalue is that of the weights
    // it was measured with, which the current ones are tested against.
    if (record == nullptr || boundWithShift(form, &relaxation.perturbation, record) >= -kConvexTolerance) return;
  }
  const double lambda = uniformLambda(form, record);
  std::vector<double>& weights = relaxation.perturbation;
  switch (parameters_->convStrategy) {
    case 1:
      uniformWeights(form, lambda, weights);
      lastChoice_ = Choice::Uniform;
      break;
    case 2:
      gershgorinWeights(form, weights);
      lastChoice_ = Choice::Gershgorin;
      break;
    case 3:
      weights = relaxation.auxiliary;
      lastChoice_ = Choice::Working;
      break;
    case 4:
      scaledGershgorinWeights(form, weights);
      lastChoice_ = Choice::ScaledGershgorin;
      break;
    default: {
      double boxSum = 0.0;
      for (std::uint64_t p = 0; p < n; ++p) boxSum += boxWeights_[form.variables[p]];
      gershgorinWeights(form, gershgorin_);
      scaledGershgorinWeights(form, scaled_);
      // Same price as weightCost of a constant vector: box weights 1 and 4 with lambda = -2 cost 2
      // * 5 = 10.
      const double uniformCost = -lambda * boxSum;
      const double workingCost = weightCost(form, relaxation.auxiliary);
      const double gershgorinCost = weightCost(form, gershgorin_);
      const double scaledCost = weightCost(form, scaled_);
      double m = kNaN;
      // std::min is unreliable with NaN. If any cost is NaN, m stays NaN, all the equality tests
      // below fail and the scaled Gershgorin weights are taken, then checked by certify.
      if (!std::isnan(uniformCost) && !std::isnan(workingCost) && !std::isnan(gershgorinCost) &&
          !std::isnan(scaledCost)) {
        m = std::min({uniformCost, workingCost, gershgorinCost, scaledCost});
      }
      if (m == uniformCost) {
        uniformWeights(form, lambda, weights);
        lastChoice_ = Choice::Uniform;
      } else if (m == workingCost) {
        weights = relaxation.auxiliary;
        lastChoice_ = Choice::Working;
      } else if (m == gershgorinCost) {
        weights = gershgorin_;
        lastChoice_ = Choice::Gershgorin;
      } else {
        weights = scaled_;
        lastChoice_ = Choice::ScaledGershgorin;
      }
      break;
    }
  }
  // Must run while the guard is alive, because certify reads the form with the sign set here.
  certify(relaxation, record);
}

void Convexifier::certify(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record) {
  SparseQuadraticFunction& form = *relaxation.function;
  std::vector<double>& weights = relaxation.perturbation;
  bool finite = true;
  for (double& w : weights) {
    if (!std::isfinite(w)) {
      finite = false;
      break;
    }
    // A negative weight would lift the relaxation above q inside the box;
    // raising a weight keeps M semidefinite.
    if (w < 0.0) {
      // The uniform rule gives negative weights when its lambda is positive.
      w = 0.0;
      lastToppedUp_ = true;
    }
  }
  // Computed for every strategy, since both the replacement below and the final fallback need it.
  gershgorinWeights(form, gershgorin_);
  if (!finite) {
    // lastChoice_ still names the rule first picked; lastToppedUp_ shows that the weights were
    // changed.
    weights = gershgorin_;
    lastToppedUp_ = true;
  }
  for (int round = 0; round < kTopUpRounds; ++round) {
    const double bound = boundWithShift(form, &weights, record);
    if (bound >= -kConvexTolerance) return;
    // NaN also fails the test above, and adding it would spoil the weights, so the loop gives way
    // to the fallback.
    if (!std::isfinite(bound)) break;
    // A bound of -0.3 raises each weight by 0.3, which in exact arithmetic lifts the bound to 0.
    // Rounding can leave it short, hence the repeated test.
    for (double& w : weights) w += -bound;
    lastToppedUp_ = true;
  }
  // No bound to go by, or top-ups that do not settle: diagonal dominance.
  for (std::size_t p = 0; p < weights.size(); ++p) weights[p] = std::max(weights[p], gershgorin_[p]);
  lastToppedUp_ = true;
}

double Convexifier::certifiedSmallestEigenvalue(SparseQuadraticRelaxation& relaxation,
                                                ObjectivePenaltyRecord* record) {
  convexifier::NegationGuard guard(relaxation);
  SparseQuadraticFunction& form = *relaxation.function;
  if (form.nbQuadraticVariables == 0) return 0.0;
  // A size mismatch is reported as NaN here, where chooseWeights would replace the vector by
  // zeros.
  if (relaxation.perturbation.size() != form.nbQuadraticVariables) return kNaN;
  return boundWithShift(form, &relaxation.perturbation, record);
}

void Convexifier::uniformWeights(const SparseQuadraticFunction& form, double lambda, std::vector<double>& weights) {
  weights.assign(static_cast<std::size_t>(form.nbQuadraticVariables), -lambda);
}

// Needs the term positions of the form. A term a xy stands for two matrix entries a/2, so each of
// its rows receives |a|/2. For x^2 + 6xy + 5y^2 the sums are 3 - 1 = 2 and 3 - 5 = -2, giving
// weights 2 and 0.
void Convexifier::gershgorinWeights(const SparseQuadraticFunction& form, std::vector<double>& weights) {
  weights.assign(static_cast<std::size_t>(form.nbQuadraticVariables), 0.0);
  for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) {
    const std::uint64_t p = form.quadFirstPositions[t];
    const std::uint64_t q = form.quadSecondPositions[t];
    const double a = form.quadCoefficients[t];
    if (p == q) {
      weights[p] -= a;
    } else {
      weights[p] += std::fabs(a) / 2.0;
      weights[q] += std::fabs(a) / 2.0;
    }
  }
  // NaN is kept so that certify notices the bad data instead of reading a weight of 0.
  for (double& w : weights) w = convexifier::maxKeepingNaN(0.0, w);
}

void Convexifier::scaledGershgorinWeights(const SparseQuadraticFunction& form, std::vector<double>& weights) {
  const std::uint64_t n = form.nbQuadraticVariables;
  const bool fromBoxWeights = parameters_->convAdaptativeScaling;
  for (std::uint64_t p = 0; p < n; ++p) {
    const std::uint64_t v = form.variables[p];
    if (work_.size() <= v) work_.resize(static_cast<std::size_t>(v + 1), 0.0);
    double s = fromBoxWeights ? std::sqrt(boxWeights_[v]) : (*upper_)[v] - (*lower_)[v];
    // The clamp keeps the ratios below finite when a variable is fixed (scale 0) or unbounded
    // (infinite scale).
    if (!std::isnan(s)) s = std::min(std::max(s, kSmallestScale), 1.0 / kSmallestScale);
    work_[v] = s;
  }
  weights.assign(static_cast<std::size_t>(n), 0.0);
  for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) {
    const std::uint64_t p = form.quadFirstPositions[t];
    const std::uint64_t q = form.quadSecondPositions[t];
    const double a = form.quadCoefficients[t];
    if (p == q) {
      weights[p] -= a;
    } else {
      const double si = work_[form.quadFirst[t]];
      const double sj = work_[form.quadSecond[t]];
      // Moves weight to the narrower variable, where it costs less. With widths 1 and 4 and a = 2
      // the weights are 4 and 0.25, costing 0.25 * 4 + 4 * 0.25 = 2 against 4.25 for the plain
      // rule's 1 and 1.
      weights[p] += (sj / si) * std::fabs(a) / 2.0;
      weights[q] += (si / sj) * std::fabs(a) / 2.0;
    }
  }
  for (double& w : weights) w = convexifier::maxKeepingNaN(0.0, w);
}

double Convexifier::weightCost(const SparseQuadraticFunction& form, const std::vector<double>& weights) const {
  double cost = 0.0;
  // An infinite box weight times a zero weight is NaN, which makes the whole cost NaN for the
  // comparison in chooseWeights.
  for (std::uint64_t p = 0; p < form.nbQuadraticVariables; ++p) cost += boxWeights_[form.variables[p]] * weights[p];
  return cost;
}

}  // namespace vorlan
