// The collectors of the routing detection: they group the matches of the
// routing rules by the data or the sum they share, test each group, and
// record the groups that pass in the problem they belong to.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/routing/RoutingDetection.h"

namespace vorlan {

namespace routing_collectors_detail {

// These two kinds may be parents of distance terms and used-route indicators. Lateness terms use a
// narrower test without kScalarSum, as no coefficient is checked on that path.
bool isLinearSum(PNode node) {
  const NodeKind k = node.type();
  return k == kind::kSum || k == kind::kScalarSum;
}

// Groups keyed by a parent sum, in ascending index of the parent.
template <class Match>
using ParentGroups = std::map<std::uint32_t, std::pair<PNode, std::vector<Match>>>;

// Appends each match to the group of every parent of its term that passes
// `keep`, once per entry of the term's parent list.
template <class Match, class Term, class Keep>
ParentGroups<Match> groupByParent(std::span<const Match> matches, Term term, Keep keep) {
  // An ordered map keyed by node index makes the visiting order of the groups independent of the
  // order of the matches; inside a group the match order is kept.
  ParentGroups<Match> groups;
  for (const Match& match : matches) {
    const PNode node = term(match);
    // A match without a term node joins no group, so its list is missing when the coverage of the
    // problem's lists is tested.
    if (node.isEmpty()) continue;
    // A parent listed twice for one term receives the match twice. The list then occurs twice in
    // the group and coversProblemLists refuses it: for a problem with lists A and B, the group A,
    // A, B has three nodes against two.
    for (const PNode parent : node.parents()) {
      if (!keep(parent)) continue;
      auto& group = groups[parent.index];
      group.first = parent;
      group.second.push_back(match);
    }
  }
  return groups;
}

// A scalar_sum parent weighs every term of the group 1 (a sum always does).
template <class Match, class Term>
bool hasUnitTerms(PNode parent, const std::vector<Match>& group, Term term) {
  if (parent.type() != kind::kScalarSum) return true;
  // Built afresh for each call because hasUnitCoefficients empties the set it is given. A term
  // that occurs several times in the group is one entry here, yet each of its slots in the parent
  // is still checked.
  std::set<std::uint32_t> terms;
  for (const Match& match : group) terms.insert(term(match).index);
  return hasUnitCoefficients(parent, terms);
}

// Used-route groups: (parent sum, problem, coefficient). Keys with a NaN
// coefficient never meet; -0.0 and 0.0 are one key.
struct UsedRouteKey {
  PNode sum;
  // Stays -1 for a list outside the registered problems; such groups are formed like the others
  // and dropped when the groups are read.
  std::int32_t problem = -1;
  double coefficient = 0.0;

  friend bool operator==(const UsedRouteKey& a, const UsedRouteKey& b) noexcept {
    return a.sum == b.sum && a.problem == b.problem && a.coefficient == b.coefficient;
  }
};

struct UsedRouteKeyHash {
  std::size_t operator()(const UsedRouteKey& key) const noexcept {
    // Equal keys must have equal hashes. The two zeros compare equal but differ in their bits, so
    // both are hashed as 0.0; otherwise they could end up as two separate groups.
    const double c = key.coefficient == 0.0 ? 0.0 : key.coefficient;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &c, sizeof bits);
    std::size_t h = PNodeHandleHash{}(key.sum);
    h ^= std::hash<std::int32_t>{}(key.problem) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>{}(bits) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
  }
};

template <class Match, class List>
std::vector<PNode> listsOf(std::span<const Match> group, List list) {
  // Duplicates are kept: coversProblemLists needs them to notice a list that occurs twice.
  std::vector<PNode> lists;
  lists.reserve(group.size());
  for (const Match& match : group) lists.push_back(list(match));
  return lists;
}

// Records a same-route pair as (min, max).
void insertSameRoute(RoutingProblemData& problem, std::int64_t i, std::int64_t j) {
  // The pair (5, 2) is filed as (2, 5). collectPrecedenceOnFamily looks pairs up in this same
  // form, so both places must keep the smaller item first.
  problem.sameRoutePairs.emplace(std::min(i, j), std::max(i, j));
}

}  // namespace routing_collectors_detail

void RoutingDetection::collectItemSums(std::span<const CapacityMatch> matches) {
  // The problem is part of the key, so one weight array used by lists of two problems gives two
  // groups, each tested against its own item count.
  std::map<std::pair<std::uint32_t, std::int32_t>, std::vector<CapacityMatch>> groups;
  for (const CapacityMatch& match : matches) {
    const std::int32_t p = problemOfList(match.list.index);
    if (p == -1) continue;
    groups[{match.weights.index, p}].push_back(match);
  }
  for (const auto& [key, group] : groups) {
    // Only the arrays are tested here, not the coverage of the lists: a group holding some of the
    // problem's lists can still become a descriptor.
    if (acceptItemSumGroup(group)) addItemSumDescriptor(problems.at(key.second), key.first, group);
  }
}

bool RoutingDetection::acceptItemSumGroup(std::span<const CapacityMatch> group) const {
  if (group.empty()) return true;
  const std::int32_t p = problemOfList(group.front().list.index);
  if (p == -1) return false;
  // One item count serves the whole group, since collectItemSums puts only lists of one problem
  // together. A caller that mixes problems would have all its arrays measured against the first
  // one.
  const std::uint32_t n = itemCount(std::uint32_t(p));
  return std::all_of(group.begin(), group.end(),
                     [n](const CapacityMatch& match) { return isNonNegativeArray(match.weights, n); });
}

void RoutingDetection::collectUsedRouteTerms(std::span<const NbTrucksUsedMatch> matches) {
  namespace d = routing_collectors_detail;
  // The coefficient is part of the key, so routes weighted differently never mix. With three lists
  // weighted 100, 100 and 50 in one sum, the groups hold two lists and one, neither covers the
  // problem, and no term is recorded.
  std::unordered_map<d::UsedRouteKey, std::vector<NbTrucksUsedMatch>, d::UsedRouteKeyHash> groups;
  for (const NbTrucksUsedMatch& match : matches) {
    const std::int32_t p = problemOfList(match.list.index);
    // The weight of the indicator in a parent counts every slot holding
    // it: one parent joins once, however many slots it gives.
    std::vector<PNode> seen;
    for (const PNode parent : match.comparison.parents()) {
      if (!d::isLinearSum(parent) || std::find(seen.begin(), seen.end(), parent) != seen.end()) continue;
      seen.push_back(parent);
      groups[d::UsedRouteKey{parent, p, coefficientOf(parent, match.comparison)}].push_back(match);
    }
  }
  for (const auto& [key, group] : groups) {
    // The vector is wrapped in a span by hand because template deduction does not look through the
    // conversion from vector to span.
    const std::vector<PNode> lists =
        d::listsOf(std::span<const NbTrucksUsedMatch>(group), [](const NbTrucksUsedMatch& m) { return m.list; });
    // The test for -1 comes first and also protects the lookup below, where problems.at would
    // throw for an id without a record.
    if (key.problem == -1 || !coversProblemLists(lists)) continue;
    setUsedRouteTerm(problems.at(key.problem), key.sum, key.coefficient, group);
  }
}

void RoutingDetection::collectArcDistanceSums(std::span<const CustomerDistanceMatch> matches) {
  namespace d = routing_collectors_detail;
  const auto term = [](const CustomerDistanceMatch& m) { return m.sum; };
  for (const auto& [index, entry] : d::groupByParent(matches, term, d::isLinearSum)) {
    const auto& [parent, group] = entry;
    // The coefficients are tested before the data: one arc term weighted other than 1 in a
    // scalar_sum drops the whole group, as the descriptor is given the parent and the matches but
    // no weights.
    if (!d::hasUnitTerms(parent, group, term) || !acceptArcDistanceGroup(group)) continue;
    // An accepted group covers the lists of exactly one problem, so its first list is enough to
    // name that problem.
    const std::int32_t p = problemOfList(group.front().list.index);
    if (p == -1) continue;
    addArcDistanceDescriptor(problems.at(p), parent, group);
  }
}

bool RoutingDetection::acceptArcDistanceGroup(std::span<const CustomerDistanceMatch> group) const {
  if (group.empty()) return false;
  const std::int32_t p = problemOfList(group.front().list.index);
  if (p == -1) return false;
  const std::uint32_t n = itemCount(std::uint32_t(p));
  for (const CustomerDistanceMatch& match : group) {
    // With no items the matrix test is skipped and only the coverage of the lists decides.
    if (n != 0 && !isNonNegativeMatrix(match.matrix, n)) return false;
  }
  return coversProblemLists(
      routing_collectors_detail::listsOf(group, [](const CustomerDistanceMatch& m) { return m.list; }));
}

void RoutingDetection::collectDepotDistanceSums(std::span<const DepotDistanceMatch> matches) {
  namespace d = routing_collectors_detail;
  const auto term = [](const DepotDistanceMatch& m) { return m.root; };
  for (const auto& [index, entry] : d::groupByParent(matches, term, d::isLinearSum)) {
    const auto& [parent, group] = entry;
    // Here the term is the match's root, which may carry a departure leg, a return leg or both;
    // the weight test applies to the term as a whole.
    if (!d::hasUnitTerms(parent, group, term) || !acceptDepotDistanceGroup(group)) continue;
    const std::int32_t p = problemOfList(group.front().list.index);
    if (p == -1) continue;
    addDepotDistanceDescriptor(problems.at(p), parent, group);
  }
}

bool RoutingDetection::acceptDepotDistanceGroup(std::span<const DepotDistanceMatch> group) const {
  if (group.empty()) return false;
  std::vector<PNode> departures, returns;
  for (const DepotDistanceMatch& match : group) {
    // The problem is looked up for each match, so each leg array is measured against the item
    // count of its own list's problem.
    const std::int32_t p = problemOfList(match.list.index);
    if (p == -1) return false;
    const std::uint32_t n = itemCount(std::uint32_t(p));
    // An empty node means the term has no such leg. The two directions are gathered apart because
    // a sum may hold only departures or only returns.
    if (!match.fromDepot.isEmpty()) {
      departures.push_back(match.list);
      if (!isNonNegativeArray(match.fromDepot, n)) return false;
    }
    if (!match.toDepot.isEmpty()) {
      returns.push_back(match.list);
      if (!isNonNegativeArray(match.toDepot, n)) return false;
    }
  }
  // A direction that is absent altogether is fine, a partial one is not: with three lists,
  // departures on all three and returns on two refuse the group.
  if (!departures.empty() && !coversProblemLists(departures)) return false;
  if (!returns.empty() && !coversProblemLists(returns)) return false;
  return true;
}

void RoutingDetection::collectLatenessSums(std::span<const CustomerLatenessMatch> latenessSums,
                                           std::span<const ReturnLatenessMatch> returnLateness) {
  namespace d = routing_collectors_detail;
  const auto isSum = [](PNode parent) { return parent.type() == kind::kSum; };
  const auto sumGroups =
      d::groupByParent(latenessSums, [](const CustomerLatenessMatch& m) { return m.rootNode; }, isSum);
  const auto returnGroups =
      d::groupByParent(returnLateness, [](const ReturnLatenessMatch& m) { return m.rootNode; }, isSum);
  // The union of the keys of both maps: a sum holding only one kind of lateness is visited too,
  // and a sum holding both is visited once.
  std::map<std::uint32_t, PNode> sums;
  for (const auto& [index, entry] : sumGroups) sums.emplace(index, entry.first);
  for (const auto& [index, entry] : returnGroups) sums.emplace(index, entry.first);

  static const std::vector<CustomerLatenessMatch> kNoSums;
  static const std::vector<ReturnLatenessMatch> kNoReturns;
  for (const auto& [index, sum] : sums) {
    const auto s = sumGroups.find(index);
    const auto r = returnGroups.find(index);
    const std::vector<CustomerLatenessMatch>& sumGroup = s == sumGroups.end() ? kNoSums : s->second.second;
    const std::vector<ReturnLatenessMatch>& returnGroup = r == returnGroups.end() ? kNoReturns : r->second.second;
    const bool hasSum = !sumGroup.empty();
    const bool hasReturn = !returnGroup.empty();
    if (!isOverestimateSafe(sum)) continue;
    // At least one group is non-empty, because each index in sums comes from one of the two maps
    // and groupByParent creates an entry only when it adds a match. That makes the call to front()
    // valid on either branch.
    const std::int32_t p =
        problemOfList(hasSum ? sumGroup.front().listNode.index : returnGroup.front().listNode.index);
    if (p == -1) continue;
    if (hasSum && !acceptLatenessSumGroup(sumGroup)) continue;
    if (hasReturn && !acceptReturnLatenessGroup(returnGroup)) continue;
    if (hasSum && hasReturn) {
      // The accept tests above have already made the service and ready terms uniform inside each
      // group, so comparing the two first matches settles those terms for all routes.
      const CustomerLatenessMatch& a = sumGroup.front();
      const ReturnLatenessMatch& b = returnGroup.front();
      const std::int32_t pa = problemOfList(a.listNode.index);
      if (a.travelMatrix != b.travelMatrix || termsDiffer(a.serviceTerm, b.serviceTerm) ||
          termsDiffer(a.readyTerm, b.readyTerm) || termsDiffer(a.fromDepotTerm, b.fromDepotTerm) || pa == -1 ||
          pa != problemOfList(b.listNode.index)) {
        continue;
      }
    }
    // The group of a kind the sum lacks is passed as an empty vector.
    addTimeWindowDescriptor(problems.at(p), sum, sumGroup, returnGroup);
  }
}

bool RoutingDetection::acceptLatenessSumGroup(std::span<const CustomerLatenessMatch> group) const {
  if (group.empty()) return false;
  const std::int32_t p = problemOfList(group.front().listNode.index);
  if (p == -1) return false;
  const std::uint32_t n = itemCount(std::uint32_t(p));
  const CustomerLatenessMatch& first = group.front();
  std::vector<PNode> lists;
  for (const CustomerLatenessMatch& match : group) {
    lists.push_back(match.listNode);
    // The service, ready and due terms are compared with the first match, so their form needs
    // checking only once, at the end. Depot-leg terms and travel matrices may differ by route and
    // are therefore validated in each pass.
    if (termsDiffer(match.serviceTerm, first.serviceTerm) || termsDiffer(match.readyTerm, first.readyTerm) ||
        termsDiffer(match.dueTerm, first.dueTerm) || !isValidTerm(match.fromDepotTerm, n) ||
        !isNonNegativeMatrix(match.travelMatrix, n)) {
      return false;
    }
  }
  // Matches from another problem are caught here: n was taken from the first list's problem, and a
  // foreign list makes the index comparison fail.
  if (!coversProblemLists(lists)) return false;
  return isValidTerm(first.serviceTerm, n) && isValidTerm(first.readyTerm, n) && isValidTerm(first.dueTerm, n);
}

bool RoutingDetection::acceptReturnLatenessGroup(std::span<const ReturnLatenessMatch> group) const {
  if (group.empty()) return false;
  const std::int32_t p = problemOfList(group.front().listNode.index);
  if (p == -1) return false;
  const std::uint32_t n = itemCount(std::uint32_t(p));
  const ReturnLatenessMatch& first = group.front();
  std::vector<PNode> lists;
  for (const ReturnLatenessMatch& match : group) {
    lists.push_back(match.listNode);
    // The first match is compared with itself as well, so a NaN due time refuses even a group of
    // one.
    if (!(match.depotDue == first.depotDue) || termsDiffer(match.serviceTerm, first.serviceTerm) ||
        termsDiffer(match.readyTerm, first.readyTerm) || !isValidTerm(match.fromDepotTerm, n) ||
        !isValidTerm(match.toDepotTerm, n) || !isNonNegativeMatrix(match.travelMatrix, n)) {
      return false;
    }
  }
  if (!coversProblemLists(lists)) return false;
  return std::isfinite(first.depotDue) && first.depotDue >= 0.0 && isValidTerm(first.serviceTerm, n) &&
         isValidTerm(first.readyTerm, n);
}

namespace routing_collectors_detail {

// Groups of pair constraints on lists: (problem, i, j).
using PairGroups = std::map<std::tuple<std::int32_t, std::int64_t, std::int64_t>, std::vector<CustomerPairMatch>>;

PairGroups groupPairsOnLists(const RoutingDetection& detection, std::span<const CustomerPairMatch> matches) {
  PairGroups groups;
  for (const CustomerPairMatch& match : matches) {
    const std::int32_t p = detection.problemOfList(match.collection.index);
    if (p == -1) continue;
    // The pair is kept as the match gives it: (2, 5) and (5, 2) are different keys, and each group
    // must cover all lists by itself. For precedences this separates the two directions.
    groups[{p, match.first, match.second}].push_back(match);
  }
  return groups;
}

// The problem of a family, -1 when it has none.
std::int32_t familyProblemOf(const std::map<std::uint32_t, std::int32_t>& familyProblem, PNode family) {
  const auto it = familyProblem.find(family.index);
  return it == familyProblem.end() ? -1 : it->second;
}

}  // namespace routing_collectors_detail

void RoutingDetection::collectSameRouteOnLists(std::span<const CustomerPairMatch> matches) {
  namespace d = routing_collectors_detail;
  for (const auto& [key, group] : d::groupPairsOnLists(*this, matches)) {
    const std::vector<PNode> holders =
        d::listsOf(std::span<const CustomerPairMatch>(group), [](const CustomerPairMatch& m) { return m.collection; });
    // The condition must hold on each route to mean the same for the problem; a pair constrained
    // on two of three lists records neither the pair nor its constraints.
    if (!coversProblemLists(holders)) continue;
    RoutingProblemData& problem = problems.at(std::get<0>(key));
    for (const CustomerPairMatch& match : group) problem.sameRouteConstraints.push_back(match.root);
    d::insertSameRoute(problem, std::get<1>(key), std::get<2>(key));
  }
}

void RoutingDetection::collectSameRouteOnFamily(std::span<const CustomerPairMatch> matches) {
  namespace d = routing_collectors_detail;
  for (const CustomerPairMatch& match : matches) {
    const std::int32_t p = d::familyProblemOf(familyProblem, match.collection);
    // No coverage test is needed on this path, so each match is recorded on its own, without
    // grouping.
    if (p == -1) continue;
    RoutingProblemData& problem = problems.at(p);
    problem.sameRouteConstraints.push_back(match.root);
    d::insertSameRoute(problem, match.first, match.second);
  }
}

void RoutingDetection::collectPrecedenceOnLists(std::span<const CustomerPairMatch> matches) {
  namespace d = routing_collectors_detail;
  for (const auto& [key, group] : d::groupPairsOnLists(*this, matches)) {
    const std::vector<PNode> holders =
        d::listsOf(std::span<const CustomerPairMatch>(group), [](const CustomerPairMatch& m) { return m.collection; });
    if (!coversProblemLists(holders)) continue;
    RoutingProblemData& problem = problems.at(std::get<0>(key));
    for (const CustomerPairMatch& match : group) problem.precedenceConstraints.push_back(match.root);
    // Recording the same-route pair here lets collectPrecedenceOnFamily accept a family precedence
    // on these items, so this collector has to run before it.
    d::insertSameRoute(problem, std::get<1>(key), std::get<2>(key));
    problem.precedencePairs.emplace(std::get<1>(key), std::get<2>(key));
  }
}

void RoutingDetection::collectPrecedenceOnFamily(std::span<const CustomerPairMatch> matches) {
  namespace d = routing_collectors_detail;
  for (const CustomerPairMatch& match : matches) {
    const std::int32_t p = d::familyProblemOf(familyProblem, match.collection);
    if (p == -1) continue;
    RoutingProblemData& problem = problems.at(p);
    // Only the lookup uses the sorted pair; the precedence keeps its direction. A match (5, 2)
    // looks for (2, 5) and, if found, records 5 before 2.
    const std::pair<std::int64_t, std::int64_t> pair{std::min(match.first, match.second),
                                                     std::max(match.first, match.second)};
    if (problem.sameRoutePairs.count(pair) == 0) continue;
    problem.precedenceConstraints.push_back(match.root);
    problem.precedencePairs.emplace(match.first, match.second);
  }
}

void RoutingDetection::collectItemPositions(std::span<const CustomerPositionMatch> matches) {
  namespace d = routing_collectors_detail;
  for (const CustomerPositionMatch& match : matches) {
    const std::int32_t p = d::familyProblemOf(familyProblem, match.family);
    if (p == -1) continue;
    const std::uint32_t n = itemCount(std::uint32_t(p));
    // The negative case is refused first, which keeps the later conversions of the item to
    // unsigned types in range.
    if (match.customer < 0 || match.customer >= std::int64_t(n)) continue;
    RoutingProblemData& problem = problems.at(p);
    const Int64Interval b = toIntInterval(match.indexOf.getBounds());
    if (std::uint64_t(match.customer) >= problem.positionIntervals.size()) continue;
    Int64Interval& interval = problem.positionIntervals[std::size_t(match.customer)];
    // An interval that has become empty stays empty: empty bounds overwrite it, and the other
    // branch leaves an empty interval alone.
    if (b.isEmpty()) {
      interval = b;
    } else if (!interval.isEmpty()) {
      // Intersection of the two ranges: {0, 5} with bounds {2, 9} becomes {2, 5}. A further {7, 8}
      // would give {7, 5}, which is replaced by the standard empty interval.
      const Int64Interval narrowed{std::max(interval.lo, b.lo), std::min(interval.hi, b.hi)};
      interval = narrowed.isEmpty() ? Int64Interval::empty() : narrowed;
    }
    // The position node is recorded even when the interval has become empty.
    problem.positions.push_back({match.indexOf, match.customer});
  }
}

void RoutingDetection::collectIncrementalCapacities(std::span<const IncrementalCapacityMatch> matches) {
  std::map<std::pair<std::uint32_t, std::int32_t>, std::vector<IncrementalCapacityMatch>> groups;
  for (const IncrementalCapacityMatch& match : matches) {
    const std::int32_t p = problemOfList(match.list.index);
    if (p == -1) continue;
    // Grouping by demand array means an array shared by all routes gives one group, while routes
    // with arrays of their own give groups that fail the coverage test when the problem has
    // several lists.
    groups[{match.demands.index, p}].push_back(match);
  }
  for (const auto& [key, group] : groups) {
    if (acceptIncrementalCapacityGroup(group)) buildIncrementalCapacity(problems.at(key.second), key.first, group);
  }
}

bool RoutingDetection::acceptIncrementalCapacityGroup(std::span<const IncrementalCapacityMatch> group) const {
  if (group.empty()) return false;
  const IncrementalCapacityMatch& first = group.front();
  std::vector<PNode> lists;
  for (const IncrementalCapacityMatch& match : group) {
    lists.push_back(match.list);
    // Both limits must match those of the first route, so one pair of values describes the whole
    // group.
    if (!(match.capacity == first.capacity) || !(match.lowerLimit == first.lowerLimit)) return false;
  }
  if (!coversProblemLists(lists)) return false;
  const std::int32_t p = problemOfList(first.list.index);
  if (p == -1) return false;
  // Checking the first array is enough for groups from collectIncrementalCapacities, whose matches
  // share the demands node. Unlike the weights of item sums, demands may be negative here.
  return isFiniteArray(first.demands, itemCount(std::uint32_t(p)));
}

}  // namespace vorlan
