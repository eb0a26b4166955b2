// RLT separation and the cut pool of the MINLP branch and bound.
//
// A separation round rebuilds the product map (which product variable
// stands for x_i x_j), marks the linear rows in which a product variable
// disagrees with the true product at the point, and expands only those
// rows with the bound factor that can cut the disagreement off
// (Sherali-Adams reformulation-linearization, first level, restricted to
// the violated side). Products of the expansion without a product variable
// get a McCormick underestimator, squares a secant or a tangent.
//
// Every computed coefficient carries a bound on its rounding error (exact
// errors of products by fma and of sums by two-sum); the cut's constant is
// lowered by the total over the box when an operation was inexact. The
// file runs its arithmetic at round-to-nearest, which those error-free
// transformations need, whatever mode the caller is in.
#include "nonlinear/minlp/relaxations/CutManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {

namespace {

constexpr double kCutInfinity = std::numeric_limits<double>::infinity();

// A computed value and a bound on its distance to the exact value.
struct RltTrackedValue {
  double value = 0.0;
  double error = 0.0;
};

RltTrackedValue rltExact(double v) noexcept { return {v, 0.0}; }

// The exact rounding error of a product (fma), widened by the smallest
// subnormal when the result may have underflowed.
RltTrackedValue rltProduct(RltTrackedValue a, RltTrackedValue b) noexcept {
  const double p = a.value * b.value;
  double rounding = std::fabs(std::fma(a.value, b.value, -p));
  if (std::fabs(p) < DBL_MIN && a.value != 0.0 && b.value != 0.0) {
    rounding += std::numeric_limits<double>::denorm_min();
  }
  const double propagated = std::fabs(a.value) * b.error + std::fabs(b.value) * a.error + a.error * b.error;
  return {p, propagated + rounding};
}

// The exact rounding error of a sum (two-sum).
RltTrackedValue rltSum(RltTrackedValue a, RltTrackedValue b) noexcept {
  const double s = a.value + b.value;
  const double z = s - a.value;
  const double rounding = std::fabs((a.value - (s - z)) + (b.value - z));
  return {s, a.error + b.error + rounding};
}

bool rltFinite(RltTrackedValue v) noexcept { return std::isfinite(v.value) && std::isfinite(v.error); }

int rltSign(double v) noexcept { return (v > 0) - (v < 0); }

// a * b * c < 0, decided on the signs (a rounded product could underflow).
bool rltNegativeProduct(double a, double b, double c) noexcept { return rltSign(a) * rltSign(b) * rltSign(c) < 0; }

struct RltUnderestimate {
  bool valid = false;
  RltTrackedValue p, q, r;  // p x + q y + r <= d x y
};

// The underestimator d (alpha x + beta y - alpha beta) of d x y, where
// (x - beta)(y - alpha) has the sign that makes it one (beta an end of x's
// range, alpha an end of y's); a fixed factor is folded into the constant
// by the extreme of its part over its range.
RltUnderestimate rltCorner(double d, double alpha, double beta, double xOther, double yOther, bool fixedX,
                           bool fixedY) noexcept {
  RltUnderestimate u;
  u.valid = true;
  const RltTrackedValue dd = rltExact(d);
  if (fixedX) {
    // alpha (x - beta) over x between beta and xOther.
    u.q = rltProduct(dd, rltExact(beta));
    const RltTrackedValue span = rltSum(rltExact(xOther), rltExact(-beta));
    if (rltNegativeProduct(d, alpha, xOther - beta)) u.r = rltProduct(rltProduct(dd, rltExact(alpha)), span);
  } else if (fixedY) {
    u.p = rltProduct(dd, rltExact(alpha));
    const RltTrackedValue span = rltSum(rltExact(yOther), rltExact(-alpha));
    if (rltNegativeProduct(d, beta, yOther - alpha)) u.r = rltProduct(rltProduct(dd, rltExact(beta)), span);
  } else {
    u.p = rltProduct(dd, rltExact(alpha));
    u.q = rltProduct(dd, rltExact(beta));
    u.r = rltProduct(rltProduct(rltExact(-d), rltExact(alpha)), rltExact(beta));
  }
  return u;
}

RltUnderestimate rltUnderestimator(double d, double lx, double ux, double ly, double uy) noexcept {
  RltUnderestimate u;
  if (d == 0.0) {
    u.valid = true;
    return u;
  }
  const bool fixedX = approxEqual(lx, ux, 1e-6);
  const bool fixedY = approxEqual(ly, uy, 1e-6);
  if (fixedX && fixedY) {
    // d times the extreme corner product: x y over the box lies between
    // the smallest and the largest corner.
    const RltTrackedValue corners[4] = {rltProduct(rltExact(lx), rltExact(ly)), rltProduct(rltExact(lx), rltExact(uy)),
                                        rltProduct(rltExact(ux), rltExact(ly)), rltProduct(rltExact(ux), rltExact(uy))};
    RltTrackedValue extreme = corners[0];
    double worstError = 0.0;
    for (const RltTrackedValue& c : corners) {
      if (d > 0 ? c.value < extreme.value : c.value > extreme.value) extreme = c;
      worstError = std::max(worstError, c.error);
    }
    extreme.error = worstError;
    u.valid = true;
    u.r = rltProduct(rltExact(d), extreme);
    return u;
  }
  const bool finiteLx = std::isfinite(lx), finiteUx = std::isfinite(ux);
  const bool finiteLy = std::isfinite(ly), finiteUy = std::isfinite(uy);
  if (d > 0) {
    if (finiteLx && finiteLy && (!finiteUx || !finiteUy)) return rltCorner(d, ly, lx, ux, uy, fixedX, fixedY);
    if (!finiteUx || !finiteUy) return u;
    return rltCorner(d, uy, ux, lx, ly, fixedX, fixedY);
  }
  if (finiteUx && finiteLy && (!finiteLx || !finiteUy)) return rltCorner(d, ly, ux, lx, uy, fixedX, fixedY);
  if (!finiteLx || !finiteUy) return u;
  return rltCorner(d, uy, lx, ux, ly, fixedX, fixedY);
}

// (variable, coefficient) pairs kept sorted by variable, coefficients of
// one variable summed, each with its error bound.
class RltTermAccumulator {
public:
  void add(RltTrackedValue coefficient, std::uint64_t variable) {
    auto [it, inserted] = terms_.try_emplace(variable, coefficient);
    if (!inserted) it->second = rltSum(it->second, coefficient);
  }
  const std::map<std::uint64_t, RltTrackedValue>& terms() const noexcept { return terms_; }

private:
  std::map<std::uint64_t, RltTrackedValue> terms_;
};

}  // namespace

ProductUnderestimator boundedProductUnderestimator(double d, double lx, double ux, double ly, double uy) noexcept {
  const RltUnderestimate u = rltUnderestimator(d, lx, ux, ly, uy);
  ProductUnderestimator result;
  result.valid = u.valid;
  if (u.valid) {
    result.p = u.p.value;
    result.q = u.q.value;
    result.r = u.r.value;
  }
  return result;
}

std::string Cut::toString() const {
  std::ostringstream out;
  out << -constant << " >= " << termsToString();
  return out.str();
}

bool Cut::hasModerateRange() const noexcept {
  if (nbTerms < 2) return true;
  double smallest = kCutInfinity;
  double largest = 0.0;
  for (const double a : coefficients) {
    const double m = std::fabs(a);
    if (std::isnan(m)) return false;
    smallest = std::min(smallest, m);
    largest = std::max(largest, m);
  }
  if (smallest == 0.0) return false;
  return largest / smallest < 10000.0;
}

void RltSeparator::buildProductMap() {
  const std::uint64_t n = model->nbVariables;
  productMap.assign(n, {});
  for (const BilinearRelation& relation : model->bilinearRelations) {
    const std::uint64_t i = relation.factor1, j = relation.factor2, k = relation.result;
    if (i >= n || j >= n || k >= n) continue;  // deleted
    productMap[i][j] = k;
    productMap[j][i] = k;
  }
  for (const UnaryRelation& relation : model->unaryRelations) {
    if (relation.kind != static_cast<std::int16_t>(UnaryKind::Square)) continue;
    const std::uint64_t x = relation.argument, y = relation.result;
    if (x >= n || y >= n) continue;
    productMap[x][x] = y;
  }
}

void RltSeparator::markRow(std::uint8_t& mark, double c, double xk, double xi, double xj) noexcept {
  const double linearized = c * xk;
  const double product = c * xi * xj;
  if (linearized > product) {
    mark = mark == 0 ? 2 : 3;
  } else if (linearized < product) {
    mark = mark == 0 ? 1 : 3;
  }
}

bool RltSeparator::classifyTerms(const SparseLinearFunction& row, std::uint64_t i, FactorSide side, Cut& candidate) {
  termKinds.assign(row.nbTerms, 0);
  termProducts.assign(row.nbTerms, 0);
  std::uint64_t missing = 0;
  const auto& partners = productMap[i];
  for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
    const std::uint64_t v = row.indices[t];
    const auto it = partners.find(v);
    if (it != partners.end()) {
      termKinds[t] = kProductVariable;
      termProducts[t] = it->second;
    } else if (v == i) {
      termKinds[t] = model->isBinary(i) ? kBinarySquare : kSquare;
    } else {
      termKinds[t] = kMissingProduct;
      ++missing;
    }
  }
  if (missing > maxMissing) return false;
  const FactoredDomain& domain = model->domain;
  const double b = side == FactorSide::Lower ? domain.lowerBounds[i] : domain.upperBounds[i];
  return buildCut(row, i, side, b, candidate);
}

bool RltSeparator::buildCut(const SparseLinearFunction& row, std::uint64_t i, FactorSide side, double b,
                            Cut& candidate) {
  const FactoredDomain& domain = model->domain;
  const double s = side == FactorSide::Lower ? 1.0 : -1.0;
  const double c = row.constant;
  const double li = domain.lowerBounds[i], ui = domain.upperBounds[i];
  RltTrackedValue constant = rltProduct(rltExact(c * -s), rltExact(b));
  RltTermAccumulator terms;
  // Rounding errors of terms whose computed coefficient is 0, over the box.
  double droppedSlack = 0.0;
  const auto reach = [&domain](std::uint64_t v) {
    return std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  };
  const auto addNonZero = [&](RltTrackedValue coefficient, std::uint64_t v) {
    if (coefficient.value != 0.0) {
      terms.add(coefficient, v);
    } else if (coefficient.error > 0.0) {
      droppedSlack += coefficient.error * reach(v);
    }
  };
  for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
    const double d = s * row.coefficients[t];
    if (d == 0.0) continue;
    switch (termKinds[t]) {
      case kProductVariable:
        terms.add(rltExact(d), termProducts[t]);
        break;
      case kBinarySquare:
        terms.add(rltExact(d), i);
        break;
      case kSquare: {
        if (!std::isfinite(li) || !std::isfinite(ui)) return false;
        RltTrackedValue coefficient, shift;
        if (d < 0) {
          // x^2 <= (l + u) x - l u on [l, u]: the secant.
          coefficient = rltProduct(rltExact(d), rltSum(rltExact(li), rltExact(ui)));
          shift = rltProduct(rltProduct(rltExact(-d), rltExact(li)), rltExact(ui));
        } else {
          // x^2 >= 2 m x - m^2 for every m: the tangent at the midpoint,
          // valid whatever the rounding of m.
          const double m = li + (ui - li) / 2;
          coefficient = rltProduct(rltExact(2 * d), rltExact(m));
          shift = rltProduct(rltProduct(rltExact(-d), rltExact(m)), rltExact(m));
        }
        if (!rltFinite(coefficient) || !rltFinite(shift)) return false;
        addNonZero(coefficient, i);
        constant = rltSum(constant, shift);
        break;
      }
      default: {
        const std::uint64_t v = row.indices[t];
        const RltUnderestimate u = rltUnderestimator(d, domain.lowerBounds[v], domain.upperBounds[v], li, ui);
        if (!u.valid || !rltFinite(u.p) || !rltFinite(u.q) || !rltFinite(u.r)) return false;
        addNonZero(u.p, v);
        addNonZero(u.q, i);
        constant = rltSum(constant, u.r);
        break;
      }
    }
  }
  if (c != 0.0) terms.add(rltExact(s * c), i);
  if (b != 0.0) {
    for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
      terms.add(rltProduct(rltExact(-s * row.coefficients[t]), rltExact(b)), row.indices[t]);
    }
  }

  // Lower the constant by the rounding errors over the box.
  double slack = constant.error + droppedSlack;
  SparseLinearFunction function;
  for (const auto& [v, coefficient] : terms.terms()) {
    if (!rltFinite(coefficient)) return false;
    if (coefficient.error > 0.0) slack += coefficient.error * reach(v);
    function.indices.push_back(v);
    function.coefficients.push_back(coefficient.value);
  }
  function.nbTerms = function.indices.size();
  if (!std::isfinite(slack) || !std::isfinite(constant.value)) return false;
  function.constant = constant.value;
  if (slack > 0.0) {
    function.constant = std::nextafter(constant.value - slack * (1.0 + 0x1p-40), -kCutInfinity);
    if (!std::isfinite(function.constant)) return false;
  }
  candidate = Cut(function, 0);
  return true;
}

void RltSeparator::tryCandidate(const SparseLinearFunction& row, std::uint64_t i, FactorSide side,
                                const std::vector<double>& x, std::uint64_t nodeTag, std::vector<Cut>& cuts) {
  Cut candidate;
  if (!classifyTerms(row, i, side, candidate)) return;
  if (!(candidate.evaluate(x) > eps) || !candidate.hasModerateRange()) return;
  candidate.nodeTag = nodeTag;
  cuts.push_back(std::move(candidate));
}

std::vector<Cut> RltSeparator::separate(const std::vector<double>& x, std::uint64_t nodeTag) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::vector<Cut> cuts;
  buildProductMap();
  const std::uint64_t n = model->nbVariables;
  const auto& eqOccurrences = model->linearEqOccurrences;
  const auto& ineqOccurrences = model->linearIneqOccurrences;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (productMap[i].empty()) continue;
    eqMarks.assign(model->linearEqs.size(), 0);
    ineqMarks.assign(model->linearIneqs.size(), 0);
    for (const auto& [j, k] : productMap[i]) {
      if (j < eqOccurrences.size()) {
        for (const auto& [r, position] : eqOccurrences[j]) {
          markRow(eqMarks[r], model->linearEqs[r].coefficients[position], x[k], x[i], x[j]);
        }
      }
      if (j < ineqOccurrences.size()) {
        for (const auto& [r, position] : ineqOccurrences[j]) {
          markRow(ineqMarks[r], model->linearIneqs[r].coefficients[position], x[k], x[i], x[j]);
        }
      }
    }
    for (std::uint64_t r = 0; r < ineqMarks.size(); ++r) {
      const SparseLinearFunction& row = model->linearIneqs[r];
      if (ineqMarks[r] == 1 || ineqMarks[r] == 3) tryCandidate(row, i, FactorSide::Upper, x, nodeTag, cuts);
      if (ineqMarks[r] == 2 || ineqMarks[r] == 3) tryCandidate(row, i, FactorSide::Lower, x, nodeTag, cuts);
    }
    for (std::uint64_t r = 0; r < eqMarks.size(); ++r) {
      if (eqMarks[r] == 0) continue;
      const SparseLinearFunction& row = model->linearEqs[r];
      tryCandidate(row, i, FactorSide::Lower, x, nodeTag, cuts);
      tryCandidate(row, i, FactorSide::Upper, x, nodeTag, cuts);
    }
  }
  return cuts;
}

CutManager::CutManager(const MinlpParameters& parameters, FactoredModel& model) : parameters_(&parameters) {
  enabled_ = parameters.minlpMaxSepaCuts != 0 && !model.bilinearRelations.empty();
  if (enabled_) {
    separator_.model = &model;
    separator_.eps = parameters.minlpEpsCutSeparation;
    separator_.maxMissing = static_cast<std::uint32_t>(parameters.minlpMaxSepaMissingBilinTerms);
  }
}

std::uint64_t CutManager::separate(const std::vector<double>& x, std::uint64_t nodeTag) {
  if (!enabled_) return 0;
  std::vector<Cut> found = separator_.separate(x, nodeTag);
  const std::uint64_t count = found.size();
  for (Cut& cut : found) {
    tags_.insert(cut.nodeTag);
    pool_.push_back(std::move(cut));
  }
  if (traceLevel() > 7) trace("[SEPA] RLT found " + std::to_string(count) + " new cuts.\n");
  return count;
}

void CutManager::selectCuts(const std::vector<std::uint64_t>& path) {
  selectedCuts_.clear();
  selectedIndices_.clear();
  const auto cap = static_cast<std::uint64_t>(static_cast<std::uint32_t>(parameters_->minlpMaxSepaCuts));
  for (std::uint64_t index = 0; index < pool_.size() && selectedCuts_.size() < cap; ++index) {
    const Cut& cut = pool_[index];
    if (std::find(path.begin(), path.end(), cut.nodeTag) == path.end()) continue;
    selectedCuts_.push_back(cut);
    selectedIndices_.push_back(index);
  }
}

void CutManager::traceCutPool() {
  if (traceLevel() <= 7) return;
  trace("[SEPA] Cutmanager stores " + std::to_string(pool_.size()) + " of which " +
        std::to_string(selectedCuts_.size()) + " are selected.\n");
}

}  // namespace vorlan
