// The soundness oracle over a rounding of a nonsmooth operand under a
// function: outer(op(inner)), op one of floor, ceil and round, inner one of
// dist(3, n), dist(3.0, n), abs(n - 3), abs(n - 3.0), min(x, b), max(x, n),
// abs(x), dist(x, n) and min(n, m) (n, m integers, x a float, b a
// boolean), outer none, exp, log or the cube, minimised and maximised, by
// the mixed-integer engine alone, by the defaults without the local search
// and by the defaults.
//
// The inner operands span a range whose ends the decisions reach only at
// the ends of their own domains, often at the point where the operand's
// relaxation is loosest (the far side of an abs or a dist, the corner of a
// min or a max). The log is taken of the rounded value shifted to at least
// 1, so that every point is defined. A second table moves the operand far
// from 0 and back: outer(op(inner - c) + c) for c = 3e6, 3e8 and 3e9, where
// the doubles resolve the rounding tolerance less and less (not at all
// past 2e9, where no engine need prove the optimum, but no claim may pass
// it). A third moves the constant of the operand itself:
// outer(op(dist(c, x)) - c) and outer(op(abs(x - c)) - c), x in [-1, 0],
// for c from 2000 to 1e9, where the rounding rows' constants are large and
// a reduction that allows a relative slack is worth a whole integer.
//
// The true optimum is the best value of the enumeration: every integer and
// boolean, and x over a grid of 1/32 with every half-integer and the points
// one rounding tolerance (1e-6) either side of it, where the model's
// rounding steps. It is worked out here with the model's rounding and must
// agree with the brute force of the library's own evaluation. Every claim
// must hold against it: no bound past it, an OPTIMAL status within the gap
// limit of it, every value read back the model's value at the returned
// point; and the engine alone proves every optimum of an operand below 2e9.
//
// The fourth table holds values past what the relaxation represents (1e32):
// exp(c n) for n in [-2, 3] and c from 20 to 100 and pow(10, c n) for c
// from 6 to 40 (up to 1e120, past the free variables' 1e64 too), minimised
// and maximised, n under exp(c n) >= 1e40 and a choice m in [0, 1] under
// exp(c n) >= 1e40 m.
// Their bounds and statuses must hold for every feasible value however
// large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SoundnessOracle.h"
#include "api/SoundnessTableModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace rounded_composite_soundness_test {

constexpr double kTolerance = 1e-6;  // the model's rounding tolerance

enum class Inner { DistOfInteger, DistOfIntegerByADouble, AbsOfInteger, AbsOfIntegerByADouble, MinOfFloatAndBoolean,
                   MaxOfFloatAndInteger, AbsOfFloat, DistOfFloatAndInteger, MinOfIntegers, DistOfOffsetAndFloat,
                   AbsOfFloatLessOffset };
enum class Outer { None, Exp, Log, Cube };

struct CompositeCase {
  Inner inner;
  int op;  // VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL or VN_OPERATOR_ROUND
  Outer outer;
  bool maximize;
  double shift = 0;  // c of op(inner - c) + c; 0: op(inner)
  double offset = 0;  // c of op(dist(c, x)) - c and op(abs(x - c)) - c
};

const char* innerText(Inner inner) {
  switch (inner) {
    case Inner::DistOfInteger: return "dist(3, n), n in [-1, 0]";
    case Inner::DistOfIntegerByADouble: return "dist(3.0, n), n in [-1, 0]";
    case Inner::AbsOfInteger: return "abs(n - 3), n in [-1, 0]";
    case Inner::AbsOfIntegerByADouble: return "abs(n - 3.0), n in [-1, 0]";
    case Inner::MinOfFloatAndBoolean: return "min(x, b), x in [-1, 0]";
    case Inner::MaxOfFloatAndInteger: return "max(x, n), x in [-2.5, -0.5], n in [-3, -1]";
    case Inner::AbsOfFloat: return "abs(x), x in [-2.5, 1.5]";
    case Inner::DistOfFloatAndInteger: return "dist(x, n), x in [0, 1.5], n in [-1, 1]";
    case Inner::MinOfIntegers: return "min(n, m), n in [-2, 1], m in [0, 3]";
    case Inner::DistOfOffsetAndFloat: return "dist(c, x), x in [-1, 0]";
    case Inner::AbsOfFloatLessOffset: return "abs(x - c), x in [-1, 0]";
  }
  return "";
}

const char* roundingName(int op) {
  return op == VN_OPERATOR_FLOOR ? "floor" : op == VN_OPERATOR_CEIL ? "ceil" : "round";
}

// The decisions of an inner operand: the integers' ranges (none, one or
// two), whether it has a boolean, and the float's box (lo > hi: none).
struct Decisions {
  std::vector<std::pair<int, int>> integers;
  bool boolean = false;
  double lo = 1;
  double hi = 0;
};

Decisions decisionsOf(Inner inner) {
  switch (inner) {
    case Inner::DistOfInteger:
    case Inner::DistOfIntegerByADouble:
    case Inner::AbsOfInteger:
    case Inner::AbsOfIntegerByADouble: return {{{-1, 0}}, false, 1, 0};
    case Inner::MinOfFloatAndBoolean: return {{}, true, -1, 0};
    case Inner::MaxOfFloatAndInteger: return {{{-3, -1}}, false, -2.5, -0.5};
    case Inner::AbsOfFloat: return {{}, false, -2.5, 1.5};
    case Inner::DistOfFloatAndInteger: return {{{-1, 1}}, false, 0, 1.5};
    case Inner::MinOfIntegers: return {{{-2, 1}, {0, 3}}, false, 1, 0};
    case Inner::DistOfOffsetAndFloat:
    case Inner::AbsOfFloatLessOffset: return {{}, false, -1, 0};
  }
  return {};
}

// The inner operand's value at integers ns, boolean b and float x (c the
// offset of the operands that have one).
double innerValue(Inner inner, double c, const std::vector<double>& ns, double b, double x) {
  switch (inner) {
    case Inner::DistOfInteger:
    case Inner::DistOfIntegerByADouble: return std::fabs(3 - ns[0]);
    case Inner::AbsOfInteger:
    case Inner::AbsOfIntegerByADouble: return std::fabs(ns[0] - 3);
    case Inner::MinOfFloatAndBoolean: return std::min(x, b);
    case Inner::MaxOfFloatAndInteger: return std::max(x, ns[0]);
    case Inner::AbsOfFloat: return std::fabs(x);
    case Inner::DistOfFloatAndInteger: return std::fabs(x - ns[0]);
    case Inner::MinOfIntegers: return std::min(ns[0], ns[1]);
    case Inner::DistOfOffsetAndFloat: return std::fabs(c - x);
    case Inner::AbsOfFloatLessOffset: return std::fabs(x - c);
  }
  return 0;
}

// The least value of the inner operand over its decisions, less its
// offset.
double innerLeast(Inner inner) {
  switch (inner) {
    case Inner::DistOfInteger:
    case Inner::DistOfIntegerByADouble:
    case Inner::AbsOfInteger:
    case Inner::AbsOfIntegerByADouble: return 3;
    case Inner::MinOfFloatAndBoolean: return -1;
    case Inner::MaxOfFloatAndInteger: return -2.5;
    case Inner::AbsOfFloat:
    case Inner::DistOfFloatAndInteger: return 0;
    case Inner::MinOfIntegers: return -2;
    case Inner::DistOfOffsetAndFloat:
    case Inner::AbsOfFloatLessOffset: return 0;
  }
  return 0;
}

// The model's rounding of v.
double rounded(int op, double v) {
  if (op == VN_OPERATOR_FLOOR) return std::floor(v + kTolerance);
  if (op == VN_OPERATOR_CEIL) return std::ceil(v - kTolerance);
  return std::floor((v + 0.5) + kTolerance);
}

// What the log adds to the rounded value so that it is at least 1.
double logShift(Inner inner) { return std::max(0.0, 1 - std::floor(innerLeast(inner) - kTolerance)); }

double outerValue(const CompositeCase& c, double r) {
  switch (c.outer) {
    case Outer::None: return r;
    case Outer::Exp: return std::exp(r);
    case Outer::Log: return std::log(r + logShift(c.inner));
    case Outer::Cube: return r * r * r;
  }
  return r;
}

std::string toString(const CompositeCase& c) {
  const std::string shift = soundness::numberText(c.shift);
  const std::string r = c.shift == 0 ? std::string(roundingName(c.op)) + "(inner)"
                                     : std::string(roundingName(c.op)) + "(inner - " + shift + ") + " + shift;
  std::string objective;
  switch (c.outer) {
    case Outer::None: objective = r; break;
    case Outer::Exp: objective = "exp(" + r + ")"; break;
    case Outer::Log:
      objective = logShift(c.inner) == 0 ? "log(" + r + ")"
                                         : "log(" + r + " + " + soundness::numberText(logShift(c.inner)) + ")";
      break;
    case Outer::Cube: objective = "pow(" + r + ", 3)"; break;
  }
  if (c.offset != 0) {
    const std::string offset = soundness::numberText(c.offset);
    const std::string r = std::string(roundingName(c.op)) + "(inner) - " + offset;
    objective = c.outer == Outer::Exp ? "exp(" + r + ")"
                                      : "log(" + r + " + " + soundness::numberText(logShift(c.inner)) + ")";
  }
  std::string inner = innerText(c.inner);
  if (c.offset != 0) inner += ", c = " + soundness::numberText(c.offset);
  return std::string(c.maximize ? "maximize " : "minimize ") + objective + ", inner = " + inner;
}

void PrintTo(const CompositeCase& c, std::ostream* os) { *os << toString(c); }

std::vector<CompositeCase> cases() {
  std::vector<CompositeCase> all;
  for (const Inner inner : {Inner::DistOfInteger, Inner::DistOfIntegerByADouble, Inner::AbsOfInteger,
                            Inner::AbsOfIntegerByADouble, Inner::MinOfFloatAndBoolean, Inner::MaxOfFloatAndInteger,
                            Inner::AbsOfFloat, Inner::DistOfFloatAndInteger, Inner::MinOfIntegers}) {
    for (const int op : {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND}) {
      for (const Outer outer : {Outer::None, Outer::Exp, Outer::Log, Outer::Cube}) {
        for (const bool maximize : {false, true}) all.push_back({inner, op, outer, maximize});
      }
    }
  }
  return all;
}

// The operands moved far from 0: the roundings of the rows and of the
// model's sums in doubles at magnitudes from 3e6 to 3e9.
std::vector<CompositeCase> farCases() {
  std::vector<CompositeCase> all;
  for (const double shift : {3e6, 3e8, 3e9}) {
    for (const Inner inner : {Inner::DistOfIntegerByADouble, Inner::MinOfFloatAndBoolean, Inner::DistOfFloatAndInteger}) {
      for (const int op : {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND}) {
        for (const Outer outer : {Outer::Exp, Outer::Log}) {
          for (const bool maximize : {false, true}) all.push_back({inner, op, outer, maximize, shift});
        }
      }
    }
  }
  return all;
}

// The operand's own constant far from 0: the rows of the rounding and of
// the operand hold constants from 2000 to 1e9.
std::vector<CompositeCase> offsetCases() {
  std::vector<CompositeCase> all;
  for (const double offset : {2e3, 1e4, 1e6, 1e9}) {
    for (const Inner inner : {Inner::DistOfOffsetAndFloat, Inner::AbsOfFloatLessOffset}) {
      for (const int op : {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND}) {
        for (const Outer outer : {Outer::Exp, Outer::Log}) {
          for (const bool maximize : {false, true}) all.push_back({inner, op, outer, maximize, 0, offset});
        }
      }
    }
  }
  return all;
}

// The float's special points: every half-integer of [-4, 4] and one
// rounding tolerance either side of it, where the rounding of any of these
// operands steps.
std::vector<double> floatBreakpoints() {
  std::vector<double> points;
  for (int k = -8; k <= 8; ++k) {
    for (const double v : {k / 2.0 - kTolerance, k / 2.0, k / 2.0 + kTolerance}) points.push_back(v);
  }
  return points;
}

// The best objective value over the enumeration the oracle makes too.
double trueOptimum(const CompositeCase& c) {
  const Decisions d = decisionsOf(c.inner);
  const std::vector<double> xs = d.lo <= d.hi ? soundness::fineGrid(d.lo, d.hi, floatBreakpoints())
                                              : std::vector<double>{0.0};
  std::vector<std::vector<double>> integerPoints{{}};
  for (const auto& [lo, hi] : d.integers) {
    std::vector<std::vector<double>> extended;
    for (const std::vector<double>& p : integerPoints) {
      for (int v = lo; v <= hi; ++v) {
        extended.push_back(p);
        extended.back().push_back(v);
      }
    }
    integerPoints = extended;
  }
  double best = c.maximize ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  for (const std::vector<double>& ns : integerPoints) {
    for (const double b : d.boolean ? std::vector<double>{0, 1} : std::vector<double>{0}) {
      for (const double x : xs) {
        const double operand = innerValue(c.inner, c.offset, ns, b, x);
        const double r = c.offset != 0 ? rounded(c.op, operand) - c.offset
                         : c.shift == 0 ? rounded(c.op, operand)
                                        : rounded(c.op, operand - c.shift) + c.shift;
        const double v = outerValue(c, r);
        best = c.maximize ? std::max(best, v) : std::min(best, v);
      }
    }
  }
  return best;
}

std::unique_ptr<soundness::ModelRecord> writeModel(VnOptimizer* o, const CompositeCase& c) {
  auto m = std::make_unique<soundness::TableModel>(o);
  const Decisions d = decisionsOf(c.inner);
  std::vector<int> ns;
  for (const auto& [lo, hi] : d.integers) ns.push_back(m->integer(lo, hi));
  const int b = d.boolean ? m->boolean() : -1;
  const int x = d.lo <= d.hi ? m->real(d.lo, d.hi, floatBreakpoints()) : -1;
  const auto two = [o](int op, int a, int e) { return vn_create_expression_2(o, op, a, e); };
  const int three = vn_create_int_constant(o, 3);
  const int threeAsADouble = vn_create_double_constant(o, 3.0);
  // The offset as a model file writes it: an integer.
  const int offset = c.offset == 0 ? -1 : vn_create_int_constant(o, static_cast<long long>(c.offset));
  int inner = -1;
  switch (c.inner) {
    case Inner::DistOfInteger: inner = two(VN_OPERATOR_DIST, three, ns[0]); break;
    case Inner::DistOfIntegerByADouble: inner = two(VN_OPERATOR_DIST, threeAsADouble, ns[0]); break;
    case Inner::AbsOfInteger:
      inner = vn_create_expression_1(o, VN_OPERATOR_ABS, two(VN_OPERATOR_SUB, ns[0], three));
      break;
    case Inner::AbsOfIntegerByADouble:
      inner = vn_create_expression_1(o, VN_OPERATOR_ABS, two(VN_OPERATOR_SUB, ns[0], threeAsADouble));
      break;
    case Inner::MinOfFloatAndBoolean: inner = two(VN_OPERATOR_MIN, x, b); break;
    case Inner::MaxOfFloatAndInteger: inner = two(VN_OPERATOR_MAX, x, ns[0]); break;
    case Inner::AbsOfFloat: inner = vn_create_expression_1(o, VN_OPERATOR_ABS, x); break;
    case Inner::DistOfFloatAndInteger: inner = two(VN_OPERATOR_DIST, x, ns[0]); break;
    case Inner::MinOfIntegers: inner = two(VN_OPERATOR_MIN, ns[0], ns[1]); break;
    case Inner::DistOfOffsetAndFloat: inner = two(VN_OPERATOR_DIST, offset, x); break;
    case Inner::AbsOfFloatLessOffset:
      inner = vn_create_expression_1(o, VN_OPERATOR_ABS, two(VN_OPERATOR_SUB, x, offset));
      break;
  }
  int r = -1;
  if (c.offset != 0) {
    r = two(VN_OPERATOR_SUB, vn_create_expression_1(o, c.op, inner), offset);
  } else if (c.shift == 0) {
    r = vn_create_expression_1(o, c.op, inner);
  } else {
    const int shift = vn_create_double_constant(o, c.shift);
    r = two(VN_OPERATOR_SUM, vn_create_expression_1(o, c.op, two(VN_OPERATOR_SUB, inner, shift)), shift);
  }
  int objective = r;
  switch (c.outer) {
    case Outer::None: break;
    case Outer::Exp: objective = vn_create_expression_1(o, VN_OPERATOR_EXP, r); break;
    case Outer::Log: {
      const double shift = logShift(c.inner);
      const int argument =
          shift == 0 ? r : two(VN_OPERATOR_SUM, r, vn_create_int_constant(o, static_cast<long long>(shift)));
      objective = vn_create_expression_1(o, VN_OPERATOR_LOG, argument);
      break;
    }
    case Outer::Cube: objective = two(VN_OPERATOR_POW, r, vn_create_int_constant(o, 3)); break;
  }
  m->objective(objective, c.outer == Outer::None && c.shift == 0, c.maximize, toString(c).substr(9));
  return m;
}

// --- Values past the relaxation's largest ---

enum class LargeShape { Exp, PowerOfTen, ExpAtLeast, ExpAtLeastWhenChosen };

struct LargeCase {
  LargeShape shape;
  int c;
  bool maximize;  // of the objective (n under ExpAtLeast, m under ExpAtLeastWhenChosen)
};

std::string toString(const LargeCase& c) {
  const std::string k = std::to_string(c.c);
  const std::string direction = c.maximize ? "maximize " : "minimize ";
  switch (c.shape) {
    case LargeShape::Exp: return direction + "exp(" + k + " * n), n in [-2, 3]";
    case LargeShape::PowerOfTen: return direction + "pow(10, " + k + " * n), n in [-2, 3]";
    case LargeShape::ExpAtLeast: return direction + "n subject to exp(" + k + " * n) >= 1e40, n in [-2, 3]";
    case LargeShape::ExpAtLeastWhenChosen:
      return direction + "m subject to exp(" + k + " * n) >= 1e40 * m, n in [-2, 3], m in [0, 1]";
  }
  return "";
}

std::vector<LargeCase> largeCases() {
  std::vector<LargeCase> all;
  for (const bool maximize : {false, true}) {
    for (const int c : {20, 30, 36, 40, 60, 100}) all.push_back({LargeShape::Exp, c, maximize});
    for (const int c : {6, 11, 12, 20, 25, 40}) all.push_back({LargeShape::PowerOfTen, c, maximize});
    for (const int c : {36, 50, 100}) all.push_back({LargeShape::ExpAtLeast, c, maximize});
    for (const int c : {36, 50}) all.push_back({LargeShape::ExpAtLeastWhenChosen, c, maximize});
  }
  return all;
}

double largeValue(const LargeCase& c, int n, int m) {
  switch (c.shape) {
    case LargeShape::Exp: return std::exp(static_cast<double>(c.c * n));
    case LargeShape::PowerOfTen: return std::pow(10.0, static_cast<double>(c.c * n));
    case LargeShape::ExpAtLeast: return n;
    case LargeShape::ExpAtLeastWhenChosen: return m;
  }
  return 0;
}

bool largeFeasible(const LargeCase& c, int n, int m) {
  const double e = std::exp(static_cast<double>(c.c * n));
  if (c.shape == LargeShape::ExpAtLeast) return e >= 1e40;
  if (c.shape == LargeShape::ExpAtLeastWhenChosen) return e >= 1e40 * m;
  return true;
}

double largeOptimum(const LargeCase& c) {
  double best = c.maximize ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  for (int n = -2; n <= 3; ++n) {
    for (int m = 0; m <= (c.shape == LargeShape::ExpAtLeastWhenChosen ? 1 : 0); ++m) {
      if (!largeFeasible(c, n, m)) continue;
      best = c.maximize ? std::max(best, largeValue(c, n, m)) : std::min(best, largeValue(c, n, m));
    }
  }
  return best;
}

std::unique_ptr<soundness::ModelRecord> writeLargeModel(VnOptimizer* o, const LargeCase& c) {
  auto m = std::make_unique<soundness::TableModel>(o);
  const int n = m->integer(-2, 3);
  const int chosen = c.shape == LargeShape::ExpAtLeastWhenChosen ? m->integer(0, 1) : -1;
  const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c.c), n);
  const int exp = vn_create_expression_1(o, VN_OPERATOR_EXP, scaled);
  const std::string k = std::to_string(c.c);
  switch (c.shape) {
    case LargeShape::Exp: m->objective(exp, false, c.maximize, "exp(prod(" + k + ", x0))"); break;
    case LargeShape::PowerOfTen:
      m->objective(vn_create_expression_2(o, VN_OPERATOR_POW, vn_create_int_constant(o, 10), scaled), false,
                   c.maximize, "pow(10, prod(" + k + ", x0))");
      break;
    case LargeShape::ExpAtLeast:
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_GEQ, exp, vn_create_double_constant(o, 1e40)),
                   "exp(prod(" + k + ", x0)) >= 1e40");
      m->objective(n, true, c.maximize, "x0");
      break;
    case LargeShape::ExpAtLeastWhenChosen:
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_GEQ, exp,
                                          vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, 1e40),
                                                                 chosen)),
                   "exp(prod(" + k + ", x0)) >= prod(1e40, x1)");
      m->objective(chosen, true, c.maximize, "x1");
      break;
  }
  return m;
}

struct SolveMode {
  const char* label;
  bool minlpAlone;
  bool localSearch;
};

void PrintTo(const SolveMode& m, std::ostream* os) { *os << m.label; }

// A bound past the optimum (by more than the oracle's own slack of 1e-9
// relative for a double objective) or an OPTIMAL status off its gap limit.
std::vector<std::string> optimumFailures(double optimum, bool maximize, bool integral,
                                         const soundness::Outcome& outcome) {
  std::vector<std::string> failures;
  const auto text = [](long double v) { return soundness::numberText(static_cast<double>(v)); };
  const long double slack = 1e-9L * std::max(1.0L, std::fabs(static_cast<long double>(optimum)));
  if (outcome.optimum.size() != 1 || std::fabs(outcome.optimum[0] - optimum) > slack) {
    failures.push_back("the brute force misses the optimum " + text(optimum));
    return failures;
  }
  if (outcome.returned.size() != 1 || outcome.bounds.size() != 1) {
    failures.push_back("no objective read back");
    return failures;
  }
  if (outcome.solveStatus != VN_SOLUTION_STATUS_FEASIBLE && outcome.solveStatus != VN_SOLUTION_STATUS_OPTIMAL) {
    failures.push_back("status " + std::to_string(outcome.solveStatus) + " on a feasible model");
  }
  const long double gap = integral ? 0.0L : 1e-4L * std::max(1.0L, std::fabs(static_cast<long double>(optimum)));
  if (outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL &&
      (maximize ? outcome.returned[0] < optimum - gap : outcome.returned[0] > optimum + gap)) {
    failures.push_back("OPTIMAL at " + text(outcome.returned[0]) + " where the optimum is " + text(optimum));
  }
  const long double bound = outcome.bounds[0];
  const long double boundSlack = integral ? 0.0L : slack;
  if (maximize ? bound < optimum - boundSlack : bound > optimum + boundSlack) {
    failures.push_back("the bound " + text(bound) + " cuts off the optimum " + text(optimum));
  }
  return failures;
}

// Expects no failure of the solve's own checks nor of optimumFailures,
// printing the case, the mode, the optimum and the solve's outcome.
void expectSound(const std::string& caseText, const std::string& mode, double optimum, bool maximize, bool integral,
                 const soundness::Outcome& outcome) {
  std::vector<std::string> failures = outcome.failures;
  for (const std::string& f : optimumFailures(optimum, maximize, integral, outcome)) failures.push_back(f);
  std::string text;
  for (const std::string& f : failures) text += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << caseText << " (" << mode << "), optimum " << soundness::numberText(optimum)
                                << ":\n"
                                << outcome.text << text;
}

class RoundedCompositeSoundnessTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolveMode> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }

  soundness::Settings settings() const {
    soundness::Settings s;
    s.folder = folder_.string();
    s.nbThreads = 1;
    s.iterationLimit = 300;
    s.minlpAlone = GetParam().minlpAlone;
    s.localSearch = GetParam().localSearch;
    s.timeLimit = 10;  // a guard only: each solve of these models ends well before
    return s;
  }

  // Checks every case's claims; with the mixed-integer engine alone, every
  // case whose operand stays where the doubles resolve the rounding
  // tolerance (below 2e9, or `provenBelow`) is proven OPTIMAL: its
  // relaxation holds the model's integer alone at the ends of the
  // operand's range.
  void checkTable(const std::vector<CompositeCase>& table, double provenBelow = 2e9) {
    const soundness::Settings s = settings();
    int resolved = 0;
    int optimal = 0;
    for (const CompositeCase& c : table) {
      const soundness::Outcome outcome =
          soundness::SoundnessCheck([&](VnOptimizer* o) { return writeModel(o, c); }, s).run();
      const double optimum = trueOptimum(c);
      if (std::max(c.shift, c.offset) < provenBelow) {
        ++resolved;
        optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
        if (GetParam().minlpAlone && outcome.solveStatus != VN_SOLUTION_STATUS_OPTIMAL) {
          ADD_FAILURE() << toString(c) << ": the engine alone ends with status " << outcome.solveStatus;
        }
      }
      const bool integral = c.outer == Outer::None && c.shift == 0;
      expectSound(toString(c), GetParam().label, optimum, c.maximize, integral, outcome);
    }
    if (GetParam().minlpAlone) {
      EXPECT_EQ(optimal, resolved);
    }
    expectNoError();
  }
};

TEST_P(RoundedCompositeSoundnessTest, EveryClaimOnARoundedNonsmoothOperandHoldsAgainstTheTrueOptimum) {
  checkTable(cases());
}

TEST_P(RoundedCompositeSoundnessTest, EveryClaimOnARoundedOperandFarFromZeroHoldsAgainstTheTrueOptimum) {
  checkTable(farCases());
}

// ceil(dist(10000, x)) is 10001 at every x < 0: no reduction may take the
// rows' large constants for a licence to leave out the integer above. At
// 1e9 the rows' hair (two epsilons of the magnitude) is half the tolerance:
// the relaxation's point at the edge of the band may round to the integer
// below, and the engine may end with its bound unproven there.
TEST_P(RoundedCompositeSoundnessTest, EveryClaimOnARoundedOperandWithAFarConstantHoldsAgainstTheTrueOptimum) {
  checkTable(offsetCases(), 1e9);
}

// A value past the relaxation's largest (1e32) is a feasible value all the
// same: no bound passes it, no status claims an optimum short of it.
TEST_P(RoundedCompositeSoundnessTest, EveryClaimOnValuesPastTheRelaxationsLargestHoldsAgainstTheTrueOptimum) {
  const soundness::Settings s = settings();
  for (const LargeCase& c : largeCases()) {
    const soundness::Outcome outcome =
        soundness::SoundnessCheck([&](VnOptimizer* o) { return writeLargeModel(o, c); }, s).run();
    const double optimum = largeOptimum(c);
    const bool integral = c.shape == LargeShape::ExpAtLeast || c.shape == LargeShape::ExpAtLeastWhenChosen;
    expectSound(toString(c), GetParam().label, optimum, c.maximize, integral, outcome);
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundedCompositeSoundnessTest,
                         ::testing::Values(SolveMode{"minlpAlone", true, false}, SolveMode{"withoutLocalSearch", false, false},
                                           SolveMode{"defaults", false, true}),
                         [](const ::testing::TestParamInfo<SolveMode>& info) { return std::string(info.param.label); });

}  // namespace rounded_composite_soundness_test
}  // namespace vorlan::test
