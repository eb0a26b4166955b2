// Two tables of tiny models for the soundness oracle (SoundnessOracle.h),
// each written through the C interface and brute-forced by SoundnessCheck:
//
//  - the rounding table: ceil, floor and round of iif(b, c, 4), of
//    iif(b, c, -4), of x * c and of x * c + b * c, with x an integer in
//    [-3, 3], b a boolean and c a constant near an integer or a half
//    (+-1e-7, 5e-7, 1 +- 1e-7, 0.5 +- 1e-7, -0.5 + 1e-7, 2.9999999, 1e-3,
//    0.25, 0.999), minimised and maximised. The model's rounding tolerance
//    (1e-6) decides these values, so every relaxation of the rounding must
//    take it too;
//  - the mixed-operand table: cmp(op(n, x), k) as the only constraint, for
//    op in min, max, sum, sub, prod, dist, iif(b, n, x) and abs(n - x), cmp
//    in ==, <= and >=, k in {0, 1}, n an integer in [-2, 3], x a float in
//    [-2, 1.5] and b a boolean, with n or x minimised or maximised;
//  - the float-row table: linear comparisons of floats whose optimum the
//    model's tolerance (2e-6 relative to max(1, s, |a|, |b|), s the scale of
//    the sums' constants) moves past the exact row: x + 2y under x + y <= 3,
//    y under 3y <= 1 and 3y == 1, x under x + 1000 <= 1001.5 and
//    x + 2 - 0.5 <= 3, x + y under x + y >= 2, x under x == 2y. Each case
//    knows that tolerant optimum, worked out by hand (floatRowOptimum): no
//    bound may lie inside it.
//
// A float decision enumerates a grid of 1/32 over its domain, its two
// bounds and the table's special points inside it (0, +-k, +-k/2, +-k/3:
// the points where an operator of n and x meets k), so that the
// bound checks of a float objective meet points on the domain bounds.
// The tables are tables of cases: roundingCases(), mixedOperandCases() and
// floatRowCases() list every model once, and the same case writes the same model into any
// optimizer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

// A float decision's points: every multiple of 1/32 in [lo, hi], both
// bounds and the special points inside, ascending and without repeats.
inline std::vector<double> fineGrid(double lo, double hi, const std::vector<double>& special) {
  std::vector<double> points;
  for (double v = std::ceil(lo * 32) / 32; v <= hi; v += 1.0 / 32) points.push_back(v);
  points.push_back(lo);
  points.push_back(hi);
  for (const double v : special) {
    if (v >= lo && v <= hi) points.push_back(v);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// A model written by hand into an optimizer: decisions, one optional
// constraint and one objective, with its text.
class TableModel : public ModelRecord {
public:
  explicit TableModel(VnOptimizer* o) : o_(o) {}

  int boolean() {
    const int e = vn_create_expression(o_, VN_OPERATOR_BOOL);
    add({e, Kind::Bool, {0, 1}}, "bool()");
    return e;
  }
  int integer(int lo, int hi) {
    const int e = vn_create_expression_2(o_, VN_OPERATOR_INT, vn_create_int_constant(o_, lo),
                                         vn_create_int_constant(o_, hi));
    Decision d{e, Kind::Int, {}};
    for (int v = lo; v <= hi; ++v) d.points.push_back(v);
    add(d, "int(" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
    return e;
  }
  int real(double lo, double hi, const std::vector<double>& special) {
    const int e = vn_create_expression_2(o_, VN_OPERATOR_FLOAT, vn_create_double_constant(o_, lo),
                                         vn_create_double_constant(o_, hi));
    add({e, Kind::Double, fineGrid(lo, hi, special)},
        "float(" + numberText(lo) + ", " + numberText(hi) + ")  grid of 1/32");
    hasFloats_ = true;
    return e;
  }
  void constrain(int e, const std::string& text) {
    vn_add_constraint(o_, e);
    constraints_.push_back(e);
    text_ << "constraint " << text << "\n";
  }
  void objective(int e, bool integral, bool maximize, const std::string& text) {
    vn_add_objective(o_, e, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    objectives_.push_back({e, maximize, integral});
    text_ << (maximize ? "maximize " : "minimize ") << text << "\n";
  }
private:
  void add(const Decision& d, const std::string& what) {
    const std::string name = "x" + std::to_string(decisions_.size());
    decisions_.push_back(d);
    names_.push_back(name);
    text_ << name << " = " << what << "\n";
  }

  VnOptimizer* o_;
};

// --- The rounding table ---

enum class RoundedShape { IifPlusFour, IifMinusFour, Scaled, ScaledPlusBoolean };

struct RoundingCase {
  int op;  // VN_OPERATOR_CEIL, VN_OPERATOR_FLOOR or VN_OPERATOR_ROUND
  RoundedShape shape;
  double c;
  bool maximize;
};

inline const char* roundingName(int op) {
  return op == VN_OPERATOR_CEIL ? "ceil" : op == VN_OPERATOR_FLOOR ? "floor" : "round";
}

inline std::string toString(const RoundingCase& c) {
  static const char* const kShapes[] = {"iif(b, c, 4)", "iif(b, c, -4)", "x * c", "x * c + b * c"};
  return std::string(c.maximize ? "maximize " : "minimize ") + roundingName(c.op) + "(" +
         kShapes[static_cast<int>(c.shape)] + ") with c = " + numberText(c.c);
}

inline std::vector<RoundingCase> roundingCases() {
  static constexpr double kConstants[] = {1e-7,  -1e-7, 5e-7,  1 + 1e-7, 1 - 1e-7, 0.5 + 1e-7, 0.5 - 1e-7,
                                          -0.5 + 1e-7, 2.9999999, 1e-3, 0.25, 0.999};
  std::vector<RoundingCase> cases;
  for (const int op : {VN_OPERATOR_CEIL, VN_OPERATOR_FLOOR, VN_OPERATOR_ROUND}) {
    for (const RoundedShape shape : {RoundedShape::IifPlusFour, RoundedShape::IifMinusFour, RoundedShape::Scaled,
                                     RoundedShape::ScaledPlusBoolean}) {
      for (const double c : kConstants) {
        for (const bool maximize : {false, true}) cases.push_back({op, shape, c, maximize});
      }
    }
  }
  return cases;
}

inline std::unique_ptr<ModelRecord> writeRoundingModel(VnOptimizer* o, const RoundingCase& c) {
  auto m = std::make_unique<TableModel>(o);
  const int constant = vn_create_double_constant(o, c.c);
  int operand = -1;
  std::string text;
  switch (c.shape) {
    case RoundedShape::IifPlusFour:
    case RoundedShape::IifMinusFour: {
      const int b = m->boolean();
      const double other = c.shape == RoundedShape::IifPlusFour ? 4.0 : -4.0;
      operand = vn_create_expression_3(o, VN_OPERATOR_IF, b, constant, vn_create_double_constant(o, other));
      text = "iif(x0, " + numberText(c.c) + ", " + numberText(other) + ".0)";
      break;
    }
    case RoundedShape::Scaled: {
      const int x = m->integer(-3, 3);
      operand = vn_create_expression_2(o, VN_OPERATOR_PROD, x, constant);
      text = "prod(x0, " + numberText(c.c) + ")";
      break;
    }
    case RoundedShape::ScaledPlusBoolean: {
      const int x = m->integer(-3, 3);
      const int b = m->boolean();
      operand = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_PROD, x, constant),
                                       vn_create_expression_2(o, VN_OPERATOR_PROD, b, constant));
      text = "sum(prod(x0, " + numberText(c.c) + "), prod(x1, " + numberText(c.c) + "))";
      break;
    }
  }
  const int rounded = vn_create_expression_1(o, c.op, operand);
  m->objective(rounded, true, c.maximize, std::string(roundingName(c.op)) + "(" + text + ")");
  return m;
}

// --- The mixed-operand table ---

enum class MixedOp { Min, Max, Sum, Sub, Prod, Dist, Iif, AbsOfDifference };

struct MixedOperandCase {
  MixedOp op;
  int comparison;  // VN_OPERATOR_EQ, VN_OPERATOR_LEQ or VN_OPERATOR_GEQ
  int k;
  bool objectiveOnN;  // else on x
  bool maximize;
};

inline std::string toString(const MixedOperandCase& c) {
  static const char* const kOps[] = {"min(n, x)", "max(n, x)", "sum(n, x)", "sub(n, x)",
                                     "prod(n, x)", "dist(n, x)", "iif(b, n, x)", "abs(sub(n, x))"};
  const char* cmp = c.comparison == VN_OPERATOR_EQ ? " == " : c.comparison == VN_OPERATOR_LEQ ? " <= " : " >= ";
  return std::string(kOps[static_cast<int>(c.op)]) + cmp + std::to_string(c.k) + ", " +
         (c.maximize ? "maximize " : "minimize ") + (c.objectiveOnN ? "n" : "x");
}

inline std::vector<MixedOperandCase> mixedOperandCases() {
  std::vector<MixedOperandCase> cases;
  for (const MixedOp op : {MixedOp::Min, MixedOp::Max, MixedOp::Sum, MixedOp::Sub, MixedOp::Prod, MixedOp::Dist,
                           MixedOp::Iif, MixedOp::AbsOfDifference}) {
    for (const int comparison : {VN_OPERATOR_EQ, VN_OPERATOR_LEQ, VN_OPERATOR_GEQ}) {
      for (const int k : {0, 1}) {
        for (const bool onN : {true, false}) {
          for (const bool maximize : {false, true}) cases.push_back({op, comparison, k, onN, maximize});
        }
      }
    }
  }
  return cases;
}

inline std::unique_ptr<ModelRecord> writeMixedOperandModel(VnOptimizer* o, const MixedOperandCase& c) {
  auto m = std::make_unique<TableModel>(o);
  const int n = m->integer(-2, 3);
  // k / n for the products: x = 1/3 meets prod(3, x) == 1 off the grid.
  const double k = c.k;
  const int x = m->real(-2, 1.5, {0.0, k, -k, k / 2, -k / 2, k / 3, -k / 3});
  int value = -1;
  std::string text;
  switch (c.op) {
    case MixedOp::Min: value = vn_create_expression_2(o, VN_OPERATOR_MIN, n, x); text = "min(x0, x1)"; break;
    case MixedOp::Max: value = vn_create_expression_2(o, VN_OPERATOR_MAX, n, x); text = "max(x0, x1)"; break;
    case MixedOp::Sum: value = vn_create_expression_2(o, VN_OPERATOR_SUM, n, x); text = "sum(x0, x1)"; break;
    case MixedOp::Sub: value = vn_create_expression_2(o, VN_OPERATOR_SUB, n, x); text = "sub(x0, x1)"; break;
    case MixedOp::Prod: value = vn_create_expression_2(o, VN_OPERATOR_PROD, n, x); text = "prod(x0, x1)"; break;
    case MixedOp::Dist: value = vn_create_expression_2(o, VN_OPERATOR_DIST, n, x); text = "dist(x0, x1)"; break;
    case MixedOp::Iif: {
      const int b = m->boolean();
      value = vn_create_expression_3(o, VN_OPERATOR_IF, b, n, x);
      text = "iif(x2, x0, x1)";
      break;
    }
    case MixedOp::AbsOfDifference:
      value = vn_create_expression_1(o, VN_OPERATOR_ABS, vn_create_expression_2(o, VN_OPERATOR_SUB, n, x));
      text = "abs(sub(x0, x1))";
      break;
  }
  const char* cmp = c.comparison == VN_OPERATOR_EQ ? " == " : c.comparison == VN_OPERATOR_LEQ ? " <= " : " >= ";
  m->constrain(vn_create_expression_2(o, c.comparison, value, vn_create_int_constant(o, c.k)),
               text + cmp + std::to_string(c.k));
  m->objective(c.objectiveOnN ? n : x, c.objectiveOnN, c.maximize, c.objectiveOnN ? "x0" : "x1");
  return m;
}

// --- The float-row table ---

enum class FloatRowShape {
  SumOfTwoAtMostThree,     // maximize x + 2y, x + y <= 3
  ThirdAtMostOne,          // maximize y, 3y <= 1
  ThirdEqualOneUp,         // maximize y, 3y == 1
  ThirdEqualOneDown,       // minimize y, 3y == 1
  OffsetThousand,          // maximize x, x + 1000 <= 1001.5
  OffsetTwoAndHalf,        // maximize x, x + 2 - 0.5 <= 3
  SumAtLeastTwo,           // minimize x + y, x + y >= 2
  TwiceAVariable,          // maximize x, x == 2y
};

struct FloatRowCase {
  FloatRowShape shape;
};

inline std::string toString(const FloatRowCase& c) {
  static const char* const kShapes[] = {
      "maximize x + 2y s.t. x + y <= 3",    "maximize y s.t. 3y <= 1",
      "maximize y s.t. 3y == 1",            "minimize y s.t. 3y == 1",
      "maximize x s.t. x + 1000 <= 1001.5", "maximize x s.t. x + 2 - 0.5 <= 3",
      "minimize x + y s.t. x + y >= 2",     "maximize x s.t. x == 2y",
  };
  return kShapes[static_cast<int>(c.shape)];
}

inline std::vector<FloatRowCase> floatRowCases() {
  std::vector<FloatRowCase> cases;
  for (int k = 0; k <= static_cast<int>(FloatRowShape::TwiceAVariable); ++k) {
    cases.push_back({static_cast<FloatRowShape>(k)});
  }
  return cases;
}

// The exact optimum of a case and the supremum of its objective over the
// points the model accepts. A side a that grows past b is accepted up to
// a = b / (1 - 2e-6) (the window grows with |a|), one that falls below b
// down to b - 2e-6 max(1, s, |b|).
struct FloatRowOptimum {
  double exact;
  double tolerant;
};

inline FloatRowOptimum floatRowOptimum(const FloatRowCase& c) {
  constexpr double kRise = 1.0 / (1.0 - 2e-6);
  switch (c.shape) {
    case FloatRowShape::SumOfTwoAtMostThree: return {6.0, 2.0 * 3.0 * kRise};
    case FloatRowShape::ThirdAtMostOne:
    case FloatRowShape::ThirdEqualOneUp: return {1.0 / 3.0, kRise / 3.0};
    case FloatRowShape::ThirdEqualOneDown: return {1.0 / 3.0, (1.0 - 2e-6) / 3.0};
    case FloatRowShape::OffsetThousand: return {1.5, 1001.5 * kRise - 1000.0};
    case FloatRowShape::OffsetTwoAndHalf: return {1.5, 3.0 * kRise - 1.5};
    case FloatRowShape::SumAtLeastTwo: return {2.0, 2.0 - 4e-6};
    case FloatRowShape::TwiceAVariable: return {2.0, 2.0 * kRise};
  }
  return {0.0, 0.0};
}

inline bool maximizes(const FloatRowCase& c) {
  return c.shape != FloatRowShape::ThirdEqualOneDown && c.shape != FloatRowShape::SumAtLeastTwo;
}

inline std::unique_ptr<ModelRecord> writeFloatRowModel(VnOptimizer* o, const FloatRowCase& c) {
  auto m = std::make_unique<TableModel>(o);
  const auto constant = [o](double v) { return vn_create_double_constant(o, v); };
  const auto sum2 = [o](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_SUM, a, b); };
  const auto prod = [o](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_PROD, a, b); };
  const bool maximize = maximizes(c);
  switch (c.shape) {
    case FloatRowShape::SumOfTwoAtMostThree: {
      const int x = m->real(0, 10, {0.0, 3.0});
      const int y = m->real(0, 10, {0.0, 3.0});
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_LEQ, sum2(x, y), constant(3)), "sum(x0, x1) <= 3.0");
      m->objective(sum2(x, prod(y, constant(2))), false, maximize, "sum(x0, prod(x1, 2.0))");
      break;
    }
    case FloatRowShape::ThirdAtMostOne:
    case FloatRowShape::ThirdEqualOneUp:
    case FloatRowShape::ThirdEqualOneDown: {
      const int y = m->real(0, 1, {1.0 / 3.0});
      const int op = c.shape == FloatRowShape::ThirdAtMostOne ? VN_OPERATOR_LEQ : VN_OPERATOR_EQ;
      m->constrain(vn_create_expression_2(o, op, prod(y, constant(3)), constant(1)),
                   std::string("prod(x0, 3.0)") + (op == VN_OPERATOR_LEQ ? " <= " : " == ") + "1.0");
      m->objective(y, false, maximize, "x0");
      break;
    }
    case FloatRowShape::OffsetThousand: {
      const int x = m->real(0, 10, {1.5});
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_LEQ, sum2(x, constant(1000)), constant(1001.5)),
                   "sum(x0, 1000.0) <= 1001.5");
      m->objective(x, false, maximize, "x0");
      break;
    }
    case FloatRowShape::OffsetTwoAndHalf: {
      const int x = m->real(0, 10, {1.5});
      const int shifted = vn_create_expression_3(o, VN_OPERATOR_SUM, x, constant(2), constant(-0.5));
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_LEQ, shifted, constant(3)), "sum(x0, 2.0, -0.5) <= 3.0");
      m->objective(x, false, maximize, "x0");
      break;
    }
    case FloatRowShape::SumAtLeastTwo: {
      const int x = m->real(0, 10, {0.0, 2.0});
      const int y = m->real(0, 10, {0.0, 2.0});
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_GEQ, sum2(x, y), constant(2)), "sum(x0, x1) >= 2.0");
      m->objective(sum2(x, y), false, maximize, "sum(x0, x1)");
      break;
    }
    case FloatRowShape::TwiceAVariable: {
      const int x = m->real(0, 5, {2.0});
      const int y = m->real(0, 1, {1.0});
      m->constrain(vn_create_expression_2(o, VN_OPERATOR_EQ, x, prod(y, constant(2))), "x0 == prod(x1, 2.0)");
      m->objective(x, false, maximize, "x0");
      break;
    }
  }
  return m;
}

}  // namespace vorlan::test::soundness
