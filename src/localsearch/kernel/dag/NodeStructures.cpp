/*
 * Copies presolve facts into per-node descriptors, completes some of them against the finished
 * kernel model, and folds their content into hashes. Constructors and the two compact array
 * factories fill the fields; bind then adds what depends on the rest of the model, such as a row
 * of constants or the parents of a decision. A hash reads the fields as they are at the call, so
 * that of a constant array must be taken after bind, and that of a function table changes once the
 * table is filled.
 */
#include "localsearch/kernel/dag/NodeStructures.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

std::uint64_t foldStructureWords(std::initializer_list<std::uint64_t> words) noexcept {
  std::uint64_t h = 0;
  for (const std::uint64_t w : words) h = combineHashWord(h, w);
  return h;
}

// An empty range is replaced, not widened: taking min and max of [1, -1] with 5 would give [1, 5]
// and let in a 1 that was never seen. NaN is skipped, so a range fed NaN alone stays empty.
void widenRange(DoubleInterval& range, double v) noexcept {
  if (std::isnan(v)) return;
  if (range.isEmpty()) {
    range = {v, v};
  } else {
    range.lo = std::min(range.lo, v);
    range.hi = std::max(range.hi, v);
  }
}

}  // namespace

NodeStructure::~NodeStructure() = default;

std::uint64_t NodeIntervalStructure::hash() const {
  return foldStructureWords({hashWord(start.lo), hashWord(start.hi), hashWord(end.lo), hashWord(end.hi),
                             hashWord(length.lo), hashWord(length.hi), hashWord(presenceMode)});
}

// Keeps a pointer into the kernel's table, not a copy. Until this runs, constants() is an empty
// span and hash() counts no constants.
void NodeConstArrayStructure::bind(const KernelDag& kernel) {
  const std::span<const double> row = kernel.coefficientsOf(node);
  nbConstants_ = static_cast<std::uint32_t>(row.size());
  constants_ = row.data();
}

bool NodeConstArrayStructure::containsMember(std::int64_t v) const noexcept {
  if (members.bitCount == 0 || v < lo || v > hi) return false;
  // The subtraction is unsigned because v - lo can exceed the signed 64-bit range when lo is very
  // negative. With lo = -3 and v = 2 the bit is 5. The bound test on the next line comes before
  // the narrowing to 32 bits, so a large offset cannot wrap onto a valid bit.
  const auto bit = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lo);
  return bit < members.bitCount && members.test(static_cast<std::uint32_t>(bit));
}

std::uint64_t NodeConstArrayStructure::hash() const {
  std::uint64_t h = foldStructureWords({hashWord(lo), hashWord(hi)});
  // The bitset's words are folded on their own and enter the hash as one word; the bit count
  // follows, to tell apart bitsets with equal words but different widths.
  std::uint64_t words = 0;
  for (const std::uint32_t w : members.words) words = combineHashWord(words, w);
  h = combineHashWord(h, words);
  h = combineHashWord(h, members.bitCount);
  h = combineHashWord(h, nbConstants_);
  for (const double c : constants()) h = combineHashWord(h, hashWord(c));
  return h;
}

std::pair<std::int32_t, std::int32_t> NodeStockStructure::treeShape(std::size_t nbSteps) noexcept {
  const std::int64_t size = nbSteps == 0 ? -1 : 2 * static_cast<std::int64_t>(nbSteps) - 1;
  std::int64_t leaf = 0;
  // d steps through the first index of each tree level (1, 3, 7, ...) and stops at the deepest
  // level that still has a node. For 5 steps the size is 9: d goes 1, 3, 7 and stops as 15 is not
  // below 9, so the first leaf is 7. No steps give (-1, 0), one step (1, 0).
  if (size > 1) {
    std::int64_t d = 1;
    while (2 * d + 1 < size) d = 2 * d + 1;
    leaf = d;
  }
  return {static_cast<std::int32_t>(size), static_cast<std::int32_t>(leaf)};
}

std::uint64_t NodeStockStructure::hash() const {
  return foldStructureWords({hashWord(lowerBounds), hashWord(upperBounds), hashWord(treeSize), hashWord(firstLeaf)});
}

void NodeCollectionStructure::bind(const KernelDag& kernel) {
  countNode = -1;
  for (const NodeIndex p : kernel.parentsOf(node)) {
    if (kernel.kind[p] == kind::kCount) {
      countNode = static_cast<std::int32_t>(p);
      break;
    }
  }
  sizeLimited = 1;
  const bool countIsObjective =
      countNode >= 0 && std::find(kernel.objectives.begin(), kernel.objectives.end(),
                                  static_cast<NodeIndex>(countNode)) != kernel.objectives.end();
  if (!countIsObjective) {
    sizeLimited = 0;
    return;
  }
  // The default range [1, -1] means that no size is known; neither test below may then clear the
  // flag.
  const bool sizeKnown = minSize <= maxSize;
  // Both operands are made signed first, since an unsigned difference would wrap if the forbidden
  // list were longer than the domain. A domain of 10 with 2 forbidden values leaves 8, so a
  // maxSize of 8 clears the flag.
  const auto allowed = static_cast<std::int64_t>(domainSize) - static_cast<std::int64_t>(forbiddenValues.size());
  if (sizeKnown && maxSize >= allowed) {
    sizeLimited = 0;
    return;
  }
  for (const NodeIndex p : kernel.parentsOf(node)) {
    if (kernel.kind[p] != kind::kCollectionFamily) continue;
    // The cast also yields null when the parent has no descriptor. The family fields read here are
    // not set by any bind, so the order in which descriptors are bound does not matter.
    const auto* family = dynamic_cast<const NodeCollectionFamilyStructure*>(kernel.structure(p));
    if (family == nullptr) continue;
    const DoubleInterval& g = family->globalOccurrence;
    // Written as a negated conjunction so that an empty range or a NaN end also skips the family.
    if (!(g.lo <= g.hi && g.hi <= 1)) continue;
    const std::int64_t leftToThis = static_cast<std::int64_t>(family->minTotalSize) - minSize;
    if (sizeKnown && maxSize >= leftToThis) {
      sizeLimited = 0;
      return;
    }
  }
}

std::uint64_t NodeCollectionStructure::hash() const {
  return foldStructureWords({hashWord(static_cast<std::int64_t>(domainSize)), hashWord(minSize), hashWord(maxSize),
                             hashWord(neededValues), hashWord(forbiddenValues)});
}

std::uint64_t NodeCollectionFamilyStructure::hash() const {
  return foldStructureWords({hashWord(static_cast<std::int64_t>(nbValues)), hashWord(globalOccurrence.lo),
                             hashWord(globalOccurrence.hi), hashWord(minTotalSize)});
}

// The last pair of runs is always the open end: its start is the length so far and its value is a
// placeholder until the next run fills it in. Starts are rebuilt from lengths, beginning at 0.
// Input (0,5), (3,5), (7,2) closed at 10 gives runs (0,5), (7,2), (10,0) and prefix sums 0, 35,
// 41. Empty input leaves just the closing pair (0,0).
std::unique_ptr<NodeCompactArrayStructure> NodeCompactArrayStructure::fromIntegerRuns(
    std::span<const CompactRun<std::int64_t>> input) {
  auto result = std::make_unique<NodeCompactArrayStructure>();
  NodeCompactArrayStructure& s = *result;
  s.runs.push_back({0, 0});
  s.prefixSums.push_back(0);
  for (std::size_t k = 0; k + 1 < input.size(); ++k) {
    const double value = int64ToDouble(input[k].value);
    const auto length = static_cast<double>(input[k + 1].start - input[k].start);
    const std::int64_t steps = input[k + 1].start - input[k].start;
    // The last completed run sits just before the open end, hence the index size - 2 and the need
    // for two pairs. NaN never equals itself, so adjacent NaN runs stay separate.
    if (s.runs.size() >= 2 && s.runs[s.runs.size() - 2].value == value) {
      s.runs.back().start += steps;
      s.prefixSums.back() += value * length;
      continue;
    }
    s.runs.back().value = value;
    s.runs.push_back({s.runs.back().start + steps, 0});
    s.prefixSums.push_back(s.prefixSums.back() + value * length);
    widenRange(s.range, value);
  }
  return result;
}

std::unique_ptr<NodeCompactArrayStructure> NodeCompactArrayStructure::fromDoubleArray(
    const CompactArray<double>& array) {
  auto result = std::make_unique<NodeCompactArrayStructure>();
  NodeCompactArrayStructure& s = *result;
  for (const CompactRun<double>& run : array.runs()) s.runs.push_back({run.start, run.value});
  s.prefixSums = array.prefixSums();
  s.range = array.bounds();
  return result;
}

std::uint64_t NodeCompactArrayStructure::hash() const {
  std::uint64_t h = combineHashWord(0, hashWord(static_cast<std::int64_t>(runs.size()) - 1));
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    h = combineHashWord(h, hashWord(runs[k].start));
    h = combineHashWord(h, hashWord(runs[k].value));
  }
  return h;
}

template <class T>
std::uint64_t NodeNativeFunctionStructure<T>::hash() const {
  // The function counts by its address, so the hash can differ from one process to the next.
  return foldStructureWords({pointerHashWord(function), hashWord(range.lo), hashWord(range.hi), hashWord(failable)});
}

// These match the extern template declarations in the header and must follow the definition of
// hash() above. Another T would need its own instantiation here, or linking fails.
template class NodeNativeFunctionStructure<std::int64_t>;
template class NodeNativeFunctionStructure<double>;

NodeFunCumulativeStructure::NodeFunCumulativeStructure(const CumulativeDataSet& source) : data(source) {
  const auto& runs = data.profile.runs();
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) runStarts.push_back(runs[k].start);
}

NodeFunctionStructure::NodeFunctionStructure() : rankOfValue(8) { rankOfValue.max_load_factor(1); }

std::uint64_t NodeFunctionStructure::hash() const {
  std::uint64_t h = foldStructureWords({hashWord(lo), hashWord(hi)});
  // rankOfValue is left out: it repeats what sortedValues holds, in an iteration order that
  // unordered_map does not fix.
  for (const std::uint32_t r : valueRanks) h = combineHashWord(h, r);
  for (const double v : sortedValues) h = combineHashWord(h, hashWord(v));
  return combineHashWord(h, hashWord(tableFilled));
}

std::uint64_t NodeBoundStructure::hash() const {
  // The negated test sends NaN bounds down the same path as empty ones, so all of these share one
  // hash. Other bounds start with the word 0 instead of 1.
  if (!(lower <= upper)) return combineHashWord(0, 1);
  return foldStructureWords({0, hashWord(lower), hashWord(upper)});
}

std::uint64_t NodeCumulStructure::hash() const {
  return foldStructureWords({hashWord(coefficients), hashWord(nbItems), hashWord(nbWeightChildren), hashDetails()});
}

// Heights come from a different field in each data set: thirdValues here, where the first two hold
// the offsets, but firstValues for the step kind.
NodeIntCumulStructure::NodeIntCumulStructure(const IntCumulDataSet& source)
    : NodeCumulStructure(source.thirdValues, source.firstGroupSize, source.secondGroupSize),
      startOffsets(source.firstValues),
      endOffsets(source.secondValues) {}

std::uint64_t NodeIntCumulStructure::hashDetails() const {
  return foldStructureWords({hashWord(startOffsets), hashWord(endOffsets)});
}

NodeIntervalCumulStructure::NodeIntervalCumulStructure(const IntervalCumulDataSet& source)
    : NodeCumulStructure(source.values, source.firstGroupSize, source.secondGroupSize), absentRule(source.kind) {}

std::uint64_t NodeIntervalCumulStructure::hashDetails() const { return combineHashWord(0, hashWord(absentRule)); }

NodeStepCumulStructure::NodeStepCumulStructure(const StepCumulDataSet& source)
    : NodeCumulStructure(source.firstValues, source.firstGroupSize, source.secondGroupSize),
      dateKinds(source.codes),
      dateOffsets(source.secondValues),
      directions(source.marks) {}

std::uint64_t NodeStepCumulStructure::hashDetails() const {
  return foldStructureWords({hashWord(dateKinds), hashWord(dateOffsets), hashWord(directions)});
}

}  // namespace vorlan
