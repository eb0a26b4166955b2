// The record kinds of the postsolve stack. Each postsolve step recomputes
// the values its change removed from the values the model still has, with
// the same arithmetic the change relied on, so that a point of the reduced
// model maps back to a point with the same row and objective values.
#include "nonlinear/minlp/presolve/DepresolveActions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/factored/relations/TrigoRelation.h"

namespace vorlan {

namespace {
namespace depresolve_actions {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Into [lower, upper]; a NaN stays NaN.
double clampKeepNaN(double v, double lower, double upper) noexcept {
  // Both comparisons are false for a NaN, which therefore reaches the last return.
  if (v < lower) return lower;
  if (v > upper) return upper;
  return v;
}

// Rounds to the nearest integer with a slack of 1e-6 in favour of the upper one: 2.4999995 becomes
// 3, not 2.
double roundIntegral(double v) noexcept { return std::floor(v + 0.5 + 1e-6); }

// Copies through the concrete record type, so the clone keeps that type and all its fields.
template <class Record>
std::unique_ptr<DepresolveAction> copyOf(const Record& record) {
  return std::make_unique<Record>(record);
}

// Lines joined by newlines.
class LineWriter {
public:
  // The separator goes before every line but the first, so the text has no trailing newline. Call
  // it once per line and write the rest of that line to the returned stream.
  std::ostringstream& line() {
    if (!first_) out_ << '\n';
    first_ = false;
    return out_;
  }
  std::string str() const { return out_.str(); }

private:
  std::ostringstream out_;
  bool first_ = true;
};

// The two tables run in parallel: kind 2 is sqrt forward and square inverted. The numbering is the
// one forwardUnary and inverseUnary switch on, so the three must change together.
const char* unaryName(std::int16_t kind, bool inverted) noexcept {
  static const char* const kForward[] = {"exp", "log", "sqrt", "square", "pow"};
  static const char* const kInverse[] = {"log", "exp", "square", "sqrt", "invpow"};
  if (kind < 0 || kind > 4) return "XXXXXXXXXXX";
  return inverted ? kInverse[kind] : kForward[kind];
}

// The kinds match the switch in PivotTrigo::postsolve.
const char* trigoName(std::int16_t kind, bool inverted) noexcept {
  static const char* const kForward[] = {"cos", "sin", "tan"};
  static const char* const kInverse[] = {"arccos", "arcsin", "arctan"};
  if (kind < 0 || kind > 2) return "XXXXXXXXXXX";
  return inverted ? kInverse[kind] : kForward[kind];
}

// PivotComparison::postsolve relies on the same numbering when it picks a bound for a false
// comparison.
const char* comparisonOperator(std::uint16_t kind) noexcept {
  switch (kind) {
    case 0: return " >= ";
    case 1: return " <= ";
    case 2: return " == ";
    default: return "";
  }
}

double forwardUnary(std::int16_t kind, double x, double exponent) noexcept {
  switch (kind) {
    case 0: return std::exp(x);
    case 1: return std::log(x);
    case 2: return std::sqrt(x);
    case 3: return x * x;
    case 4: return std::pow(x, exponent);
    default: return kNaN;
  }
}

// The argument x with f(x) = y within [lower, upper] where the inverse has
// two branches.
double inverseUnary(std::int16_t kind, double y, double exponent, double lower, double upper) noexcept {
  switch (kind) {
    // The logarithm of 0 would be -infinity; the lower bound of x stands in for it.
    case 0: return y == 0.0 ? lower : std::log(y);
    case 1: return std::exp(y);
    case 2: return y * y;
    case 3: {
      // Both roots solve x * x = y, so the bounds decide and the positive root wins when both fit.
      // For y = 9, bounds [-5, -2] give -3 and [-5, 5] give 3.
      const double s = std::sqrt(y);
      if (lower <= s && s <= upper) return s;
      if (lower <= -s && -s <= upper) return -s;
      // Neither root lies within the bounds exactly. For s = 3 the slack g is 4e-9, so a lower
      // bound of 3.000000001 still accepts 3; otherwise the negative root is taken. The root is
      // returned unclamped.
      const double g = (std::fabs(s) + 1) * 1e-9;
      if (lower <= s + g && upper >= s - g) return s;
      return -s;
    }
    case 4: {
      const double inverse = 1.0 / exponent;
      // An exponent of 0.5 inverts to a plain square, which needs no pow.
      return inverse == 2.0 ? y * y : std::pow(y, inverse);
    }
    default: return kNaN;
  }
}

}  // namespace depresolve_actions
}  // namespace

// By default the point is left as it is: a record that removes a variable without renumbering
// keeps its slot, and postsolve overwrites what is there.
void DepresolveAction::presolve(std::vector<double>&) const {}

// --- NewVariableCleaner ---

std::unique_ptr<DepresolveAction> NewVariableCleaner::clone() const { return depresolve_actions::copyOf(*this); }
// The roles are swapped here: the reduced model has one variable more than the old one. That
// variable must be the last, as postsolve drops the last value and presolve appends an unknown
// one.
void NewVariableCleaner::postsolve(std::vector<double>& values) const { values.pop_back(); }
void NewVariableCleaner::presolve(std::vector<double>& values) const { values.push_back(depresolve_actions::kNaN); }
std::string NewVariableCleaner::describe() const { return "Cleaned x" + std::to_string(oldCount); }

// --- VariablesFixer ---

std::unique_ptr<DepresolveAction> VariablesFixer::clone() const { return depresolve_actions::copyOf(*this); }

void VariablesFixer::postsolve(std::vector<double>& point) const {
  // Here values is the record's own list, parallel to variables, and point is the vector being
  // restored.
  for (std::size_t k = 0; k < variables.size(); ++k) point[variables[k]] = values[k];
}

std::string VariablesFixer::describe() const {
  depresolve_actions::LineWriter out;
  for (std::size_t k = 0; k < variables.size(); ++k) out.line() << "Fixed x" << variables[k] << " to " << values[k];
  return out.str();
}

// --- VariablesReorderer ---

std::unique_ptr<DepresolveAction> VariablesReorderer::clone() const { return depresolve_actions::copyOf(*this); }

void VariablesReorderer::postsolve(std::vector<double>& values) const {
  // Growing comes first, so that the slots of removed variables can end as NaN. With newCount 2,
  // oldCount 4 and kept {1, 3}, the point (a, b) grows to (a, b, NaN, NaN), then becomes (a, NaN,
  // NaN, b) and finally (NaN, a, NaN, b).
  values.resize(oldCount, depresolve_actions::kNaN);
  if (identity) return;
  // Downwards: kept[i] >= i, so position kept[i] still holds NaN (or is i).
  for (std::uint64_t i = newCount; i-- > 0;) std::swap(values[kept[i]], values[i]);
}

void VariablesReorderer::presolve(std::vector<double>& values) const {
  if (!identity) {
    // Upwards, the reverse of the order in postsolve. As kept ascends, slot kept[i] has not been
    // touched by an earlier swap. With kept {1, 3}, (p, q, r, s) becomes (q, p, r, s), then (q, s,
    // r, p), and the resize leaves (q, s).
    for (std::uint64_t i = 0; i < newCount; ++i) std::swap(values[i], values[kept[i]]);
  }
  values.resize(newCount);
}

std::string VariablesReorderer::describe() const {
  depresolve_actions::LineWriter out;
  const std::uint64_t shown = std::min<std::uint64_t>(newCount, 20);
  for (std::uint64_t i = 0; i < shown; ++i) {
    // An identity renumbering keeps no list: new i is old i.
    const std::uint64_t old = identity ? i : kept[i];
    if (old == kRemovedVariable) {
      out.line() << "Removed x" << i;
    } else {
      out.line() << "Reordered x" << old << " to x" << i;
    }
  }
  if (newCount > 20) out.line() << "...";
  return out.str();
}

// --- VariablesPermuter ---

std::unique_ptr<DepresolveAction> VariablesPermuter::clone() const { return depresolve_actions::copyOf(*this); }

void VariablesPermuter::postsolve(std::vector<double>& values) const {
  // The copy is needed because the loop overwrites slots it reads later. With permutation {2, 0,
  // 1}, (a, b, c) becomes (c, a, b), and presolve turns that back into (a, b, c).
  const std::vector<double> old = values;
  for (std::size_t i = 0; i < permutation.size(); ++i) values[i] = old[permutation[i]];
}

void VariablesPermuter::presolve(std::vector<double>& values) const {
  const std::vector<double> old = values;
  for (std::size_t i = 0; i < permutation.size(); ++i) values[permutation[i]] = old[i];
}

std::string VariablesPermuter::describe() const {
  // A longer permutation yields an empty text, not a shortened list.
  if (permutation.size() > 20) return {};
  depresolve_actions::LineWriter out;
  for (std::size_t i = 0; i < permutation.size(); ++i) out.line() << "Permuted x" << i << " to x" << permutation[i];
  return out.str();
}

// --- DuplicatesHandler ---

std::unique_ptr<DepresolveAction> DuplicatesHandler::clone() const { return depresolve_actions::copyOf(*this); }

void DuplicatesHandler::postsolve(std::vector<double>& values) const {
  // The pairs are applied in order, so a replacement that is itself a duplicate must be restored
  // by an earlier pair.
  for (std::size_t k = 0; k < variables.size(); ++k) values[variables[k]] = values[replacements[k]];
}

std::string DuplicatesHandler::describe() const {
  std::ostringstream out;
  out << "Removed the following duplicates :";
  for (std::size_t k = 0; k < variables.size(); ++k) {
    out << "\nx" << variables[k] << " replaced by x" << replacements[k];
  }
  return out.str();
}

// --- SubSumDesaggregator ---

std::unique_ptr<DepresolveAction> SubSumDesaggregator::clone() const { return depresolve_actions::copyOf(*this); }

// Splits the value of y over the members so that their weighted sum meets it within their bounds.
// Members start near 0 and move to a bound one after another until one move would reach the value.
// For y = 7, ratios 1 and 2 and bounds [0, 3] and [0, 4], the first member goes to 3 and the
// second takes (7 - 3) / 2 = 2.
void SubSumDesaggregator::postsolve(std::vector<double>& values) const {
  const double a = values[y];
  const std::size_t n = members.size();
  std::vector<double> value(n);
  double c = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double lo = memberLowers[k];
    const double hi = memberUppers[k];
    // The start is the value nearest to 0 within the bounds: [2, 5] gives 2 and [-4, -1] gives -1.
    value[k] = (lo <= 0.0 && 0.0 <= hi) ? 0.0 : (lo > 0.0 ? lo : hi);
    c += ratios[k] * value[k];
  }
  // The direction in which the sum has to move. If it already equals a, the first member in the
  // order takes a step of 0 and the loop ends.
  const double e = a > c ? 1.0 : -1.0;
  std::vector<double> goal(n);
  std::vector<double> capacity(n);
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < n; ++k) {
    // The bound that moves the sum towards a: to raise the sum, a member with a negative ratio
    // goes to its lower bound.
    goal[k] = e * ratios[k] > 0 ? memberUppers[k] : memberLowers[k];
    const double cap = std::fabs((goal[k] - value[k]) * ratios[k]);
    capacity[k] = cap == 0.0 ? 0.0 : cap;
    if (value[k] != goal[k]) order.push_back(k);
  }
  // Small capacities go first, so at most one member, the last one moved, can stop short of its
  // bound. A member with an infinite goal sorts to the end, where it takes a finite remainder. The
  // stable sort keeps ties in member order, which makes the result reproducible.
  std::stable_sort(order.begin(), order.end(),
                   [&capacity](std::size_t p, std::size_t q) { return capacity[p] < capacity[q]; });
  for (const std::size_t k : order) {
    const double w = (goal[k] - value[k]) * ratios[k] + c;
    if ((w - a) * e >= 0) {
      // The full move would reach or pass a, so this member takes just what is left. The clamp
      // catches rounding at the bounds.
      value[k] = depresolve_actions::clampKeepNaN((a - c) / ratios[k] + value[k], memberLowers[k], memberUppers[k]);
      break;
    }
    value[k] = goal[k];
    c = w;
  }
  for (std::size_t k = 0; k < n; ++k) values[members[k]] = value[k];
}

void SubSumDesaggregator::presolve(std::vector<double>& values) const {
  double sum = 0.0;
  for (std::size_t k = 0; k < members.size(); ++k) sum += ratios[k] * values[members[k]];
  // Only y is written; the members keep their values in the point.
  values[y] = sum;
}

std::string SubSumDesaggregator::describe() const {
  std::ostringstream out;
  out << "Desaggregating sub sum : x" << y << " =";
  for (std::size_t k = 0; k < members.size(); ++k) {
    const double r = ratios[k];
    // The sign is printed apart from the magnitude and a magnitude of 1 is left out, as in "x5 = +
    // 2 x1 - x3".
    out << (r > 0 ? " + " : " - ");
    if (std::fabs(r) != 1.0) out << std::fabs(r) << ' ';
    out << 'x' << members[k];
  }
  return out.str();
}

// --- SolutionModifier ---

std::unique_ptr<DepresolveAction> SolutionModifier::clone() const { return depresolve_actions::copyOf(*this); }
void SolutionModifier::presolve(std::vector<double>& values) const { modifier(values); }
std::string SolutionModifier::describe() const { return "Solution modifier"; }

// --- PivotQuadratic ---

std::unique_ptr<DepresolveAction> PivotQuadratic::clone() const { return depresolve_actions::copyOf(*this); }

// Solves function = 0 for the pivot, which needs a nonzero linear coefficient and must not occur
// in a quadratic term, since its old value would be read there. For 2 x0 + x1 * x2 - 10 with pivot
// x0, x1 = 2 and x2 = 3, the rest is -4 and x0 becomes 2.
void PivotQuadratic::postsolve(std::vector<double>& values) const {
  CompensatedPair rest;
  double b = 0.0;
  for (std::uint64_t t = 0; t < function.nbLinear; ++t) {
    if (function.linearVariables[t] == pivot) {
      b = function.linearCoefficients[t];
      continue;
    }
    addCompensated(rest, function.linearCoefficients[t] * values[function.linearVariables[t]]);
  }
  for (std::uint64_t t = 0; t < function.nbQuadratic; ++t) {
    addCompensated(rest, function.quadCoefficients[t] * values[function.quadFirst[t]] * values[function.quadSecond[t]]);
  }
  addCompensated(rest, function.constant);
  // The compensation term is added only here, after all terms are in, so that large terms
  // cancelling each other do not swamp the small ones.
  double v = depresolve_actions::clampKeepNaN(-(rest.sum + rest.error) / b, lower, upper);
  if (integer) v = depresolve_actions::roundIntegral(v);
  values[pivot] = v;
}

std::string PivotQuadratic::describe() const {
  return "Pivoted x" + std::to_string(pivot) + " in : " + function.toString();
}

// --- PivotUnary ---

std::unique_ptr<DepresolveAction> PivotUnary::clone() const { return depresolve_actions::copyOf(*this); }

void PivotUnary::postsolve(std::vector<double>& values) const {
  if (inverted) {
    // The bounds belong to the variable being restored: to x here, to y in the forward case.
    values[x] = depresolve_actions::inverseUnary(kind, values[y], exponent, lower, upper);
    return;
  }
  const double v = depresolve_actions::forwardUnary(kind, values[x], exponent);
  // The logarithm of 0 is -infinity; y takes its lower bound instead.
  values[y] = v == -std::numeric_limits<double>::infinity() ? lower : v;
}

std::string PivotUnary::describe() const {
  std::ostringstream out;
  if (inverted) {
    out << "Pivoted x" << x << " = " << depresolve_actions::unaryName(kind, true) << "(x" << y << ")";
  } else {
    out << "Pivoted x" << y << " = " << depresolve_actions::unaryName(kind, false) << "(x" << x << ")";
  }
  return out.str();
}

// --- PivotTrigo ---

std::unique_ptr<DepresolveAction> PivotTrigo::clone() const { return depresolve_actions::copyOf(*this); }

void PivotTrigo::postsolve(std::vector<double>& values) const {
  if (inverted) {
    // A sine or cosine met within a tolerance beyond [-1, 1] reads as the
    // end it passed, whose inverse exists.
    double v = values[y];
    // A tangent can take any real value, so kind 2 is left alone.
    if (kind != 2) v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    // Many arguments share one sine, cosine or tangent, so the bounds of x are passed along to
    // select one.
    values[x] = TrigoRelation::inverseValue(v, kind, lower, upper);
    return;
  }
  const double v = values[x];
  switch (kind) {
    case 0: values[y] = std::cos(v); break;
    case 1: values[y] = std::sin(v); break;
    case 2: values[y] = std::tan(v); break;
    default: values[y] = depresolve_actions::kNaN; break;
  }
}

std::string PivotTrigo::describe() const {
  std::ostringstream out;
  if (inverted) {
    out << "Pivoted x" << x << " = " << depresolve_actions::trigoName(kind, true) << "(x" << y << ")";
  } else {
    out << "Pivoted x" << y << " = " << depresolve_actions::trigoName(kind, false) << "(x" << x << ")";
  }
  return out.str();
}

// --- PivotPower ---

std::unique_ptr<DepresolveAction> PivotPower::clone() const { return depresolve_actions::copyOf(*this); }

void PivotPower::postsolve(std::vector<double>& values) const {
  // The exponent is odd, so the power keeps the sign of x and each y has exactly one real root.
  const double p = static_cast<double>(2 * k + 1);
  if (!inverted) {
    values[y] = std::pow(values[x], p);
    return;
  }
  const double v = values[y];
  // pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
  // magnitude and the sign put back: for k = 1, y = -8 gives -1 * 2 = -2. A NaN passes through the
  // sign.
  const double sign = v > 0 ? 1.0 : (v < 0 ? -1.0 : (std::isnan(v) ? v : 0.0));
  values[x] = sign * std::pow(std::fabs(v), 1.0 / p);
}

std::string PivotPower::describe() const {
  std::ostringstream out;
  if (inverted) {
    out << "Pivoted x" << x << " = x" << y << "^1/" << (2 * k + 1);
  } else {
    out << "Pivoted x" << y << " = x" << x << "^" << (2 * k + 1);
  }
  return out.str();
}

// --- PivotProduct ---

std::unique_ptr<DepresolveAction> PivotProduct::clone() const { return depresolve_actions::copyOf(*this); }

void PivotProduct::postsolve(std::vector<double>& values) const {
  // From x * y = c. At x = 0 the quotient does not determine y, and the middle of its bounds is
  // taken: [1, 5] gives 3.
  values[y] = values[x] == 0.0 ? (lower + upper) / 2 : c / values[x];
}

std::string PivotProduct::describe() const {
  std::ostringstream out;
  out << "Pivoted x" << y << " = " << c << " / x" << x;
  return out.str();
}

// --- PivotBilinear ---

std::unique_ptr<DepresolveAction> PivotBilinear::clone() const { return depresolve_actions::copyOf(*this); }

void PivotBilinear::postsolve(std::vector<double>& values) const {
  values[z] = division ? values[x] / values[y] : values[x] * values[y];
}

std::string PivotBilinear::describe() const {
  std::ostringstream out;
  out << "Pivoted x" << z << " = x" << x << (division ? " / x" : " * x") << y;
  return out.str();
}

// --- PivotAbs ---

std::unique_ptr<DepresolveAction> PivotAbs::clone() const { return depresolve_actions::copyOf(*this); }

void PivotAbs::postsolve(std::vector<double>& values) const {
  if (!inverted) {
    values[y] = std::fabs(values[x]);
    return;
  }
  const double v = values[y];
  // Both y and -y have the absolute value y. The positive one wins if it fits the bounds of x
  // within a relative 1e-12: y = 3 gives 3 in [-5, 5] but -3 in [-5, 2].
  const bool inside = relativeDifference(v, lower) > -1e-12 && relativeDifference(upper, v) > -1e-12;
  values[x] = inside ? v : -v;
}

std::string PivotAbs::describe() const {
  std::ostringstream out;
  if (inverted) {
    out << "Pivoted x" << x << " = invabs(x" << y << ")";
  } else {
    out << "Pivoted x" << y << " = |x" << x << "|";
  }
  return out.str();
}

// --- PivotComparison ---

std::unique_ptr<DepresolveAction> PivotComparison::clone() const { return depresolve_actions::copyOf(*this); }

// Forward, z is the truth value of the comparison. Inverted, x has been removed, and a value is
// chosen for it that gives the comparison the truth value held by z.
void PivotComparison::postsolve(std::vector<double>& values) const {
  if (!inverted) {
    values[z] = evaluateComparison(kind, values[x], value);
    return;
  }
  const double b = values[z];
  if (b == 1.0) {
    // Equality satisfies >=, <= and == alike, so one choice serves the three kinds.
    values[x] = value;
  } else if (b != 0.0) {
    // A z that is neither 0 nor 1, or is NaN, determines no x.
    values[x] = depresolve_actions::kNaN;
  } else if (kind == 0) {
    // To make x >= value false, x goes as far below as its bounds allow; the <= case mirrors this
    // with the upper bound.
    values[x] = lower;
  } else if (kind == 1) {
    values[x] = upper;
  } else if (kind == 2) {
    // Any x other than value makes the equality false. The lower bound serves unless it is value
    // itself within 1e-6: for value 0 and bounds [0, 4], x becomes 4.
    values[x] = approxEqual(lower, value, 1e-6) ? upper : lower;
  } else {
    values[x] = depresolve_actions::kNaN;
  }
}

std::string PivotComparison::describe() const {
  std::ostringstream out;
  // A kind outside 0 to 2 prints an empty operator; kind 0 reads like "Pivoted x4 = (x2 >= 3)".
  const char* op = depresolve_actions::comparisonOperator(kind);
  if (inverted) {
    out << "Pivoted x" << x << " = inv(" << op << " " << value << ", x" << z << ")";
  } else {
    out << "Pivoted x" << z << " = (x" << x << op << value << ")";
  }
  return out.str();
}

// --- PivotMin, PivotMax ---

std::unique_ptr<DepresolveAction> PivotMin::clone() const { return depresolve_actions::copyOf(*this); }

void PivotMin::postsolve(std::vector<double>& values) const {
  double r = relation.constant;
  for (const std::uint64_t v : relation.operands) {
    // A NaN operand makes the result NaN, and it stays so because later comparisons with NaN are
    // false. Without operands the result is the constant.
    if (values[v] < r || std::isnan(values[v])) r = values[v];
  }
  values[relation.result] = r;
}

std::string PivotMin::describe() const { return "Pivoted " + relation.toString(); }

std::unique_ptr<DepresolveAction> PivotMax::clone() const { return depresolve_actions::copyOf(*this); }

void PivotMax::postsolve(std::vector<double>& values) const {
  double r = relation.constant;
  for (const std::uint64_t v : relation.operands) {
    // As in PivotMin, an unknown operand makes the result unknown.
    if (values[v] > r || std::isnan(values[v])) r = values[v];
  }
  values[relation.result] = r;
}

std::string PivotMax::describe() const { return "Pivoted " + relation.toString(); }

// --- PivotPiecewise ---

std::unique_ptr<DepresolveAction> PivotPiecewise::clone() const { return depresolve_actions::copyOf(*this); }

void PivotPiecewise::postsolve(std::vector<double>& values) const {
  // The qualified name selects the base class's evaluate, whatever the relation's own class
  // declares under that name.
  values[relation.result] = relation.PiecewiseLinearFunction::evaluate(values[relation.argument]);
}

std::string PivotPiecewise::describe() const { return "Pivoted " + relation.toString(); }

// --- PivotTwoVars ---

std::unique_ptr<DepresolveAction> PivotTwoVars::clone() const { return depresolve_actions::copyOf(*this); }

void PivotTwoVars::postsolve(std::vector<double>& values) const {
  for (const Entry& e : entries) {
    // Entries run in order, so a source may be the target of an earlier entry. fma rounds once,
    // not after the product and again after the sum. With a = 2, b = 1 and a source of 3 the
    // target is 7, or 6 if that is its upper bound.
    values[e.target] = depresolve_actions::clampKeepNaN(std::fma(e.a, values[e.source], e.b), e.lower, e.upper);
  }
}

std::string PivotTwoVars::describe() const {
  std::ostringstream out;
  out << "Did the following affine changes :";
  for (const Entry& e : entries) out << "\nx" << e.target << " <- " << e.a << " x" << e.source << " + " << e.b;
  return out.str();
}

}  // namespace vorlan
