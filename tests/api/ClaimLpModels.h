// Random mixed-integer programs written as LP files for the claims oracle
// (ClaimOracle.h), loaded with "useAdvancedFormats" through
// vn_load_environment, with their exact truth in rationals.
//
// A model has 1 to 3 integers and 1 to 3 floats (boxed), 1 to 4 rows:
// ranged ("lo <= e <= hi"), one-sided or equalities, each drawn around a
// point (so most models are feasible) with coefficients in halves from -3
// to 3 and then scaled by a factor drawn log-uniformly from 1 to 1e14; the
// numbers written are doubles, exact in the file, and the truth is that of
// the written numbers. One model in four takes the shape of a scaled
// two-integer, two-float program of two rows with coefficients from 1e6 to
// 1e8. The fixed-charge family (drawFixedCharge) holds facilities opened by
// binaries through big-M rows beside one demand; the big-M integer family
// (drawBigMIntegers) general integers opened through big-Ms of 1e5 to 1e8;
// the cancelling-rows family (drawCancellingRows) equalities of 1e8 to 1e13
// whose integer terms cancel at the point but for their roundings.
//
// The truth: at every point of the integers, the LP over the floats solved
// exactly by enumerating the vertices of its polytope (each a solution of a
// square system of its rows' and bounds' planes, in rationals). The model's
// rows hold within its comparisons' tolerance (a difference of 2e-6 relative
// to max(1, |activity|, |side|)), so the allowance of a returned point is
// the exact optimum of the model whose sides are moved out to the last
// activity that tolerance accepts; a returned point is checked against those
// relaxed sides exactly (but for the rounding of its activity's double sum).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ClaimOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::claims {

class LpModel {
public:
  explicit LpModel(std::uint32_t seed) : rng_(seed * 2246822519u + 13) {}

  struct Row {
    std::vector<double> a;  // per column, 0 when absent
    std::optional<double> lo;
    std::optional<double> hi;
  };

  void draw() {
    shaped_ = uniform(0, 3) == 0;
    integers_ = shaped_ ? 2 : uniform(1, 3);
    floats_ = shaped_ ? 2 : uniform(1, 3);
    const int rows = shaped_ ? 2 : uniform(1, 4);
    const int n = integers_ + floats_;
    lower_.resize(n);
    upper_.resize(n);
    cost_.resize(n);
    std::vector<double> point(n);
    for (int j = 0; j < n; ++j) {
      if (j < integers_) {
        lower_[j] = uniform(-2, 1);
        upper_[j] = lower_[j] + uniform(0, 3);
        point[j] = uniform(static_cast<int>(lower_[j]), static_cast<int>(upper_[j]));
      } else {
        lower_[j] = uniform(-24, 8) / 8.0;
        upper_[j] = lower_[j] + uniform(1, 48) / 8.0;
        point[j] = lower_[j] + uniform(0, static_cast<int>((upper_[j] - lower_[j]) * 8)) / 8.0;
      }
      cost_[j] = uniform(-6, 6) / 2.0;
    }
    maximize_ = uniform(0, 1) == 1;
    for (int i = 0; i < rows; ++i) {
      // The scale: log-uniform from 1 to 1e14, or from 1e6 to 1e8 in the
      // shaped models (with a power of ten or of two now and then).
      double scale;
      const int kind = uniform(0, 5);
      if (shaped_) {
        scale = std::exp(std::uniform_real_distribution<double>(std::log(1e6), std::log(1e8))(rng_));
        if (kind == 0) scale = 1e7;
      } else {
        scale = std::exp(std::uniform_real_distribution<double>(0, std::log(1e14))(rng_));
        if (kind == 0) scale = std::pow(10.0, uniform(0, 14));
        if (kind == 1) scale = std::ldexp(1.0, uniform(0, 46));
      }
      if (kind == 2 && !shaped_) scale = std::round(scale);
      Row row;
      row.a.assign(n, 0.0);
      double activity = 0;
      bool any = false;
      for (int j = 0; j < n; ++j) {
        if (uniform(0, 2) == 0) continue;
        const double a = uniform(-6, 6) / 2.0;
        row.a[j] = a * scale;
        activity += a * point[j];
        any = any || a != 0;
      }
      if (!any) {
        row.a[i % n] = 1.5 * scale;
        activity += 1.5 * point[i % n];
      }
      const int sides = uniform(0, 5);
      const double below = uniform(0, 12) / 8.0;
      const double above = uniform(0, 12) / 8.0;
      if (sides == 0) {
        row.lo = activity * scale;
        row.hi = row.lo;
      } else if (sides <= 2) {
        row.lo = (activity - below) * scale;
        row.hi = (activity + above) * scale;
      } else if (sides <= 3) {
        row.lo = (activity - below) * scale;
      } else {
        row.hi = (activity + above) * scale;
      }
      rows_.push_back(row);
    }
  }

  // A fixed-charge model: 2 to 4 facilities, each of a binary x (open) and a
  // float y (its shipment, in [0, capacity]) with a fixed and a unit cost,
  // tied by a big-M row y - M x <= 0 (M drawn log-uniformly from 10 to 1e7,
  // a power of ten now and then) and, for some, a least shipment y - l x >=
  // 0; one demand row sum y >= D, D log-uniform from 0.1 to 1e4 in two
  // significant digits (0.89, 5.2, 730), the capacities drawn around D so
  // that one facility or a few meet it (or none: an infeasible model). In
  // half the models the big-Ms are drawn from 1e4 to 1e7 and D below 1.
  // Minimized. The big-Ms beside a demand below 1 are those the LP/MIP
  // library's tolerances read least well: x = 1e-6 carries y = 1 through a
  // big-M of 1e6.
  void drawFixedCharge() {
    const int facilities = uniform(2, 4);
    integers_ = facilities;
    floats_ = facilities;
    maximize_ = false;
    // Half the models hold big-Ms of 1e4 to 1e7 beside a demand below 1.
    const bool small = uniform(0, 1) == 0;
    const double demand = twoDigits(small ? logUniform(0.1, 1.0) : logUniform(0.1, 1e4));
    const int n = 2 * facilities;
    lower_.assign(n, 0.0);
    upper_.assign(n, 1.0);
    cost_.assign(n, 0.0);
    Row meet;
    meet.a.assign(n, 0.0);
    meet.lo = demand;
    for (int i = 0; i < facilities; ++i) {
      const int y = facilities + i;
      upper_[y] = twoDigits(demand * logUniform(0.3, 3.0));
      cost_[i] = uniform(2, 200) / 2.0;
      cost_[y] = uniform(1, 20) / 2.0;
      meet.a[y] = 1.0;
      double bigM = small ? logUniform(1e4, 1e7) : logUniform(10, 1e7);
      if (uniform(0, 3) == 0) bigM = std::pow(10.0, small ? uniform(4, 7) : uniform(1, 7));
      bigM = twoDigits(bigM);
      Row open;
      open.a.assign(n, 0.0);
      open.a[y] = 1.0;
      open.a[i] = -bigM;
      open.hi = 0.0;
      rows_.push_back(open);
      if (uniform(0, 1) == 0) {
        Row least;
        least.a.assign(n, 0.0);
        least.a[y] = 1.0;
        least.a[i] = -twoDigits(upper_[y] * uniform(1, 8) / 16.0);
        least.lo = 0.0;
        rows_.push_back(least);
      }
    }
    rows_.push_back(meet);
  }

  // A big-M model of general integers: 1 to 3 quantities z (general
  // integers) each opened by a binary x through a row z - M x <= 0 of an
  // integral big-M M drawn log-uniformly from 1e5 to 1e8 (a power of ten
  // now and then), z capped by a row z <= C or by its bound (C from 5% to
  // 150% of M, so that the cap lies below the big-M or past it), z's
  // declared bound M, 2M or C; maximized at a profit per unit less a fixed
  // cost per opening (the fixed-charge row of x - 1000000 y <= 0 beside
  // x <= 400000), or minimized at a fixed and unit cost beside a demand
  // sum z >= D. A binary within the library's integrality tolerance of 0
  // carries M * 1e-6 units of z (a whole unit from M = 1e6 on). The
  // quantities' rows over fixed binaries are an interval matrix: their LP
  // optimum is integral, which the enumeration over the binaries solves
  // exactly (the quantities are its floats, declared integers).
  void drawBigMIntegers() {
    const int pairs = uniform(1, 3);
    integers_ = pairs;
    floats_ = pairs;
    integralFloats_ = true;
    maximize_ = uniform(0, 1) == 0;
    const int n = 2 * pairs;
    lower_.assign(n, 0.0);
    upper_.assign(n, 1.0);
    cost_.assign(n, 0.0);
    Row demand;
    demand.a.assign(n, 0.0);
    double capacity = 0.0;
    for (int i = 0; i < pairs; ++i) {
      const int z = pairs + i;
      double bigM = twoDigits(logUniform(1e5, 1e8));
      if (uniform(0, 3) == 0) bigM = std::pow(10.0, uniform(5, 8));
      const double cap = twoDigits(bigM * logUniform(0.05, 1.5));
      const int declared = uniform(0, 3);
      upper_[z] = declared == 0 ? 2 * bigM : declared == 1 ? cap : bigM;
      capacity += std::min({cap, bigM, upper_[z]});
      Row open;
      open.a.assign(n, 0.0);
      open.a[z] = 1.0;
      open.a[i] = -bigM;
      open.hi = 0.0;
      rows_.push_back(open);
      if (declared != 1) {
        Row limit;
        limit.a.assign(n, 0.0);
        limit.a[z] = 1.0;
        limit.hi = cap;
        rows_.push_back(limit);
      }
      demand.a[z] = 1.0;
      if (maximize_) {
        cost_[z] = uniform(1, 5);
        cost_[i] = -twoDigits(cost_[z] * cap * logUniform(0.1, 1.5));
      } else {
        cost_[z] = uniform(1, 5);
        cost_[i] = twoDigits(cost_[z] * cap * logUniform(0.1, 1.5));
      }
    }
    if (!maximize_) {
      demand.lo = std::max(1.0, twoDigits(capacity * logUniform(0.2, 1.1)));
      rows_.push_back(demand);
    } else if (uniform(0, 1) == 0) {
      demand.hi = std::max(1.0, twoDigits(capacity * logUniform(0.2, 1.1)));
      rows_.push_back(demand);
    }
  }

  // A model of cancelling rows: three integers and one or two floats, and
  // an equality whose integer terms cancel at the point with the first
  // float's, s (h0 x0 + h1 x1 + h2 x2 + hy y0) = 0, h in halves from -3 to
  // 3 (nonzero), s log-uniform from 1e8 to 1e13; the point's y0 = -(h . x)
  // / hy, the written coefficients the doubles of h s, so that the row's
  // integer terms at the point fold to a residue of a few units in the last
  // place of their magnitude, which y0 must meet within the row's window of
  // 2e-6. Half the integers' boxes hold one value (a fixed integer folds
  // at once), the others two to four; one model in two adds a row over the
  // integers and the second float, drawn as draw() draws its rows.
  void drawCancellingRows() {
    integers_ = 3;
    floats_ = uniform(1, 2);
    const int n = integers_ + floats_;
    lower_.resize(n);
    upper_.resize(n);
    cost_.resize(n);
    std::vector<double> point(n);
    for (int j = 0; j < integers_; ++j) {
      lower_[j] = uniform(-2, 1);
      upper_[j] = lower_[j] + (uniform(0, 1) == 0 ? 0 : uniform(1, 3));
      point[j] = uniform(static_cast<int>(lower_[j]), static_cast<int>(upper_[j]));
    }
    const double scale = logUniform(1e8, 1e13);
    Row cancelling;
    cancelling.a.assign(n, 0.0);
    double sum = 0;
    for (int j = 0; j < integers_; ++j) {
      const int h = uniform(1, 6) * (uniform(0, 1) == 0 ? -1 : 1);
      cancelling.a[j] = h / 2.0 * scale;
      sum += h / 2.0 * point[j];
    }
    const double hy = uniform(1, 4) / 2.0 * (uniform(0, 1) == 0 ? -1 : 1);
    cancelling.a[integers_] = hy * scale;
    cancelling.lo = 0.0;
    cancelling.hi = 0.0;
    const double y = -sum / hy;
    lower_[integers_] = std::floor(y * 8) / 8 - uniform(0, 8) / 8.0;
    upper_[integers_] = std::ceil(y * 8) / 8 + uniform(0, 8) / 8.0;
    point[integers_] = y;
    for (int j = integers_ + 1; j < n; ++j) {
      lower_[j] = uniform(-24, 8) / 8.0;
      upper_[j] = lower_[j] + uniform(1, 48) / 8.0;
      point[j] = lower_[j] + uniform(0, static_cast<int>((upper_[j] - lower_[j]) * 8)) / 8.0;
    }
    for (int j = 0; j < n; ++j) cost_[j] = uniform(-6, 6) / 2.0;
    maximize_ = uniform(0, 1) == 1;
    rows_.push_back(cancelling);
    if (uniform(0, 1) == 0) return;
    const double other = logUniform(1, 1e13);
    Row row;
    row.a.assign(n, 0.0);
    double activity = 0;
    for (int j = 0; j < n; ++j) {
      if (j == integers_ || uniform(0, 2) == 0) continue;
      const double a = uniform(-6, 6) / 2.0;
      row.a[j] = a * other;
      activity += a * point[j];
    }
    if (std::all_of(row.a.begin(), row.a.end(), [](double a) { return a == 0; })) {
      row.a[0] = 1.5 * other;
      activity += 1.5 * point[0];
    }
    const double below = uniform(0, 12) / 8.0;
    const double above = uniform(0, 12) / 8.0;
    const int sides = uniform(0, 2);
    if (sides != 2) row.lo = (activity - below) * other;
    if (sides != 1) row.hi = (activity + above) * other;
    rows_.push_back(row);
  }

  std::string name(int j) const {
    if (j < integers_) return "x" + std::to_string(j);
    return (integralFloats_ ? "z" : "y") + std::to_string(j - integers_);
  }
  // Whether column j is declared an integer.
  bool integer(int j) const { return j < integers_ || integralFloats_; }
  int columns() const { return integers_ + floats_; }
  bool maximize() const { return maximize_; }

  // The LP file.
  std::string text() const {
    std::ostringstream out;
    out << (maximize_ ? "Maximize" : "Minimize") << "\n obj:";
    for (int j = 0; j < columns(); ++j) out << ' ' << signedNumber(cost_[j]) << ' ' << name(j);
    out << "\nSubject To\n";
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      std::string terms;
      for (int j = 0; j < columns(); ++j) {
        if (row.a[static_cast<std::size_t>(j)] != 0) terms += " " + signedNumber(row.a[static_cast<std::size_t>(j)]) + " " + name(j);
      }
      out << " r" << i << ":";
      if (row.lo && row.hi && *row.lo == *row.hi) {
        out << terms << " = " << number(*row.lo) << "\n";
      } else if (row.lo && row.hi) {
        out << ' ' << number(*row.lo) << " <=" << terms << " <= " << number(*row.hi) << "\n";
      } else if (row.lo) {
        out << terms << " >= " << number(*row.lo) << "\n";
      } else {
        out << terms << " <= " << number(*row.hi) << "\n";
      }
    }
    out << "Bounds\n";
    for (int j = 0; j < columns(); ++j) out << ' ' << number(lower_[j]) << " <= " << name(j) << " <= " << number(upper_[j]) << "\n";
    out << "General\n";
    for (int j = 0; j < columns(); ++j) {
      if (integer(j)) out << ' ' << name(j) << "\n";
    }
    out << "End\n";
    return out.str();
  }

  // The exact optimum (nullopt: no feasible point), with the rows' sides as
  // written, or moved out by the model's tolerance and by what the double
  // sum of a row's terms may be off by over the box (the points `accepts`
  // takes).
  std::optional<Rational> optimum(bool relaxed) const {
    std::optional<Rational> best;
    std::vector<Rational> x(static_cast<std::size_t>(columns()));
    std::vector<int> offset(static_cast<std::size_t>(integers_), 0);
    for (;;) {
      for (int j = 0; j < integers_; ++j) x[static_cast<std::size_t>(j)] = lower_[j] + offset[static_cast<std::size_t>(j)];
      const std::optional<Rational> v = floatOptimum(x, relaxed);
      if (v && (!best || (maximize_ ? *v > *best : *v < *best))) best = v;
      int j = 0;
      for (; j < integers_; ++j) {
        if (lower_[j] + ++offset[static_cast<std::size_t>(j)] <= upper_[j]) break;
        offset[static_cast<std::size_t>(j)] = 0;
      }
      if (j == integers_) break;
    }
    return best;
  }

  // The sum of the objective's terms' magnitudes at a point (at least 1):
  // the scale of its double sum's rounding.
  Rational objectiveMagnitude(const std::vector<double>& point) const {
    Rational m = 1;
    for (int j = 0; j < columns(); ++j) m += abs(exact(cost_[j]) * exact(point[static_cast<std::size_t>(j)]));
    return m;
  }

  // Whether the point (integers and floats) satisfies the bounds exactly and
  // the rows within the model's tolerance; its exact objective value.
  bool accepts(const std::vector<double>& point, Rational& value) const {
    value = 0;
    for (int j = 0; j < columns(); ++j) value += exact(cost_[j]) * exact(point[static_cast<std::size_t>(j)]);
    for (int j = 0; j < columns(); ++j) {
      const double v = point[static_cast<std::size_t>(j)];
      if (v < lower_[j] || v > upper_[j]) return false;
      if (integer(j) && v != std::floor(v)) return false;
    }
    for (const Row& row : rows_) {
      Rational activity = 0;
      Rational magnitude = 0;
      for (int j = 0; j < columns(); ++j) {
        const Rational term = exact(row.a[static_cast<std::size_t>(j)]) * exact(point[static_cast<std::size_t>(j)]);
        activity += term;
        magnitude += abs(term);
      }
      const Rational rounding = sumRounding(magnitude);
      if (row.lo && activity + rounding < relaxedLow(*row.lo)) return false;
      if (row.hi && activity - rounding > relaxedHigh(*row.hi)) return false;
    }
    return true;
  }

  // What the double sum of a row's terms, of magnitudes summing to
  // `magnitude`, may be off by: each product and each addition rounds.
  Rational sumRounding(const Rational& magnitude) const {
    return magnitude * Rational(4 * columns(), 1) / Rational(mpz_class(1) << 53);
  }

  // The largest sum of a row's terms' magnitudes over the box.
  Rational rowMagnitude(const Row& row) const {
    Rational m = 0;
    for (int j = 0; j < columns(); ++j) {
      const Rational reach = std::max(abs(exact(lower_[j])), abs(exact(upper_[j])));
      m += abs(exact(row.a[static_cast<std::size_t>(j)])) * reach;
    }
    return m;
  }

  // The last activity above `side` that the model's comparison a <= side
  // accepts: a - side <= 2e-6 max(1, |a|, |side|), an increasing condition
  // in a whose root lies on one of four lines.
  static Rational relaxedHigh(double side) {
    const Rational s = exact(side);
    const Rational t = exact(1e-6 * 2);
    const auto gap = [&](const Rational& a) {
      Rational scale = 1;
      scale = std::max(scale, Rational(abs(a)));
      scale = std::max(scale, Rational(abs(s)));
      return Rational(a - s - t * scale);
    };
    const Rational candidates[] = {s + t, s + t * abs(s), s / (1 - t), s / (1 + t)};
    std::optional<Rational> root;
    for (const Rational& c : candidates) {
      if (c >= s && gap(c) == 0 && (!root || c > *root)) root = c;
    }
    return root ? *root : s;
  }
  // The first activity below `side` that a >= side accepts.
  static Rational relaxedLow(double side) { return -relaxedHigh(-side); }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double logUniform(double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng_));
  }
  // x in two significant digits, as a double read from its decimal text.
  static double twoDigits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", x);
    return std::strtod(text, nullptr);
  }

private:
  static std::string number(double d) {
    std::ostringstream out;
    out.precision(17);
    out << d;
    return out.str();
  }
  static std::string signedNumber(double d) { return d < 0 ? "- " + number(-d) : "+ " + number(d); }

  // The LP over the floats at the integers of `x`: the best vertex.
  std::optional<Rational> floatOptimum(std::vector<Rational> x, bool relaxed) const {
    const int n = floats_;
    // Half-spaces p . y <= r over the floats.
    struct Side {
      std::vector<Rational> p;
      Rational r;
    };
    std::vector<Side> sides;
    for (const Row& row : rows_) {
      Rational rest = 0;
      std::vector<Rational> p(static_cast<std::size_t>(n));
      for (int j = 0; j < integers_; ++j) rest += exact(row.a[static_cast<std::size_t>(j)]) * x[static_cast<std::size_t>(j)];
      for (int k = 0; k < n; ++k) p[static_cast<std::size_t>(k)] = exact(row.a[static_cast<std::size_t>(integers_ + k)]);
      const Rational rounding = relaxed ? sumRounding(rowMagnitude(row)) : Rational(0);
      if (row.hi) sides.push_back({p, (relaxed ? relaxedHigh(*row.hi) + rounding : exact(*row.hi)) - rest});
      if (row.lo) {
        std::vector<Rational> q = p;
        for (Rational& v : q) v = -v;
        sides.push_back({q, rest - (relaxed ? relaxedLow(*row.lo) - rounding : exact(*row.lo))});
      }
    }
    for (int k = 0; k < n; ++k) {
      std::vector<Rational> e(static_cast<std::size_t>(n), 0);
      e[static_cast<std::size_t>(k)] = 1;
      sides.push_back({e, exact(upper_[integers_ + k])});
      e[static_cast<std::size_t>(k)] = -1;
      sides.push_back({e, -exact(lower_[integers_ + k])});
    }
    Rational fixed = 0;
    for (int j = 0; j < integers_; ++j) fixed += exact(cost_[j]) * x[static_cast<std::size_t>(j)];
    std::optional<Rational> best;
    const int m = static_cast<int>(sides.size());
    std::vector<int> pick(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) pick[static_cast<std::size_t>(k)] = k;
    for (;;) {
      // Solves the picked planes by Gaussian elimination.
      std::vector<std::vector<Rational>> a(static_cast<std::size_t>(n), std::vector<Rational>(static_cast<std::size_t>(n + 1)));
      for (int r = 0; r < n; ++r) {
        const Side& s = sides[static_cast<std::size_t>(pick[static_cast<std::size_t>(r)])];
        for (int c = 0; c < n; ++c) a[r][c] = s.p[static_cast<std::size_t>(c)];
        a[r][n] = s.r;
      }
      bool singular = false;
      for (int c = 0; c < n && !singular; ++c) {
        int pivot = -1;
        for (int r = c; r < n; ++r) {
          if (a[r][c] != 0) {
            pivot = r;
            break;
          }
        }
        if (pivot < 0) {
          singular = true;
          break;
        }
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < n; ++r) {
          if (r == c || a[r][c] == 0) continue;
          const Rational f = a[r][c] / a[c][c];
          for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
        }
      }
      if (!singular) {
        std::vector<Rational> y(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) y[static_cast<std::size_t>(c)] = a[c][n] / a[c][c];
        bool feasible = true;
        for (const Side& s : sides) {
          Rational lhs = 0;
          for (int c = 0; c < n; ++c) lhs += s.p[static_cast<std::size_t>(c)] * y[static_cast<std::size_t>(c)];
          if (lhs > s.r) {
            feasible = false;
            break;
          }
        }
        if (feasible) {
          Rational v = fixed;
          for (int c = 0; c < n; ++c) v += exact(cost_[integers_ + c]) * y[static_cast<std::size_t>(c)];
          if (!best || (maximize_ ? v > *best : v < *best)) best = v;
        }
      }
      // The next combination of n of the m planes.
      int k = n - 1;
      while (k >= 0 && pick[static_cast<std::size_t>(k)] == m - n + k) --k;
      if (k < 0) break;
      ++pick[static_cast<std::size_t>(k)];
      for (int r = k + 1; r < n; ++r) pick[static_cast<std::size_t>(r)] = pick[static_cast<std::size_t>(r - 1)] + 1;
    }
    return best;
  }

  std::mt19937 rng_;
  bool shaped_ = false;
  // The floats are declared integers (drawBigMIntegers).
  bool integralFloats_ = false;
  int integers_ = 0;
  int floats_ = 0;
  std::vector<double> lower_, upper_, cost_;
  std::vector<Row> rows_;
  bool maximize_ = true;
};

// The LP-file families: rows scaled by 1 to 1e14 (LpModel::draw),
// fixed-charge models of big-M rows (LpModel::drawFixedCharge), general
// integers behind big-Ms (drawBigMIntegers), or equalities whose integer
// terms cancel (drawCancellingRows).
enum class LpFamily { ScaledRows, FixedCharge, BigMIntegers, CancellingRows };

// Draws, writes, solves and judges the LP-file model of `seed` (both solves
// of settingsOf); the file goes to `folder`.
inline SeedOutcome checkLpSeed(std::uint32_t seed, const std::filesystem::path& folder, int timeLimit = 1,
                               LpFamily family = LpFamily::ScaledRows) {
  SeedOutcome out;
  out.tally.models = 1;
  LpModel model(seed);
  if (family == LpFamily::FixedCharge) {
    model.drawFixedCharge();
  } else if (family == LpFamily::BigMIntegers) {
    model.drawBigMIntegers();
  } else if (family == LpFamily::CancellingRows) {
    model.drawCancellingRows();
  } else {
    model.draw();
  }
  const std::string text = model.text();
  showModel(text);
  const std::filesystem::path file = folder / ("claims-" + std::to_string(seed) + ".lp");
  {
    std::ofstream f(file);
    f << text;
  }
  Truth truth;
  truth.maximize = model.maximize();
  truth.optimum = model.optimum(false);
  truth.top = model.optimum(true);
  if (truth.optimum) out.tally.feasibleModels = 1;
  if (truth.top) {
    // The optimum's own double rounding.
    truth.boundSlack = abs(*truth.top) / Rational(mpz_class(1) << 51) + Rational(1, mpz_class(1) << 60);
  }
  for (int k = 0; k < 2; ++k) {
    SolveSettings settings = settingsOf(seed, k);
    settings.timeLimit = timeLimit;
    VnOptimizer* o = vn_create_optimizer();
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_load_environment(o, file.string().c_str());
    std::string error = lastError();
    SolveClaims claims;
    if (error.empty()) {
      applySettings(o, settings);
      claims.gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
      ++out.tally.solves;
      VnSolution* closed = vn_best_solution(o);
      if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
        claims.closeInconsistent = true;
      } else {
        // An objective of integers with integral costs is an integer.
        const int objectiveType = vn_expr_type(o, vn_objective(o, 0));
        const bool integral = objectiveType == VN_TYPE_INT || objectiveType == VN_TYPE_BOOL;
        claims.closeBound = readBound(closed, integral);
        vn_solve(o);
        error = lastError();
        VnSolution* solution = vn_best_solution(o);
        claims.status = vn_solution_status(solution);
        if (claims.status != VN_SOLUTION_STATUS_INCONSISTENT) {
          claims.bound = readBound(solution, integral);
          if (claims.status == VN_SOLUTION_STATUS_FEASIBLE || claims.status == VN_SOLUTION_STATUS_OPTIMAL) {
            claims.hasPoint = true;
            std::vector<double> point(static_cast<std::size_t>(model.columns()));
            for (int j = 0; j < model.columns(); ++j) {
              const int e = vn_expression_with_name(o, model.name(j).c_str());
              point[static_cast<std::size_t>(j)] = model.integer(j)
                                                       ? static_cast<double>(vn_solution_int_value(solution, e))
                                                       : vn_solution_double_value(solution, e);
            }
            claims.pointFeasible = model.accepts(point, claims.value);
            const Rational read = integral ? wideRational(vn_solution_int_value(solution, vn_objective(o, 0)))
                                           : exact(vn_solution_double_value(solution, vn_objective(o, 0)));
            // The objective's double sum rounds: a read within a few units in
            // the last place of the exact value is that value.
            if (abs(read - claims.value) > model.objectiveMagnitude(point) / Rational(mpz_class(1) << 48)) {
              claims.readValue = read;
            }
            std::string pointText;
            for (int j = 0; j < model.columns(); ++j) pointText += " " + model.name(j) + " = " + doubleText(point[static_cast<std::size_t>(j)]);
            if (!claims.pointFeasible) out.failures += "  (the point:" + pointText + ")\n";
          }
        }
      }
    }
    if (!error.empty()) {
      ++out.tally.errors;
      out.failures += "  " + settings.text() + ": the library failed: " + error + "\n";
    } else {
      const std::string failures = judge(truth, claims, out.tally);
      if (!failures.empty()) {
        out.failures += "  " + settings.text() + " (status " + std::to_string(claims.status) +
                        (claims.hasPoint ? ", value " + rationalText(claims.value) : std::string()) +
                        (claims.bound ? ", bound " + rationalText(*claims.bound) : std::string()) + "):\n" + failures;
      }
    }
    vn_delete_optimizer(o);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  if (!out.failures.empty() || keepEveryModel()) {
    std::string comment = std::string(family == LpFamily::FixedCharge    ? "\\ Fixed-charge"
                                      : family == LpFamily::BigMIntegers ? "\\ Big-M integer"
                                                                         : "\\ LP-file") + " model, seed " + std::to_string(seed) + ": the exact optimum is " +
                          (truth.optimum ? rationalText(*truth.optimum) : std::string("none (no feasible point)"));
    if (truth.top) comment += ", " + rationalText(*truth.top) + " with the rows relaxed by the model's tolerance";
    comment += "\n";
    std::istringstream lines(out.failures);
    for (std::string line; std::getline(lines, line);) comment += "\\" + line + "\n";
    out.model = comment + text;
  }
  return out;
}

}  // namespace vorlan::test::claims
