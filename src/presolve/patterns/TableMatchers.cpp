// Reading constant tables through indexing nodes.
//
// Every index is tested against the node it selects from before it is
// used, so a malformed or out-of-range lookup ends a match or evaluation
// instead of reading past an operand list. A compact array is read a run at
// a time: match() steps from run to run, matchProfile() copies or slices
// the runs without expanding them.
#include "presolve/patterns/TableMatchers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/AtPatterns.h"

namespace vorlan {

namespace {

constexpr std::int64_t kNoIndex = std::numeric_limits<std::int64_t>::min();

bool isTableIntSubValue(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

bool isTableConstKind(NodeKind k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

bool isTableArrayValued(PNode node) noexcept { return nodeValueTypeOf(node.type()) == NodeValueType::Array; }

// The runs of an integer compact array; null for any other node.
const CompactArray<std::int64_t>* tableMatcherIntRuns(PNode node) noexcept {
  if (node.type() != kind::kCompactArray) return nullptr;
  const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(node.dataSet());
  return data == nullptr ? nullptr : &data->array;
}

// The number of elements an index of `node` may select: the values of a
// constant table, the operands of any other node.
std::int64_t tableSelectableCount(PNode node) noexcept {
  return isTableConstKind(node.type()) ? static_cast<std::int64_t>(node.nbValues())
                                          : static_cast<std::int64_t>(node.operandCount());
}

// Operand `i` of `node` when 0 <= i < its operand count, else the empty
// handle.
PNode tableOperandWithin(PNode node, std::int64_t i) noexcept {
  if (i < 0 || i >= static_cast<std::int64_t>(node.operandCount())) return {};
  return node.operand(static_cast<std::uint32_t>(i));
}

// The element of the innermost array e at l; not ok when e is no array of
// the right values or l lies outside it. The third argument picks the form.
template <class T>
struct TableElement {
  bool ok = false;
  T value{};
};

TableElement<std::int64_t> tableElement(PNode e, std::int64_t l, std::int64_t) noexcept {
  if (!indexWithinArray(e, l)) return {};
  if (isTableConstKind(e.type())) return {true, e.intValueAt(static_cast<std::uint64_t>(l))};
  return {true, intConstantValue(e.operand(static_cast<std::uint32_t>(l)))};
}

TableElement<double> tableElement(PNode e, std::int64_t l, double) noexcept {
  if (!isTableArrayValued(e) || l < 0 || l >= tableSelectableCount(e)) return {};
  if (isTableConstKind(e.type())) return {true, e.valueAt(static_cast<std::uint64_t>(l))};
  return {true, floatConstantValue(e.operand(static_cast<std::uint32_t>(l)))};
}

// The end of the run of equal values that holds position j of a compact
// array (its length when j lies in the last run).
std::int64_t runEndAt(PNode table, std::int64_t j) {
  if (const auto* ints = tableMatcherIntRuns(table)) return ints->runs()[ints->runIndexAt(j) + 1].start;
  if (const auto* data = dynamic_cast<const CompactArrayDataSet<double>*>(table.dataSet()))
    return data->array.runs()[data->array.runIndexAt(j) + 1].start;
  return j + 1;
}

}  // namespace

// --- Leaf functions ---

std::int64_t intConstantValue(PNode node) noexcept {
  if (node.isEmpty() || node.type() != kind::kConstant || !isTableIntSubValue(node)) return kNoIndex;
  return toInt64Saturated(node.value());
}

double floatConstantValue(PNode node) noexcept {
  if (node.isEmpty() || node.type() != kind::kConstant) return std::numeric_limits<double>::quiet_NaN();
  return node.value();
}

bool indexWithinArray(PNode node, std::int64_t index) noexcept {
  if (node.isEmpty() || !isTableArrayValued(node) || !isTableIntSubValue(node)) return false;
  return index >= 0 && index < tableSelectableCount(node);
}

PNode identityNode(PNode node) noexcept { return node; }

// --- SumTermsMatch ---

template <class T>
SumTermsMatch<T>::SumTermsMatch(PNode node, std::vector<PNode> terms, IndexValueFunction indexValue)
    : node_(node), terms_(std::move(terms)) {
  if (node_.isEmpty() || node_.type() != kind::kAt) return;
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (!isTableIntSubValue(node_)) return;
  }
  const std::uint32_t nbIndices = node_.operandCount() == 0 ? 0 : node_.operandCount() - 1;
  fixedIndices_.assign(nbIndices, kNoIndex);
  termPositions_.assign(nbIndices, -1);
  std::size_t matched = 0;
  for (std::uint32_t i = 0; i < nbIndices; ++i) {
    const PNode x = node_.operand(i + 1);
    const auto t = std::find_if(terms_.begin(), terms_.end(), [x](PNode term) { return computeSameValue(term, x); });
    if (t != terms_.end()) {
      termPositions_[i] = static_cast<std::int32_t>(t - terms_.begin());
      ++matched;
      continue;
    }
    const std::int64_t v = indexValue == nullptr ? kNoIndex : indexValue(x);
    if (v < 0) return;
    fixedIndices_[i] = v;
  }
  valid_ = matched == terms_.size();
}

template <class T>
void SumTermsMatch<T>::chooseFreeTerm(std::span<const TermRange> ranges) {
  const std::size_t m = terms_.size();
  std::size_t free = m - 1;
  for (std::size_t p = 0; p + 1 < m; ++p) {
    if (ranges[p].end == kNoIndex || ranges[p].end - 1 != ranges[p].begin) {
      free = p;
      break;
    }
  }
  for (std::size_t i = 0; i < termPositions_.size(); ++i) {
    const std::int32_t t = termPositions_[i];
    if (t < 0) continue;
    fixedIndices_[i] = static_cast<std::size_t>(t) == free ? kNoIndex : ranges[static_cast<std::size_t>(t)].begin;
  }
}

namespace {

// Where the free term runs: the node reached through the leading fixed
// indices and the index level of the free term.
struct FreeLevel {
  bool ok = false;
  PNode table;
  std::size_t level = 0;
};

FreeLevel descendFixedIndices(PNode at, const std::vector<std::int64_t>& fixedIndices) noexcept {
  PNode cur = at.operand(0);
  std::size_t i = 0;
  while (i + 1 < fixedIndices.size() && fixedIndices[i] != kNoIndex) {
    cur = tableOperandWithin(cur, fixedIndices[i]);
    if (cur.isEmpty()) return {};
    ++i;
  }
  return {true, cur, i};
}

}  // namespace

template <class T>
bool SumTermsMatch<T>::match(std::span<const TermRange> ranges, bool acceptPartial, std::vector<T>& values) {
  constexpr bool kPartialAllowed = std::is_same_v<T, std::int64_t>;
  values.clear();
  if (!valid_ || terms_.empty() || ranges.size() < terms_.size()) return false;
  chooseFreeTerm(ranges);
  const auto endEarly = [&]() {
    if (kPartialAllowed && acceptPartial) return true;
    values.clear();
    return false;
  };
  const FreeLevel start = descendFixedIndices(node_, fixedIndices_);
  if (!start.ok) return endEarly();
  const std::size_t last = fixedIndices_.size() - 1;
  const std::size_t f = start.level;
  const TermRange& r = ranges[static_cast<std::size_t>(termPositions_[f])];
  const bool stepRuns = f == last && start.table.type() == kind::kCompactArray;
  std::int64_t j = r.begin;
  while (j < r.end) {
    PNode e = start.table;
    std::int64_t l = j;
    if (f != last) {
      e = tableOperandWithin(e, j);
      for (std::size_t g = f + 1; g < last && !e.isEmpty(); ++g) e = tableOperandWithin(e, fixedIndices_[g]);
      if (e.isEmpty()) return endEarly();
      l = fixedIndices_[last];
    }
    const TableElement<T> element = tableElement(e, l, T{});
    if (!element.ok) return endEarly();
    const std::int64_t next = stepRuns ? std::min(runEndAt(e, j), r.end) : j + 1;
    values.insert(values.end(), static_cast<std::size_t>(next - j), element.value);
    j = next;
  }
  return true;
}

template <class T>
std::optional<ValueSetState> SumTermsMatch<T>::matchProfile(std::span<const TermRange> ranges, bool acceptPartial)
  requires std::is_same_v<T, std::int64_t>
{
  if (!valid_ || terms_.empty() || ranges.size() < terms_.size()) return std::nullopt;
  chooseFreeTerm(ranges);
  const FreeLevel start = descendFixedIndices(node_, fixedIndices_);
  if (!start.ok) return acceptPartial ? std::optional<ValueSetState>(ValueSetState{}) : std::nullopt;
  const CompactArray<std::int64_t>* runs = tableMatcherIntRuns(start.table);
  if (start.level + 1 == fixedIndices_.size() && runs != nullptr && isTableIntSubValue(start.table)) {
    const TermRange& r = ranges[static_cast<std::size_t>(termPositions_[start.level])];
    const std::int64_t length = runs->length();
    if (r.begin >= r.end) return ValueSetState{};
    // Past either end the lookup ends early, as match() would.
    if (r.begin < 0 || r.end > length) {
      if (!acceptPartial) return std::nullopt;
      if (r.begin < 0) return ValueSetState{};
    }
    if (r.begin == 0 && r.end == length) return *runs;
    return runs->slice(r.begin, std::min(r.end, length));
  }
  // The double form has no profile; some compilers still instantiate the
  // body for it, so it must compile there.
  std::vector<T> values;
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (match(ranges, acceptPartial, values)) return ValueSetState::fromValues(values);
  }
  return std::nullopt;
}

// --- AtSumMatch ---

namespace {

// Marks the terms an index expression uses: a looked-through lookup passes
// the test down to its own indices, a term is marked (false when it was
// already), any other leaf needs a value.
bool markIndexTerms(PNode x, const std::vector<TermRange>& terms, const IndexValueFunction& indexValue,
                    std::vector<bool>& marks) {
  if (isLookedThroughLookup(x)) {
    for (std::uint32_t i = 1; i < x.operandCount(); ++i)
      if (!markIndexTerms(x.operand(i), terms, indexValue, marks)) return false;
    return true;
  }
  const auto t =
      std::find_if(terms.begin(), terms.end(), [x](const TermRange& r) { return computeSameValue(r.term, x); });
  if (t != terms.end()) {
    const auto k = static_cast<std::size_t>(t - terms.begin());
    if (marks[k]) return false;
    marks[k] = true;
    return true;
  }
  return indexValue != nullptr && indexValue(x) >= 0;
}

// The evaluated indices of an indexing node; empty when one has no value.
template <class Evaluate>
std::vector<std::int64_t> evaluateIndices(PNode at, Evaluate evaluate) {
  std::vector<std::int64_t> indices;
  for (std::uint32_t i = 1; i < at.operandCount(); ++i) {
    const std::int64_t v = evaluate(at.operand(i));
    if (v < 0) return {};
    indices.push_back(v);
  }
  return indices;
}

// The table that all indices but the last select, from operand 0 of `at`;
// empty when one is out of range.
PNode innermostTable(PNode at, const std::vector<std::int64_t>& indices) noexcept {
  PNode cur = at.operand(0);
  for (std::size_t i = 0; i + 1 < indices.size() && !cur.isEmpty(); ++i) cur = tableOperandWithin(cur, indices[i]);
  return cur;
}

}  // namespace

template <class T>
AtSumMatch<T>::AtSumMatch(PNode node, std::vector<TermRange> terms, IndexValueFunction indexValue,
                          ElementFunction elementValue)
    : node_(node), terms_(std::move(terms)), indexValue_(indexValue), elementValue_(elementValue) {
  if (node_.isEmpty()) return;
  const NodeKind k = node_.type();
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (k != kind::kAt || !isTableIntSubValue(node_)) return;
  } else {
    if (k != kind::kAt && k != kind::kAtScalarArray && k != kind::kAtInterval) return;
  }
  std::vector<bool> marks(terms_.size(), false);
  for (std::uint32_t i = 1; i < node_.operandCount(); ++i)
    if (!markIndexTerms(node_.operand(i), terms_, indexValue_, marks)) return;
  valid_ = std::all_of(marks.begin(), marks.end(), [](bool m) { return m; });
}

template <class T>
std::int64_t AtSumMatch<T>::evaluateIndex(PNode e, std::span<const std::int64_t> termValues) const {
  if (isLookedThroughLookup(e)) {
    const std::vector<std::int64_t> indices =
        evaluateIndices(e, [&](PNode x) { return evaluateIndex(x, termValues); });
    if (indices.empty()) return kNoIndex;
    const PNode table = innermostTable(e, indices);
    // Compact arrays are integer constant tables like const arrays.
    if (table.isEmpty() || !isTableConstKind(table.type()) || !indexWithinArray(table, indices.back()))
      return kNoIndex;
    return table.intValueAt(static_cast<std::uint64_t>(indices.back()));
  }
  for (std::size_t k = 0; k < terms_.size(); ++k)
    if (computeSameValue(terms_[k].term, e)) return k < termValues.size() ? termValues[k] : kNoIndex;
  return indexValue_ == nullptr ? kNoIndex : indexValue_(e);
}

template <class T>
T AtSumMatch<T>::evaluate(std::span<const std::int64_t> termValues) const {
  const std::vector<std::int64_t> indices =
      evaluateIndices(node_, [&](PNode x) { return evaluateIndex(x, termValues); });
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (indices.empty()) return kNoIndex;
    const PNode table = innermostTable(node_, indices);
    if (!indexWithinArray(table, indices.back())) return kNoIndex;
    const auto l = static_cast<std::uint64_t>(indices.back());
    if (isTableConstKind(table.type())) return table.intValueAt(l);
    return elementValue_ == nullptr ? kNoIndex : elementValue_(table.operand(static_cast<std::uint32_t>(l)));
  } else {
    if (indices.empty()) return PNode{};
    const PNode table = innermostTable(node_, indices);
    // Constant tables have no element nodes.
    if (table.isEmpty() || !isTableArrayValued(table) || isTableConstKind(table.type())) return PNode{};
    const PNode element = tableOperandWithin(table, indices.back());
    if (element.isEmpty() || elementValue_ == nullptr) return PNode{};
    return elementValue_(element);
  }
}

template class SumTermsMatch<std::int64_t>;
template class SumTermsMatch<double>;
template class AtSumMatch<std::int64_t>;
template class AtSumMatch<PNode>;

}  // namespace vorlan
