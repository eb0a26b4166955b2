/*
 * Keeps a relation over consecutive terms of a list order, repairing terms after a node or the
 * list changes. scheduleChain turns a change into one span of term indices, queues it in the
 * RuleChainStructure and enqueues the rule. propagateChain takes one span from that queue and
 * hands its terms to processTerm, which exchanges elements, repairs values or fails. Repairs that
 * go through reportChange or exchangeElements schedule further spans, so a change travels along
 * the chain. The queue, the current term and the element positions live in the structure held by
 * the network, which is why the methods here can be const.
 */
#include "localsearch/rules/scalar/RuleChainBase.h"

#include <algorithm>
#include <cmath>

#include "core/ConstantMatrix.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

RuleChainBase::RuleChainBase(NodeIndex listId, std::uint32_t domainSize, std::vector<double> data,
                             std::uint32_t data2DId, std::vector<std::uint32_t> indicesData,
                             std::vector<std::uint32_t> indicesData2D0, std::vector<std::uint32_t> indicesData2D1)
    : listId_(listId),
      domainSize_(domainSize),
      data_(std::move(data)),
      data2DId_(data2DId),
      indicesData_(std::move(indicesData)),
      indicesData2D0_(std::move(indicesData2D0)),
      indicesData2D1_(std::move(indicesData2D1)) {}

// Finds, for each term, the largest position it reads. A term at positions 3 and 4 whose data
// index is 7 gets 7. The longest position vector sets the number of terms, and shorter ones just
// stop contributing. It reads the data tables, so they must be in place first.
void RuleChainBase::initMaxIndices(std::initializer_list<const std::vector<std::uint32_t>*> positionVectors) {
  std::size_t n = 0;
  for (const auto* v : positionVectors) n = std::max(n, v->size());
  maxIndices_.assign(n, 0);
  for (std::size_t t = 0; t < n; ++t) {
    std::uint32_t m = 0;
    for (const auto* v : positionVectors) {
      if (t < v->size()) m = std::max(m, (*v)[t]);
    }
    // The index table counts only when there is data, as in offsetThrough, which ignores it
    // otherwise.
    if (!data_.empty() && t < indicesData_.size()) m = std::max(m, indicesData_[t]);
    if (hasMatrix()) {
      if (t < indicesData2D0_.size()) m = std::max(m, indicesData2D0_[t]);
      if (t < indicesData2D1_.size()) m = std::max(m, indicesData2D1_[t]);
    }
    maxIndices_[t] = m;
  }
}

// Positions {2, 0, 2} give 2 -> {0, 2} and 0 -> {1}. Each list of terms is ascending, and
// termRangeAt depends on that to find the first and last active term.
RuleChainBase::TermsByPosition RuleChainBase::termsByPosition(const std::vector<std::uint32_t>& positions) {
  TermsByPosition map;
  for (std::size_t t = 0; t < positions.size(); ++t) map[positions[t]].push_back(static_cast<std::uint32_t>(t));
  return map;
}

// One decision may stand for several elements, so each node keeps all its element indices, in
// ascending order.
RuleChainBase::ElementsByNode RuleChainBase::elementsByNode(const std::vector<NodeIndex>& decisions) {
  ElementsByNode map;
  for (std::size_t e = 0; e < decisions.size(); ++e) map[decisions[e]].push_back(static_cast<std::uint32_t>(e));
  return map;
}

// The cast is unchecked: the structure id of chainRule() must name a RuleChainStructure in this
// network.
RuleChainStructure& RuleChainBase::structureIn(const RulesNetwork& network) const {
  return static_cast<RuleChainStructure&>(network.structure(chainRule().structureId()));
}

std::uint32_t RuleChainBase::elementAt(const RulesNetwork& network, std::uint32_t position) const noexcept {
  const CollectionData<double>& view = structureIn(network).view();
  const std::int64_t e = view.elementAt(position);
  // The undefined value and anything else outside the elements read as 0:
  // every per-element table is then read within its bounds.
  return e >= 0 && e < static_cast<std::int64_t>(domainSize_) ? static_cast<std::uint32_t>(e) : 0;
}

std::int64_t RuleChainBase::orderSize(const RulesNetwork& network) const {
  return ValueSource::size(structureIn(network).view());
}

bool RuleChainBase::canExchange(const RulesNetwork& network) const noexcept {
  return network.dag().kernel().isList(listId_);
}

// Adds the vector entry and the matrix entry of a term. Each position goes through `map` before
// its element is read, so the same code values the present order and the order after an exchange,
// without touching the list.
template <class Map>
double RuleChainBase::offsetThrough(const RulesNetwork& network, std::uint32_t term, Map map) const {
  double c = 0;
  if (!data_.empty()) {
    const std::uint32_t e = elementAt(network, map(indicesData_[term]));
    // The domain may hold more elements than the data; those beyond it contribute 0.
    c = e < data_.size() ? data_[e] : 0;
  }
  if (hasMatrix()) {
    const ConstantMatrix& m = network.fixedFields().matrices().matrix(static_cast<std::int32_t>(data2DId_));
    const std::uint32_t a = elementAt(network, map(indicesData2D0_[term]));
    const std::uint32_t b = elementAt(network, map(indicesData2D1_[term]));
    // An element beyond the matrix has no entry: it adds nothing.
    const std::size_t dimension = m.remap.empty() ? m.rows.size() : m.remap.size();
    if (a < dimension && b < dimension) c += static_cast<double>(m.at(a, b));
  }
  return c;
}

double RuleChainBase::termOffset(const RulesNetwork& network, std::uint32_t term) const {
  return offsetThrough(network, term, [](std::uint32_t p) { return p; });
}

// If swappedPosition sends 3 to 4 for this term, an index of 3 reads the element now at 4.
double RuleChainBase::swappedTermOffset(const RulesNetwork& network, std::uint32_t term) const {
  return offsetThrough(network, term, [this, term](std::uint32_t p) { return swappedPosition(term, p); });
}

// The span runs from the first to the last active term at the position and may cover others in
// between. Terms {2, 5, 9} with 9 inactive give 2 to 5, so 3 and 4 are included; processTerm
// passes over the inactive or satisfied ones.
TermRange RuleChainBase::termRangeAt(const RuleChainStructure& structure, const TermsByPosition& positionMap,
                                     std::uint32_t position) const {
  const auto it = positionMap.find(position);
  if (it == positionMap.end() || it->second.empty()) return emptyRange();
  const std::vector<std::uint32_t>& terms = it->second;
  const std::int64_t size = ValueSource::size(structure.view());
  std::size_t i = 0;
  while (i < terms.size() && !isTermActive(terms[i], size)) ++i;
  if (i == terms.size()) return emptyRange();
  TermRange range{terms[i], terms[i]};
  // Scans from the end and stops above i, so a lone active term keeps first and last equal.
  for (std::size_t j = terms.size() - 1; j > i; --j) {
    if (isTermActive(terms[j], size)) {
      range.last = terms[j];
      break;
    }
  }
  return range;
}

bool RuleChainBase::hasActiveTermAt(const RuleChainStructure& structure, std::uint32_t position,
                                    const TermsByPosition& positionMap) const {
  const auto it = positionMap.find(position);
  if (it == positionMap.end()) return false;
  const std::int64_t size = ValueSource::size(structure.view());
  for (const std::uint32_t t : it->second) {
    if (isTermActive(t, size)) return true;
  }
  return false;
}

bool RuleChainBase::isNodeInActiveTerm(RuleChainStructure& structure, NodeIndex node, const ElementsByNode& elementMap,
                                       const TermsByPosition& positionMap) const {
  const auto it = elementMap.find(node);
  if (it == elementMap.end()) return false;
  for (const std::uint32_t e : it->second) {
    const std::int64_t p = structure.positionOf(e);
    // Negative positions name no place in the order, and larger ones would wrap in the cast to the
    // 32-bit map key.
    if (p < 0 || p > std::int64_t{~std::uint32_t{0}}) continue;
    if (hasActiveTermAt(structure, static_cast<std::uint32_t>(p), positionMap)) return true;
  }
  return false;
}

// Returns the first position of the node that has any term, active or not, and -1 when there is
// none. Activity is left to termRangeAt.
std::int64_t RuleChainBase::findWatchedPosition(RuleChainStructure& structure, NodeIndex node,
                                                const ElementsByNode& elementMap,
                                                const TermsByPosition& positionMap) const {
  const auto it = elementMap.find(node);
  if (it == elementMap.end()) return -1;
  for (const std::uint32_t e : it->second) {
    const std::int64_t p = structure.positionOf(e);
    if (p < 0 || p > std::int64_t{~std::uint32_t{0}}) continue;
    const auto terms = positionMap.find(static_cast<std::uint32_t>(p));
    if (terms != positionMap.end() && !terms->second.empty()) return p;
  }
  return -1;
}

bool RuleChainBase::watchesNodeThrough(RuleChainStructure& structure, NodeIndex node,
                                       const ElementsByNode& prevElements, const ElementsByNode& nextElements,
                                       const TermsByPosition& byPrev, const TermsByPosition& byNext) const {
  if (node == listId_) return true;
  return isNodeInActiveTerm(structure, node, prevElements, byPrev) ||
         isNodeInActiveTerm(structure, node, nextElements, byNext);
}

TermRange RuleChainBase::rangeForNodeChangeThrough(RuleChainStructure& structure, NodeIndex node,
                                                   const ElementsByNode& prevElements,
                                                   const ElementsByNode& nextElements, const TermsByPosition& byPrev,
                                                   const TermsByPosition& byNext) const {
  std::int64_t p = findWatchedPosition(structure, node, prevElements, byPrev);
  if (p == -1) p = findWatchedPosition(structure, node, nextElements, byNext);
  if (p == -1) p = 0;
  const auto position = static_cast<std::uint32_t>(p);
  // A position can be the previous end of one term and the next end of another, so both maps are
  // read. With previous positions {0, 1, 2} and next positions {1, 2, 3}, position 1 brings in
  // term 1 and term 0.
  return termRangeAt(structure, byPrev, position).unionWith(termRangeAt(structure, byNext, position));
}

// Gathers the terms at every changed position into a single TermRange. How the changed positions
// are found depends on how the collection is represented.
TermRange RuleChainBase::rangeForListChangeThrough(RuleChainStructure& structure, const TermsByPosition& byPrev,
                                                   const TermsByPosition& byNext) const {
  TermRange range = emptyRange();
  const auto add = [&](std::uint32_t p) {
    range = range.unionWith(termRangeAt(structure, byPrev, p)).unionWith(termRangeAt(structure, byNext, p));
  };
  const CollectionData<double>& view = structure.view();
  switch (view.representation()) {
    case CollectionRepresentation::ListDecision:
      // Every position the move wrote has a change entry.
      for (const ListChangeEntry& entry : *view.listFields().entries) {
        if (entry.position >= 0 && entry.position <= std::int64_t{~std::uint32_t{0}}) {
          add(static_cast<std::uint32_t>(entry.position));
        }
      }
      break;
    case CollectionRepresentation::VectorPair: {
      const VectorPairFields<double>& f = view.vectorPairFields();
      if (!*f.tentativeDiffers) break;
      const std::vector<double>& a = *f.tentative;
      const std::vector<double>& b = *f.committed;
      const std::size_t shorter = std::min(a.size(), b.size());
      const std::size_t longer = std::max(a.size(), b.size());
      for (std::size_t i = 0; i < shorter; ++i) {
        // Two NaN values count as unchanged, although == says they differ.
        const bool same = a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]));
        if (!same) add(static_cast<std::uint32_t>(i));
      }
      // Positions that only one of the vectors has are changes too: sizes 5 and 3 add positions 3
      // and 4, whether the list grew or shrank.
      for (std::size_t i = shorter; i < longer; ++i) add(static_cast<std::uint32_t>(i));
      break;
    }
    case CollectionRepresentation::PointerArray: {
      const ModifiedPositions* modified = view.pointerArrayFields().modified;
      if (modified != nullptr) {
        for (const std::uint32_t p : *modified) add(p);
      }
      break;
    }
    // Other representations give an empty range, for which scheduleChain queues nothing.
    default: break;
  }
  return range;
}

void RuleChainBase::scheduleChain(RulesNetwork& network, NodeIndex node, std::int64_t skipTerm) const {
  RuleChainStructure& structure = structureIn(network);
  if (!watchesNode(structure, node)) return;
  const TermRange range = network.dag().kernel().kind[node] == kind::kList ? rangeForListChange(structure)
                                                                           : rangeForNodeChange(structure, node);
  if (range.isEmpty()) return;
  // The rule is enqueued once per pushed range, matching propagateChain, which consumes one range
  // per call.
  network.enqueue(&chainRule());
  structure.pushRange(range.word(), skipTerm);
}

// Ranges and skip terms are parallel queues and must be popped together. Returning Holds covers
// the range just taken, not those still waiting.
RuleStatus RuleChainBase::propagateChain(RulesNetwork& network) const {
  RuleChainStructure& structure = structureIn(network);
  if (structure.pendingRanges.empty()) return RuleStatus::Holds;
  const TermRange range = TermRange::ofWord(structure.pendingRanges.front());
  const std::int64_t skip = structure.skipTerms.front();
  // Popped before any term runs, because repairs may push new ranges onto the same queues.
  structure.pendingRanges.pop_front();
  structure.skipTerms.pop_front();
  if (range.isEmpty()) return RuleStatus::Holds;
  // Terms run from last to first. The signed 64-bit counter lets the loop end when first is 0, by
  // reaching -1.
  for (std::int64_t t = range.last; t >= std::int64_t{range.first}; --t) {
    if (t == skip) continue;
    const auto term = static_cast<std::uint32_t>(t);
    if (term >= nbTerms()) continue;
    // reportChange reads this as the term to skip, so a repair does not reschedule the term that
    // made it.
    structure.currentTerm = static_cast<std::int32_t>(term);
    if (!processTerm(network, term)) return RuleStatus::Failed;
  }
  return RuleStatus::Holds;
}

bool RuleChainBase::processTerm(RulesNetwork& network, std::uint32_t term) const {
  if (!isTermActive(network, term) || isTermSatisfied(network, term)) return true;
  // An exchange that satisfies the term by itself is taken before any value repair is tried.
  if (isTermSatisfiedIfSwapped(network, term)) {
    swapTerm(network, term);
    return true;
  }
  const bool s = isTermRepairableIfSwapped(network, term);
  const bool r = isTermRepairable(network, term);
  if (!s && !r) return false;
  const bool b = network.random().below(2) == 1;
  // With both ways open, the draw decides whether to swap first. With only s, both draws swap;
  // with only r, neither does. The draw happens in all three cases, so it always advances the
  // random generator.
  if (b ? s : !r) swapTerm(network, term);
  return repairTerm(network, term);
}

// With nothing pending, every active term is checked. Otherwise only the front range is, so true
// then says nothing about terms outside it.
bool RuleChainBase::isChainSatisfied(const RulesNetwork& network) const {
  const RuleChainStructure& structure = structureIn(network);
  if (structure.pendingRanges.empty()) {
    const std::int64_t size = orderSize(network);
    for (std::uint32_t t = 0; t < nbTerms(); ++t) {
      if (isTermActive(t, size) && !isTermSatisfied(network, t)) return false;
    }
    return true;
  }
  const TermRange range = TermRange::ofWord(structure.pendingRanges.front());
  // A 64-bit counter cannot wrap when last is the largest 32-bit value.
  for (std::uint64_t t = range.first; t <= range.last && t < nbTerms(); ++t) {
    if (!isTermSatisfied(network, static_cast<std::uint32_t>(t))) return false;
  }
  return true;
}

// Tells the network first, then this chain, since the node may also sit in neighbouring terms.
void RuleChainBase::reportChange(RulesNetwork& network, NodeIndex node) const {
  network.notifyChanged(node, chainRule().parentRule());
  scheduleChain(network, node, structureIn(network).currentTerm);
}

void RuleChainBase::exchangeElements(RulesNetwork& network, std::uint32_t term, std::uint32_t p, std::uint32_t q,
                                     std::span<const NodeIndex> noted) const {
  network.dag().swapListElements(listId_, p, q);
  // Positions must be updated before scheduling, which looks up the terms of each noted node by
  // its elements' positions; stale ones would select the wrong terms.
  structureIn(network).updatePositions(p, q);
  for (const NodeIndex node : noted) scheduleChain(network, node, term);
}

}  // namespace vorlan
