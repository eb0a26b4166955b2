#include "nonlinear/minlp/presolve/cleanup/SlackActions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/ExactFold.h"
#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace slack_actions {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool inObjective(const FactoredModel& model, std::uint64_t v) {
  return v < model.objectiveTermIndex.size() && model.objectiveTermIndex[v] != FactoredModel::kAbsentIndex;
}

bool listed(const std::vector<std::vector<FactoredModel::RowOccurrence>>& lists, std::uint64_t v) {
  return v < lists.size() && !lists[v].empty();
}

// The coefficient of each of the first n variables in f's linear terms (its
// first term when it has several), 0 for those without one: one pass over
// the terms, where a search per variable reads them all each time.
std::vector<double> linearCoefficientsOf(const SparseQuadraticFunction& f, std::uint64_t n) {
  std::vector<double> coefficients(n, 0.0);
  std::vector<bool> seen(n, false);
  for (std::size_t t = 0; t < f.linearVariables.size(); ++t) {
    const std::uint64_t v = f.linearVariables[t];
    if (v >= n || seen[v]) continue;
    seen[v] = true;
    coefficients[v] = f.linearCoefficients[t];
  }
  return coefficients;
}

// A row whose coefficients reach this magnitude (2^30, about 1e9) is
// divided by a power of two: the LP/MIP library holds its rows and its
// points to absolute tolerances, which the rounding errors of a row of
// 1e12 exceed (its cuts then cut integer points off, and its points at the
// edge of such a row fail its own check after it pruned by them). Smaller
// rows keep their coefficients, and with them the integrality of their
// terms that the presolve reads.
constexpr double kLargeRowCoefficient = 1073741824.0;
// The least coefficient a scaled row may keep: no term of it may come near
// what the library drops as zero.
constexpr double kLeastScaledCoefficient = 1e-6;
// The least coefficient of the row that defines a scaled variable, relative
// to its largest (2^-20).
constexpr double kUniformRowRatio = 1.0 / 1048576.0;
// How far (2^10) the rest of its defining row must lie above a variable's
// own coefficient for the variable to be scaled to the row's magnitude.
constexpr double kDefinedVariableRatio = 1024.0;

// The largest and the least nonzero magnitude of the row's coefficients.
std::pair<double, double> coefficientRange(const SparseLinearFunction& f) {
  double largest = 0.0;
  double least = std::numeric_limits<double>::infinity();
  for (const double c : f.coefficients) {
    if (c == 0.0) continue;
    largest = std::max(largest, std::fabs(c));
    least = std::min(least, std::fabs(c));
  }
  return {largest, least};
}

// Whether the row is one of integer columns, integral coefficients and an
// integral constant whose largest coefficient stays below 2^31: the LP/MIP
// library receives it scaled no further than its unit stays at 1e-6
// (libraryRowScale), held to 0.052 of its whole steps. Scaled here into
// [1, 2), by 2^-30 or 2^-31, the row would reach it in units 2^30 times
// smaller, held to a hundred of its steps (knapsack weights of 1.2e9
// beside weights of a few thousand, fixed by no capacity, left the claims
// undecided).
bool integralRowOfIntegers(const SparseLinearFunction& f, const FactoredDomain& domain, double largest) {
  constexpr double kIntegralUnitReach = 2147483648.0;
  const auto integral = [](double c) { return std::isfinite(c) && c == std::floor(c); };
  if (!(largest < kIntegralUnitReach) || !integral(f.constant)) return false;
  for (std::size_t k = 0; k < f.indices.size(); ++k) {
    const std::uint64_t v = f.indices[k];
    if (v >= domain.integer.size() || !domain.integer[v] || !integral(f.coefficients[k])) return false;
  }
  return true;
}

// Whether the equality `row` makes its term at `position` whole at every
// point of whole values of its other columns: each of them an integer, each
// of their coefficients and the constant an integral multiple of the
// term's own coefficient a, checked exactly (fma(q, a, -c) is 0 only where
// q a is c).
bool wholeThroughRow(const SparseLinearFunction& row, std::size_t position, const FactoredDomain& domain) {
  const double a = row.coefficients[position];
  const auto multiple = [a](double c) {
    if (!std::isfinite(c)) return false;
    const double q = std::round(c / a);
    return std::isfinite(q) && std::fma(q, a, -c) == 0.0;
  };
  if (!multiple(row.constant)) return false;
  for (std::size_t k = 0; k < row.indices.size(); ++k) {
    if (k == position) continue;
    const std::uint64_t v = row.indices[k];
    if (v >= domain.integer.size() || !domain.integer[v] || !multiple(row.coefficients[k])) return false;
  }
  return true;
}

// Divides a row of large coefficients by the power of two that brings its
// largest one into [1, 2): exact, so the row keeps every point. Rows whose
// least coefficient would become too small stay as they are, and so do
// integral rows of integers below 2^31 (integralRowOfIntegers).
void scaleLargeRow(SparseLinearFunction& f, const FactoredDomain& domain) {
  const auto [largest, least] = coefficientRange(f);
  if (!(largest >= kLargeRowCoefficient) || !std::isfinite(largest)) return;
  if (integralRowOfIntegers(f, domain, largest)) return;
  int exponent = 0;
  std::frexp(largest, &exponent);
  const double factor = std::ldexp(1.0, 1 - exponent);
  if (!(least * factor >= kLeastScaledCoefficient)) return;
  for (double& c : f.coefficients) c *= factor;
  f.constant *= factor;
}

// The two largest magnitudes of an equality's coefficients and the
// position of the largest, so that the largest of the others is read at
// once for any term, and the least nonzero magnitude.
struct RowPeaks {
  double largest = 0.0;
  double second = 0.0;
  std::size_t at = 0;
  double least = std::numeric_limits<double>::infinity();

  double largestBesides(std::size_t position) const noexcept { return position == at ? second : largest; }
  // The term at `position` grew to magnitude m.
  void grow(std::size_t position, double m) noexcept {
    if (position == at) {
      largest = m;
    } else if (m > largest) {
      second = largest;
      largest = m;
      at = position;
    } else if (m > second) {
      second = m;
    }
  }
};

RowPeaks peaksOf(const SparseLinearEq& row) {
  RowPeaks peaks;
  for (std::size_t t = 0; t < row.coefficients.size(); ++t) {
    const double m = std::fabs(row.coefficients[t]);
    if (m > 0.0) peaks.least = std::min(peaks.least, m);
    if (m > peaks.largest) {
      peaks.second = peaks.largest;
      peaks.largest = m;
      peaks.at = t;
    } else if (m > peaks.second) {
      peaks.second = m;
    }
  }
  return peaks;
}

// The power of two by which x_j, a continuous variable that a linear
// equality of larger coefficients defines (a x_j + g = 0, the largest
// coefficient of g at least 2^10 |a|), is scaled: x_j = f x'_j brings a f
// to the magnitude of g's largest coefficient. An implied integer counts as
// continuous (the sum of integers that defines it keeps it whole). Only
// where the rest of the row is large throughout (its least coefficient at
// least 2^-20 of its largest: a term of 1 beside terms of 1e15 would leave
// x'_j ranges of 1e-15, below every tolerance), and where every other row
// of x_j holds no integer (whose small coefficient would do the same). 1
// for any other variable, and for one in a relation, a quadratic row or
// the objective, or with an infinite bound.
double definedVariableScale(const FactoredModel& model, const std::vector<RowPeaks>& peaks, std::uint64_t j) {
  const FactoredDomain& domain = model.domain;
  const bool implied = j < model.impliedInteger.size() && model.impliedInteger[j];
  if ((domain.integer[j] && !implied) || domain.nonzero[j] || inObjective(model, j)) return 1.0;
  if (j < model.relationOccurrences.size() && !model.relationOccurrences[j].empty()) return 1.0;
  if (listed(model.quadraticEqOccurrences, j) || listed(model.quadraticIneqOccurrences, j)) return 1.0;
  if (!std::isfinite(domain.lowerBounds[j]) || !std::isfinite(domain.upperBounds[j])) return 1.0;
  if (j >= model.linearEqOccurrences.size()) return 1.0;
  double f = 1.0;
  std::uint64_t definer = 0;
  for (const auto& [rowIndex, position] : model.linearEqOccurrences[j]) {
    const SparseLinearEq& row = model.linearEqs[rowIndex];
    if (std::isnan(row.constant) || position >= row.indices.size()) continue;
    const double a = std::fabs(row.coefficients[position]);
    const RowPeaks& p = peaks[rowIndex];
    const double largest = p.largestBesides(position);
    if (!(a > 0.0) || !std::isfinite(largest) || !(largest >= kDefinedVariableRatio * a)) continue;
    // The least of the rest, every term but x_j's own: a term as small as
    // x_j's beside the large ones (w in 4.125e9 y - w - e == 4124999990.5)
    // keeps the row's points apart in units of 1, and x'_j would hold them
    // in units of 2^-31.
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < row.coefficients.size(); ++t) {
      if (t != position && row.coefficients[t] != 0.0) least = std::min(least, std::fabs(row.coefficients[t]));
    }
    if (!(least >= kUniformRowRatio * largest)) continue;
    int largestExponent = 0;
    int ownExponent = 0;
    std::frexp(largest, &largestExponent);
    std::frexp(a, &ownExponent);
    f = std::ldexp(1.0, largestExponent - ownExponent);
    definer = rowIndex;
    break;
  }
  if (f == 1.0) return 1.0;
  const auto holdsAnInteger = [&domain, j](const SparseLinearFunction& row) {
    for (const std::uint64_t v : row.indices) {
      if (v != j && domain.integer[v]) return true;
    }
    return false;
  };
  for (const auto& [rowIndex, position] : model.linearEqOccurrences[j]) {
    if (rowIndex != definer && !std::isnan(model.linearEqs[rowIndex].constant) &&
        holdsAnInteger(model.linearEqs[rowIndex])) {
      return 1.0;
    }
  }
  if (j < model.linearIneqOccurrences.size()) {
    for (const auto& [rowIndex, position] : model.linearIneqOccurrences[j]) {
      if (!std::isnan(model.linearIneqs[rowIndex].constant) && holdsAnInteger(model.linearIneqs[rowIndex])) return 1.0;
    }
  }
  return f;
}

// Scales the defined variables of rows of large coefficients (a variable
// that a sum of such terms defines takes the sum's magnitude), so that
// their rows can be scaled as a whole. Exact: the factors are powers of
// two; postsolve multiplies the value back, the forward map divides.
std::uint64_t scaleDefinedVariables(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  std::vector<RowPeaks> peaks;
  peaks.reserve(model.linearEqs.size());
  for (const SparseLinearEq& row : model.linearEqs) peaks.push_back(peaksOf(row));
  std::uint64_t scaled = 0;
  for (std::uint64_t j = 0; j < model.nbVariables; ++j) {
    if ((j & 0xFFFF) == 0 && model.checkStop()) break;
    const double f = definedVariableScale(model, peaks, j);
    if (f == 1.0) continue;
    for (const auto& [rowIndex, position] : model.linearEqOccurrences[j]) {
      std::vector<double>& coefficients = model.linearEqs[rowIndex].coefficients;
      if (position >= coefficients.size()) continue;
      coefficients[position] *= f;
      peaks[rowIndex].grow(position, std::fabs(coefficients[position]));
    }
    if (j < model.linearIneqOccurrences.size()) {
      for (const auto& [rowIndex, position] : model.linearIneqOccurrences[j]) {
        if (position < model.linearIneqs[rowIndex].coefficients.size()) {
          model.linearIneqs[rowIndex].coefficients[position] *= f;
        }
      }
    }
    const double lower = domain.lowerBounds[j];
    const double upper = domain.upperBounds[j];
    // x'_j is whole no longer; x_j = f x'_j still is.
    domain.integer[j] = false;
    if (j < model.impliedInteger.size()) model.impliedInteger[j] = false;
    domain.lowerBounds[j] = lower / f;
    domain.upperBounds[j] = upper / f;
    presolver.postsolve.push(std::make_unique<PivotTwoVars>(std::vector<PivotTwoVars::Entry>{
        {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(j), f, 0.0, lower, upper}}));
    presolver.postsolve.push(std::make_unique<SolutionModifier>([j, f](std::vector<double>& x) {
      if (j < x.size()) x[j] /= f;
    }));
    ++scaled;
  }
  if (scaled != 0) model.countVariableKinds();
  return scaled;
}

// The row that keeps a slack's binding bound once its equality a x_j + g =
// 0 is gone: x_j >= b as sign(a) (g + a b) <= 0 (`lower`), x_j <= b as
// -sign(a) (g + a b) <= 0, multiplied by the power of two that brings a to
// [1, 2) (the magnitudes of g / a) where every coefficient stays exact
// and normal. Its coefficients are then g's, exactly; its constant is the
// exact sign(a) (c + a b) (its product split by a fused multiply-add, the
// sum an ExactFold) rounded down, so that the row holds every point the
// equality and the bound hold. Divided by a, the row took the roundings of
// c / a and b up, past the points it had: 4.55e11 x0 + 4.55e11 x2 - x4 ==
// -9.1e11 (the claims oracle's cancelling rows), whose slack x2 <= -2
// holds at x0 = 0, x4 = 0 in the doubles, became -x0 + 0.6 x4 + 2.2e-16 <=
// 0, which fixed the binary x0 at 1 and ended OPTIMAL at -1.375 where the
// optimum is -0.875.
void boundRowOfSlack(SparseLinearFunction& g, double a, double b, bool lower) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
  const double sign = (a > 0.0) == lower ? 1.0 : -1.0;
  const double product = a * b;
  const double productError = std::fma(a, b, -product);
  const auto exactSum = [&](std::vector<double>& parts, double less) {
    ExactFold fold(parts);
    fold.add(sign * g.constant);
    fold.add(sign * product);
    fold.add(sign * productError);
    if (less != 0.0) fold.add(-less);
    return fold;
  };
  std::vector<double> parts;
  const ExactFold fold = exactSum(parts, 0.0);
  double constant = fold.value();
  if (fold.exact() && std::isfinite(constant)) {
    // Down to the first double at or below the exact value: one step at
    // most but where the fold's value sits at a power of two.
    std::vector<double> check;
    for (int step = 0; step < 4; ++step) {
      const ExactFold residual = exactSum(check, constant);
      if (residual.exact() && residual.sign() >= 0) break;
      constant = std::nextafter(constant, kMinusInfinity);
      if (!residual.exact()) break;
    }
  } else {
    constant = std::nextafter(sign * g.constant + sign * product, kMinusInfinity);
  }
  int exponent = 0;
  std::frexp(a, &exponent);
  const double scale = std::ldexp(1.0, 1 - exponent);
  const auto exactUnder = [scale](double c) {
    const double scaled = c * scale;
    return c == 0.0 || (std::isfinite(scaled) && std::fabs(scaled) >= std::numeric_limits<double>::min() &&
                        scaled / scale == c);
  };
  const bool scaled = exactUnder(constant) && std::all_of(g.coefficients.begin(), g.coefficients.end(), exactUnder);
  const double factor = scaled ? scale : 1.0;
  for (double& c : g.coefficients) c *= sign * factor;
  g.constant = constant * factor;
}

}  // namespace slack_actions

void SlackRemover::apply(Presolver& presolver, int) {
  using namespace slack_actions;
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  if (presolver.determined.size() < model.nbVariables) presolver.determined.resize(model.nbVariables, false);
  const std::uint64_t before = reductions;
  reductions += scaleDefinedVariables(presolver);
  for (std::uint64_t j = 0; j < model.nbVariables; ++j) {
    if (model.checkStop()) break;
    const bool implied = j < model.impliedInteger.size() && model.impliedInteger[j];
    if ((domain.integer[j] && !implied) || domain.nonzero[j]) continue;
    if (j < model.relationOccurrences.size() && !model.relationOccurrences[j].empty()) continue;
    if (inObjective(model, j) || listed(model.linearIneqOccurrences, j) || listed(model.quadraticIneqOccurrences, j)) {
      continue;
    }
    const std::size_t linearCount = j < model.linearEqOccurrences.size() ? model.linearEqOccurrences[j].size() : 0;
    const std::size_t quadraticCount =
        j < model.quadraticEqOccurrences.size() ? model.quadraticEqOccurrences[j].size() : 0;
    if (linearCount + quadraticCount != 1) continue;
    if (quadraticCount == 1) {
      if (j < model.linearInQuadraticEqs.size() && model.linearInQuadraticEqs[j]) {
        removeFromQuadraticEquality(presolver, j);
      }
      continue;
    }
    const auto [rowIndex, position] = model.linearEqOccurrences[j].front();
    SparseLinearEq& row = model.linearEqs[rowIndex];
    if (std::isnan(row.constant)) continue;
    if (row.indices.empty() || position >= row.indices.size() || row.indices[position] != j) continue;
    const double a = row.coefficients[position];
    if (!(a != 0.0) || !std::isfinite(a)) continue;
    // An implied integer goes only where its own row makes it whole.
    if (domain.integer[j] && !wholeThroughRow(row, position, domain)) continue;
    // g = c + r(x), the row without x_j; its range over the box, then the
    // range of x_j = -g / a.
    SparseLinearFunction rest = row;
    rest.indices.erase(rest.indices.begin() + static_cast<std::ptrdiff_t>(position));
    rest.coefficients.erase(rest.coefficients.begin() + static_cast<std::ptrdiff_t>(position));
    rest.nbTerms = rest.indices.size();
    const auto [restLow, restHigh] = rest.computeActivityBounds(domain);
    if (std::isnan(restLow) || std::isnan(restHigh)) continue;
    const double e1 = -restLow / a;
    const double e2 = -restHigh / a;
    const double impliedLow = std::min(e1, e2);
    const double impliedHigh = std::max(e1, e2);
    const double l = domain.lowerBounds[j];
    const double u = domain.upperBounds[j];
    const bool lowerBinds = l > impliedLow;
    const bool upperBinds = u < impliedHigh;
    // A continuous slack both of whose bounds bind stays, its row an
    // equality. An implied integer goes as the two rows of its bounds: as
    // a column of its own the library receives it continuous, and its cut
    // separators, which read a row of integers with integral coefficients
    // as having a whole slack, see the sum it stands for as any fraction.
    // Over the cutting stock
    //   min 80 p0 + 75 p1 + 123 p2 + 77 p3 + 50 p4 + 22 p5 + 76 p6 + 49 p7
    //   5 p0 + 2 p3 + 2 p4 + p5 + p6 + p7 >= 739, 5 p1 + 3 p3 + p4 + 4 p6 +
    //   2 p7 >= 425, 2 p2 + p4 + 2 p5 + p7 >= 82 (general integers),
    // the rows' sums went to the library as continuous columns; its search
    // left the root's bound 18445 where it was through a million nodes,
    // where its Gomory cuts on the rows themselves close it at the optimum
    // 18448 at the root.
    if (lowerBinds && upperBinds && !domain.integer[j]) continue;
    for (const bool lowerSide : {true, false}) {
      if (!(lowerSide ? lowerBinds : upperBinds)) continue;
      SparseLinearFunction bound = rest;
      if (domain.integer[j]) {
        // g / a + l <= 0 (x_j >= l), or -g / a - u <= 0 (x_j <= u): each
        // quotient is a whole number (wholeThroughRow), which the row
        // keeps exactly, where 1 / a may have rounded, and as integers,
        // which the library's cut separators read.
        bound.scale(lowerSide ? 1.0 / a : -1.0 / a);
        for (double& c : bound.coefficients) c = std::round(c);
        bound.constant = std::round(bound.constant);
        bound.constant += lowerSide ? l : -u;
      } else {
        // sign(a) (g + a l) <= 0 (x_j >= l), or -sign(a) (g + a u) <= 0
        // (x_j <= u), exact or relaxed (boundRowOfSlack).
        boundRowOfSlack(bound, a, lowerSide ? l : u, lowerSide);
      }
      model.addLinearIneq(bound);
      model.size += bound.indices.size();
      presolver.linearInequalityIndexValid = false;
    }
    presolver.determined[j] = true;
    presolver.postsolve.push(std::make_unique<PivotQuadratic>(SparseQuadraticFunction(static_cast<const SparseLinearFunction&>(
                                                                  model.linearEqs[rowIndex])),
                                                              j, l, u, domain.integer[j]));
    model.linearEqs[rowIndex].constant = kNaN;
    ++reductions;
  }
  // The rows left with large coefficients, where they can be.
  for (std::size_t i = 0; i < model.linearEqs.size() && !model.checkStop(); ++i) {
    if (!std::isnan(model.linearEqs[i].constant)) scaleLargeRow(model.linearEqs[i], model.domain);
  }
  for (std::size_t i = 0; i < model.linearIneqs.size() && !model.checkStop(); ++i) {
    if (!std::isnan(model.linearIneqs[i].constant)) scaleLargeRow(model.linearIneqs[i], model.domain);
  }
  if (reductions != before) {
    presolver.linearEqualityIndexValid = false;
    presolver.linearInequalityIndexValid = false;
    presolver.quadraticEqualityIndexValid = false;
    presolver.quadraticInequalityIndexValid = false;
  }
}

void SlackRemover::removeFromQuadraticEquality(Presolver& presolver, std::uint64_t j) {
  using namespace slack_actions;
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  const std::uint64_t rowIndex = model.quadraticEqOccurrences[j].front().first;
  SparseQuadraticEq& row = model.quadraticEqs[rowIndex];
  if (std::isnan(row.constant)) return;
  if (row.nbLinear + row.nbQuadratic == 0 && std::fabs(row.constant) <= 1e-9) return;
  std::size_t position = row.linearVariables.size();
  for (std::size_t t = 0; t < row.linearVariables.size(); ++t) {
    if (row.linearVariables[t] == j) position = t;
  }
  if (position == row.linearVariables.size()) return;
  const double a = row.linearCoefficients[position];
  if (!(a != 0.0) || !std::isfinite(a)) return;
  // g = f - a x_j; its range from the row's enclosure without x_j's term.
  model.prepareQuadraticFunctions();
  const DoubleInterval rest = row.computeActivityBoundsWithout(domain, j);
  if (std::isnan(rest.lo) || std::isnan(rest.hi)) return;
  const double e1 = -rest.lo / a;
  const double e2 = -rest.hi / a;
  const double l = domain.lowerBounds[j];
  const double u = domain.upperBounds[j];
  const bool lowerBinds = l > std::min(e1, e2);
  const bool upperBinds = u < std::max(e1, e2);
  if (lowerBinds && upperBinds) return;
  SparseQuadraticFunction function;
  function.assignTerms(row);
  if (lowerBinds || upperBinds) {
    SparseQuadraticFunction terms;
    terms.assignTerms(row);
    terms.linearVariables.erase(terms.linearVariables.begin() + static_cast<std::ptrdiff_t>(position));
    terms.linearCoefficients.erase(terms.linearCoefficients.begin() + static_cast<std::ptrdiff_t>(position));
    terms.nbLinear = terms.linearVariables.size();
    const double factor = lowerBinds ? 1.0 / a : -1.0 / a;
    terms.constant *= factor;
    for (double& c : terms.linearCoefficients) c *= factor;
    for (double& q : terms.quadCoefficients) q *= factor;
    terms.constant += lowerBinds ? l : -u;
    SparseQuadraticFunction bound;
    bound.assignTerms(terms);
    model.addQuadraticIneq(bound);
    model.size += bound.nbLinear + bound.nbQuadratic;
    presolver.quadraticInequalityIndexValid = false;
  }
  presolver.determined[j] = true;
  presolver.postsolve.push(std::make_unique<PivotQuadratic>(std::move(function), j, l, u, false));
  model.quadraticEqs[rowIndex].constant = kNaN;
  ++reductions;
}

void SlackRemover::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nslack += static_cast<std::int64_t>(reductions);
}

void SaturatedLockFinder::apply(Presolver& presolver, int) {
  using namespace slack_actions;
  presolver.refreshIndexes();
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  const std::uint64_t n = model.nbVariables;
  std::vector<bool> candidate(n, true);
  std::vector<std::int32_t> up(n, 0);
  std::vector<std::int32_t> down(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (domain.integer[i] || domain.nonzero[i] || (i < model.relationOccurrences.size() && !model.relationOccurrences[i].empty()) ||
        listed(model.linearEqOccurrences, i) || listed(model.quadraticEqOccurrences, i) ||
        (i < model.linearInQuadraticIneqs.size() && !model.linearInQuadraticIneqs[i])) {
      candidate[i] = false;
    }
  }
  // Quadratic objective terms.
  const SparseQuadraticFunction& objective = model.objective;
  for (std::uint64_t t = 0; t < objective.quadFirst.size(); ++t) {
    if (objective.quadFirst[t] < n) candidate[objective.quadFirst[t]] = false;
    if (objective.quadSecond[t] < n) candidate[objective.quadSecond[t]] = false;
  }
  for (const SparseLinearIneq& row : model.linearIneqs) {
    if (std::isnan(row.constant)) continue;
    for (std::size_t t = 0; t < row.indices.size(); ++t) {
      if (row.indices[t] >= n) continue;
      (row.coefficients[t] > 0.0 ? up : down)[row.indices[t]] += 1;
    }
  }
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (std::isnan(row.constant)) continue;
    for (std::size_t t = 0; t < row.linearVariables.size(); ++t) {
      if (row.linearVariables[t] >= n) continue;
      (row.linearCoefficients[t] > 0.0 ? up : down)[row.linearVariables[t]] += 1;
    }
  }
  const std::vector<double> objectiveCoefficients = linearCoefficientsOf(objective, n);
  const std::uint64_t before = reductions;
  for (std::uint64_t j = 0; j < n; ++j) {
    if ((j & 0xFFFF) == 0 && model.checkStop()) break;
    if (!candidate[j]) continue;
    if (up[j] == 0 && down[j] == 0) continue;
    const double c = objectiveCoefficients[j];
    int direction = 0;
    if (c >= 0.0 && down[j] == 1) {
      direction = -1;
    } else if (c <= 0.0 && up[j] == 1) {
      direction = 1;
    } else {
      continue;
    }
    if (j >= model.linearIneqOccurrences.size()) continue;
    const SparseLinearIneq* lock = nullptr;
    std::uint64_t lockIndex = 0;
    for (const auto& [rowIndex, position] : model.linearIneqOccurrences[j]) {
      const SparseLinearIneq& row = model.linearIneqs[rowIndex];
      if (std::isnan(row.constant) || position >= row.indices.size()) continue;
      const double b = row.coefficients[position];
      if ((direction < 0 && b < 0.0) || (direction > 0 && b > 0.0)) {
        lock = &row;
        lockIndex = rowIndex;
        break;
      }
    }
    // A lock in a quadratic row only, or in a longer row, fails.
    if (lock == nullptr || lock->indices.size() != 2) continue;
    const std::size_t pj = lock->indices[0] == j ? 0 : 1;
    const std::uint64_t o = lock->indices[1 - pj];
    const double b = lock->coefficients[pj];
    const double co = lock->coefficients[1 - pj];
    const double k = lock->constant;
    if (o == j || !std::isfinite(b) || !std::isfinite(co) || !std::isfinite(k)) continue;
    const double lo = domain.lowerBounds[o];
    const double hi = domain.upperBounds[o];
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    const double v1 = -(k + co * lo) / b;
    const double v2 = -(k + co * hi) / b;
    // The equality asks x_j for every value of that range: a domain short
    // of it by any amount would cut the values of x_o beyond, however
    // little it misses (at the far end of a row whose constant is large, a
    // slack relative to the magnitude is worth a whole integer of x_o).
    const double rangeLow = std::min(v1, v2);
    const double rangeHigh = std::max(v1, v2);
    if (!(domain.lowerBounds[j] <= rangeLow && domain.upperBounds[j] >= rangeHigh)) continue;
    model.addLinearEq2(lock->coefficients[0], lock->indices[0], lock->coefficients[1], lock->indices[1], k);
    candidate[j] = false;
    if (o < n) candidate[o] = false;
    presolver.postsolve.push(std::make_unique<SolutionModifier>([j, o, co, k, b](std::vector<double>& x) {
      if (j < x.size() && o < x.size()) x[j] = -(x[o] * co + k) / b;
    }));
    model.linearIneqs[lockIndex].constant = kNaN;
    ++reductions;
  }
  if (reductions != before) {
    presolver.linearEqualityIndexValid = false;
    presolver.linearInequalityIndexValid = false;
  }
}

void SaturatedLockFinder::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nslock += static_cast<std::int64_t>(reductions);
}

}  // namespace vorlan
