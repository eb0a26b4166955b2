// The constant tables of the condenser: arrays, step-shaped arrays,
// interval sets, matrices, piecewise tables and sequences of the model,
// each interned so that equal constants share one index.
//
// Every interning table keeps its entries in a vector (an entry's index is
// its position and never changes) and a multimap from entry hash to index:
// interning costs one hash plus comparisons with the entries of that hash.
// Hashes fold 64-bit words with combineHashWord (presolve/datasets/
// WordHasher.h). Tables only grow; entries are immutable once stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ConstantMatrix.h"
#include "presolve/PNode.h"
#include "presolve/datasets/CompactArrayDataSet.h"

namespace vorlan {

// A step-shaped integer array. `source` is the node it was built from, or
// empty for arrays built from values or from a given payload.
struct SCompactArrayEntry {
  PNode source;
  CompactArrayDataSet<std::int64_t> payload;
  std::uint64_t hash = 0;
};

// (lo, hi) pairs sorted by lo, then hi.
struct SIntervalSetEntry {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  std::uint64_t hash = 0;

  // Sorts the pairs (stable, by lo then hi) and hashes them: the pair count,
  // then lo and hi of each pair.
  static SIntervalSetEntry fromPairs(std::vector<std::pair<std::int64_t, std::int64_t>> pairs);
};

struct SIntArrayEntry {
  std::vector<std::int64_t> values;
  std::uint64_t hash = 0;
};

// Elements compare as doubles: an array holding a NaN equals no array.
struct SFloatArrayEntry {
  std::vector<double> values;
  std::uint64_t hash = 0;
};

// The breakpoints of a piecewise function.
struct SPiecewiseEntry {
  std::vector<double> abscissas;
  std::vector<double> ordinates;
  std::uint64_t hash = 0;
};

// A sequence of interval variables owned by a collection node.
struct SSequenceEntry {
  PNode node;
  std::vector<std::uint32_t> intervals;
};

// The hashes of the tables, exposed so that callers can build candidates.
std::uint64_t hashIntArray(const std::vector<std::int64_t>& values) noexcept;
std::uint64_t hashFloatArray(const std::vector<double>& values) noexcept;
// Over the positions of the abscissas: the abscissa, then the ordinate when
// there is one at that position.
std::uint64_t hashPiecewise(const std::vector<double>& abscissas, const std::vector<double>& ordinates) noexcept;

// The step-shaped array of a node: a compact_array node's own payload, else
// its coefficient list converted with toInt64Saturated and appended in order
// (a float compact_array node's runs saturate the same way); an empty handle
// gives the empty array.
CompactArrayDataSet<std::int64_t> compactArrayPayloadOf(PNode node);

// One interning table: entries and the multimap from hash to index.
template <class Entry>
class SInternTable {
 public:
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  const Entry& operator[](std::size_t i) const noexcept { return entries_[i]; }

  // The index of the first stored entry of the candidate's hash that
  // `same` accepts, else the candidate appended.
  template <class Same>
  std::uint32_t intern(Entry&& candidate, Same same) {
    const auto [first, last] = byHash_.equal_range(candidate.hash);
    // The multimap keeps insertion order among equal keys only by chance of
    // the implementation; the smallest matching index is the first stored.
    std::uint32_t found = kNotFound;
    for (auto it = first; it != last; ++it) {
      if (it->second < found && same(entries_[it->second], candidate)) found = it->second;
    }
    if (found != kNotFound) return found;
    const auto index = static_cast<std::uint32_t>(entries_.size());
    byHash_.emplace(candidate.hash, index);
    entries_.push_back(std::move(candidate));
    return index;
  }

 private:
  static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
  std::vector<Entry> entries_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> byHash_;
};

class SCondenserTables {
 public:
  // The memoised index of the node's step-shaped array, else internCompactArray.
  std::uint32_t compactArrayOf(PNode node);
  // Builds the node's array, interns it and memoises the node's index (also
  // when an equal array was already stored).
  std::uint32_t internCompactArray(PNode node);
  // The array of these values, runs of equal neighbours merged.
  std::uint32_t internValueList(const std::vector<std::int64_t>& values);
  // A copy of the payload, with no source.
  std::uint32_t internRecord(const CompactArrayDataSet<std::int64_t>& payload);
  // The entry's pairs are sorted and hashed again before interning.
  std::uint32_t internPairVector(SIntervalSetEntry entry);
  std::uint32_t internIntArray(const std::vector<std::int64_t>& values);
  std::uint32_t internFloatArray(const std::vector<double>& values);
  // A copy of the matrix; its hash is computed when the copy has none.
  std::uint32_t internMatrix(const ConstantMatrix& matrix);
  std::uint32_t internPiecewise(const std::vector<double>& abscissas, const std::vector<double>& ordinates);
  // Appends a sequence (sequences are never merged) and indexes it under the
  // node; returns its index.
  std::uint32_t addSequence(PNode node, std::vector<std::uint32_t> intervals);

  const SInternTable<SCompactArrayEntry>& compactArrays() const noexcept { return compactArrays_; }
  const SInternTable<SIntervalSetEntry>& intervalSets() const noexcept { return intervalSets_; }
  const SInternTable<SIntArrayEntry>& intArrays() const noexcept { return intArrays_; }
  const SInternTable<SFloatArrayEntry>& floatArrays() const noexcept { return floatArrays_; }
  const SInternTable<ConstantMatrix>& matrices() const noexcept { return matrices_; }
  const SInternTable<SPiecewiseEntry>& piecewiseTables() const noexcept { return piecewiseTables_; }
  const std::vector<SSequenceEntry>& sequences() const noexcept { return sequences_; }
  // The sequence indices of a node, in creation order; empty when it owns none.
  std::vector<std::uint32_t> sequencesOf(PNode node) const;
  // The memoised compact array index of a node, or -1.
  std::int64_t memoisedCompactArray(PNode node) const;

  // Dump lines of entry i of each table.
  std::string intArrayText(std::uint32_t i) const;
  std::string floatArrayText(std::uint32_t i) const;
  std::string compactArrayText(std::uint32_t i) const;
  std::string intervalSetText(std::uint32_t i) const;
  std::string matrixText(std::uint32_t i) const;

 private:
  struct NodeHash {
    std::size_t operator()(PNode n) const noexcept;
  };
  std::uint32_t internCompactEntry(SCompactArrayEntry&& entry);

  SInternTable<SCompactArrayEntry> compactArrays_;
  SInternTable<SIntervalSetEntry> intervalSets_;
  SInternTable<SIntArrayEntry> intArrays_;
  SInternTable<SFloatArrayEntry> floatArrays_;
  SInternTable<ConstantMatrix> matrices_;
  SInternTable<SPiecewiseEntry> piecewiseTables_;
  std::vector<SSequenceEntry> sequences_;
  std::unordered_map<PNode, std::vector<std::uint32_t>, NodeHash> sequencesByNode_;
  std::unordered_map<PNode, std::uint32_t, NodeHash> compactArrayMemo_;
};

}  // namespace vorlan
