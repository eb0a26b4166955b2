/*
 * Gives each expression an interval of the values it can take and throws when integer arithmetic
 * could leave the finite 64-bit range. RangeAnalysis::run visits operands before the expressions
 * that use them, so each rule in computeByOperator reads finished intervals through rangeOf. Rules
 * work in 128 bits; a result that stays finite is stored as two 64-bit ends, while one that does
 * not goes to escapes_ and leaves its expression without an interval. refuseFirstEscape then turns
 * the lowest-indexed escape into the error, so it has to follow run.
 */
#include "model/IntegerRanges.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

using Wide = __int128;

// The finite integers: the largest value and the smallest plus one are the
// infinities, the smallest is undefined.
constexpr Wide kLargestFinite = static_cast<Wide>(kIntPlusInfinity) - 1;
constexpr Wide kSmallestFinite = static_cast<Wide>(kIntMinusInfinity) + 1;

// Budget of the expression text in the message.
constexpr std::int32_t kTextBudget = 20;

// Both ends are inclusive. They are 128 bits wide so that a sum or product of finite 64-bit values
// can be formed exactly and compared with the limits afterwards.
struct Range {
  Wide lo;
  Wide hi;
};

Range hull(const Range& a, const Range& b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }

// The extremes of a product of two intervals lie at their corners, and signs decide which corners.
// For [-2, 3] and [4, 5] the corners are -8, -10, 12 and 15, giving [-10, 15]. With finite inputs
// each corner stays below 2^126 in size, so 128 bits hold it.
Range product(const Range& a, const Range& b) {
  const Wide p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  return {*std::min_element(std::begin(p), std::end(p)), *std::max_element(std::begin(p), std::end(p))};
}

bool finite(const Range& r) { return r.lo >= kSmallestFinite && r.hi <= kLargestFinite; }

// The bound of `r` that leaves the finite integers.
Wide escapingBound(const Range& r) { return r.hi > kLargestFinite ? r.hi : r.lo; }

// Digits come out lowest first and are reversed at the end, with the sign pushed last so that it
// lands in front. Zero is handled apart because the digit loop would produce no text for it.
std::string wideText(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Adding 1 before negating avoids overflow on the smallest 128-bit value, whose negation does
  // not fit. For -5 this gives -(-4) + 1 = 5.
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (magnitude > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Looks at the operator code alone, never at the type, so compute can also use it for expressions
// that depend on a lambda argument, where it skips the type test.
bool isBooleanOperator(std::uint8_t code) {
  switch (code) {
    case op::kBool:
    case op::kEq:
    case op::kNeq:
    case op::kGeq:
    case op::kLeq:
    case op::kGt:
    case op::kLt:
    case op::kNot:
    case op::kAnd:
    case op::kOr:
    case op::kXor:
    case op::kContains:
    case op::kPartition:
    case op::kDisjoint:
    case op::kCover:
    case op::kPresence:
      return true;
    default:
      return false;
  }
}

class RangeAnalysis {
public:
  // The tables are sized here, once, and indexed by expression, so the model must not gain
  // expressions while the analysis is in use. It is held by reference and must outlive this
  // object.
  explicit RangeAnalysis(const BModel& model)
      : model_(model), lows_(model.expressionCount()), highs_(model.expressionCount()),
        bounded_(model.expressionCount(), false), done_(model.expressionCount(), false) {}

  void run() {
    // Operands first, with an explicit stack: models may be arbitrarily deep.
    std::vector<std::pair<std::uint32_t, bool>> stack;
    // Each index is tried as a root, so expressions that are nobody's operand are covered too.
    for (std::uint32_t root = 0; root < model_.expressionCount(); ++root) {
      if (done_[root]) continue;
      stack.emplace_back(root, false);
      while (!stack.empty()) {
        // A copy, not a reference: the emplace_back calls below may reallocate the stack.
        auto [e, expanded] = stack.back();
        // An expression shared by several parents can be on the stack more than once. The later
        // copies are dropped here once the first has been computed.
        if (done_[e]) {
          stack.pop_back();
          continue;
        }
        if (!expanded) {
          // The flag must be set before the operands are pushed, since back() would then be an
          // operand. On the second visit the operands are done and the expression itself is
          // computed. A cycle would push the same expressions without end, hence the need for an
          // acyclic model.
          stack.back().second = true;
          for (std::uint32_t j = 0; j < model_.operandCount(e); ++j) {
            const std::uint32_t x = model_.operandAt(e, j);
            if (!done_[x]) stack.emplace_back(x, false);
          }
          continue;
        }
        stack.pop_back();
        // A range that stays unescaped lies within the finite integers, so
        // 64 bits hold it.
        if (const std::optional<Range> r = compute(e)) {
          lows_[e] = static_cast<std::int64_t>(r->lo);
          highs_[e] = static_cast<std::int64_t>(r->hi);
          bounded_[e] = true;
        }
        // Set even when no range was found; bounded_ tells the two outcomes apart.
        done_[e] = true;
      }
    }
  }

  // The map has no useful order, so the smallest index is searched for, which keeps the message
  // the same from run to run. A sum, difference or product over an escaped operand finds no range
  // for it and so does not escape in turn.
  void refuseFirstEscape() const {
    if (escapes_.empty()) return;
    auto first = escapes_.begin();
    for (auto it = escapes_.begin(); it != escapes_.end(); ++it) {
      if (it->first < first->first) first = it;
    }
    const std::uint32_t e = first->first;
    throw BuilderError(model_.displayName(e) + " (" + model_.expressionToString(e, kTextBudget) +
                       ") can overflow: by the bounds of its operands, its evaluation can reach " +
                       wideText(first->second) + ", beyond the finite 64-bit integers [" +
                       wideText(kSmallestFinite) + ", " + wideText(kLargestFinite) +
                       "]. Narrow the bounds of its operands, or compute it in floats.");
  }

private:
  using Ranges = std::vector<Range>;

  // Also returns none for an expression that has not been computed yet, so callers may ask only
  // about expressions below the current one.
  std::optional<Range> rangeOf(std::uint32_t e) const {
    if (!bounded_[e]) return std::nullopt;
    return Range{lows_[e], highs_[e]};
  }

  // A value-space integer as a range of its own; none for the reserved codes.
  static std::optional<Range> integer(std::int64_t v) {
    if (v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity) return std::nullopt;
    return Range{v, v};
  }

  // The elements of an array expression or constant array, each bounded;
  // none when one of them is not.
  std::optional<Ranges> elementsOf(std::uint32_t e) const {
    // An empty array yields an empty list, which differs from none: a sum over it is [0, 0] and a
    // product [1, 1], while min, max and the hull have no range.
    Ranges elements;
    if (model_.op(e) == op::kConstArray) {
      if (model_.type(e) != ExprType::IntArray && model_.type(e) != ExprType::BoolArray) return std::nullopt;
      const auto* data = dynamic_cast<const BIntConstArrayData*>(model_.data(e));
      if (data == nullptr) return std::nullopt;
      for (std::uint32_t i = 0; i < data->size(); ++i) {
        const std::optional<Range> r = integer(data->data()[i]);
        if (!r) return std::nullopt;
        elements.push_back(*r);
      }
      return elements;
    }
    if (model_.op(e) != op::kArray) return std::nullopt;
    for (std::uint32_t j = 0; j < model_.operandCount(e); ++j) {
      const std::optional<Range> r = rangeOf(model_.operandAt(e, j));
      if (!r) return std::nullopt;
      elements.push_back(*r);
    }
    return elements;
  }

  // The hull of every element at `depth` levels of nesting below `e` (the
  // element `at` with that many indices reads); none when the array is not
  // nested that deep, is empty or holds an element without a range.
  // Kept per array and depth: many `at` may read one large array.
  std::optional<Range> elementHull(std::uint32_t e, std::uint32_t depth) {
    // The expression index fills the high 32 bits and the depth the low ones, so two pairs cannot
    // collide: expression 3 at depth 2 gives 3 * 2^32 + 2 = 12884901890.
    const std::uint64_t key = (static_cast<std::uint64_t>(e) << 32) | depth;
    const auto found = hulls_.find(key);
    // A stored none counts as an answer as well. Entries are never refreshed, which is right only
    // because an at is computed after its whole array operand, when the ranges below are final.
    if (found != hulls_.end()) return found->second;
    // The recursion for deeper levels inserts into hulls_ and may rehash it, so the iterator from
    // the lookup is not used after this call.
    const std::optional<Range> h = computeElementHull(e, depth);
    hulls_.emplace(key, h);
    return h;
  }

  // Each level strips one array. For an at with two indices over rows whose hulls are [1, 4] and
  // [-2, 0], depth 2 asks each row at depth 1 and joins the answers into [-2, 4].
  std::optional<Range> computeElementHull(std::uint32_t e, std::uint32_t depth) {
    if (depth == 1) {
      const std::optional<Ranges> elements = elementsOf(e);
      if (!elements || elements->empty()) return std::nullopt;
      Range h = elements->front();
      for (const Range& r : *elements) h = hull(h, r);
      return h;
    }
    if (model_.op(e) != op::kArray || model_.operandCount(e) == 0) return std::nullopt;
    std::optional<Range> h;
    for (std::uint32_t j = 0; j < model_.operandCount(e); ++j) {
      const std::optional<Range> r = elementHull(model_.operandAt(e, j), depth - 1);
      if (!r) return std::nullopt;
      h = h ? hull(*h, *r) : *r;
    }
    return h;
  }

  // How many values a fold runs over: a range with constant ends, an array
  // or a constant array.
  std::optional<Wide> iterationCount(std::uint32_t e) const {
    switch (model_.op(e)) {
      case op::kRange: {
        if (model_.operandCount(e) != 2) return std::nullopt;
        const std::uint32_t a = model_.operandAt(e, 0);
        const std::uint32_t b = model_.operandAt(e, 1);
        if (model_.op(a) != op::kConst || model_.op(b) != op::kConst || model_.type(a) == ExprType::Double ||
            model_.type(b) == ExprType::Double) {
          return std::nullopt;
        }
        // The end is exclusive: constants 2 and 5 give 3 iterations, and 5 and 2 give 0 rather
        // than a negative count. Widening before the subtraction keeps it from overflowing 64
        // bits.
        return std::max<Wide>(0, static_cast<Wide>(model_.intValue(b)) - model_.intValue(a));
      }
      case op::kArray:
        return model_.operandCount(e);
      case op::kConstArray:
        if (const auto* ints = dynamic_cast<const BIntConstArrayData*>(model_.data(e))) return ints->size();
        // An array of doubles still counts, because only the number of iterations is wanted; the
        // range comes from the lambda's body.
        if (const auto* doubles = dynamic_cast<const BDoubleConstArrayData*>(model_.data(e))) return doubles->size();
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  // Records that `e` can reach `bound`, beyond the finite integers.
  std::optional<Range> escape(std::uint32_t e, Wide bound) {
    // Returning none lets a rule record the escape and give up in one statement. compute looks in
    // this map to tell an escape from a mere lack of bounds.
    escapes_[e] = bound;
    return std::nullopt;
  }

  // Sums the ranges in order, each partial sum checked.
  std::optional<Range> sumOf(std::uint32_t e, const Ranges& terms) {
    // Partial sums matter, not just the total. With terms 9223372036854775806, 1 and -1 the second
    // step reaches 9223372036854775807 and escapes, although the exact total is finite.
    Range total{0, 0};
    for (const Range& r : terms) {
      total = {total.lo + r.lo, total.hi + r.hi};
      if (!finite(total)) return escape(e, escapingBound(total));
    }
    return total;
  }

  std::optional<Range> productOf(std::uint32_t e, const Ranges& factors) {
    // Starts from the neutral 1, so no factors give [1, 1]. A later factor of 0 does not undo an
    // earlier escape: 2^40 * 2^40 * 0 already escapes at 2^80.
    Range total{1, 1};
    for (const Range& r : factors) {
      total = product(total, r);
      if (!finite(total)) return escape(e, escapingBound(total));
    }
    return total;
  }

  static std::optional<Range> extremumOf(bool minimum, const Ranges& values) {
    if (values.empty()) return std::nullopt;  // the infinity of the fold's start
    Range result = values.front();
    for (const Range& r : values) {
      // Each end is folded on its own: the min of [1, 5] and [3, 4] is [1, 4], since the result
      // can exceed neither upper end.
      result = minimum ? Range{std::min(result.lo, r.lo), std::min(result.hi, r.hi)}
                       : Range{std::max(result.lo, r.lo), std::max(result.hi, r.hi)};
    }
    return result;
  }

  // sum, prod, min or max over n values of the lambda's body.
  std::optional<Range> lambdaFold(std::uint32_t e, std::uint8_t code, Wide n, const Range& body) {
    switch (code) {
      case op::kSum: {
        // n < 2^64 and the body is finite: the products fit in 128 bits.
        const Range total{n * body.lo, n * body.hi};
        if (!finite(total)) return escape(e, escapingBound(total));
        return total;
      }
      case op::kProd: {
        if (n == 0) return Range{1, 1};
        const Wide magnitude = std::max(body.lo < 0 ? -body.lo : body.lo, body.hi < 0 ? -body.hi : body.hi);
        // Leaving early matters for time as well as for the result: a magnitude of 0 or 1 never
        // grows past the limit, so the loop below would run all n times, and n can be huge.
        if (magnitude <= 1) return body.lo >= 0 ? Range{0, 1} : Range{-1, 1};
        Wide power = 1;
        for (Wide k = 0; k < n; ++k) {
          power *= magnitude;
          // With a magnitude of at least 2 this is reached within 63 steps, and the check after
          // each multiplication keeps power well inside 128 bits.
          if (power > kLargestFinite) return escape(e, body.lo >= 0 ? power : -power);
        }
        // The ends are loose but contain each possible product: [3, 4] twice gives [0, 16], and
        // [-3, 2] three times gives [-27, 27].
        return body.lo >= 0 ? Range{0, power} : Range{-power, power};
      }
      default:
        if (n == 0) return std::nullopt;
        return body;
    }
  }

  // sum, prod, min and max: over their operands, the elements of one array
  // or a lambda's values.
  std::optional<Range> aggregate(std::uint32_t e, std::uint8_t code) {
    const std::uint32_t count = model_.operandCount(e);
    if (count == 2 && model_.op(model_.operandAt(e, 1)) == op::kLambdaFunction) {
      const std::uint32_t lambda = model_.operandAt(e, 1);
      if (model_.operandCount(lambda) == 0) return std::nullopt;
      const std::optional<Wide> n = iterationCount(model_.operandAt(e, 0));
      // The body is the lambda's last operand; its range must hold for each iteration.
      const std::optional<Range> body = rangeOf(model_.operandAt(lambda, model_.operandCount(lambda) - 1));
      if (!n || !body) return std::nullopt;
      return lambdaFold(e, code, *n, *body);
    }
    std::optional<Ranges> values;
    if (count == 1) values = elementsOf(model_.operandAt(e, 0));
    // Reached with several operands, or with a single one whose elements could not be listed; the
    // operands are then taken as the values themselves.
    if (!values) {
      values.emplace();
      for (std::uint32_t j = 0; j < count; ++j) {
        const std::optional<Range> r = rangeOf(model_.operandAt(e, j));
        if (!r) return std::nullopt;
        values->push_back(*r);
      }
    }
    switch (code) {
      case op::kSum:
        return sumOf(e, *values);
      case op::kProd:
        return productOf(e, *values);
      default:
        return extremumOf(code == op::kMin, *values);
    }
  }

  // The range of `e`; a boolean result the operator's own rule leaves
  // unbounded is [0, 1].
  std::optional<Range> compute(std::uint32_t e) {
    const std::optional<Range> r = computeByOperator(e);
    if (r) return r;
    // An escaped expression must stay without a range, so this test comes before the boolean
    // fallbacks.
    if (escapes_.count(e) != 0) return std::nullopt;
    if (isBooleanOperator(model_.op(e))) return Range{0, 1};
    if (!model_.isArgumentDependent(e) && model_.type(e) == ExprType::Bool) return Range{0, 1};
    return std::nullopt;
  }

  std::optional<Range> computeByOperator(std::uint32_t e) {
    const std::uint8_t code = model_.op(e);
    const std::uint32_t count = model_.operandCount(e);
    const auto operand = [&](std::uint32_t j) { return rangeOf(model_.operandAt(e, j)); };
    switch (code) {
      case op::kConst:
        if (model_.type(e) == ExprType::Double) return std::nullopt;
        return integer(model_.intValue(e));
      case op::kInt: {
        if (count != 2) return std::nullopt;
        const std::uint32_t lo = model_.operandAt(e, 0);
        const std::uint32_t hi = model_.operandAt(e, 1);
        if (model_.op(lo) != op::kConst || model_.op(hi) != op::kConst) return std::nullopt;
        const std::optional<Range> a = integer(model_.intValue(lo));
        const std::optional<Range> b = integer(model_.intValue(hi));
        if (!a || !b) return std::nullopt;
        return Range{a->lo, b->hi};
      }
      case op::kSum:
      case op::kProd:
      case op::kMin:
      case op::kMax:
        return aggregate(e, code);
      case op::kSub:
      case op::kDist: {
        if (count != 2) return std::nullopt;
        const std::optional<Range> a = operand(0);
        const std::optional<Range> b = operand(1);
        if (!a || !b) return std::nullopt;
        // The lowest difference pairs the low end of a with the high end of b. For [1, 5] and [2,
        // 10] it is [-9, 3], and the distance is then [0, 9]. The signed difference must be finite
        // for a distance as well.
        const Range difference{a->lo - b->hi, a->hi - b->lo};
        if (!finite(difference)) return escape(e, escapingBound(difference));
        if (code == op::kSub) return difference;
        if (difference.lo >= 0) return difference;
        if (difference.hi <= 0) return Range{-difference.hi, -difference.lo};
        return Range{0, std::max(-difference.lo, difference.hi)};
      }
      case op::kAbs: {
        if (count != 1) return std::nullopt;
        const std::optional<Range> a = operand(0);
        if (!a) return std::nullopt;
        if (a->lo >= 0) return a;
        if (a->hi <= 0) return Range{-a->hi, -a->lo};
        // No escape check is needed: the finite integers are symmetric around 0, so negating a
        // finite bound gives a finite one.
        return Range{0, std::max(-a->lo, a->hi)};
      }
      case op::kMod: {
        if (count != 2) return std::nullopt;
        const std::optional<Range> a = operand(0);
        if (!a) return std::nullopt;
        // The remainder has the sign of a and is no larger than it, nor
        // than |b| - 1 for the largest |b| the divisor takes (b = 0 leaves
        // it undefined, so a divisor range that holds only 0 bounds
        // nothing).
        Wide most = std::max<Wide>(-a->lo, a->hi);
        if (const std::optional<Range> b = operand(1)) {
          const Wide divisor = std::max<Wide>(b->lo < 0 ? -b->lo : b->lo, b->hi < 0 ? -b->hi : b->hi);
          if (divisor > 0) most = std::min<Wide>(most, divisor - 1);
        }
        // Both ends are stretched to include 0, since a remainder can be 0 even when a cannot. For
        // a in [-7, 20] and b in [3, 5], most drops from 20 to 4 and the result is [-4, 4].
        return Range{std::max<Wide>(std::min<Wide>(a->lo, 0), -most), std::min<Wide>(std::max<Wide>(a->hi, 0), most)};
      }
      case op::kIf: {
        if (count != 3) return std::nullopt;
        const std::optional<Range> a = operand(1);
        const std::optional<Range> b = operand(2);
        if (!a || !b) return std::nullopt;
        // The condition is not consulted, so both branches count even when it is constant.
        return hull(*a, *b);
      }
      case op::kAt:
        if (count < 2) return std::nullopt;
        // The index ranges are not used either: any element at that depth may be the one read.
        return elementHull(model_.operandAt(e, 0), count - 1);
      case op::kScalar: {
        if (count != 2) return std::nullopt;
        const std::optional<Ranges> a = elementsOf(model_.operandAt(e, 0));
        const std::optional<Ranges> b = elementsOf(model_.operandAt(e, 1));
        if (!a || !b || a->size() != b->size()) return std::nullopt;
        Ranges terms;
        for (std::size_t i = 0; i < a->size(); ++i) {
          const Range p = product((*a)[i], (*b)[i]);
          // Each product is checked by itself before sumOf checks the partial sums, so a product
          // that is too large is caught even if a later term would cancel it.
          if (!finite(p)) return escape(e, escapingBound(p));
          terms.push_back(p);
        }
        return sumOf(e, terms);
      }
      default:
        return std::nullopt;
    }
  }

  const BModel& model_;
  // lows_ and highs_ mean something only where bounded_ is set.
  std::vector<std::int64_t> lows_;
  std::vector<std::int64_t> highs_;
  std::vector<bool> bounded_;
  std::vector<bool> done_;
  // The escaping bound by expression index, kept in 128 bits because by definition it does not fit
  // the finite 64-bit integers.
  std::unordered_map<std::uint32_t, Wide> escapes_;
  std::unordered_map<std::uint64_t, std::optional<Range>> hulls_;
};

}  // namespace

void checkIntegerRanges(const BModel& model) {
  RangeAnalysis analysis(model);
  analysis.run();
  analysis.refuseFirstEscape();
}

}  // namespace vorlan
