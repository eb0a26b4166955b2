#include "localsearch/moves/routing/KOptMoves.h"

#include <algorithm>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace kopt_moves {

constexpr KOptBreakpoint kDepot{};
constexpr std::int64_t kNoItem = -2;
constexpr std::uint32_t kNoRouteList = ~0u;

bool coin(RandomGenerator& random) { return (random.next() >> 31) != 0; }

// Up to `count` distinct values of [0, n) in random order.
void sampleDistinct(RandomGenerator& random, std::uint32_t n, std::uint32_t count, std::vector<std::uint32_t>& out) {
  out.clear();
  count = std::min(count, n);
  if (count == 0) return;
  if (2ull * count >= n) {
    // Dense: a partial shuffle of all values.
    out.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = i;
    for (std::uint32_t i = 0; i < count; ++i) std::swap(out[i], out[i + random.below(n - i)]);
    out.resize(count);
    return;
  }
  // Sparse: rejection of repeats (count is small against n).
  while (out.size() < count) {
    const std::uint32_t v = random.below(n);
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
}

}  // namespace kopt_moves

using kopt_moves::kDepot;
using kopt_moves::kNoItem;
using kopt_moves::kNoRouteList;

MoveKOpt::MoveKOpt(std::string name, int statisticsValue, std::int32_t targetingPercent, std::uint32_t k,
                   std::int32_t enumerationBudget, std::int32_t neighborhoodLimit, std::int32_t plain,
                   std::int32_t sameListNeighbors, ListMoveStructure& structure)
    : Move(statisticsValue, &structure.dag(), &structure.context().random(), true),
      targetingPercent_(targetingPercent),
      k_(k),
      enumerationBudget_(enumerationBudget),
      neighborhoodLimit_(neighborhoodLimit),
      plain_(plain),
      sameListNeighbors_(sameListNeighbors),
      structure_(&structure),
      picker_(&structure.context().picker()) {
  name_ = std::move(name);
  breakpoints_.resize(2 * std::size_t{k_} + 4);
  samples_.resize(2 * std::size_t{k_} + 4);
  routes_.reserve(k_ + 2);
  removed_.reserve(k_ + 2);
  recordOfPosition_.assign(structure.fixedFields().nbCollections(), -1);
  workSet_.resize(structure.routing().valueBound());
  stamps_.assign(structure.routing().valueBound() + 1, 0);
}

// --- Helpers

std::int32_t MoveKOpt::recordOf(NodeIndex list) {
  const std::uint32_t position = structure_->fixedFields().positionOf(list);
  std::int32_t& slot = recordOfPosition_[position];
  if (slot >= 0) return slot;
  KOptRoute route;
  route.list = list;
  route.node = &static_cast<const NodeListVar&>(dag().handler(list));
  route.count = route.node->tentativeLength();
  slot = static_cast<std::int32_t>(routes_.size());
  routes_.push_back(route);
  return slot;
}

std::int64_t MoveKOpt::listOfItem(std::int64_t item, std::int64_t& position) const {
  if (item < 0 || item >= itemCount_) return -1;
  if (singleList_ != kNoRouteList) {
    const auto& node = static_cast<const NodeListVar&>(dag().handler(singleList_));
    position = node.tentativePositionOf(item);
    return position >= 0 ? static_cast<std::int64_t>(singleList_) : -1;
  }
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (ownersExact_) {
    // The committed owner is the first member holding the item; when it is
    // a list it is the list the scan below would find.
    const std::int32_t owner = family_->ownerOf(static_cast<std::uint32_t>(item));
    if (owner < 0) return -1;
    const NodeIndex list = familyLists_[static_cast<std::size_t>(owner)];
    if (fields.isList(list)) {
      position = static_cast<const NodeListVar&>(dag().handler(list)).tentativePositionOf(item);
      if (position >= 0) return list;
    }
  }
  for (NodeIndex list : familyLists_) {
    if (!fields.isList(list)) continue;
    const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
    position = node.tentativePositionOf(item);
    if (position >= 0) return list;
  }
  return -1;
}

std::int64_t MoveKOpt::itemAt(const KOptBreakpoint& b) const {
  if (b.isDepot()) return kRouteEnd;
  return static_cast<std::int64_t>(routes_[static_cast<std::size_t>(b.route)].node->tentativeElementAt(b.position));
}

double MoveKOpt::dist(std::int64_t from, std::int64_t to) const { return reader_(from, to); }

bool MoveKOpt::isRemoved(std::int32_t route, std::int32_t key) const {
  for (const RemovedArc& r : removed_) {
    if (r.route == route && r.key == key) return true;
  }
  return false;
}

void MoveKOpt::pulseIfDue() {
  const std::uint64_t w = work();
  if (w > lastPulseWork_ + 99) {
    lastPulseWork_ = w;
    if (pulsar_ != nullptr) pulsar_->pulse();
  }
}

void MoveKOpt::countArc() {
  ++arcsTried_;
  pulseIfDue();
}

void MoveKOpt::countPacked(std::uint32_t items) {
  itemsPacked_ += items;
  pulseIfDue();
}

// --- Application

bool MoveKOpt::apply(HeuristicPulsar* pulsar) {
  if (!search(pulsar)) return false;
  writeAccepted();
  return true;
}

bool MoveKOpt::search(HeuristicPulsar* pulsar) {
  pendingWrite_ = false;
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  pulsar_ = pulsar;

  picker.reset();
  picker.targeted = targetingPercent_ > 0 && rng.below(100) < static_cast<std::uint32_t>(targetingPercent_);
  bool chosen = false;
  if (!dag().isFeasible() && kopt_moves::coin(rng)) {
    chosen = picker.pickForSlot(picker.currentListSlot());
  } else {
    chosen = picker.hasCandidateInGroup();
  }
  if (!chosen || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.front();
  if (!fields.isList(list)) return false;

  // Forget the route records of the previous application.
  for (const KOptRoute& r : routes_) recordOfPosition_[fields.positionOf(r.list)] = -1;
  routes_.clear();
  removed_.clear();
  familyLists_.clear();
  singleList_ = kNoRouteList;
  collection_ = kNoRouteList;
  family_ = nullptr;
  ownersExact_ = false;
  valuesUnshared_ = false;

  const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
  itemCount_ = static_cast<std::int32_t>(fields.valueCount(list));
  if (fields.isUnlinkedDecision(list)) {
    singleList_ = list;
    valuesUnshared_ = true;  // one list holds each item once
    if (node.tentativeLength() < k_) return false;
  } else {
    const std::int64_t family = picker.pickLinkingFamily(list);
    if (family < 0) return false;
    collection_ = static_cast<std::uint32_t>(family);
    const auto members = fields.kernel().childrenOf(collection_);
    familyLists_.assign(members.begin(), members.end());
    // With no edit pending the tentative lists are the committed ones, so
    // the family's committed owners tell which list holds an item, and a
    // family without over-covered values has no item in two lists.
    family_ = dynamic_cast<const NodeCollectionFamily*>(&dag().handler(collection_));
    ownersExact_ = family_ != nullptr && dag().commitEngine().modifiedDecisions().empty() &&
                   family_->nbMembers() == familyLists_.size();
    valuesUnshared_ = ownersExact_ && family_->committedOverCovered() == 0;
  }

  distance_ = structure_->routing().distances().pickElementForList(rng, list);
  if (distance_ == nullptr) return false;
  reader_ = DistanceReader(*distance_, dag());
  candidates_ = distance_->candidateLists();
  if (candidates_ == nullptr) return false;
  hasDepot_ = singleList_ == kNoRouteList || distance_->hasRouteEndTerms();
  const std::uint32_t n = node.tentativeLength();
  if (!hasDepot_ && n == 0) return false;

  const std::uint32_t first = rng.below(n + (hasDepot_ ? 1 : 0));
  if (first == n) {
    breakpoints_[0] = kDepot;
  } else {
    breakpoints_[0] = KOptBreakpoint{recordOf(list), static_cast<std::int32_t>(first)};
  }

  found_ = false;
  stop_ = false;
  arcsTried_ = 0;
  itemsEvaluated_ = 0;
  itemsPacked_ = 0;
  lastPulseWork_ = 0;
  const bool success = removeAt(1, 0.0);
  if (!success || !found_ || routeStarts_.size() < 2) return false;

  lastPath_.clear();
  const std::size_t pathLength = 2 * std::size_t{k_} + (bridgedUsed_ ? 4 : 0);
  for (std::size_t i = 0; i < pathLength; ++i) lastPath_.push_back(itemAt(breakpoints_[i]));
  lastGain_ = acceptedGain_;
  pendingWrite_ = true;
  return true;
}

void MoveKOpt::writeAccepted() {
  if (!pendingWrite_) return;
  pendingWrite_ = false;
  writeBack();
}

void MoveKOpt::acceptedRoutes(std::vector<NodeIndex>& emptied,
                              std::vector<std::pair<NodeIndex, std::vector<std::uint32_t>>>& routes) const {
  emptied.clear();
  routes.clear();
  if (!pendingWrite_) return;
  for (std::int32_t t : touched_) {
    const NodeIndex list = routes_[static_cast<std::size_t>(t)].list;
    if (std::find(newRouteLists_.begin(), newRouteLists_.end(), list) == newRouteLists_.end()) emptied.push_back(list);
  }
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    std::vector<std::uint32_t> items;
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
      const std::int32_t dir = seg.forward() ? 1 : -1;
      for (std::int32_t p = seg.first.position;; p += dir) {
        items.push_back(static_cast<std::uint32_t>(r.node->tentativeElementAt(p)));
        if (p == seg.second.position) break;
      }
    }
    routes.emplace_back(newRouteLists_[j], std::move(items));
  }
}

// --- Search

bool MoveKOpt::removeAt(std::uint32_t depth, double gain) {
  if (budgetSpent()) return false;
  const KOptBreakpoint from = breakpoints_[depth - 1];
  if (from.isDepot()) {
    const bool startFirst = kopt_moves::coin(random());
    if (removeFromDepot(depth, gain, startFirst)) return true;
    if (stop_) return false;
    if (removeFromDepot(depth, gain, !startFirst)) return true;
    if (stop_ || budgetSpent()) return false;
    // No route gives an arc at the depot: an empty route is assumed.
    breakpoints_[depth] = kDepot;
    return afterRemoval(depth, gain);
  }
  const std::int32_t n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(from.route)].count);
  const std::int32_t p = from.position;
  const bool successorFirst = kopt_moves::coin(random());
  for (int side = 0; side < 2; ++side) {
    const bool successor = (side == 0) == successorFirst;
    std::int32_t key;
    if (successor) {
      if (p + 1 >= n && !hasDepot_ && n < 2) continue;
      key = p;  // towards p + 1, the end depot or, cyclic, the first item
    } else {
      if (p == 0 && !hasDepot_) {
        if (n < 2) continue;
        key = n - 1;  // the closing arc of the tour
      } else {
        key = p - 1;  // from p - 1, or the start depot
      }
    }
    if (tryRemoval(depth, gain, from.route, key)) return true;
    if (stop_) return false;
  }
  return false;
}

bool MoveKOpt::tryRemoval(std::uint32_t depth, double gain, std::int32_t route, std::int32_t key) {
  if (isRemoved(route, key)) return false;
  const std::int32_t n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(route)].count);
  const KOptBreakpoint low = key < 0 ? kDepot : KOptBreakpoint{route, key};
  const KOptBreakpoint high = key + 1 < n ? KOptBreakpoint{route, key + 1}
                              : hasDepot_ ? kDepot
                                          : KOptBreakpoint{route, 0};
  const KOptBreakpoint from = breakpoints_[depth - 1];
  breakpoints_[depth] = from == low ? high : low;
  // The removed arc's length in route order.
  const double length = dist(low, high);
  removed_.push_back(RemovedArc{route, key});
  const bool success = afterRemoval(depth, gain + length);
  removed_.pop_back();
  return success;
}

bool MoveKOpt::removeFromDepot(std::uint32_t depth, double gain, bool startSide) {
  const auto tryList = [&](NodeIndex list) {
    const std::int32_t r = recordOf(list);
    const std::int32_t n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(r)].count);
    if (n == 0) return false;
    return tryRemoval(depth, gain, r, startSide ? -1 : n - 1);
  };
  if (singleList_ != kNoRouteList) {
    const auto& node = static_cast<const NodeListVar&>(dag().handler(singleList_));
    if (node.tentativeLength() == 0) return false;
    return tryList(singleList_);
  }
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  std::vector<std::uint32_t>& sample = samples_[depth];
  kopt_moves::sampleDistinct(random(), static_cast<std::uint32_t>(familyLists_.size()),
                             static_cast<std::uint32_t>(std::max(0, neighborhoodLimit_)), sample);
  for (std::uint32_t s : sample) {
    if (budgetSpent()) return false;
    const NodeIndex list = familyLists_[s];
    if (!fields.isList(list)) continue;
    if (static_cast<const NodeListVar&>(dag().handler(list)).tentativeLength() == 0) continue;
    if (tryList(list)) return true;
    if (stop_) return false;
  }
  return false;
}

bool MoveKOpt::afterRemoval(std::uint32_t depth, double gain) {
  if (depth == 2 * k_ - 1) return closeAt(gain);
  return addAt(depth + 1, gain);
}

bool MoveKOpt::addAt(std::uint32_t depth, double gain) {
  if (budgetSpent()) return false;
  const KOptBreakpoint from = breakpoints_[depth - 1];
  if (from.isDepot()) return sampleAndTry(depth, gain, kNoItem);
  const std::int64_t t = itemAt(from);
  const NodeIndex ownList = routes_[static_cast<std::size_t>(from.route)].list;
  NeighborCursor cursor = kopt_moves::coin(random())
                              ? candidates_->randomCursor(random(), static_cast<std::uint64_t>(t), CandidateLists::kBoth)
                              : candidates_->randomInCursor(random(), static_cast<std::uint64_t>(t),
                                                            CandidateLists::kBoth);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    if (budgetSpent()) return false;
    const auto item = static_cast<std::int64_t>(cursor.current().item);
    if (item == t) continue;
    if (sameListNeighbors_ != 0) {
      std::int64_t position = -1;
      if (listOfItem(item, position) != static_cast<std::int64_t>(ownList)) continue;
    }
    if (tryItem(depth, gain, item)) return true;
    if (stop_) return false;
  }
  if (sameListNeighbors_ != 0) return false;
  return sampleAndTry(depth, gain, t);
}

bool MoveKOpt::sampleAndTry(std::uint32_t depth, double gain, std::int64_t excluded) {
  std::vector<std::uint32_t>& sample = samples_[depth];
  kopt_moves::sampleDistinct(random(), static_cast<std::uint32_t>(itemCount_),
                             static_cast<std::uint32_t>(std::max(0, neighborhoodLimit_)), sample);
  for (std::uint32_t v : sample) {
    if (budgetSpent()) return false;
    if (static_cast<std::int64_t>(v) == excluded) continue;
    if (tryItem(depth, gain, v)) return true;
    if (stop_) return false;
  }
  const KOptBreakpoint from = breakpoints_[depth - 1];
  if (from.isDepot() || !hasDepot_ || budgetSpent()) return false;
  // The arc from the item to the depot; the next arc is removed at the depot.
  const double g = gain - dist(itemAt(from), kRouteEnd);
  if (!(g >= 0)) return false;  // a NaN gain (an infinite arc replaced by another) is no gain
  breakpoints_[depth] = kDepot;
  return removeAt(depth + 1, g);
}

bool MoveKOpt::tryItem(std::uint32_t depth, double gain, std::int64_t item) {
  countArc();
  std::int64_t position = -1;
  const std::int64_t list = listOfItem(item, position);
  if (list < 0) return false;
  const std::int32_t r = recordOf(static_cast<NodeIndex>(list));
  const auto p = static_cast<std::int32_t>(position);
  const KOptBreakpoint from = breakpoints_[depth - 1];
  if (!from.isDepot() && from.route == r) {
    const std::int32_t d = p - from.position;
    if (d == 0 || d == 1 || d == -1) return false;  // the item itself or an existing arc
    const std::int32_t n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(r)].count);
    if (!hasDepot_ && (d == n - 1 || d == 1 - n)) return false;  // first and last of a tour
  }
  const KOptBreakpoint to{r, p};
  const double g = gain - dist(from, to);
  if (!(g >= 0)) return false;
  breakpoints_[depth] = to;
  return removeAt(depth + 1, g);
}

bool MoveKOpt::closeAt(double gain) {
  if (budgetSpent() || !(gain >= 0)) return false;
  const KOptBreakpoint& b0 = breakpoints_[0];
  const KOptBreakpoint& last = breakpoints_[2 * k_ - 1];
  if (!b0.isDepot() && b0 == last) return false;  // no arc from an item to itself
  const double g = gain - dist(b0, last);
  if (!(g >= 0)) return false;
  return reconnect(g);
}

// --- Reconnection

void MoveKOpt::buildArcs(std::uint32_t nbPathArcs) {
  const std::uint32_t last = 2 * nbPathArcs - 1;
  touched_.clear();
  for (std::uint32_t i = 0; i <= last; ++i) {
    const KOptBreakpoint& b = breakpoints_[i];
    if (!b.isDepot() && std::find(touched_.begin(), touched_.end(), b.route) == touched_.end()) {
      touched_.push_back(b.route);
    }
  }
  std::sort(touched_.begin(), touched_.end());  // records are numbered in creation order

  arcs_.clear();
  const auto addArc = [this](const KOptBreakpoint& a, const KOptBreakpoint& b) {
    arcs_.push_back(KOptArc{a, b, dist(a, b), false});
  };
  for (std::int32_t r : touched_) {
    const auto n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(r)].count);
    if (hasDepot_) {
      // The depot arcs that survive, in route order.
      if (!isRemoved(r, -1)) addArc(kDepot, KOptBreakpoint{r, 0});
      if (!isRemoved(r, n - 1)) addArc(KOptBreakpoint{r, n - 1}, kDepot);
    } else if (!isRemoved(r, n - 1)) {
      // The closing arc of the tour, when it survives.
      addArc(KOptBreakpoint{r, n - 1}, KOptBreakpoint{r, 0});
    }
  }
  // The added arcs, then the closing arc, with the lengths the gain counted.
  for (std::uint32_t i = 2; i + 1 <= 2 * k_ - 1; i += 2) addArc(breakpoints_[i - 1], breakpoints_[i]);
  addArc(breakpoints_[0], breakpoints_[2 * k_ - 1]);
  if (nbPathArcs > k_) {
    const std::uint32_t b = 2 * k_;
    addArc(breakpoints_[b + 1], breakpoints_[b + 2]);
    addArc(breakpoints_[b + 3], breakpoints_[b]);
  }
}

// The free arc to take at `end`: the first incident one that leads to the
// depot, to a one-item route, to a first item or to an item whose arc to the
// next position survives; else the last incident one. -1 when none.
std::int32_t MoveKOpt::takeArcAt(const KOptBreakpoint& end) {
  std::int32_t lastFound = -1;
  for (std::size_t i = 0; i < arcs_.size(); ++i) {
    KOptArc& arc = arcs_[i];
    if (arc.taken) continue;
    const KOptBreakpoint* other = nullptr;
    if (arc.a == end) {
      other = &arc.b;
    } else if (arc.b == end) {
      other = &arc.a;
    } else {
      continue;
    }
    lastFound = static_cast<std::int32_t>(i);
    bool preferred = other->isDepot() || other->position == 0;
    if (!preferred) {
      const auto n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(other->route)].count);
      preferred = n == 1 || (other->position != n - 1 && !isRemoved(other->route, other->position));
    }
    if (preferred) break;
  }
  if (lastFound >= 0) {
    KOptArc& arc = arcs_[static_cast<std::size_t>(lastFound)];
    arc.taken = true;
    arc.reversed = !(arc.a == end);
  }
  return lastFound;
}

KOptSegment MoveKOpt::segmentFrom(const KOptBreakpoint& entry) const {
  const std::int32_t r = entry.route;
  const std::int32_t h = entry.position;
  const auto n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(r)].count);
  const bool forward = n == 1 || h == 0 || (h != n - 1 && !isRemoved(r, h));
  std::int32_t end = forward ? n - 1 : 0;
  for (const RemovedArc& a : removed_) {
    if (a.route != r) continue;
    if (forward) {
      if (a.key >= h) end = std::min(end, a.key);
    } else if (a.key + 1 <= h) {
      end = std::max(end, a.key + 1);
    }
  }
  return KOptSegment{entry, KOptBreakpoint{r, end}};
}

// Walks segments from `entry` into `out`: after each segment the free arc at
// its end leads to the next entry. A path stops at the depot, a tour
// (`cyclicStart`) when it is back at its first entry; running out of free
// arcs before that, or a tour meeting the depot, marks the walk broken.
void MoveKOpt::walkFrom(KOptBreakpoint entry, std::vector<KOptSegment>& out, bool cyclicStart) {
  const KOptBreakpoint start = entry;
  const std::size_t bound = arcs_.size() + 2;
  for (std::size_t steps = 0;; ++steps) {
    if (steps > bound) {
      walkBroken_ = true;
      return;
    }
    const KOptSegment segment = segmentFrom(entry);
    out.push_back(segment);
    const std::int32_t a = takeArcAt(segment.second);
    if (a < 0) {
      // A path must end at the depot and a tour at its start.
      walkBroken_ = true;
      return;
    }
    const KOptArc& arc = arcs_[static_cast<std::size_t>(a)];
    const KOptBreakpoint next = arc.a == segment.second ? arc.b : arc.a;
    if (next.isDepot()) {
      if (cyclicStart) walkBroken_ = true;
      return;
    }
    if (cyclicStart && next == start) return;
    entry = next;
  }
}

void MoveKOpt::walk() {
  segments_.clear();
  routeStarts_.assign(1, 0);
  walkBroken_ = false;
  if (!hasDepot_) {
    // A tour: from the first item of the single route back to it.
    walkFrom(KOptBreakpoint{recordOf(singleList_), 0}, segments_, true);
    routeStarts_.push_back(static_cast<std::uint32_t>(segments_.size()));
    return;
  }
  for (;;) {
    const std::int32_t a = takeArcAt(kDepot);
    if (a < 0) return;
    const KOptArc& arc = arcs_[static_cast<std::size_t>(a)];
    const KOptBreakpoint entry = arc.a.isDepot() ? arc.b : arc.a;
    if (entry.isDepot()) continue;  // from the depot straight back: no route
    walkFrom(entry, segments_, false);
    if (walkBroken_) return;
    routeStarts_.push_back(static_cast<std::uint32_t>(segments_.size()));
  }
}

// The cycle of the first free arc, into subTour_; false when the arcs do not
// close into one cycle.
bool MoveKOpt::walkSubTour() {
  subTour_.clear();
  std::size_t f = 0;
  while (f < arcs_.size() && arcs_[f].taken) ++f;
  if (f == arcs_.size()) return false;
  KOptArc& first = arcs_[f];
  first.taken = true;
  if (first.a.isDepot() || first.b.isDepot()) return false;
  const KOptBreakpoint entry = first.b;
  const KOptBreakpoint closing = first.a;
  const std::size_t bound = arcs_.size() + 2;
  KOptBreakpoint at = entry;
  for (std::size_t steps = 0; steps <= bound; ++steps) {
    const KOptSegment segment = segmentFrom(at);
    subTour_.push_back(segment);
    if (segment.second == closing) {
      // Closed, unless the closing point still has a free arc.
      for (const KOptArc& arc : arcs_) {
        if (!arc.taken && (arc.a == closing || arc.b == closing)) return false;
      }
      return true;
    }
    const std::int32_t a = takeArcAt(segment.second);
    if (a < 0) return false;
    const KOptArc& arc = arcs_[static_cast<std::size_t>(a)];
    at = arc.a == segment.second ? arc.b : arc.a;
    if (at.isDepot()) return false;
  }
  return false;
}

bool MoveKOpt::reconnect(double gain) {
  buildArcs(k_);
  bridgedUsed_ = false;
  walk();
  if (walkBroken_) return false;
  const bool freeLeft = std::any_of(arcs_.begin(), arcs_.end(), [](const KOptArc& a) { return !a.taken; });
  if (freeLeft) {
    if (!walkSubTour()) return false;
    if (std::any_of(arcs_.begin(), arcs_.end(), [](const KOptArc& a) { return !a.taken; })) return false;
    if (plain_ != 0) return false;
    bridged_ = &subTour_;
    return bridgeStep(gain);
  }
  if (plain_ == 0 && hasDepot_) {
    const std::uint32_t nbRoutes = static_cast<std::uint32_t>(routeStarts_.size()) - 1;
    if (nbRoutes < 2) return false;
    const std::uint32_t j = random().below(nbRoutes);
    chosenRoute_.assign(segments_.begin() + routeStarts_[j], segments_.begin() + routeStarts_[j + 1]);
    if (chosenRoute_.empty()) return false;
    bridged_ = &chosenRoute_;
    return bridgeStep(gain);
  }
  if (!assignLists() || !changesSomething()) return false;
  return evaluate(gain);
}

// Cuts one arc inside the bridged segments and splices the opened piece into
// another route (or opens it into a route of its own).
bool MoveKOpt::bridgeStep(double gain) {
  const std::vector<KOptSegment>& s = *bridged_;
  std::uint32_t m = 0;
  for (const KOptSegment& seg : s) m += seg.length() - 1;
  if (m == 0) return false;
  const std::uint32_t limit = static_cast<std::uint32_t>(std::max(0, neighborhoodLimit_));
  const std::uint64_t wanted = std::uint64_t{random().below(20) + 1} * limit;
  const auto c = static_cast<std::uint32_t>(std::min<std::uint64_t>(m, wanted));
  std::vector<std::uint32_t>& sample = bridgeSample_;
  kopt_moves::sampleDistinct(random(), m, c, sample);
  // The sampled arcs: (segment index, step inside it) and length in route order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& where = bridgeArcs_;
  std::vector<double>& lengths = bridgeLengths_;
  where.clear();
  lengths.clear();
  for (std::uint32_t number : sample) {
    if (budgetSpent()) return false;
    std::uint32_t si = 0;
    while (number >= s[si].length() - 1) {
      number -= s[si].length() - 1;
      ++si;
    }
    const KOptSegment& seg = s[si];
    const std::int32_t dir = seg.forward() ? 1 : -1;
    const KOptBreakpoint u{seg.route(), seg.first.position + dir * static_cast<std::int32_t>(number)};
    const KOptBreakpoint v{seg.route(), u.position + dir};
    where.emplace_back(si, number);
    lengths.push_back(dir > 0 ? dist(u, v) : dist(v, u));
  }
  const auto tries = static_cast<std::uint32_t>(std::min<std::size_t>(where.size(), limit));
  std::vector<std::uint32_t>& order = bridgeOrder_;
  kopt_moves::sampleDistinct(random(), static_cast<std::uint32_t>(where.size()), tries, order);
  const std::uint32_t b = 2 * k_;
  for (std::uint32_t o : order) {
    if (budgetSpent()) return false;
    const KOptSegment& seg = s[where[o].first];
    const std::int32_t dir = seg.forward() ? 1 : -1;
    const KOptBreakpoint u{seg.route(), seg.first.position + dir * static_cast<std::int32_t>(where[o].second)};
    const KOptBreakpoint v{seg.route(), u.position + dir};
    breakpoints_[b] = v;
    breakpoints_[b + 1] = u;
    removed_.push_back(RemovedArc{u.route, std::min(u.position, v.position)});
    const bool success = bridgeFrom(gain + lengths[o]);
    removed_.pop_back();
    if (success) return true;
    if (stop_) return false;
  }
  return false;
}

bool MoveKOpt::bridgeFrom(double gain) {
  const std::uint32_t b = 2 * k_;
  const KOptBreakpoint u = breakpoints_[b + 1];
  const std::int64_t uItem = itemAt(u);
  const NodeIndex ownList = routes_[static_cast<std::size_t>(u.route)].list;
  const std::vector<KOptSegment>& s = *bridged_;
  NeighborCursor cursor =
      kopt_moves::coin(random())
          ? candidates_->randomCursor(random(), static_cast<std::uint64_t>(uItem), CandidateLists::kBoth)
          : candidates_->randomInCursor(random(), static_cast<std::uint64_t>(uItem), CandidateLists::kBoth);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    if (budgetSpent()) return false;
    const auto w = static_cast<std::int64_t>(cursor.current().item);
    if (w == uItem) continue;
    std::int64_t position = -1;
    const std::int64_t list = listOfItem(w, position);
    if (sameListNeighbors_ != 0 && list != static_cast<std::int64_t>(ownList)) continue;
    countArc();
    if (list < 0) continue;
    const std::int32_t r = recordOf(static_cast<NodeIndex>(list));
    const auto p = static_cast<std::int32_t>(position);
    const bool inside = std::any_of(s.begin(), s.end(), [&](const KOptSegment& seg) {
      return seg.route() == r && std::min(seg.first.position, seg.second.position) <= p &&
             p <= std::max(seg.first.position, seg.second.position);
    });
    if (inside) continue;
    breakpoints_[b + 2] = KOptBreakpoint{r, p};
    const double g = gain - dist(uItem, w);
    if (g < 0) continue;
    if (bridgeRemoveAtW(g, true)) return true;
    if (stop_) return false;
    if (bridgeRemoveAtW(g, false)) return true;
    if (stop_) return false;
  }
  if (!hasDepot_ || budgetSpent()) return false;
  // Open the piece into a route of its own.
  breakpoints_[b + 2] = kDepot;
  breakpoints_[b + 3] = kDepot;
  const double g = gain - dist(uItem, kRouteEnd);
  if (!(g >= 0)) return false;
  return bridgeClose(g);
}

bool MoveKOpt::bridgeRemoveAtW(double gain, bool towardsPredecessor) {
  const std::uint32_t b = 2 * k_;
  const KOptBreakpoint w = breakpoints_[b + 2];
  const auto n = static_cast<std::int32_t>(routes_[static_cast<std::size_t>(w.route)].count);
  std::int32_t key;
  if (towardsPredecessor) {
    if (w.position == 0 && !hasDepot_) {
      if (n < 2) return false;
      key = n - 1;
    } else {
      key = w.position - 1;
    }
  } else {
    if (w.position + 1 >= n && !hasDepot_ && n < 2) return false;
    key = w.position;
  }
  if (isRemoved(w.route, key)) return false;
  const KOptBreakpoint low = key < 0 ? kDepot : KOptBreakpoint{w.route, key};
  const KOptBreakpoint high = key + 1 < n ? KOptBreakpoint{w.route, key + 1}
                              : hasDepot_ ? kDepot
                                          : KOptBreakpoint{w.route, 0};
  breakpoints_[b + 3] = w == low ? high : low;
  removed_.push_back(RemovedArc{w.route, key});
  const bool success = bridgeClose(gain + dist(low, high));
  removed_.pop_back();
  return success;
}

bool MoveKOpt::bridgeClose(double gain) {
  if (budgetSpent()) return false;
  const std::uint32_t b = 2 * k_;
  const double g = gain - dist(breakpoints_[b + 3], breakpoints_[b]);
  if (!(g >= 0)) return false;
  buildArcs(k_ + 2);
  bridgedUsed_ = true;
  walk();
  if (walkBroken_) return false;
  if (std::any_of(arcs_.begin(), arcs_.end(), [](const KOptArc& a) { return !a.taken; })) return false;
  if (!assignLists() || !changesSomething()) return false;
  if (budgetSpent()) {
    stop_ = true;  // the whole search ends without a move
    return false;
  }
  countArc();
  return evaluate(g);
}

bool MoveKOpt::assignLists() {
  usedLists_.clear();
  for (KOptRoute& r : routes_) r.assigned = 0;
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  newRouteLists_.assign(nbRoutes, kNoRouteList);
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    KOptRoute& r = routes_[static_cast<std::size_t>(segments_[routeStarts_[j]].route())];
    if (r.assigned != 0) continue;
    r.assigned = 1;
    newRouteLists_[j] = r.list;
    usedLists_.push_back(r.list);
  }
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    if (newRouteLists_[j] != kNoRouteList) continue;
    for (std::int32_t t : touched_) {
      KOptRoute& r = routes_[static_cast<std::size_t>(t)];
      if (r.assigned != 0) continue;
      r.assigned = 1;
      newRouteLists_[j] = r.list;
      usedLists_.push_back(r.list);
      break;
    }
  }
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const CollectionVarMoveStructure& context = structure_->context();
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    if (newRouteLists_[j] != kNoRouteList) continue;
    if (singleList_ != kNoRouteList) return false;
    NodeIndex chosen = kNoRouteList;
    for (NodeIndex list : familyLists_) {
      if (!fields.isList(list) || context.isClosedCollection(list)) continue;
      if (std::find(usedLists_.begin(), usedLists_.end(), list) != usedLists_.end()) continue;
      if (static_cast<const NodeListVar&>(dag().handler(list)).tentativeLength() != 0) continue;
      chosen = list;
      break;
    }
    if (chosen == kNoRouteList) return false;
    newRouteLists_[j] = chosen;
    usedLists_.push_back(chosen);
  }
  return true;
}

bool MoveKOpt::changesSomething() const {
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    const NodeIndex list = newRouteLists_[j];
    std::int32_t expected = 0;
    std::int32_t count = -1;
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
      if (r.list != list || !seg.forward() || seg.first.position != expected) return true;
      expected = seg.second.position + 1;
      count = static_cast<std::int32_t>(r.count);
    }
    if (expected != count) return true;
  }
  return false;
}

std::uint32_t MoveKOpt::routeItemAt(std::size_t route, std::uint32_t offset) const {
  for (std::uint32_t i = routeStarts_[route]; i < routeStarts_[route + 1]; ++i) {
    const KOptSegment& seg = segments_[i];
    if (offset < seg.length()) {
      const std::int32_t step = static_cast<std::int32_t>(offset);
      const std::int32_t p = seg.first.position + (seg.forward() ? step : -step);
      return static_cast<std::uint32_t>(routes_[static_cast<std::size_t>(seg.route())].node->tentativeElementAt(p));
    }
    offset -= seg.length();
  }
  return ~0u;
}

// Size limits, value tables, fixed list ends and the partition of the
// touched items over the new routes.
//
// When no item lies in two touched lists, an item is met twice exactly when
// two segments share a position of one old route, so the segments are
// compared instead of stamping every item: only the items that change list
// are read (their value tables). A segment is refused where the item walk
// would refuse it, so the packing work counted is the same.
bool MoveKOpt::checkRoutes() {
  if (!valuesUnshared_) return checkRouteItems();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const ListFixedEnds* ends = fields.listFixedEnds;
  const NodeCategory& listCategory = dag().kernel().category(KernelCategory::ListDecisions);
  CollectionPackingChecker checker;
  std::uint64_t placed = 0;
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    const NodeIndex list = newRouteLists_[j];
    std::uint32_t length = 0;
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
      countPacked(seg.length());
      const std::int32_t low = std::min(seg.first.position, seg.second.position);
      const std::int32_t high = std::max(seg.first.position, seg.second.position);
      for (std::uint32_t h = 0; h < i; ++h) {
        const KOptSegment& other = segments_[h];
        if (other.route() != seg.route()) continue;
        if (std::max(other.first.position, other.second.position) >= low &&
            std::min(other.first.position, other.second.position) <= high) {
          return false;
        }
      }
      if (r.list != list) {
        for (std::int32_t p = low; p <= high; ++p) {
          const auto v = static_cast<std::uint32_t>(r.node->tentativeElementAt(p));
          if (v >= stamps_.size()) return false;
          // The item leaves its list: it may leave it, may enter the other
          // one and is no fixed end of its own list.
          if (!fields.valueAllowed(v, r.list) || !fields.valueNotForced(v, list)) return false;
          if (fields.inListFixedValues(r.list, v)) return false;
        }
      }
      length += seg.length();
    }
    checker.reset(structure_->context(), list);
    if (length > checker.capacity()) return false;
    if (ends != nullptr) {
      const std::uint32_t index = listCategory.indexOf(list);
      if (index < ends->nbLists()) {
        const auto prefix = ends->prefix(index);
        const auto suffix = ends->suffix(index);
        if (prefix.size() + suffix.size() > length) {
          if (!prefix.empty() || !suffix.empty()) return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
          if (routeItemAt(j, static_cast<std::uint32_t>(i)) != prefix[i]) return false;
        }
        for (std::size_t i = 0; i < suffix.size(); ++i) {
          if (routeItemAt(j, length - 1 - static_cast<std::uint32_t>(i)) != suffix[i]) return false;
        }
      }
    }
    placed += length;
  }
  return touchedListsPlaced(placed);
}

// The same checks by a walk over every item of the new routes, stamping
// each: an item that two touched lists share is refused when met again.
bool MoveKOpt::checkRouteItems() {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const ListFixedEnds* ends = fields.listFixedEnds;
  const NodeCategory& listCategory = dag().kernel().category(KernelCategory::ListDecisions);
  if (++epoch_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    epoch_ = 1;
  }
  CollectionPackingChecker checker;
  std::uint64_t placed = 0;
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    const NodeIndex list = newRouteLists_[j];
    values_.clear();
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
      const std::int32_t dir = seg.forward() ? 1 : -1;
      countPacked(seg.length());
      for (std::int32_t p = seg.first.position;; p += dir) {
        const auto v = static_cast<std::uint32_t>(r.node->tentativeElementAt(p));
        if (v >= stamps_.size() || stamps_[v] == epoch_) return false;
        stamps_[v] = epoch_;
        if (r.list != list) {
          // A value that leaves its list: it may leave it, may enter the
          // other one and is no fixed end of its own list.
          if (!fields.valueAllowed(v, r.list) || !fields.valueNotForced(v, list)) return false;
          if (fields.inListFixedValues(r.list, v)) return false;
        }
        values_.push_back(v);
        if (p == seg.second.position) break;
      }
    }
    checker.reset(structure_->context(), list);
    if (values_.size() > checker.capacity()) return false;
    if (ends != nullptr) {
      const std::uint32_t index = listCategory.indexOf(list);
      if (index < ends->nbLists()) {
        const auto prefix = ends->prefix(index);
        const auto suffix = ends->suffix(index);
        if (prefix.size() + suffix.size() > values_.size()) {
          if (!prefix.empty() || !suffix.empty()) return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
          if (values_[i] != prefix[i]) return false;
        }
        for (std::size_t i = 0; i < suffix.size(); ++i) {
          if (values_[values_.size() - 1 - i] != suffix[i]) return false;
        }
      }
    }
    placed += values_.size();
  }
  return touchedListsPlaced(placed);
}

// Every item of the touched lists is placed, and no touched list with
// fixed ends is emptied.
bool MoveKOpt::touchedListsPlaced(std::uint64_t placed) const {
  const ListFixedEnds* ends = structure_->fixedFields().listFixedEnds;
  const NodeCategory& listCategory = dag().kernel().category(KernelCategory::ListDecisions);
  std::uint64_t expected = 0;
  for (std::int32_t t : touched_) {
    const KOptRoute& r = routes_[static_cast<std::size_t>(t)];
    expected += r.count;
    // A touched list left without a route is emptied: its fixed ends would go.
    if (std::find(newRouteLists_.begin(), newRouteLists_.end(), r.list) == newRouteLists_.end() && ends != nullptr) {
      const std::uint32_t index = listCategory.indexOf(r.list);
      if (index < ends->nbLists() && (!ends->prefix(index).empty() || !ends->suffix(index).empty())) return false;
    }
  }
  return placed == expected;
}

// The exact gain minus the counted one: the arcs of the new routes as they
// are walked against the lengths counted for them, and the segments walked
// backwards against their length in route order. 0 for a symmetric distance.
double MoveKOpt::exactGainCorrection() {
  double correction = 0.0;
  // Every arc is walked once; one walked from b to a costs d(b, a).
  for (const KOptArc& arc : arcs_) {
    if (arc.reversed) correction += arc.cost - dist(arc.b, arc.a);
  }
  for (const KOptSegment& seg : segments_) {
    if (seg.forward()) continue;
    const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
    for (std::int32_t p = seg.second.position; p < seg.first.position; ++p) {
      const auto a = static_cast<std::int64_t>(r.node->tentativeElementAt(p));
      const auto b = static_cast<std::int64_t>(r.node->tentativeElementAt(p + 1));
      correction += dist(a, b) - dist(b, a);
    }
  }
  return correction;
}

// The change the reconnection makes to the route dimensions: over the new
// routes and the active dimensions of each route's list, the value of the
// route's items in walking order minus the list's current value; the
// touched lists the reconnection empties count their empty content against
// their current value. All zero when some new route's list has no
// dimension.
DimensionValue MoveKOpt::dimensionChange() {
  DimensionValue change;
  const RoutingDimensions& dimensions = structure_->routing().dimensions();
  if (!dimensions.hasListEntries()) return change;
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    if (dimensions.dimensionsOf(newRouteLists_[j]).empty()) return change;
  }
  auto account = [&](NodeIndex list) {
    for (const DimensionFixedFields* dimension : dimensions.dimensionsOf(list)) {
      if (dimension->isInactive()) continue;
      const DimensionValue next = dimension->evaluate(dag(), list, routeContent_, dimensions);
      const DimensionValue current = dimension->evaluateCurrent(dag(), list, dimensions);
      change.cost += next.cost - current.cost;
      change.violations += next.violations - current.violations;
      change.undefined += next.undefined - current.undefined;
    }
  };
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    routeContent_.clear();
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
      const std::int32_t dir = seg.forward() ? 1 : -1;
      for (std::int32_t p = seg.first.position;; p += dir) {
        routeContent_.push_back(static_cast<std::int64_t>(r.node->tentativeElementAt(p)));
        if (p == seg.second.position) break;
      }
    }
    itemsEvaluated_ += routeContent_.size();
    pulseIfDue();
    account(newRouteLists_[j]);
  }
  routeContent_.clear();
  for (const std::int32_t t : touched_) {
    const NodeIndex list = routes_[static_cast<std::size_t>(t)].list;
    if (std::find(newRouteLists_.begin(), newRouteLists_.end(), list) == newRouteLists_.end()) account(list);
  }
  return change;
}

bool MoveKOpt::evaluate(double gain) {
  if (!checkRoutes()) return false;
  const double exact = gain + exactGainCorrection();
  if (!(exact >= 0)) return false;
  // Fewer violated dimension constraints win; then fewer undefined
  // dimension values; then a dimension cost that does not grow.
  const DimensionValue change = dimensionChange();
  if (change.violations > 0) return false;
  if (change.violations == 0) {
    if (change.undefined > 0) return false;
    if (change.undefined == 0 && !(change.cost <= 0)) return false;
  }
  acceptedGain_ = exact;
  found_ = true;
  return true;
}

// Writes the accepted routes. A route's segments of its own list walked
// forwards at their old place keep their items, so only the range from the
// first to the last other segment is rewritten (up to the end of the list
// when the route's length differs from the list's): the editor does there
// exactly the writes it would do over the whole list, which leaves the
// positions before the range, and those after it, as they are. The items of
// every range are read before any list changes.
void MoveKOpt::writeBack() {
  ListInsertionHelper& editor = structure_->editor();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::size_t nbRoutes = routeStarts_.size() - 1;
  values_.clear();
  writes_.clear();
  for (std::size_t j = 0; j < nbRoutes; ++j) {
    const NodeIndex list = newRouteLists_[j];
    const std::int32_t source = segments_[routeStarts_[j]].route();
    bool oneSource = true;
    std::uint32_t length = 0;
    std::uint32_t first = ~0u;  // the changed offsets [first, last)
    std::uint32_t last = 0;
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1]; ++i) {
      const KOptSegment& seg = segments_[i];
      oneSource = oneSource && seg.route() == source;
      const bool inPlace = routes_[static_cast<std::size_t>(seg.route())].list == list && seg.forward() &&
                           seg.first.position == static_cast<std::int32_t>(length);
      if (!inPlace) {
        first = std::min(first, length);
        last = length + seg.length();
      }
      length += seg.length();
    }
    const KOptRoute& src = routes_[static_cast<std::size_t>(source)];
    const std::uint32_t count = static_cast<const NodeListVar&>(dag().handler(list)).tentativeLength();
    RouteWrite w;
    w.list = list;
    // The route reorders the items of its own list: rewritten in place.
    w.reorder = oneSource && src.list == list && length == src.count && count == src.count;
    if (first == ~0u) first = last = length;
    if (!w.reorder && !fields.valueStates(list).empty()) {
      // The editor drops from its values those excluded from the list, even
      // among the items the list keeps: the whole list is rewritten then.
      first = 0;
      last = length;
    }
    if (length == count && first == last) continue;  // the route is the list as it stands
    w.start = first;
    w.end = length == count ? last : count;
    w.valueBegin = static_cast<std::uint32_t>(values_.size());
    const std::uint32_t valueEnd = length == count ? last : length;
    std::uint32_t offset = 0;
    for (std::uint32_t i = routeStarts_[j]; i < routeStarts_[j + 1] && offset < valueEnd; ++i) {
      const KOptSegment& seg = segments_[i];
      const std::uint32_t segLength = seg.length();
      if (offset + segLength > first) {
        const KOptRoute& r = routes_[static_cast<std::size_t>(seg.route())];
        const std::int32_t dir = seg.forward() ? 1 : -1;
        const std::uint32_t from = std::max(first, offset) - offset;
        const std::uint32_t to = std::min(valueEnd, offset + segLength) - offset;
        for (std::uint32_t t = from; t < to; ++t) {
          const std::int32_t p = seg.first.position + dir * static_cast<std::int32_t>(t);
          values_.push_back(static_cast<std::uint32_t>(r.node->tentativeElementAt(p)));
        }
      }
      offset += segLength;
    }
    w.valueEnd = static_cast<std::uint32_t>(values_.size());
    writes_.push_back(w);
  }
  for (std::int32_t t : touched_) {
    const NodeIndex list = routes_[static_cast<std::size_t>(t)].list;
    if (std::find(newRouteLists_.begin(), newRouteLists_.end(), list) == newRouteLists_.end()) dag().clearList(list);
  }
  for (const RouteWrite& w : writes_) {
    ListSegment range{w.list, collectionDataOf<double>(dag(), w.list), w.start, w.end - w.start};
    if (w.reorder) {
      workSet_.clear();
      for (std::uint32_t i = w.valueBegin; i < w.valueEnd; ++i) workSet_.add(values_[i]);
      editor.arrangeSegment(w.list, range, workSet_);
    } else {
      routeValues_.assign(values_.begin() + w.valueBegin, values_.begin() + w.valueEnd);
      editor.replaceSegment(w.list, range, routeValues_);
    }
  }
}

}  // namespace vorlan
