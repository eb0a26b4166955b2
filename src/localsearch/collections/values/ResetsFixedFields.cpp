/*
 * Keeps the reset sets that have at least one value and looks them up by collection. Both
 * constructors filter their input into the owning vector and then build the index, which holds
 * plain pointers to those sets. Lookups return views into that index, so they are valid only as
 * long as the registry.
 */
#include "localsearch/collections/values/ResetsFixedFields.h"

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

ResetsFixedFields::ResetsFixedFields(const ResetContext& context, const ResetCandidates& candidates)
    : kernel_(context.kernel) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto set = std::make_unique<ResetValueSet>(static_cast<std::uint32_t>(i), &context, candidates.lists[i],
                                               candidates.conditions[i], candidates.resetWhenTrue[i],
                                               candidates.conditionElements[i]);
    // A dropped candidate still uses up its number, so a set's entry() can be larger than its
    // place in structures_.
    if (!set->resetValues().empty()) structures_.push_back(std::move(set));
  }
  index();
}

ResetsFixedFields::ResetsFixedFields(const KernelDag& kernel, std::vector<std::unique_ptr<ResetValueSet>> sets)
    : kernel_(&kernel) {
  for (auto& set : sets) {
    if (set != nullptr && !set->resetValues().empty()) structures_.push_back(std::move(set));
  }
  index();
}

void ResetsFixedFields::index() {
  // Without sets byCollection_ stays empty, which lets lookups return before they query the
  // kernel.
  if (structures_.empty()) return;
  const AgregatedCategory& collections = kernel().aggregate(KernelAggregate::ListAndSetDecisions);
  byCollection_.resize(collections.count());
  for (const auto& set : structures_) {
    const std::uint32_t position = collections.indexOf(set->listNode());
    if (position < byCollection_.size()) byCollection_[position].push_back(set.get());
  }
}

std::span<const ResetValueSet* const> ResetsFixedFields::of(NodeIndex collection) const noexcept {
  if (byCollection_.empty()) return {};
  const std::uint32_t position = kernel().aggregate(KernelAggregate::ListAndSetDecisions).indexOf(collection);
  if (position >= byCollection_.size()) return {};
  return byCollection_[position];
}

const ResetValueSet& ResetsFixedFields::pickFor(NodeIndex collection, std::uint32_t state) const {
  const std::span<const ResetValueSet* const> sets = of(collection);
  // The same state and collection give the same set again. An empty span would make the index
  // below invalid, so callers check hasResets first.
  RandomGenerator copy(state);
  return *sets[copy.below(static_cast<std::uint32_t>(sets.size()))];
}

void ResetsFixedFields::report(std::ostream& os) const {
  os << "[ResetsFixedFields]\n- Number of resets structures detected: " << structures_.size() << '\n';
}

}  // namespace vorlan
