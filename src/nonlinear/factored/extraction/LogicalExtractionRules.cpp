// Extraction rules of the comparison, logical, rounding, remainder,
// piecewise and array-read operators.
//
// Booleans are binary model variables. A comparison used as a constraint
// becomes one row, which between floats reaches out by the model's
// tolerance window (an equality through a slack bounded by it), and by the
// rounding of the model's reading of the row where that passes the window,
// so that every point the model accepts keeps it; logical operators over binaries become the usual linear
// rows (And: b <= x_i and sum x_i - b <= n - 1; Or: x_i <= b <= sum x_i;
// Xor: sum x_i = b + 2k), and Or over binaries that a kept partition row
// already constrains reuses that row instead. Rounding of an integer is the
// integer itself, a remainder by a constant of a dividend of known sign is
// r = A - qB with 0 <= |r| < |B|, and a read of a constant array at a
// constant index is the element. Operators of constant operands fold; an
// undefined folded value (a remainder by 0, an index out of range) marks
// the graph invalid.
//
// A comparison used as a value is a binary tied to its argument by a
// comparison relation; the same indicators select array elements read at a
// variable index ([x == i], once per variable and value) and the segments of
// a linearised piecewise function. Rounding of a float is an integer y
// held by two rows within the rounding tolerance's band around x; If of a variable branch and a
// remainder of unknown sign or by a variable use product and absolute-value
// relations; a piecewise function of a variable is a piecewise relation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"

namespace vorlan {

// File-local helpers, in a named namespace so that unity batches keep
// the two rule files apart.
namespace logical_rules {

using T = DffNodeType;
using Expr = QuadraticExpression;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A constant difference this close to 0 (relative to max(1, |k|)) makes a
// comparison hold.
constexpr double kComparisonSlack = 2e-6;
// The rounding tolerance of the model's floor, ceil and round (of constants
// and of variables alike).
constexpr double kRoundingSlack = 1e-6;
// Relative widening of the rounding rows for the double sum x + tolerance.
constexpr double kRoundingHair = 1e-12;
// Bounds of the quotient of a remainder.
constexpr double kQuotientBound = 1e15;
// Cells of a multi-dimensional array enumerated at most.
constexpr std::uint64_t kMaxArrayCells = 1000000;
// Terms of candidate partition rows compared before the search gives up.
constexpr std::uint64_t kPartitionSearchBudget = 1000000;

Expr& expressionOf(ModelExtractor& ex, std::uint64_t node) { return ex.expressions[node]; }
std::uint64_t operandNode(const ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.dff->operand(node, k);
}
Expr& operandExpression(ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.expressions[operandNode(ex, node, k)];
}
bool isConstraintNode(const ModelExtractor& ex, std::uint64_t node) { return ex.dff->isConstraint[node]; }
bool isConstant(const Expr& e) { return e.termCount() == 0; }
// The variable of an expression that is exactly one variable or a*x.
std::uint64_t variableOf(const Expr& e) { return e.linearTerms[0].variable; }

void setConstant(Expr& e, double c) {
  e.clear();
  e.constant = c;
}

// v = 1 - e in place.
void negate(Expr& e) {
  e.scaleAffine(-1.0);
  e.scaleQuadraticTerms(-1.0);
  e.constant += 1.0;
}

// The row e - 1 = 0 of a node that must hold.
void requireTrue(ModelExtractor& ex, const Expr& e) {
  Expr row = e;
  row.constant -= 1.0;
  ex.addEquality(row);
}

void makeBinary(ModelExtractor& ex, std::uint64_t v) {
  FactoredDomain& domain = ex.model->domain;
  domain.integer[v] = true;
  domain.restrictBounds(v, 0.0, 1.0);
}

// --- Comparisons ---

// D = E_0 - E_1 (E_1 - E_0 for Geq and Gt), so that every comparison reads
// D op 0 with op one of =, !=, <=, <.
void buildDifference(ModelExtractor& ex, std::uint64_t node) {
  const int type = ex.dff->nodeType(node);
  const bool reversed = type == dffCode(T::Geq) || type == dffCode(T::Gt);
  Expr& d = expressionOf(ex, node);
  d = operandExpression(ex, node, reversed ? 1 : 0);
  d.mergeScaled(-1.0, operandExpression(ex, node, reversed ? 0 : 1));
  if (ex.dff->isIntegerNode(operandNode(ex, node, 0)) && ex.dff->isIntegerNode(operandNode(ex, node, 1))) {
    ex.settleIntegerSum({{1.0, operandNode(ex, node, reversed ? 1 : 0)}, {-1.0, operandNode(ex, node, reversed ? 0 : 1)}},
                        0.0, d);
  }
  d.removeZeroLinearTerms();
  d.quadraticTerms.erase(std::remove_if(d.quadraticTerms.begin(), d.quadraticTerms.end(),
                                        [](const Expr::QuadraticTerm& q) { return q.coefficient == 0.0; }),
                         d.quadraticTerms.end());
}

bool nearZero(double k) { return std::abs(k) / std::max(1.0, std::abs(k)) <= kComparisonSlack; }

// --- Binary lattices ---
//
// A comparison between sums of integers weighted by binary fractions (1.5,
// 0.25, ...) compares values that lie on a lattice 2^-p Z: such a sum is
// below a threshold by 2^-p at least, never by a tolerance. Scaled by 2^p
// (exactly, in doubles) the difference of its sides is an integer at every
// point, and the comparison is decided as one between integers: its false
// side starts one integer past the threshold. As a continuous argument the
// two sides of its relation would meet within the comparison tolerance
// (2e-6), a gap that a binary inside the MIP library's integrality tolerance
// crosses through a big-M row, so that the library proves a node infeasible
// at a point it counted as integral.

constexpr int kMaxLatticeShift = 30;
constexpr std::int8_t kNoLattice = -1;
constexpr std::int8_t kLatticeUnknown = -2;
// Operand chains deeper than this are not analysed (no lattice known).
constexpr int kMaxLatticeDepth = 64;

// The smallest p in [0, kMaxLatticeShift] with 2^p c an integer;
// kNoLattice for any other c (infinite, NaN, a decimal fraction).
int constantShift(double c) {
  if (!std::isfinite(c)) return kNoLattice;
  for (int p = 0; p <= kMaxLatticeShift; ++p) {
    const double scaled = std::ldexp(c, p);
    if (scaled == std::floor(scaled)) return p;
  }
  return kNoLattice;
}

// The shifts of a sum of shifts (the lattice of the sum of two lattice
// values is the finer one) and of a product (the exponents add).
int joinShifts(int a, int b) { return a < 0 || b < 0 ? kNoLattice : std::max(a, b); }
int multiplyShifts(int a, int b) { return a < 0 || b < 0 || a + b > kMaxLatticeShift ? kNoLattice : a + b; }

int latticeShift(ModelExtractor& ex, std::uint64_t node, int depth);

// The shift of c_i * operand i over the node's operands, joined with c_0
// (the last constant) when `withConstant`; an infinite c_0 of a min or max
// (no constant term) is skipped.
int weightedShift(ModelExtractor& ex, std::uint64_t node, int depth, bool weighted, bool withConstant) {
  const LightDff& g = *ex.dff;
  const std::uint64_t n = g.nbOperands(node);
  int shift = 0;
  if (withConstant && g.nbCoefs(node) > 0) {
    const double c0 = *g.lastCoef(node);
    if (std::isfinite(c0)) shift = constantShift(c0);
  }
  for (std::uint64_t k = 0; k < n && shift >= 0; ++k) {
    int term = latticeShift(ex, g.operand(node, k), depth + 1);
    if (weighted) term = multiplyShifts(term, constantShift(g.coef(node, k)));
    shift = joinShifts(shift, term);
  }
  return shift;
}

int computeLatticeShift(ModelExtractor& ex, std::uint64_t node, int depth) {
  const LightDff& g = *ex.dff;
  if (g.isIntegerNode(node)) return 0;
  switch (static_cast<T>(g.nodeType(node))) {
    case T::Cte: return constantShift(g.coef(node, 0));
    case T::Sum:
    case T::Min:
    case T::Max: return weightedShift(ex, node, depth, false, true);
    case T::SSum:
    case T::SMin:
    case T::SMax: return weightedShift(ex, node, depth, true, true);
    case T::Prod: {
      int shift = constantShift(g.coef(node, 0));
      for (std::uint64_t k = 0; k < g.nbOperands(node) && shift >= 0; ++k) {
        shift = multiplyShifts(shift, latticeShift(ex, g.operand(node, k), depth + 1));
      }
      return shift;
    }
    case T::Abs: return latticeShift(ex, g.firstOperand(node), depth + 1);
    case T::If:
      return joinShifts(latticeShift(ex, g.secondOperand(node), depth + 1),
                        latticeShift(ex, g.thirdOperand(node), depth + 1));
    default: return kNoLattice;
  }
}

// The exponent p of the lattice 2^-p Z that every value of `node` lies on
// (0 for an integer node), kNoLattice when none is known.
int latticeShift(ModelExtractor& ex, std::uint64_t node, int depth = 0) {
  std::vector<std::int8_t>& memo = ex.latticeShifts;
  if (memo.empty()) memo.assign(ex.dff->nbNodes, kLatticeUnknown);
  if (memo[node] != kLatticeUnknown) return memo[node];
  if (depth > kMaxLatticeDepth) return kNoLattice;
  const int shift = computeLatticeShift(ex, node, depth);
  memo[node] = static_cast<std::int8_t>(shift);
  return shift;
}

// The node under `node` that keeps it off every binary lattice: the
// deepest one on a path of such nodes whose operands all lie on one (a
// float decision, a quotient, a sum weighted by a decimal fraction).
std::uint64_t latticeBlocker(ModelExtractor& ex, std::uint64_t node, int depth = 0) {
  const LightDff& g = *ex.dff;
  if (depth > kMaxLatticeDepth) return node;
  std::vector<std::uint64_t> operands;
  switch (static_cast<T>(g.nodeType(node))) {
    case T::Sum:
    case T::Min:
    case T::Max:
    case T::SSum:
    case T::SMin:
    case T::SMax:
    case T::Prod:
      for (std::uint64_t k = 0; k < g.nbOperands(node); ++k) operands.push_back(g.operand(node, k));
      break;
    case T::Abs: operands.push_back(g.firstOperand(node)); break;
    case T::If:
      operands.push_back(g.secondOperand(node));
      operands.push_back(g.thirdOperand(node));
      break;
    default: return node;
  }
  for (const std::uint64_t o : operands) {
    if (latticeShift(ex, o) < 0) return latticeBlocker(ex, o, depth + 1);
  }
  return node;
}

// The verbose line of a comparison decided on a continuous argument.
void traceContinuousComparison(ModelExtractor& ex, std::uint64_t node, const std::string& why) {
  if (ex.model->traceLevel() < 2) return;
  ex.traceLine(2, "Comparison at node " + std::to_string(node) + " compared within its tolerance: " + why);
}

double operandMagnitude(ModelExtractor& ex, std::uint64_t node, std::uint64_t k);

// The comparison `node` between operands that are not both integer nodes,
// with both sides on a binary lattice 2^-p Z: its difference d scaled by 2^p
// in place, which makes it an integer at every point, and the bound B with
// |d| + 1 <= B returned. NaN (d unchanged) when no lattice is known, when
// the lattice's step is within twice the reach of the model's tolerant
// comparison (the model then accepts lattice points past the threshold) or
// when B would pass the integer bound limit of the factored model (where
// its integers are no longer exact).
double scaleToLatticeIntegers(ModelExtractor& ex, std::uint64_t node, Expr& d) {
  const std::uint64_t a = operandNode(ex, node, 0), b = operandNode(ex, node, 1);
  const int shift = joinShifts(latticeShift(ex, a), latticeShift(ex, b));
  if (shift < 0) {
    const std::uint64_t blocker = latticeBlocker(ex, latticeShift(ex, a) < 0 ? a : b);
    traceContinuousComparison(ex, node,
                              "node " + std::to_string(blocker) + " (" + nodeTypeName(ex.dff->nodeType(blocker)) +
                                  ") lies on no binary lattice");
    return kNaN;
  }
  const double left = operandMagnitude(ex, node, 0), right = operandMagnitude(ex, node, 1);
  const double reach = comparisonReach(std::max(comparisonScale(*ex.dff, a), comparisonScale(*ex.dff, b)), left, right);
  if (!(std::ldexp(1.0, -shift) > 2.0 * reach)) {
    traceContinuousComparison(ex, node, "its lattice step 2^-" + std::to_string(shift) + " is within the reach of the tolerance");
    return kNaN;
  }
  const double scale = std::ldexp(1.0, shift);
  const double bound = std::floor((left + right) * scale) + 1.0;
  if (!(bound <= FactoredModel::kIntegerBoundLimit)) {
    traceContinuousComparison(ex, node, "its values scaled to integers would pass 1e15");
    return kNaN;
  }
  d.scaleAffine(scale);
  d.scaleQuadraticTerms(scale);
  return bound;
}

// Comparison kinds of the relation b = (x op v).
constexpr std::uint16_t kAtLeast = 0;
constexpr std::uint16_t kAtMost = 1;
constexpr std::uint16_t kEqual = 2;

void setVariable(Expr& e, std::uint64_t v) {
  e.clear();
  e.addTerm(v, 1.0);
}

double comparisonMargin(ModelExtractor& ex, std::uint64_t node, const Expr& d);

// Whether the comparison of D = c x + k with 0 decides every integer x as
// the relation of x with -k / c does, which rounds a threshold within its
// band to the integer there. The model's band is read in the units of D,
// the relation's in those of x: for c = +-1 they agree; otherwise they
// agree where -k / c is an integer, or lies farther from every integer
// than both bands reach. A threshold within the bands of an integer goes
// through a variable for D, compared in its own units: 3.5 x != -3e-6
// holds at x = 0, where x != -8.6e-7 read within the relation's band does
// not. A float x is left to keepsTheModelsBand.
bool comparedAlikeAtThreshold(ModelExtractor& ex, std::uint64_t node, const Expr& e) {
  const double c = e.linearTerms[0].coefficient;
  if (std::fabs(c) == 1.0 || !ex.model->domain.integer[e.linearTerms[0].variable]) return true;
  const double v = -e.constant / c;
  if (!std::isfinite(v)) return false;
  const double r = std::nearbyint(v);
  if (v == r && c * r + e.constant == 0.0) return true;
  const double band = std::max(comparisonMargin(ex, node, e) / std::fabs(c), 2e-6 * std::max(1.0, std::fabs(v)));
  return std::fabs(v - r) > 2.0 * band;
}

// Operand k of `node` read at x = v, where it is a constant or affine in
// the float x alone: its value there and its slope in x (0 for a
// constant); `known` false for any other operand.
struct OperandAtThreshold {
  bool known = false;
  bool affine = false;  // a term in x, not a constant
  double value = 0.0;
  double slope = 0.0;
};

OperandAtThreshold operandAtThreshold(ModelExtractor& ex, std::uint64_t node, std::uint64_t k, std::uint64_t x,
                                      double v) {
  const Expr& o = operandExpression(ex, node, k);
  OperandAtThreshold r;
  if (!o.quadraticTerms.empty()) return r;
  if (o.linearTerms.empty()) {
    r.known = true;
    r.value = o.constant;
    return r;
  }
  if (o.linearTerms.size() != 1 || o.linearTerms[0].variable != x) return r;
  r.known = r.affine = true;
  r.slope = o.linearTerms[0].coefficient;
  r.value = r.slope * v + o.constant;
  return r;
}

// The least magnitude operand k of `node` takes where the comparison's
// difference, whose one variable is x, lies within `spread` of its
// threshold v in x: a constant operand's own; an operand affine in x alone,
// its value at v less what `spread` moves it; 0 (nothing known) otherwise.
double magnitudeAtThreshold(ModelExtractor& ex, std::uint64_t node, std::uint64_t k, std::uint64_t x, double v,
                            double spread) {
  const OperandAtThreshold o = operandAtThreshold(ex, node, k, x, v);
  if (!o.known) return 0.0;
  const double m = std::fabs(o.value) - std::fabs(o.slope) * spread;
  return std::isfinite(m) && m > 0.0 ? m : 0.0;
}

// The scale s of the model's tolerant comparison `node`: 1 for a strict
// one or !=, which the model compares without the sums' constants, else
// the largest constant of its operand sums; NaN when none is known.
double modelComparisonScale(ModelExtractor& ex, std::uint64_t node) {
  const T type = static_cast<T>(ex.dff->nodeType(node));
  if (type == T::Lt || type == T::Gt || type == T::Neq) return 1.0;
  return std::max(comparisonScale(*ex.dff, operandNode(ex, node, 0)), comparisonScale(*ex.dff, operandNode(ex, node, 1)));
}

// The largest magnitude operand k of `node` takes where the comparison's
// difference, whose one variable is x, lies within `spread` of its
// threshold v in x: a constant operand's own; an operand affine in x alone,
// its value at v plus what `spread` moves it; its largest over the box
// otherwise.
double largestMagnitudeAtThreshold(ModelExtractor& ex, std::uint64_t node, std::uint64_t k, std::uint64_t x, double v,
                                   double spread) {
  const OperandAtThreshold o = operandAtThreshold(ex, node, k, x, v);
  if (o.affine) {
    const double m = std::fabs(o.value) + std::fabs(o.slope) * spread;
    if (std::isfinite(m)) return m;
  }
  return operandMagnitude(ex, node, k);
}

// The least magnitude operand k of `node` keeps over the box: the distance
// of its range from 0.
double leastMagnitudeOverBox(ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  const std::uint64_t o = operandNode(ex, node, k);
  const double lo = ex.dff->lower[o];
  const double hi = ex.dff->upper[o];
  if (lo > 0.0) return lo;
  if (hi < 0.0) return -hi;
  return 0.0;
}

// The sign with which the expression `side` enters e: +1 when e = side +
// k, -1 when e = -side + k, 0 when neither reads so (by its first term).
int signOfSide(const Expr& e, const Expr& side) {
  if (side.linearTerms.empty()) return 0;
  const Expr::LinearTerm& t = side.linearTerms[0];
  for (const Expr::LinearTerm& u : e.linearTerms) {
    if (u.variable != t.variable) continue;
    if (u.coefficient == t.coefficient) return 1;
    if (u.coefficient == -t.coefficient) return -1;
    return 0;
  }
  return 0;
}

// The model reads a float comparison a op b within its window 2e-6 max(1,
// s, |a|, |b|) of the difference D = a - b. Where D is near 0, |a| and |b|
// lie within the window of each other, so the window's factor max(1, s,
// |a|, |b|) ranges over [least, most]: least from the magnitudes the
// operands keep there, most from their largest ones (neither passes its
// own, and the larger lies within the window of the smaller), +infinity
// when both are unbounded.
struct ModelWindowFactors {
  double least = 1.0;
  double most = 1.0;
  bool known = false;  // false: the scale is unknown, nothing is matched
};

ModelWindowFactors modelWindowFactors(ModelExtractor& ex, std::uint64_t node, const Expr& e, std::uint16_t kind) {
  ModelWindowFactors f;
  const double s = modelComparisonScale(ex, node);
  if (!(s >= 1.0)) return f;
  double m = std::max(leastMagnitudeOverBox(ex, node, 0), leastMagnitudeOverBox(ex, node, 1));
  const double left = operandMagnitude(ex, node, 0), right = operandMagnitude(ex, node, 1);
  // Neither side passes its own largest magnitude, and the larger lies
  // within the window of the smaller one.
  const double widest = std::max(left, right);
  double big = std::min(left, right);
  if (e.quadraticTerms.empty() && e.linearTerms.size() == 1) {
    const std::uint64_t x = e.linearTerms[0].variable;
    const double v = -e.constant / e.linearTerms[0].coefficient;
    if (std::isfinite(v)) {
      constexpr double kRelationTolerance = 1e-6;
      const double spread = toleranceGap(v, kRelationTolerance);
      m = std::max({m, magnitudeAtThreshold(ex, node, 0, x, v, spread), magnitudeAtThreshold(ex, node, 1, x, v, spread)});
      big = std::min({big, largestMagnitudeAtThreshold(ex, node, 0, x, v, spread),
                      largestMagnitudeAtThreshold(ex, node, 1, x, v, spread)});
    }
  }
  if (std::isnan(big)) big = std::numeric_limits<double>::infinity();
  double most = std::isnan(widest) ? big / (1.0 - 2e-6) : std::min(widest, big / (1.0 - 2e-6));
  if (kind == kAtMost) {
    // e = A - B <= 0 reads its window only where A lies above B: the larger
    // magnitude is A's when A keeps its sign positive, B's when B keeps it
    // negative (a negative B below 1 in magnitude leaves A below 1 too).
    for (std::uint64_t k = 0; k < 2; ++k) {
      const int sign = signOfSide(e, operandExpression(ex, node, k));
      const std::uint64_t o = operandNode(ex, node, k);
      const double magnitude = k == 0 ? left : right;
      if ((sign > 0 && ex.dff->lower[o] >= 0.0) || (sign < 0 && ex.dff->upper[o] <= 0.0)) {
        most = std::min(most, magnitude);
      }
    }
  }
  f.least = std::max({1.0, s, m});
  f.most = std::max({1.0, s, most});
  if (f.most < f.least) f.most = f.least;
  f.known = true;
  return f;
}

// The magnitude operand k of `node` takes at the threshold v of x, where
// the comparison's difference, whose one variable is x, is 0: a constant
// operand's own, an operand affine in x alone its value at v; NaN when not
// known.
double magnitudeAtZeroDifference(ModelExtractor& ex, std::uint64_t node, std::uint64_t k, std::uint64_t x, double v) {
  const OperandAtThreshold o = operandAtThreshold(ex, node, k, x, v);
  return o.known ? std::fabs(o.value) : kNaN;
}

// Whether the comparison of D = c x + k at -k / c over a float x reads as
// the model does. The relation reads x within 2e-6 max(1, |x|, |v|) of its
// threshold v, c times that in D's units; the model reads D within 2e-6
// max(1, s, |a|, |b|) of 0. The two agree where their factors agree at the
// threshold, |c| max(1, |v|) = max(1, s, |a|, |b|) there (x < 100, 2x <
// 200); otherwise the relation leaves out points the model reads one way
// (1 + x < 2 read as x >= 1 with a band of 2e-6 in x, where the model's
// window at magnitude 2 reaches 4e-6; x * 255 > 1.75 read as x >= 1.75 /
// 255 + 2e-6, where the model takes x from 1.75 / 255 + 1.4e-8 on), and D
// is compared through a variable of its own in the units of the model's
// window. The two factors may part by the doubles' rounding (1e-12
// relative). An integer x is left to comparedAlikeAtThreshold.
bool keepsTheModelsBand(ModelExtractor& ex, std::uint64_t node, const Expr& e) {
  const std::uint64_t x = e.linearTerms[0].variable;
  if (ex.model->domain.integer[x]) return true;
  const double c = e.linearTerms[0].coefficient;
  const double v = -e.constant / c;
  if (!std::isfinite(v)) return false;
  const double s = modelComparisonScale(ex, node);
  if (!(s >= 1.0)) return false;
  const double a = magnitudeAtZeroDifference(ex, node, 0, x, v);
  const double b = magnitudeAtZeroDifference(ex, node, 1, x, v);
  if (std::isnan(a) && std::isnan(b)) return false;
  const double model = std::max({1.0, s, std::isnan(a) ? 0.0 : a, std::isnan(b) ? 0.0 : b});
  const double relation = std::fabs(c) * std::max(1.0, std::fabs(v));
  constexpr double kBandRounding = 1e-12;
  return std::fabs(relation - model) <= kBandRounding * model;
}

// The operand of `node` that is a constant (0 or 1), or -1 when neither or
// both are.
int constantOperand(ModelExtractor& ex, std::uint64_t node) {
  const bool first = isConstant(operandExpression(ex, node, 0));
  const bool second = isConstant(operandExpression(ex, node, 1));
  if (first == second) return -1;
  return first ? 0 : 1;
}


// The integer threshold at which c x + k op 0 (op <= or ==) holds for an
// integer x, decided on the exact value of c q + k: fma rounds it once, and
// a rounding never changes a sign, so that sign(fma(c, q, k)) is the sign
// of the exact product's sum. The relation's band at the threshold would
// read -k / c alone: iif(b0, -2, -4294967296) < -3 is 4294967294 b0 -
// 4294967292 <= 0, b0 <= 0.99999999953, which the band of 2e-6 at 1 took
// for b0 <= 1, true at b0 = 1 where -2 < -3 is false (the objective
// minimized at 1 for 0). `exact` false: the threshold is past the doubles'
// integers, and the comparison is left to a variable of its own.
struct IntegerThreshold {
  double value = 0.0;
  bool exact = false;
  bool never = false;  // an equality no integer meets
};

IntegerThreshold integerThreshold(double c, double k, std::uint16_t kind) {
  constexpr double kLargestExact = 4503599627370496.0;  // 2^52
  IntegerThreshold t;
  const double v = -k / c;
  if (!std::isfinite(v) || !(std::fabs(v) < kLargestExact) || c == 0.0) return t;
  const auto sign = [&](double q) {
    const double r = std::fma(c, q, k);
    return r > 0.0 ? 1 : (r < 0.0 ? -1 : 0);
  };
  if (kind == kEqual) {
    const double q = std::round(v);
    t.exact = true;
    for (const double candidate : {q - 1.0, q, q + 1.0}) {
      if (sign(candidate) == 0) {
        t.value = candidate;
        return t;
      }
    }
    t.never = true;
    return t;
  }
  // c > 0: the largest q with c q + k <= 0; c < 0: the smallest.
  const double step = c > 0.0 ? 1.0 : -1.0;
  double q = c > 0.0 ? std::floor(v) : std::ceil(v);
  while (sign(q) > 0) q -= step;
  while (sign(q + step) <= 0) q += step;
  t.value = q;
  t.exact = true;
  return t;
}

// E = [D op 0] for op <= (kind kAtMost) or == (kind kEqual), D being the
// node's expression: a constant decides at once, c x + k is compared at
// -k / c, anything else through a variable y standing for D. With a
// finite `integralBound` B (D scaled to an integer at every point, |D| <=
// B), c x + k is compared so only for an integer x, and y is an integer in
// [-B, B]: the relation's sides then lie one integer apart.
void makeIndicator(ModelExtractor& ex, std::uint64_t node, std::uint16_t kind, double integralBound = kNaN) {
  const bool integral = !std::isnan(integralBound);
  Expr& e = expressionOf(ex, node);
  if (isConstant(e)) {
    const double k = e.constant;
    const bool holds = kind == kEqual ? nearZero(k) : (k <= 0.0 || nearZero(k));
    setConstant(e, holds ? 1.0 : 0.0);
    return;
  }
  // Two integer nodes compare exactly: D is an integer, read alike by any
  // band below 1.
  const bool integers =
      ex.dff->isIntegerNode(operandNode(ex, node, 0)) && ex.dff->isIntegerNode(operandNode(ex, node, 1));
  const ModelWindowFactors window = integral || integers ? ModelWindowFactors{1.0, 1.0, true}
                                                         : modelWindowFactors(ex, node, e, kind);
  // A comparison of integers reads a single column against the threshold
  // only where the column is an integer itself; otherwise the difference D
  // is read at 0, where the band is below 1. The float standing for
  // dist(iif(...), dist(x3, x4)) was read against 30286478 within its band
  // of 60, and the presolve took 30286477 and 30286479, which the model
  // tells apart, for equal to it, and the model for inconsistent.
  if (e.quadraticTerms.empty() && e.linearTerms.size() == 1 && (integral || integers)) {
    const std::uint64_t x = e.linearTerms[0].variable;
    const double c = e.linearTerms[0].coefficient;
    if (ex.model->domain.integer[x]) {
      const IntegerThreshold t = integerThreshold(c, e.constant, kind);
      if (t.never) {
        setConstant(e, 0.0);
        return;
      }
      if (t.exact) {
        const std::uint16_t op = kind == kEqual ? kEqual : (c > 0.0 ? kAtMost : kAtLeast);
        setVariable(e, ex.getComparison(x, op, t.value));
        return;
      }
    }
  } else if (e.quadraticTerms.empty() && e.linearTerms.size() == 1 && comparedAlikeAtThreshold(ex, node, e) &&
             keepsTheModelsBand(ex, node, e)) {
    const double c = e.linearTerms[0].coefficient;
    const double k = e.constant;
    const std::uint16_t op = kind == kEqual ? kEqual : (c > 0.0 ? kAtMost : kAtLeast);
    setVariable(e, ex.getComparison(e.linearTerms[0].variable, op, -k / c));
    return;
  }
  if (integral || integers || !window.known || (window.least == 1.0 && window.most == 1.0)) {
    const std::uint64_t y = ex.toVariable(node, false);
    if (integral) {
      // Its value is an integer wherever the model is defined, as an
      // implied integer (continuous for the MIP library, as the presolve's
      // are).
      ex.model->domain.integer[y] = true;
      ex.model->impliedInteger[y] = true;
      ex.model->domain.restrictBounds(y, -integralBound, integralBound);
    }
    setVariable(e, ex.getComparison(y, kind, 0.0));
    return;
  }
  // A side compared with a constant c at least the scale: the model reads
  // it against c within 2e-6 max(1, |side|, |c|), as the relation of a
  // variable standing for the side reads it.
  const int k = constantOperand(ex, node);
  if (k >= 0) {
    const double c = operandExpression(ex, node, static_cast<std::uint64_t>(k)).constant;
    const Expr& side = operandExpression(ex, node, static_cast<std::uint64_t>(1 - k));
    const int sign = signOfSide(e, side);
    const bool sameTerms =
        e.linearTerms.size() == side.linearTerms.size() && e.quadraticTerms.size() == side.quadraticTerms.size();
    if (sign != 0 && sameTerms && std::isfinite(c) && modelComparisonScale(ex, node) <= std::max(1.0, std::fabs(c))) {
      // e = sign (side - c): e <= 0 is side <= c for sign +1, side >= c
      // for -1.
      std::uint64_t y = 0;
      if (side.quadraticTerms.empty() && side.linearTerms.size() == 1 && side.linearTerms[0].coefficient == 1.0 &&
          side.constant == 0.0) {
        y = side.linearTerms[0].variable;
      } else {
        y = ex.addFreeVariable();
        Expr row = side;
        row.addTerm(y, -1.0);
        ex.addEquality(row);
      }
      const std::uint16_t op = kind == kEqual ? kEqual : (sign > 0 ? kAtMost : kAtLeast);
      setVariable(e, ex.getComparison(y, op, c));
      return;
    }
  }
  // The relation at 0 reads D / f within its band of 2e-6 at magnitude 1,
  // that is D within 2e-6 f: f = least reads as the model wherever its
  // window is the least one. Where the window may be wider (up to most,
  // the operands' magnitudes not known at the threshold), the model's
  // truth b lies between the reading at least, which implies it, and the
  // reading at most, which it implies; b is free between them. The wider
  // reading compares the same variable at the threshold t whose band ends
  // at the widest window (t + 2e-6 = 2e-6 most / least; for == at -t and
  // t), so that no presolve takes it for the first.
  constexpr double kBandRounding = 1e-12;
  constexpr double kRelationTolerance = 1e-6;
  const double f = window.least;
  e.scaleAffine(1.0 / f);
  e.scaleQuadraticTerms(1.0 / f);
  const std::uint64_t y = ex.toVariable(node, false);
  const std::uint64_t atLeast = ex.getComparison(y, kind, 0.0);
  if (window.most <= f * (1.0 + kBandRounding)) {
    setVariable(e, atLeast);
    return;
  }
  if (ex.model->traceLevel() >= 2) {
    ex.traceLine(2, "Comparison at node " + std::to_string(node) + " read between its windows at magnitudes " +
                        std::to_string(window.least) + " and " + std::to_string(window.most) +
                        ": the operands' magnitudes at the threshold are not known");
  }
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  Expr implied;  // atLeast - b <= 0
  implied.addTerm(atLeast, 1.0);
  implied.addTerm(b, -1.0);
  ex.addInequality(implied);
  if (std::isfinite(window.most)) {
    const double band = toleranceGap(0.0, kRelationTolerance);
    const double t = band * (window.most / f) * (1.0 + kBandRounding) - band;
    const auto implies = [&](std::uint64_t reading) {  // b - reading <= 0
      Expr row;
      row.addTerm(b, 1.0);
      row.addTerm(reading, -1.0);
      ex.addInequality(row);
    };
    if (kind == kEqual) {
      implies(ex.getComparison(y, kAtMost, t));
      implies(ex.getComparison(y, kAtLeast, -t));
    } else {
      implies(ex.getComparison(y, kAtMost, t));
    }
  }
  setVariable(e, b);
}

void makeLeqIndicator(ModelExtractor& ex, std::uint64_t node, double integralBound = kNaN) {
  makeIndicator(ex, node, kAtMost, integralBound);
}
void makeEqIndicator(ModelExtractor& ex, std::uint64_t node, double integralBound = kNaN) {
  makeIndicator(ex, node, kEqual, integralBound);
}

// E = 1 - E; a constraint node then requires the indicator to be 0.
void negateIndicator(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  negate(e);
  if (isConstraintNode(ex, node)) requireTrue(ex, e);
}

// The largest |value| an expression takes over the variables' bounds,
// without cancellation between its terms; +infinity when a term is
// unbounded.
double largestMagnitude(const ModelExtractor& ex, const Expr& e) {
  const FactoredDomain& domain = ex.model->domain;
  const auto reach = [&domain](std::uint64_t v) {
    return std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  };
  double m = std::fabs(e.constant);
  for (const Expr::LinearTerm& t : e.linearTerms) m += std::fabs(t.coefficient) * reach(t.variable);
  for (const Expr::QuadraticTerm& q : e.quadraticTerms) m += std::fabs(q.coefficient) * reach(q.i) * reach(q.j);
  return std::isnan(m) ? kInf : m;
}

// Whether the row d op 0 is decided exactly at integer points:
// integer variables, integral coefficients and an integral constant, so
// that any integer point misses the row by 0 or by at least 1.
bool integralRow(const ModelExtractor& ex, const Expr& d) {
  const auto integral = [](double a) { return std::isfinite(a) && a == std::round(a); };
  const std::vector<bool>& integer = ex.model->domain.integer;
  if (!integral(d.constant)) return false;
  for (const Expr::LinearTerm& t : d.linearTerms) {
    if (!integer[t.variable] || !integral(t.coefficient)) return false;
  }
  for (const Expr::QuadraticTerm& q : d.quadraticTerms) {
    if (!integer[q.i] || !integer[q.j] || !integral(q.coefficient)) return false;
  }
  return true;
}

// The largest |value| of operand k of `node`: its node's range, or its
// terms over the variables' bounds where those are tighter.
double operandMagnitude(ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  const std::uint64_t o = operandNode(ex, node, k);
  const double range = std::max(std::fabs(ex.dff->lower[o]), std::fabs(ex.dff->upper[o]));
  const double terms = largestMagnitude(ex, operandExpression(ex, node, k));
  return std::isnan(range) ? terms : std::min(range, terms);
}

// Whether the model steps on a float: a floor, ceil or round of a float
// or a comparison of floats read as a value (an iif's condition, a
// boolean summed), whose value jumps by a whole step across a threshold.
// Computed once per extraction.
bool stepsOnFloats(ModelExtractor& ex) {
  if (ex.floatSteps < 0) {
    const LightDff& d = *ex.dff;
    ex.floatSteps = 0;
    for (std::uint64_t i = 0; i < d.nbNodes && ex.floatSteps == 0; ++i) {
      switch (static_cast<T>(d.nodeType(i))) {
        case T::Floor:
        case T::Ceil:
        case T::Round:
          if (!d.isIntegerNode(d.operand(i, 0))) ex.floatSteps = 1;
          break;
        case T::Eq:
        case T::Neq:
        case T::Leq:
        case T::Lt:
        case T::Geq:
        case T::Gt:
          if (!d.isConstraint[i] && !(d.isIntegerNode(d.operand(i, 0)) && d.isIntegerNode(d.operand(i, 1)))) {
            ex.floatSteps = 1;
          }
          break;
        default:
          break;
      }
    }
  }
  return ex.floatSteps == 1;
}

// The margin by which the row d op 0 of the comparison constraint `node`
// is widened on each side, each operand's magnitude bounded by its node's
// range and by its terms over the variables' bounds: the window less the
// room that keeps the LP/MIP library's vertices points the model accepts
// (comparisonWindow), or, in a model that steps on a float, the whole
// reach of the model's acceptance (comparisonReach): a rounding or a
// comparison there may take its other value only in that room (the
// threshold at the window's far end), so that a bound or an infeasibility
// drawn from rows without it would exclude points the model accepts, by a
// whole step. 0 for rows that integers decide exactly: a comparison of
// integers, or an integral row (integralRow) whose model's reach stays
// below 1, so that every integer point off the row, missing it by 1 or
// more, is one the model rejects. Past that the model's window holds
// integer points off the row: -473302922578 (267174 + x3) ==
// -1.2645612824854488e17 over doubles, met at x3 = 4 in the model's
// doubles, became the integral row -473302922578 x3 == -1893211690304,
// which x3 = 4 misses by 8 through the roundings of its constant, and the
// presolve, reading the row exactly, called the model inconsistent where
// the window there is 2.5e11 wide. +infinity when neither side is bounded.
double comparisonMargin(ModelExtractor& ex, std::uint64_t node, const Expr& d) {
  const bool integers =
      ex.dff->isIntegerNode(operandNode(ex, node, 0)) && ex.dff->isIntegerNode(operandNode(ex, node, 1));
  if (integers) return 0.0;
  const double s = std::max(comparisonScale(*ex.dff, operandNode(ex, node, 0)),
                            comparisonScale(*ex.dff, operandNode(ex, node, 1)));
  const double left = operandMagnitude(ex, node, 0);
  const double right = operandMagnitude(ex, node, 1);
  if (integralRow(ex, d) && comparisonReach(s, left, right) < 1.0) return 0.0;
  return stepsOnFloats(ex) ? comparisonReach(s, left, right) : comparisonWindow(s, left, right);
}

// The distance by which the model's reading of the row d op 0 of the
// comparison `node` may lie from the row's exact value at a point: the
// model rounds each product of a coefficient and a value and each partial
// sum, and the presolve folded the fixed terms into one constant rounded
// once, so that both readings part by up to (n + 1) u A for the row's n
// terms and activity A (u = 2^-53), which this bound doubles. A is the
// larger of the row's terms over the variables' bounds and each side's
// sum operand by operand, so that constants the extraction folded, which
// may cancel in the row, count at their own magnitudes. Where that passes
// the model's window (rows of terms past 1e10), the exact row is no
// relaxation of the model: -641489855741.6001 y0 - 2886704350837.2002 = 0,
// the integers of 320744927870.80005 x0 - 962234783612.40015 x1 +
// 320744927870.80005 x2 folded at (-1, 3, 1), is 2^-12 off at y0 = -4.5,
// which the model reads as 0, and the presolve fixed y0 there and found
// the row past its window of 1.9e-6: INCONSISTENT where -6.25 is feasible.
// A rounding within the room the margin leaves inside the model's reach
// (comparisonReach) moves the row no farther than the room already does
// and is not added: 0 then, and when a term is unbounded (no rounding
// bound exists there). Only linear rows, whose sides are sums of
// variables and constants, are judged: a product's or a relation's range
// over the box says nothing of its magnitude where the row holds, and
// widened by it the rows of the claims oracle's expression models cost 24
// of their proofs in 300 seeds.
double readingRounding(ModelExtractor& ex, std::uint64_t node, const Expr& d, double margin) {
  const LightDff& g = *ex.dff;
  if (!d.quadraticTerms.empty()) return 0.0;
  const auto reach = [&g](std::uint64_t o) { return std::max(std::fabs(g.lower[o]), std::fabs(g.upper[o])); };
  const auto leaf = [&g](std::uint64_t o) {
    const int type = g.nodeType(o);
    return type == dffCode(T::Float) || type == dffCode(T::Int) || type == dffCode(T::Cte);
  };
  double sides = 0.0;
  double terms = static_cast<double>(d.linearTerms.size());
  for (std::uint64_t k = 0; k < 2; ++k) {
    const std::uint64_t o = operandNode(ex, node, k);
    const int type = g.nodeType(o);
    if (leaf(o)) {
      sides += reach(o);
      terms += 1.0;
      continue;
    }
    if (type != dffCode(T::Sum) && type != dffCode(T::SSum)) return 0.0;
    const bool scaled = type == dffCode(T::SSum);
    const std::uint64_t n = g.nbOperands(o);
    sides += std::fabs(scaled ? g.coef(o, n) : g.coef(o, 0));
    for (std::uint64_t j = 0; j < n; ++j) {
      if (!leaf(g.operand(o, j))) return 0.0;
      sides += std::fabs(scaled ? g.coef(o, j) : 1.0) * reach(g.operand(o, j));
    }
    terms += static_cast<double>(n + 1);
  }
  const double activity = std::max(largestMagnitude(ex, d), sides);
  const double rounding = 2.0 * (terms + 1.0) * std::ldexp(1.0, -53) * activity;
  if (!std::isfinite(rounding)) return 0.0;
  const double s = std::max(comparisonScale(g, operandNode(ex, node, 0)), comparisonScale(g, operandNode(ex, node, 1)));
  const double room = comparisonReach(s, operandMagnitude(ex, node, 0), operandMagnitude(ex, node, 1)) - margin;
  return rounding > room ? rounding : 0.0;
}

// The smallest value of c x^2 + b x over [l, u] (c = 0: the linear term
// alone); -infinity when it has none, NaN never.
double smallestOnInterval(double c, double b, double l, double u) {
  const auto at = [c, b](double x) {
    if (std::isinf(x)) {
      if (c != 0.0) return c > 0.0 ? kInf : -kInf;
      if (b == 0.0) return 0.0;
      return (b > 0.0) == (x > 0.0) ? kInf : -kInf;
    }
    return c * x * x + b * x;
  };
  double low = std::min(at(l), at(u));
  if (c > 0.0) {
    const double vertex = -b / (2.0 * c);
    if (vertex > l && vertex < u) low = std::min(low, at(vertex));
  }
  return std::isnan(low) ? -kInf : low;
}

// A lower bound of e over the variables' bounds: each variable's square
// and linear terms together at their least, a product of two variables at
// its least corner. Exact for a separable form: (x - 3) * (x - 3) read
// through y = x - 3 is y^2 at least 0, where the DFF's range of the product
// of two operands, [-91, 169], loses that they are one.
double expressionLowerBound(const ModelExtractor& ex, const Expr& e) {
  const FactoredDomain& domain = ex.model->domain;
  std::vector<std::uint64_t> variables;
  std::vector<double> squares, linears;
  const auto slot = [&](std::uint64_t v) {
    for (std::size_t k = 0; k < variables.size(); ++k) {
      if (variables[k] == v) return k;
    }
    variables.push_back(v);
    squares.push_back(0.0);
    linears.push_back(0.0);
    return variables.size() - 1;
  };
  double total = e.constant;
  for (const Expr::LinearTerm& t : e.linearTerms) linears[slot(t.variable)] += t.coefficient;
  for (const Expr::QuadraticTerm& q : e.quadraticTerms) {
    if (q.i == q.j) {
      squares[slot(q.i)] += q.coefficient;
      continue;
    }
    const double li = domain.lowerBounds[q.i], ui = domain.upperBounds[q.i];
    const double lj = domain.lowerBounds[q.j], uj = domain.upperBounds[q.j];
    double low = kInf;
    for (const double v : {q.coefficient * li * lj, q.coefficient * li * uj, q.coefficient * ui * lj,
                           q.coefficient * ui * uj}) {
      if (std::isnan(v)) return -kInf;
      low = std::min(low, v);
    }
    total += low;
  }
  for (std::size_t k = 0; k < variables.size(); ++k) {
    total += smallestOnInterval(squares[k], linears[k], domain.lowerBounds[variables[k]],
                                domain.upperBounds[variables[k]]);
  }
  return std::isnan(total) ? -kInf : total;
}

// Whether e is never negative by its terms over the variables' bounds (a
// side's node range tells it too, checked apart). A least value a rounding below 0 (1e-12 at
// the magnitude of its constant) counts: the relative row then covers
// the accepted points up to 2e-6 times that, far inside the window's room.
bool termsNeverNegative(const ModelExtractor& ex, const Expr& e) {
  return expressionLowerBound(ex, e) >= -1e-12 * std::max(1.0, std::fabs(e.constant));
}

// Whether the model has integers: an integer or boolean decision, or a
// comparison of floats read as a value, whose indicator is a binary.
bool discreteModel(ModelExtractor& ex) {
  if (ex.integerDecisions < 0) {
    const LightDff& d = *ex.dff;
    ex.integerDecisions = std::any_of(d.variables.begin(), d.variables.end(),
                                      [&d](std::uint64_t v) { return d.isIntegerNode(v); })
                              ? 1
                              : 0;
  }
  return ex.integerDecisions == 1 || stepsOnFloats(ex);
}

// The row of the non-strict comparison constraint `node` (D = A - B <= 0)
// in the relative form of its window (comparisonRelativeFactor), where A is
// never negative or B never positive over its node's range and the form's
// margin is narrower than the constant one: (1 - 2e-6) A - B <= m, or
// A - (1 - 2e-6) B <= m. Only for quadratic rows, where the constant
// margin read at the box's largest magnitudes kept the relaxation's bound
// short of a convex model's optimum: t >= (x - 3)^2 + (y + 1)^2 split in
// two epigraph rows over x, y in [-10, 10] was widened by 3.4e-4 and
// 2.4e-4, its bound 0.49942 for the optimum 0.5, where pow(x - 3, 2) - t
// <= 0 (a side that is 0) was widened by 2e-6. A linear row takes it too
// in a model with integers (discreteModel), whose binaries move a side to
// 0 at the vertices: load <= 119 open was widened by 2.4e-4, and CBC's
// vertices with a closed site carried loads of 2.3e-4, past the model's
// window of 2e-6 there, so that no point it found was accepted. A linear
// row of a model without integers keeps the constant margin, at whose
// vertices the model's window reaches as far.
// The relative row reaches m + 2e-6 |A| past the exact one: where that
// passes the constant margin at the side's largest magnitude (a side with
// a large constant, x + 1000 <= 1003 reaching 4e-3 at the row for a margin
// of 2e-3), `withConstant` asks for the constant row beside it, each
// holding every accepted point, the two the narrower at every A.
// False, the row untouched, when the form does not apply.
bool relativeWindowRow(ModelExtractor& ex, std::uint64_t node, const Expr& d, double margin, Expr& row,
                       bool& withConstant) {
  if (d.quadraticTerms.empty() && !discreteModel(ex)) return false;
  const int type = ex.dff->nodeType(node);
  const bool reversed = type == dffCode(T::Geq);
  const std::uint64_t larger = operandNode(ex, node, reversed ? 1 : 0);
  const std::uint64_t smaller = operandNode(ex, node, reversed ? 0 : 1);
  const Expr& a = operandExpression(ex, node, reversed ? 1 : 0);
  const Expr& b = operandExpression(ex, node, reversed ? 0 : 1);
  const bool scaleLarger = ex.dff->lower[larger] >= 0.0 || termsNeverNegative(ex, a);
  if (!scaleLarger && !(ex.dff->upper[smaller] <= 0.0)) {
    Expr negated = b;
    negated.scaleAffine(-1.0);
    negated.scaleQuadraticTerms(-1.0);
    if (!termsNeverNegative(ex, negated)) return false;
  }
  const double s = std::max(comparisonScale(*ex.dff, operandNode(ex, node, 0)),
                            comparisonScale(*ex.dff, operandNode(ex, node, 1)));
  const bool reach = stepsOnFloats(ex);
  const double relative = reach ? comparisonReach(s, 0.0, 0.0) : comparisonWindow(s, 0.0, 0.0);
  if (!(relative > 0.0 && relative < margin)) return false;
  const double f = comparisonRelativeFactor(reach);
  const double scaled = operandMagnitude(ex, node, scaleLarger != reversed ? 0 : 1);
  withConstant = !(relative + (1.0 - f) * scaled <= margin);
  row = a;
  if (scaleLarger) {
    row.scaleAffine(f);
    row.scaleQuadraticTerms(f);
    row.mergeScaled(-1.0, b);
  } else {
    row.mergeScaled(-f, b);
  }
  row.removeZeroLinearTerms();
  row.quadraticTerms.erase(std::remove_if(row.quadraticTerms.begin(), row.quadraticTerms.end(),
                                          [](const Expr::QuadraticTerm& q) { return q.coefficient == 0.0; }),
                           row.quadraticTerms.end());
  row.constant -= relative;
  return true;
}

// The row of the non-strict comparison constraint `node` (A <= B, B >= A)
// whose larger side A is never negative and whose smaller side B is c t, t
// a binary and c at least the scale S = max(1, s): B is 0 or c >= S at
// every point the model takes. The model accepts A - B <= 2e-6 max(S, |A|,
// |B|), which reads A <= 2e-6 S at t = 0 and (1 - 2e-6) A <= c at t = 1: a
// union no single row holds at every B, whose hull (the relative row)
// reaches past the model's window at B = c by the margin at B = 0, and the
// constant row by the window at c. At B's two values the row
// f A - (c - m - r) t <= m is both sides at once: f A <= m at t = 0 (m, f
// the relative form's margin and factor) and f A <= c - r at t = 1, r the
// room of the window at c (0 for the reach), so that CBC's vertices on
// either side are points the model accepts and the accepted ones it leaves
// out lie within the room. load <= 92 open, written with the relative row,
// ended every vertex at an open site's capacity 1.9e-6 past the model's
// window (92.0001859 for 92), and no point was accepted. An integer t of a
// wider range would need a binary for t >= 1, whose term of m + r beside
// c t the integrality tolerance of t outweighs, and keeps the relative
// row. The row reaches out by `rounding` too (readingRounding). False,
// nothing written, when the form does not apply.
bool switchedWindowRow(ModelExtractor& ex, std::uint64_t node, const Expr& d, double margin, double rounding) {
  if (!d.quadraticTerms.empty() || !discreteModel(ex)) return false;
  const int type = ex.dff->nodeType(node);
  const bool reversed = type == dffCode(T::Geq);
  const std::uint64_t larger = operandNode(ex, node, reversed ? 1 : 0);
  const Expr& a = operandExpression(ex, node, reversed ? 1 : 0);
  const Expr& b = operandExpression(ex, node, reversed ? 0 : 1);
  if (!a.quadraticTerms.empty() || !b.quadraticTerms.empty()) return false;
  if (b.constant != 0.0 || b.linearTerms.size() != 1) return false;
  const std::uint64_t t = b.linearTerms[0].variable;
  const double c = b.linearTerms[0].coefficient;
  const FactoredDomain& domain = ex.model->domain;
  const double n = domain.upperBounds[t];
  if (!domain.integer[t] || domain.lowerBounds[t] != 0.0 || n != 1.0) return false;
  for (const Expr::LinearTerm& term : a.linearTerms) {
    if (term.variable == t) return false;
  }
  if (!(ex.dff->lower[larger] >= 0.0 || termsNeverNegative(ex, a))) return false;
  const double s = std::max(comparisonScale(*ex.dff, operandNode(ex, node, 0)),
                            comparisonScale(*ex.dff, operandNode(ex, node, 1)));
  const double scale = std::max(1.0, s);
  if (!(c >= scale) || !std::isfinite(c)) return false;
  const bool reach = stepsOnFloats(ex);
  const double relative = reach ? comparisonReach(s, 0.0, 0.0) : comparisonWindow(s, 0.0, 0.0);
  if (!(relative > 0.0 && relative < margin)) return false;
  // The room the window at c leaves inside the model's (comparisonWindow):
  // the vertex at t >= 1 keeps it from the model's edge.
  const double room = reach ? 0.0 : 2e-6 * std::max(scale, c) - comparisonWindow(s, c, c);
  const double f = comparisonRelativeFactor(reach);
  Expr row = a;
  row.scaleAffine(f);
  row.addTerm(t, relative + room - c);
  row.normalize();
  row.removeZeroLinearTerms();
  row.constant -= relative + rounding;
  ex.addInequality(row);
  return true;
}

void comparisonRule(ModelExtractor& ex, std::uint64_t node) {
  const T type = static_cast<T>(ex.dff->nodeType(node));
  const bool constraint = isConstraintNode(ex, node);
  buildDifference(ex, node);
  Expr& d = expressionOf(ex, node);
  const bool integers =
      ex.dff->isIntegerNode(operandNode(ex, node, 0)) && ex.dff->isIntegerNode(operandNode(ex, node, 1));
  const bool tolerant = constraint && (type == T::Eq || type == T::Leq || type == T::Geq);
  // A comparison between binary fractions of integers, used as a value or
  // strict, is decided on the integers its scaled difference takes; a
  // non-strict constraint keeps its row (widened by the tolerance, which
  // stays below the lattice's step).
  const double lattice = !integers && !tolerant ? scaleToLatticeIntegers(ex, node, d) : kNaN;
  const double margin = tolerant ? comparisonMargin(ex, node, d) : 0.0;
  // Both sides unbounded: no constant margin covers the relative window,
  // and the row stays exact.
  const bool widen = margin > 0.0 && std::isfinite(margin);
  // Every row written for the window reaches out by the model's rounding
  // of its reading too.
  const double rounding = widen ? readingRounding(ex, node, d, margin) : 0.0;
  switch (type) {
    case T::Eq:
      if (constraint && widen) {
        // d + w = 0 with w in [-margin, margin] keeps the row an equality
        // for the presolve's substitutions.
        Expr row = d;
        row.addTerm(ex.model->addFloatVariable(-(margin + rounding), margin + rounding), 1.0);
        row.normalize();
        ex.addEquality(row);
      } else if (constraint) {
        ex.addEquality(d);
      } else {
        makeEqIndicator(ex, node, lattice);
      }
      break;
    case T::Neq:
      makeEqIndicator(ex, node, lattice);
      negateIndicator(ex, node);
      break;
    case T::Leq:
    case T::Geq:
      if (constraint && widen) {
        Expr row;
        if (switchedWindowRow(ex, node, d, margin, rounding)) break;
        bool withConstant = true;
        if (relativeWindowRow(ex, node, d, margin, row, withConstant)) {
          row.constant -= rounding;
          ex.addInequality(row);
        }
        if (withConstant) {
          row = d;
          row.constant -= margin + rounding;
          ex.addInequality(row);
        }
      } else if (constraint) {
        ex.addInequality(d);
      } else {
        makeLeqIndicator(ex, node, lattice);
      }
      break;
    default: {  // Lt, Gt
      if (integers || !std::isnan(lattice)) {
        // D < 0 is D + 1 <= 0 where D is an integer.
        d.constant += 1.0;
        if (constraint) {
          ex.addInequality(d);
        } else {
          makeLeqIndicator(ex, node, lattice);
        }
      } else {
        // D < 0 is the negation of -D <= 0.
        d.scaleAffine(-1.0);
        d.scaleQuadraticTerms(-1.0);
        makeLeqIndicator(ex, node);
        negateIndicator(ex, node);
      }
      break;
    }
  }
}

// --- If ---

void ifRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& c = operandExpression(ex, node, 0);
  const Expr& a = operandExpression(ex, node, 1);
  const Expr& b = operandExpression(ex, node, 2);
  if (isConstant(c)) {
    e = c.constant != 0.0 ? a : b;  // a NaN condition counts as true
  } else {
    const std::uint64_t cv = variableOf(c);
    makeBinary(ex, cv);
    if (isConstant(a) && isConstant(b)) {
      // (A - B) c + B
      e.clear();
      e.addTerm(cv, a.constant - b.constant);
      e.constant = b.constant;
    } else if (isConstant(a)) {
      // A c + b - c b
      const std::uint64_t z = ex.getProduct(cv, variableOf(b));
      e.clear();
      e.addTerm(cv, a.constant);
      e.addTerm(variableOf(b), 1.0);
      e.addTerm(z, -1.0);
    } else if (isConstant(b)) {
      // B - B c + c a
      const double bc = b.constant;
      const std::uint64_t z = ex.getProduct(cv, variableOf(a));
      e.clear();
      e.constant = bc;
      e.addTerm(cv, -bc);
      e.addTerm(z, 1.0);
    } else if (variableOf(a) == variableOf(b)) {
      e = a;
    } else {
      // b + c (a - b)
      const std::uint64_t av = variableOf(a);
      const std::uint64_t bv = variableOf(b);
      const std::uint64_t y = ex.addFreeVariable();
      Expr row;
      row.addTerm(av, 1.0);
      row.addTerm(bv, -1.0);
      row.addTerm(y, -1.0);
      row.normalize();
      ex.addEquality(row);
      const std::uint64_t z = ex.getProduct(cv, y);
      e.clear();
      e.addTerm(bv, 1.0);
      e.addTerm(z, 1.0);
    }
    e.normalize();
  }
  if (isConstraintNode(ex, node)) requireTrue(ex, e);
}

// --- And, Or, Xor, Not ---

void andRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, 1.0);
    return;
  }
  FactoredDomain& domain = ex.model->domain;
  if (isConstraintNode(ex, node)) {
    for (std::uint64_t k = 0; k < n; ++k) {
      const Expr& o = operandExpression(ex, node, k);
      if (isConstant(o)) {
        if (o.constant == 0.0) {
          domain.consistent = false;
          setConstant(e, 1.0);
          return;
        }
        continue;
      }
      domain.integer[variableOf(o)] = true;
      domain.restrictBounds(variableOf(o), 1.0, 1.0);
    }
    setConstant(e, 1.0);
    return;
  }
  std::uint64_t constants = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (!isConstant(o)) continue;
    if (o.constant == 0.0) {
      setConstant(e, 0.0);
      return;
    }
    ++constants;
  }
  // b <= x_k for every variable operand, sum x_k - b <= n - 1 - constants.
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  Expr all;
  all.constant = 1.0 - static_cast<double>(n) + static_cast<double>(constants);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o)) continue;
    Expr row;
    row.addTerm(b, 1.0);
    row.addTerm(variableOf(o), -1.0);
    row.normalize();
    ex.addInequality(row);
    all.addTerm(variableOf(o), 1.0);
  }
  all.addTerm(b, -1.0);
  all.normalize();
  ex.addInequality(all);
  setConstant(e, 0.0);
  e.addVariable(b);
}

// The sum of the variable operands, merged.
Expr variableOperandSum(ModelExtractor& ex, std::uint64_t node) {
  Expr sum;
  for (std::uint64_t k = 0; k < ex.dff->nbOperands(node); ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (!isConstant(o)) sum.addTerm(variableOf(o), 1.0);
  }
  sum.normalize();
  return sum;
}

// Whether the row's variables are those of `terms`, in order, possibly
// with one more variable inserted (`oneMore`); `budget` counts the terms
// compared.
bool sameVariables(const SparseLinearFunction& row, const std::vector<Expr::LinearTerm>& terms, bool oneMore,
                   std::uint64_t& compared) {
  const std::size_t n = terms.size();
  if (row.indices.size() != n && !(oneMore && row.indices.size() == n + 1)) return false;
  bool skipped = row.indices.size() == n;
  std::size_t k = 0;
  for (std::size_t r = 0; r < row.indices.size(); ++r) {
    ++compared;
    if (k < n && row.indices[r] == terms[k].variable) {
      ++k;
    } else if (!skipped) {
      skipped = true;
    } else {
      return false;
    }
  }
  return k == n;
}

// The first kept partition equality over the variables of `terms` (or
// with one more variable), or null.
const SparseLinearEq* findPartitionRow(const ModelExtractor& ex, const std::vector<Expr::LinearTerm>& terms) {
  std::uint64_t compared = 0;
  for (const SparseLinearEq& row : ex.partitionEqs) {
    if (sameVariables(row, terms, true, compared)) return &row;
    if (compared > kPartitionSearchBudget) return nullptr;
  }
  return nullptr;
}

bool hasPartitionIneq(const ModelExtractor& ex, const std::vector<Expr::LinearTerm>& terms) {
  std::uint64_t compared = 0;
  for (const SparseLinearIneq& row : ex.partitionIneqs) {
    if (sameVariables(row, terms, false, compared)) return true;
    if (compared > kPartitionSearchBudget) return false;
  }
  return false;
}

void orRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, 0.0);
    return;
  }
  if (isConstraintNode(ex, node)) {
    // 1 - constants - sum x_k <= 0
    Expr row;
    row.constant = 1.0;
    for (std::uint64_t k = 0; k < n; ++k) {
      const Expr& o = operandExpression(ex, node, k);
      if (isConstant(o)) {
        row.constant -= o.constant;
      } else {
        ex.model->domain.integer[variableOf(o)] = true;
        row.addTerm(variableOf(o), -1.0);
      }
    }
    row.normalize();
    ex.addInequality(row);
    setConstant(e, 1.0);
    return;
  }
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o) && o.constant == 1.0) {
      setConstant(e, 1.0);
      return;
    }
  }
  Expr sum = variableOperandSum(ex, node);
  const SparseLinearEq* partition = findPartitionRow(ex, sum.linearTerms);
  if (partition != nullptr && partition->indices.size() == sum.linearTerms.size()) {
    setConstant(e, 1.0);  // exactly one of them is 1
    return;
  }
  if (hasPartitionIneq(ex, sum.linearTerms)) {
    e = sum;  // at most one of them is 1
    return;
  }
  // x_k <= b for every variable operand, b <= sum x_k.
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o)) continue;
    Expr row;
    row.addTerm(variableOf(o), 1.0);
    row.addTerm(b, -1.0);
    row.normalize();
    ex.addInequality(row);
  }
  Expr upper = sum;
  upper.scaleAffine(-1.0);
  upper.addTerm(b, 1.0);
  upper.normalize();
  ex.addInequality(upper);
  setConstant(e, 0.0);
  e.addVariable(b);
}

// c_0 + sum of the operands = b + 2k with binary b and integer k.
void xorRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  const std::uint64_t k = ex.model->addIntVariable(0.0, std::floor((static_cast<double>(n) + 1.0) / 2.0));
  Expr row;
  row.constant = ex.dff->coef(node, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Expr& o = operandExpression(ex, node, i);
    if (isConstant(o)) {
      row.constant += o.constant;
    } else {
      ex.model->domain.integer[variableOf(o)] = true;
      row.addTerm(variableOf(o), 1.0);
    }
  }
  row.addTerm(b, -1.0);
  row.addTerm(k, -2.0);
  row.normalize();
  ex.addEquality(row);
  Expr& e = expressionOf(ex, node);
  setConstant(e, 0.0);
  e.addVariable(b);
  if (isConstraintNode(ex, node)) ex.model->domain.restrictBounds(b, 1.0, 1.0);
}

void notRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& o = operandExpression(ex, node, 0);
  if (isConstant(o)) {
    setConstant(e, 1.0 - o.constant);
    return;
  }
  const std::uint64_t x = variableOf(o);
  if (isConstraintNode(ex, node)) {
    ex.model->domain.restrictBounds(x, 0.0, 0.0);
    setConstant(e, 1.0);
    return;
  }
  setConstant(e, 1.0);
  e.addTerm(x, -1.0);
}

// --- Rounding ---

void roundingRule(ModelExtractor& ex, std::uint64_t node) {
  const T type = static_cast<T>(ex.dff->nodeType(node));
  Expr& e = expressionOf(ex, node);
  const Expr& o = operandExpression(ex, node, 0);
  if (isConstant(o)) {
    const double c = o.constant;
    switch (type) {
      case T::Floor: setConstant(e, std::floor(c + kRoundingSlack)); break;
      case T::Ceil: setConstant(e, std::ceil(c - kRoundingSlack)); break;
      default: setConstant(e, std::floor(c + 0.5 + kRoundingSlack)); break;
    }
    return;
  }
  const std::uint64_t x = variableOf(o);
  if (ex.model->domain.integer[x]) {
    e = o;
    return;
  }
  // An integer y within the model's rounding band around x, both ends
  // closed: floor(x + t) = y for y - t <= x < y + 1 - t, ceil(x - t) = y for
  // y - 1 + t < x <= y + t, round(x) = floor(x + 0.5 + t). Each row is widened
  // by a hair for the roundings of x + t (and x + 0.5) in doubles, so that
  // every x the model rounds to y keeps y feasible here, and the hair stays
  // a fraction of t, so that at an integral x (the ends of an abs's, a
  // dist's, a min's range) the rows hold the model's integer alone. The
  // hair is 1e-12 relative, at most t / 4, and never below two epsilons of
  // the magnitude (the error of those sums), up to t where doubles no
  // longer resolve t (past 2e9). The magnitude is that of the operand's
  // values: its node's range where that is tighter than x's domain, as for
  // the variable of an abs, a dist, a min or a max, whose domain is still
  // free here.
  const std::uint64_t operand = operandNode(ex, node, 0);
  const double range = std::max(std::fabs(ex.dff->lower[operand]), std::fabs(ex.dff->upper[operand]));
  const double reach = std::max(std::fabs(ex.model->domain.lowerBounds[x]), std::fabs(ex.model->domain.upperBounds[x]));
  const double magnitude = std::max(1.0, std::isnan(range) ? reach : std::min(range, reach));
  const double hair =
      std::max(std::min(kRoundingHair * magnitude, kRoundingSlack / 4),
               std::min(2 * std::numeric_limits<double>::epsilon() * magnitude, kRoundingSlack));
  const std::uint64_t y = ex.model->addIntVariable(-kQuotientBound, kQuotientBound);
  // below: y - x <= below for floor and round, x - y <= below for ceil; above
  // bounds the other difference.
  const double below = (type == T::Round ? 0.5 : 0.0) + kRoundingSlack + hair;
  const double above = (type == T::Round ? 0.5 : 1.0) - kRoundingSlack + hair;
  const double sign = type == T::Ceil ? -1.0 : 1.0;  // sign (y - x) <= below
  Expr lower;
  lower.addTerm(y, sign);
  lower.addTerm(x, -sign);
  lower.constant = -below;
  lower.normalize();
  ex.addInequality(lower);
  Expr upper;
  upper.addTerm(x, sign);
  upper.addTerm(y, -sign);
  upper.constant = -above;
  upper.normalize();
  ex.addInequality(upper);
  // Rows at the scale of the rounding band of a continuous value: the
  // library's bounds must read them at that scale.
  if (!ex.model->domain.integer[x]) ex.model->windowRows = true;
  setVariable(e, y);
}

// --- Remainder ---

// The sign of a constant or a*x over the domain: +1, -1, or 0 when unknown.
int signOf(const ModelExtractor& ex, const Expr& e) {
  if (isConstant(e)) return e.constant > 0.0 ? 1 : -1;
  const double a = e.linearTerms[0].coefficient;
  const std::uint64_t x = variableOf(e);
  const double lo = ex.model->domain.lowerBounds[x];
  const double hi = ex.model->domain.upperBounds[x];
  if ((a > 0.0 && lo >= 0.0) || (a < 0.0 && hi <= 0.0)) return 1;
  if ((a > 0.0 && hi <= 0.0) || (a < 0.0 && lo >= 0.0)) return -1;
  return 0;
}

// Whether a constant truncates to no usable integer operand of a
// remainder: NaN, out of the 64-bit range, or -2^63.
bool undefinedIntegerOperand(double c) { return truncateToInt64(c) == kIntUndefined; }

void modRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& a = operandExpression(ex, node, 0);
  const Expr& b = operandExpression(ex, node, 1);
  // A remainder by a constant 0 (or by a constant without a 64-bit value)
  // is undefined whatever the dividend, as the graph's evaluator has it.
  if (isConstant(b) && (undefinedIntegerOperand(b.constant) || truncateToInt64(b.constant) == 0)) {
    e.clear();
    ex.markInvalid();
    return;
  }
  if (isConstant(a) && a.constant == 0.0) {
    e.clear();
    return;
  }
  if (isConstant(a) && isConstant(b)) {
    if (undefinedIntegerOperand(a.constant)) {
      e.clear();
      ex.markInvalid();
      return;
    }
    setConstant(e, static_cast<double>(truncateToInt64(a.constant) % truncateToInt64(b.constant)));
    return;
  }
  const int signA = signOf(ex, a);
  const int signB = signOf(ex, b);
  const Expr dividend = a;
  const Expr divisor = b;
  const std::uint64_t r = ex.model->addIntVariable(ex.dff->lower[node], ex.dff->upper[node]);
  const std::uint64_t q = ex.model->addIntVariable(-kQuotientBound, kQuotientBound);
  // A - r - q B = 0, q B being q y times the divisor's coefficient.
  LinearExpression row;
  row.terms = dividend.linearTerms;
  row.constant = dividend.constant;
  row.terms.push_back({r, -1.0});
  if (isConstant(divisor)) {
    row.terms.push_back({q, -divisor.constant});
  } else {
    row.terms.push_back({ex.getProduct(variableOf(divisor), q), -divisor.linearTerms[0].coefficient});
  }
  ex.model->addLinearEq(std::move(row));
  // |B| as a linear form.
  LinearExpression magnitude;
  if (signB != 0) {
    const double s = static_cast<double>(signB);
    magnitude.terms = divisor.linearTerms;
    for (LinearExpression::Term& t : magnitude.terms) t.coefficient *= s;
    magnitude.constant = s * divisor.constant;
  } else {
    magnitude.terms.push_back({ex.getAbs(variableOf(divisor)), std::abs(divisor.linearTerms[0].coefficient)});
  }
  // -|B| + s r + 1 <= 0: the remainder is smaller than the divisor.
  const auto bound = [&](double s) {
    LinearExpression lessThanDivisor;
    for (const LinearExpression::Term& t : magnitude.terms) lessThanDivisor.terms.push_back({t.variable, -t.coefficient});
    lessThanDivisor.constant = 1.0 - magnitude.constant;
    lessThanDivisor.terms.push_back({r, s});
    ex.model->addLinearIneq(std::move(lessThanDivisor));
  };
  FactoredDomain& domain = ex.model->domain;
  if (signA < 0) {
    domain.restrictBounds(r, -kInf, 0.0);
    bound(-1.0);
  } else if (signA > 0) {
    domain.restrictBounds(r, 0.0, kInf);
    bound(1.0);
  } else {
    bound(-1.0);
    bound(1.0);
    // r takes the dividend's sign: r x_A >= 0 for a positive coefficient.
    const std::uint64_t t = ex.getProduct(r, variableOf(dividend));
    if (dividend.linearTerms[0].coefficient > 0.0) {
      domain.restrictBounds(t, 0.0, kInf);
    } else {
      domain.restrictBounds(t, -kInf, 0.0);
    }
  }
  setVariable(e, r);
}

// --- Piecewise ---

// A piecewise function of a variable as one binary per segment of
// non-zero width, [lo <= x] + [x <= hi] = z_i + 1, exactly one z_i, and
// E = sum (C_i + s_i x) z_i.
void linearizedPiecewise(ModelExtractor& ex, std::uint64_t node, std::uint64_t x, const double* xs,
                         const double* ys, std::uint64_t n) {
  const bool integral = ex.model->domain.integer[x];
  Expr e;
  LinearExpression one;
  one.constant = -1.0;
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    if (xs[i] == xs[i + 1]) continue;
    const bool last = i + 2 == n;
    const std::uint64_t z = ex.model->addIntVariable(0.0, 1.0);
    one.terms.push_back({z, 1.0});
    double lo = 0.0;
    double hi = 0.0;
    if (integral) {
      lo = std::ceil(xs[i]);
      hi = last ? std::ceil(xs[i + 1]) : std::ceil(xs[i + 1]) - 1.0;
    } else {
      lo = xs[i] + toleranceSlack(xs[i], kRoundingSlack);
      hi = last ? xs[i + 1] : xs[i + 1] - toleranceGap(xs[i + 1], kRoundingSlack);
    }
    const std::uint64_t u = ex.getComparison(x, kAtLeast, lo);
    const std::uint64_t w = ex.getComparison(x, kAtMost, hi);
    ex.model->addLinearEq3(1.0, u, 1.0, w, -1.0, z, -1.0);
    const double slope = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    const double intercept = std::fma(-slope, xs[i], ys[i]);
    e.addLinearTerm(intercept, z);
    e.addQuadraticTerm(slope, x, z);
  }
  ex.model->addLinearEq(std::move(one));
  expressionOf(ex, node) = std::move(e);
}

void piecewiseRule(ModelExtractor& ex, std::uint64_t node) {
  const Expr& argument = operandExpression(ex, node, 2);
  const LightDff& g = *ex.dff;
  const std::uint64_t xs = operandNode(ex, node, 0);
  const std::uint64_t ys = operandNode(ex, node, 1);
  const std::uint64_t m = g.nbCoefs(xs);
  if (g.nodeType(xs) != dffCode(T::CteA) || g.nodeType(ys) != dffCode(T::CteA) || m == 0 || g.nbCoefs(ys) != m) {
    ex.answerNoModel(node);  // breakpoints and values must be constant arrays of one length
    return;
  }
  const double* x = g.firstCoef(xs);
  const double* y = g.firstCoef(ys);
  if (!isConstant(argument)) {
    const std::uint64_t v = variableOf(argument);
    if (ex.parameters->minlpLinearizePiecewise) {
      linearizedPiecewise(ex, node, v, x, y, m);
      return;
    }
    const std::uint64_t result = ex.addFreeVariable();
    ex.model->piecewiseRelations.emplace_back(result, v, std::vector<double>(x, x + m),
                                              std::vector<double>(y, y + m));
    ex.model->size += 2;
    setVariable(expressionOf(ex, node), result);
    return;
  }
  const double a = argument.constant;
  const PiecewisePiece piece = piecewisePiece(x, m, a);
  const std::uint64_t k = piece.j;
  const std::uint64_t j = piece.k;
  double v = 0.0;
  if (a == x[k]) {
    v = y[k];
  } else if (a == x[j]) {
    v = y[j];
  } else {
    v = y[j] + (y[k] - y[j]) * (a - x[j]) / (x[k] - x[j]);
  }
  setConstant(expressionOf(ex, node), v);
}

// --- Array reads ---

// The position a constant index names in an array of m entries, or false.
bool constantPosition(double i, std::uint64_t m, std::uint64_t& position) {
  if (!(i >= 0.0) || !(i < static_cast<double>(m))) return false;
  position = static_cast<std::uint64_t>(i);
  return true;
}

// A constant array read at an affine index b + sum c_j x_j over binaries
// that a kept partition row covers (with possibly one more binary g):
// sum v_(b + c_j) x_j + v_b g. A binary whose position names no element
// cannot be 1.
bool partitionArrayRead(ModelExtractor& ex, std::uint64_t node, const Expr& index, const double* values,
                        std::uint64_t m) {
  if (index.linearTerms.size() < 2 || !index.quadraticTerms.empty()) return false;
  const SparseLinearEq* row = findPartitionRow(ex, index.linearTerms);
  if (row == nullptr) return false;
  Expr e;
  const auto addSelector = [&](std::uint64_t x, double at) {
    std::uint64_t position = 0;
    if (at == std::floor(at) && constantPosition(at, m, position)) {
      e.addTerm(x, values[position]);
    } else {
      ex.model->domain.restrictBounds(x, 0.0, 0.0);
    }
  };
  std::size_t k = 0;
  for (const std::uint64_t x : row->indices) {
    if (k < index.linearTerms.size() && index.linearTerms[k].variable == x) {
      addSelector(x, index.constant + index.linearTerms[k].coefficient);
      ++k;
    } else {
      addSelector(x, index.constant);
    }
  }
  e.normalize();
  expressionOf(ex, node) = std::move(e);
  return true;
}

double compressedValue(const LightDff& g, std::uint64_t array, std::uint64_t position) {
  if (g.isIntegerNode(array)) return int64ToDouble(g.integerArray(array).valueAt(static_cast<std::int64_t>(position)));
  return g.floatArray(array).valueAt(static_cast<std::int64_t>(position));
}

std::uint64_t compressedLength(const LightDff& g, std::uint64_t array) {
  return static_cast<std::uint64_t>(g.isIntegerNode(array) ? g.integerArray(array).length()
                                                           : g.floatArray(array).length());
}

// The index operand k of an At node as a*x + b: its expression when it
// has that form, else a variable standing for it (coefficient 1, no
// constant).
void indexForm(ModelExtractor& ex, std::uint64_t node, std::uint64_t k, std::uint64_t& x, double& a, double& b) {
  const Expr& index = operandExpression(ex, node, k);
  if (!(index.quadraticTerms.empty() && index.linearTerms.size() == 1)) ex.toVariable(operandNode(ex, node, k), true);
  const Expr& form = operandExpression(ex, node, k);
  x = form.linearTerms[0].variable;
  a = form.linearTerms[0].coefficient;
  b = form.constant;
}

// A read of m positions at the index a*x + b by the selectors
// z_i = [x == (i - b) / a]: sum z_i = 1 and E = sum value_i z_i.
// `element` adds position i's value times z_i to E.
template <class Element>
std::vector<std::uint64_t> selectPositions(ModelExtractor& ex, std::uint64_t x, double b, double a, std::uint64_t m,
                                           Element element) {
  std::vector<std::uint64_t> z(m);
  LinearExpression one;
  one.constant = -1.0;
  for (std::uint64_t i = 0; i < m; ++i) {
    z[i] = ex.getComparison(x, kEqual, (static_cast<double>(i) - b) / a);
    one.terms.push_back({z[i], 1.0});
    element(i, z[i]);
  }
  ex.model->addLinearEq(std::move(one));
  return z;
}

// A constant array read at a variable index.
void readConstantArrayAtVariable(ModelExtractor& ex, std::uint64_t node, const double* values, std::uint64_t m) {
  if (partitionArrayRead(ex, node, operandExpression(ex, node, 1), values, m)) return;
  std::uint64_t x = 0;
  double a = 1.0;
  double b = 0.0;
  indexForm(ex, node, 1, x, a, b);
  Expr e;
  const std::vector<std::uint64_t> z =
      selectPositions(ex, x, b, a, m, [&](std::uint64_t i, std::uint64_t zi) { e.addLinearTerm(values[i], zi); });
  // The index is the position selected: -a x - b + sum i z_i = 0.
  LinearExpression position;
  position.terms.push_back({x, -a});
  position.constant = -b;
  for (std::uint64_t i = 1; i < m; ++i) position.terms.push_back({z[i], static_cast<double>(i)});
  ex.model->addLinearEq(std::move(position));
  expressionOf(ex, node) = std::move(e);
}

// A one-dimensional array of element nodes read at a variable index.
void readElementArrayAtVariable(ModelExtractor& ex, std::uint64_t node, std::uint64_t array, std::uint64_t m) {
  std::uint64_t x = 0;
  double a = 1.0;
  double b = 0.0;
  indexForm(ex, node, 1, x, a, b);
  Expr e;
  selectPositions(ex, x, b, a, m, [&](std::uint64_t i, std::uint64_t zi) {
    e.addProductWithVariable(ex.expressions[ex.dff->operand(array, i)], zi);
  });
  expressionOf(ex, node) = std::move(e);
}

// A compressed array read at a variable index: one binary m_r per run,
// m_r = [I >= s_r] + [I <= e_r - 1] - 1, exactly one m_r, and the index
// within the selected run.
template <class Array>
void readRunsAtVariable(ModelExtractor& ex, std::uint64_t node, const Array& runs) {
  std::uint64_t x = 0;
  double a = 1.0;
  double b = 0.0;
  indexForm(ex, node, 1, x, a, b);
  const auto& list = runs.runs();
  Expr e;
  LinearExpression one;
  one.constant = -1.0;
  LinearExpression above;  // -a x - b + sum s_r m_r <= 0
  above.terms.push_back({x, -a});
  above.constant = -b;
  LinearExpression below;  // a x + b + sum (1 - e_r) m_r <= 0
  below.terms.push_back({x, a});
  below.constant = b;
  for (std::size_t r = 0; r + 1 < list.size(); ++r) {
    const double start = static_cast<double>(list[r].start);
    const double end = static_cast<double>(list[r + 1].start);
    const double low = (start - b) / a;
    const double high = (end - 1.0 - b) / a;
    const std::uint64_t h = ex.getComparison(x, a > 0.0 ? kAtLeast : kAtMost, low);
    const std::uint64_t l = ex.getComparison(x, a > 0.0 ? kAtMost : kAtLeast, high);
    const std::uint64_t mr = ex.model->addIntVariable(0.0, 1.0);
    ex.model->addLinearEq3(1.0, h, 1.0, l, -1.0, mr, -1.0);
    e.addLinearTerm(static_cast<double>(list[r].value), mr);
    one.terms.push_back({mr, 1.0});
    above.terms.push_back({mr, start});
    below.terms.push_back({mr, 1.0 - end});
  }
  ex.model->addLinearEq(std::move(one));
  ex.model->addLinearIneq(std::move(above));
  ex.model->addLinearIneq(std::move(below));
  expressionOf(ex, node) = std::move(e);
}

// Lists the cells of a multi-dimensional array read with k indices into
// ex.arrayCells: index tuples with a constant value or the node holding
// it. False when the enumeration would pass kMaxArrayCells.
bool enumerateCells(ModelExtractor& ex, std::uint64_t array, std::uint64_t k) {
  const LightDff& g = *ex.dff;
  using Cell = ModelExtractor::ArrayCell;
  std::vector<Cell>& cells = ex.arrayCells;
  cells.assign(1, Cell{});
  std::vector<std::uint64_t> heads(1, array);  // the sub-array each tuple leads to
  for (std::uint64_t d = 0; d < k; ++d) {
    const bool last = d + 1 == k;
    std::uint64_t extensions = 0;
    for (const std::uint64_t h : heads) {
      const T kind = static_cast<T>(g.nodeType(h));
      extensions += last && kind == T::CteA   ? g.nbCoefs(h)
                    : last && kind == T::CompA ? compressedLength(g, h)
                                               : g.nbOperands(h);
    }
    if (extensions > kMaxArrayCells) return false;
    std::vector<Cell> next;
    std::vector<std::uint64_t> nextHeads;
    next.reserve(extensions);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::uint64_t h = heads[c];
      const T kind = static_cast<T>(g.nodeType(h));
      const std::uint64_t count = last && kind == T::CteA   ? g.nbCoefs(h)
                                  : last && kind == T::CompA ? compressedLength(g, h)
                                                             : g.nbOperands(h);
      for (std::uint64_t p = 0; p < count; ++p) {
        Cell cell = cells[c];
        cell.index.push_back(p);
        if (last && kind == T::CteA) {
          cell.value = g.coef(h, p);
        } else if (last && kind == T::CompA) {
          cell.value = compressedValue(g, h, p);
        } else if (last) {
          cell.valueNode = g.operand(h, p);
        } else {
          nextHeads.push_back(g.operand(h, p));
        }
        next.push_back(std::move(cell));
      }
    }
    cells = std::move(next);
    heads = std::move(nextHeads);
  }
  return cells.size() <= kMaxArrayCells;
}

// A read of a multi-dimensional array: the sum over its cells of the
// cell's value times the cell's selector, the selector being [every index
// names the cell]. An array too large for that is read as a free variable
// with the node's bounds (relaxed).
void readMultiDimensionalArray(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const std::uint64_t array = operandNode(ex, node, 0);
  const std::uint64_t k = g.nbOperands(node) - 1;
  if (!ex.arrayTried[array] || ex.arrayUsable[array]) {
    const bool listed = enumerateCells(ex, array, k);
    const double uses = static_cast<double>(g.parentCount[array]) * static_cast<double>(ex.arrayCells.size());
    ex.arrayTried[array] = true;
    ex.arrayUsable[array] = listed && uses < 2.0 * static_cast<double>(g.nbNodes + g.operands.size());
  }
  if (!ex.arrayUsable[array]) {
    ex.arrayCells.clear();
    expressionOf(ex, node).clear();
    ex.useNodeVariable(node);
    return;
  }
  // The index operands: constants, or a x + b forms.
  std::vector<std::uint64_t> xs(k, 0);
  std::vector<double> as(k, 1.0);
  std::vector<double> bs(k, 0.0);
  std::vector<bool> constantIndex(k, false);
  for (std::uint64_t j = 0; j < k; ++j) {
    const Expr& index = operandExpression(ex, node, j + 1);
    if (isConstant(index)) {
      constantIndex[j] = true;
      bs[j] = index.constant;
    } else {
      indexForm(ex, node, j + 1, xs[j], as[j], bs[j]);
    }
  }
  Expr e;
  bool matched = false;
  for (const ModelExtractor::ArrayCell& cell : ex.arrayCells) {
    // A constant index naming another position skips the cell before any
    // selector is made for it.
    bool selected = true;
    for (std::uint64_t j = 0; j < k && selected; ++j) {
      selected = !constantIndex[j] || bs[j] == static_cast<double>(cell.index[j]);
    }
    if (!selected) continue;
    std::vector<std::uint64_t> s;
    for (std::uint64_t j = 0; j < k; ++j) {
      const double t = static_cast<double>(cell.index[j]);
      s.push_back(constantIndex[j] ? ex.model->addFloatVariable(1.0, 1.0)
                                   : ex.getComparison(xs[j], kEqual, (t - bs[j]) / as[j]));
    }
    matched = true;
    std::uint64_t d = 0;
    if (k == 2) {
      d = ex.getProduct(s[0], s[1]);
    } else {
      d = ex.model->addIntVariable(0.0, 1.0);
      LinearExpression all;
      for (const std::uint64_t sj : s) {
        ex.model->addLinearIneq2(1.0, d, -1.0, sj, 0.0);
        all.terms.push_back({sj, 1.0});
      }
      all.terms.push_back({d, -1.0});
      all.constant = 1.0 - static_cast<double>(k);
      ex.model->addLinearIneq(std::move(all));
    }
    if (cell.valueNode == kDffNone) {
      e.addLinearTerm(cell.value, d);
    } else {
      e.addProductWithVariable(ex.expressions[cell.valueNode], d);
    }
  }
  ex.arrayCells.clear();
  expressionOf(ex, node) = std::move(e);
  // Constant indices that name no cell read outside the array.
  if (!matched) ex.markInvalid();
}

// The read itself; false for an array kind or index count it cannot read.
bool readArray(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const std::uint64_t array = operandNode(ex, node, 0);
  const T kind = static_cast<T>(g.nodeType(array));
  Expr& e = expressionOf(ex, node);
  if (kind == T::NDArr) {
    readMultiDimensionalArray(ex, node);
    return true;
  }
  if (g.nbOperands(node) != 2) return false;
  const Expr& index = operandExpression(ex, node, 1);
  std::uint64_t m = 0;
  switch (kind) {
    case T::CteA: m = g.nbCoefs(array); break;
    case T::OneDArr: m = g.nbOperands(array); break;
    case T::CompA: m = compressedLength(g, array); break;
    default: return false;
  }
  if (!isConstant(index)) {
    switch (kind) {
      case T::CteA: readConstantArrayAtVariable(ex, node, g.firstCoef(array), m); break;
      case T::OneDArr: readElementArrayAtVariable(ex, node, array, m); break;
      default:
        if (g.isIntegerNode(array)) {
          readRunsAtVariable(ex, node, g.integerArray(array));
        } else {
          readRunsAtVariable(ex, node, g.floatArray(array));
        }
        break;
    }
    return true;
  }
  std::uint64_t position = 0;
  if (!constantPosition(index.constant, m, position)) {
    e.clear();
    ex.markInvalid();
    return true;
  }
  switch (kind) {
    case T::CteA: setConstant(e, g.coef(array, position)); break;
    case T::OneDArr: e = ex.expressions[g.operand(array, position)]; break;
    default: setConstant(e, compressedValue(g, array, position)); break;
  }
  return true;
}

void atRule(ModelExtractor& ex, std::uint64_t node) {
  if (!readArray(ex, node)) {
    ex.answerNoModel(node);
    return;
  }
  if (isConstraintNode(ex, node)) requireTrue(ex, expressionOf(ex, node));
}

}  // namespace logical_rules

void registerLogicalExtractionRules(ExtractionRules& rules) {
  using namespace logical_rules;
  const auto set = [&](DffNodeType type, ExtractionRule rule) { rules.byType[dffCode(type)] = rule; };
  for (const DffNodeType type : {DffNodeType::Eq, DffNodeType::Neq, DffNodeType::Leq, DffNodeType::Lt,
                                 DffNodeType::Geq, DffNodeType::Gt}) {
    set(type, comparisonRule);
  }
  set(DffNodeType::If, ifRule);
  set(DffNodeType::And, andRule);
  set(DffNodeType::Or, orRule);
  set(DffNodeType::Xor, xorRule);
  set(DffNodeType::Not, notRule);
  set(DffNodeType::Floor, roundingRule);
  set(DffNodeType::Ceil, roundingRule);
  set(DffNodeType::Round, roundingRule);
  set(DffNodeType::Mod, modRule);
  set(DffNodeType::Pw, piecewiseRule);
  set(DffNodeType::At, atRule);
}

}  // namespace vorlan
