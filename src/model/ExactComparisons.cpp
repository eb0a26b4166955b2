// See ExactComparisons.h.
#include "model/ExactComparisons.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "core/ExactFold.h"
#include "core/NearPoint.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// An exact value: the parts of a nonoverlapping expansion (see ExactFold),
// smallest first.
using Expansion = std::vector<double>;

// Below this a product's rounding error may itself round (the subnormal
// range): the product is not split exactly.
constexpr double kSmallestExactProduct = 0x1p-969;
// Integers the doubles hold exactly.
constexpr double kExactIntegers = 0x1p53;
// The parts an expansion may grow to before the walk gives up on it, and
// the depth of operands it follows.
constexpr std::size_t kLargestExpansion = 256;
// valueOf and compute call each other, so this also bounds the call stack. An operand deeper than
// this leaves the expressions above it undecided.
constexpr std::uint32_t kDeepestOperand = 256;
// The expressions walked between two polls of the stop.
constexpr std::uint32_t kPollMask = 1023;

// Proves comparisons by computing both sides without rounding. holds asks valueOf for each side,
// valueOf remembers the outcome per expression, and compute builds a value from those of the
// operands. What cannot be carried exactly, or is not covered by the walk, becomes an empty
// optional and makes holds false, so false may also mean undecided. The class keeps references to
// the model, the decisions and the stop function, which must outlive it.
class ExactWalk {
public:
  ExactWalk(const BModel& model, const BDecisions& decisions, const std::function<bool()>& stop)
      : model_(model), decisions_(decisions), stop_(stop), decisionOf_(model.expressionCount(), -1),
        values_(model.expressionCount()), known_(model.expressionCount(), 0) {
    const std::vector<std::uint32_t>& list = model.decisions();
    // Inverts the decision list: with decisions {4, 9}, decisionOf_[4] is 0 and decisionOf_[9] is
    // 1, and other expressions keep -1.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] < decisionOf_.size()) decisionOf_[list[i]] = static_cast<std::int64_t>(i);
    }
  }

  // Whether constraint `e` is a comparison that holds exactly.
  bool holds(std::uint32_t e) {
    const std::uint8_t o = model_.op(e);
    if (o != op::kEq && o != op::kLeq && o != op::kGeq && o != op::kLt && o != op::kGt) return false;
    if (model_.operandCount(e) != 2) return false;
    const std::optional<Expansion> left = valueOf(model_.operandAt(e, 0), 1);
    if (!left) return false;
    const std::optional<Expansion> right = valueOf(model_.operandAt(e, 1), 1);
    if (!right) return false;
    // The sign of left - right.
    std::vector<double> parts;
    ExactFold fold(parts);
    for (const double p : *left) fold.add(p);
    // Folding the negated parts gives the sign of the true difference. With 1e16 + 1 on the left
    // and 1e16 on the right it is positive, so kLeq fails, whereas plain double addition would
    // round the left side to 1e16 and let it pass.
    for (const double p : *right) fold.add(-p);
    if (!fold.exact()) return false;
    const int s = fold.sign();
    switch (o) {
      case op::kEq: return s == 0;
      case op::kLeq: return s <= 0;
      case op::kGeq: return s >= 0;
      case op::kLt: return s < 0;
      default: return s > 0;
    }
  }

  bool stopped() const noexcept { return stopped_; }

private:
  std::optional<Expansion> valueOf(std::uint32_t e, std::uint32_t depth) {
    if (e >= known_.size() || depth > kDeepestOperand || stopped_) return std::nullopt;
    // Each outcome is reused, so an operand shared by many expressions is computed once instead of
    // once per path to it, and one noted as undecided is not tried again.
    if (known_[e] != 0) return known_[e] == 1 ? std::optional<Expansion>(values_[e]) : std::nullopt;
    // Counts the expressions that reach compute, not the reused ones: the stop is asked at the
    // 1024th, the 2048th and so on, when the low ten bits are zero.
    if ((++walked_ & kPollMask) == 0 && stop_ && stop_()) {
      // Makes all later calls return at the top, so the walk unwinds quickly. The parents are
      // noted as undecided on the way, which no longer matters because no value is given out after
      // a stop.
      stopped_ = true;
      return std::nullopt;
    }
    std::optional<Expansion> value = compute(e, depth);
    if (value && value->size() > kLargestExpansion) value.reset();
    known_[e] = value ? 1 : 2;
    if (value) values_[e] = *value;
    return value;
  }

  static std::optional<Expansion> single(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    Expansion parts;
    // Zero is the expansion without parts. A stored 0.0 would make product give up, since 0 times
    // a part lies below kSmallestExactProduct; without parts there are no pairs to multiply and
    // the product comes out as zero.
    if (x != 0.0) parts.push_back(x);
    return parts;
  }

  static std::optional<Expansion> integer(std::int64_t v) {
    const auto x = static_cast<double>(v);
    if (!(std::fabs(x) <= kExactIntegers)) return std::nullopt;
    return single(x);
  }

  // The exact sum of the expansions, the second times `sign` (+1 or -1).
  static std::optional<Expansion> sum(const Expansion& a, const Expansion& b, double sign) {
    Expansion parts;
    // The fold keeps its parts in the vector it is given, so parts is the result. Adding {1} to
    // {1e16} keeps both, where a double sum would lose the 1.
    ExactFold fold(parts);
    for (const double p : a) fold.add(p);
    for (const double p : b) fold.add(sign * p);
    if (!fold.exact()) return std::nullopt;
    return parts;
  }

  // The exact product of the expansions, each pair of parts split by a
  // fused multiply-add.
  static std::optional<Expansion> product(const Expansion& a, const Expansion& b) {
    Expansion parts;
    ExactFold fold(parts);
    for (const double p : a) {
      for (const double q : b) {
        // h is the rounded product and fma(p, q, -h) its rounding error, so together they are p *
        // q exactly. For p = q = 1 + 2^-30, h is 1 + 2^-29 and the error is 2^-60.
        const double h = p * q;
        // An overflow to infinity has no usable error term, and for a tiny h the error may itself
        // be rounded. Both end the attempt rather than give an inexact value.
        if (!std::isfinite(h) || !(std::fabs(h) >= kSmallestExactProduct)) return std::nullopt;
        fold.add(h);
        fold.add(std::fma(p, q, -h));
      }
    }
    if (!fold.exact()) return std::nullopt;
    return parts;
  }

  std::optional<Expansion> compute(std::uint32_t e, std::uint32_t depth) {
    const std::uint8_t o = model_.op(e);
    const std::uint32_t n = model_.operandCount(e);
    const auto operand = [&](std::uint32_t j) { return valueOf(model_.operandAt(e, j), depth + 1); };
    switch (o) {
      case op::kConst:
        if (model_.type(e) == ExprType::Double) return single(model_.doubleValue(e));
        if (model_.type(e) == ExprType::Int || model_.type(e) == ExprType::Bool) return integer(model_.intValue(e));
        return std::nullopt;
      case op::kFloat:
      case op::kInt:
      case op::kBool: {
        // A decision that is not in the model's list, lies past the stored decisions or is
        // undefined has no value to compute with, so what is built on it is undecided too.
        const std::int64_t i = decisionOf_[e];
        if (i < 0 || static_cast<std::uint32_t>(i) >= decisions_.count()) return std::nullopt;
        const auto at = static_cast<std::uint32_t>(i);
        if (!decisions_.isDefined(at)) return std::nullopt;
        return o == op::kFloat ? single(decisions_.doubleAt(at)) : integer(decisions_.intAt(at));
      }
      case op::kSum: {
        Expansion total;
        for (std::uint32_t j = 0; j < n; ++j) {
          const std::optional<Expansion> term = operand(j);
          if (!term) return std::nullopt;
          std::optional<Expansion> next = sum(total, *term, 1.0);
          if (!next) return std::nullopt;
          total = std::move(*next);
        }
        return total;
      }
      case op::kSub: {
        if (n != 2) return std::nullopt;
        const std::optional<Expansion> a = operand(0);
        if (!a) return std::nullopt;
        const std::optional<Expansion> b = operand(1);
        if (!b) return std::nullopt;
        return sum(*a, *b, -1.0);
      }
      case op::kProd: {
        // Starts at 1, the product of no operands. A zero factor does not end the loop, so a later
        // undecided factor still leaves the whole product undecided.
        Expansion total{1.0};
        for (std::uint32_t j = 0; j < n; ++j) {
          const std::optional<Expansion> factor = operand(j);
          if (!factor) return std::nullopt;
          std::optional<Expansion> next = product(total, *factor);
          if (!next) return std::nullopt;
          total = std::move(*next);
          // Checked after each factor, because valueOf sees the size just at the end. With both
          // sides at no more than 256 parts, one product handles at most 256 * 256 = 65536 pairs.
          if (total.size() > kLargestExpansion) return std::nullopt;
        }
        return total;
      }
      case op::kScalar: {
        // The scalar product of two arrays written out element by element.
        if (n != 2) return std::nullopt;
        const std::uint32_t a = model_.operandAt(e, 0);
        const std::uint32_t b = model_.operandAt(e, 1);
        // The arrays are looked through directly, since compute has no value for a kArray
        // expression. That skips one level of the walk, which is why the elements are taken at
        // depth + 2.
        if (model_.op(a) != op::kArray || model_.op(b) != op::kArray) return std::nullopt;
        const std::uint32_t m = model_.operandCount(a);
        if (model_.operandCount(b) != m) return std::nullopt;
        Expansion total;
        for (std::uint32_t j = 0; j < m; ++j) {
          const std::optional<Expansion> x = valueOf(model_.operandAt(a, j), depth + 2);
          if (!x) return std::nullopt;
          const std::optional<Expansion> y = valueOf(model_.operandAt(b, j), depth + 2);
          if (!y) return std::nullopt;
          const std::optional<Expansion> term = product(*x, *y);
          if (!term) return std::nullopt;
          std::optional<Expansion> next = sum(total, *term, 1.0);
          if (!next) return std::nullopt;
          total = std::move(*next);
        }
        return total;
      }
      default:
        // An operator not listed above leaves what is built on it undecided, and a constraint
        // using it is then reported as not holding.
        return std::nullopt;
    }
  }

  const BModel& model_;
  const BDecisions& decisions_;
  const std::function<bool()>& stop_;
  std::vector<std::int64_t> decisionOf_;
  std::vector<Expansion> values_;
  // 0 not walked yet, 1 exact (in values_), 2 undecided.
  std::vector<std::uint8_t> known_;
  std::uint32_t walked_ = 0;
  bool stopped_ = false;
};

// An affine value of the float decisions: its constant and its
// coefficients, each an exact expansion.
struct Affine {
  Expansion constant;
  // Keyed by the decision's position in the model's decision list. A coefficient without parts is
  // zero: x - x leaves such an entry instead of removing it, so readers of terms must check for
  // it.
  std::map<std::uint32_t, Expansion> terms;
};

// The exact sum of two expansions, the second times `sign`.
std::optional<Expansion> sumOf(const Expansion& a, const Expansion& b, double sign) {
  Expansion parts;
  ExactFold fold(parts);
  for (const double p : a) fold.add(p);
  for (const double p : b) fold.add(sign * p);
  // The size is limited here because an affine value consists of many expansions;
  // AffineWalk::valueOf limits just the number of terms.
  if (!fold.exact() || parts.size() > kLargestExpansion) return std::nullopt;
  return parts;
}

std::optional<Expansion> productOf(const Expansion& a, const Expansion& b) {
  Expansion parts;
  ExactFold fold(parts);
  for (const double p : a) {
    for (const double q : b) {
      const double h = p * q;
      if (!std::isfinite(h) || !(std::fabs(h) >= kSmallestExactProduct)) return std::nullopt;
      fold.add(h);
      fold.add(std::fma(p, q, -h));
    }
  }
  if (!fold.exact() || parts.size() > kLargestExpansion) return std::nullopt;
  return parts;
}

// The float decisions' affine forms of a model's expressions, walked as
// ExactWalk walks their values.
class AffineWalk {
public:
  AffineWalk(const BModel& model, const BDecisions& decisions, const std::function<bool()>& stop)
      : model_(model), decisions_(decisions), stop_(stop), decisionOf_(model.expressionCount(), -1),
        values_(model.expressionCount()), known_(model.expressionCount(), 0) {
    const std::vector<std::uint32_t>& list = model.decisions();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] < decisionOf_.size()) decisionOf_[list[i]] = static_cast<std::int64_t>(i);
    }
  }

  // Constraint `e` as a row of nearPointOf, its columns the decisions'
  // positions.
  std::optional<NearRow> rowOf(std::uint32_t e) {
    const std::uint8_t o = model_.op(e);
    if (o != op::kEq && o != op::kLeq && o != op::kGeq && o != op::kLt && o != op::kGt) return std::nullopt;
    if (model_.operandCount(e) != 2) return std::nullopt;
    const std::optional<Affine> left = valueOf(model_.operandAt(e, 0), 1);
    if (!left) return std::nullopt;
    const std::optional<Affine> right = valueOf(model_.operandAt(e, 1), 1);
    if (!right) return std::nullopt;
    // left - right, or right - left for >= and >.
    const double sign = o == op::kGeq || o == op::kGt ? -1.0 : 1.0;
    const std::optional<Affine> difference = combine(*left, *right, -1.0);
    if (!difference) return std::nullopt;
    NearRow row;
    row.kind = o == op::kEq ? NearRow::Kind::Equal
               : (o == op::kLt || o == op::kGt) ? NearRow::Kind::Below
                                                : NearRow::Kind::AtMost;
    for (const double p : difference->constant) row.constant.push_back(sign * p);
    for (const auto& [decision, coefficient] : difference->terms) {
      if (coefficient.empty()) continue;
      // A row takes one double per coefficient. One that needs two parts, such as 1e16 + 1, cannot
      // be passed on without rounding, so the constraint is given up. The constant has no such
      // limit, as its parts are all handed over.
      if (coefficient.size() != 1) return std::nullopt;
      row.terms.emplace_back(decision, sign * coefficient.front());
    }
    return row;
  }

  bool stopped() const noexcept { return stopped_; }

private:
  static std::optional<Affine> constant(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    Affine a;
    if (x != 0.0) a.constant.push_back(x);
    return a;
  }

  // a + sign * b.
  static std::optional<Affine> combine(const Affine& a, const Affine& b, double sign) {
    std::optional<Expansion> c = sumOf(a.constant, b.constant, sign);
    if (!c) return std::nullopt;
    Affine out;
    out.constant = std::move(*c);
    out.terms = a.terms;
    for (const auto& [decision, coefficient] : b.terms) {
      // operator[] inserts an empty expansion for a decision that a does not have. That counts as
      // zero, so the term becomes sign times b's coefficient.
      std::optional<Expansion> t = sumOf(out.terms[decision], coefficient, sign);
      if (!t) return std::nullopt;
      out.terms[decision] = std::move(*t);
    }
    return out;
  }

  // a times b, one of them constant.
  static std::optional<Affine> multiply(const Affine& a, const Affine& b) {
    const auto isConstant = [](const Affine& v) {
      // Looks at the coefficients, not at whether there are terms, so that x - x still counts as
      // constant.
      return std::all_of(v.terms.begin(), v.terms.end(), [](const auto& t) { return t.second.empty(); });
    };
    const bool aConstant = isConstant(a);
    // Two factors that both depend on float decisions would give a quadratic term, which has no
    // affine form.
    if (!aConstant && !isConstant(b)) return std::nullopt;
    const Affine& factor = aConstant ? a : b;
    const Affine& form = aConstant ? b : a;
    Affine out;
    // For 2 * (3 + x) the factor is 2 and the form 3 + x, giving constant 6 and coefficient 2. The
    // factor's constant is all that is needed, since its coefficients are zero.
    std::optional<Expansion> c = productOf(form.constant, factor.constant);
    if (!c) return std::nullopt;
    out.constant = std::move(*c);
    for (const auto& [decision, coefficient] : form.terms) {
      std::optional<Expansion> t = productOf(coefficient, factor.constant);
      if (!t) return std::nullopt;
      out.terms[decision] = std::move(*t);
    }
    return out;
  }

  std::optional<Affine> valueOf(std::uint32_t e, std::uint32_t depth) {
    if (e >= known_.size() || depth > kDeepestOperand || stopped_) return std::nullopt;
    if (known_[e] != 0) return known_[e] == 1 ? std::optional<Affine>(values_[e]) : std::nullopt;
    if ((++walked_ & kPollMask) == 0 && stop_ && stop_()) {
      stopped_ = true;
      return std::nullopt;
    }
    std::optional<Affine> value = compute(e, depth);
    if (value && value->terms.size() > kLargestExpansion) value.reset();
    known_[e] = value ? 1 : 2;
    if (value) values_[e] = *value;
    return value;
  }

  std::optional<Affine> compute(std::uint32_t e, std::uint32_t depth) {
    const std::uint8_t o = model_.op(e);
    const std::uint32_t n = model_.operandCount(e);
    const auto operand = [&](std::uint32_t j) { return valueOf(model_.operandAt(e, j), depth + 1); };
    switch (o) {
      case op::kConst:
        if (model_.type(e) == ExprType::Double) return constant(model_.doubleValue(e));
        if (model_.type(e) == ExprType::Int || model_.type(e) == ExprType::Bool) {
          const auto x = static_cast<double>(model_.intValue(e));
          if (!(std::fabs(x) <= kExactIntegers)) return std::nullopt;
          return constant(x);
        }
        return std::nullopt;
      case op::kFloat:
      case op::kInt:
      case op::kBool: {
        const std::int64_t i = decisionOf_[e];
        if (i < 0 || static_cast<std::uint32_t>(i) >= decisions_.count()) return std::nullopt;
        const auto at = static_cast<std::uint32_t>(i);
        if (!decisions_.isDefined(at)) return std::nullopt;
        // Integers and booleans enter as constants at their current value, so an integer times a
        // float decision stays affine.
        if (o != op::kFloat) {
          const auto x = static_cast<double>(decisions_.intAt(at));
          if (!(std::fabs(x) <= kExactIntegers)) return std::nullopt;
          return constant(x);
        }
        Affine a;
        // A float decision becomes the variable itself, with coefficient 1 at its position; its
        // current value plays no part in the form.
        a.terms[at] = Expansion{1.0};
        return a;
      }
      case op::kSum: {
        Affine total;
        for (std::uint32_t j = 0; j < n; ++j) {
          const std::optional<Affine> term = operand(j);
          if (!term) return std::nullopt;
          std::optional<Affine> next = combine(total, *term, 1.0);
          if (!next) return std::nullopt;
          total = std::move(*next);
        }
        return total;
      }
      case op::kSub: {
        if (n != 2) return std::nullopt;
        const std::optional<Affine> a = operand(0);
        if (!a) return std::nullopt;
        const std::optional<Affine> b = operand(1);
        if (!b) return std::nullopt;
        return combine(*a, *b, -1.0);
      }
      case op::kProd: {
        Affine total;
        // Starts at the constant 1. For 2 * n * x with the integer decision n at 3, total becomes
        // 2, then 6, then 6x; a further factor containing x would make multiply give up.
        total.constant.push_back(1.0);
        for (std::uint32_t j = 0; j < n; ++j) {
          const std::optional<Affine> factor = operand(j);
          if (!factor) return std::nullopt;
          std::optional<Affine> next = multiply(total, *factor);
          if (!next) return std::nullopt;
          total = std::move(*next);
        }
        return total;
      }
      case op::kScalar: {
        if (n != 2) return std::nullopt;
        const std::uint32_t a = model_.operandAt(e, 0);
        const std::uint32_t b = model_.operandAt(e, 1);
        if (model_.op(a) != op::kArray || model_.op(b) != op::kArray) return std::nullopt;
        const std::uint32_t m = model_.operandCount(a);
        if (model_.operandCount(b) != m) return std::nullopt;
        Affine total;
        for (std::uint32_t j = 0; j < m; ++j) {
          const std::optional<Affine> x = valueOf(model_.operandAt(a, j), depth + 2);
          if (!x) return std::nullopt;
          const std::optional<Affine> y = valueOf(model_.operandAt(b, j), depth + 2);
          if (!y) return std::nullopt;
          // Each pair needs a constant side, so a weighted sum of float decisions is covered,
          // while arrays that both hold a float decision at the same index are not.
          const std::optional<Affine> term = multiply(*x, *y);
          if (!term) return std::nullopt;
          std::optional<Affine> next = combine(total, *term, 1.0);
          if (!next) return std::nullopt;
          total = std::move(*next);
        }
        return total;
      }
      default:
        return std::nullopt;
    }
  }

  const BModel& model_;
  const BDecisions& decisions_;
  const std::function<bool()>& stop_;
  std::vector<std::int64_t> decisionOf_;
  std::vector<Affine> values_;
  std::vector<std::uint8_t> known_;
  std::uint32_t walked_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool meetsComparisonsExactly(const BModel& model, const BDecisions& decisions, const std::function<bool()>& stop) {
  ExactWalk walk(model, decisions, stop);
  for (const std::uint32_t constraint : model.constraints()) {
    // The index is checked before holds uses it. False covers a violated comparison, an undecided
    // one and a stop without telling them apart; a model without constraints gives true.
    if (constraint >= model.expressionCount() || !walk.holds(constraint) || walk.stopped()) return false;
  }
  return true;
}

// Turns the constraints into rows over the float decisions and asks nearPointOf for a point that
// meets them, starting from the current values. True reports that a point was found, not that the
// current decisions meet the constraints themselves. A constraint that has no row ends the attempt
// with false.
bool comparisonsHoldPointNear(const BModel& model, const BDecisions& decisions, std::size_t largestBasis,
                              const std::function<bool()>& stop) {
  // The columns: every decision, a float within its bounds, an integer held
  // at its value.
  const std::vector<std::uint32_t>& list = model.decisions();
  if (decisions.count() != list.size()) return false;
  std::vector<double> x(list.size());
  std::vector<double> lower(list.size());
  std::vector<double> upper(list.size());
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    const std::uint32_t e = list[i];
    if (e >= model.expressionCount() || !decisions.isDefined(i)) return false;
    const std::uint8_t o = model.op(e);
    if (o == op::kFloat) {
      if (model.operandCount(e) != 2) return false;
      x[i] = decisions.doubleAt(i);
      // The two operands of a float decision are its lower and upper bound.
      lower[i] = model.constantAsDouble(model.operandAt(e, 0));
      upper[i] = model.constantAsDouble(model.operandAt(e, 1));
    } else if (o == op::kInt || o == op::kBool) {
      x[i] = static_cast<double>(decisions.intAt(i));
      // Equal bounds pin the column. AffineWalk turns the integer into a constant, so no row
      // refers to this column; it is kept so that column numbers go on matching decision
      // positions.
      lower[i] = x[i];
      upper[i] = x[i];
    } else {
      return false;
    }
  }
  AffineWalk walk(model, decisions, stop);
  std::vector<NearRow> rows;
  for (const std::uint32_t constraint : model.constraints()) {
    if (constraint >= model.expressionCount()) return false;
    std::optional<NearRow> row = walk.rowOf(constraint);
    if (!row || walk.stopped()) return false;
    rows.push_back(std::move(*row));
  }
  return nearPointOf(rows, x, lower, upper, largestBasis, stop).has_value();
}

}  // namespace vorlan
