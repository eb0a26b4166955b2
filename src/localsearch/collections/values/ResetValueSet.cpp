/*
 * Turns a condition on a list element into the set of domain values that satisfy it, held both as
 * a sorted vector for iteration and as a bit mask for constant-time membership tests. Both
 * constructors fill the vector first and build the mask from it last. The shuffles at the end are
 * independent of the set.
 */
#include "localsearch/collections/values/ResetValueSet.h"

#include <algorithm>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {

ResetValueSet::ResetValueSet(std::uint32_t entry, const ResetContext* context, NodeIndex listNode,
                             NodeIndex condition, bool target, std::vector<NodeIndex> elementNodes)
    : entry_(entry), listNode_(listNode) {
  const KernelDag& kernel = *context->kernel;
  std::uint32_t n = 0;
  if (const auto* list = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(listNode))) {
    n = list->domainSize;
  }

  PureSubDagFunctionBuilderFromRoots builder(kernel);
  builder.reset();
  for (const NodeIndex node : elementNodes) builder.addParameter(node);
  builder.addRoot(condition);
  conditionFunction_ = builder.makeDefinition();

  // An empty domain skips the compilation, and a condition that gives no function leaves the set
  // without values; the mask is still sized below.
  CompiledSubDagFunction* function =
      n > 0 ? context->dag->subDagContext().tryCompileSubDagFunction(*conditionFunction_) : nullptr;
  if (function != nullptr && function->outputCount() > 0) {
    const double wanted = target ? 1.0 : 0.0;
    // The arguments are bound once by address, so writing element in the loop feeds all the
    // parameters. With n = 4, condition e == 2 and target true, the loop keeps {2}; with target
    // false it keeps {0, 1, 3}. Rising v leaves the values sorted.
    double element = 0.0;
    // Every parameter reads the same element value.
    for (std::uint32_t k = 0; k < function->parameterCount(); ++k) function->bindArgument(k, &element);
    for (std::uint32_t v = 0; v < n; ++v) {
      element = static_cast<double>(v);
      if (function->evaluate(0, nullptr) == wanted) resetValues_.push_back(static_cast<std::int64_t>(element));
    }
  }
  fillMask(n);
}

ResetValueSet::ResetValueSet(std::uint32_t entry, NodeIndex listNode, std::vector<std::int64_t> values,
                             std::uint32_t domainSize)
    : entry_(entry), listNode_(listNode), resetValues_(std::move(values)) {
  std::sort(resetValues_.begin(), resetValues_.end());
  resetValues_.erase(std::unique(resetValues_.begin(), resetValues_.end()), resetValues_.end());
  // Must run before fillMask, which does no range check of its own. For {5, 1, 5, -2, 9} and a
  // domain of 6, {1, 5} remains.
  std::erase_if(resetValues_, [domainSize](std::int64_t v) { return v < 0 || v >= std::int64_t{domainSize}; });
  fillMask(domainSize);
}

void ResetValueSet::fillMask(std::uint32_t domainSize) {
  resetMaskBits_ = domainSize;
  // Rounds up to whole words: 40 values need 2 words, and value 37 is bit 5 of word 1. Widening
  // first keeps the + 31 from wrapping.
  resetMask_.assign((static_cast<std::size_t>(domainSize) + 31) / 32, 0u);
  for (const std::int64_t v : resetValues_) resetMask_[static_cast<std::size_t>(v >> 5)] |= 1u << (v & 31);
}

// Defined here because the header only forward-declares the type that conditionFunction_ owns.
ResetValueSet::~ResetValueSet() = default;

namespace reset_values {

template <class T>
void shuffle(RandomGenerator& random, std::vector<T>& items) {
  const std::size_t s = items.size();
  if (s < 2) return;
  for (std::size_t i = 0; i + 1 < s; ++i) {
    const auto m = static_cast<std::uint32_t>(s - i);
    const std::uint32_t j = random.below(m);
    std::swap(items[i], items[i + j]);
  }
}

}  // namespace reset_values

void shuffleItems(RandomGenerator& random, std::vector<std::uint64_t>& items) { reset_values::shuffle(random, items); }
void shuffleItems(RandomGenerator& random, std::vector<std::int64_t>& items) { reset_values::shuffle(random, items); }

}  // namespace vorlan
