/*
 * Turns the captured parts of one matched sum into the index node and item heights of a cumul
 * node. Heights are split in two: integers go to heights_, while heights known only as nodes go to
 * heightExpressions_, with the integer factor kept beside them. collectArrayHeights drives this
 * for the fun_sum form, trying integer evaluation of a lookup before falling back to element
 * nodes. It appends to and scales whatever the members already hold, so clearBase has to run
 * before each new sum.
 */
#include "presolve/actions/finders/CumulFinder.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace {

// The kinds dependsOn does not look into: tables whose elements are read
// through lookups, not evaluated as a whole.
bool cumulIsOpaqueTable(NodeKind k) noexcept {
  return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray || k == kind::kAtArrayOfArrays ||
         k == kind::kCompactArray || k == kind::kIntervalArray;
}

bool cumulIsIntegerArgument(PNode a) {
  return !a.isEmpty() && a.type() == kind::kFunArg &&
         (a.subValueType() == subvalue::kBool || a.subValueType() == subvalue::kInt);
}

// The number of elements the lookup h can read for one index: the values
// of a bool or int constant or compact table, else the table's operands.
std::uint64_t cumulTableSize(PNode h) {
  const PNode table = h.operand(0);
  const bool integer = table.subValueType() == subvalue::kBool || table.subValueType() == subvalue::kInt;
  if (integer && (table.type() == kind::kConstArray || table.type() == kind::kCompactArray)) return table.nbValues();
  return table.operandCount();
}

}  // namespace

PAndPattern CumulFinder::argumentPattern(std::uint32_t slot) {
  return PAndPattern(PTypePattern({kind::kFunArg}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                     PSubMatchFilter(slot));
}

// Walks down from b with an explicit stack; the seen set lets a shared node be expanded only once.
// An operand is compared with a before its kind is tested, so an opaque table can itself be found
// as a, though nothing beneath it can. An empty node on either side gives false.
bool CumulFinder::dependsOn(PNode a, PNode b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  std::unordered_set<std::uint32_t> seen{b.index};
  std::vector<PNode> stack{b};
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    if (cumulIsOpaqueTable(n.type())) continue;
    for (std::uint32_t k = 0; k < n.operandCount(); ++k) {
      const PNode o = n.operand(k);
      if (o == a) return true;
      if (seen.insert(o.index).second) stack.push_back(o);
    }
  }
  return false;
}

void CumulFinder::makeIndexArray(std::uint64_t n) {
  // Up to two entries hold only 0 and 1, which fit the bool sub value type; n = 3 adds the value 2
  // and needs int.
  const PNode array = dag_->addNode(kind::kConstArray, n <= 2 ? subvalue::kBool : subvalue::kInt);
  for (std::uint64_t k = 0; k < n; ++k) array.addCoefficient(static_cast<double>(k));
  array.setFailable(false);
  indexNode_ = array;
}

void CumulFinder::padHeightExpressions(std::size_t k) {
  if (one_.isEmpty()) one_ = dag_->addIntConstant(1);
  heightExpressions_.insert(heightExpressions_.end(), k, one_);
}

bool CumulFinder::evaluateOverArgument(PNode h, std::uint64_t n, PNode argument) {
  // Refusing an n above the table size keeps every index 0 .. n-1 within the elements the lookup
  // can read.
  if (!cumulIsIntegerArgument(argument) || h.operandCount() == 0 || n > cumulTableSize(h)) return false;
  const AtSumMatch<std::int64_t> match(h, {TermRange{argument, 0, static_cast<std::int64_t>(n)}}, intConstantValue,
                                       intConstantValue);
  if (!match.valid()) return false;
  // Values gather in a local vector so that a failure midway leaves heights_ untouched for the
  // caller's fallback.
  std::vector<std::int64_t> values;
  values.reserve(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::int64_t v[1] = {static_cast<std::int64_t>(j)};
    const std::int64_t x = match.evaluate(v);
    if (x == kIntUndefined) return false;
    values.push_back(x);
  }
  heights_ = std::move(values);
  return true;
}

// Elements appended before a failure stay in `out`, so a caller that may carry on after false
// should pass a scratch vector.
bool CumulFinder::instantiateOverArgument(PNode h, std::uint64_t n, PNode argument, std::vector<PNode>& out) {
  if (!cumulIsIntegerArgument(argument) || h.isEmpty() || h.operandCount() == 0 || n > cumulTableSize(h)) {
    return false;
  }
  const AtSumMatch<PNode> match(h, {TermRange{argument, 0, static_cast<std::int64_t>(n)}}, intConstantValue,
                                identityNode);
  if (!match.valid()) return false;
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::int64_t v[1] = {static_cast<std::int64_t>(j)};
    const PNode element = match.evaluate(v);
    if (element.isEmpty()) return false;
    out.push_back(element);
  }
  return true;
}

bool CumulFinder::collectArrayHeights(PNode indicator, PNode product3, PNode term, PNode h, std::uint64_t n,
                                      PNode argument) {
  std::int64_t factor = 1;
  if (!indicator.isEmpty() && indicator.type() == kind::kProduct) {
    factor = indicator.getIntValue();
  } else if (!product3.isEmpty()) {
    factor = product3.getIntValue();
  }
  // The captures may name the same product node twice, and its constant must count once. With
  // constant 2 on the indicator and 3 on a separate term, the factor is 6, and table heights 4, 5
  // become 24, 30.
  if (!term.isEmpty() && term.type() == kind::kProduct && term != indicator && term != product3) {
    factor = multiplyInt64Saturated(factor, term.getIntValue());
  }
  if (h.isEmpty()) {
    heights_.assign(n, factor);
    return true;
  }
  if (h.type() == kind::kAt) {
    if (!evaluateOverArgument(h, n, argument)) {
      std::vector<PNode> expressions;
      if (!instantiateOverArgument(h, n, argument, expressions)) return false;
      heightExpressions_ = std::move(expressions);
    }
  } else {
    heightExpressions_.push_back(h);
  }
  // No integers here means the heights are held as expressions, so a single factor shared by all
  // items is stored, even when it is 1.
  if (heights_.empty()) {
    heights_.push_back(factor);
  } else if (factor != 1) {
    for (std::int64_t& x : heights_) x = multiplyInt64Saturated(x, factor);
  }
  return true;
}

std::vector<double> CumulFinder::scaledHeights(double coefficient) const {
  if (heights_.empty()) return {coefficient};
  std::vector<double> values;
  values.reserve(heights_.size());
  for (const std::int64_t x : heights_) values.push_back(static_cast<double>(x) * coefficient);
  return values;
}

// The constant in one_ is kept, since later sums reuse that node.
void CumulFinder::clearBase() {
  indexNode_ = PNode{};
  heights_.clear();
  heightExpressions_.clear();
}

}  // namespace vorlan
