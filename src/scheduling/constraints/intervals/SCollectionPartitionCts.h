// Cover, partition and disjointness of collection variables (sets or lists)
// over the same elements 0 .. n-1: every element lies in at least one, in
// exactly one, or in at most one of the collections.
//
// Cover and partition count, for each unsettled element, the collections
// that do not exclude it; an element is settled (count 0) once a collection
// requires it or a single candidate collection is left, which then must
// hold it. Disjointness keeps no state: a requirement excludes the element
// from every other collection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

class SListVar;
class SSetVar;

// The part the three constraints share: the collections and the element
// operations on them.
template <class C>
class SCollectionGroupCt : public SConstraint {
 public:
  SCollectionGroupCt(SModel& owner, const std::vector<C*>& collections);

  // One listener per collection not fixed, on its element changes in both
  // modes; carries the collection's number.
  void attach() override;
  void delayedPropagation() override { initialPropagation(); }
  virtual void propagatePresence(std::uint32_t j) = 0;

  std::vector<C*> collections;

 protected:
  std::uint32_t elementCount() const;
  bool requiredIn(std::uint32_t j, std::uint32_t e) const;
  bool excludedIn(std::uint32_t j, std::uint32_t e) const;
  // Excludes e from every collection but number j, in order; a collection
  // that requires e fails, and the scan goes on.
  void excludeElsewhere(std::uint32_t e, std::uint32_t j);
  // Requires e in the first collection that does not exclude it.
  void requireInRemaining(std::uint32_t e);
  // "c" + id; verbose: the padding, then "<name>(<c0>, <c1>, ...)".
  std::string printGroup(bool verbose, const char* name) const;
  bool conflict() const { return model->conflict != nullptr; }
};

// The counting scheme of cover and partition.
template <class C>
class SCollectionCountingCt : public SCollectionGroupCt<C> {
 public:
  SCollectionCountingCt(SModel& owner, const std::vector<C*>& collections, bool exclusive);

  bool isDynamic() const override { return true; }
  void save() override { savedCandidateCounts = candidateCounts; }
  void restore() override { candidateCounts = savedCandidateCounts; }
  void initialPropagation() override;
  void propagatePresence(std::uint32_t j) override;

  std::vector<std::int32_t> candidateCounts;
  std::vector<std::int32_t> savedCandidateCounts;

 private:
  // Partition: a requirement excludes the element elsewhere.
  bool exclusive_;
};

template <class C>
class SCollCoverCt final : public SCollectionCountingCt<C> {
 public:
  SCollCoverCt(SModel& owner, const std::vector<C*>& collections);
  int classCode() const override;
  std::string print(bool verbose) const override { return this->printGroup(verbose, "cover"); }
};

template <class C>
class SCollPartitionCt final : public SCollectionCountingCt<C> {
 public:
  SCollPartitionCt(SModel& owner, const std::vector<C*>& collections);
  int classCode() const override;
  std::string print(bool verbose) const override { return this->printGroup(verbose, "partition"); }
};

template <class C>
class SCollDisjointCt final : public SCollectionGroupCt<C> {
 public:
  SCollDisjointCt(SModel& owner, const std::vector<C*>& collections);
  int classCode() const override;
  std::string print(bool verbose) const override { return this->printGroup(verbose, "disjoint"); }
  void initialPropagation() override;
  void propagatePresence(std::uint32_t j) override;
};

extern template class SCollCoverCt<SSetVar>;
extern template class SCollCoverCt<SListVar>;
extern template class SCollPartitionCt<SSetVar>;
extern template class SCollPartitionCt<SListVar>;
extern template class SCollDisjointCt<SSetVar>;
extern template class SCollDisjointCt<SListVar>;

}  // namespace vorlan
