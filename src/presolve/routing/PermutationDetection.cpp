/*
 * Turns raw rule matches into one record per permutation list, holding its cost terms, precedence
 * pairs, time windows and capacities. Lists are registered first, and the later passes look their
 * list up and drop matches on unregistered ones. A match whose data fails a test is skipped
 * silently, not reported. Precedence pairs must be in place before the capacity passes, which use
 * them to raise lower load limits. Time-window matches are merged by root node, so one root can
 * supply both customer and return lateness.
 */
#include "presolve/routing/PermutationDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/routing/RoutingPatterns.h"

namespace vorlan {

namespace permutation_detection_detail {

// The test has no tolerance: bounds [0, 0] pass and [0, 1e-9] do not. On a lateness root, passing
// makes the due times binding in permutationLatestStarts.
bool fixedToZero(PNode node) {
  const DoubleInterval b = node.getBounds();
  return b.lo == 0.0 && b.hi == 0.0;
}

bool finiteNonNegative(double x) { return std::isfinite(x) && x >= 0.0; }

}  // namespace permutation_detection_detail

PermutationDetection::PermutationDetection(const PermutationRuleMatches& matches,
                                           std::map<std::uint32_t, PermutationMatch>& permutations, int sizeLimit,
                                           RootTest rootTest)
    : matches_(matches), permutations_(permutations), sizeLimit_(sizeLimit), rootTest_(std::move(rootTest)) {}

// The passes after collectLists append their terms and records, so a second call on the same map
// would add them again.
void PermutationDetection::buildMatches() {
  collectLists();
  collectPrecedences();
  collectDistanceTerms();
  collectReturnArcTerms();
  collectToDepotTerms();
  collectFromDepotTerms();
  collectTimeWindows();
  collectCapacities();
  collectCapacityGroups();
}

std::int64_t PermutationDetection::permutationOfList(std::uint32_t listIndex) const {
  const auto it = listPermutation_.find(listIndex);
  return it == listPermutation_.end() ? -1 : std::int64_t(it->second);
}

// An unknown id gives the largest 32-bit value, which must not be used as a size. Callers here
// pass only ids taken from listPermutation_.
std::uint32_t PermutationDetection::valueCount(std::uint32_t id) const {
  const auto it = valueCounts_.find(id);
  return it == valueCounts_.end() ? std::numeric_limits<std::uint32_t>::max() : it->second;
}

// n is written only on success, so test the pointer before using it. The pointer leads into a
// std::map, whose entries stay put when others are added.
PermutationMatch* PermutationDetection::permutationOf(PNode list, std::uint32_t& n) {
  const std::int64_t id = permutationOfList(list.index);
  if (id < 0) return nullptr;
  n = valueCount(std::uint32_t(id));
  return &permutations_.at(std::uint32_t(id));
}

void PermutationDetection::collectLists() {
  for (const PermutationListMatch& m : matches_.lists) {
    const std::uint32_t n = collectionDomainSize(m.list);
    // A negative limit turns every list away, and is tested first because the cast would make it
    // huge. The limit is inclusive: 100 admits a list of 100 values.
    if (sizeLimit_ < 0 || std::uint64_t(n) > std::uint64_t(sizeLimit_)) continue;
    const auto known = listPermutation_.find(m.list.index);
    if (known == listPermutation_.end()) {
      // Ids run 0, 1, 2 in match order when the map starts empty. The three maps must gain the
      // entry together, since lookups go from list to id and from id to record or count.
      const auto id = std::uint32_t(permutations_.size());
      PermutationMatch p;
      p.id = id;
      p.countNode = m.count;
      p.partitionNode = m.partition;
      p.list = m.list;
      p.n = n;
      permutations_.emplace(id, std::move(p));
      listPermutation_.emplace(m.list.index, id);
      valueCounts_.emplace(id, n);
      continue;
    }
    PermutationMatch& p = permutations_.at(known->second);
    // An empty handle never erases a known node, while a non-empty one replaces it.
    if (!m.count.isEmpty()) p.countNode = m.count;
    if (!m.partition.isEmpty()) p.partitionNode = m.partition;
  }
}

void PermutationDetection::collectPrecedences() {
  for (const CustomerPairMatch& m : matches_.precedences) {
    std::uint32_t n = 0;
    if (PermutationMatch* p = permutationOf(m.collection, n)) p->precedencePairs.emplace(m.first, m.second);
  }
}

void PermutationDetection::collectDistanceTerms() {
  for (const CustomerDistanceMatch& m : matches_.distances) {
    std::uint32_t n = 0;
    PermutationMatch* p = permutationOf(m.list, n);
    if (p == nullptr || !isNonNegativeMatrix(m.matrix, n)) continue;
    // The braces fill node, matrix and values in that order. Arc terms leave the values empty and
    // depot terms the matrix, and each reformulator reads just the part its terms fill.
    p->distanceTerms.push_back({m.sum, matrixValues(m.matrix, n), {}});
  }
}

void PermutationDetection::collectReturnArcTerms() {
  for (const PermutationReturnArcMatch& m : matches_.returnArcs) {
    std::uint32_t n = 0;
    PermutationMatch* p = permutationOf(m.list, n);
    if (p == nullptr || !isNonNegativeMatrix(m.matrix, n)) continue;
    p->returnArcTerms.push_back({m.root, matrixValues(m.matrix, n), {}});
  }
}

void PermutationDetection::collectToDepotTerms() {
  for (const PermutationDepotDistanceMatch& m : matches_.toDepot) {
    std::uint32_t n = 0;
    PermutationMatch* p = permutationOf(m.list, n);
    if (p == nullptr || !isNonNegativeArray(m.toDepot, n)) continue;
    p->toDepotTerms.push_back({m.root, {}, arrayValues(m.toDepot, n)});
  }
}

void PermutationDetection::collectFromDepotTerms() {
  for (const PermutationDepotDistanceMatch& m : matches_.fromDepot) {
    std::uint32_t n = 0;
    PermutationMatch* p = permutationOf(m.list, n);
    if (p == nullptr || !isNonNegativeArray(m.fromDepot, n)) continue;
    p->fromDepotTerms.push_back({m.root, {}, arrayValues(m.fromDepot, n)});
  }
}

// Computes a horizon by which any visiting order is finished, then works back to a latest start
// per value, with entry n for the return. The horizon adds all service times and the longest leg
// out of each value to the latest opening. Example with depotStart 0: earliest 0, 10, from-depot
// 5, 3, service 2, 2 and longest legs 4, 6 give 10 + 4 + 10 = 24, hence latest starts 24 - 4 - 2 =
// 18 and 24 - 6 - 2 = 16.
std::vector<double> permutationLatestStarts(const TimeWindowRecord& record, std::uint32_t n) {
  double horizon = 0.0;
  std::vector<double> longest(n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) horizon = std::max(horizon, std::max(record.earliest[i], record.depotStart + record.fromDepot[i]));
  for (std::uint32_t i = 0; i < n; ++i) horizon += record.service[i];
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) longest[i] = std::max(longest[i], record.travel[i][j]);
    horizon += longest[i];
  }
  std::vector<double> latest(n + 1, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    latest[i] = horizon - longest[i] - record.service[i];
    // The due time bounds the end of service, so the start is capped earlier by the service time:
    // due 15 with service 2 lowers the 18 above to 13.
    if (record.latenessFixedZero) latest[i] = std::min(latest[i], record.due[i] - record.service[i]);
  }
  if (record.hasReturn) {
    // Without visits the loop never runs, and 0 avoids leaving minus infinity in the result.
    // Starts 18 and 16, service 2 and return legs 5 and 9 give max(25, 27) = 27.
    double back = n == 0 ? 0.0 : -std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < n; ++i) back = std::max(back, record.service[i] + latest[i] + record.toDepot[i]);
    latest[n] = back;
    if (record.returnLatenessFixedZero) latest[n] = std::min(latest[n], record.depotDue);
  }
  return latest;
}

void PermutationDetection::collectTimeWindows() {
  using permutation_detection_detail::finiteNonNegative;
  using permutation_detection_detail::fixedToZero;
  // An unset rootTest_ accepts every root.
  const auto rootPasses = [this](PNode root) { return !rootTest_ || rootTest_(root); };
  std::map<std::uint32_t, const CustomerLatenessMatch*> lateness;
  for (const CustomerLatenessMatch& m : matches_.lateness) {
    std::uint32_t n = 0;
    if (permutationOf(m.listNode, n) == nullptr) continue;
    if (!isValidTerm(m.fromDepotTerm, n) || !isNonNegativeMatrix(m.travelMatrix, n) ||
        !finiteNonNegative(m.routeStart) || !isValidTerm(m.serviceTerm, n) || !isValidTerm(m.readyTerm, n) ||
        !isValidTerm(m.dueTerm, n) || !rootPasses(m.rootNode))
      continue;
    // emplace keeps the first accepted match of a root and ignores later ones. The pointer refers
    // into matches_, which must stay unchanged during this pass.
    lateness.emplace(m.rootNode.index, &m);
  }
  std::map<std::uint32_t, const ReturnLatenessMatch*> returns;
  for (const ReturnLatenessMatch& m : matches_.returnLateness) {
    std::uint32_t n = 0;
    if (permutationOf(m.listNode, n) == nullptr) continue;
    // Routes of a permutation leave the depot at time 0.
    if (!isValidTerm(m.toDepotTerm, n) || !isValidTerm(m.fromDepotTerm, n) || !isNonNegativeMatrix(m.travelMatrix, n) ||
        m.routeStart != 0.0 || !finiteNonNegative(m.depotDue) || !isValidTerm(m.serviceTerm, n) ||
        !isValidTerm(m.readyTerm, n) || !rootPasses(m.rootNode))
      continue;
    returns.emplace(m.rootNode.index, &m);
  }
  std::set<std::uint32_t> keys;
  for (const auto& [key, m] : lateness) keys.insert(key);
  for (const auto& [key, m] : returns) keys.insert(key);
  for (const std::uint32_t key : keys) {
    const auto l = lateness.find(key);
    const auto r = returns.find(key);
    const CustomerLatenessMatch* lm = l == lateness.end() ? nullptr : l->second;
    const ReturnLatenessMatch* rm = r == returns.end() ? nullptr : r->second;
    std::uint32_t n = 0;
    // This lookup succeeds because each stored match already passed it above, and at least one of
    // lm and rm is set since the key came from their maps.
    PermutationMatch* p = permutationOf(lm != nullptr ? lm->listNode : rm->listNode, n);
    TimeWindowRecord w;
    w.id = key;
    // Generic so that either match type can supply the common fields; when both exist, the
    // customer match does.
    const auto shared = [&](const auto& m) {
      w.depotStart = m.routeStart;
      w.earliest = expandTerm(m.readyTerm, n);
      w.service = expandTerm(m.serviceTerm, n);
      w.fromDepot = expandTerm(m.fromDepotTerm, n);
      w.travel = matrixValues(m.travelMatrix, n);
    };
    if (lm != nullptr) {
      shared(*lm);
      w.latenessSum = lm->rootNode;
      w.hasLatenessSum = true;
      w.due = expandTerm(lm->dueTerm, n);
      w.latenessFixedZero = fixedToZero(lm->rootNode);
    } else {
      shared(*rm);
    }
    if (rm != nullptr) {
      w.returnLateness = rm->rootNode;
      w.hasReturn = true;
      w.depotDue = rm->depotDue;
      w.toDepot = expandTerm(rm->toDepotTerm, n);
      w.returnLatenessFixedZero = fixedToZero(rm->rootNode);
    }
    w.sharedRoot = lm != nullptr && rm != nullptr;
    // Zeros give a one-sided record vectors of full length. The latest starts come last because
    // they read the other fields, and they consult due and toDepot only under their flags.
    if (w.due.empty()) w.due.assign(n, 0.0);
    if (w.toDepot.empty()) w.toDepot.assign(n, 0.0);
    w.latest = permutationLatestStarts(w, n);
    p->timeWindows.push_back(std::move(w));
  }
}

// Bounds the load from below by the sum of the negative demands that no paired pickup offsets. It
// works on a copy, so the record keeps its original demands.
void PermutationDetection::adjustLowerLimit(const PermutationMatch& permutation, CapacityRecord& record) const {
  std::vector<double> d = record.demand;
  const auto inRange = [&d](std::int64_t v) { return v >= 0 && std::uint64_t(v) < d.size(); };
  for (const auto& [a, b] : permutation.precedencePairs) {
    if (!inRange(a) || !inRange(b)) continue;
    double& da = d[std::size_t(a)];
    double& db = d[std::size_t(b)];
    if (da > 0.0 && db < 0.0) {
      // The pair keeps only its net demand: 3 and -5 become 0 and -2, while 5 and -3 become 2 and
      // 0. Later pairs see what remains, so no pickup is spent twice.
      const double c = da + db;
      da = std::max(c, 0.0);
      db = std::min(c, 0.0);
    }
  }
  double negative = 0.0;
  for (const double x : d)
    if (x < 0.0) negative += x;
  // A tighter limit from the match survives: a sum of -2 replaces a limit of -10 but not one of 0.
  if (negative > record.lowerLimit || std::isnan(negative)) record.lowerLimit = negative;
}

void PermutationDetection::collectCapacities() {
  for (const IncrementalCapacityMatch& m : matches_.capacities) {
    std::uint32_t n = 0;
    PermutationMatch* p = permutationOf(m.list, n);
    if (p == nullptr || !isFiniteArray(m.demands, n)) continue;
    CapacityRecord c;
    // Records over the same demand array share this id.
    c.id = m.demands.index;
    c.constraintNodes = {m.constraint};
    c.demand = arrayValues(m.demands, n);
    c.upperLimit = m.capacity;
    c.lowerLimit = m.lowerLimit;
    adjustLowerLimit(*p, c);
    p->capacities.push_back(std::move(c));
  }
}

void PermutationDetection::collectCapacityGroups() {
  // Gathers constraints written one per position, keyed by permutation and demand array, so that a
  // full set can become a single capacity record.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<const IncrementalCapacityAtMatch*>> groups;
  for (const IncrementalCapacityAtMatch& m : matches_.capacitiesAt) {
    const std::int64_t id = permutationOfList(m.list.index);
    if (id < 0) continue;
    groups[{std::uint32_t(id), m.demands.index}].push_back(&m);
  }
  for (const auto& [key, group] : groups) {
    PermutationMatch& p = permutations_.at(key.first);
    const std::uint32_t n = valueCount(key.first);
    const IncrementalCapacityAtMatch& first = *group.front();
    // The count alone is not enough: for n = 3, positions 0, 1, 1 pass here and are refused by
    // seen below. Two full sets over one array make six and are dropped here.
    if (group.size() != n || !isFiniteArray(first.demands, n)) continue;
    std::vector<bool> seen(n, false);
    bool accepted = true;
    for (const IncrementalCapacityAtMatch* m : group) {
      // The position is range-checked before it indexes seen. With n distinct positions in range,
      // every position is covered.
      if (!(m->upper == first.upper) || !(m->lower == first.lower) || m->position < 0 ||
          m->position >= std::int64_t(n) || seen[std::size_t(m->position)]) {
        accepted = false;
        break;
      }
      seen[std::size_t(m->position)] = true;
    }
    if (!accepted) continue;
    CapacityRecord c;
    c.id = key.second;
    // The roots follow match order, not position order.
    for (const IncrementalCapacityAtMatch* m : group) c.constraintNodes.push_back(m->root);
    c.demand = arrayValues(first.demands, n);
    c.upperLimit = first.upper;
    c.lowerLimit = first.lower;
    adjustLowerLimit(p, c);
    p.capacities.push_back(std::move(c));
  }
}

}  // namespace vorlan
