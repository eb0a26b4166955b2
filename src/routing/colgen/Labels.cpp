// Label construction, dominance and join of the pricing labelings.
#include "routing/colgen/Labels.h"

#include <algorithm>
#include <cmath>

namespace vorlan {

namespace labels_detail {

// One shared empty table stands in for a missing cut set, so callers can hold a plain reference
// and need no null checks. Being static, it outlives every label that reads it.
const PricingCutTables& noCuts() {
  static const PricingCutTables empty;
  return empty;
}

const PricingCutTables& cutsOf(const RcspLabelOwner& owner) {
  return owner.cuts != nullptr ? *owner.cuts : noCuts();
}

// A vertex beyond the table gets an empty list. That is how the empty table of noCuts works here:
// no entries, so no states and no penalties.
const std::vector<std::pair<std::int32_t, std::int32_t>>& rankOneListOf(const PricingCutTables& t, std::uint32_t v) {
  static const std::vector<std::pair<std::int32_t, std::int32_t>> none;
  return v < t.vertexRankOneLists.size() ? t.vertexRankOneLists[v] : none;
}

// State of cut c at a label of vertex v whose states are given, found by a
// cursor that only moves forward through v's ascending list; -1 when the
// list has no entry for c.
std::int32_t stateAtCursor(const std::vector<std::pair<std::int32_t, std::int32_t>>& list,
                           const std::vector<std::int32_t>& states, std::size_t& cursor, std::int32_t c) {
  while (cursor < list.size() && list[cursor].first < c) ++cursor;
  // The states must be parallel to the list, entry for entry. The cursor stays on a hit, which is
  // enough because callers ask for cuts in ascending order; an earlier cut asked for later would
  // be missed.
  if (cursor < list.size() && list[cursor].first == c) return states[cursor];
  return -1;
}

// Cut states of the extension of a label at parentVertex to w (the parent
// given by its states and bits, or null for a root); adds the penalties the
// extension pays to cost.
void extendCutStates(const PricingCutTables& t, const std::uint32_t* parentVertex,
                     const std::vector<std::int32_t>* parentStates, const PricingBitset* parentBits, std::uint32_t w,
                     double& cost, std::vector<std::int32_t>& states, PricingBitset& bits) {
  const auto& list = rankOneListOf(t, w);
  states.clear();
  states.reserve(list.size());
  std::size_t cursor = 0;
  // Walking w's list in ascending cut order is what lets one cursor serve the parent's list for
  // the whole loop.
  for (const auto& [c, numerator] : list) {
    const VrpColgenRankOneCut& cut = *t.rankOneCuts[static_cast<std::size_t>(c)];
    std::int32_t sum = numerator;
    // If the parent's vertex lies outside the cut's memory, whatever was accumulated is forgotten
    // and the state restarts from w's own numerator.
    if (parentVertex != nullptr && cut.memory.test(*parentVertex)) {
      const std::int32_t before = stateAtCursor(rankOneListOf(t, *parentVertex), *parentStates, cursor, c);
      if (before > 0) sum += before;
    }
    // With denominator 3, a parent state of 2 and a numerator of 2 give 4: one penalty is paid and
    // 1 is carried on. A single subtraction brings the state back below the denominator as long as
    // numerators are smaller than it.
    if (sum >= cut.denominator()) {
      cost += t.rankOnePenalties[static_cast<std::size_t>(c)];
      sum -= cut.denominator();
    }
    // Zero states are stored too, since later lookups find a state by its position in the vertex's
    // list.
    states.push_back(sum);
  }

  const auto nbSubsetRows = static_cast<std::uint32_t>(t.subsetRowCuts.size());
  // A root starts with all bits clear and pays no subset-row penalty.
  if (parentBits == nullptr) {
    bits = PricingBitset(nbSubsetRows);
    return;
  }
  // The order of the steps matters: first forget cuts whose memory excludes w, then charge, then
  // toggle.
  bits = *parentBits;
  if (w < t.vertexHalfMemory.size())
    bits.andWith(t.vertexHalfMemory[w]);
  else
    bits.andWith(PricingBitset());
  // A bit that is still set marks an unpaired earlier member visit, so a member visit now
  // completes a pair and pays. The toggle below then clears it: of three member visits inside the
  // memory, the second pays and the third sets the bit again.
  if (w < t.subsetRowMemberLists.size())
    for (const std::int32_t s : t.subsetRowMemberLists[w])
      if (bits.test(static_cast<std::uint32_t>(s))) cost += t.subsetRowPenalties[static_cast<std::size_t>(s)];
  if (w < t.vertexHalfMembers.size()) bits.xorWith(t.vertexHalfMembers[w]);
}

// Excess of the time resource over w's upper bound, priced into cost, and
// the new total lateness; nothing without a lateness budget.
void applyLateness(const RcspLabelOwner& owner, double parentLateness, std::uint32_t w,
                   const std::vector<double>& resources, double& cost, double& lateness) {
  const RcspBucketGraph& g = *owner.graph;
  lateness = 0;
  // Without a budget, a time resource or resource values, lateness is left at 0 and cost is
  // unchanged.
  if (!(owner.maxLateness > 0) || g.timeResource() < 0 || resources.empty()) return;
  const auto time = static_cast<std::uint32_t>(g.timeResource());
  // Being early gives 0, not a credit. With an upper bound of 50 and a time of 53 the excess is 3,
  // and a weight of -2 then raises cost by 6.
  const double excess = std::max(0.0, resources[time] - g.resource(time).upper[w]);
  cost -= excess * owner.latenessWeight;
  lateness = parentLateness + excess;
}

}  // namespace labels_detail

// The tables copy the pointers, not the cuts, so the cuts must outlive the tables. Each penalty
// list must match its cut list in length and order, because both are read by the same index.
PricingCutTables buildPricingCutTables(std::uint32_t vertexCount,
                                       const std::vector<const VrpColgenRankOneCut*>& rankOneCuts,
                                       const std::vector<double>& rankOnePenalties,
                                       const std::vector<const VrpColgenRankOneCut*>& subsetRowCuts,
                                       const std::vector<double>& subsetRowPenalties) {
  PricingCutTables t;
  t.rankOneCuts = rankOneCuts;
  t.rankOnePenalties = rankOnePenalties;
  t.subsetRowCuts = subsetRowCuts;
  t.subsetRowPenalties = subsetRowPenalties;
  t.vertexRankOneLists.assign(vertexCount, {});
  const auto nbSubsetRows = static_cast<std::uint32_t>(subsetRowCuts.size());
  t.vertexHalfMemory.assign(vertexCount, PricingBitset(nbSubsetRows));
  t.vertexHalfMembers.assign(vertexCount, PricingBitset(nbSubsetRows));
  t.subsetRowMemoryLists.assign(vertexCount, {});
  t.subsetRowMemberLists.assign(vertexCount, {});
  // Depots take no part in any cut.
  const auto isCustomerVertex = [](std::uint32_t v) { return v >= 2; };
  // Keeping cuts in the outer loop makes every vertex's list ascending by cut index, which the
  // cursor lookups depend on.
  for (std::size_t c = 0; c < rankOneCuts.size(); ++c) {
    const VrpColgenRankOneCut& cut = *rankOneCuts[c];
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
      if (!isCustomerVertex(v) || !cut.memory.test(v)) continue;
      std::int32_t numerator = 0;
      // Numerators are stored by member position, so the member equal to v has to be searched for.
      // Without a match the numerator stays 0, yet the entry is still added so that the state
      // survives passing through v.
      for (std::size_t l = 0; l < cut.members.size(); ++l)
        if (cut.members[l] == v) numerator = cut.numerator(l);
      t.vertexRankOneLists[v].emplace_back(static_cast<std::int32_t>(c), numerator);
    }
  }
  for (std::uint32_t s = 0; s < nbSubsetRows; ++s) {
    const VrpColgenRankOneCut& cut = *subsetRowCuts[s];
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
      if (!isCustomerVertex(v) || !cut.memory.test(v)) continue;
      t.vertexHalfMemory[v].set(s);
      t.subsetRowMemoryLists[v].push_back(s);
    }
    for (const std::uint32_t v : cut.members) {
      // The range test has to come before the indexing below, as member vertices come from the cut
      // and not from the loop bound.
      if (!isCustomerVertex(v) || v >= vertexCount) continue;
      t.vertexHalfMembers[v].set(s);
      t.subsetRowMemberLists[v].push_back(static_cast<std::int32_t>(s));
    }
  }
  return t;
}

// The label keeps a raw pointer to its parent, which must stay alive and in place as long as route
// may walk the chain.
RcspLabel::RcspLabel(const RcspLabelOwner* ownerIn, const RcspLabel* parentIn, std::uint32_t w)
    : owner(ownerIn), parent(parentIn), vertex(w) {
  const RcspBucketGraph& g = *owner->graph;
  const PricingCutTables& t = labels_detail::cutsOf(*owner);
  const std::uint32_t n = g.vertexCount();
  if (parent == nullptr) {
    // Root values are taken from the source whatever w is, so a root is meaningful only when w is
    // the source.
    for (const auto& r : g.resources()) resources.push_back(r->shiftedLower[g.source()]);
    labels_detail::extendCutStates(t, nullptr, nullptr, nullptr, w, cost, rankOneStates, subsetRowBits);
    visited = PricingBitset(n);
    visited.set(w);
    return;
  }
  // Cost is assigned here first because the lateness and cut steps below add to it.
  cost = parent->cost + owner->rc[parent->vertex][w];
  // With a budget, the extension that tolerates lateness is used, so that applyLateness can
  // measure the excess over the upper bound from the resulting time.
  resources = owner->maxLateness > 0 ? g.extendResourcesWithLateness(RcspLabelType::forwardFree, parent->vertex, w,
                                                                     parent->resources, owner->maxLateness)
                                     : g.extendResources(RcspLabelType::forwardFree, parent->vertex, w,
                                                         parent->resources);
  labels_detail::applyLateness(*owner, parent->lateness, w, resources, cost, lateness);
  labels_detail::extendCutStates(t, &parent->vertex, &parent->rankOneStates, &parent->subsetRowBits, w, cost,
                                 rankOneStates, subsetRowBits);
  visited = parent->visited;
  visited.set(w);
}

// Returning false before the final resource test leaves out untouched. The RcspLabel constructor
// computes the resources again and does not take them from out.
bool canExtendTo(const RcspLabel& label, std::uint32_t w, std::vector<double>& out) {
  const RcspLabelOwner& owner = *label.owner;
  const RcspBucketGraph& g = *owner.graph;
  if (label.visited.test(w)) return false;
  if (std::isinf(owner.rc[label.vertex][w]) && owner.rc[label.vertex][w] > 0) return false;
  if (g.timeResource() >= 0) {
    const double x = label.resources[static_cast<std::size_t>(g.timeResource())];
    // The budget covers the whole path: with 5 allowed and 3 already used, an extension that is 3
    // late is refused. With a budget of 0, any positive lateness is refused.
    if (g.latenessAt(label.vertex, w, x) + label.lateness > owner.maxLateness) return false;
  }
  return g.extendFeasible(label.vertex, w, label.resources, out);
}

std::vector<std::int32_t> route(const RcspLabel& label) {
  std::vector<std::int32_t> out;
  // The parent chain runs from the label back to its root, so the collected vertices are reversed
  // afterwards.
  for (const RcspLabel* l = &label; l != nullptr; l = l->parent) out.push_back(static_cast<std::int32_t>(l->vertex));
  std::reverse(out.begin(), out.end());
  return out;
}

RcspBidirLabel::RcspBidirLabel(const RcspLabelOwner* ownerIn, const RcspBidirLabel* parentIn, std::uint32_t w,
                               bool forward)
    : owner(ownerIn), vertex(w), parent(parentIn) {
  const RcspBucketGraph& g = *owner->graph;
  const PricingCutTables& t = labels_detail::cutsOf(*owner);
  const std::uint32_t n = g.vertexCount();
  if (parent == nullptr) {
    // Symmetric mode overrides the forward flag. The type chosen here also selects the resource
    // test in canJoin, where forwardHalf against backward is compared differently from the other
    // pairs.
    if (owner->symmetric)
      type = RcspLabelType::forwardSymmetric;
    else if (!forward)
      type = RcspLabelType::backward;
    else
      type = owner->maxLateness > 0 ? RcspLabelType::forwardFree : RcspLabelType::forwardHalf;
    resources = g.extendResources(type, w, w, {});
    labels_detail::extendCutStates(t, nullptr, nullptr, nullptr, w, cost, rankOneStates, subsetRowBits);
    ngMemory = PricingBitset(n);
    ngMemory.set(w);
    return;
  }
  // The type is inherited, so the forward argument matters for a root only.
  type = parent->type;
  // A backward path grows towards the source, so its new arc leaves w and enters the parent's
  // vertex.
  const double arc = type == RcspLabelType::backward ? owner->rc[w][parent->vertex]
                                                     : owner->rc[parent->vertex][w];
  cost = parent->cost + arc;
  resources = owner->maxLateness > 0
                  ? g.extendResourcesWithLateness(type, parent->vertex, w, parent->resources, owner->maxLateness)
                  : g.extendResources(type, parent->vertex, w, parent->resources);
  labels_detail::applyLateness(*owner, parent->lateness, w, resources, cost, lateness);
  labels_detail::extendCutStates(t, &parent->vertex, &parent->rankOneStates, &parent->subsetRowBits, w, cost,
                                 rankOneStates, subsetRowBits);
  // Without neighbourhoods a label remembers only its own vertex.
  ngMemory = owner->ngNeighbourhoods != nullptr ? (*owner->ngNeighbourhoods)[w] : PricingBitset(n);
  // Vertices outside w's neighbourhood are forgotten and may be visited again. From memory 3 and
  // 5, with a neighbourhood of 7 that holds 5 but not 3, the new memory is 5 and 7. Adding w last
  // keeps it remembered even if its own neighbourhood omits it.
  ngMemory.andWith(parent->ngMemory);
  ngMemory.set(w);
}

bool RcspBidirLabel::dominates(const RcspBidirLabel& other, bool forward) const {
  if (lateness > other.lateness) return false;
  // A smaller memory forbids fewer vertices, so whatever other may still visit is open to this
  // label as well.
  if (!ngMemory.subsetOf(other.ngMemory)) return false;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Lower values are better going forward and higher values going backward, so the flag must
    // match the direction of both labels.
    if (forward ? resources[i] > other.resources[i] : resources[i] < other.resources[i]) return false;
  }
  const PricingCutTables& t = labels_detail::cutsOf(*owner);
  // From here x is this label's cost plus the penalties it might pay and other might not. At cost
  // 10 against 14, extra penalties of 3 and 2 reach 15 and dominance fails. Stopping early is
  // valid because penalties are never negative.
  double x = cost;
  const auto& list = labels_detail::rankOneListOf(t, vertex);
  for (std::size_t i = 0; i < rankOneStates.size(); ++i) {
    // A smaller state in other reaches the denominator later: this may pay
    // the penalty once more than other on any common completion.
    if (other.rankOneStates[i] < rankOneStates[i]) {
      x += t.rankOnePenalties[static_cast<std::size_t>(list[i].first)];
      if (x > other.cost) return false;
    }
  }
  if (vertex < t.subsetRowMemoryLists.size()) {
    for (const std::uint32_t s : t.subsetRowMemoryLists[vertex]) {
      // Only a bit set here and clear in other counts against this label. The opposite case earns
      // no credit, which keeps the test conservative.
      if (subsetRowBits.test(s) && !other.subsetRowBits.test(s)) {
        x += t.subsetRowPenalties[s];
        if (x > other.cost) return false;
      }
    }
  }
  // Ties count, so two identical labels dominate each other; a caller that discards dominated
  // labels must not drop both.
  return x <= other.cost;
}

bool RcspBidirLabel::isDominatedBy(const RcspBidirLabel& other, bool forward) const {
  // A cheap rejection before the memory and resource comparisons: dominates only adds to the cost
  // of other, so a dearer label can never pass.
  if (other.cost > cost || other.lateness > lateness) return false;
  return other.dominates(*this, forward);
}

bool canJoin(const RcspBidirLabel& f, const RcspBidirLabel& b) {
  const RcspLabelOwner& owner = *f.owner;
  const RcspBucketGraph& g = *owner.graph;
  if (f.vertex == b.vertex) return false;
  const double arc = owner.rc[f.vertex][b.vertex];
  if (std::isinf(arc) && arc > 0) return false;
  if (f.type == RcspLabelType::forwardHalf && b.type == RcspLabelType::backward) {
    // The backward value acts as the limit the forward path must still meet after the joining arc.
    // With 40 forward and 55 backward, an arc use of 10 fits the gap of 15 and 20 does not.
    for (std::uint32_t i = 0; i < g.resourceCount(); ++i)
      if (g.resource(i).arcUse(f.vertex, b.vertex) > b.resources[i] - f.resources[i]) return false;
  } else {
    for (std::uint32_t i = 0; i < g.resourceCount(); ++i) {
      const RcspResource& r = g.resource(i);
      // For the other type pairs both sides hold amounts used from their own end, so they add up:
      // 30, 25 and an arc use of 10 give 65, which must lie within the sink's bounds.
      const double c = f.resources[i] + b.resources[i] + r.arcUse(f.vertex, b.vertex);
      if (c < r.shiftedLower[g.sink()] || c > r.upper[g.sink()]) return false;
    }
  }
  // A vertex remembered on both sides would be visited twice by the joined route.
  if (f.ngMemory.intersects(b.ngMemory)) return false;
  // Pricing the join comes last because it walks the cut lists. An equal cost does not count as an
  // improvement.
  return joinedCost(f, &b) < owner.bestCost;
}

double joinedCost(const RcspBidirLabel& f, const RcspBidirLabel* b) {
  if (b == nullptr) return f.cost;
  const RcspLabelOwner& owner = *f.owner;
  const PricingCutTables& t = labels_detail::cutsOf(owner);
  // Lateness and penalties paid within each half are already in the two costs; what remains is the
  // joining arc and the cuts completed across it.
  double cost = f.cost + b->cost + owner.rc[f.vertex][b->vertex];
  const auto& fList = labels_detail::rankOneListOf(t, f.vertex);
  const auto& bList = labels_detail::rankOneListOf(t, b->vertex);
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const std::int32_t c = fList[i].first;
    const VrpColgenRankOneCut& cut = *t.rankOneCuts[static_cast<std::size_t>(c)];
    // A cut carries over the join only if both end vertices are in its memory. The list of f
    // covers its own side, so just b's vertex is tested.
    if (!cut.memory.test(b->vertex)) continue;
    const std::int32_t bState = labels_detail::stateAtCursor(bList, b->rankOneStates, cursor, c);
    // Neither half has paid for its leftover state, but together they may reach the denominator:
    // with denominator 3, states 2 and 1 pay one penalty, 1 and 1 pay none.
    if (bState >= 0 && f.rankOneStates[i] + bState >= cut.denominator())
      cost += t.rankOnePenalties[static_cast<std::size_t>(c)];
  }
  const std::size_t words = std::min(f.subsetRowBits.words.size(), b->subsetRowBits.words.size());
  for (std::size_t w = 0; w < words; ++w) {
    // A bit set in both halves means one unpaired member visit on each side, which together make a
    // pair. Each pass takes the lowest common bit and clears it; bit 4 of word 1 is cut 36.
    for (std::uint32_t both = f.subsetRowBits.words[w] & b->subsetRowBits.words[w]; both != 0; both &= both - 1)
      cost += t.subsetRowPenalties[w * 32 + static_cast<std::size_t>(__builtin_ctz(both))];
  }
  return cost;
}

std::vector<std::int32_t> joinedRoute(const RcspBidirLabel& f, const RcspBidirLabel& b) {
  std::vector<std::int32_t> out;
  for (const RcspBidirLabel* l = &f; l != nullptr; l = l->parent) out.push_back(static_cast<std::int32_t>(l->vertex));
  std::reverse(out.begin(), out.end());
  // The chain of b already runs from the joining vertex to its root, so unlike f it is appended
  // without reversal.
  for (const RcspBidirLabel* l = &b; l != nullptr; l = l->parent) out.push_back(static_cast<std::int32_t>(l->vertex));
  return out;
}

}  // namespace vorlan
