/*
 * Turns groups of matched model expressions into the descriptors stored in a RoutingProblemData,
 * and reads extremes back over their per-route data. Constant nodes are copied into plain vectors
 * padded with zeros, so a short or null node passes through the builders unnoticed: they run none
 * of the checks defined here. Data that may vary by route go through buildTable and are read back
 * through overRouteClasses, which latestStartTimes uses to bound service starts. Two builders read
 * state already in the problem: addTimeWindowDescriptor needs nbRoutes, and
 * buildIncrementalCapacity needs precedencePairs, to be filled before the call.
 */
#include "presolve/routing/RoutingStructureRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"

namespace vorlan {

namespace routing_records_detail {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Looks at key 0 only, so it is meant for tables whose uniform flag is set; in any other table the
// keys are route keys and 0 has no special role.
template <class T>
const T& uniformEntry(const FleetData<T>& table) {
  const auto it = table.entries.find(0);
  if (it == table.entries.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

// The number of items of a list: its domain size, 0 when unknown.
std::uint32_t customersOf(PNode list) {
  if (list.isEmpty()) return 0;
  const std::int64_t n = collectionDomainSizeOf(list);
  if (n <= 0) return 0;
  // Clamped before the cast: a domain size above the 32-bit range saturates instead of wrapping to
  // a small n.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The builders below take their table keys from this one conversion, so the entries of a route can
// be found under the same key in its various tables.
std::uint32_t routeKey(PNode list) { return static_cast<std::uint32_t>(list.modelIndex()); }

// A table of `count` entries, value m of match m given by value(m); uniform
// when same(m) holds for every m, its entry then value(0).
template <class T, class Value, class Same>
FleetData<T> buildTable(std::size_t count, std::span<const std::uint32_t> keys, Value value, Same same) {
  FleetData<T> table;
  // An empty table stays non-uniform. Marked uniform without an entry, it would make uniformEntry
  // throw; as it is, the extremes over it are the infinite start values.
  if (count == 0) return table;
  bool uniform = true;
  // Starts at m = 0, comparing the first match with itself, so that a NaN first value fails the
  // test. A single NaN match thus gives a non-uniform table with one entry under keys[0].
  for (std::size_t m = 0; m < count && uniform; ++m) uniform = same(m);
  if (uniform) {
    table.uniform = true;
    table.entries.emplace(0, value(0));
    return table;
  }
  // Reached only when some match differs, so value(m), which may expand a whole matrix, runs once
  // in all for uniform data and once per match here. Values beyond the last key are dropped.
  for (std::size_t m = 0; m < count && m < keys.size(); ++m) table.entries.insert_or_assign(keys[m], value(m));
  return table;
}

// Whether the first n values of the node are finite (and, when asked,
// non-negative); false when it holds fewer.
bool checkValues(PNode node, std::uint32_t n, bool nonNegative) {
  if (node.isEmpty()) return n == 0;
  // Tested before the loop, so that valueAt is only asked for positions the node holds.
  if (node.nbValues() < n) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double v = node.valueAt(i);
    if (!std::isfinite(v)) return false;
    if (nonNegative && v < 0.0) return false;
  }
  return true;
}

}  // namespace routing_records_detail

namespace routing_records_detail {

// The running extreme over the entries of value(entry); `better`(a, b)
// says a replaces b. A NaN never replaces the running value.
template <class T, class Value, class Better>
double overRouteClasses(const FleetData<T>& data, double start, Value value, Better better) {
  // Uniform data skip the comparison, so a NaN held there is returned as it is. Among per-route
  // entries it is passed over: the minimum over NaN and 4 is 4.
  if (data.uniform) return value(uniformEntry(data));
  double best = start;
  for (const auto& [key, entry] : data.entries) {
    const double v = value(entry);
    if (better(v, best)) best = v;
  }
  return best;
}

}  // namespace routing_records_detail

double minOverRouteClasses(const FleetData<std::vector<double>>& data, std::uint32_t i) {
  // The bounds-checked at() makes an entry with i or fewer values throw std::out_of_range instead
  // of being read past its end.
  return routing_records_detail::overRouteClasses(
      data, std::numeric_limits<double>::infinity(), [i](const std::vector<double>& v) { return v.at(i); },
      [](double a, double b) { return a < b; });
}

double maxOverRouteClasses(const FleetData<std::vector<double>>& data, std::uint32_t i) {
  return routing_records_detail::overRouteClasses(
      data, routing_records_detail::kMinusInfinity, [i](const std::vector<double>& v) { return v.at(i); },
      [](double a, double b) { return a > b; });
}

double minOverRouteClasses(const FleetData<DoubleMatrix>& data, std::uint32_t row, std::uint32_t column) {
  return routing_records_detail::overRouteClasses(
      data, std::numeric_limits<double>::infinity(),
      [row, column](const DoubleMatrix& m) { return m.at(row).at(column); }, [](double a, double b) { return a < b; });
}

double maxOverRouteClasses(const FleetData<DoubleMatrix>& data, std::uint32_t row, std::uint32_t column) {
  return routing_records_detail::overRouteClasses(
      data, routing_records_detail::kMinusInfinity,
      [row, column](const DoubleMatrix& m) { return m.at(row).at(column); }, [](double a, double b) { return a > b; });
}

std::vector<double> arrayValues(PNode node, std::uint32_t n) {
  std::vector<double> values(n, 0.0);
  if (node.isEmpty()) return values;
  // Limits the copy to what both sides have. With n = 4 and a node holding 5 and 7, the result is
  // 5, 7, 0, 0.
  const std::uint64_t held = std::min<std::uint64_t>(n, node.nbValues());
  for (std::uint64_t i = 0; i < held; ++i) values[i] = node.valueAt(i);
  return values;
}

DoubleMatrix matrixValues(PNode node, std::uint32_t n) {
  DoubleMatrix rows(n);
  const std::uint32_t held = node.isEmpty() ? 0 : std::min(n, node.operandCount());
  // Rows the node lacks are read from a null handle, which arrayValues turns into n zeros, so the
  // result is n x n whatever the shape of the node.
  for (std::uint32_t r = 0; r < n; ++r) rows[r] = arrayValues(r < held ? node.operand(r) : PNode{}, n);
  return rows;
}

bool isFiniteArray(PNode node, std::uint32_t n) { return routing_records_detail::checkValues(node, n, false); }

bool isNonNegativeArray(PNode node, std::uint32_t n) { return routing_records_detail::checkValues(node, n, true); }

bool isNonNegativeMatrix(PNode node, std::uint32_t n) {
  if (node.isEmpty()) return n == 0;
  if (node.operandCount() < n) return false;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (!isNonNegativeArray(node.operand(r), n)) return false;
  }
  return true;
}

// The constant is added after padding, so positions past the array get the constant alone:
// constant 2 with array {1, 3} and n = 3 gives 3, 5, 2.
std::vector<double> expandTerm(const ItemValueTerm& term, std::uint32_t n) {
  if (term.array.isEmpty()) return std::vector<double>(n, term.constant);
  std::vector<double> values = arrayValues(term.array, n);
  for (double& v : values) v += term.constant;
  return values;
}

bool termsDiffer(const ItemValueTerm& a, const ItemValueTerm& b) {
  if (a.array.isEmpty() != b.array.isEmpty()) return true;
  // Written as a negated equality so that NaN counts as different even from itself; termTable is
  // then non-uniform whenever its first constant is NaN.
  if (!(a.constant == b.constant)) return true;
  // Equal handles settle the question without the value comparison, which runs only for two
  // distinct nodes.
  return a.array != b.array && !computeSameValue(a.array, b.array);
}

bool isValidTerm(const ItemValueTerm& term, std::uint32_t n) {
  if (!std::isfinite(term.constant)) return false;
  if (term.array.isEmpty()) return term.constant >= 0.0;
  if (!isFiniteArray(term.array, n)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The sign is tested on the sum, not on the array: constant 5 with entry -3 passes as 2, with
    // entry -6 it fails. The isFiniteArray test above guarantees that the n positions read here
    // exist.
    if (term.constant + term.array.valueAt(i) < 0.0) return false;
  }
  return true;
}

FleetData<double> doubleTable(std::span<const double> values, std::span<const std::uint32_t> keys) {
  return routing_records_detail::buildTable<double>(
      values.size(), keys, [&](std::size_t m) { return values[m]; }, [&](std::size_t m) { return values[m] == values[0]; });
}

// Nodes are compared by handle, not by content. Two distinct nodes with equal values give a
// per-route table: the same figures for each route, but without the uniform flag.
FleetData<std::vector<double>> arrayTable(std::span<const PNode> arrayNodes, std::span<const std::uint32_t> keys,
                                           std::uint32_t n) {
  return routing_records_detail::buildTable<std::vector<double>>(
      arrayNodes.size(), keys, [&](std::size_t m) { return arrayValues(arrayNodes[m], n); },
      [&](std::size_t m) { return arrayNodes[m] == arrayNodes[0]; });
}

// Compared by handle like arrayTable. Here a missed match costs more, since each route then stores
// its own n x n copy.
FleetData<DoubleMatrix> matrixTable(std::span<const PNode> matrixNodes, std::span<const std::uint32_t> keys,
                                     std::uint32_t n) {
  return routing_records_detail::buildTable<DoubleMatrix>(
      matrixNodes.size(), keys, [&](std::size_t m) { return matrixValues(matrixNodes[m], n); },
      [&](std::size_t m) { return matrixNodes[m] == matrixNodes[0]; });
}

// Unlike the node tables, this one compares by value through termsDiffer, so distinct arrays that
// compute the same values still share one entry.
FleetData<std::vector<double>> termTable(std::span<const ItemValueTerm> terms,
                                          std::span<const std::uint32_t> keys, std::uint32_t n) {
  return routing_records_detail::buildTable<std::vector<double>>(
      terms.size(), keys, [&](std::size_t m) { return expandTerm(terms[m], n); },
      [&](std::size_t m) { return !termsDiffer(terms[m], terms[0]); });
}

void addItemSumDescriptor(RoutingProblemData& problem, std::uint32_t arrayIndex,
                          std::span<const CapacityMatch> itemSumMatches) {
  if (itemSumMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(itemSumMatches.front().list);
  ItemSumDescriptor info;
  info.arrayIndex = arrayIndex;
  std::vector<double> uppers, lowers;
  // The vectors grow in step, so position m means the same match in all of them; doubleTable
  // relies on this to pair bounds with keys.
  for (const CapacityMatch& match : itemSumMatches) {
    info.sumNodes.push_back(match.sum);
    uppers.push_back(match.upper);
    lowers.push_back(match.lower);
    info.routeKeys.push_back(routing_records_detail::routeKey(match.list));
  }
  // Only the first match's weights are read, so the group must share one array, the one arrayIndex
  // names.
  info.itemValues = arrayValues(itemSumMatches.front().weights, n);
  // Needs the complete routeKeys. Upper limits 10, 10, 12 under keys 4, 7, 9 give three entries;
  // 10, 10, 10 give one under key 0. The two bounds are tabled separately, so one may be uniform
  // and the other not.
  info.upperBounds = doubleTable(uppers, info.routeKeys);
  info.lowerBounds = doubleTable(lowers, info.routeKeys);
  problem.itemSums.push_back(std::move(info));
}

// Assigns rather than appends, so a second call leaves nothing of the first. Unlike the add
// functions it does not return early on an empty group: the term is then set with no indicators.
void setUsedRouteTerm(RoutingProblemData& problem, PNode sumNode, double coefficient,
                      std::span<const NbTrucksUsedMatch> usedRouteMatches) {
  problem.usedRouteSum = sumNode;
  problem.usedRouteIndicators.clear();
  for (const NbTrucksUsedMatch& match : usedRouteMatches) problem.usedRouteIndicators.push_back(match.comparison);
  problem.usedRouteCoef = coefficient;
  problem.hasUsedRouteTerm = true;
}

void addArcDistanceDescriptor(RoutingProblemData& problem, PNode sumNode,
                              std::span<const CustomerDistanceMatch> arcDistanceMatches) {
  if (arcDistanceMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(arcDistanceMatches.front().list);
  ArcDistanceDescriptor info;
  info.sumNode = sumNode;
  std::vector<PNode> matrices;
  std::vector<std::uint32_t> keys;
  // Matrices and keys are collected in match order, because matrixTable pairs them by position.
  for (const CustomerDistanceMatch& match : arcDistanceMatches) {
    info.terms.push_back(match.sum);
    matrices.push_back(match.matrix);
    keys.push_back(routing_records_detail::routeKey(match.list));
  }
  info.distances = matrixTable(matrices, keys, n);
  problem.arcDistances.push_back(std::move(info));
}

void addDepotDistanceDescriptor(RoutingProblemData& problem, PNode sumNode,
                                std::span<const DepotDistanceMatch> depotMatches) {
  if (depotMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(depotMatches.front().list);
  DepotDistanceDescriptor info;
  info.sumNode = sumNode;
  std::vector<PNode> outbound, inbound;
  std::vector<std::uint32_t> keys;
  for (const DepotDistanceMatch& match : depotMatches) {
    info.terms.push_back(match.root);
    outbound.push_back(match.fromDepot);
    inbound.push_back(match.toDepot);
    keys.push_back(routing_records_detail::routeKey(match.list));
  }
  // Both directions use the same keys but get separate tables. One can be uniform while the other
  // is not, so a reader has to test the flag of each.
  info.fromDepot = arrayTable(outbound, keys, n);
  info.toDepot = arrayTable(inbound, keys, n);
  problem.depotDistances.push_back(std::move(info));
}

namespace routing_records_detail {

// The fields both lateness matches share, from a group of either.
template <class Match>
void readCommonTimes(TimeWindowDescriptor& info, std::span<const Match> matches, std::uint32_t n) {
  // The group must not be empty. Start, service and ready times are taken from the first match
  // alone, as data common to the routes; travel and from-depot times are gathered from each match.
  const Match& first = matches.front();
  info.startTime = first.routeStart;
  info.serviceTimes = expandTerm(first.serviceTerm, n);
  info.readyTimes = expandTerm(first.readyTerm, n);
  std::vector<PNode> matrices;
  std::vector<ItemValueTerm> fromDepot;
  std::vector<std::uint32_t> keys;
  for (const Match& match : matches) {
    matrices.push_back(match.travelMatrix);
    fromDepot.push_back(match.fromDepotTerm);
    keys.push_back(routeKey(match.listNode));
  }
  info.travelTimes = matrixTable(matrices, keys, n);
  info.fromDepotTimes = termTable(fromDepot, keys, n);
}

}  // namespace routing_records_detail

void addTimeWindowDescriptor(RoutingProblemData& problem, PNode sumNode,
                             std::span<const CustomerLatenessMatch> latenessSumMatches,
                             std::span<const ReturnLatenessMatch> returnLatenessMatches) {
  const bool hasCustomers = !latenessSumMatches.empty();
  const bool hasReturns = !returnLatenessMatches.empty();
  if (!hasCustomers && !hasReturns) return;
  const PNode firstList =
      hasCustomers ? latenessSumMatches.front().listNode : returnLatenessMatches.front().listNode;
  const std::uint32_t n = routing_records_detail::customersOf(firstList);
  const std::uint64_t k = problem.nbRoutes;

  TimeWindowDescriptor info;
  // With K = 3 routes, 6 terms are expected when both groups are present and 3 when only one is.
  const std::uint64_t expectedTerms = (hasCustomers ? k : 0) + (hasReturns ? k : 0);
  // The due times are hard only if the sum is fixed to 0 and its operand count is exactly the
  // expected one. A count that differs means a missing or foreign term, and the fixed sum then no
  // longer speaks for just these routes.
  info.hardDueTimes =
      sumNode.lower() == 0.0 && sumNode.upper() == 0.0 && sumNode.operandCount() == expectedTerms;
  info.sumNode = sumNode;
  if (hasCustomers) {
    routing_records_detail::readCommonTimes(info, latenessSumMatches, n);
  } else {
    routing_records_detail::readCommonTimes(info, returnLatenessMatches, n);
  }
  if (hasCustomers) {
    info.hasLateness = true;
    for (const CustomerLatenessMatch& match : latenessSumMatches) {
      info.latenessTerms.push_back(match.rootNode);
      info.dueTimes = expandTerm(match.dueTerm, n);
    }
  }
  if (hasReturns) {
    info.hasDepotDue = true;
    info.depotDueTime = returnLatenessMatches.front().depotDue;
    std::vector<ItemValueTerm> toDepot;
    std::vector<std::uint32_t> keys;
    for (const ReturnLatenessMatch& match : returnLatenessMatches) {
      info.returnTerms.push_back(match.rootNode);
      toDepot.push_back(match.toDepotTerm);
      keys.push_back(routing_records_detail::routeKey(match.listNode));
    }
    info.toDepotTimes = termTable(toDepot, keys, n);
  }
  // Has to come last: latestStartTimes reads the times, tables and flags set above, and throws on
  // service or ready times that are still shorter than n.
  info.latestStarts = latestStartTimes(info, n);
  problem.timeWindows.push_back(std::move(info));
}

double incrementalMinLoad(std::span<const double> deltas,
                          const std::set<std::pair<std::int64_t, std::int64_t>>& precedencePairs, double lowerLimit) {
  // Works on a copy, since cancelling changes the values while the caller keeps the original
  // deltas.
  std::vector<double> d(deltas.begin(), deltas.end());
  const auto size = static_cast<std::int64_t>(d.size());
  for (const auto& [u, v] : precedencePairs) {
    if (u < 0 || v < 0 || u >= size || v >= size) continue;
    // References into the copy, so what one pair uses up is gone for the next. Deltas {5, -3, -4}
    // with pairs (0, 1) and (0, 2): the first leaves {2, 0, -4}, the second {0, 0, -2}, and the
    // result is -2, or 0 under a lower limit of 0.
    double& pickup = d[static_cast<std::size_t>(u)];
    double& delivery = d[static_cast<std::size_t>(v)];
    // Only a positive change followed by a negative one cancels. A pair naming the same item twice
    // fails this test by itself.
    if (pickup > 0.0 && delivery < 0.0) {
      const double left = pickup + delivery;
      pickup = std::max(left, 0.0);
      delivery = std::min(left, 0.0);
    }
  }
  double negative = 0.0;
  for (const double x : d) {
    if (x < 0.0) negative += x;
  }
  return std::max(negative, lowerLimit);
}

// The least load is computed once, from the precedence pairs present at the call; pairs added to
// the problem later do not update it.
void buildIncrementalCapacity(RoutingProblemData& problem, std::uint32_t demandsIndex,
                              std::span<const IncrementalCapacityMatch> incrementalCapacityMatches) {
  if (incrementalCapacityMatches.empty()) return;
  const IncrementalCapacityMatch& first = incrementalCapacityMatches.front();
  const std::uint32_t n = routing_records_detail::customersOf(first.list);
  IncrementalCapacityRecord info;
  info.demandsIndex = demandsIndex;
  for (const IncrementalCapacityMatch& match : incrementalCapacityMatches) info.constraintNodes.push_back(match.constraint);
  info.deltas = arrayValues(first.demands, n);
  info.maxLoad = first.capacity;
  info.minLoad = incrementalMinLoad(info.deltas, problem.precedencePairs, first.lowerLimit);
  problem.incrementalCapacities.push_back(std::move(info));
}

std::vector<double> latestStartTimes(const TimeWindowDescriptor& info, std::uint32_t n) {
  double services = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) services += info.serviceTimes.at(i);
  // The longest leg out of each item, to any item, over all routes.
  std::vector<double> longestLeg(n, 0.0);
  double legs = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Taking the maximum over the routes gives one figure that holds for each of them. The running
    // value starts at 0, so a negative leg never shortens the horizon.
    for (std::uint32_t j = 0; j < n; ++j) longestLeg[i] = std::max(longestLeg[i], maxOverRouteClasses(info.travelTimes, i, j));
    legs += longestLeg[i];
  }
  double firstStart = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The latest moment at which any item could be served first: the maximum, over the items, of
    // ready time and arrival straight from the depot.
    firstStart = std::max(info.readyTimes.at(i),
                          std::max(maxOverRouteClasses(info.fromDepotTimes, i) + info.startTime, firstStart));
  }
  // Example with n = 2, start 0, ready {0, 10}, from-depot {4, 6}, service {1, 2} and longest legs
  // {5, 3}: the first start is 10, and the horizon 10 + 3 + 8 = 21.
  const double horizon = firstStart + services + legs;

  // One slot more than the items; the last is the return. It stays 0 without a depot due time, so
  // it means something only when hasDepotDue is set.
  std::vector<double> latest(static_cast<std::size_t>(n) + 1, 0.0);
  // Hard due times can also come from return matches alone; dueTimes is then empty, and the other
  // two tests keep the loop from reading it.
  const bool capByDue = info.hardDueTimes && info.dueTimes.size() >= n && info.hasLateness;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Leaves room for the item's own service and its longest leg. With the horizon of 21 above,
    // the starts are 21 - 5 - 1 = 15 and 21 - 3 - 2 = 16; a hard due time of 12 lowers the first
    // to 12 - 1 = 11.
    latest[i] = horizon - longestLeg[i] - info.serviceTimes[i];
    if (capByDue) latest[i] = std::min(latest[i], info.dueTimes[i] - info.serviceTimes[i]);
  }
  if (info.hasDepotDue) {
    double back = 0.0;
    for (std::uint32_t j = 0; j < n; ++j) {
      // Builds on the capped starts, so it must follow the loop above. Starts {11, 16}, service
      // {1, 2} and to-depot {4, 6} give max(16, 24) = 24, which a hard depot due time of 20 cuts
      // to 20.
      back = std::max(back, maxOverRouteClasses(info.toDepotTimes, j) + info.serviceTimes[j] + latest[j]);
    }
    latest[n] = info.hardDueTimes ? std::min(back, info.depotDueTime) : back;
  }
  return latest;
}

}  // namespace vorlan
