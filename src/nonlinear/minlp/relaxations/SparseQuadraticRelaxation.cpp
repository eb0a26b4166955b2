/*
 * Evaluates, differentiates, scales and prints a quadratic function plus one perturbation term per
 * quadratic variable, as a row of the relaxation. resetWorkspace sizes the arrays; the
 * perturbation values are then set from outside. computeDerivatives caches the gradient in
 * gradientWork, and the gradient and penalty-Hessian value methods read that cache, so they
 * describe the point of its last call. The Hessian itself is constant and needs no point. The sign
 * s applies to what comes from q, never to the perturbation.
 */
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"

namespace vorlan {

namespace {

// sum + error = a + b exactly.
CompensatedPair relaxationExactSum(double a, double b) noexcept {
  // The rounding error is recovered whichever operand is larger, provided the compiler evaluates
  // the operations as written. With a = 1 and b = 2^-60, s is 1, z is 0 and the error is 2^-60.
  const double s = a + b;
  const double z = s - a;
  return {s, (a - (s - z)) + (b - z)};
}

// q * [lo, hi] as an interval; a zero coefficient gives [0, 0].
void addRelaxationRange(double q, double lo, double hi, double& outLo, double& outHi) noexcept {
  // The early return keeps a zero coefficient with an infinite bound from adding 0 * inf, a NaN. A
  // negative coefficient swaps the ends: q = -2 on [1, 3] adds -6 to outLo and -2 to outHi.
  if (q == 0.0) return;
  const double a = q * lo;
  const double b = q * hi;
  outLo += q > 0.0 ? a : b;
  outHi += q > 0.0 ? b : a;
}

// A factor computed from numbers none of which is NaN that is not finite
// and positive (a zero or missing coefficient, an overflow or underflow)
// would wipe out or blow up the row: the row keeps its own scale.
double usableFactor(double factor) noexcept { return std::isfinite(factor) && factor > 0.0 ? factor : 1.0; }

void writePerturbationFactor(std::ostringstream& out, std::uint64_t v, double bound) {
  out << " * (x" << v << (bound > 0.0 ? "-" : "+") << std::fabs(bound) << ")";
}

}  // namespace

void SparseQuadraticRelaxation::resetWorkspace() {
  perturbation.assign(function->nbQuadraticVariables, 0.0);
  auxiliary.assign(function->nbQuadraticVariables, 0.0);
  // Only resized, not cleared: old entries stay until computeDerivatives overwrites them.
  gradientWork.resize(function->nbVariables);
}

CompensatedPair SparseQuadraticRelaxation::termPair(const std::vector<double>& point) const noexcept {
  const double s = negated ? -1.0 : 1.0;
  const CompensatedPair terms = function->evaluate(point);
  CompensatedPair pair{s * terms.sum, s * terms.error};
  for (std::uint64_t i = 0; i < function->nbQuadraticVariables; ++i) {
    const std::uint64_t v = function->variables[i];
    const double x = point[v];
    const double left = perturbation[i] * (x - (*lower)[v]);
    const double right = x - (*upper)[v];
    const double product = left * right;
    addCompensated(pair, product);
    // The fused multiply-add recovers what rounding took from left * right, barring underflow; the
    // rounding already inside left and right is not recovered.
    pair.error += std::fma(left, right, -product);
  }
  return pair;
}

double SparseQuadraticRelaxation::evaluate(const std::vector<double>& point) const noexcept {
  const CompensatedPair pair = termPair(point);
  const double s = negated ? -1.0 : 1.0;
  // The constant can cancel most of the sum, so this addition is split into value and error too,
  // and the small errors still count in the result.
  const CompensatedPair head = relaxationExactSum(pair.sum, s * function->constant);
  return head.sum + pair.error + head.error;
}

double SparseQuadraticRelaxation::maxAbsCoefficient() const noexcept {
  double m = function->maxAbsCoefficient();
  if (std::isnan(m)) return m;
  for (const double a : perturbation) {
    // std::max(m, NaN) returns m, so a NaN perturbation would vanish from the result without this
    // test.
    if (std::isnan(a)) return a;
    m = std::max(m, std::fabs(a));
  }
  return m;
}

double SparseQuadraticRelaxation::scalingFactor(const NlpParameters& parameters,
                                                const std::vector<double>& lowerBounds,
                                                const std::vector<double>& upperBounds,
                                                std::vector<double>& work) const {
  const SparseQuadraticFunction& q = *function;
  switch (parameters.alQuadraticScaling) {
    case 1: {
      const double m = maxAbsCoefficient();
      // usableFactor would turn NaN into 1, so NaN is returned before it is called. A maximum of 0
      // gives 1 / 0 = inf and hence the factor 1.
      return std::isnan(m) ? m : usableFactor(1.0 / m);
    }
    case 2: {
      std::uint64_t needed = 0;
      for (const std::uint64_t v : q.linearVariables) needed = std::max(needed, v + 1);
      for (const std::uint64_t v : q.quadFirst) needed = std::max(needed, v + 1);
      for (const std::uint64_t v : q.quadSecond) needed = std::max(needed, v + 1);
      if (work.size() < 2 * needed) work.resize(2 * needed, 0.0);
      for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
        const std::uint64_t v = q.linearVariables[k];
        work[2 * v] += q.linearCoefficients[k];
        work[2 * v + 1] += q.linearCoefficients[k];
      }
      // The term c x_i x_j adds c x_i to the derivative in x_j and c x_j to that in x_i. For a
      // square, i == j, both calls hit the same pair and add up to 2 c x: x^2 on [1, 3] leaves [2,
      // 6].
      for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
        const std::uint64_t i = q.quadFirst[t];
        const std::uint64_t j = q.quadSecond[t];
        const double c = q.quadCoefficients[t];
        addRelaxationRange(c, lowerBounds[i], upperBounds[i], work[2 * j], work[2 * j + 1]);
        addRelaxationRange(c, lowerBounds[j], upperBounds[j], work[2 * i], work[2 * i + 1]);
      }
      double s = 1.0;
      // Zeroing the pair on the first visit makes a variable that occurs in several terms count
      // once, and leaves work all zero for the next caller. A range that contains 0 adds nothing;
      // [2, 6] adds 2 * 2, so s goes from 1 to 5.
      const auto visit = [&](std::uint64_t v) {
        const double lo = work[2 * v];
        const double hi = work[2 * v + 1];
        if (lo == 0.0 && hi == 0.0) return;  // visited already, or a zero range
        const double d = (lo <= 0.0 && 0.0 <= hi) ? 0.0 : std::min(std::fabs(lo), std::fabs(hi));
        s += d * d;
        work[2 * v] = 0.0;
        work[2 * v + 1] = 0.0;
      };
      for (const std::uint64_t v : q.linearVariables) visit(v);
      for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
        visit(q.quadFirst[t]);
        visit(q.quadSecond[t]);
      }
      const double root = std::sqrt(s);
      const double m = maxAbsCoefficient();
      // The NaN return has to wait until the visits have cleared work.
      if (std::isnan(m)) return m;
      return usableFactor(m > root ? 1.0 / m : 1.0 / root);
    }
    case 3: {
      double smallest = std::numeric_limits<double>::infinity();
      double largest = 0.0;
      bool sawNaN = false;
      const auto visit = [&](double c) {
        const double a = std::fabs(c);
        // std::min and std::max drop a NaN operand here, hence the separate flag.
        sawNaN = sawNaN || std::isnan(a);
        smallest = std::min(smallest, a);
        largest = std::max(largest, a);
      };
      for (const double c : q.quadCoefficients) visit(c);
      for (const double c : q.linearCoefficients) visit(c);
      for (const double a : perturbation) {
        if (a != 0.0) visit(a);
      }
      if (sawNaN) return std::numeric_limits<double>::quiet_NaN();
      // Magnitudes 4 and 1 give 1 / sqrt(4) = 0.5 and are scaled to 2 and 0.5, whose product is 1.
      // With no coefficient at all, 0 * inf is NaN and the factor becomes 1.
      return usableFactor(1.0 / std::sqrt(largest * smallest));
    }
    default: return 1.0;
  }
}

double SparseQuadraticRelaxation::perturbationSum(const std::vector<double>& point) const noexcept {
  CompensatedPair pair;
  for (std::uint64_t i = 0; i < function->nbQuadraticVariables; ++i) {
    const std::uint64_t v = function->variables[i];
    const double x = point[v];
    // The same expression as share in recordViolation, so that the shares divided by this total
    // add up to 1 apart from rounding.
    addCompensated(pair, perturbation[i] * (x - (*lower)[v]) * (x - (*upper)[v]));
  }
  return pair.sum;
}

// Splits the violation of q itself, not of the relaxation, in proportion to the perturbation
// terms. Although the method is const, computeGradient writes to q, so a gradient held there for
// another point is replaced.
void SparseQuadraticRelaxation::recordViolation(BranchingStatistics& statistics,
                                                const std::vector<double>& point) const {
  const CompensatedPair terms = function->evaluate(point);
  const CompensatedPair head = relaxationExactSum(terms.sum, function->constant);
  double value = head.sum + (terms.error + head.error);
  if (negated) value = -value;
  // std::max(0.0, NaN) is 0 and would pass for a satisfied row, so NaN is carried through
  // explicitly.
  double violation = std::isnan(value) ? value : std::max(0.0, value);
  if (violation == 0.0) return;
  const double total = perturbationSum(point);
  // The total is 0 when each perturbed variable sits at one of its bounds; the return avoids
  // dividing by it.
  if (total == 0.0) return;
  function->computeGradient(point);
  // Starting from 1 keeps the divisor at least 1 even for a zero gradient. The sign s is
  // irrelevant, as only squares enter.
  double squares = 1.0;
  for (std::uint64_t i = 0; i < function->nbQuadraticVariables; ++i) {
    squares += function->gradient[i] * function->gradient[i];
  }
  violation /= std::sqrt(squares);
  for (std::uint64_t i = 0; i < function->nbQuadraticVariables; ++i) {
    const std::uint64_t v = function->variables[i];
    const double x = point[v];
    const double share = perturbation[i] * (x - (*lower)[v]) * (x - (*upper)[v]);
    // Terms of -1 and -3 with a normalised violation of 2 add 0.5 and 1.5 to the scores.
    statistics.scores[statistics.slotOfVariable[v]] += share / total * violation;
  }
}

std::uint64_t SparseQuadraticRelaxation::size() const {
  return function->nbLinear + function->nbQuadraticVariables + function->nbQuadratic + 1;
}

std::uint64_t SparseQuadraticRelaxation::nbVariables() const { return function->nbVariables; }

double SparseQuadraticRelaxation::evaluate(const std::vector<double>& point) {
  // The cast selects the const overload; without it the method would call itself without end.
  return static_cast<const SparseQuadraticRelaxation&>(*this).evaluate(point);
}

void SparseQuadraticRelaxation::computeDerivatives(const std::vector<double>& point) {
  const SparseQuadraticFunction& q = *function;
  const double s = negated ? -1.0 : 1.0;
  // Quadratic variables take the first positions, so the others form the tail. These two loops
  // assign and the later ones add, so they must come first, or values of the previous point would
  // remain.
  for (std::uint64_t p = q.nbQuadraticVariables; p < q.nbVariables; ++p) gradientWork[p] = 0.0;
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t v = q.variables[p];
    gradientWork[p] = (2.0 * point[v] - ((*lower)[v] + (*upper)[v])) * perturbation[p];
  }
  for (std::uint64_t k = 0; k < q.nbLinear; ++k) gradientWork[q.linearPositions[k]] += s * q.linearCoefficients[k];
  // For a square both updates hit the same position and give 2 c x.
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
    const double c = s * q.quadCoefficients[t];
    gradientWork[q.quadFirstPositions[t]] += c * point[q.quadSecond[t]];
    gradientWork[q.quadSecondPositions[t]] += c * point[q.quadFirst[t]];
  }
}

void SparseQuadraticRelaxation::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  for (std::uint64_t p = 0; p < function->nbVariables; ++p) {
    addCompensated(accumulator[function->variables[p]], weight * gradientWork[p]);
  }
}

void SparseQuadraticRelaxation::addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const {
  for (std::uint64_t p = 0; p < function->nbVariables; ++p) {
    gradient[function->variables[p]] += weight * gradientWork[p];
  }
}

void SparseQuadraticRelaxation::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  const std::uint64_t n = function->nbVariables;
  if (indices != nullptr) indices->assign(function->variables.begin(), function->variables.begin() + n);
  if (values != nullptr) values->assign(gradientWork.begin(), gradientWork.begin() + n);
}

void SparseQuadraticRelaxation::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                           std::vector<double>* values) const {
  const SparseQuadraticFunction& q = *function;
  q.getQuadraticTerms(rows, columns, values);
  const std::uint64_t m = q.nbQuadraticVariables;
  if (rows != nullptr) rows->insert(rows->end(), q.variables.begin(), q.variables.begin() + m);
  if (columns != nullptr) columns->insert(columns->end(), q.variables.begin(), q.variables.begin() + m);
  if (values != nullptr) {
    // The sign change must come before the perturbation entries are appended, because those keep
    // their sign.
    if (negated) {
      for (double& c : *values) c = -c;
    }
    values->insert(values->end(), perturbation.begin(), perturbation.begin() + m);
  }
}

void SparseQuadraticRelaxation::addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                                        double weight) const {
  const SparseQuadraticFunction& q = *function;
  // The negated weight carries s into q's part; the perturbation part below keeps the plain
  // weight.
  q.addHessianTimesVector(v, output, negated ? -weight : weight);
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t i = q.variables[p];
    output[i] += weight * 2.0 * perturbation[p] * v[i];
  }
}

// Applies weight * g g^T to v, with g the cached gradient, through one dot product and one update,
// so the n by n matrix is never formed.
void SparseQuadraticRelaxation::addScaledPenaltyHessianProduct(const std::vector<double>& v,
                                                               std::vector<double>& output, double weight) const {
  const std::uint64_t n = function->nbVariables;
  double dot = 0.0;
  for (std::uint64_t p = 0; p < n; ++p) dot += gradientWork[p] * v[function->variables[p]];
  const double t = weight * dot;
  for (std::uint64_t p = 0; p < n; ++p) output[function->variables[p]] += t * gradientWork[p];
}

void SparseQuadraticRelaxation::addHessianPattern(SparsityPattern& pattern) const {
  const SparseQuadraticFunction& q = *function;
  q.appendHessianPattern(pattern);
  // Diagonal entries are added even where the perturbation is 0, so the pattern depends on q alone
  // and still fits when the perturbation changes.
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) pattern.addEntry(q.variables[p], q.variables[p]);
}

void SparseQuadraticRelaxation::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  function->appendOuterProductPattern(pattern);
}

void SparseQuadraticRelaxation::addScaledHessianDense(DenseMatrix& matrix, double weight) const {
  const SparseQuadraticFunction& q = *function;
  q.addToDenseHessian(matrix.values.data(), matrix.dimension, negated ? -weight : weight);
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t i = q.variables[p];
    matrix.at(i, i) += weight * 2.0 * perturbation[p];
  }
}

void SparseQuadraticRelaxation::addScaledHessianValues(HessianValueCursor& cursor, double weight) const {
  const SparseQuadraticFunction& q = *function;
  q.addHessianValues(cursor, negated ? -weight : weight);
  // These follow q's values, in the order of addHessianPattern. The sparse form stores half of a
  // diagonal entry, so the second derivative 2 a is written as a, while the dense form above adds
  // it in full.
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) cursor.add(weight * perturbation[p]);
}

void SparseQuadraticRelaxation::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  const SparseQuadraticFunction& q = *function;
  for (std::uint64_t a = 0; a < q.nbVariables; ++a) {
    const std::uint64_t va = q.variables[a];
    // Full entries in both triangles: weight 1 and g = (2, 3) add 4 and 9 on the diagonal and 6 on
    // each side of it.
    matrix.at(va, va) += weight * gradientWork[a] * gradientWork[a];
    for (std::uint64_t b = a + 1; b < q.nbVariables; ++b) {
      const std::uint64_t vb = q.variables[b];
      const double value = weight * gradientWork[a] * gradientWork[b];
      matrix.at(va, vb) += value;
      matrix.at(vb, va) += value;
    }
  }
}

void SparseQuadraticRelaxation::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  const std::uint64_t n = function->nbVariables;
  for (std::uint64_t a = 0; a < n; ++a) {
    // Diagonal values are halved as in addScaledHessianValues: weight 1 and g = (2, 3) emit 2, 6
    // and 4.5.
    cursor.add(weight * gradientWork[a] * gradientWork[a] / 2.0);
    for (std::uint64_t b = a + 1; b < n; ++b) cursor.add(weight * gradientWork[a] * gradientWork[b]);
  }
}

// Must equal the number of values addScaledHessianValues passes to the cursor, since
// skipHessianValues moves on by this count.
std::uint64_t SparseQuadraticRelaxation::nbHessianEntries() const {
  return function->nbQuadratic + function->nbQuadraticVariables;
}

std::uint64_t SparseQuadraticRelaxation::nbPenaltyHessianEntries() const {
  const std::uint64_t n = function->nbVariables;
  return n * (n + 1) / 2;
}

double SparseQuadraticRelaxation::violationScale(const std::vector<double>& point) const {
  return function->violationScale(point);
}

std::string SparseQuadraticRelaxation::toString() const { return bodyText() + " <= 0"; }

std::string SparseQuadraticRelaxation::bodyText() const {
  const std::string q = function->toString();
  return (negated ? "-(" + q + ")" : q) + perturbationText();
}

std::string SparseQuadraticRelaxation::perturbationText() const {
  std::ostringstream out;
  // The size test lets a relaxation whose workspace was never reset print without reading past an
  // empty perturbation.
  for (std::uint64_t i = 0; i < function->nbQuadraticVariables && i < perturbation.size(); ++i) {
    const double a = perturbation[i];
    if (a == 0.0) continue;
    const std::uint64_t v = function->variables[i];
    // With a = 0.5, v = 3, L = -1 and U = 2 the text is " + 0.5 * (x3+1) * (x3-2)".
    out << " + " << a;
    writePerturbationFactor(out, v, (*lower)[v]);
    writePerturbationFactor(out, v, (*upper)[v]);
  }
  return out.str();
}

}  // namespace vorlan
