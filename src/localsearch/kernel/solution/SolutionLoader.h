// Copies the assignment of one solution layer into another, touching only the
// positions that changed on either side since the layers' common ancestor.
//
// Use: collectDifferences(from, to), apply(from, to), clear(). Each position
// is listed once (a bitset guards the lists), so the work is proportional to
// the changes; two layers without a common ancestor list every position.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class LoadableSolution;

class SolutionLoader {
public:
  explicit SolutionLoader(const KernelDag& kernel);

  // Lists every position that `from` or `to` changed since their common
  // ancestor (added to what is already listed).
  void collectDifferences(const LoadableSolution& from, const LoadableSolution& to);
  // Sets every listed position of `to` to its value in `from` (a listed
  // collection: `to`'s node solution copies `from`'s) and copies the
  // snapshot of `from` into `to`.
  void apply(const LoadableSolution& from, LoadableSolution& to) const;
  // Empties the lists.
  void clear();

  const std::vector<std::uint32_t>& decisions() const noexcept { return decisions_; }
  const std::vector<std::uint32_t>& tracked() const noexcept { return tracked_; }
  const std::vector<std::uint32_t>& collections() const noexcept { return collections_; }

private:
  KernelBitset decisionSet_;
  KernelBitset trackedSet_;
  KernelBitset collectionSet_;
  std::vector<std::uint32_t> decisions_;
  std::vector<std::uint32_t> tracked_;
  std::vector<std::uint32_t> collections_;
};

}  // namespace vorlan
