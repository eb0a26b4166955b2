// The objective a packing candidate serves, and the weights of its cost
// terms.
//
// The cost passes may have found terms in several sums, feeding different
// objectives with either sign. Each sum is rewritten so that its terms
// stand in a node of their own that is to be minimized: a sum feeding a
// maximized objective (or a minimized one through a negative factor) has
// its terms split out with negated weights, and a sum that is itself a
// term is wrapped into a negation whose own negation takes its place in
// the graph. The weight of every term goes into its entry, and the group
// feeding the most important objective (lowest position, then nearest,
// then widest range) is kept. A candidate left with no group prices its
// used bins, or is dropped when it has none. Every rewrite keeps the value
// of every node.
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/ObjectiveContribution.h"
#include "routing/detect/PackingDetector.h"
#include "routing/detect/UsedCount.h"

namespace vorlan {

namespace packing_objective_detail {

PackingTermLookup lookupOf(const PackingCostTerms& terms) {
  PackingTermLookup lookup;
  for (const auto& [bin, t] : terms.allocationTerms) lookup.allocation.try_emplace(t.term.index, bin);
  for (const auto& [bin, t] : terms.openingTerms) lookup.opening.try_emplace(t.term.index, bin);
  for (const auto& [bin, t] : terms.countTerms) lookup.count.try_emplace(t.term.index, bin);
  for (const auto& [bin, slots] : terms.wasteTerms) {
    for (std::uint32_t j = 0; j < slots.size(); ++j) {
      if (!slots[j].term.isEmpty()) lookup.waste.try_emplace(slots[j].term.index, bin, j);
    }
  }
  for (const auto& [bin, slots] : terms.loadTableTerms) {
    for (std::uint32_t j = 0; j < slots.size(); ++j) {
      if (!slots[j].term.isEmpty()) lookup.loadTable.try_emplace(slots[j].term.index, bin, j);
    }
  }
  return lookup;
}

// Writes w as the weight of the entry (or slot) whose term is `term`.
void setWeight(PackingCostTerms& terms, const PackingTermLookup& lookup, PNode term, double w) {
  if (const auto it = lookup.allocation.find(term.index); it != lookup.allocation.end()) {
    if (PackingAllocationTerm* e = terms.allocationTerms.find(it->second)) e->coefficient = w;
  }
  if (const auto it = lookup.opening.find(term.index); it != lookup.opening.end()) {
    if (PackingBinTerm* e = terms.openingTerms.find(it->second)) e->coefficient = w;
  }
  if (const auto it = lookup.count.find(term.index); it != lookup.count.end()) {
    if (PackingBinTerm* e = terms.countTerms.find(it->second)) e->coefficient = w;
  }
  if (const auto it = lookup.waste.find(term.index); it != lookup.waste.end()) {
    std::vector<PackingBinTerm>* slots = terms.wasteTerms.find(it->second.first);
    if (slots != nullptr && it->second.second < slots->size()) (*slots)[it->second.second].coefficient = w;
  }
  if (const auto it = lookup.loadTable.find(term.index); it != lookup.loadTable.end()) {
    std::vector<PackingLoadTableTerm>* slots = terms.loadTableTerms.find(it->second.first);
    if (slots != nullptr && it->second.second < slots->size()) (*slots)[it->second.second].coefficient = w;
  }
}

// Bounds from the operands and failability by kind, as for a node the
// rewrite actions add.
void finishNewNode(PNode n) {
  n.refreshFloatBounds();
  n.refreshFailableAndArrayDomain();
}

}  // namespace packing_objective_detail

bool PackingTermLookup::holds(PNode term) const {
  const std::uint32_t i = term.index;
  return allocation.contains(i) || opening.contains(i) || count.contains(i) || waste.contains(i) ||
         loadTable.contains(i);
}

PNode splitOffTerms(PNode sum, double sign, const PackingTermLookup& lookup) {
  std::unordered_set<std::uint32_t> selected;
  for (const PNode x : sum.operands()) {
    if (lookup.holds(x)) selected.insert(x.index);
  }
  return splitSum(sum, selected, 0.0, sign);
}

std::optional<PNode> PackingDetector::separateCostTerms(PNode key, PackingCostTerms& terms,
                                                        const PackingTermLookup& lookup) {
  ObjectiveContribution r;
  findObjectiveContribution(r, *dag_, key);
  if (!r.found) return std::nullopt;
  std::int32_t direction = dag_->objectiveDirections()[r.objectiveIndex];
  if (r.multiplier < 0) direction = direction == 1 ? 0 : 1;
  const double b = direction == 1 ? -1.0 : 1.0;

  if (lookup.holds(key)) {
    packing_objective_detail::setWeight(terms, lookup, key, b);
    if (b == 1) return key;
    // -key to minimize; its negation stands for key in every former use.
    const PNode negation = dag_->addNode(kind::kScalarSum, key.subValueType());
    const PNode restored = dag_->addNode(kind::kScalarSum, key.subValueType());
    replaceNode(key, restored, kReplaceOnly);
    negation.addOperand(key);
    negation.addCoefficient(-1);
    packing_objective_detail::finishNewNode(negation);
    restored.addOperand(negation);
    restored.addCoefficient(-1);
    packing_objective_detail::finishNewNode(restored);
    return negation;
  }
  const PNode split = splitOffTerms(key, b, lookup);
  const bool weighted = split.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < split.operandCount(); ++i) {
    const double w = weighted && i < split.coefficientCount() ? split.coefficient(i) : 1.0;
    packing_objective_detail::setWeight(terms, lookup, split.operand(i), w);
  }
  return split;
}

void PackingDetector::chooseObjective() {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<PackingCandidate> kept;
  for (PackingCandidate& c : candidates_) {
    NodeOrderedMap<PackingCostTerms> separated;
    for (const auto& [key, terms] : c.costTerms) {
      if (terms.empty()) continue;
      const PackingTermLookup lookup = packing_objective_detail::lookupOf(terms);
      PackingCostTerms weighted = terms;
      if (const std::optional<PNode> k = separateCostTerms(key, weighted, lookup))
        separated.set(*k, std::move(weighted));
    }
    c.costTerms = std::move(separated);
    if (c.usedBins.isEmpty() && c.costTerms.empty()) continue;

    const std::pair<PNode, PackingCostTerms>* best = nullptr;
    std::uint32_t bestPosition = kNone;
    std::uint32_t bestDepth = kNone;
    double bestUpper = -std::numeric_limits<double>::infinity();
    for (const auto& entry : c.costTerms) {
      ObjectiveContribution r;
      findObjectiveContribution(r, *dag_, entry.first);
      const std::uint32_t position = r.found ? r.objectiveIndex : kNone;
      const std::uint32_t depth = r.found ? r.depth : kNone;
      const bool nonEmpty = entry.first.lower() <= entry.first.upper();
      const double upper = entry.first.upper();
      if (position < bestPosition || (position == bestPosition && depth < bestDepth)) {
        best = &entry;
        bestPosition = position;
        bestDepth = depth;
        bestUpper = nonEmpty ? upper : -1;
      } else if (position == bestPosition && depth == bestDepth && nonEmpty && upper > bestUpper) {
        best = &entry;
        bestUpper = upper;
      }
    }
    if (best != nullptr) {
      const std::pair<PNode, PackingCostTerms> chosen = *best;
      c.costTerms.clear();
      c.costTerms.set(chosen.first, chosen.second);
      c.objectivePosition = bestPosition;
    } else {
      c.costTerms.clear();
      c.noCostTerms = true;
      c.objectivePosition = kNone;
      if (!c.usedBins.isEmpty()) {
        ObjectiveContribution r;
        findObjectiveContribution(r, *dag_, c.usedBins);
        if (r.found) c.objectivePosition = r.objectiveIndex;
      }
    }
    kept.push_back(std::move(c));
  }
  candidates_ = std::move(kept);
}

}  // namespace vorlan
