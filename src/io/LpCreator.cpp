/*
 * Collects a linear or quadratic program piece by piece, then turns it into expressions of an
 * optimisation model in one final step. The add and set methods only record: variables and rows
 * are int32 indices into parallel vectors, names live in two maps, and general constraints wait in
 * lists sorted by kind. build() then creates the decisions first, since rows, general constraints
 * and the objective all refer to them, and gives names last, once the expressions to name exist.
 * Constants such as zero, one and small multiples of a quarter are shared between the expressions
 * built. Bad binary bounds, an unknown row sense or a NaN range on an equality row end the build
 * with a FileError.
 */
#include "io/LpCreator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <utility>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/BSolver.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
// 2^63 as a double: every double at or beyond it is out of the int64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Slack used when integer bounds are rounded inwards, so that float noise doesn't cost a whole
// unit: a lower bound of 3.0000001 becomes ceil(2.9999991) = 3 rather than 4, and an upper bound
// of 6.9999999 becomes 7 rather than 6.
constexpr double kIntegerTolerance = 1e-6;
// 2^53: the integers below it in absolute value are all doubles, so a row
// whose activity stays below it is held the same in integers and in the
// floats of the LP solver.
constexpr double kExactIntegers = 9007199254740992.0;

// Converts a signed index for vector access. A negative index, such as the -1 of findVariable or
// findConstraint, turns into a huge size_t, so callers must test for it first.
std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

// Swapping with an empty temporary gives the memory back; clear() would keep the capacity, and a
// large program would then be held twice while the model grows.
template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

LpCreator::~LpCreator() = default;

// Creates the shared constants in the model right away, before build() runs. The solver is used
// again when build() closes, so it must outlive this object. A cache slot equal to kNoExpression
// means that its constant hasn't been created yet.
LpLsCreator::LpLsCreator(BSolver& solver)
    : solver_(solver),
      model_(solver.model()),
      one_(model_.intConstant(1)),
      zero_(model_.intConstant(0)),
      doubleZero_(model_.doubleConstant(0.0)),
      doubleInfinity_(model_.doubleConstant(kInfinity)),
      integerMaximum_(model_.intConstant(kIntMax)),
      positiveCache_(kCacheSize, kNoExpression),
      negativeCache_(kCacheSize, kNoExpression),
      objective_(kNoExpression) {}

LpLsCreator::~LpLsCreator() = default;

// --- names ---

void LpLsCreator::bind(NameMap& names, const std::string& name, std::int32_t index) {
  // Binding a known name again moves it to the new index with a fresh rank. Other names of the
  // same index stay bound, so one index can have several names. Both maps draw on the same
  // counter, so no two bindings share a rank.
  names[name] = NameBinding{index, nextRank_++};
}

// Lists the bindings from oldest to newest, whatever order the map iterates in. The pointers lead
// into the map itself, so they hold only as long as the entries stay in it.
std::vector<const LpLsCreator::NameMap::value_type*> LpLsCreator::byRank(const NameMap& names) {
  std::vector<const NameMap::value_type*> entries;
  entries.reserve(names.size());
  for (const auto& entry : names) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->second.rank < b->second.rank; });
  return entries;
}

// --- variables and constraints ---

std::int32_t LpLsCreator::getOrAddVariable(const std::string& name) {
  auto found = variableNames_.find(name);
  if (found != variableNames_.end()) return found->second.index;
  const std::int32_t v = addVariable();
  bind(variableNames_, name, v);
  return v;
}

// A new variable is continuous over [0, infinity). The two given flags tell this default from a
// bound that was set explicitly to the same value, which buildDecisions needs for negative upper
// bounds and for binaries. All these vectors must grow together, since one index serves them all.
std::int32_t LpLsCreator::addVariable() {
  const auto v = static_cast<std::int32_t>(variableExpressions_.size());
  variableExpressions_.push_back(kNoExpression);
  variableTypes_.push_back(lpvar::kContinuous);
  lowerBounds_.push_back(0.0);
  upperBounds_.push_back(kInfinity);
  lowerBoundGiven_.push_back(false);
  upperBoundGiven_.push_back(false);
  return v;
}

// Returns -1 for an unknown name and, unlike getOrAddVariable, creates nothing.
std::int32_t LpLsCreator::findVariable(const std::string& name) {
  auto found = variableNames_.find(name);
  return found == variableNames_.end() ? -1 : found->second.index;
}

// Appends a slot to each per-row vector, so that the returned index is valid in all of them.
// Indicators are kept apart, in a map keyed by row index, and need no slot here.
std::int32_t LpLsCreator::addConstraint(std::int32_t sense) {
  const auto c = static_cast<std::int32_t>(constraintExpressions_.size());
  constraintExpressions_.push_back(kNoExpression);
  senses_.push_back(sense);
  rhs_.push_back(0.0);
  ranges_.push_back(0.0);
  rangeGiven_.push_back(false);
  rowUppers_.push_back(0.0);
  rowBoundsGiven_.push_back(false);
  linearCoefficients_.emplace_back();
  linearVariables_.emplace_back();
  quadraticTerms_.emplace_back();
  return c;
}

// The sense counts only when the row is created: for a name already bound, the stored sense stays
// and the argument is ignored.
std::int32_t LpLsCreator::getOrAddConstraint(const std::string& name, std::int32_t sense) {
  auto found = constraintNames_.find(name);
  if (found != constraintNames_.end()) return found->second.index;
  const std::int32_t c = addConstraint(sense);
  bind(constraintNames_, name, c);
  return c;
}

std::int32_t LpLsCreator::findConstraint(const std::string& name) {
  auto found = constraintNames_.find(name);
  return found == constraintNames_.end() ? -1 : found->second.index;
}

void LpLsCreator::setConstraintName(std::int32_t constraint, const std::string& name) {
  bind(constraintNames_, name, constraint);
}

void LpLsCreator::setRhs(std::int32_t constraint, double value) { rhs_[at(constraint)] = value; }

// The flag is needed because 0.0 is both the default and a meaningful range: a given range of zero
// turns the row into an equality, while a row without a range keeps its sense.
void LpLsCreator::setRange(std::int32_t constraint, double value) {
  ranges_[at(constraint)] = value;
  rangeGiven_[at(constraint)] = true;
}

// The lower bound takes the place of the right-hand side, so a later setRhs on this row moves its
// lower bound. Once set, row bounds take precedence over both a range and the comparison of the
// sense, though a free row still yields nothing.
void LpLsCreator::setRowBounds(std::int32_t constraint, double lower, double upper) {
  rhs_[at(constraint)] = lower;
  rowUppers_[at(constraint)] = upper;
  rowBoundsGiven_[at(constraint)] = true;
}

// Terms are appended and not merged: 3x followed by 2x stays two entries, whose sum the scalar
// product forms.
void LpLsCreator::addLinearTerm(std::int32_t constraint, double coefficient, std::int32_t variable) {
  linearCoefficients_[at(constraint)].push_back(coefficient);
  linearVariables_[at(constraint)].push_back(variable);
}

void LpLsCreator::addLinearTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                                 const std::vector<std::int32_t>& variables) {
  // The two vectors stay parallel: a longer one loses its extra entries.
  const std::size_t n = std::min(coefficients.size(), variables.size());
  auto& c = linearCoefficients_[at(constraint)];
  auto& x = linearVariables_[at(constraint)];
  c.insert(c.end(), coefficients.begin(), coefficients.begin() + static_cast<std::ptrdiff_t>(n));
  x.insert(x.end(), variables.begin(), variables.begin() + static_cast<std::ptrdiff_t>(n));
}

void LpLsCreator::addQuadraticTerm(std::int32_t constraint, double coefficient, std::int32_t variable1,
                                   std::int32_t variable2) {
  quadraticTerms_[at(constraint)].push_back(QuadraticTerm{variable1, variable2, coefficient});
}

void LpLsCreator::addQuadraticTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                                    const std::vector<std::int32_t>& variables1,
                                    const std::vector<std::int32_t>& variables2) {
  // As with the linear terms, the shortest of the three vectors decides how many terms are taken.
  const std::size_t n = std::min({coefficients.size(), variables1.size(), variables2.size()});
  for (std::size_t i = 0; i < n; ++i) addQuadraticTerm(constraint, coefficients[i], variables1[i], variables2[i]);
}

// A row has at most one indicator; a second call replaces the first.
void LpLsCreator::setIndicator(std::int32_t constraint, const LpIndicator& indicator) {
  indicators_[constraint] = indicator;
}

void LpLsCreator::setVariableName(std::int32_t variable, const std::string& name) {
  bind(variableNames_, name, variable);
}

// The type only moves up in the numeric order of the lpvar codes, so the result doesn't depend on
// the order in which a variable's types are declared. The caller gets the type that is now in
// force, which may differ from the one passed.
std::int32_t LpLsCreator::setVariableType(std::int32_t variable, std::int32_t type) {
  std::int32_t& stored = variableTypes_[at(variable)];
  stored = std::max(stored, type);
  return stored;
}

std::int32_t LpLsCreator::getVariableType(std::int32_t variable) { return variableTypes_[at(variable)]; }

void LpLsCreator::setUpperBound(std::int32_t variable, double value) {
  upperBounds_[at(variable)] = value;
  upperBoundGiven_[at(variable)] = true;
}

void LpLsCreator::setLowerBound(std::int32_t variable, double value) {
  lowerBounds_[at(variable)] = value;
  lowerBoundGiven_[at(variable)] = true;
}

// --- objective ---

void LpLsCreator::setObjectiveName(const std::string& name) { objectiveName_ = name; }

void LpLsCreator::setObjectiveSense(std::int32_t sense) { objectiveSense_ = sense; }

// Coefficients and variables are pushed in pairs, which keeps the two vectors parallel as
// linearPart needs.
void LpLsCreator::addObjectiveTerm(double coefficient, std::int32_t variable) {
  objectiveCoefficients_.push_back(coefficient);
  objectiveVariables_.push_back(variable);
}

void LpLsCreator::addObjectiveTerms(const std::vector<double>& coefficients,
                                    const std::vector<std::int32_t>& variables) {
  const std::size_t n = std::min(coefficients.size(), variables.size());
  for (std::size_t i = 0; i < n; ++i) addObjectiveTerm(coefficients[i], variables[i]);
}

void LpLsCreator::addObjectiveQuadraticTerm(double coefficient, std::int32_t variable1, std::int32_t variable2) {
  objectiveQuadratic_.push_back(QuadraticTerm{variable1, variable2, coefficient});
}

void LpLsCreator::addObjectiveQuadraticTerms(const std::vector<double>& coefficients,
                                             const std::vector<std::int32_t>& variables1,
                                             const std::vector<std::int32_t>& variables2) {
  const std::size_t n = std::min({coefficients.size(), variables1.size(), variables2.size()});
  for (std::size_t i = 0; i < n; ++i) addObjectiveQuadraticTerm(coefficients[i], variables1[i], variables2[i]);
}

// Constants add up over several calls, unlike the objective's name and sense, where the last call
// wins.
void LpLsCreator::addObjectiveConstant(double value) { objectiveConstant_ += value; }

// --- general constraints ---

void LpLsCreator::addMinConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                                   const LpName& name) {
  // The constant takes part in the minimum as one more operand. Infinity is the neutral value and
  // stands for no constant, so buildGeneralConstraints leaves it out.
  aggregates_[kMin].push_back(AggregateEntry{variables, result, constant, name});
}
void LpLsCreator::addMaxConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                                   const LpName& name) {
  // Here the neutral value is minus infinity, the mirror of the minimum.
  aggregates_[kMax].push_back(AggregateEntry{variables, result, constant, name});
}
void LpLsCreator::addOrConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                  const LpName& name) {
  // The 0.0 only fills the field; the constant is not read for the logical kinds.
  aggregates_[kOr].push_back(AggregateEntry{variables, result, 0.0, name});
}
void LpLsCreator::addAndConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                   const LpName& name) {
  aggregates_[kAnd].push_back(AggregateEntry{variables, result, 0.0, name});
}
void LpLsCreator::addNorm0Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                     double constantPart, const LpName& name) {
  aggregates_[kNorm0].push_back(AggregateEntry{variables, result, constantPart, name});
}
void LpLsCreator::addNorm1Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                     double constantPart, const LpName& name) {
  aggregates_[kNorm1].push_back(AggregateEntry{variables, result, constantPart, name});
}
void LpLsCreator::addNorm2Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                     double constantPart, const LpName& name) {
  // The constant joins the sum of squares under the root, so it counts as a squared amount: with x
  // = 4 and a constant of 9 the norm is sqrt(16 + 9) = 5.
  aggregates_[kNorm2].push_back(AggregateEntry{variables, result, constantPart, name});
}
void LpLsCreator::addNormInfConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                       double constantPart, const LpName& name) {
  aggregates_[kNormInf].push_back(AggregateEntry{variables, result, constantPart, name});
}
void LpLsCreator::addAbsConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  absEntries_.push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addPwlConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& xPoints,
                                   const std::vector<double>& yPoints, const LpName& name) {
  pwlEntries_.push_back(PwlEntry{argument, result, xPoints, yPoints, name});
}
void LpLsCreator::addPolyConstraint(std::int32_t argument, std::int32_t result,
                                    const std::vector<double>& coefficients,
                                    const std::vector<std::uint32_t>& exponents, const LpName& name) {
  polyEntries_.push_back(PolyEntry{argument, result, coefficients, exponents, name});
}
void LpLsCreator::addPowConstraint(std::int32_t argument, std::int32_t result, double exponent,
                                   const LpName& name) {
  unaries_[kPow].push_back(UnaryEntry{argument, result, exponent, name});
}
void LpLsCreator::addExpConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kExp].push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addExpaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) {
  unaries_[kExpa].push_back(UnaryEntry{argument, result, base, name});
}
void LpLsCreator::addLogConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kLog].push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addLogaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) {
  unaries_[kLoga].push_back(UnaryEntry{argument, result, base, name});
}
void LpLsCreator::addLogisticConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kLogistic].push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addSinConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kSin].push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addCosConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kCos].push_back(UnaryEntry{argument, result, 0.0, name});
}
void LpLsCreator::addTanConstraint(std::int32_t argument, std::int32_t result, const LpName& name) {
  unaries_[kTan].push_back(UnaryEntry{argument, result, 0.0, name});
}

// --- expressions ---

std::uint32_t LpLsCreator::constant(double value) {
  if (value == kInfinity) return doubleInfinity_;
  if (value == 0.0) return doubleZero_;  // -0.0 too
  const double quarters = 4.0 * value;
  // The size test comes first and keeps the index in range; NaN and minus infinity fail it as well
  // and fall through to a new constant.
  if (std::fabs(quarters) < static_cast<double>(kCacheSize) && std::floor(quarters) == quarters) {
    std::uint32_t& slot = quarters > 0 ? positiveCache_[static_cast<std::size_t>(quarters)]
                                       : negativeCache_[static_cast<std::size_t>(-quarters)];
    // The slot is a reference, so this assignment fills the cache for later calls.
    if (slot == kNoExpression) slot = model_.newDoubleConstant(value);
    return slot;
  }
  return model_.newDoubleConstant(value);
}

// Turns a rounded bound into an int64 constant. Casting a double outside the int64 range, or a
// NaN, is undefined behaviour, so these cases are settled before the cast: bounds at or beyond
// 2^63 in magnitude, infinities included, become plus or minus kIntMax, and NaN becomes kIntMin.
std::uint32_t LpLsCreator::integerBound(double rounded, bool wasNan) {
  if (wasNan) return model_.intConstant(kIntMin);
  if (rounded <= -kTwoTo63) return model_.intConstant(-kIntMax);
  if (rounded >= kTwoTo63) return integerMaximum_;
  if (rounded == 0.0) return zero_;
  return model_.intConstant(static_cast<std::int64_t>(rounded));
}

std::uint32_t LpLsCreator::unary(std::uint8_t op, std::uint32_t operand) {
  const std::uint32_t e = model_.createExpression(op);
  model_.addOperand(e, operand);
  return e;
}

// Operands are added left then right, which matters for differences, quotients, powers and the
// one-sided comparisons.
std::uint32_t LpLsCreator::binary(std::uint8_t op, std::uint32_t left, std::uint32_t right) {
  const std::uint32_t e = model_.createExpression(op);
  model_.addOperand(e, left);
  model_.addOperand(e, right);
  return e;
}

// Builds the sum of coefficient times variable in the smallest form that fits: a sum over zero
// when there are no terms, the decision itself for a single term with coefficient 1, a product for
// another single term, and otherwise a scalar product of two arrays. The result can therefore be a
// decision shared with other rows, and callers must not add operands to it unless it is a sum. The
// integers flag may be set only once integerRow has accepted the row.
std::uint32_t LpLsCreator::linearPart(const std::vector<double>& coefficients,
                                      const std::vector<std::int32_t>& variables, bool integers) {
  const std::size_t k = coefficients.size();
  const auto coefficient = [&](std::size_t i) {
    // The cast loses nothing, because integerRow lets through only whole coefficients below 2^53
    // in magnitude.
    return integers ? model_.intConstant(static_cast<std::int64_t>(coefficients[i])) : constant(coefficients[i]);
  };
  if (k == 0) return unary(op::kSum, zero_);
  if (k == 1) {
    if (coefficients[0] == 1.0) return variable(variables[0]);
    return binary(op::kProd, coefficient(0), variable(variables[0]));
  }
  // Each array is sized once and filled in term order; assignOperands
  // keeps the model's record of which expressions can be operands exact.
  const auto n = static_cast<std::uint32_t>(k);
  std::vector<std::uint32_t> operands(k);
  for (std::size_t i = 0; i < k; ++i) operands[i] = coefficient(i);
  const std::uint32_t values = model_.createExpression(op::kArray);
  model_.assignOperands(values, operands.data(), n);
  for (std::size_t i = 0; i < k; ++i) operands[i] = variable(variables[i]);
  const std::uint32_t decisions = model_.createExpression(op::kArray);
  model_.assignOperands(decisions, operands.data(), n);
  return binary(op::kScalar, values, decisions);
}

// Decides whether a row can be written with integer constants. It needs at least one linear term,
// no quadratic ones, whole coefficients and sides, and variables that are all integer,
// semi-integer or binary. The largest possible activity must stay below 2^53 too: for 3x + 2y with
// x an integer in [0, 10] and y binary, it is 30 + 2 = 32, so the row qualifies.
bool LpLsCreator::integerRow(std::int32_t constraint, double firstSide, double secondSide) const {
  const std::size_t c = at(constraint);
  const std::vector<double>& coefficients = linearCoefficients_[c];
  const std::vector<std::int32_t>& variables = linearVariables_[c];
  if (coefficients.empty() || !quadraticTerms_[c].empty()) return false;
  const auto exactInteger = [](double value) {
    return std::isfinite(value) && std::fabs(value) < kExactIntegers && std::floor(value) == value;
  };
  if (!exactInteger(firstSide) || !exactInteger(secondSide)) return false;
  // The largest activity the row's decisions reach, over the bounds the
  // int and bool decisions get in buildDecisions.
  double reach = 0.0;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const double a = coefficients[i];
    if (!exactInteger(a)) return false;
    const auto v = at(variables[i]);
    const std::int32_t type = variableTypes_[v];
    double magnitude;
    if (type == lpvar::kBinary) {
      magnitude = 1.0;
    } else if (type == lpvar::kInteger || type == lpvar::kSemiInteger) {
      double lower = lowerBounds_[v];
      double upper = upperBounds_[v];
      // Widening to zero and rounding must match buildDecisions step by step; otherwise the reach
      // would be measured over a different domain than the one the decision gets.
      if (type == lpvar::kSemiInteger) {
        lower = std::min(lower, 0.0);
        upper = std::max(upper, 0.0);
      }
      lower = std::ceil(lower - kIntegerTolerance);
      upper = std::floor(upper + kIntegerTolerance);
      magnitude = std::max(std::fabs(lower), std::fabs(upper));  // NaN fails below
    } else {
      return false;
    }
    reach += std::fabs(a) * magnitude;
    // Written as a negated comparison so that NaN is refused too. An integer variable without an
    // upper bound has infinite magnitude: with coefficient 2 the reach is infinite, with
    // coefficient 0 it is 0 times infinity, a NaN, and both make the row fall back to doubles.
    if (!(reach < kExactIntegers)) return false;
  }
  return true;
}

// Multiplies the two decisions and adds the coefficient as a third factor, unless it is 1. A
// square is simply the case where both variables are the same. A zero coefficient yields the
// shared zero and no product.
std::uint32_t LpLsCreator::quadraticTerm(const QuadraticTerm& term) {
  if (term.coefficient == 0.0) return doubleZero_;
  const std::uint32_t x = variable(term.variable1);
  const std::uint32_t y = variable(term.variable2);
  if (term.coefficient == 1.0) return binary(op::kProd, x, y);
  const std::uint32_t c = constant(term.coefficient);
  const std::uint32_t e = binary(op::kProd, x, y);
  model_.addOperand(e, c);
  return e;
}

// Joins the linear and quadratic parts while avoiding nested sums where it can. For 2x + yz both
// parts are products, so a new sum holds them; for 2x + yz + zw the quadratic part is already a
// sum and takes 2x as a further operand; for yz alone the linear part is the sum over zero and
// takes the product.
std::uint32_t LpLsCreator::rowExpression(const std::vector<double>& coefficients,
                                         const std::vector<std::int32_t>& variables,
                                         const std::vector<QuadraticTerm>& quadratic) {
  const std::uint32_t linear = linearPart(coefficients, variables);
  if (quadratic.empty()) return linear;
  std::uint32_t q;
  if (quadratic.size() == 1) {
    q = quadraticTerm(quadratic[0]);
  } else {
    std::vector<std::uint32_t> terms;
    terms.reserve(quadratic.size());
    for (const QuadraticTerm& term : quadratic) {
      if (term.coefficient != 0.0) terms.push_back(quadraticTerm(term));  // NaN stays
    }
    q = model_.createExpression(op::kSum);
    model_.assignOperands(q, terms.data(), static_cast<std::uint32_t>(terms.size()));
  }
  // Only a sum may be extended in place. In linearPart a sum arises just for the empty case and is
  // freshly made there, so appending to it can't alter a decision or constant that other rows use.
  if (model_.op(linear) == op::kSum) {
    model_.addOperand(linear, q);
    return linear;
  }
  if (model_.op(q) == op::kSum) {
    model_.addOperand(q, linear);
    return q;
  }
  return binary(op::kSum, linear, q);
}

// Common last step of the general constraints: posts result == f as a constraint. The name goes
// straight onto that equality and never enters constraintNames_, so giveNames doesn't handle it.
void LpLsCreator::tieResult(std::int32_t result, std::uint32_t f, const LpName& name) {
  const std::uint32_t equality = binary(op::kEq, variable(result), f);
  model_.addConstraint(equality);
  if (name) model_.setName(equality, *name);
}

// Finds a readable name for error messages by scanning the map for the newest binding of this
// index. A row without a name is shown by its index, for example c7.
std::string LpLsCreator::constraintLabel(std::int32_t constraint) const {
  const NameMap::value_type* latest = nullptr;
  for (const auto& entry : constraintNames_) {
    if (entry.second.index != constraint) continue;
    if (latest == nullptr || entry.second.rank > latest->second.rank) latest = &entry;
  }
  return latest != nullptr ? latest->first : "c" + std::to_string(constraint);
}

// --- build ---

void LpLsCreator::buildDecisions() {
  for (std::size_t v = 0; v < variableExpressions_.size(); ++v) {
    const std::int32_t type = variableTypes_[v];
    const bool semi = type == lpvar::kSemiContinuous || type == lpvar::kSemiInteger;
    double lower = lowerBounds_[v];
    double upper = upperBounds_[v];
    // A semi type may be zero or lie between its bounds, so the domain is first stretched to
    // contain zero. With bounds [2, 10] it becomes [0, 10], and the constraint added further down
    // cuts out what lies between 0 and 2.
    if (semi) {
      lower = std::min(lower, 0.0);
      upper = std::max(upper, 0.0);
    }
    std::uint32_t x;
    if (type == lpvar::kInteger || type == lpvar::kSemiInteger) {
      x = model_.createExpression(op::kInt);
      // NaN is tested on the bound before rounding and passed along, since integerBound must not
      // reach its cast with it.
      const std::uint32_t lo = integerBound(std::ceil(lower - kIntegerTolerance), std::isnan(lower));
      const std::uint32_t up = integerBound(std::floor(upper + kIntegerTolerance), std::isnan(upper));
      model_.addOperand(x, lo);
      model_.addOperand(x, up);
    } else if (type == lpvar::kBinary) {
      x = model_.createExpression(op::kBool);
      const bool lowerGiven = lowerBoundGiven_[v];
      const bool upperGiven = upperBoundGiven_[v];
      // Only bounds that were set explicitly count here, and only those that exclude both 0 and 1
      // on their own are refused. The classic locale keeps the numbers in the message in the same
      // format whatever the global locale is.
      if ((lowerGiven && lowerBounds_[v] > 1.0) || (upperGiven && upperBounds_[v] < 0.0)) {
        std::ostringstream message;
        message.imbue(std::locale::classic());
        message << "Bounds of binary variable must be in [0, 1] but [" << lowerBounds_[v] << ", " << upperBounds_[v]
                << "] was found";
        throw FileError(message.str());
      }
      // A bool has no bounds of its own, so tighter ones become equalities: an upper bound below 1
      // forces 0 and a lower bound above 0 forces 1. Bounds of 0.2 and 0.8 together post both,
      // which no value satisfies, just as no binary value lies between them.
      if (upperGiven && upperBounds_[v] < 1.0) model_.addConstraint(binary(op::kEq, x, zero_));
      if (lowerGiven && lowerBounds_[v] > 0.0) model_.addConstraint(binary(op::kEq, x, one_));
    } else {
      // With only a negative upper bound given, say -5, the default lower bound of 0 would leave
      // an empty domain, so the variable is opened downwards to [-infinity, -5]. Semi-continuous
      // variables don't get here with a negative upper bound, as theirs was raised to 0 above.
      if (upper < 0.0 && !lowerBoundGiven_[v]) lower = -kInfinity;
      x = model_.createExpression(op::kFloat);
      const std::uint32_t lo = constant(lower);
      const std::uint32_t up = constant(upper);
      model_.addOperand(x, lo);
      model_.addOperand(x, up);
    }
    variableExpressions_[v] = x;
    if (semi) {
      // The domain holds zero and the values between the bounds; the
      // disjunction removes what lies between zero and the nearer bound.
      const double storedLower = lowerBounds_[v];
      const double storedUpper = upperBounds_[v];
      std::uint32_t alternative = kNoExpression;
      if (storedUpper < 0.0) {
        alternative = binary(op::kLeq, x, constant(storedUpper));
      } else if (storedLower > 0.0) {
        alternative = binary(op::kGeq, x, constant(storedLower));
      }
      if (alternative != kNoExpression) {
        model_.addConstraint(binary(op::kOr, binary(op::kEq, x, zero_), alternative));
      }
    }
  }
}

// Turns each row into one or two comparisons that share a single left-hand side, posts them
// directly or under the row's indicator, and then frees the row's terms.
void LpLsCreator::buildConstraints() {
  for (std::size_t c = 0; c < constraintExpressions_.size(); ++c) {
    const std::int32_t sense = senses_[c];
    // A free row restricts nothing. Its expression stays kNoExpression, which giveNames uses to
    // pass over its name.
    if (sense == lpsense::kFree) continue;
    std::uint8_t comparison;
    switch (sense) {
      case lpsense::kEqual: comparison = op::kEq; break;
      case lpsense::kGreaterEqual: comparison = op::kGeq; break;
      case lpsense::kLessEqual: comparison = op::kLeq; break;
      default: throw FileError("Unknown operator type");
    }
    const double rhs = rhs_[c];
    const double range = ranges_[c];
    // The row's one or two comparisons, each an operator and a side.
    struct Side {
      std::uint8_t op;
      double value;
    };
    Side first{comparison, rhs};
    std::optional<Side> second;
    if (rowBoundsGiven_[c]) {
      const double upper = rowUppers_[c];
      // Equal row bounds need just one equality; bounds 3 and 8 give a row of at least 3 and at
      // most 8.
      first.op = rhs == upper ? op::kEq : op::kGeq;
      if (rhs != upper) second = Side{op::kLeq, upper};
    } else if (!rangeGiven_[c]) {
      // One side, the sense's.
    } else if (range == 0.0) {
      first.op = op::kEq;
    } else if (std::isnan(range) && sense == lpsense::kEqual) {
      // An equality row with a NaN range would hold two bounds of no value.
      throw FileError("The range of constraint '" + constraintLabel(static_cast<std::int32_t>(c)) +
                      "' is not a number");
    } else if (sense == lpsense::kGreaterEqual) {
      second = Side{op::kLeq, rhs + std::fabs(range)};
    } else if (sense == lpsense::kLessEqual) {
      second = Side{op::kGeq, rhs - std::fabs(range)};
    } else if (range > 0.0) {
      first.op = op::kGeq;
      second = Side{op::kLeq, rhs + range};
    } else {
      first.op = op::kLeq;
      second = Side{op::kGeq, rhs + range};
    }
    // A missing second side is passed as 0.0, which always counts as a whole number, so a row with
    // one comparison is judged by its own side alone.
    const bool exact = integerRow(static_cast<std::int32_t>(c), first.value, second ? second->value : 0.0);
    const std::uint32_t lhs = exact ? linearPart(linearCoefficients_[c], linearVariables_[c], true)
                                    : rowExpression(linearCoefficients_[c], linearVariables_[c], quadraticTerms_[c]);
    const auto compare = [&](const Side& side) {
      const std::uint32_t value =
          exact ? model_.intConstant(static_cast<std::int64_t>(side.value)) : constant(side.value);
      return binary(side.op, lhs, value);
    };
    const std::uint32_t firstExpression = compare(first);
    const std::uint32_t secondExpression = second ? compare(*second) : kNoExpression;
    const auto indicator = indicators_.find(static_cast<std::int32_t>(c));
    for (const std::uint32_t e : {firstExpression, secondExpression}) {
      if (e == kNoExpression) continue;
      if (indicator == indicators_.end()) {
        model_.addConstraint(e);
        continue;
      }
      // The conditional applies the comparison in one state of the indicator variable and is the
      // constant one, thus satisfied, in the other. If the row is to hold when z is 1, it reads
      // if(z, row, 1); if it is to hold when z is 0, the branches swap to if(z, 1, row).
      const std::uint32_t z = variable(indicator->second.variable);
      const std::uint32_t implied = model_.createExpression(op::kIf);
      model_.addOperand(implied, z);
      model_.addOperand(implied, indicator->second.value ? e : one_);
      model_.addOperand(implied, indicator->second.value ? one_ : e);
      model_.addConstraint(implied);
    }
    // The row's name will go to this first comparison. The second one of a ranged row and the
    // conditional around an indicator row stay unnamed.
    constraintExpressions_[c] = firstExpression;
    // The terms now live in the model, so the recorded copies are dropped row by row to keep
    // memory down. This also means that a row can't be built a second time.
    release(linearCoefficients_[c]);
    release(linearVariables_[c]);
    release(quadraticTerms_[c]);
  }
}

// Builds a function expression for each recorded entry and ties it to the entry's result variable.
// Entries are handled kind by kind, so the model's constraints follow the order of the kinds and
// not the order of the add calls.
void LpLsCreator::buildGeneralConstraints() {
  const auto operands = [this](std::uint32_t e, const std::vector<std::int32_t>& variables) {
    for (const std::int32_t x : variables) model_.addOperand(e, variable(x));
  };
  const auto over = [this](std::uint8_t outer, std::uint8_t inner, const std::vector<std::int32_t>& variables) {
    const std::uint32_t e = model_.createExpression(outer);
    for (const std::int32_t x : variables) model_.addOperand(e, unary(inner, variable(x)));
    return e;
  };

  for (const AggregateEntry& entry : aggregates_[kMin]) {
    const std::uint32_t f = model_.createExpression(op::kMin);
    operands(f, entry.variables);
    if (entry.constant != kInfinity) model_.addOperand(f, constant(entry.constant));
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kMax]) {
    const std::uint32_t f = model_.createExpression(op::kMax);
    operands(f, entry.variables);
    if (entry.constant != -kInfinity) model_.addOperand(f, constant(entry.constant));
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kOr]) {
    const std::uint32_t f = model_.createExpression(op::kOr);
    operands(f, entry.variables);
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kAnd]) {
    const std::uint32_t f = model_.createExpression(op::kAnd);
    operands(f, entry.variables);
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kNorm0]) {
    const std::uint32_t f = model_.createExpression(op::kSum);
    // Each comparison with zero counts as 1 when it holds, so the sum is the number of nonzero
    // variables plus the constant.
    for (const std::int32_t x : entry.variables) model_.addOperand(f, binary(op::kNeq, variable(x), zero_));
    if (entry.constant != 0.0) model_.addOperand(f, constant(entry.constant));
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kNorm1]) {
    const std::uint32_t f = over(op::kSum, op::kAbs, entry.variables);
    if (entry.constant != 0.0) model_.addOperand(f, constant(entry.constant));
    tieResult(entry.result, f, entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kNorm2]) {
    const std::uint32_t squares = model_.createExpression(op::kSum);
    for (const std::int32_t x : entry.variables) {
      model_.addOperand(squares, binary(op::kPow, variable(x), constant(2.0)));
    }
    if (entry.constant != 0.0) model_.addOperand(squares, constant(entry.constant));
    tieResult(entry.result, unary(op::kSqrt, squares), entry.name);
  }
  for (const AggregateEntry& entry : aggregates_[kNormInf]) {
    const std::uint32_t f = over(op::kMax, op::kAbs, entry.variables);
    // The constant is always added, so the maximum has an operand even when the list of variables
    // is empty.
    model_.addOperand(f, constant(entry.constant));
    tieResult(entry.result, f, entry.name);
  }
  for (const UnaryEntry& entry : absEntries_) {
    tieResult(entry.result, unary(op::kAbs, variable(entry.argument)), entry.name);
  }
  for (const PwlEntry& entry : pwlEntries_) {
    const std::uint32_t xs =
        model_.createDoubleConstArray(entry.xPoints.data(), static_cast<std::uint32_t>(entry.xPoints.size()));
    const std::uint32_t ys =
        model_.createDoubleConstArray(entry.yPoints.data(), static_cast<std::uint32_t>(entry.yPoints.size()));
    // The operand order is x points, y points, then the argument at which the function is
    // evaluated.
    const std::uint32_t f = binary(op::kPiecewise, xs, ys);
    model_.addOperand(f, variable(entry.argument));
    tieResult(entry.result, f, entry.name);
  }
  for (const PolyEntry& entry : polyEntries_) {
    const std::uint32_t x = variable(entry.argument);
    // Coefficients and exponents pair up to the shorter length. The coefficients 2, 5, 7 with the
    // exponents 3, 1, 0 give 2 * pow(x, 3) + 5 * x + 7; exponents 0 and 1 get no power expression.
    const std::size_t n = std::min(entry.coefficients.size(), entry.exponents.size());
    std::vector<std::uint32_t> terms;
    terms.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = constant(entry.coefficients[i]);
      const std::uint32_t power = entry.exponents[i];
      if (power == 0) {
        terms.push_back(c);
      } else if (power == 1) {
        terms.push_back(binary(op::kProd, c, x));
      } else {
        terms.push_back(binary(op::kProd, c, binary(op::kPow, x, constant(static_cast<double>(power)))));
      }
    }
    const std::uint32_t f = model_.createExpression(op::kSum);
    model_.assignOperands(f, terms.data(), static_cast<std::uint32_t>(terms.size()));
    tieResult(entry.result, f, entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kPow]) {
    tieResult(entry.result, binary(op::kPow, variable(entry.argument), constant(entry.parameter)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kExp]) {
    tieResult(entry.result, unary(op::kExp, variable(entry.argument)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kExpa]) {
    // Here the parameter is the base and the variable the exponent, the reverse of the kPow
    // entries above.
    tieResult(entry.result, binary(op::kPow, constant(entry.parameter), variable(entry.argument)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kLog]) {
    tieResult(entry.result, unary(op::kLog, variable(entry.argument)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kLoga]) {
    const std::uint32_t logarithm = unary(op::kLog, variable(entry.argument));
    // Change of base: log_a(x) = ln(x) / ln(a). The divisor is computed once, at build time; for a
    // = 2 and x = 8 this is 2.079 / 0.693 = 3.
    tieResult(entry.result, binary(op::kDiv, logarithm, constant(std::log(entry.parameter))), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kLogistic]) {
    // Logistic function 1 / (1 + exp(-x)), with the negation written as 0 - x; at x = 0 it gives 1
    // / 2.
    const std::uint32_t negated = binary(op::kSub, zero_, variable(entry.argument));
    const std::uint32_t denominator = binary(op::kSum, one_, unary(op::kExp, negated));
    tieResult(entry.result, binary(op::kDiv, one_, denominator), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kSin]) {
    tieResult(entry.result, unary(op::kSin, variable(entry.argument)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kCos]) {
    tieResult(entry.result, unary(op::kCos, variable(entry.argument)), entry.name);
  }
  for (const UnaryEntry& entry : unaries_[kTan]) {
    tieResult(entry.result, unary(op::kTan, variable(entry.argument)), entry.name);
  }
}

// An objective without terms still yields a sum over zero, so the model gets an objective in any
// case. A sense other than kMaximize means minimise.
void LpLsCreator::buildObjective() {
  std::uint32_t row = rowExpression(objectiveCoefficients_, objectiveVariables_, objectiveQuadratic_);
  if (objectiveConstant_ != 0.0) row = binary(op::kSum, row, constant(objectiveConstant_));  // NaN too
  // A bare decision keeps its own name: the objective's name goes to a sum
  // of that decision alone.
  if (objectiveNamed() && objectiveVariables_.size() == 1 && row == variable(objectiveVariables_[0])) {
    row = unary(op::kSum, row);
  }
  objective_ = row;
  model_.addObjective(objective_, objectiveSense_ == lpobjective::kMaximize ? ObjectiveDirection::Maximize
                                                                            : ObjectiveDirection::Minimize);
}

// Walks the names from oldest to newest, so that for an index with several names the newest is set
// last. On a clash a variable's name comes before a constraint's, and both come before the
// objective's: a row called x gets no name if a variable is called x.
void LpLsCreator::giveNames() {
  for (const auto* entry : byRank(variableNames_)) model_.setName(variable(entry->second.index), entry->first);
  for (const auto* entry : byRank(constraintNames_)) {
    const std::uint32_t e = constraintExpressions_[at(entry->second.index)];
    if (e == kNoExpression || variableNames_.count(entry->first) != 0) continue;
    model_.setName(e, entry->first);
  }
  if (objectiveNamed()) model_.setName(objective_, objectiveName_);
}

// Tells whether the objective's name can be used. buildObjective and giveNames must get the same
// answer, which holds because no name is bound during the build.
bool LpLsCreator::objectiveNamed() const {
  return !objectiveName_.empty() && variableNames_.count(objectiveName_) == 0 &&
         constraintNames_.count(objectiveName_) == 0;
}

// The order is fixed by what each step reads: decisions before anything that refers to them, and
// names after the rows and the objective have their expressions. Call it once, after all recording
// is done. If a step throws, what earlier steps added stays in the model.
void LpLsCreator::build() {
  buildDecisions();
  buildConstraints();
  buildGeneralConstraints();
  buildObjective();
  giveNames();
  apiCheckedClose(&solver_);
}

}  // namespace vorlan
