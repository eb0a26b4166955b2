// The occurrence table is filled in two passes over the same triples, a
// count and a placement, so that it is built straight into its compressed
// rows without a list per node.
#include "localsearch/moves/stock/StockSumIndex.h"

#include "localsearch/moves/targeting/TargetingIndex.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isDecisionKind(std::uint8_t k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList ||
         k == kind::kSet || k == kind::kInterval;
}

bool isSettable(const KernelDag& kernel, const KernelBitset& marked, NodeIndex node) noexcept {
  return isDecisionKind(kernel.kind[node]) || marked.test(node);
}

// Calls f(occurrence, term) for every settable term of a non-empty sum read
// by one of `stocks`, in stock, sum-position, term-position order.
template <class F>
void forEachOccurrence(const KernelDag& kernel, const KernelBitset& marked, const std::vector<NodeIndex>& stocks,
                       F&& f) {
  for (const NodeIndex stock : stocks) {
    const std::uint32_t nbSums = kernel.nbChildren(stock);
    for (std::uint32_t j = 0; j < nbSums; ++j) {
      const NodeIndex sum = kernel.child(stock, j);
      if (kernel.kind[sum] != kind::kScalarSum) continue;
      const std::uint32_t nbTerms = kernel.nbChildren(sum);
      for (std::uint32_t k = 0; k < nbTerms; ++k) {
        const NodeIndex term = kernel.child(sum, k);
        if (isSettable(kernel, marked, term)) f(StockSumOccurrence{stock, j, k}, term);
      }
    }
  }
}

}  // namespace

StockSumIndex::StockSumIndex(const KernelDag& kernel, const TargetingIndex& targeting)
    : StockSumIndex(kernel, targeting.markedNodes()) {}

StockSumIndex::StockSumIndex(const KernelDag& kernel, const KernelBitset& marked) : marked_(marked) {
  // Every node must be testable, also past the end of a shorter bitset.
  if (marked_.bitCount < kernel.nbNodes) {
    marked_.words.resize((static_cast<std::size_t>(kernel.nbNodes) + 31) / 32, 0);
    marked_.bitCount = kernel.nbNodes;
  }
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (kernel.kind[node] == kind::kStock) stocks_.push_back(node);
  }
  markSums(kernel, marked_);
  fileOccurrences(kernel, marked_);
}

void StockSumIndex::markSums(const KernelDag& kernel, const KernelBitset& marked) {
  sums_.resize(kernel.nbNodes);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (kernel.kind[node] != kind::kScalarSum) continue;
    bool allSettable = true;
    for (const NodeIndex child : kernel.childrenOf(node)) {
      if (!isSettable(kernel, marked, child)) {
        allSettable = false;
        break;
      }
    }
    if (allSettable) sums_.set(node);
  }
}

void StockSumIndex::fileOccurrences(const KernelDag& kernel, const KernelBitset& marked) {
  rowStart_.assign(static_cast<std::size_t>(kernel.nbNodes) + 1, 0);
  forEachOccurrence(kernel, marked, stocks_,
                    [&](const StockSumOccurrence&, NodeIndex term) { ++rowStart_[term + 1]; });
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) rowStart_[node + 1] += rowStart_[node];
  occurrences_.resize(rowStart_.back());
  std::vector<std::uint32_t> next(rowStart_.begin(), rowStart_.end() - 1);
  forEachOccurrence(kernel, marked, stocks_,
                    [&](const StockSumOccurrence& occurrence, NodeIndex term) { occurrences_[next[term]++] = occurrence; });
}

}  // namespace vorlan
