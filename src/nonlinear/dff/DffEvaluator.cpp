// Node-by-node evaluation of a light DFF and the statistics of a point.
//
// One rule per node type, applied in the graph's order so that every
// operand is final before its users read it. Undefined values are NaN and
// travel up the graph; the logical nodes give NaN for a NaN operand rather
// than a truth value, so that a constraint over an undefined expression is
// neither satisfied nor violated but undefined.
#include "nonlinear/dff/DffEvaluator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/NumericHelpers.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kComparisonTolerance = 1e-6;
using T = DffNodeType;

double boolValue(bool b) { return b ? 1.0 : 0.0; }

// A 64-bit result of the tolerant roundings, NaN for the undefined integer.
double integerOrNaN(std::int64_t v) { return v == kIntUndefined ? kNaN : static_cast<double>(v); }

// +1 for a minimised objective, -1 for a maximised one: smaller signed
// values are better for both.
double directionSign(const LightDff& dff, std::uint64_t objective) {
  // A maximised objective with value 12 is handled as -12, so a larger signed value is worse in
  // both directions and the callers need no separate case.
  return dff.minimizeObjective[objective] ? 1.0 : -1.0;
}

}  // namespace

// Drops the fraction toward zero: 2.9 gives 2 and -0.5 gives 0. Callers compare the result with
// kIntUndefined before using it as a number wherever a value outside the 64-bit range could reach
// them.
std::int64_t truncateToInt64(double x) { return checkedIntegral(std::trunc(x)); }

// Returns an operand position of the If node, not a truth value: 1 is the branch taken when the
// condition holds, 2 the other. A condition of 0.4 truncates to 0 and selects operand 2. nodeValue
// screens NaN before calling.
std::uint64_t ifBranch(double condition) { return truncateToInt64(condition) == 0 ? 2 : 1; }

// The scale of one side of a comparison is the size of its constant term, and at least 1. The
// constant is stored first in a Cte or Sum, but after the n factors in an SSum. A Sum with
// constant -250 gives 250, one with constant 0.3 gives 1.
double comparisonScale(const LightDff& dff, std::uint64_t node) {
  double c = 0;
  switch (static_cast<T>(dff.nodeType(node))) {
    case T::Cte:
    case T::Sum:
      c = dff.coef(node, 0);
      break;
    case T::SSum:
      c = dff.coef(node, dff.nbOperands(node));
      break;
    default:
      return 1.0;
  }
  // Must precede the maximum: std::max(1.0, NaN) returns 1.0 and would hide the undefined
  // constant.
  if (std::isnan(c)) return kNaN;
  return std::max(1.0, std::fabs(c));
}

bool nearlyEqualScaled(double a, double b, double s) {
  // The exact test comes first, so equal infinities are equal whatever the scale, even a NaN one.
  if (a == b) return true;
  return !std::isnan(s) && nearlyEqual(a, b, s);
}

// Returns the two ends of the piece that holds x. The search leaves out the last breakpoint, so an
// x beyond them all still gets j = m - 1, and an x at or before the first gets {0, 0}; the caller
// rejects what lies outside. Needs m >= 1 and breakpoints in increasing order, where repeats are
// allowed.
PiecewisePiece piecewisePiece(const double* breakpoints, std::uint64_t m, double x) {
  const double* searched = breakpoints + (m - 1);
  std::uint64_t j = static_cast<std::uint64_t>(std::lower_bound(breakpoints, searched, x) - breakpoints);
  // At a jump, where a breakpoint is repeated, the second one is taken. With breakpoints 0, 1, 1,
  // 2 and x = 1 the search stops at 1, this moves j to 2, and the value after the jump is used.
  if (j + 1 < m && breakpoints[j + 1] == x) ++j;
  return {j == 0 ? 0 : j - 1, j};
}

// Keeps the addresses of the parameters and of the point, so both must outlive the evaluator. The
// statistics are NaN until computeStatistics runs.
DffEvaluator::DffEvaluator(const NlpParameters& parameters, DffSolution& point)
    : params(&parameters),
      solution(&point),
      dff(point.dff),
      values(&point.values),
      objective(kNaN),
      maxViolation(kNaN),
      maxRelativeViolation(kNaN),
      sumSquaredViolations(kNaN) {
  // Constants are written into the point once, here, since evaluate skips them. Code that
  // overwrites or resizes the values later must put them back. The vector must already have one
  // entry per node.
  std::vector<double>& v = *values;
  for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
    const T type = static_cast<T>(dff->nodeType(i));
    if (type == T::Cte) v[i] = dff->coef(i, 0);
    if (type == T::Lift) v[i] = 0.0;
  }
}

// The caller sets the variables' values first; the other computed nodes are overwritten in place.
// The NaN count left here is read by computeStatistics, which must therefore follow on the same
// values.
void DffEvaluator::evaluate() {
  nanNodes = 0;
  std::vector<double>& v = *values;
  for (std::uint64_t p = 0; p < dff->nbNodes; ++p) {
    const std::uint64_t i = dff->order[p];
    switch (static_cast<T>(dff->nodeType(i))) {
      case T::Float:
      case T::Int:
      case T::Cte:
      case T::CteA:
      case T::OneDArr:
      case T::NDArr:
      case T::CompA:
      case T::Lift:
      case T::Ext:
        // These nodes keep what the point holds: variables their given value, constants what the
        // constructor wrote. Array nodes have no value of their own to compute; atValue and
        // piecewiseValue read through them.
        break;
      default:
        v[i] = nodeValue(i);
    }
    // Counts the skipped nodes too, so a variable that is NaN in the given point is included.
    if (std::isnan(v[i])) ++nanNodes;
  }
}

double DffEvaluator::nodeValue(std::uint64_t i) {
  const std::vector<double>& v = *values;
  const auto arg = [&](std::uint64_t k) { return v[dff->operand(i, k)]; };
  const std::uint64_t n = dff->nbOperands(i);
  const T type = static_cast<T>(dff->nodeType(i));
  switch (type) {
    case T::Sum:
      return sumValue(i);
    case T::SSum:
      return scaledSumValue(i);
    case T::Prod: {
      // The constant factor is the starting value, so a product without operands is its constant.
      double r = dff->coef(i, 0);
      for (std::uint64_t k = 0; k < n; ++k) r = arg(k) * r;
      return r;
    }
    case T::Div:
      return arg(0) / arg(1);
    case T::Pow: {
      const double base = arg(0);
      const double exponent = arg(1);
      return exponent == 2.0 ? base * base : std::pow(base, exponent);
    }
    case T::Sqrt:
      return std::sqrt(arg(0));
    case T::Exp:
      return std::exp(arg(0));
    case T::Log:
      return std::log(arg(0));
    case T::Sin:
      return std::sin(arg(0));
    case T::Cos:
      return std::cos(arg(0));
    case T::Tan:
      return std::tan(arg(0));
    case T::Abs: {
      const double x = arg(0);
      return x == 0 ? 0.0 : std::fabs(x);
    }
    case T::Min:
    case T::Max:
    case T::SMin:
    case T::SMax: {
      const bool scaled = type == T::SMin || type == T::SMax;
      const bool isMin = type == T::Min || type == T::SMin;
      // Starts from the constant, which an SMin or SMax stores after its n factors. Once r is NaN
      // both comparisons are false, so it stays NaN: a Min with constant 5 and operands 7, NaN, 3
      // goes 5, NaN, NaN.
      double r = dff->coef(i, scaled ? n : 0);
      for (std::uint64_t k = 0; k < n; ++k) {
        const double t = scaled ? dff->coef(i, k) * arg(k) : arg(k);
        if (std::isnan(t) || (isMin ? r > t : t > r)) r = t;
      }
      return r;
    }
    case T::If: {
      const double condition = arg(0);
      // Reads only the selected branch, so a NaN in the other one does not reach this node.
      return std::isnan(condition) ? kNaN : arg(ifBranch(condition));
    }
    case T::Eq:
    case T::Neq:
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt:
      return comparisonValue(i, static_cast<int>(type));
    case T::Or:
    case T::And: {
      // The value that settles the node, 1 for Or and 0 for And, ends the scan at the operand
      // where it is met. If no operand has it the result is the opposite value, so an empty Or is
      // 0 and an empty And is 1.
      const double decisive = type == T::Or ? 1.0 : 0.0;
      for (std::uint64_t k = 0; k < n; ++k) {
        const double x = arg(k);
        if (std::isnan(x)) return kNaN;
        if (x == decisive) return decisive;
      }
      return 1.0 - decisive;
    }
    case T::Xor:
      return xorValue(i);
    case T::Not: {
      const double x = arg(0);
      return std::isnan(x) ? kNaN : 1.0 - x;
    }
    case T::Ceil:
      return integerOrNaN(ceilWithTolerance(arg(0)));
    case T::Floor:
      return integerOrNaN(floorToInt64Checked(arg(0)));
    case T::Round:
      // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
      return integerOrNaN(floorToInt64Checked(arg(0) + 0.5));
    case T::Mod: {
      const std::int64_t a = truncateToInt64(arg(0));
      const std::int64_t b = truncateToInt64(arg(1));
      // Both operands are truncated first, so 7.9 mod 3 is 7 % 3 = 1. A divisor such as 0.5
      // truncates to 0 and has to be refused here, since an integer remainder by zero is undefined
      // behaviour.
      if (a == kIntUndefined || b == kIntUndefined || b == 0) return kNaN;
      return static_cast<double>(a % b);  // C++ keeps the sign of a
    }
    case T::Pw:
      return piecewiseValue(i);
    case T::At:
      return atValue(i);
    case T::ExtCall:
      return externalCallValue(i);
    default:
      return v[i];
  }
}

double DffEvaluator::sumValue(std::uint64_t i) {
  const std::vector<double>& v = *values;
  // The accumulator is a member shared by all sums, so each sum must reset it, here to its
  // constant term.
  sumAccumulator.reset(dff->coef(i, 0));
  for (std::uint64_t k = 0; k < dff->nbOperands(i); ++k) sumAccumulator.add(v[dff->operand(i, k)]);
  return sumAccumulator.value();
}

double DffEvaluator::scaledSumValue(std::uint64_t i) {
  const std::vector<double>& v = *values;
  const std::uint64_t n = dff->nbOperands(i);
  sumAccumulator.reset(dff->coef(i, n));
  // Only sums marked integer pay for the exact products below.
  if (!dff->isIntegerNode(i)) {
    for (std::uint64_t k = 0; k < n; ++k) sumAccumulator.add(dff->coef(i, k) * v[dff->operand(i, k)]);
    return sumAccumulator.value();
  }
  // A sum of integers is the model's exact one: each product's rounding
  // (past 2^53) joins the sum too, so that 35 * 429016449073557 -
  // 8007199254741822 is 7008376462832673, not the 7008376462832674 of the
  // rounded product, which had rejected every point of a model whose
  // fixed objective is compared with that value.
  for (std::uint64_t k = 0; k < n; ++k) {
    const double c = dff->coef(i, k);
    const double x = v[dff->operand(i, k)];
    const double product = c * x;
    sumAccumulator.add(product);
    // std::fma gives the exact error of the rounded product. With an infinite operand it would
    // compute inf - inf, and the NaN would turn an infinite sum into an undefined one.
    if (std::isfinite(product)) sumAccumulator.add(std::fma(c, x, -product));
  }
  return sumAccumulator.value();
}

double DffEvaluator::comparisonValue(std::uint64_t i, int typeCode) const {
  const std::vector<double>& v = *values;
  const std::uint64_t left = dff->operand(i, 0);
  const std::uint64_t right = dff->operand(i, 1);
  const double a = v[left];
  const double b = v[right];
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  const T type = static_cast<T>(typeCode);
  // Two integer sides are compared exactly; one non-integer side is enough to bring in the
  // tolerances below.
  if (dff->isIntegerNode(left) && dff->isIntegerNode(right)) {
    switch (type) {
      case T::Eq: return boolValue(a == b);
      case T::Neq: return boolValue(a != b);
      case T::Leq: return boolValue(a <= b);
      case T::Lt: return boolValue(a < b);
      case T::Geq: return boolValue(a >= b);
      default: return boolValue(a > b);
    }
  }
  // A NaN scale on either side must survive (std::max would drop a NaN
  // second argument).
  const auto scaleOrNaN = [&] {
    const double sl = comparisonScale(*dff, left);
    const double sr = comparisonScale(*dff, right);
    return std::isnan(sl) || std::isnan(sr) ? kNaN : std::max(sl, sr);
  };
  // Leq and Geq accept whatever Eq accepts, through the same scaled test. Neq, Lt and Gt use
  // approxEqual with a fixed tolerance instead, so Neq is not computed as 1 - Eq, and Lt is 0 for
  // a < b when the two count as approximately equal.
  switch (type) {
    case T::Eq: return boolValue(nearlyEqualScaled(a, b, scaleOrNaN()));
    case T::Neq: return boolValue(!approxEqual(a, b, kComparisonTolerance));
    case T::Leq: return boolValue(a <= b || nearlyEqualScaled(a, b, scaleOrNaN()));
    case T::Lt: return boolValue(a < b && !approxEqual(a, b, kComparisonTolerance));
    case T::Geq: return boolValue(a >= b || nearlyEqualScaled(a, b, scaleOrNaN()));
    default: return boolValue(a > b && !approxEqual(a, b, kComparisonTolerance));
  }
}

double DffEvaluator::xorValue(std::uint64_t i) const {
  const std::vector<double>& v = *values;
  double total = dff->coef(i, 0);
  for (std::uint64_t k = 0; k < dff->nbOperands(i); ++k) {
    const double x = v[dff->operand(i, k)];
    if (std::isnan(x)) return kNaN;
    total += x;
  }
  // The node is the parity of its constant plus its operands: three true operands and a constant 0
  // give 3 % 2 = 1.
  const std::int64_t t = truncateToInt64(total);
  // An infinite or huge total has no parity.
  if (t == kIntUndefined) return kNaN;
  return static_cast<double>(t % 2);
}

double DffEvaluator::piecewiseValue(std::uint64_t i) const {
  const std::vector<double>& v = *values;
  const std::uint64_t xs = dff->operand(i, 0);
  const std::uint64_t ys = dff->operand(i, 1);
  const double x = v[dff->operand(i, 2)];
  if (std::isnan(x) || std::isinf(x)) return x;
  const std::uint64_t m = dff->nbCoefs(xs);
  // piecewisePiece computes m - 1 on an unsigned count, so an empty table must stop here.
  if (m == 0) return kNaN;
  const double* X = dff->firstCoef(xs);
  const double* Y = dff->firstCoef(ys);
  const auto [k, j] = piecewisePiece(X, m, x);
  // The function is undefined outside its breakpoints; nothing is extrapolated.
  if (x < X[k] || x > X[j]) return kNaN;
  if (x == X[j]) return Y[j];
  if (x == X[k]) return Y[k];
  // Here x lies strictly between the two ends, so the divisor is not zero. Between (0, 10) and (4,
  // 18), x = 1 gives 10 + 8 * 1 / 4 = 12.
  return Y[k] + (Y[j] - Y[k]) * (x - X[k]) / (X[j] - X[k]);
}

// Operand 0 is the array and the others are indices. All indices but the last walk down through
// nested arrays by their operands; the last picks the element. An index that is negative,
// undefined or too large makes the result NaN.
double DffEvaluator::atValue(std::uint64_t i) const {
  const std::vector<double>& v = *values;
  const std::uint64_t n = dff->nbOperands(i);
  std::uint64_t array = dff->operand(i, 0);
  // The index of operand k as a position, or false when it is no position.
  const auto position = [&](std::uint64_t k, std::uint64_t& u) {
    const double x = v[dff->operand(i, k)];
    // The sign is tested before truncation, since -0.5 would otherwise become position 0. An index
    // of 2.7 reads position 2.
    if (std::isnan(x) || x < 0) return false;
    const std::int64_t t = truncateToInt64(x);
    if (t == kIntUndefined) return false;  // beyond every array
    u = static_cast<std::uint64_t>(t);
    return true;
  };
  std::uint64_t u = 0;
  for (std::uint64_t k = 1; k + 1 < n; ++k) {
    if (!position(k, u) || u >= dff->nbOperands(array)) return kNaN;
    array = dff->operand(array, u);
  }
  if (!position(n - 1, u)) return kNaN;
  // Where the element lives depends on the innermost array: a CteA keeps it among its
  // coefficients, a CompA in its own integer or float array, and other types have a node per
  // element, whose current value is read.
  switch (static_cast<T>(dff->nodeType(array))) {
    case T::CteA:
      return u < dff->nbCoefs(array) ? dff->coef(array, u) : kNaN;
    case T::CompA:
      if (dff->isIntegerNode(array)) {
        const auto& data = dff->integerArray(array);
        return u < static_cast<std::uint64_t>(data.length()) ? int64ToDouble(data.valueAt(static_cast<std::int64_t>(u)))
                                                             : kNaN;
      } else {
        const auto& data = dff->floatArray(array);
        return u < static_cast<std::uint64_t>(data.length()) ? data.valueAt(static_cast<std::int64_t>(u)) : kNaN;
      }
    default:
      return u < dff->nbOperands(array) ? v[dff->operand(array, u)] : kNaN;
  }
}

double DffEvaluator::externalCallValue(std::uint64_t i) {
  const std::vector<double>& v = *values;
  const std::uint64_t n = dff->nbOperands(i);
  // Operand 0 designates the function and is not an argument, so the node needs at least that
  // operand. The buffer is a member reused from call to call.
  callArguments_.resize(n - 1);
  for (std::uint64_t k = 1; k < n; ++k) callArguments_[k - 1] = v[dff->operand(i, k)];
  return dff->externalFunction(dff->operand(i, 0)).value(callArguments_);
}

// Judges the values left by the last evaluate for one objective level. The objective is stored
// signed, so smaller is better.
void DffEvaluator::computeStatistics(const ObjectiveLevel& level) {
  const std::vector<double>& v = *values;
  objective = directionSign(*dff, level.objectiveIndex) * v[level.objectiveNode];
  maxViolation = maxRelativeViolation = sumSquaredViolations = 0;
  unsatisfiedCount = integralityViolations = 0;
  // An infinite objective is a defect here; a NaN one is already among the NaN nodes.
  objectiveDefects = std::isinf(objective) ? 1 : 0;
  if (level.liftedCount > 0) {
    // Lifted nodes have no computed value: the point cannot be judged.
    undefinedCount = kUndefinedLifted;
    falseLogicalCount = 0;
    return;
  }
  undefinedCount = falseLogicalCount = nanNodes;
  for (std::uint64_t node : dff->variables) {
    if (static_cast<T>(dff->nodeType(node)) == T::Float) continue;
    const double x = v[node];
    constexpr double kTwoPow63 = 9223372036854775808.0;
    // The nearest integer, with a small push upward, so that 2.4999995 is measured against 3.
    double r = std::floor(x + 0.5 + 1e-6);
    // A value with no 64-bit rounding is measured against -2^63, so 1e19 or an infinity counts as
    // a violation. For a NaN the test below is false, which leaves it to the NaN count alone.
    if (std::isnan(x + 0.5) || r <= -kTwoPow63 || r >= kTwoPow63) r = -kTwoPow63;
    if (std::fabs(x - r) > params->epsilonFeas) ++integralityViolations;
  }
  for (std::uint64_t c : dff->constraints) addConstraintViolation(c, dff->nodeType(c));
  addEarlierObjectiveDefects(level);
  // falseLogicalCount stays out of the total, since a false logical constraint is already in
  // unsatisfiedCount.
  violationCount = integralityViolations + undefinedCount + objectiveDefects + unsatisfiedCount;
}

void DffEvaluator::addConstraintViolation(std::uint64_t c, int typeCode) {
  const std::vector<double>& v = *values;
  const double x = v[c];
  // Already counted through nanNodes; going on would count it twice.
  if (std::isnan(x)) return;
  // A constraint holds when its value is 1; a value that truncates to
  // anything else (0, or a non-boolean a malformed graph might give) counts
  // once, so that no constraint can offset another's violation.
  if (truncateToInt64(x) != 1) ++unsatisfiedCount;
  const T type = static_cast<T>(typeCode);
  double d = 0;
  double r = 0;
  switch (type) {
    case T::Int:
    case T::If:
    case T::Neq:
    case T::Or:
    case T::And:
    case T::Xor:
    case T::Not:
    case T::At:
      // These types have no two sides whose distance could be measured, so they add to the counts
      // but not to the violation sizes.
      if (x == 0) ++falseLogicalCount;
      return;
    case T::Eq: {
      const double a = v[dff->operand(c, 0)];
      const double b = v[dff->operand(c, 1)];
      // The equality test spares equal infinities from inf - inf, which is NaN.
      d = a == b ? 0.0 : std::fabs(a - b);
      r = relativeAbsDifference(a, b);
      break;
    }
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt: {
      const bool lessForm = type == T::Leq || type == T::Lt;
      // Geq and Gt are turned round so that l is the side that should be smaller: 7 <= 5 and 5 >=
      // 7 both give an excess of 2. No tolerance applies here, so a constraint accepted as nearly
      // equal can still add a tiny violation.
      const double l = v[dff->operand(c, lessForm ? 0 : 1)];
      const double g = v[dff->operand(c, lessForm ? 1 : 0)];
      const double excess = l - g;
      // std::max(0.0, NaN) is 0 and would hide the undefined excess.
      d = std::isnan(excess) ? kNaN : std::max(0.0, excess);
      const double q = relativeDifference(l, g);
      r = std::isnan(q) ? kNaN : std::max(0.0, q);
      break;
    }
    default:
      return;
  }
  // A NaN is kept for good: once the maximum is NaN, no later d compares greater than it.
  if (d > maxViolation || std::isnan(d)) maxViolation = d;
  if (r > maxRelativeViolation || std::isnan(r)) maxRelativeViolation = r;
  sumSquaredViolations += d * d;
}

// Checks that the point does not lose too much on the objectives before this level.
// referenceValues needs an entry for each of them, in the objectives' own sign.
void DffEvaluator::addEarlierObjectiveDefects(const ObjectiveLevel& level) {
  const std::vector<double>& v = *values;
  for (std::uint32_t k = 0; k < level.nbEarlierObjectives; ++k) {
    const double s = directionSign(*dff, k);
    const double e = s * v[dff->objectives[k]];
    const double ref = s * level.referenceValues[k];
    if (std::isnan(e)) {
      ++objectiveDefects;
      continue;
    }
    double q = 0;
    // Infinities are settled before the division, where inf / inf would be NaN and pass the gap
    // test unnoticed. A q of 1 stands for worse than the reference, -1 for better.
    if ((e == kInf && ref == kInf) || (e == -kInf && ref == -kInf) || e == kInf || ref == -kInf) {
      q = 1;
    } else if (e == -kInf || ref == kInf) {
      q = -1;
    } else {
      // A maximised objective at 97 against a reference of 100 has e = -97 and ref = -100, so q =
      // 3 / 100 = 0.03. The 1.0 keeps the divisor away from zero when both values are small.
      q = (e - ref) / std::max({1.0, std::fabs(e), std::fabs(ref)});
    }
    if (q > params->gapLimit) ++objectiveDefects;
  }
}

}  // namespace vorlan
