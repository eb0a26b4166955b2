// Solves of two random families whose values lie far from 0, every claim
// checked through the C interface against the exact truth:
//
//  - remainders `v % d` of integer expressions v from 1e6 to 9e18 in
//    magnitude (a decision a few values wide times a large constant, plus
//    a constant; a decision far from 0; two decisions; a choice between
//    two such values; a sum of two remainders), by small and large
//    divisors of either sign, maximised or minimised, sometimes under a
//    comparison of the remainder with a value it takes (or one off). The
//    truth is the enumeration of the decisions with 128-bit integers and
//    the truncating remainder;
//  - roundings (floor, ceil, round) of a min or a max of two affine
//    functions of a float far from 0 (the constant C from 1e6 to 3e11),
//    C - round(...) under exp or alone, maximised or minimised. The
//    rounded value is monotone in the min or max, which is extreme at an
//    end of the float's box or where the two functions cross: the truth is
//    the best of the model's own values at those points and their
//    neighbouring doubles, read through a reference optimizer closed
//    without preprocessing, and at the solve's own point.
//
// The solves alternate 1 and 4 threads, with and without the local search,
// each within 1 second.
// Checked: an INCONSISTENT status has no feasible point; no objective bound
// excludes the optimum; an OPTIMAL value is the optimum within the gap
// limit; the values read back are the model's at the returned point.
// The committed tests run a few hundred seeds each; the opt-in long run
// (VORLAN_FAR_VALUE_SEEDS=n) runs n seeds of each family and prints the
// counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/ExactText.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace far_value_soundness_test {

using Wide = __int128;

constexpr Wide kLargest = (Wide{1} << 63) - 1;

using exact_text::number;
using exact_text::text;

struct Counts {
  int solved = 0;
  int optimal = 0;
  int bounded = 0;  // solves whose bound is finite and on the optimum's side
  int inconsistent = 0;
  int falseOptimal = 0;
  int falseInconsistent = 0;
  int boundsPast = 0;
  int wrongValues = 0;
  std::string summary() const {
    return "solved " + std::to_string(solved) + ", OPTIMAL " + std::to_string(optimal) + ", finite bounds " +
           std::to_string(bounded) + ", INCONSISTENT " + std::to_string(inconsistent) + "; false OPTIMAL " +
           std::to_string(falseOptimal) + ", false INCONSISTENT " + std::to_string(falseInconsistent) +
           ", bounds past the optimum " + std::to_string(boundsPast) + ", wrong values " + std::to_string(wrongValues);
  }
};

struct Mode {
  int threads;
  bool localSearch;
  std::string text() const { return std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                                    (localSearch ? ", defaults" : ", ls 0"); }
};

Mode modeOf(std::uint32_t seed) { return {seed % 2 == 0 ? 1 : 4, (seed / 2) % 2 == 0}; }

// VORLAN_FAR_VALUE_TRACE=k prints each model and solves it with the
// mixed-integer engine's trace at level k.
int traceLevel() {
  const char* k = std::getenv("VORLAN_FAR_VALUE_TRACE");
  return k == nullptr ? 0 : std::atoi(k);
}

void configure(VnOptimizer* o, const Mode& mode, int timeLimit) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", traceLevel() > 0 ? 1 : 0);
  if (traceLevel() > 0) vn_attrs_set_int(params, "minlpVerbosity", traceLevel());
  vn_attrs_set_int(params, "nbThreads", mode.threads);
  if (!mode.localSearch) vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
}

// --- The remainder family ---

// An integer expression of the family: its node in the optimizer, its text
// and its exact value at the decisions' values.
class RemainderModel {
public:
  RemainderModel(std::uint32_t seed, VnOptimizer* o) : rng_(seed), o_(o) {}

  struct Decision {
    int expr;
    Wide lower;
    Wide width;
  };

  // Draws the objective; false when the draw leaves the 64-bit integers.
  bool build() {
    const int shape = uniform(0, 9);
    if (shape <= 6) {
      objective_ = remainder(0);
    } else if (shape == 7) {
      // A choice between two remainders of one dividend's kind.
      const int b = boolean();
      const Term first = remainder(0);
      const Term second = remainder(0);
      const int operands[] = {b, first.expr, second.expr};
      objective_ = {vn_create_expression_n(o_, VN_OPERATOR_IF, operands, 3),
                    "iif(" + name(b) + ", " + first.text + ", " + second.text + ")",
                    [this, b, first, second] { return valueOf(b) != 0 ? first.value() : second.value(); }};
    } else {
      const Term first = remainder(0);
      const Term second = remainder(0);
      objective_ = {vn_create_expression_2(o_, VN_OPERATOR_SUM, first.expr, second.expr),
                    first.text + " + " + second.text, [first, second] { return first.value() + second.value(); }};
    }
    maximize_ = uniform(0, 1) == 1;
    constrained_ = uniform(0, 2) == 0;
    return !overflows_;
  }

  struct Term {
    int expr;
    std::string text;
    std::function<Wide()> value;
  };

  const Term& objective() const { return objective_; }
  bool maximize() const { return maximize_; }
  bool constrained() const { return constrained_; }
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  template <class Visit>
  void forEachPoint(Visit visit) {
    std::vector<Wide> at(decisions_.size(), 0);
    for (;;) {
      for (std::size_t k = 0; k < decisions_.size(); ++k) values_[k] = decisions_[k].lower + at[k];
      visit();
      std::size_t k = 0;
      for (; k < decisions_.size(); ++k) {
        if (++at[k] <= decisions_[k].width) break;
        at[k] = 0;
      }
      if (k == decisions_.size()) return;
    }
  }

  // Sets the decisions' values from a solution.
  template <class Read>
  void setPoint(Read read) {
    for (std::size_t k = 0; k < decisions_.size(); ++k) values_[k] = read(decisions_[k].expr);
  }

  std::string decisionsText() const {
    std::string out;
    for (std::size_t k = 0; k < decisions_.size(); ++k) {
      out += (k ? ", " : "") + std::string("x") + std::to_string(k) + " in [" + text(decisions_[k].lower) + ", " +
             text(decisions_[k].lower + decisions_[k].width) + "]";
    }
    return out;
  }

  bool overflows() const { return overflows_; }

private:
  // A magnitude drawn log-uniformly from [lo, hi].
  Wide magnitude(double lo, double hi) {
    const double e = std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng_);
    const long double v = std::exp(static_cast<long double>(e));
    return v >= 9.2e18L ? Wide{9200000000000000000LL} : static_cast<Wide>(v);
  }
  Wide signedOf(Wide v) { return uniform(0, 1) == 1 ? -v : v; }

  int constant(Wide v) { return vn_create_int_constant(o_, static_cast<std::int64_t>(v)); }

  int integer(Wide lower, Wide width) {
    const int e = vn_create_expression_2(o_, VN_OPERATOR_INT, constant(lower), constant(lower + width));
    decisions_.push_back({e, lower, width});
    values_.push_back(lower);
    return static_cast<int>(decisions_.size()) - 1;
  }
  int boolean() {
    const int e = vn_create_expression(o_, VN_OPERATOR_BOOL);
    decisions_.push_back({e, 0, 1});
    values_.push_back(0);
    return static_cast<int>(decisions_.size()) - 1;
  }
  int exprOf(int decision) const { return decisions_[static_cast<std::size_t>(decision)].expr; }
  std::string name(int decision) const { return "x" + std::to_string(decision); }
  Wide valueOf(int decision) const { return values_[static_cast<std::size_t>(decision)]; }

  void check(Wide v) {
    if (v > kLargest || v < -kLargest) overflows_ = true;
  }

  // A dividend from 1e6 to 9e18 in magnitude and its remainder by a drawn
  // divisor.
  Term remainder(int) {
    const Wide target = magnitude(1e6, 9e18);
    Term dividend;
    const int form = uniform(0, 3);
    if (form == 0) {
      // (x + c) * a, x in [0, w]: the product's steps are |a| apart.
      const Wide w = uniform(1, 3);
      const Wide c = uniform(-3, 3);
      const int x = integer(0, w);
      const Wide reach = std::max<Wide>(1, std::max(c < 0 ? -c : c, c + w < 0 ? -(c + w) : c + w));
      const Wide a = signedOf(std::max<Wide>(1, target / reach));
      const int shifted = vn_create_expression_2(o_, VN_OPERATOR_SUM, exprOf(x), constant(c));
      dividend = {vn_create_expression_2(o_, VN_OPERATOR_PROD, shifted, constant(a)),
                  "(" + name(x) + " + " + text(c) + ") * " + text(a), [this, x, c, a] {
                    const Wide s = valueOf(x) + c;
                    return s * a;
                  }};
      for (Wide v = 0; v <= w; ++v) check((v + c) * a);
    } else if (form == 1) {
      // a x + b, x in [0, w].
      const Wide w = uniform(1, 3);
      const int x = integer(0, w);
      const Wide a = signedOf(std::max<Wide>(1, magnitude(1.0, static_cast<double>(target))));
      const Wide b = signedOf(target);
      const int product = vn_create_expression_2(o_, VN_OPERATOR_PROD, constant(a), exprOf(x));
      dividend = {vn_create_expression_2(o_, VN_OPERATOR_SUM, product, constant(b)),
                  text(a) + " * " + name(x) + " + " + text(b), [this, x, a, b] { return a * valueOf(x) + b; }};
      for (Wide v = 0; v <= w; ++v) check(a * v + b);
    } else if (form == 2) {
      // A decision far from 0, alone or plus a constant.
      const Wide w = uniform(1, 3);
      const Wide lower = signedOf(target);
      const Wide start = lower + w > kLargest ? kLargest - w : lower;
      const int x = integer(start, w);
      const Wide b = uniform(0, 1) == 0 ? 0 : signedOf(magnitude(1.0, 1e6));
      dividend = {b == 0 ? exprOf(x) : vn_create_expression_2(o_, VN_OPERATOR_SUM, exprOf(x), constant(b)),
                  b == 0 ? name(x) : name(x) + " + " + text(b), [this, x, b] { return valueOf(x) + b; }};
      check(start + w + b);
      check(start + b);
    } else {
      // a1 x1 + a2 x2 + b over two small decisions.
      const int x1 = integer(0, uniform(1, 2));
      const int x2 = uniform(0, 1) == 0 ? boolean() : integer(-1, 2);
      const Wide a1 = signedOf(std::max<Wide>(1, target / 4));
      const Wide a2 = signedOf(magnitude(1.0, static_cast<double>(target)));
      const Wide b = signedOf(magnitude(1.0, static_cast<double>(target)));
      const int p1 = vn_create_expression_2(o_, VN_OPERATOR_PROD, constant(a1), exprOf(x1));
      const int p2 = vn_create_expression_2(o_, VN_OPERATOR_PROD, constant(a2), exprOf(x2));
      const int operands[] = {p1, p2, constant(b)};
      dividend = {vn_create_expression_n(o_, VN_OPERATOR_SUM, operands, 3),
                  text(a1) + " * " + name(x1) + " + " + text(a2) + " * " + name(x2) + " + " + text(b),
                  [this, x1, x2, a1, a2, b] { return a1 * valueOf(x1) + a2 * valueOf(x2) + b; }};
      for (int v1 = 0; v1 <= 2; ++v1) {
        for (int v2 = -1; v2 <= 2; ++v2) {
          check(a1 * v1);
          check(a1 * v1 + a2 * v2);
          check(a1 * v1 + a2 * v2 + b);
        }
      }
    }
    static const Wide kDivisors[] = {2, 3, 7, 10, 1000, 65536, Wide{1} << 31, 999999937};
    const Wide d = uniform(0, 3) == 0 ? signedOf(uniform(2, 100)) : signedOf(kDivisors[uniform(0, 7)]);
    return {vn_create_expression_2(o_, VN_OPERATOR_MOD, dividend.expr, constant(d)),
            "(" + dividend.text + ") % " + text(d), [dividend, d] { return dividend.value() % d; }};
  }

  std::mt19937 rng_;
  VnOptimizer* o_;
  std::vector<Decision> decisions_;
  std::vector<Wide> values_;
  Term objective_;
  bool maximize_ = false;
  bool constrained_ = false;
  bool overflows_ = false;
};

// Solves the remainder model of `seed` and checks its claims; the refuted
// claims as text (empty when all hold).
std::string checkRemainder(std::uint32_t seed, Counts& counts, int timeLimit) {
  OptimizerPtr o(vn_create_optimizer());
  VnOptimizer* m = o.get();
  const Mode mode = modeOf(seed);
  configure(m, mode, timeLimit);
  RemainderModel model(seed, m);
  if (!model.build()) return "";
  const RemainderModel::Term& f = model.objective();
  // The comparison: the objective's value at a drawn point, moved by -1, 0
  // or 1.
  static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_GEQ, VN_OPERATOR_NEQ};
  const int comparison = kComparisons[model.uniform(0, 2)];
  std::vector<Wide> values;
  model.forEachPoint([&] { values.push_back(f.value()); });
  const Wide threshold = values[static_cast<std::size_t>(model.uniform(0, static_cast<int>(values.size()) - 1))] +
                         (comparison == VN_OPERATOR_NEQ ? 0 : model.uniform(-1, 1));
  const auto holds = [&](Wide v) {
    if (!model.constrained()) return true;
    return comparison == VN_OPERATOR_LEQ ? v <= threshold : comparison == VN_OPERATOR_GEQ ? v >= threshold
                                                                                          : v != threshold;
  };
  std::optional<Wide> optimum;
  for (const Wide v : values) {
    if (holds(v) && (!optimum || (model.maximize() ? v > *optimum : v < *optimum))) optimum = v;
  }
  static const char* const kSymbols[] = {" <= ", " >= ", " != "};
  const std::string text_ =
      std::string(model.maximize() ? "maximize " : "minimize ") + f.text +
      (model.constrained()
           ? " subject to it" +
                 std::string(kSymbols[comparison == VN_OPERATOR_LEQ ? 0 : comparison == VN_OPERATOR_GEQ ? 1 : 2]) +
                 text(threshold)
           : "") +
      ", " + model.decisionsText() + " (" + mode.text() + ")";
  if (model.constrained()) {
    vn_add_constraint(m, vn_create_expression_2(m, comparison, f.expr,
                                                vn_create_int_constant(m, static_cast<std::int64_t>(threshold))));
  }
  vn_add_objective(m, f.expr, model.maximize() ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  if (takeLastError().pending) return "";
  if (traceLevel() > 0) std::printf("%s\n", text_.c_str());
  ++counts.solved;
  vn_solve(m);
  if (takeLastError().pending) return text_ + ": the solve failed\n";
  VnSolution* solution = vn_best_solution(m);
  const int status = vn_solution_status(solution);
  std::string failures;
  const auto fail = [&](const std::string& what) { failures += text_ + ": " + what + "\n"; };
  if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
    ++counts.inconsistent;
    if (optimum) {
      ++counts.falseInconsistent;
      fail("INCONSISTENT, yet the optimum " + text(*optimum) + " is feasible");
    }
    return failures;
  }
  if (!optimum) return failures;
  const Wide bound = vn_solution_int_objective_bound(solution, 0);
  if (model.maximize() ? bound < *optimum : bound > *optimum) {
    ++counts.boundsPast;
    fail("the bound " + text(bound) + " excludes the optimum " + text(*optimum));
  } else if (bound > -kLargest && bound < kLargest) {
    ++counts.bounded;
  }
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return failures;
  model.setPoint([&](int expr) { return static_cast<Wide>(vn_solution_int_value(solution, expr)); });
  const Wide value = f.value();
  const Wide read = vn_solution_int_value(solution, f.expr);
  if (read != value || !holds(value)) {
    ++counts.wrongValues;
    fail("the point gives " + text(value) + " (feasible: " + (holds(value) ? "yes" : "no") + "), the objective reads " +
         text(read));
  }
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    ++counts.optimal;
    const double gapLimit = vn_attrs_get_double(vn_params(m), "gapLimit");
    const Wide worse = model.maximize() ? *optimum - value : value - *optimum;
    const Wide scale = std::max({Wide{1}, value < 0 ? -value : value, *optimum < 0 ? -*optimum : *optimum});
    if (static_cast<long double>(worse) / static_cast<long double>(scale) > gapLimit * (1 + 1e-9)) {
      ++counts.falseOptimal;
      fail("OPTIMAL at " + text(value) + " where the optimum is " + text(*optimum));
    }
  }
  return failures;
}

// --- The rounding family ---

struct RoundingDraw {
  int op = VN_OPERATOR_ROUND;  // floor, ceil or round
  bool useMax = false;         // max of the two affine functions, else min
  double alpha[2] = {1, -2};   // slopes
  double beta[2] = {0, 0};     // offsets added to C
  double lo = -1.5;
  double hi = 0.25;
  double c = 1e9;
  bool exp = true;  // exp(C - round(...)), else C - round(...)
  bool maximize = true;
};

RoundingDraw drawRounding(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RoundingDraw d;
  static const int kOps[] = {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND};
  d.op = kOps[uniform(0, 2)];
  d.useMax = uniform(0, 1) == 1;
  static const double kSlopes[] = {1, -1, 2, -2, 0.5, -0.5, 3, -3};
  static const double kOffsets[] = {0, 0, 0.5, -0.5, 1.5, -1.5, 0.25, -0.75};
  d.alpha[0] = kSlopes[uniform(0, 7)];
  d.alpha[1] = kSlopes[uniform(0, 7)];
  d.beta[0] = kOffsets[uniform(0, 7)];
  d.beta[1] = kOffsets[uniform(0, 7)];
  static const double kLows[] = {-2.5, -1.5, -1, -0.5, 0};
  static const double kHighs[] = {0.25, 0.5, 1, 1.5, 2};
  d.lo = kLows[uniform(0, 4)];
  d.hi = kHighs[uniform(0, 4)];
  // C log-uniform from 1e6 to 3e11, an integer, as a model file writes it.
  const double e = std::uniform_real_distribution<double>(std::log(1e6), std::log(3e11))(rng);
  d.c = std::floor(std::exp(e));
  d.exp = uniform(0, 2) != 0;
  d.maximize = uniform(0, 1) == 1;
  return d;
}

const char* roundingName(int op) {
  return op == VN_OPERATOR_FLOOR ? "floor" : op == VN_OPERATOR_CEIL ? "ceil" : "round";
}

std::string describe(const RoundingDraw& d) {
  const std::string c = number(d.c);
  const auto affine = [&](int k) {
    return number(d.alpha[k]) + " * x + " + c + (d.beta[k] != 0 ? " + " + number(d.beta[k]) : "");
  };
  const std::string r = std::string(roundingName(d.op)) + "(" + (d.useMax ? "max(" : "min(") + affine(0) + ", " +
                        affine(1) + "))";
  return std::string(d.maximize ? "maximize " : "minimize ") + (d.exp ? "exp(" : "") + c + " - " + r +
         (d.exp ? ")" : "") + ", x in [" + number(d.lo) + ", " + number(d.hi) + "]";
}

// The model's expressions: the float decision and the objective.
struct RoundingExprs {
  int x;
  int objective;
};

RoundingExprs writeRounding(VnOptimizer* o, const RoundingDraw& d) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, d.lo),
                                       vn_create_double_constant(o, d.hi));
  const int c = vn_create_int_constant(o, static_cast<std::int64_t>(d.c));
  int sides[2];
  for (int k = 0; k < 2; ++k) {
    const int scaled = d.alpha[k] == 1 ? x : vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, d.alpha[k]), x);
    int side = vn_create_expression_2(o, VN_OPERATOR_SUM, scaled, c);
    if (d.beta[k] != 0) side = vn_create_expression_2(o, VN_OPERATOR_SUM, side, vn_create_double_constant(o, d.beta[k]));
    sides[k] = side;
  }
  const int extreme = vn_create_expression_2(o, d.useMax ? VN_OPERATOR_MAX : VN_OPERATOR_MIN, sides[0], sides[1]);
  const int rounded = vn_create_expression_1(o, d.op, extreme);
  int f = vn_create_expression_2(o, VN_OPERATOR_SUB, c, rounded);
  if (d.exp) f = vn_create_expression_1(o, VN_OPERATOR_EXP, f);
  vn_add_objective(o, f, d.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  return {x, f};
}

// The points where the min or max is extreme: the box's ends and the
// crossing of the two functions, each with its neighbouring doubles.
std::vector<double> candidatePoints(const RoundingDraw& d) {
  std::vector<double> centres = {d.lo, d.hi};
  if (d.alpha[0] != d.alpha[1]) {
    const double cross = (d.beta[1] - d.beta[0]) / (d.alpha[0] - d.alpha[1]);
    if (cross >= d.lo && cross <= d.hi) centres.push_back(cross);
  }
  std::vector<double> points;
  for (const double p : centres) {
    double below = p;
    double above = p;
    points.push_back(p);
    for (int k = 0; k < 4; ++k) {
      below = std::nextafter(below, -1e300);
      above = std::nextafter(above, 1e300);
      if (below >= d.lo) points.push_back(below);
      if (above <= d.hi) points.push_back(above);
    }
    for (const double step : {1e-9, 1e-7, 1e-6, 1e-5, 1e-3}) {
      if (p - step >= d.lo) points.push_back(p - step);
      if (p + step <= d.hi) points.push_back(p + step);
    }
  }
  return points;
}

// The value of `expr` in `solution`, read as its type asks.
double read(VnOptimizer* o, VnSolution* solution, int expr) {
  return vn_expr_type(o, expr) == VN_TYPE_DOUBLE ? vn_solution_double_value(solution, expr)
                                                 : static_cast<double>(vn_solution_int_value(solution, expr));
}

// The model's objective at x, read from the reference optimizer.
double valueAt(VnOptimizer* reference, const RoundingExprs& e, double x) {
  VnSolution* s = vn_best_solution(reference);
  vn_solution_set_double_value(s, e.x, x);
  return read(reference, s, e.objective);
}

std::string checkRounding(std::uint32_t seed, Counts& counts, int timeLimit) {
  const RoundingDraw d = drawRounding(seed);
  const Mode mode = modeOf(seed);
  const std::string what = describe(d) + " (" + mode.text() + ")";
  OptimizerPtr reference(vn_create_optimizer());
  vn_attrs_set_int(vn_params(reference.get()), "verbosity", 0);
  vn_attrs_set_bool(vn_params(reference.get()), "preprocessingEnabled", false);
  const RoundingExprs r = writeRounding(reference.get(), d);
  vn_close(reference.get());
  if (takeLastError().pending) return what + ": the reference was not accepted\n";
  const auto better = [&](double a, double b) { return d.maximize ? a > b : a < b; };
  double optimum = std::nan("");
  for (const double x : candidatePoints(d)) {
    const double v = valueAt(reference.get(), r, x);
    if (std::isnan(v)) continue;
    if (std::isnan(optimum) || better(v, optimum)) optimum = v;
  }
  OptimizerPtr subject(vn_create_optimizer());
  configure(subject.get(), mode, timeLimit);
  const RoundingExprs s = writeRounding(subject.get(), d);
  vn_close(subject.get());
  if (const TakenError e = takeLastError(); e.pending) return what + ": the model was not accepted: " + e.message + "\n";
  if (traceLevel() > 0) std::printf("%s\n", what.c_str());
  ++counts.solved;
  vn_solve(subject.get());
  if (takeLastError().pending) return what + ": the solve failed\n";
  VnSolution* solution = vn_best_solution(subject.get());
  const int status = vn_solution_status(solution);
  std::string failures;
  const auto fail = [&](const std::string& text) { failures += what + ": " + text + "\n"; };
  if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
    ++counts.inconsistent;
    ++counts.falseInconsistent;
    fail("INCONSISTENT, yet every x is feasible");
    return failures;
  }
  double value = std::nan("");
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const double x = vn_solution_double_value(solution, s.x);
    value = valueAt(reference.get(), r, x);
    const double objective = read(subject.get(), solution, s.objective);
    if (!(objective == value)) {
      ++counts.wrongValues;
      fail("at x = " + number(x) + " the model gives " + number(value) + ", the objective reads " +
           number(objective));
    }
    // A point the candidates miss is a feasible value all the same.
    if (better(value, optimum)) optimum = value;
  }
  // The objective's values are integers or exponentials of integers: a
  // bound past the optimum by more than a hair of its value is a wrong one.
  const double slack = 1e-9 * std::max(1.0, std::fabs(optimum));
  const double bound = vn_expr_type(subject.get(), s.objective) == VN_TYPE_DOUBLE
                           ? vn_solution_double_objective_bound(solution, 0)
                           : static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  if (d.maximize ? bound < optimum - slack : bound > optimum + slack) {
    ++counts.boundsPast;
    fail("the bound " + number(bound) + " excludes the optimum " + number(optimum));
  } else if (std::isfinite(bound)) {
    ++counts.bounded;
  }
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    ++counts.optimal;
    const double gapLimit = vn_attrs_get_double(vn_params(subject.get()), "gapLimit");
    const double worse = d.maximize ? optimum - value : value - optimum;
    if (worse > gapLimit * std::max({1.0, std::fabs(value), std::fabs(optimum)}) + slack) {
      ++counts.falseOptimal;
      fail("OPTIMAL at " + number(value) + " where the optimum is " + number(optimum));
    }
  }
  return failures;
}

// --- The tests ---

class FarValueSoundnessTest : public ApiTest {};

// The time limit of the families' solves (the oracle's setting): no proof
// is asserted, only that every claim made holds, so a solve cut short by a
// loaded machine makes fewer claims, none wrong.
constexpr int kSolveLimit = 1;

// The seed count of the long run, 0 when it is not asked for.
int longRunSeeds() {
  const char* n = std::getenv("VORLAN_FAR_VALUE_SEEDS");
  return n == nullptr ? 0 : std::atoi(n);
}

std::uint32_t longRunFirstSeed() {
  const char* n = std::getenv("VORLAN_FAR_VALUE_FIRST_SEED");
  return n == nullptr ? 0u : static_cast<std::uint32_t>(std::strtoul(n, nullptr, 10));
}

TEST_F(FarValueSoundnessTest, EveryClaimOnARemainderOfAFarValueHoldsAgainstTheEnumeration) {
  Counts counts;
  for (std::uint32_t seed = 0; seed < 100; ++seed) {
    const std::string failures = checkRemainder(seed, counts, kSolveLimit);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << failures;
  }
  std::printf("remainders: %s\n", counts.summary().c_str());
  EXPECT_GT(counts.solved, 90);
  EXPECT_GT(counts.optimal, 20);
  EXPECT_GT(counts.bounded, 60);
}

TEST_F(FarValueSoundnessTest, EveryClaimOnARoundingOfAFarMinOrMaxHoldsAgainstTheModelsValues) {
  Counts counts;
  for (std::uint32_t seed = 0; seed < 80; ++seed) {
    const std::string failures = checkRounding(seed, counts, kSolveLimit);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << failures;
  }
  std::printf("roundings: %s\n", counts.summary().c_str());
  EXPECT_EQ(counts.solved, 80);
  EXPECT_GT(counts.optimal, 40);
  EXPECT_GT(counts.bounded, 60);
}


// The two samples of the families, each in every engine set: `maximize
// ((x + 2) * -27741240) % 7` over x in [0, 2] (remainders -4, -6, -1: the
// optimum -1 at x = 2), whose quotient row a point within the integrality
// tolerance of an integer moves by 27 units; `maximize exp(1e9 -
// round(min(x + 1e9, 1e9 - 2 x)))` over x in [-1.5, 0.25] (e at x = -1.5,
// 1 near 0), whose rounding rows the doubles at 2e9 round by more than the
// primal tolerance. Either the solve proves the optimum, or it ends
// FEASIBLE with a bound that keeps it; and, the mixed-integer engine alone,
// at "minlpVerbosity" 2 its log names the row that stopped a claim, with
// its terms. (With the local search a solve without a proof runs to its
// limit: a few seconds, since no proof is asserted there.)
struct Sample {
  const char* name;
  bool maximize;
  double optimum;
  const char* namedRow;  // in the log, when no optimum is proven (none: not checked)
  // Writes the model; returns the objective.
  int (*write)(VnOptimizer* o);
};

int floatDecision(VnOptimizer* o, double lo, double hi) {
  return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lo), vn_create_double_constant(o, hi));
}

// a x + c + b, the affine side of a min or a max.
int affine(VnOptimizer* o, int x, double a, std::int64_t c, double b) {
  const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, a), x);
  const int side = vn_create_expression_2(o, VN_OPERATOR_SUM, scaled, vn_create_int_constant(o, c));
  return b == 0 ? side : vn_create_expression_2(o, VN_OPERATOR_SUM, side, vn_create_double_constant(o, b));
}

// c - op(extreme(a0 x + c + b0, a1 x + c + b1)), under exp when asked.
int roundedExtreme(VnOptimizer* o, int op, int extreme, std::int64_t c, double a0, double b0, double a1, double b1,
                   double lo, double hi, bool exp) {
  const int x = floatDecision(o, lo, hi);
  const int e = vn_create_expression_2(o, extreme, affine(o, x, a0, c, b0), affine(o, x, a1, c, b1));
  const int f = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_int_constant(o, c), vn_create_expression_1(o, op, e));
  return exp ? vn_create_expression_1(o, VN_OPERATOR_EXP, f) : f;
}

void appendLog(VnOptimizer*, const char* text, int length, void* log) {
  static_cast<std::string*>(log)->append(text, static_cast<std::size_t>(length));
}

const Sample kSamples[] = {
    {"maximize ((x + 2) * -27741240) % 7, x in [0, 2]", true, -1, "row -27741240 x0 - x1 == 55482480",
     [](VnOptimizer* o) {
       const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                            vn_create_int_constant(o, 2));
       const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUM, x, vn_create_int_constant(o, 2));
       const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, shifted, vn_create_int_constant(o, -27741240));
       return vn_create_expression_2(o, VN_OPERATOR_MOD, product, vn_create_int_constant(o, 7));
     }},
    {"maximize exp(1e9 - round(min(x + 1e9, 1e9 - 2 x))), x in [-1.5, 0.25]", true, std::exp(1.0), "-x3 + x4 <= 0.5000014",
     [](VnOptimizer* o) {
       const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -1.5),
                                            vn_create_double_constant(o, 0.25));
       const int c = vn_create_int_constant(o, 1000000000);
       const int left = vn_create_expression_2(o, VN_OPERATOR_SUM, x, c);
       const int right = vn_create_expression_2(
           o, VN_OPERATOR_SUB, c, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), x));
       const int rounded = vn_create_expression_1(o, VN_OPERATOR_ROUND, vn_create_expression_2(o, VN_OPERATOR_MIN, left, right));
       return vn_create_expression_1(o, VN_OPERATOR_EXP, vn_create_expression_2(o, VN_OPERATOR_SUB, c, rounded));
     }},
};

// Models of the two families that the mixed-integer engine once claimed
// wrongly, found by the random draws above: the node relaxations of a
// ceil of a max at 2.8e8 (the rows' rounding reaches the LP's primal
// tolerance), a ceil of a min at 6e6 (the branching narrowed the float to
// one value across the ceil's step), a floor of a min at 1.3e8 (the affine
// substitution cut the integer's end), a remainder of a sum with a
// coefficient of 2.4e13 (the engine's own tree, its integer bounds rounded
// within 1e-6 where a step of 1e-6 moves the row by 2.4e7), a floor of a
// product near 5.4e14 divided by 7.97e11 (the division's coefficient,
// 1.25e-12, was dropped as negligible on a variable of 5.4e14).
const Sample kPastFaults[] = {
    {"minimize 276617767 - ceil(max(-3 x + 276617767 - 1.5, -x + 276617767 + 0.25)), x in [-1, 1]", false, -2,
     nullptr,
     [](VnOptimizer* o) {
       return roundedExtreme(o, VN_OPERATOR_CEIL, VN_OPERATOR_MAX, 276617767, -3, -1.5, -1, 0.25, -1, 1, false);
     }},
    {"maximize exp(6165791 - ceil(min(x + 6165791, -0.5 x + 6165791 - 0.75))), x in [-0.5, 0.5]", true,
     std::exp(1.0), nullptr,
     [](VnOptimizer* o) {
       return roundedExtreme(o, VN_OPERATOR_CEIL, VN_OPERATOR_MIN, 6165791, 1, 0, -0.5, -0.75, -0.5, 0.5, true);
     }},
    {"maximize exp(131637494 - floor(min(3 x + 131637494 + 0.25, -0.5 x + 131637494 + 0.25))), x in [-0.5, 0.5]",
     true, std::exp(2.0), nullptr,
     [](VnOptimizer* o) {
       return roundedExtreme(o, VN_OPERATOR_FLOOR, VN_OPERATOR_MIN, 131637494, 3, 0.25, -0.5, 0.25, -0.5, 0.5, true);
     }},
    {"minimize (24059013418716 x0 - 307 x1 + 47562615816) % 7, x0 in [0, 2], x1 in [0, 1]", false, 1, nullptr,
     [](VnOptimizer* o) {
       const int x0 = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
       const int x1 = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 1));
       const int operands[] = {vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 24059013418716), x0),
                               vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, -307), x1),
                               vn_create_int_constant(o, 47562615816)};
       const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, operands, 3);
       return vn_create_expression_2(o, VN_OPERATOR_MOD, sum, vn_create_int_constant(o, 7));
     }},
    {"maximize floor(x * b / 797039338426), x in [542642863934572, 542642863934574]", true, 680, nullptr,
     [](VnOptimizer* o) {
       const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 542642863934572),
                                            vn_create_int_constant(o, 542642863934574));
       const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, x, vn_create_expression(o, VN_OPERATOR_BOOL));
       const int divided = vn_create_expression_2(o, VN_OPERATOR_DIV, product, vn_create_int_constant(o, 797039338426));
       return vn_create_expression_1(o, VN_OPERATOR_FLOOR, divided);
     }},
};

// Solves each model of `table` in every engine set and checks its claims.
template <std::size_t N>
void checkTable(const Sample (&table)[N]) {
  for (const Sample& sample : table) {
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {false, true}) {
        const Mode mode{threads, localSearch};
        SCOPED_TRACE(std::string(sample.name) + ", " + mode.text());
        OptimizerPtr o(vn_create_optimizer());
        VnOptimizer* m = o.get();
        VnAttributes* params = vn_params(m);
        vn_attrs_set_int(params, "verbosity", 1);
        vn_attrs_set_int(params, "minlpVerbosity", 2);
        vn_attrs_set_int(params, "nbThreads", threads);
        if (!localSearch) vn_attrs_set_int(params, "ls", 0);
        // Alone, the engine ends its search by itself, proven or not: the
        // limit is a guard only.
        vn_attrs_set_int(params, "timeLimit", localSearch ? 3 : kProofAllowance);
        std::string log;
        vn_set_log_writer(m, appendLog, &log, 0);
        const int objective = sample.write(m);
        vn_add_objective(m, objective, sample.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
        vn_close(m);
        vn_solve(m);
        ASSERT_FALSE(takeLastError().pending);
        VnSolution* solution = vn_best_solution(m);
        const int status = vn_solution_status(solution);
        ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
        const double value = read(m, solution, objective);
        const double bound = vn_expr_type(m, objective) == VN_TYPE_DOUBLE
                                 ? vn_solution_double_objective_bound(solution, 0)
                                 : static_cast<double>(vn_solution_int_objective_bound(solution, 0));
        const double slack = 1e-9 * std::max(1.0, std::fabs(sample.optimum));
        const double sign = sample.maximize ? 1.0 : -1.0;
        EXPECT_GE(sign * bound, sign * sample.optimum - slack) << "bound " << bound;
        EXPECT_LE(sign * value, sign * sample.optimum + slack) << "value " << value;
        if (status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_NEAR(value, sample.optimum, slack);
        } else if (!localSearch && sample.namedRow != nullptr) {
          EXPECT_NE(log.find(sample.namedRow), std::string::npos) << log;
        }
      }
    }
  }
}

TEST_F(FarValueSoundnessTest, TheSamplesEndAtTheirOptimumOrWithABoundThatKeepsIt) { checkTable(kSamples); }

TEST_F(FarValueSoundnessTest, TheModelsOfPastFaultsEndAtTheirOptimumOrWithABoundThatKeepsIt) {
  checkTable(kPastFaults);
}

// A quotient whose values lie below 1e-14 spans less than 1e-14 for every
// presolve bound of it, and a reader that scales it (an objective
// coefficient, a product's other factor) reads that span as whole units:
// b * K / x, x from 2.5e14 to 8e15 (below 2^53, where the close leaves the points to the engines) and K / x from 0.5 to 10, maximized or
// minimized in three spellings. Every claim is checked against the four
// points, evaluated in the model's order.
TEST_F(FarValueSoundnessTest, AQuotientSpanningUnitsThroughItsReadersIsNotFixedAsNegligible) {
  std::mt19937_64 rng(20270103);
  int optimal = 0;
  for (int draw = 0; draw < 24; ++draw) {
    const double exponent = std::uniform_real_distribution<double>(14.4, 15.9)(rng);
    const auto x0 = static_cast<std::int64_t>(std::pow(10.0, exponent));
    const auto k = static_cast<std::int64_t>(static_cast<double>(x0) * std::uniform_real_distribution<double>(0.5, 10)(rng));
    const int spelling = draw % 3;
    const bool maximize = (draw / 3) % 2 == 0;
    const Mode mode{draw % 4 < 2 ? 4 : 1, false};
    const auto value = [&](double x, double b) {
      const double kd = static_cast<double>(k);
      switch (spelling) {
        case 0: return b * kd / x;
        case 1: return b * (kd / x);
        default: return kd * (b / x);
      }
    };
    std::ostringstream name;
    name << "spelling " << spelling << (maximize ? ", maximize" : ", minimize") << ", K " << k << ", x in [" << x0
         << ", " << x0 + 1 << "], " << mode.text();
    SCOPED_TRACE(name.str());
    OptimizerPtr o(vn_create_optimizer());
    VnOptimizer* m = o.get();
    vn_attrs_set_int(vn_params(m), "verbosity", 0);
    vn_attrs_set_int(vn_params(m), "nbThreads", mode.threads);
    vn_attrs_set_int(vn_params(m), "ls", 0);
    vn_attrs_set_int(vn_params(m), "timeLimit", kProofAllowance);
    const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, x0), vn_create_int_constant(m, x0 + 1));
    const int kc = vn_create_int_constant(m, k);
    int f = 0;
    switch (spelling) {
      case 0: f = vn_create_expression_2(m, VN_OPERATOR_DIV, vn_create_expression_2(m, VN_OPERATOR_PROD, b, kc), x); break;
      case 1: f = vn_create_expression_2(m, VN_OPERATOR_PROD, b, vn_create_expression_2(m, VN_OPERATOR_DIV, kc, x)); break;
      default: f = vn_create_expression_2(m, VN_OPERATOR_PROD, kc, vn_create_expression_2(m, VN_OPERATOR_DIV, b, x));
    }
    vn_add_objective(m, f, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    ASSERT_FALSE(takeLastError().pending);
    double optimum = value(static_cast<double>(x0), 0);
    for (const double xv : {static_cast<double>(x0), static_cast<double>(x0 + 1)}) {
      for (const double bv : {0.0, 1.0}) optimum = maximize ? std::max(optimum, value(xv, bv)) : std::min(optimum, value(xv, bv));
    }
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    const double slack = 1e-9 * std::max(1.0, std::fabs(optimum));
    const double sign = maximize ? 1.0 : -1.0;
    EXPECT_GE(sign * vn_solution_double_objective_bound(solution, 0), sign * optimum - slack) << number(optimum);
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++optimal;
      EXPECT_NEAR(vn_solution_double_value(solution, f), optimum, slack);
    }
  }
  // The engine alone proves these small models.
  EXPECT_GT(optimal, 12);
}

TEST_F(FarValueSoundnessTest, LongRun) {
  const int n = longRunSeeds();
  if (n == 0) GTEST_SKIP() << "VORLAN_FAR_VALUE_SEEDS is not set";
  const std::uint32_t first = longRunFirstSeed();
  const char* limit = std::getenv("VORLAN_FAR_VALUE_TIME_LIMIT");
  const int timeLimit = limit == nullptr ? kSolveLimit : std::atoi(limit);
  Counts remainders;
  Counts roundings;
  const auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  for (std::uint32_t seed = first; seed < first + static_cast<std::uint32_t>(n); ++seed) {
    double start = seconds();
    const std::string a = checkRemainder(seed, remainders, timeLimit);
    if (!a.empty()) std::printf("seed %u: %s", seed, a.c_str());
    if (seconds() - start > 2) std::printf("seed %u: the remainder solve took %.1f s\n", seed, seconds() - start);
    start = seconds();
    const std::string b = checkRounding(seed, roundings, timeLimit);
    if (!b.empty()) std::printf("seed %u: %s", seed, b.c_str());
    if (seconds() - start > 2) std::printf("seed %u: the rounding solve took %.1f s\n", seed, seconds() - start);
    std::fflush(stdout);
  }
  std::printf("remainders: %s\nroundings: %s\n", remainders.summary().c_str(), roundings.summary().c_str());
}

}  // namespace far_value_soundness_test
}  // namespace vorlan::test
