#include "nonlinear/al/AlSmoothModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/al/AlIterData.h"
#include "nonlinear/NlpParameters.h"

namespace vorlan {

namespace al_detail {

// The term of one entry from its scaled value: slope, curvature and the
// contribution to the penalty sum.
void entryTerm(AlConstraintRecord& e, double value, bool isBound, DoubleDouble& penalty) {
  e.scaledValue = e.active ? value : 0.0;
  const double s = e.scale;
  e.firstOrder = (e.penalty * e.scaledValue + e.multiplier) * s;
  e.secondOrder = e.active ? e.penalty * s * s : 0.0;
  if (e.isInequality) {
    if (e.firstOrder == 0.0 && isBound) e.secondOrder = 0.0;
    if (e.firstOrder < 0.0) e.firstOrder = e.secondOrder = 0.0;
  }
  const double term = e.penalty != 0.0 ? e.firstOrder * e.firstOrder / (2.0 * e.penalty * s * s)
                                       : e.multiplier * e.scaledValue;
  addTo(penalty, term);
}

}  // namespace al_detail

std::uint32_t AlSmoothModel::hessianSizeWithLinear() const {
  if (!isQuadratizable()) return kAlNoHessianSize;
  const std::uint64_t n = static_cast<std::uint64_t>(nbVariables());
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n + records_.size(), kAlNoHessianSize - 1));
}

void AlSmoothModel::evaluateEntries(const double* x, DoubleDouble& penalty, DoubleDouble& constraintTerm,
                                    std::int64_t& violated, double& complementarity) {
  const std::int32_t n = nbVariables();
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  raw_.resize(rows);
  if (rows > 0) constraintValues(x, raw_.data());
  violated = 0;
  complementarity = 0.0;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    AlConstraintRecord& e = records_[k];
    double value;
    const bool isBound = k >= rows;
    if (!isBound) {
      value = e.scale * raw_[k];
    } else {
      const std::size_t j = (k - rows) / 2;
      value = (k - rows) % 2 == 0 ? lowerBounds()[j] - x[j] : x[j] - upperBounds()[j];
      value *= e.scale;
    }
    al_detail::entryTerm(e, value, isBound, penalty);
    addProduct(constraintTerm, e.multiplier, e.scaledValue);
    const double violation = e.isInequality ? std::max(e.scaledValue, 0.0) : std::fabs(e.scaledValue);
    if (violation > e.tolerance * e.scale) ++violated;
    if (!isBound && e.isInequality) {
      complementarity = std::max(complementarity, std::fabs(std::min(-e.scaledValue, e.multiplier)));
    }
  }
  (void)n;
}

bool AlSmoothModel::evaluate(AlPoint& point) {
  ++evaluationCount_;
  const double f = objectiveValue(point.x.data());
  point.objective = toDoubleDouble(f);
  DoubleDouble penalty, term;
  evaluateEntries(point.x.data(), penalty, term, point.nbViolated, point.complementarity);
  point.penalty = penalty;
  point.constraintTerm = term;
  DoubleDouble value = point.objective + penalty;
  if (std::isnan(value.hi)) value = DoubleDouble{INFINITY, 0.0};
  point.alValue = value;
  point.invalid = !std::isfinite(value.hi);
  point.iterationLowerBound = point.lowerBound = point.certificate = DoubleDouble{-1e32, 0.0};
  return !point.invalid;
}

bool AlSmoothModel::evaluateObjective(AlPoint& point) {
  const double f = objectiveValue(point.x.data());
  point.objective = toDoubleDouble(f);
  point.alValue = std::isnan(f) ? DoubleDouble{INFINITY, 0.0} : point.objective;
  point.invalid = !std::isfinite(point.alValue.hi);
  return !point.invalid;
}

double AlSmoothModel::evaluateConstraints(AlPoint& point) {
  DoubleDouble penalty, term;
  evaluateEntries(point.x.data(), penalty, term, point.nbViolated, point.complementarity);
  return point.complementarity;
}

double AlSmoothModel::objectiveGradient(AlPoint& point) {
  const std::size_t n = point.x.size();
  std::vector<double>& g = point.gradient;
  objectiveGradientAt(point.x.data(), g.data());
  double squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    point.objectiveGradient[i] = toDoubleDouble(g[i]);
    squares += g[i] * g[i];
  }
  point.objectiveGradNormSq = squares;
  return squares;
}

double AlSmoothModel::gradient(AlPoint& point) {
  ++gradientCount_;
  const std::size_t n = point.x.size();
  objectiveGradient(point);
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  for (std::size_t i = 0; i < n; ++i) point.constraintGradient[i] = point.boundGradient[i] = DoubleDouble{};
  for (std::size_t k = 0; k < rows; ++k) {
    const AlConstraintRecord& e = records_[k];
    if (e.firstOrder == 0.0) continue;
    constraintGradientAt(static_cast<std::int32_t>(k), point.x.data(), row_);
    for (const auto& [j, a] : row_) addProduct(point.constraintGradient[static_cast<std::size_t>(j)], e.firstOrder, a);
  }
  for (std::size_t k = rows; k < records_.size(); ++k) {
    const AlConstraintRecord& e = records_[k];
    const std::size_t j = (k - rows) / 2;
    addTo(point.boundGradient[j], (k - rows) % 2 == 0 ? -e.firstOrder : e.firstOrder);
  }
  double squares = 0.0;
  double kkt = 0.0;
  gradientFinite_ = true;
  for (std::size_t i = 0; i < n; ++i) {
    const double g = (point.objectiveGradient[i] + point.constraintGradient[i] + point.boundGradient[i]).hi;
    point.gradient[i] = g;
    if (!std::isfinite(g)) gradientFinite_ = false;
    squares += g * g;
    if (!boundsAsRows_) {
      const double moved = std::clamp(point.x[i] - g, lowerBounds()[i], upperBounds()[i]) - point.x[i];
      kkt += std::isnan(g) ? g : moved * moved;
    }
  }
  point.gradNormSq = squares;
  point.kktViolation = boundsAsRows_ ? std::sqrt(squares) : std::sqrt(kkt);
  return squares;
}

void AlSmoothModel::prepareHessian() {
  const IterData* data = iterData();
  const std::vector<double>& x = data->current.x;
  hessianX_ = x;
  DoubleDouble penalty, term;
  std::int64_t violated;
  double complementarity;
  // The entries are rewritten at the current point so that the second
  // derivatives match it whatever was evaluated last.
  evaluateEntries(x.data(), penalty, term, violated, complementarity);
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  weights_.assign(rows, 0.0);
  curvatures_.assign(rows, 0.0);
  rows_.resize(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    weights_[k] = records_[k].firstOrder;
    curvatures_[k] = records_[k].secondOrder;
    if (curvatures_[k] != 0.0) constraintGradientAt(static_cast<std::int32_t>(k), x.data(), rows_[k]);
    else rows_[k].clear();
  }
  boundDiagonal_.assign(x.size(), 0.0);
  for (std::size_t k = rows; k < records_.size(); ++k) boundDiagonal_[(k - rows) / 2] += records_[k].secondOrder;
}

void AlSmoothModel::hessianTimesVector(const double* p, double* q, double shift) {
  ++hessianProductCount_;
  const std::size_t n = hessianX_.size();
  lagrangianHessianProduct(hessianX_.data(), 1.0, weights_.data(), p, q);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (curvatures_[k] == 0.0) continue;
    double dot = 0.0;
    for (const auto& [j, a] : rows_[k]) dot += a * p[j];
    const double w = curvatures_[k] * dot;
    for (const auto& [j, a] : rows_[k]) q[j] += w * a;
  }
  for (std::size_t i = 0; i < n; ++i) q[i] += (boundDiagonal_[i] + shift) * p[i];
}

void AlSmoothModel::denseHessian(double* out) {
  ++hessianCount_;
  const std::size_t n = hessianX_.size();
  lagrangianHessianDense(hessianX_.data(), 1.0, weights_.data(), out);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (curvatures_[k] == 0.0) continue;
    for (const auto& [i, a] : rows_[k]) {
      for (const auto& [j, b] : rows_[k]) out[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)] += curvatures_[k] * a * b;
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i * n + i] += boundDiagonal_[i];
}

}  // namespace vorlan
