/*
 * Searches a set of lists for the best position of a value, or of a pair of values, and inserts it
 * there. Groups are handled one after another: a pair with one value already placed, or naming one
 * value twice, falls back to the single-value search, which scans by distance or by dimension
 * cost. The single-value scans offer candidates to a shared search state that keeps the best one
 * and a stop flag, while the pair search keeps its own best and uses the state for polling and
 * stopping. That state must be reset between groups.
 */
#include "localsearch/lists/ListBestInsertion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kPulseEvery = 50;
// A dimension cost at most this far from 0 counts as no dimension cost.
constexpr double kDimensionTolerance = 1e-6;
// Share of the positions the dimension scan skips at random.
constexpr double kDimensionSkipRate = 0.01;
constexpr double kCostTolerance = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The cast is unchecked, so `list` must be the index of a list decision.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// The item at position p of the list's tentative value, -1 (the route end)
// outside the list.
std::int64_t itemAt(const NodeListVar& node, std::int64_t p) {
  // Callers can ask for p - 1 at the front and for p at the end without special cases: both give
  // the route end.
  if (p < 0 || p >= static_cast<std::int64_t>(node.tentativeLength())) return kRouteEnd;
  return static_cast<std::int64_t>(node.tentativeElementAt(p));
}

// The free positions P .. n - S of a list, visited from a random start with
// wrap-around, so that each is met once and ties fall at random.
struct PositionScan {
  std::uint32_t first = 0;  // P
  std::uint32_t count = 0;  // n - S - P + 1; 0 without a free zone
  std::uint32_t start = 0;

  // Expects k < count. With first = 2, count = 4 and start = 4, k = 0..3 visits 4, 5, 2, 3.
  std::uint32_t at(std::uint32_t k) const noexcept {
    const std::uint32_t p = start + k;
    return p >= first + count ? p - count : p;
  }
};

PositionScan scanOf(const ListFreeZone& zone, RandomGenerator* rng) {
  PositionScan scan;
  if (!zone.exists()) return scan;
  // With size 10, prefix 2 and suffix 3, u is 5 and count is 6: positions 2 to 7. One more
  // position than free items, because a value can also go after the last of them.
  const std::uint32_t u = zone.size - zone.suffix - zone.prefix;
  scan.first = zone.prefix;
  scan.count = u + 1;
  // Without a generator, or with a single position, the scan begins at the prefix.
  scan.start = zone.prefix + (rng != nullptr && u > 0 ? rng->below(u + 1) : 0);
  return scan;
}

}  // namespace

// --- The running search

bool BestInsertionState::poll(NodeIndex list) {
  // The count runs on across groups, so pulses stay 50 polls apart however short each search is.
  ++pollCount;
  if (pollCount % kPulseEvery == 0 && pulsar != nullptr) pulsar->pulse();
  const bool stop = owner->shouldStop(list);
  // The flag is sticky: once one poll asks to stop it stays set until insertGroups clears it for
  // the next group, while the return value reflects this poll alone.
  stopped = stopped || stop;
  return stop;
}

// Dimension cost ranks before distance: a candidate with dimension cost 0 and cost 12 beats one
// with 3 and 5. The comparisons are strict, so on a full tie the candidate met first stays.
void BestInsertionState::offer(const InsertionCandidate& candidate, std::uint32_t value) {
  if (candidate.list == InsertionCandidate::kNoList) return;
  bool better = false;
  if (best.list == InsertionCandidate::kNoList) {
    better = true;
  } else if (candidate.dimensionCost.has_value() != best.dimensionCost.has_value()) {
    // A candidate whose dimension cost is known beats one whose is not.
    better = candidate.dimensionCost.has_value();
  } else if (candidate.dimensionCost.has_value()) {
    const double a = *candidate.dimensionCost;
    const double b = *best.dimensionCost;
    // Equal dimension costs, or one that is NaN and cannot be ordered, leave the decision to the
    // distance cost.
    if (std::isnan(a) || std::isnan(b) || a == b) {
      better = candidate.cost < best.cost;
    } else {
      better = a < b;
    }
  } else {
    better = candidate.cost < best.cost;
  }
  if (!better) return;
  best = candidate;
  const NodeIndex list = owner->lists()[candidate.list];
  // A refusal ends the search but does not withdraw the candidate, which remains the best.
  if (!owner->onBestCandidate(list, candidate.position, value, candidate.cost)) stopped = true;
}

// --- Construction

ListBestInsertion::ListBestInsertion(ListMoveStructure& structure, NodeIndex firstList, std::uint32_t mode,
                                     std::uint32_t maxCostLevels, bool packingChecksDisabled)
    : structure_(&structure),
      mode_(mode),
      maxCostLevels_(maxCostLevels),
      packingChecksDisabled_(packingChecksDisabled),
      rng_(&structure.random()) {
  addList(firstList);
}

void ListBestInsertion::addList(NodeIndex list) {
  lists_.push_back(list);
  // The first list picks the distance used for all lists, so costs in different lists can be
  // compared.
  if (lists_.size() == 1) distance_ = structure_->routing().distances().pickElementForList(*rng_, list);
  // Checkers are appended in step with lists_, so one ordinal indexes both. With checks disabled
  // the vector stays empty, and each access must test the flag first.
  if (!packingChecksDisabled_) {
    checkers_.emplace_back();
    checkers_.back().reset(structure_->context(), list);
  }
}

// --- Costs

double ListBestInsertion::dimensionCost(NodeIndex list) {
  const RoutingDimensions& dimensions = structure_->routing().dimensions();
  if (!dimensions.hasDimensionsToEvaluate(list)) return 0.0;
  // Counts real evaluations; a list without dimensions has returned before this.
  ++dimensionEvaluationCount_;
  return dimensions.evaluateList(structure_->dag(), list, true, mode_ == 3 || mode_ == 4);
}

double ListBestInsertion::insertionCost(NodeIndex list, std::uint32_t position, std::uint32_t value) {
  ++evaluationCount_;
  // Without a distance all positions cost 0, and the random scan start decides among them.
  if (distance_ == nullptr) return 0.0;
  Dag& dag = structure_->dag();
  const NodeListVar& node = listNode(dag, list);
  const std::int64_t prev = itemAt(node, std::int64_t{position} - 1);
  const std::int64_t next = itemAt(node, position);
  const std::int64_t v = value;
  // The added length of the detour: with distances 4 to v, 5 from v and 6 for the replaced link,
  // the cost is 4 + 5 - 6 = 3.
  return distance_->distance(dag, prev, v) + distance_->distance(dag, v, next) - distance_->distance(dag, prev, next);
}

// Here p is a position in the current list, but q is one in the list that already contains a. The
// list itself is not changed.
double ListBestInsertion::pairInsertionCost(NodeIndex list, std::uint32_t p, std::uint32_t a, std::uint32_t q,
                                            std::uint32_t b) {
  ++evaluationCount_;
  if (distance_ == nullptr) return 0.0;
  Dag& dag = structure_->dag();
  const NodeListVar& node = listNode(dag, list);
  const auto d = [&](std::int64_t from, std::int64_t to) { return distance_->distance(dag, from, to); };
  const std::int64_t ia = a;
  const std::int64_t ib = b;
  const std::int64_t prev = itemAt(node, std::int64_t{p} - 1);
  const std::int64_t next = itemAt(node, p);
  // Inserting b at p pushes a one place back, so the order becomes prev, b, a, next.
  if (q == p) return d(prev, ib) + d(ib, ia) + d(ia, next) - d(prev, next);
  if (q == p + 1) return d(prev, ia) + d(ia, ib) + d(ib, next) - d(prev, next);
  // Apart: two independent insertions into the list as it is; b's position
  // in the list before a enters is one less when it lies after a.
  const std::uint32_t qb = q > p ? q - 1 : q;
  // For list x0, x1, x2, x3 with p = 1 and q = 3, the result is x0, a, x1, b, x2, x3. So qb = 2
  // and b is charged between x1 and x2.
  const std::int64_t prevB = itemAt(node, std::int64_t{qb} - 1);
  const std::int64_t nextB = itemAt(node, qb);
  return d(prev, ia) + d(ia, next) - d(prev, next) + d(prevB, ib) + d(ib, nextB) - d(prevB, nextB);
}

// --- Single values

namespace {

bool hasDimensions(const ListMoveStructure& structure, NodeIndex list) {
  return structure.routing().dimensions().hasDimensionsToEvaluate(list);
}

}  // namespace

bool ListBestInsertion::evaluate(std::uint32_t value, BestInsertionState& state) {
  // A value outside the lists' domain has no distance and no place.
  if (value >= structure_->routing().valueBound()) return false;
  const std::array<std::uint32_t, 1> one{value};
  for (std::uint32_t i = 0; i < lists_.size() && !state.stopped; ++i) {
    // A list that cannot take the value under its packing checks is left out before any position
    // is scanned.
    if (!packingChecksDisabled_ && !checkers_[i].canAddAll(one)) continue;
    if (mode_ == 0 || !hasDimensions(*structure_, lists_[i])) {
      distanceScan(i, value, state);
    } else {
      dimensionScan(i, value, state);
    }
  }
  // A stopped search still goes on to insert the best candidate found before the stop.
  const InsertionCandidate best = state.best;
  if (best.list == InsertionCandidate::kNoList) return false;
  // Modes 2 and 4 insert nothing when the best known dimension cost is not exactly 0; the
  // tolerance does not apply here.
  if ((mode_ == 2 || mode_ == 4) && best.dimensionCost.has_value() && !(*best.dimensionCost == 0.0)) return false;
  const NodeIndex list = lists_[best.list];
  // A value the list already holds is not placed again: nothing changed,
  // so the evaluation has not succeeded.
  if (structure_->editor().insertValue(list, best.position, value) == 0) return false;
  // The checker has to learn of the value, or later canAddAll calls would judge the list without
  // it.
  if (!packingChecksDisabled_) checkers_[best.list].add(value);
  onInserted(list, best.position, value, best.cost);
  return true;
}

void ListBestInsertion::distanceScan(std::uint32_t ordinal, std::uint32_t value, BestInsertionState& state) {
  const NodeIndex list = lists_[ordinal];
  const PositionScan scan = scanOf(structure_->picker().freeZone(list), rng_);
  const bool withDimensions = hasDimensions(*structure_, list);
  for (std::uint32_t k = 0; k < scan.count; ++k) {
    const std::uint32_t p = scan.at(k);
    if (state.poll(list)) return;
    if (!isInsertionAllowed(list, p, value)) continue;
    const double c = insertionCost(list, p, value);
    if (!acceptInsertion(list, p, value, c)) continue;
    InsertionCandidate candidate;
    candidate.list = ordinal;
    candidate.position = p;
    candidate.cost = c;
    // An empty dimension cost means unknown, while a list without dimensions has a known 0. In
    // offer the known one wins, so such a list is preferred whatever the distances are.
    if (withDimensions) {
      candidate.dimensionCost.reset();
    } else {
      candidate.dimensionCost = 0.0;
    }
    state.offer(candidate, value);
    if (state.stopped) return;
  }
}

// Reachable only for lists with dimensions to evaluate, which no model has
// yet; written for the dimension kinds that derive from the registry.
void ListBestInsertion::dimensionScan(std::uint32_t ordinal, std::uint32_t value, BestInsertionState& state) {
  // Dimension costs need a tentative insertion each, so the positions are first ranked by distance
  // and just the cheapest levels are evaluated.
  const NodeIndex list = lists_[ordinal];
  const PositionScan scan = scanOf(structure_->picker().freeZone(list), rng_);
  std::vector<InsertionCandidate> candidates;
  for (std::uint32_t k = 0; k < scan.count; ++k) {
    const std::uint32_t p = scan.at(k);
    if (state.poll(list)) return;
    if (rng_ != nullptr && rng_->uniform(0.0, 1.0) < kDimensionSkipRate) continue;
    if (!isInsertionAllowed(list, p, value)) continue;
    const double c = insertionCost(list, p, value);
    if (!acceptInsertion(list, p, value, c)) continue;
    InsertionCandidate candidate;
    candidate.list = ordinal;
    candidate.position = p;
    candidate.cost = c;
    candidate.dimensionCost.reset();
    candidates.push_back(candidate);
  }
  // Stability keeps positions of equal cost in scan order, which preserves the random
  // tie-breaking.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const InsertionCandidate& x, const InsertionCandidate& y) { return x.cost < y.cost; });
  // Keep the first maxCostLevels levels of nearly equal costs.
  std::uint64_t levels = 0;
  double levelCost = 0.0;
  std::size_t kept = 0;
  for (; kept < candidates.size(); ++kept) {
    // Each cost is compared with the first of its level. With two levels allowed, costs 3,
    // 3.0000001, 5, 8 keep the first three: 3.0000001 joins the level of 3, 5 opens the second and
    // 8 would open a third. A limit of 0 keeps nothing.
    if (levels == 0 || !approxEqual(candidates[kept].cost, levelCost, kCostTolerance)) {
      if (levels == maxCostLevels_) break;
      ++levels;
      levelCost = candidates[kept].cost;
    }
  }
  candidates.resize(kept);
  ListInsertionHelper& editor = structure_->editor();
  for (InsertionCandidate& candidate : candidates) {
    if (state.stopped) return;
    // The tentative insertion is undone before the poll, so that an
    // interruption thrown there leaves no value behind.
    editor.insertValue(list, candidate.position, value);
    // Must run while the value is in the list, since the dimensions are evaluated on the list's
    // content.
    const double cost = dimensionCost(list);
    editor.removeSegment(list, candidate.position, 1);
    candidate.dimensionCost = cost;
    if (state.poll(list)) return;
    state.offer(candidate, value);
    const InsertionCandidate& best = state.best;
    // Candidates come in order of distance cost, so once the best has practically no dimension
    // cost the remaining ones of this list are not worth evaluating.
    if (best.list != InsertionCandidate::kNoList && best.dimensionCost.has_value() &&
        !(std::fabs(*best.dimensionCost) > kDimensionTolerance)) {
      return;
    }
  }
}

// --- Pairs

double ListBestInsertion::pairDimensionCost(NodeIndex list, std::uint32_t p, std::uint32_t a, std::uint32_t q,
                                            std::uint32_t b) {
  if (!hasDimensions(*structure_, list)) return 0.0;
  ListInsertionHelper& editor = structure_->editor();
  // a goes in first because q counts positions with a already present, the same numbering as in
  // pairInsertionCost.
  editor.insertValue(list, p, a);
  editor.insertValue(list, q, b);
  const double cost = dimensionCost(list);
  // b first: a is then back at p whichever side b was on.
  editor.removeSegment(list, q, 1);
  editor.removeSegment(list, p, 1);
  return cost;
}

bool ListBestInsertion::evaluatePair(const InsertionGroup& group, BestInsertionState& state) {
  if (group.values.size() != 2) return false;
  // Values outside the lists' domain cannot be placed.
  const std::int64_t bound = structure_->routing().valueBound();
  // The test runs on the signed 64-bit values, before the narrowing below could turn -1 into a
  // large unsigned number.
  if (std::any_of(group.values.begin(), group.values.end(), [&](std::int64_t v) { return v < 0 || v >= bound; })) {
    return false;
  }
  const auto inSomeList = [&](std::int64_t v) {
    const Dag& dag = structure_->dag();
    return std::any_of(lists_.begin(), lists_.end(),
                       [&](NodeIndex list) { return listNode(dag, list).tentativePositionOf(v) >= 0; });
  };
  const bool firstPlaced = inSomeList(group.values[0]);
  const bool secondPlaced = inSomeList(group.values[1]);
  // Nothing is left to insert, which counts as success.
  if (firstPlaced && secondPlaced) return true;
  if (firstPlaced) return evaluate(static_cast<std::uint32_t>(group.values[1]), state);
  if (secondPlaced) return evaluate(static_cast<std::uint32_t>(group.values[0]), state);

  const auto a = static_cast<std::uint32_t>(group.values[0]);
  const auto b = static_cast<std::uint32_t>(group.values[1]);
  // One value named twice is a single insertion.
  if (a == b) return evaluate(a, state);
  const std::array<std::uint32_t, 2> both{a, b};
  bool chosen = false;
  std::uint32_t chosenOrdinal = 0;
  std::uint32_t chosenP = 0;
  std::uint32_t chosenQ = 0;
  double bestCost = kInfinity;
  double bestDimension = kInfinity;
  bool feasibleFound = false;
  bool done = false;
  for (std::uint32_t i = 0; i < lists_.size() && !state.stopped && !done; ++i) {
    const NodeIndex list = lists_[i];
    if (!packingChecksDisabled_ && !checkers_[i].canAddAll(both)) continue;
    const ListFreeZone zone = structure_->picker().freeZone(list);
    if (!zone.exists()) continue;
    const PositionScan scan = scanOf(zone, rng_);
    // The list is one longer once a is in, so the last place for b moves up by one: size 10 and
    // suffix 3 give 8.
    const std::uint32_t lastQ = zone.size + 1 - zone.suffix;
    for (std::uint32_t k = 0; k < scan.count && !state.stopped && !done; ++k) {
      const std::uint32_t p = scan.at(k);
      // An ordered group keeps b behind a by starting at p + 1; otherwise b may take any free
      // place, including p itself, which puts it right before a.
      const std::uint32_t firstQ = group.ordered ? p + 1 : zone.prefix;
      for (std::uint32_t q = firstQ; q <= lastQ && !state.stopped && !done; ++q) {
        const double c = pairInsertionCost(list, p, a, q, b);
        // poll has set state.stopped when it returns true, so leaving this loop ends the two outer
        // ones as well.
        if (state.poll(list)) break;
        bool taken = false;
        if (!chosen) {
          // The first pair met stays the fallback whatever follows.
          chosen = true;
          chosenOrdinal = i;
          chosenP = p;
          chosenQ = q;
        }
        if (mode_ == 0 || feasibleFound) {
          // The distance test comes first so that the pair is tentatively inserted just when it
          // would be cheaper. The tolerance stops rounding noise from replacing a pair: 9.9999999
          // does not displace 10.
          if (c < bestCost && !approxEqual(c, bestCost, kCostTolerance) &&
              (mode_ == 0 || std::fabs(pairDimensionCost(list, p, a, q, b)) < kDimensionTolerance)) {
            taken = true;
            bestCost = c;
          }
        } else {
          // Until a feasible pair turns up, pairs compete on dimension cost, and bestCost merely
          // records the distance cost of the current leader.
          const double v = pairDimensionCost(list, p, a, q, b);
          if (v < bestDimension) {
            taken = true;
            bestCost = c;
            bestDimension = std::fabs(v);
            if (!(std::fabs(v) > kDimensionTolerance)) {
              // The first feasible pair: from here on only cheaper
              // feasible pairs replace it, and the hook may stop the search.
              feasibleFound = true;
              if (!acceptPairInsertion(list, p, a, q, b, c)) {
                state.stopped = true;
                done = true;
              }
            }
          }
          if (taken) {
            chosenOrdinal = i;
            chosenP = p;
            chosenQ = q;
          }
          continue;
        }
        if (!taken) continue;
        chosenOrdinal = i;
        chosenP = p;
        chosenQ = q;
        // In mode 0 feasibleFound stays false, so the hook is not asked. A refusal keeps the pair
        // just chosen and ends the search.
        if (feasibleFound && !acceptPairInsertion(list, p, a, q, b, c)) {
          state.stopped = true;
          done = true;
        }
      }
    }
  }
  if (!chosen) return false;
  // If no pair had a dimension cost below infinity, bestDimension is still infinite and modes 2
  // and 4 refuse; the other modes insert the fallback pair.
  if ((mode_ == 2 || mode_ == 4) && !(bestDimension == 0.0)) return false;
  const NodeIndex list = lists_[chosenOrdinal];
  ListInsertionHelper& editor = structure_->editor();
  // The insertions must follow the order used for costing, a at p and then b at q, or b would land
  // one place off.
  editor.insertValue(list, chosenP, a);
  editor.insertValue(list, chosenQ, b);
  if (!packingChecksDisabled_) {
    checkers_[chosenOrdinal].add(a);
    checkers_[chosenOrdinal].add(b);
  }
  return true;
}

bool ListBestInsertion::insertGroups(const std::vector<InsertionGroup>& groups, HeuristicPulsar* pulsar) {
  if (groups.empty()) return false;
  BestInsertionState state(*this, pulsar);
  for (const InsertionGroup& group : groups) {
    // Without this reset the previous group's candidate would compete with the new one, and an
    // earlier stop would end the search at once.
    state.best = InsertionCandidate{};
    state.stopped = false;
    // The first group that fails ends the run; groups inserted before it stay in their lists.
    if (!evaluatePair(group, state)) return false;
  }
  return true;
}

}  // namespace vorlan
