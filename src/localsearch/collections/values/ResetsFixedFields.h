// The resets detected over the list decisions: one ResetValueSet per
// detected reset that has at least one reset value, in detection order,
// and per collection decision (by its position among the list and set
// decisions) the sets of the lists it owns. The list moves that cut lists
// at reset values draw one set of a list from here.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "localsearch/collections/values/ResetDetection.h"
#include "localsearch/collections/values/ResetValueSet.h"

namespace vorlan {

class ResetsFixedFields {
public:
  // The context's Dag compiles and evaluates the conditions here only; the
  // kernel model must outlive the registry.
  ResetsFixedFields(const ResetContext& context, const ResetCandidates& candidates);
  // The registry of sets built already (those without values dropped).
  ResetsFixedFields(const KernelDag& kernel, std::vector<std::unique_ptr<ResetValueSet>> sets);

  const KernelDag& kernel() const noexcept { return *kernel_; }
  std::size_t size() const noexcept { return structures_.size(); }
  bool empty() const noexcept { return structures_.empty(); }
  const ResetValueSet& structure(std::size_t i) const noexcept { return *structures_[i]; }
  // The sets of the collection (empty for a collection without any).
  std::span<const ResetValueSet* const> of(NodeIndex collection) const noexcept;
  bool hasResets(NodeIndex collection) const noexcept { return !of(collection).empty(); }
  // One set of the collection, uniform among its sets (no draw when it has
  // one), drawn on a generator copied from `state`: the caller's generator
  // does not advance. The collection must have a set.
  const ResetValueSet& pickFor(NodeIndex collection, std::uint32_t state) const;

  // "[ResetsFixedFields]" and the number of sets kept.
  void report(std::ostream& os) const;

private:
  void index();

  const KernelDag* kernel_;
  std::vector<std::unique_ptr<ResetValueSet>> structures_;
  std::vector<std::vector<const ResetValueSet*>> byCollection_;
};

}  // namespace vorlan
