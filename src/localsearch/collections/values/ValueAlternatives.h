// Value alternatives: the linear constraints over membership tests that
// limit how many of a few values a collection (or a collection family)
// holds, such as "at most one of 3, 7 and 9 in S" written
// contains(S, 3) + contains(S, 7) + contains(S, 9) <= 1, "at least two of
// them", or "exactly one", with count(intersection(S, constant array)),
// sums, scalar sums of coefficients 1 and -1 and negations.
//
// Every such constraint of the kernel model becomes a normalized record
// (the collection or family, its values ascending, a lower and an upper
// bound on how many of them are present); constraints on the same node and
// the same values merge into one record with the tighter bounds. An index
// from each (collection, value) to the records naming it is built when it
// stays small enough.
//
// Built once, during the set-up of the collection structure record, before
// the super groups; read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// The record holds when the number of `values` present in `node` (a list
// or set decision, or a collection family as its membership test counts
// them) lies within [lowerBound, upperBound].
struct AlternativeSet {
  NodeIndex node = 0;
  std::vector<std::uint32_t> values;  // distinct, ascending
  std::uint32_t lowerBound = 0;
  std::uint32_t upperBound = 0;
};

struct AlternativeValuesHash {
  std::size_t operator()(const std::vector<std::uint32_t>& values) const noexcept;
};

class ValueAlternatives {
public:
  using RecordMap = std::unordered_map<std::vector<std::uint32_t>, AlternativeSet*, AlternativeValuesHash>;

  static constexpr std::int64_t kDefaultMaxIndexSize = 20000000;

  // Detects, merges and indexes over a finalised kernel model. The
  // per-(collection, value) index is built only while the number of
  // collection decisions times their largest value count stays below
  // `maxIndexSize`.
  explicit ValueAlternatives(const KernelDag& kernel, std::int64_t maxIndexSize = kDefaultMaxIndexSize);
  ValueAlternatives(const ValueAlternatives&) = delete;
  ValueAlternatives& operator=(const ValueAlternatives&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  std::int64_t maxIndexSize() const noexcept { return maxIndexSize_; }

  // Every record, in creation order.
  std::size_t nbRecords() const noexcept { return records_.size(); }
  const AlternativeSet& record(std::size_t i) const noexcept { return *records_[i]; }
  // The records on a set (or a family of sets), and on a list (or a family
  // of lists).
  std::span<const AlternativeSet* const> setRecords() const noexcept { return setRecords_; }
  std::span<const AlternativeSet* const> listRecords() const noexcept { return listRecords_; }

  // The records of a collection decision, by its position in the kernel
  // model's aggregated category of collection decisions, keyed by values.
  const RecordMap& collectionRecords(std::uint32_t position) const noexcept;
  // The records of a collection family, by its position in the kernel
  // model's category of collection families.
  const RecordMap& familyRecords(std::uint32_t familyPosition) const noexcept;
  // The record of a collection decision or family over exactly `values`
  // (ascending), null when none.
  const AlternativeSet* find(NodeIndex node, const std::vector<std::uint32_t>& values) const;
  // The family records whose family holds the collection at `position`.
  std::span<const AlternativeSet* const> familyRecordsOf(std::uint32_t position) const noexcept;

  // Whether the per-(collection, value) index was built.
  bool hasValueIndex() const noexcept { return !valueIndex_.empty(); }
  // The records naming the value for the collection at `position` (its own
  // and those of its families); empty without the index.
  std::span<const AlternativeSet* const> recordsWith(std::uint32_t position, std::uint32_t value) const noexcept;

private:
  void detect(NodeIndex constraint);
  void registerRecord(RecordMap& map, NodeIndex node, std::vector<std::uint32_t> values, int comparison,
                      std::int64_t bound);
  void buildValueIndex();

  std::vector<RecordMap> byCollection_;
  std::vector<std::unique_ptr<AlternativeSet>> records_;
  std::vector<const AlternativeSet*> setRecords_;
  std::vector<const AlternativeSet*> listRecords_;
  std::vector<RecordMap> byFamily_;
  std::vector<std::vector<const AlternativeSet*>> familyRecordsOf_;
  std::vector<std::vector<std::vector<const AlternativeSet*>>> valueIndex_;
  const KernelDag* kernel_;
  std::int64_t maxIndexSize_;
};

}  // namespace vorlan
