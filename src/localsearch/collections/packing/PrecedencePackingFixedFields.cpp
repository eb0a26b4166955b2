/*
 * Keeps a private copy of the detected families and derives graph measures from their precedence
 * lists. A reset rebuilds the node-to-row index and measures each family; later lookups go through
 * that index. Model type and costs must be filled in before the reset, because they decide the
 * walking direction and whether values are attributed.
 */
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"

#include <deque>
#include <limits>
#include <stdexcept>

namespace vorlan {

void PrecedencePackingFixedFields::reset(const KernelDag& kernel, const std::vector<PrecedencePackingFamily>& families) {
  // Only the address is kept, so the kernel model must outlive its use through kernel().
  kernel_ = &kernel;
  families_ = families;
  familyIndex_.clear();
  for (std::uint32_t row = 0; row < families_.size(); ++row) {
    familyIndex_[static_cast<std::uint32_t>(families_[row].familyNode)] = row;
    measure(families_[row]);
  }
}

void PrecedencePackingFixedFields::setCmaParameters(std::int64_t nbPrecsMax, std::int64_t rule) noexcept {
  cmaNbPrecsMax_ = nbPrecsMax < 0 ? 0
                   : nbPrecsMax > std::numeric_limits<std::uint32_t>::max()
                       ? std::numeric_limits<std::uint32_t>::max()
                       : static_cast<std::uint32_t>(nbPrecsMax);
  cmaRule_ = rule == 1 || rule == 2 || rule == 3 ? static_cast<std::int32_t>(rule) : 0;
}

const PrecedencePackingFamily& PrecedencePackingFixedFields::family(std::uint32_t familyNode) const {
  const auto it = familyIndex_.find(familyNode);
  if (it == familyIndex_.end()) throw std::out_of_range("invalid map<K, T> key");
  return families_[it->second];
}

bool PrecedencePackingFixedFields::isStrictPartition(std::uint32_t familyNode) const {
  const PrecedencePackingFamily& f = family(familyNode);
  return f.modelType == PrecedencePackingFamily::kPartition && f.dummySet == -1;
}

void PrecedencePackingFixedFields::computeLevels(PrecedencePackingFamily& family) {
  const std::uint32_t n = family.n;
  const auto& forward = family.forward();
  const auto& backward = family.backward();
  family.level.assign(n, 0.0);
  std::vector<std::size_t> pending(n, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Repeated arcs are counted here and decremented once per repeat below, so the two balance.
    pending[i] = backward[i].size();
    if (pending[i] == 0) queue.push_back(i);
  }
  std::uint32_t count = 0;
  while (!queue.empty()) {
    const std::uint32_t b = queue.front();
    queue.pop_front();
    ++count;
    for (const std::uint32_t j : forward[b]) {
      // Keeps the longest path: with arcs 0-1, 0-2 and 1-2, block 2 first gets level 1 from block
      // 0, then 2 from block 1.
      if (family.level[b] >= family.level[j]) family.level[j] = family.level[b] + 1;
      if (--pending[j] == 0) queue.push_back(j);
    }
  }
  // Blocks on a cycle, or reachable from one, never drop to zero pending, so the count stays below
  // n.
  family.acyclic = count == n;
  if (!family.acyclic) family.level.clear();
}

void PrecedencePackingFixedFields::measure(PrecedencePackingFamily& family) {
  computeLevels(family);
  const std::uint32_t n = family.n;
  const auto& forward = family.forward();
  const auto& backward = family.backward();
  family.nbArcs = 0;
  family.degree.assign(n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    family.nbArcs += static_cast<std::uint32_t>(forward[i].size());
    family.degree[i] = static_cast<double>(forward[i].size());
  }
  family.attributed.clear();
  if (family.costs.empty()) return;
  family.attributed.assign(n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (const std::uint32_t j : forward[i]) {
      // Each cost is split over the incoming arcs: cost 6 with two backward entries gives 3 per
      // arc. The divisor is not zero because the mirrored lists hold i in backward[j].
      family.attributed[i] += family.costs[j] / static_cast<double>(backward[j].size());
    }
  }
}

}  // namespace vorlan
