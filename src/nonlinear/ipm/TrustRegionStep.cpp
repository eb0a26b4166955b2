#include "nonlinear/ipm/TrustRegionStep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double dot(const std::vector<double>& a, const std::vector<double>& b) noexcept {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

ScaledConstraintOperator::ScaledConstraintOperator(const SparseTripletMatrix& jacobian,
                                                   const IpmSlacksVector& slacks, std::int64_t nbDecisions,
                                                   std::int64_t nbEqualities,
                                                   const std::vector<std::int64_t>& lower,
                                                   const std::vector<std::int64_t>& upper)
    : jacobian_(jacobian),
      slacks_(slacks),
      n_(nbDecisions),
      mE_(nbEqualities),
      mI_(static_cast<std::int64_t>(slacks.nbInequalitySlacks())),
      lower_(lower),
      upper_(upper) {
  if (slacks.nbLowerSlacks() != lower.size() || slacks.nbUpperSlacks() != upper.size())
    throw std::invalid_argument("The slack blocks do not match the bound lists.");
}

void ScaledConstraintOperator::apply(const std::vector<double>& d, std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(rowCount()), 0.0);
  for (std::size_t k = 0; k < jacobian_.entryCount(); ++k)
    out[static_cast<std::size_t>(jacobian_.rows[k])] += jacobian_.values[k] * d[static_cast<std::size_t>(jacobian_.cols[k])];
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t mE = static_cast<std::size_t>(mE_);
  for (std::size_t i = 0; i < slacks_.size(); ++i) out[mE + i] += slacks_[i] * d[n + i];
  const std::size_t lowerRow = mE + static_cast<std::size_t>(mI_);
  for (std::size_t i = 0; i < lower_.size(); ++i) out[lowerRow + i] -= d[static_cast<std::size_t>(lower_[i])];
  const std::size_t upperRow = lowerRow + lower_.size();
  for (std::size_t i = 0; i < upper_.size(); ++i) out[upperRow + i] += d[static_cast<std::size_t>(upper_[i])];
}

void ScaledConstraintOperator::applyTransposed(const std::vector<double>& y, std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(stepSize()), 0.0);
  for (std::size_t k = 0; k < jacobian_.entryCount(); ++k)
    out[static_cast<std::size_t>(jacobian_.cols[k])] += jacobian_.values[k] * y[static_cast<std::size_t>(jacobian_.rows[k])];
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t mE = static_cast<std::size_t>(mE_);
  const std::size_t lowerRow = mE + static_cast<std::size_t>(mI_);
  for (std::size_t i = 0; i < lower_.size(); ++i) out[static_cast<std::size_t>(lower_[i])] -= y[lowerRow + i];
  const std::size_t upperRow = lowerRow + lower_.size();
  for (std::size_t i = 0; i < upper_.size(); ++i) out[static_cast<std::size_t>(upper_[i])] += y[upperRow + i];
  for (std::size_t i = 0; i < slacks_.size(); ++i) out[n + i] = slacks_[i] * y[mE + i];
}

double ScaledConstraintOperator::frobeniusNorm() const noexcept {
  double sum = 0.0;
  for (const double a : jacobian_.values) sum += a * a;
  for (std::size_t i = 0; i < slacks_.size(); ++i) sum += slacks_[i] * slacks_[i];
  sum += static_cast<double>(lower_.size() + upper_.size());
  return std::sqrt(sum);
}

std::optional<std::pair<double, double>> boundaryInterval(const std::vector<double>& u,
                                                          const std::vector<double>& v, double radius,
                                                          bool raw) {
  const double b = dot(u, v);
  const double vv = dot(v, v);
  const double excess = dot(u, u) - radius * radius;
  const double disc = 4.0 * (b * b - excess * vv);
  if (!(disc >= 0.0)) return std::nullopt;
  double lo;
  double hi;
  if (vv == 0.0) {
    // The line is a point: all of it or nothing lies inside.
    if (excess > 0.0) return std::nullopt;
    lo = -kInf;
    hi = kInf;
  } else {
    const double q = b + std::copysign(1.0, b) * std::sqrt(disc) / 2.0;
    if (q == 0.0) {
      // u on the sphere and v tangent to it: a double root at 0.
      lo = 0.0;
      hi = 0.0;
    } else {
      lo = -excess / q;
      hi = -q / vv;
      if (lo > hi) std::swap(lo, hi);
    }
  }
  if (raw) return std::make_pair(lo, hi);
  if (hi < 0.0 || lo > 1.0) return std::nullopt;
  return std::make_pair(std::max(lo, 0.0), std::min(hi, 1.0));
}

std::optional<std::pair<double, double>> slackStepInterval(const std::vector<double>& u,
                                                           const std::vector<double>& p, std::int64_t n,
                                                           const std::vector<double>& limits, bool clip) {
  double lo = -kInf;
  double hi = kInf;
  const std::size_t start = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const double pi = p[start + i];
    const double bound = (limits[i] - u[start + i]) / pi;
    if (pi > 0.0)
      lo = std::max(lo, bound);
    else if (pi < 0.0)
      hi = std::min(hi, bound);
  }
  if (lo > hi) return std::nullopt;
  if (!clip) return std::make_pair(lo, hi);
  if (hi < 0.0 || lo > 1.0) return std::nullopt;
  return std::make_pair(std::max(lo, 0.0), std::min(hi, 1.0));
}

double barrierMerit(double f, double mu, const IpmVector& slacks, double penalty, const IpmVector& residuals) {
  double logSum = 0.0;
  for (std::uint64_t i = 0; i < slacks.size(); ++i) logSum += std::log(slacks[i]);
  return f - mu * logSum + penalty * residuals.euclideanNorm();
}

void TrustRegionStep::updateRadius(double ratio, double stepNorm) noexcept {
  if (ratio >= veryGoodRatio)
    radius = std::max(radius, expansionFactor * stepNorm);
  else if (ratio >= goodRatio)
    radius = std::max(radius, 2.0 * stepNorm);
  else if (ratio >= acceptRatio)
    return;
  else if (0.9 / (1.0 - ratio) <= 0.5)
    radius *= 0.1;
  else
    radius *= 0.5;
}

double TrustRegionStep::predictedReduction(double q, double currentNorm, double linearisedNorm) noexcept {
  if (std::isnan(q)) return -1.0;
  const double vpred = std::max(0.0, currentNorm - linearisedNorm);
  if (q > 0.0 && vpred > 1e-16) penalty = std::max(penalty, q / ((1.0 - penaltyMargin) * vpred));
  return penalty * vpred - q;
}

}  // namespace vorlan
