// apply: pick a linked start list (targeted or not), its distance and
// candidate lists and one of its linking families; draw the first ejected
// position; plan the chain recursively; carry it out step by step.
#include "localsearch/moves/list/ListEjectionChainMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_ejection_chain {

constexpr double kTolerance = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kPulseEvery = 64;

// Near ties do not count as lower, so a scan using this test keeps the first of several equally
// cheap places instead of switching on rounding noise.
bool strictlyBelow(double a, double b) { return a < b && !approxEqual(a, b, kTolerance); }

// Special list values are written as the doubles that encode them.
double encode(std::int64_t v) {
  // The two smallest and the largest 64-bit integers are reserved: they map to NaN, minus infinity
  // and plus infinity. decode is the inverse, so the two mappings must be changed together.
  if (v == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<double>::quiet_NaN();
  if (v == std::numeric_limits<std::int64_t>::min() + 1) return -kInfinity;
  if (v == std::numeric_limits<std::int64_t>::max()) return kInfinity;
  return static_cast<double>(v);
}

bool ordinary(std::int64_t v) {
  return v != std::numeric_limits<std::int64_t>::min() && v != std::numeric_limits<std::int64_t>::min() + 1 &&
         v != std::numeric_limits<std::int64_t>::max();
}

std::int64_t decode(double x) {
  // NaN and the infinities have to be caught before the cast, since converting them to an integer
  // is undefined in C++.
  if (std::isnan(x)) return std::numeric_limits<std::int64_t>::min();
  if (x == kInfinity) return std::numeric_limits<std::int64_t>::max();
  if (x == -kInfinity) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

}  // namespace list_ejection_chain

MoveListEjectionChain::MoveListEjectionChain(std::string name, int weight, std::uint32_t targetingRate,
                                             std::uint32_t maxChainLength, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      rate_(targetingRate),
      maxLength_(maxChainLength) {
  name_ = std::move(name);
}

// Lists and functions must exist at the level now being optimized. The distances are only required
// to exist somewhere in the routing structure.
bool MoveListEjectionChain::isApplicable(const Dag& dag, const RoutingStructure& routing) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t level = dag.optimizedPriority();
  if (kernel.category(KernelCategory::ListDecisions).countAt(level) == 0) return false;
  if (kernel.category(KernelCategory::Functions).countAt(level) == 0) return false;
  return !routing.distances().distances().empty();
}

// --- Reading the lists

std::uint32_t MoveListEjectionChain::childOf(NodeIndex list) const {
  // The result is an index into children_, the same order that ownerOf answers in. The size of
  // children_ means the list is not a member, which apply uses to reject a start list outside the
  // family.
  for (std::uint32_t i = 0; i < children_.size(); ++i) {
    if (children_[i] == list) return i;
  }
  return static_cast<std::uint32_t>(children_.size());
}

// Reads a list once per apply and then serves the cached copy. The cache is not refreshed while
// the chain is carried out, so planned positions always refer to the lists as they were before the
// move. The list must be a member of the family, as the index is not checked here.
const std::vector<std::int64_t>& MoveListEjectionChain::content(NodeIndex list) {
  const std::uint32_t child = childOf(list);
  if (contentRead_[child] == 0) {
    const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
    std::vector<std::int64_t>& items = contents_[child];
    items.clear();
    for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
      items.push_back(list_ejection_chain::decode(node.tentativeElementAt(p)));
    }
    contentRead_[child] = 1;
  }
  return contents_[child];
}

std::int64_t MoveListEjectionChain::elementAt(const std::vector<std::int64_t>& items, std::int64_t p) const {
  const auto n = static_cast<std::int64_t>(items.size());
  if (p >= 0 && p < n) return items[static_cast<std::size_t>(p)];
  if (!closed_ || n == 0) return kRouteEnd;
  // Wraps around a closed tour. With four values, position -1 becomes 3 and position 4 becomes 0;
  // n is added because the remainder of a negative number is negative in C++.
  return items[static_cast<std::size_t>(((p % n) + n) % n)];
}

double MoveListEjectionChain::dist(std::int64_t a, std::int64_t b) const {
  return distance_->distance(dag(), a, b);
}

// --- Costs

double MoveListEjectionChain::removalDelta(NodeIndex list, std::int64_t p) {
  // The result is negative when the removal saves distance. If the legs to and from x cost 4 and 5
  // and the direct leg costs 6, the change is 6 - 9 = -3.
  const std::vector<std::int64_t>& items = content(list);
  const std::int64_t prev = elementAt(items, p - 1);
  const std::int64_t next = elementAt(items, p + 1);
  const std::int64_t x = items[static_cast<std::size_t>(p)];
  return dist(prev, next) - dist(prev, x) - dist(x, next);
}

double MoveListEjectionChain::insertionCost(NodeIndex list, std::int64_t value, std::int64_t q, std::int64_t r,
                                            double cap) {
  const std::vector<std::int64_t>& items = content(list);
  // q counts positions with the value at r still in the list, but the cost is that of the gap once
  // r is gone. For A, B, C with r = 1, both q = 1 and q = 2 price the value between A and C.
  // Adding removalDelta for r then gives the net cost of the replacement.
  std::int64_t prevAt = q - 1;
  std::int64_t nextAt = q;
  if (r >= 0 && prevAt == r) --prevAt;
  if (r >= 0 && nextAt == r) ++nextAt;
  const std::int64_t prev = elementAt(items, prevAt);
  const std::int64_t next = elementAt(items, nextAt);
  const double partial = dist(prev, value) - dist(prev, next);
  if (partial > cap && !approxEqual(partial, cap, list_ejection_chain::kTolerance)) return partial;
  return partial + dist(value, next);
}

void MoveListEjectionChain::appendStep(NodeIndex list, std::int64_t value, std::int64_t q, std::int64_t r) {
  // Each step stores the running total of the chain, so taking off the last step restores the
  // earlier total with no recomputation. A negative q means a pure removal, a negative r a pure
  // insertion, and two positions a replacement.
  double total = chain_.empty() ? 0.0 : chain_.back().cumulative;
  if (q >= 0) total += insertionCost(list, value, q, r, list_ejection_chain::kInfinity);
  if (r >= 0) total += removalDelta(list, r);
  chain_.push_back(ListChainStep{list, value, q, r, total});
}

// The chain must not be empty. A total of exactly zero passes, so a chain may go on while it costs
// nothing.
bool MoveListEjectionChain::improving() const noexcept { return !(chain_.back().cumulative > 0); }

// --- Limits

bool MoveListEjectionChain::packingFits(NodeIndex list, std::int64_t in, std::int64_t out) {
  // The checker is shared by several methods, so each query resets it for its own list before
  // adding and removing. Special values are left out because they cannot be handed over as an
  // unsigned value.
  checker_.reset(structure_->context(), list, CollectionPackingChecker::kStartCommitted);
  if (list_ejection_chain::ordinary(in)) checker_.add(static_cast<std::uint32_t>(in));
  if (list_ejection_chain::ordinary(out)) checker_.remove(static_cast<std::uint32_t>(out));
  return !checker_.isViolated();
}

bool MoveListEjectionChain::hasRoom(NodeIndex list) {
  // With no value added or removed, this asks whether the list breaks its packing limits already.
  // Such a list is not used as a receiver.
  checker_.reset(structure_->context(), list, CollectionPackingChecker::kStartCommitted);
  return !checker_.isViolated();
}

bool MoveListEjectionChain::isCandidate(std::int64_t from, std::int64_t to) const {
  // Negative values are not items and would turn into huge indices in the unsigned lookup below.
  if (from < 0 || to < 0) return false;
  const NeighborView view = candidates_->outView(static_cast<std::uint64_t>(from), CandidateLists::kBoth);
  for (std::uint32_t i = 0; i < view.size(); ++i) {
    if (view.at(i).item == static_cast<std::uint64_t>(to)) return true;
  }
  return false;
}

// The ends of the free zone always take a value; inside it the value must
// be a close candidate of the element before, or the element after one of
// its own.
bool MoveListEjectionChain::admissiblePlace(NodeIndex list, std::int64_t value, std::int64_t q) {
  const ListFreeZone zone = structure_->picker().freeZone(list);
  // This test also protects the reads below: strictly inside the zone, both q - 1 and q are valid
  // positions of the list.
  if (q == zone.prefix || q == zone.end()) return true;
  const std::vector<std::int64_t>& items = content(list);
  const std::int64_t prev = items[static_cast<std::size_t>(q - 1)];
  if (std::isfinite(dist(prev, value)) && isCandidate(prev, value)) return true;
  const std::int64_t next = items[static_cast<std::size_t>(q)];
  return std::isfinite(dist(value, next)) && isCandidate(value, next);
}

// A list may take part in one step only. Its positions were planned on the unchanged content and
// would be wrong after an earlier step on the same list.
bool MoveListEjectionChain::inChain(NodeIndex list) const {
  return std::any_of(chain_.begin(), chain_.end(), [list](const ListChainStep& s) { return s.list == list; });
}

bool MoveListEjectionChain::exhausted() {
  // Bounds the work of the whole recursion, not of one branch, since calls_ is reset only by
  // apply.
  if (calls_ >= kMaxPlanningCalls) return true;
  if (pulsar_ != nullptr && calls_ % list_ejection_chain::kPulseEvery == 0) pulsar_->pulse();
  return false;
}

// --- Application

bool MoveListEjectionChain::apply(HeuristicPulsar* pulsar) {
  pulsar_ = pulsar;
  calls_ = 0;
  chain_.clear();
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  picker.reset();
  // Decides how strict the planning is. From a feasible solution the running total may not rise
  // above zero; from an infeasible one costlier steps are accepted too, as they may help to
  // restore feasibility.
  feasible_ = dag().isFeasible();
  picker.reset();
  picker.linkage = 1;
  // The rate is a percentage: 30 targets the draws 0 to 29. A rate of zero draws no random number
  // at all.
  picker.targeted = rate_ > 0 && rng.below(100) < rate_;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  start_ = picker.picked.front();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (!fields.isList(start_)) return false;

  distance_ = structure_->routing().distances().pickElementForList(rng, start_);
  if (distance_ == nullptr) return false;
  candidates_ = distance_->candidateLists();
  if (candidates_ == nullptr) return false;

  family_ = picker.pickLinkingFamily(start_);
  if (family_ < 0) return false;
  familyHandler_ = dynamic_cast<const NodeCollectionFamily*>(&dag().handler(static_cast<NodeIndex>(family_)));
  if (familyHandler_ == nullptr) return false;
  const auto members = dag().kernel().childrenOf(static_cast<NodeIndex>(family_));
  children_.assign(members.begin(), members.end());
  // From here on content and the visited table rely on the start list having an index among the
  // children.
  if (childOf(start_) >= children_.size()) return false;
  contents_.resize(children_.size());
  // Marks the contents as unread, since they may date from an earlier move or another family. The
  // vectors are kept and refilled on demand.
  contentRead_.assign(children_.size(), 0);
  // A tour is treated as a cycle only when the family has a single list and the distance has no
  // end terms. Otherwise the neighbours beyond the list's ends are route ends.
  closed_ = children_.size() == 1 && !distance_->hasRouteEndTerms();

  const ListFreeZone zone = structure_->picker().freeZone(start_);
  // An empty free zone has no position to draw, so it must be rejected before the random draw.
  if (zone.count() == 0) return false;
  const std::int64_t p = zone.prefix + rng.below(zone.count());
  if (!planEjection(start_, p, ListChainStep::kNoValue, ListChainStep::kNone)) return false;
  carryOut();
  return true;
}

bool MoveListEjectionChain::planEjection(NodeIndex list, std::int64_t position, std::int64_t value,
                                         std::int64_t at) {
  // Plans one ejection: the value at position leaves the list, the incoming value takes place at,
  // and a new list is sought for the ejected one. On success the chain is complete. On failure it
  // is back to its length before the call, which the caller relies on to try its next sample.
  ++calls_;
  if (exhausted()) return false;
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::vector<std::int64_t>& items = content(list);
  const std::int64_t v = items[static_cast<std::size_t>(position)];
  if (!list_ejection_chain::ordinary(v)) return false;
  // Under a cover the incoming value may already sit here, and ejecting it would send the same
  // value on.
  if (v == value) return false;
  if (!fields.valueAllowed(static_cast<std::uint32_t>(v), list)) return false;
  if (!packingFits(list, value, v)) return false;
  appendStep(list, value, at, position);
  if (feasible_ && !improving()) {
    chain_.pop_back();
    return false;
  }

  const std::size_t depth = chain_.size();
  // Indexed on every use: the deeper calls may grow the table.
  if (visited_.size() < depth + 1) visited_.resize(depth + 1);
  // One row per chain depth records the lists already tried for this ejected value. Deeper calls
  // use their own rows, so they do not disturb this loop.
  visited_[depth].assign(children_.size(), 0);
  std::uint32_t failed = 0;
  NeighborCursor cursor = candidates_->randomCursor(random(), static_cast<std::uint64_t>(v), CandidateLists::kBoth);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    const auto u = static_cast<std::uint32_t>(cursor.current().item);
    // Receiving lists are found through the ejected value's neighbours: the list that holds
    // neighbour u is a likely home for v. An empty list owns no neighbour and is not reached this
    // way.
    const std::int32_t child = familyHandler_->ownerOf(u);
    if (child < 0 || static_cast<std::size_t>(child) >= children_.size() || visited_[depth][static_cast<std::size_t>(child)] != 0) continue;
    const NodeIndex e = children_[static_cast<std::size_t>(child)];
    if (!fields.isList(e) || !fields.valueNotForced(static_cast<std::uint32_t>(v), e)) continue;
    visited_[depth][static_cast<std::size_t>(child)] = 1;
    if (structure_->context().isClosedCollection(e) || !hasRoom(e)) continue;
    // The first list is the one list that may be visited again, and only to close the cycle. When
    // closing fails, inChain below skips it.
    if (e == chain_.front().list && chain_.size() > 1) {
      if (closeCycle(e, v)) return true;
    }
    if (inChain(e)) continue;
    if (insertWithoutEjection(e, v)) return true;
    if (insertWithEjection(e, v)) return true;
    if (calls_ >= kMaxPlanningCalls) break;
    // Only lists where both kinds of insertion were tried and failed count here; lists skipped
    // earlier do not use up the limit.
    if (++failed >= kMaxFailedLists) break;
  }
  chain_.resize(depth - 1);
  return false;
}

// The chain closes on its first list: the value ejected last replaces the
// value the first step removed, at its cheapest place there.
bool MoveListEjectionChain::closeCycle(NodeIndex list, std::int64_t value) {
  ListChainStep& first = chain_.front();
  const std::vector<std::int64_t>& items = content(list);
  const std::int64_t r = first.removeAt;
  const std::int64_t w = items[static_cast<std::size_t>(r)];
  if (!packingFits(list, value, w)) return false;
  const ListFreeZone zone = structure_->picker().freeZone(list);
  std::int64_t best = ListChainStep::kNone;
  double bestCost = list_ejection_chain::kInfinity;
  for (std::int64_t o = zone.prefix; o <= zone.end(); ++o) {
    // When the returning value equals the one removed, both gaps around r would put it back where
    // it was, so they are skipped.
    if (value == w && (o == r || o == r + 1)) continue;
    const double cost = insertionCost(list, value, o, r, list_ejection_chain::kInfinity);
    if (best < 0 || list_ejection_chain::strictlyBelow(cost, bestCost)) {
      best = o;
      bestCost = cost;
    }
  }
  if (best < 0) return false;
  // The first step's cumulative holds just its removal, which is taken out and added again
  // together with the insertion. With a first step of -3, a chain total of -5 and an insertion
  // cost of 4, the result is 4 - 5 + 3 - 3 = -1, and the cycle is accepted.
  const double total = bestCost + chain_.back().cumulative - first.cumulative + removalDelta(list, r);
  if (!(total < 0) && !(total == 0 && random().below(2) == 1)) return false;
  // The first step is rewritten in place from a removal into a replacement, so the closed chain
  // gets no extra step.
  first.value = value;
  first.insertAt = best;
  first.cumulative = total;
  return true;
}

bool MoveListEjectionChain::insertWithoutEjection(NodeIndex list, std::int64_t value) {
  const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
  // Lists under a cover can share values, so the receiver may hold this one already.
  if (node.tentativePositionOf(value) >= 0) return false;
  checker_.reset(structure_->context(), list, CollectionPackingChecker::kStartCommitted);
  checker_.add(static_cast<std::uint32_t>(value));
  if (checker_.isViolated()) return false;
  const ListFreeZone zone = structure_->picker().freeZone(list);
  if (!zone.exists()) return false;
  const std::uint32_t places = zone.count() + 1;
  const std::uint32_t from = random().below(places);
  for (std::uint32_t k = 0; k < places; ++k) {
    // Visits each place once, starting at a random one. With prefix 1, three free values and from
    // = 2, the order is 3, 4, 1, 2. The first acceptable place is taken, not the cheapest.
    const std::int64_t q = zone.prefix + (from + k) % places;
    if (!admissiblePlace(list, value, q)) continue;
    appendStep(list, value, q, ListChainStep::kNone);
    if (feasible_ && !improving()) {
      chain_.pop_back();
      continue;
    }
    return true;
  }
  return false;
}

bool MoveListEjectionChain::insertWithEjection(NodeIndex list, std::int64_t value) {
  if (exhausted()) return false;
  checker_.reset(structure_->context(), list, CollectionPackingChecker::kStartCommitted);
  checker_.add(static_cast<std::uint32_t>(value));
  // One ejection frees one place and at most the heaviest weight.
  if (checker_.size() > checker_.capacity() + 1) return false;
  for (const WeightLoad<long long>& w : checker_.intLoads()) {
    // If even removing the heaviest value cannot bring the load under the limit, no single
    // ejection helps. Capacity 10 and heaviest weight 4 rule out any load above 14. An undefined
    // sum or load counts as not fitting.
    const long long bound = addIntValues(w.capacity, w.maxWeight);
    if (bound == kIntUndefined || w.load == kIntUndefined || bound < w.load) return false;
  }
  for (const WeightLoad<double>& w : checker_.floatLoads()) {
    const double bound = w.capacity + w.maxWeight;
    if (!(bound >= w.load) && !approxEqual(bound, w.load, list_ejection_chain::kTolerance)) return false;
  }
  if (chain_.size() >= maxLength_) return false;
  const ListFreeZone zone = structure_->picker().freeZone(list);
  if (zone.count() == 0) return false;

  const std::uint32_t places = zone.count() + 1;
  const std::uint32_t from = random().below(places);
  const double base = chain_.back().cumulative;
  std::int64_t best = ListChainStep::kNone;
  double bestScore = list_ejection_chain::kInfinity;
  for (std::uint32_t k = 0; k < places; ++k) {
    const std::int64_t q = zone.prefix + (from + k) % places;
    // The place is chosen as if nothing were ejected, so one scan serves all samples. planEjection
    // prices the step again with the real ejected position.
    const double score = insertionCost(list, value, q, ListChainStep::kNone, list_ejection_chain::kInfinity) + base;
    if (best < 0 || list_ejection_chain::strictlyBelow(score, bestScore)) {
      best = q;
      bestScore = score;
    }
  }
  if (best < 0) return false;
  if (feasible_ && !(bestScore < 0)) return false;

  const std::uint32_t count = std::min(zone.count(), kEjectionSamples);
  std::vector<std::uint32_t> samples(count);
  // Sampling without repetition keeps the limited number of tries from being spent twice on the
  // same position.
  random().sampleDistinct(zone.count(), count, samples);
  for (const std::uint32_t s : samples) {
    if (planEjection(list, zone.prefix + s, value, best)) return true;
  }
  return false;
}

// --- Carrying out

void MoveListEjectionChain::carryOut() {
  ListInsertionHelper& editor = structure_->editor();
  // The planned positions stay valid in this order because no list occurs in two steps. An open
  // chain starts with a removal and ends with an insertion; in a closed one each step is a
  // replacement.
  for (const ListChainStep& step : chain_) {
    if (step.insertAt < 0) {
      const std::int64_t x = content(step.list)[static_cast<std::size_t>(step.removeAt)];
      editor.removeValue(step.list, static_cast<std::uint32_t>(x));
    } else if (step.removeAt < 0) {
      editor.insertValue(step.list, static_cast<std::uint32_t>(step.insertAt), static_cast<std::uint32_t>(step.value));
    } else {
      replace(step);
    }
  }
}

// A replacement keeps the list's length: the values between the insertion
// point and the removed position shift by one place.
void MoveListEjectionChain::replace(const ListChainStep& step) {
  const std::vector<std::int64_t> items = content(step.list);
  const NodeIndex list = step.list;
  const std::int64_t q = step.insertAt;
  const std::int64_t r = step.removeAt;
  const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
  const std::int64_t removed = items[static_cast<std::size_t>(r)];
  // If the incoming value already sits elsewhere in the list, only the removal is done, so the
  // list does not hold it twice and becomes one shorter.
  if (node.tentativePositionOf(step.value) >= 0 && removed != step.value) {
    structure_->editor().removeValue(list, static_cast<std::uint32_t>(removed));
    return;
  }
  const auto set = [&](std::int64_t p, std::int64_t v) {
    dag().setListElement(list, static_cast<std::uint32_t>(p), list_ejection_chain::encode(v));
  };
  if (q == r) {
    set(q, step.value);
  } else if (q < r) {
    set(q, step.value);
    // Values from q up to r move one place right over the removed one. For A, B, C, D with q = 1,
    // r = 3 and new value X, the list becomes A, X, B, C.
    for (std::int64_t p = q + 1; p <= r; ++p) set(p, items[static_cast<std::size_t>(p - 1)]);
  } else {
    set(q - 1, step.value);
    // Here the values after r move left, and the new one lands at q - 1 because the removal shifts
    // the gap. For A, B, C, D with r = 0 and q = 3 the result is B, C, X, D. When q = r + 1 the
    // loop is empty and X simply takes the place of the removed value.
    for (std::int64_t p = r; p <= q - 2; ++p) set(p, items[static_cast<std::size_t>(p + 1)]);
  }
}

std::unique_ptr<MoveListEjectionChain> buildMoveListEjectionChain(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  std::uint32_t maxChainLength,
                                                                  ListMoveStructure& structure) {
  return std::make_unique<MoveListEjectionChain>(std::move(name), weight, targetingRate, maxChainLength, structure);
}

}  // namespace vorlan
