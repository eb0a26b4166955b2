// See NearPoint.h.
#include "core/NearPoint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ExactFold.h"

namespace vorlan {

namespace {

using Real = long double;

// Below this a product's rounding error may itself round (the subnormal
// range): the product is not split exactly.
constexpr double kSmallestExactProduct = 0x1p-969;
// How near 0, relative to the row's largest term, an inequality's value
// makes it active.
constexpr double kActiveWindow = 1e-9;
// The unit roundoff of the long doubles, and of the doubles.
constexpr Real kUnit = LDBL_EPSILON / 2;
constexpr Real kDoubleUnit = DBL_EPSILON / 2;

// gamma_k = k u / (1 - k u), doubled: the bound of a sum of k long double
// products' rounding relative to the sum of their magnitudes, with room.
Real gamma(std::size_t k) {
  const Real ku = static_cast<Real>(k) * kUnit;
  return 2 * ku / (1 - ku);
}

// A long double rounded to a double no smaller than it.
double upward(Real v) {
  const auto d = static_cast<double>(v);
  return static_cast<Real>(d) >= v ? d : std::nextafter(d, HUGE_VAL);
}

struct Measured {
  double value = 0.0;  // the exact value, within one unit in its last place
  int sign = 0;        // the exact value's sign
  double scale = 0.0;  // the largest magnitude among its terms
};

// The exact value of row `r` at `x`.
std::optional<Measured> measure(const NearRow& r, const std::vector<double>& x, std::vector<double>& parts) {
  ExactFold fold(parts);
  double scale = 0.0;
  for (const double c : r.constant) {
    fold.add(c);
    scale = std::max(scale, std::fabs(c));
  }
  for (const auto& [column, a] : r.terms) {
    if (column >= x.size() || !std::isfinite(a)) return std::nullopt;
    const double v = x[column];
    const double product = a * v;
    if (!std::isfinite(product)) return std::nullopt;
    if (a != 0.0 && v != 0.0 && !(std::fabs(product) >= kSmallestExactProduct)) return std::nullopt;
    fold.add(product);
    fold.add(std::fma(a, v, -product));
    scale = std::max(scale, std::fabs(product));
  }
  if (!fold.exact()) return std::nullopt;
  Measured m{fold.value(), fold.sign(), scale};
  if (m.sign != 0 && m.value == 0.0) return std::nullopt;
  return m;
}

}  // namespace

std::optional<NearPoint> nearPointOf(const std::vector<NearRow>& rows, const std::vector<double>& x,
                                     const std::vector<double>& lower, const std::vector<double>& upper,
                                     std::size_t largestBasis, const std::function<bool()>& stop) {
  const std::size_t n = x.size();
  if (lower.size() != n || upper.size() != n) return std::nullopt;
  for (std::size_t j = 0; j < n; ++j) {
    if (!std::isfinite(x[j]) || !(lower[j] <= x[j]) || !(x[j] <= upper[j])) return std::nullopt;
  }
  const auto stopped = [&stop] { return stop && stop(); };
  std::vector<double> parts;
  std::vector<Measured> measured(rows.size());
  std::vector<std::size_t> active;
  std::vector<std::size_t> inactive;
  bool onRows = true;  // x meets every active row exactly
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (stopped()) return std::nullopt;
    const std::optional<Measured> m = measure(rows[i], x, parts);
    if (!m) return std::nullopt;
    measured[i] = *m;
    const NearRow::Kind kind = rows[i].kind;
    const bool near = m->sign >= 0 || -m->value <= kActiveWindow * std::max(1.0, m->scale);
    if (kind == NearRow::Kind::Equal || (kind == NearRow::Kind::AtMost && near)) {
      active.push_back(i);
      if (m->sign != 0) onRows = false;
    } else {
      inactive.push_back(i);
    }
  }
  NearPoint point;
  // Every active row at 0: x is the point.
  if (onRows) {
    for (const std::size_t i : inactive) {
      if (measured[i].sign >= 0) return std::nullopt;
    }
    return point;
  }
  // The columns strictly inside their bounds that the active rows hold.
  std::vector<std::int64_t> candidateOf(n, -1);
  std::vector<std::uint32_t> candidates;
  for (const std::size_t i : active) {
    for (const auto& [column, a] : rows[i].terms) {
      if (a == 0.0 || candidateOf[column] >= 0 || !(lower[column] < x[column] && x[column] < upper[column])) continue;
      candidateOf[column] = static_cast<std::int64_t>(candidates.size());
      candidates.push_back(column);
    }
  }
  const std::size_t k = candidates.size();
  // The rows x misses are solved for; an active row that x meets exactly
  // joins them only where a basic column reaches it. A degenerate vertex
  // has more active rows than columns inside their bounds (lpcolumns_65 of
  // the ordinary models' bench: 10 active rows over fewer columns), and
  // those it meets exactly that no basic column reaches stay at 0.
  std::vector<char> inBasis(rows.size(), 0);
  std::vector<std::size_t> basisRows;
  for (const std::size_t i : active) {
    if (measured[i].sign == 0) continue;
    inBasis[i] = 1;
    basisRows.push_back(i);
  }
  std::size_t m = 0;
  std::vector<std::vector<double>> dense;
  std::vector<std::size_t> chosen;
  for (;;) {
    if (stopped()) return std::nullopt;
    m = basisRows.size();
    if (m > largestBasis || m > k) return std::nullopt;
    // The rows over the candidates; a column twice in a row is refused.
    dense.assign(m, std::vector<double>(k, 0.0));
    for (std::size_t r = 0; r < m; ++r) {
      for (const auto& [column, a] : rows[basisRows[r]].terms) {
        const std::int64_t c = candidateOf[column];
        if (c < 0) continue;
        double& entry = dense[r][static_cast<std::size_t>(c)];
        if (entry != 0.0) return std::nullopt;
        entry = a;
      }
    }
    // The columns the rows left out reach, avoided where another will do.
    std::vector<char> avoided(k, 0);
    for (const std::size_t i : active) {
      if (inBasis[i]) continue;
      for (const auto& [column, a] : rows[i].terms) {
        if (a != 0.0 && candidateOf[column] >= 0) avoided[static_cast<std::size_t>(candidateOf[column])] = 1;
      }
    }
    // The basic columns: one per row by pivoting on the largest entry left
    // in the row after the earlier rows' eliminations (one the other rows
    // do not reach where it is at least a thousandth of that).
    chosen.clear();
    std::vector<std::vector<Real>> work(m, std::vector<Real>(k));
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t c = 0; c < k; ++c) work[r][c] = dense[r][c];
    }
    std::vector<char> taken(k, 0);
    for (std::size_t r = 0; r < m; ++r) {
      if (stopped()) return std::nullopt;
      std::size_t pivot = k;
      Real best = 0;
      for (std::size_t c = 0; c < k; ++c) {
        if (!taken[c] && std::fabs(work[r][c]) > best) {
          best = std::fabs(work[r][c]);
          pivot = c;
        }
      }
      if (pivot == k) return std::nullopt;
      Real spared = 0;
      for (std::size_t c = 0; c < k; ++c) {
        const Real v = std::fabs(work[r][c]);
        if (!taken[c] && !avoided[c] && v >= best / 1000 && v > spared) {
          spared = v;
          pivot = c;
        }
      }
      taken[pivot] = 1;
      chosen.push_back(pivot);
      for (std::size_t q = r + 1; q < m; ++q) {
        const Real f = work[q][pivot] / work[r][pivot];
        if (f == 0) continue;
        for (std::size_t c = 0; c < k; ++c) work[q][c] -= f * work[r][c];
        work[q][pivot] = 0;
      }
    }
    // An active row a basic column reaches joins the basis, held at 0.
    bool grown = false;
    for (const std::size_t i : active) {
      if (inBasis[i]) continue;
      for (const auto& [column, a] : rows[i].terms) {
        const std::int64_t c = candidateOf[column];
        if (a == 0.0 || c < 0 || !taken[static_cast<std::size_t>(c)]) continue;
        inBasis[i] = 1;
        basisRows.push_back(i);
        grown = true;
        break;
      }
    }
    if (!grown) break;
  }
  // B, and R ~ B^-1 by Gauss-Jordan with partial pivoting.
  std::vector<std::vector<double>> b(m, std::vector<double>(m));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) b[r][c] = dense[r][chosen[c]];
  }
  std::vector<std::vector<Real>> a(m, std::vector<Real>(2 * m, 0));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) a[r][c] = b[r][c];
    a[r][m + r] = 1;
  }
  for (std::size_t c = 0; c < m; ++c) {
    if (stopped()) return std::nullopt;
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 0)) return std::nullopt;
    std::swap(a[c], a[pivot]);
    const Real inverse = 1 / a[c][c];
    for (std::size_t q = 0; q < 2 * m; ++q) a[c][q] *= inverse;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const Real f = a[r][c];
      for (std::size_t q = 0; q < 2 * m; ++q) a[r][q] -= f * a[c][q];
    }
  }
  // R's rows are the right half; rows of R index B's columns.
  const auto inv = [&](std::size_t r, std::size_t c) -> Real { return a[r][m + c]; };
  // theta >= ||I - R B||_inf: each entry computed in long doubles, plus the
  // rounding of its m products and the subtraction from the identity.
  const Real g = gamma(m + 2);
  Real theta = 0;
  Real normR = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (stopped()) return std::nullopt;
    Real rowSum = 0;
    Real rSum = 0;
    for (std::size_t j = 0; j < m; ++j) {
      Real e = i == j ? 1 : 0;
      Real magnitude = i == j ? 1 : 0;
      for (std::size_t q = 0; q < m; ++q) {
        const Real p = inv(i, q) * b[q][j];
        e -= p;
        magnitude += std::fabs(p);
      }
      if (!std::isfinite(e) || !std::isfinite(magnitude)) return std::nullopt;
      rowSum += std::fabs(e) + g * magnitude * (1 + g);
      rSum += std::fabs(inv(i, j));
    }
    theta = std::max(theta, rowSum * (1 + gamma(m)));
    normR = std::max(normR, rSum * (1 + gamma(m)));
  }
  if (!(theta < 0.5L) || !std::isfinite(normR)) return std::nullopt;
  const Real normInverse = normR / (1 - theta) * (1 + 8 * kUnit);
  // The largest active row's exact value at x.
  Real residual = 0;
  for (const std::size_t i : basisRows) {
    residual = std::max(residual, static_cast<Real>(std::fabs(measured[i].value)) * (1 + 4 * kDoubleUnit));
  }
  const Real delta = normInverse * residual * (1 + 8 * kUnit);
  if (!std::isfinite(delta)) return std::nullopt;
  point.shift = upward(delta);
  const Real shift = point.shift;
  // Each basic column keeps its bounds with that margin.
  for (const std::size_t c : chosen) {
    const std::uint32_t column = candidates[c];
    const Real below = (static_cast<Real>(x[column]) - lower[column]) * (1 - 4 * kUnit);
    const Real above = (static_cast<Real>(upper[column]) - x[column]) * (1 - 4 * kUnit);
    if (!(below >= shift) || !(above >= shift)) return std::nullopt;
    point.moved.push_back(column);
  }
  point.rows = basisRows;
  // Each inactive row keeps its side with the margin its basic columns'
  // coefficients give the shift.
  std::vector<char> basic(n, 0);
  for (const std::uint32_t column : point.moved) basic[column] = 1;
  for (const std::size_t i : inactive) {
    if (stopped()) return std::nullopt;
    const Measured& at = measured[i];
    if (at.sign >= 0) return std::nullopt;
    Real reach = 0;
    for (const auto& [column, coefficient] : rows[i].terms) {
      if (basic[column]) reach += std::fabs(static_cast<Real>(coefficient));
    }
    reach *= shift * (1 + gamma(rows[i].terms.size() + 2));
    if (!(static_cast<Real>(-at.value) * (1 - 4 * kDoubleUnit) > reach)) return std::nullopt;
  }
  return point;
}

}  // namespace vorlan
