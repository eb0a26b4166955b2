/*
 * Turns the constants of a model into table entries and hands back 32-bit indices, so that equal
 * constants share one. An interning method builds an entry, hashes its content and lets the table
 * compare it with the stored entries of the same hash. Compact arrays can come from a node, a list
 * of values or a payload; the three ways meet in internCompactEntry, and a memo by node spares
 * building a node's array again. Sequences are appended without comparison and found through their
 * node. The text methods write dump lines and need an index below the table's size.
 */
#include "scheduling/condenser/SCondenserTables.h"

#include <algorithm>
#include <functional>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/WordHasher.h"
#include "presolve/graph/ExtendedValues.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace {

// Dumped lists stop after this many items with "...".
constexpr std::size_t kTablesShownItems = 31;

// Writes the items of a list separated by ", ", at most kTablesShownItems of
// them, "..." after the last written item's separator when more remain.
template <class Item, class Format>
void appendTableItems(std::string& out, const std::vector<Item>& items, Format format) {
  // With 31 items the loop ends and nothing is cut; with 32 the first 31 are written, then a
  // separator and the dots.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    if (i == kTablesShownItems) {
      out += "...";
      break;
    }
    out += format(items[i]);
  }
}

// Exact comparison with no tolerance. As a NaN differs from itself, an array holding one gets a
// new entry each time it is interned.
bool tablesSameDoubles(const std::vector<double>& a, const std::vector<double>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace

// Sorting comes before hashing, so the order of the input does not matter: (5,9),(1,3) and
// (1,3),(5,9) give the same entry. Duplicate and overlapping pairs are kept, not merged.
SIntervalSetEntry SIntervalSetEntry::fromPairs(std::vector<std::pair<std::int64_t, std::int64_t>> pairs) {
  SIntervalSetEntry entry;
  std::stable_sort(pairs.begin(), pairs.end());
  std::uint64_t h = pairs.size();
  for (const auto& [lo, hi] : pairs) {
    h = combineHashWord(h, hashWord(lo));
    h = combineHashWord(h, hashWord(hi));
  }
  entry.pairs = std::move(pairs);
  entry.hash = h;
  return entry;
}

std::uint64_t hashIntArray(const std::vector<std::int64_t>& values) noexcept { return hashWord(values); }

std::uint64_t hashFloatArray(const std::vector<double>& values) noexcept { return hashWord(values); }

// Ordinates beyond the last abscissa are left out of the hash. Abscissas 0, 10 with ordinates 1,
// 2, 3 fold 0, 1, 10, 2, so tables that differ only in that 3 collide and are told apart by the
// full comparison in internPiecewise.
std::uint64_t hashPiecewise(const std::vector<double>& abscissas, const std::vector<double>& ordinates) noexcept {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < abscissas.size(); ++i) {
    h = combineHashWord(h, hashWord(abscissas[i]));
    if (i < ordinates.size()) h = combineHashWord(h, hashWord(ordinates[i]));
  }
  return h;
}

CompactArrayDataSet<std::int64_t> compactArrayPayloadOf(PNode node) {
  CompactArrayDataSet<std::int64_t> payload;
  if (node.isEmpty()) return payload;
  if (node.type() == kind::kCompactArray) {
    // A null or differently typed data set fails both casts, and the node falls through to its
    // coefficients.
    const PDataSet* data = node.dataSet();
    if (const auto* ints = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(data)) return *ints;
    // A float array's runs keep their lengths; their values saturate to
    // integers, and runs that become equal merge.
    if (const auto* floats = dynamic_cast<const CompactArrayDataSet<double>*>(data)) {
      // A run's length is the distance to the next start, so the last run only closes the array
      // and its value is not read. Starts 0, 3, 5 append steps of length 3 and 2. Writing k + 1 <
      // size also avoids unsigned wrap-around when there are no runs.
      const auto& runs = floats->array.runs();
      for (std::size_t k = 0; k + 1 < runs.size(); ++k)
        payload.array.appendStep(runs[k + 1].start - runs[k].start, toInt64Saturated(runs[k].value));
      return payload;
    }
  }
  for (const double x : node.coefficients()) payload.array.appendStep(1, toInt64Saturated(x));
  return payload;
}

// Mixes in the graph's address, so equal indices in two graphs are separate keys. The value can
// change between processes and must not be stored.
std::size_t SCondenserTables::NodeHash::operator()(PNode n) const noexcept {
  return static_cast<std::size_t>(combineHashWord(pointerHashWord(n.dag), n.index));
}

// Sets the hash itself, so callers may leave it at zero. The source takes no part in the
// comparison: an equal array from another node gets the existing index, and the entry keeps its
// first source.
std::uint32_t SCondenserTables::internCompactEntry(SCompactArrayEntry&& entry) {
  entry.hash = entry.payload.array.hash();
  return compactArrays_.intern(std::move(entry), [](const SCompactArrayEntry& a, const SCompactArrayEntry& b) {
    return a.hash == b.hash && a.payload.array.sameRuns(b.payload.array);
  });
}

// After the first call the answer comes from the memo and the node is not read again;
// internCompactArray rebuilds the array and replaces the memo.
std::uint32_t SCondenserTables::compactArrayOf(PNode node) {
  const auto it = compactArrayMemo_.find(node);
  if (it != compactArrayMemo_.end()) return it->second;
  return internCompactArray(node);
}

std::uint32_t SCondenserTables::internCompactArray(PNode node) {
  SCompactArrayEntry entry;
  entry.source = node;
  entry.payload = compactArrayPayloadOf(node);
  const std::uint32_t index = internCompactEntry(std::move(entry));
  compactArrayMemo_[node] = index;
  return index;
}

// Has no node, so the memo stays untouched, yet the result can be an entry first built from a
// node.
std::uint32_t SCondenserTables::internValueList(const std::vector<std::int64_t>& values) {
  SCompactArrayEntry entry;
  entry.payload.array = CompactArray<std::int64_t>::fromValues(values);
  return internCompactEntry(std::move(entry));
}

std::uint32_t SCondenserTables::internRecord(const CompactArrayDataSet<std::int64_t>& payload) {
  SCompactArrayEntry entry;
  entry.payload = payload;
  return internCompactEntry(std::move(entry));
}

std::uint32_t SCondenserTables::internPairVector(SIntervalSetEntry entry) {
  // Sorted and hashed again, so that an entry put together by hand can
  // neither hide a duplicate behind a wrong hash nor be stored unsorted.
  entry = SIntervalSetEntry::fromPairs(std::move(entry.pairs));
  return intervalSets_.intern(std::move(entry), [](const SIntervalSetEntry& a, const SIntervalSetEntry& b) {
    return a.hash == b.hash && a.pairs == b.pairs;
  });
}

std::uint32_t SCondenserTables::internIntArray(const std::vector<std::int64_t>& values) {
  SIntArrayEntry entry{values, hashIntArray(values)};
  return intArrays_.intern(std::move(entry), [](const SIntArrayEntry& a, const SIntArrayEntry& b) {
    return a.hash == b.hash && a.values == b.values;
  });
}

std::uint32_t SCondenserTables::internFloatArray(const std::vector<double>& values) {
  SFloatArrayEntry entry{values, hashFloatArray(values)};
  return floatArrays_.intern(std::move(entry), [](const SFloatArrayEntry& a, const SFloatArrayEntry& b) {
    return a.hash == b.hash && tablesSameDoubles(a.values, b.values);
  });
}

std::uint32_t SCondenserTables::internMatrix(const ConstantMatrix& matrix) {
  // The hash is computed on a copy because the caller's matrix is const and stays as it was.
  ConstantMatrix copy = matrix;
  // An entry without its hash would compare by a stale or zero hash.
  if (!copy.hashed) copy.computeHash();
  return matrices_.intern(std::move(copy), [](const ConstantMatrix& a, const ConstantMatrix& b) { return a.equals(b); });
}

std::uint32_t SCondenserTables::internPiecewise(const std::vector<double>& abscissas,
                                                const std::vector<double>& ordinates) {
  SPiecewiseEntry entry{abscissas, ordinates, hashPiecewise(abscissas, ordinates)};
  return piecewiseTables_.intern(std::move(entry), [](const SPiecewiseEntry& a, const SPiecewiseEntry& b) {
    return a.hash == b.hash && tablesSameDoubles(a.abscissas, b.abscissas) && tablesSameDoubles(a.ordinates, b.ordinates);
  });
}

// The index is taken before the append, so it is the new entry's position. A node may own several
// sequences.
std::uint32_t SCondenserTables::addSequence(PNode node, std::vector<std::uint32_t> intervals) {
  const auto index = static_cast<std::uint32_t>(sequences_.size());
  sequences_.push_back(SSequenceEntry{node, std::move(intervals)});
  sequencesByNode_[node].push_back(index);
  return index;
}

// Returns a copy, which later calls of addSequence leave unchanged.
std::vector<std::uint32_t> SCondenserTables::sequencesOf(PNode node) const {
  const auto it = sequencesByNode_.find(node);
  return it == sequencesByNode_.end() ? std::vector<std::uint32_t>{} : it->second;
}

// The wider signed result keeps -1 apart from every 32-bit index, including 0. Unlike
// compactArrayOf, this never builds an array.
std::int64_t SCondenserTables::memoisedCompactArray(PNode node) const {
  const auto it = compactArrayMemo_.find(node);
  return it == compactArrayMemo_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::string SCondenserTables::intArrayText(std::uint32_t i) const {
  std::string out = "A" + std::to_string(i) + " constantIntArray(";
  appendTableItems(out, intArrays_[i].values, [](std::int64_t v) { return formatValue(v); });
  return out + ")";
}

// Shares the letter A with the integer arrays but counts separately; the word after the index
// tells them apart.
std::string SCondenserTables::floatArrayText(std::uint32_t i) const {
  std::string out = "A" + std::to_string(i) + " constantFloatArray(";
  appendTableItems(out, floatArrays_[i].values, [](double v) { return formatFloatValue(v); });
  return out + ")";
}

// Writes every run as {start, value}, including the closing one, with no limit on their number.
std::string SCondenserTables::compactArrayText(std::uint32_t i) const {
  const CompactArray<std::int64_t>& array = compactArrays_[i].payload.array;
  std::string out = "F" + std::to_string(i) + " CA[ ";
  out += array.bounds().isEmpty() ? std::string("empty int") : intRangeToString(array.bounds());
  out += " ]( ";
  for (const auto& run : array.runs()) out += "{" + std::to_string(run.start) + ", " + std::to_string(run.value) + "} ";
  return out + ")";
}

std::string SCondenserTables::intervalSetText(std::uint32_t i) const {
  std::string out = "W" + std::to_string(i) + " constantIntervalSet(";
  appendTableItems(out, intervalSets_[i].pairs,
                   [](const std::pair<std::int64_t, std::int64_t>& p) { return formatRange(p.first, p.second); });
  return out + ")";
}

std::string SCondenserTables::matrixText(std::uint32_t i) const { return "M" + std::to_string(i) + matrices_[i].toText(); }

}  // namespace vorlan
