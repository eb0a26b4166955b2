#include "presolve/routing/RoutingStructureRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace routing_records_detail {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

template <class T>
const T& uniformEntry(const TruckTable<T>& table) {
  const auto it = table.entries.find(0);
  if (it == table.entries.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

// The number of customers of a list: its domain size, 0 when unknown.
std::uint32_t customersOf(PNode list) {
  if (list.isEmpty()) return 0;
  const std::int64_t n = collectionDomainSizeOf(list);
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t truckKey(PNode list) { return static_cast<std::int32_t>(list.modelIndex()); }

// A table of `count` entries, value m of match m given by value(m); uniform
// when same(m) holds for every m, its entry then value(0).
template <class T, class Value, class Same>
TruckTable<T> buildTable(std::size_t count, std::span<const std::int32_t> keys, Value value, Same same) {
  TruckTable<T> table;
  if (count == 0) return table;
  bool uniform = true;
  for (std::size_t m = 0; m < count && uniform; ++m) uniform = same(m);
  if (uniform) {
    table.uniform = true;
    table.entries.emplace(0, value(0));
    return table;
  }
  for (std::size_t m = 0; m < count && m < keys.size(); ++m) table.entries.insert_or_assign(keys[m], value(m));
  return table;
}

// Whether the first n values of the node are finite (and, when asked,
// non-negative); false when it holds fewer.
bool checkValues(PNode node, std::uint32_t n, bool nonNegative) {
  if (node.isEmpty()) return n == 0;
  if (node.nbValues() < n) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double v = node.valueAt(i);
    if (!std::isfinite(v)) return false;
    if (nonNegative && v < 0.0) return false;
  }
  return true;
}

}  // namespace routing_records_detail

double tableValue(const TruckTable<std::vector<double>>& table, std::uint32_t i) {
  if (table.uniform) return routing_records_detail::uniformEntry(table).at(i);
  double best = routing_records_detail::kMinusInfinity;
  for (const auto& [key, values] : table.entries) best = std::max(best, values.at(i));
  return best;
}

double tableValue(const TruckTable<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j) {
  if (table.uniform) return routing_records_detail::uniformEntry(table).at(i).at(j);
  double best = routing_records_detail::kMinusInfinity;
  for (const auto& [key, values] : table.entries) best = std::max(best, values.at(i).at(j));
  return best;
}

std::vector<double> arrayValues(PNode node, std::uint32_t n) {
  std::vector<double> values(n, 0.0);
  if (node.isEmpty()) return values;
  const std::uint64_t held = std::min<std::uint64_t>(n, node.nbValues());
  for (std::uint64_t i = 0; i < held; ++i) values[i] = node.valueAt(i);
  return values;
}

DoubleMatrix matrixValues(PNode node, std::uint32_t n) {
  DoubleMatrix rows(n);
  const std::uint32_t held = node.isEmpty() ? 0 : std::min(n, node.operandCount());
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

std::vector<double> expandTerm(const ConstantOrArrayTerm& term, std::uint32_t n) {
  if (term.array.isEmpty()) return std::vector<double>(n, term.constant);
  std::vector<double> values = arrayValues(term.array, n);
  for (double& v : values) v += term.constant;
  return values;
}

bool termsDiffer(const ConstantOrArrayTerm& a, const ConstantOrArrayTerm& b) {
  if (a.array.isEmpty() != b.array.isEmpty()) return true;
  if (!(a.constant == b.constant)) return true;
  return a.array != b.array;
}

bool isValidTerm(const ConstantOrArrayTerm& term, std::uint32_t n) {
  if (!std::isfinite(term.constant)) return false;
  if (term.array.isEmpty()) return term.constant >= 0.0;
  if (!isFiniteArray(term.array, n)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (term.constant + term.array.valueAt(i) < 0.0) return false;
  }
  return true;
}

TruckTable<double> doubleTable(std::span<const double> values, std::span<const std::int32_t> keys) {
  return routing_records_detail::buildTable<double>(
      values.size(), keys, [&](std::size_t m) { return values[m]; }, [&](std::size_t m) { return values[m] == values[0]; });
}

TruckTable<std::vector<double>> arrayTable(std::span<const PNode> arrayNodes, std::span<const std::int32_t> keys,
                                           std::uint32_t n) {
  return routing_records_detail::buildTable<std::vector<double>>(
      arrayNodes.size(), keys, [&](std::size_t m) { return arrayValues(arrayNodes[m], n); },
      [&](std::size_t m) { return arrayNodes[m] == arrayNodes[0]; });
}

TruckTable<DoubleMatrix> matrixTable(std::span<const PNode> matrixNodes, std::span<const std::int32_t> keys,
                                     std::uint32_t n) {
  return routing_records_detail::buildTable<DoubleMatrix>(
      matrixNodes.size(), keys, [&](std::size_t m) { return matrixValues(matrixNodes[m], n); },
      [&](std::size_t m) { return matrixNodes[m] == matrixNodes[0]; });
}

TruckTable<std::vector<double>> termTable(std::span<const ConstantOrArrayTerm> terms,
                                          std::span<const std::int32_t> keys, std::uint32_t n) {
  return routing_records_detail::buildTable<std::vector<double>>(
      terms.size(), keys, [&](std::size_t m) { return expandTerm(terms[m], n); },
      [&](std::size_t m) { return !termsDiffer(terms[m], terms[0]); });
}

void buildCapacityInfo(RoutingProblemData& structure, std::uint32_t demandArrayIndex,
                       std::span<const CapacityMatch> capacityMatches) {
  if (capacityMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(capacityMatches.front().list);
  CapacityInfo info;
  info.index = demandArrayIndex;
  std::vector<double> uppers, lowers;
  std::vector<std::int32_t> keys;
  for (const CapacityMatch& match : capacityMatches) {
    info.truckConstraints.push_back(match.sum);
    uppers.push_back(match.upper);
    lowers.push_back(match.lower);
    keys.push_back(routing_records_detail::truckKey(match.list));
  }
  info.demands = arrayValues(capacityMatches.front().weights, n);
  info.capacity = doubleTable(uppers, keys);
  info.minLoad = doubleTable(lowers, keys);
  structure.capacityConstraints.push_back(std::move(info));
}

void setNbTrucksUsed(RoutingProblemData& structure, PNode sumNode, double coefficient,
                     std::span<const NbTrucksUsedMatch> nbTrucksUsedMatches) {
  structure.nbTrucksUsedSum = sumNode;
  structure.nbTrucksUsedTerms.clear();
  for (const NbTrucksUsedMatch& match : nbTrucksUsedMatches) structure.nbTrucksUsedTerms.push_back(match.comparison);
  structure.nbTrucksUsedCoef = coefficient;
  structure.hasNbTrucksUsed = true;
}

void buildCustomerDistanceInfo(RoutingProblemData& structure, PNode sumNode,
                               std::span<const CustomerDistanceMatch> distanceMatches) {
  if (distanceMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(distanceMatches.front().list);
  CustomerDistanceInfo info;
  info.node = sumNode;
  std::vector<PNode> matrices;
  std::vector<std::int32_t> keys;
  for (const CustomerDistanceMatch& match : distanceMatches) {
    info.truckTerms.push_back(match.sum);
    matrices.push_back(match.matrix);
    keys.push_back(routing_records_detail::truckKey(match.list));
  }
  info.distances = matrixTable(matrices, keys, n);
  structure.customerDistances.push_back(std::move(info));
}

void buildDepotDistanceInfo(RoutingProblemData& structure, PNode sumNode,
                            std::span<const DepotDistanceMatch> depotMatches) {
  if (depotMatches.empty()) return;
  const std::uint32_t n = routing_records_detail::customersOf(depotMatches.front().list);
  DepotDistanceInfo info;
  info.node = sumNode;
  std::vector<PNode> outbound, inbound;
  std::vector<std::int32_t> keys;
  for (const DepotDistanceMatch& match : depotMatches) {
    info.truckTerms.push_back(match.root);
    outbound.push_back(match.fromDepot);
    inbound.push_back(match.toDepot);
    keys.push_back(routing_records_detail::truckKey(match.list));
  }
  info.fromDepot = arrayTable(outbound, keys, n);
  info.toDepot = arrayTable(inbound, keys, n);
  structure.depotDistances.push_back(std::move(info));
}

namespace routing_records_detail {

// The fields both lateness matches share, from a group of either.
template <class Match>
void readCommonTimes(TimeWindowInfo& info, std::span<const Match> matches, std::uint32_t n) {
  const Match& first = matches.front();
  info.startTime = first.routeStart;
  info.serviceTimes = expandTerm(first.serviceTerm, n);
  info.readyTimes = expandTerm(first.readyTerm, n);
  std::vector<PNode> matrices;
  std::vector<ConstantOrArrayTerm> fromDepot;
  std::vector<std::int32_t> keys;
  for (const Match& match : matches) {
    matrices.push_back(match.travelMatrix);
    fromDepot.push_back(match.fromDepotTerm);
    keys.push_back(truckKey(match.listNode));
  }
  info.travelTimes = matrixTable(matrices, keys, n);
  info.fromDepotTimes = termTable(fromDepot, keys, n);
}

}  // namespace routing_records_detail

void buildTimeWindowInfo(RoutingProblemData& structure, PNode timeWindowNode,
                         std::span<const CustomerLatenessMatch> customerLatenessMatches,
                         std::span<const ReturnLatenessMatch> returnLatenessMatches) {
  const bool hasCustomers = !customerLatenessMatches.empty();
  const bool hasReturns = !returnLatenessMatches.empty();
  if (!hasCustomers && !hasReturns) return;
  const PNode firstList =
      hasCustomers ? customerLatenessMatches.front().listNode : returnLatenessMatches.front().listNode;
  const std::uint32_t n = routing_records_detail::customersOf(firstList);
  const std::uint64_t k = structure.nbTrucks;

  TimeWindowInfo info;
  const std::uint64_t expectedTerms = (hasCustomers ? k : 0) + (hasReturns ? k : 0);
  info.hardDueTimes = timeWindowNode.lower() == 0.0 && timeWindowNode.upper() == 0.0 &&
                      timeWindowNode.operandCount() == expectedTerms;
  info.index = timeWindowNode.index;
  info.node = timeWindowNode;
  if (hasCustomers) {
    routing_records_detail::readCommonTimes(info, customerLatenessMatches, n);
  } else {
    routing_records_detail::readCommonTimes(info, returnLatenessMatches, n);
  }
  if (hasCustomers) {
    info.hasLateness = true;
    for (const CustomerLatenessMatch& match : customerLatenessMatches) {
      info.truckTerms.push_back(match.rootNode);
      info.dueTimes = expandTerm(match.dueTerm, n);
    }
  }
  if (hasReturns) {
    info.hasDepotDue = true;
    info.depotDueTime = returnLatenessMatches.front().depotDue;
    std::vector<ConstantOrArrayTerm> toDepot;
    std::vector<std::int32_t> keys;
    for (const ReturnLatenessMatch& match : returnLatenessMatches) {
      info.returnTerms.push_back(match.rootNode);
      toDepot.push_back(match.toDepotTerm);
      keys.push_back(routing_records_detail::truckKey(match.listNode));
    }
    info.toDepotTimes = termTable(toDepot, keys, n);
  }
  info.latestStarts = latestStartTimes(info, n);
  structure.timeWindows.push_back(std::move(info));
}

double incrementalMinLoad(std::span<const double> deltas,
                          const std::set<std::pair<std::int64_t, std::int64_t>>& precedencePairs, double lowerLimit) {
  std::vector<double> d(deltas.begin(), deltas.end());
  const auto size = static_cast<std::int64_t>(d.size());
  for (const auto& [u, v] : precedencePairs) {
    if (u < 0 || v < 0 || u >= size || v >= size) continue;
    double& pickup = d[static_cast<std::size_t>(u)];
    double& delivery = d[static_cast<std::size_t>(v)];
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

void buildIncrementalCapacityInfo(RoutingProblemData& structure, std::uint64_t key,
                                  std::span<const IncrementalCapacityMatch> incrementalCapacityMatches) {
  if (incrementalCapacityMatches.empty()) return;
  const IncrementalCapacityMatch& first = incrementalCapacityMatches.front();
  const std::uint32_t n = routing_records_detail::customersOf(first.list);
  IncrementalCapacityInfo info;
  info.index = static_cast<std::uint32_t>(key & 0xffffffffu);
  for (const IncrementalCapacityMatch& match : incrementalCapacityMatches) info.truckConstraints.push_back(match.constraint);
  info.deltas = arrayValues(first.demands, n);
  info.maxLoad = first.capacity;
  info.minLoad = incrementalMinLoad(info.deltas, structure.precedences.pairs, first.lowerLimit);
  structure.incrementalCapacities.push_back(std::move(info));
}

std::vector<double> latestStartTimes(const TimeWindowInfo& info, std::uint32_t n) {
  double services = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) services += info.serviceTimes.at(i);
  // The longest leg out of each customer, to any customer, over all trucks.
  std::vector<double> longestLeg(n, 0.0);
  double legs = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) longestLeg[i] = std::max(longestLeg[i], tableValue(info.travelTimes, i, j));
    legs += longestLeg[i];
  }
  double firstStart = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    firstStart = std::max(info.readyTimes.at(i),
                          std::max(tableValue(info.fromDepotTimes, i) + info.startTime, firstStart));
  }
  const double horizon = firstStart + services + legs;

  std::vector<double> latest(static_cast<std::size_t>(n) + 1, 0.0);
  const bool capByDue = info.hardDueTimes && info.dueTimes.size() >= n && info.hasLateness;
  for (std::uint32_t i = 0; i < n; ++i) {
    latest[i] = horizon - longestLeg[i] - info.serviceTimes[i];
    if (capByDue) latest[i] = std::min(latest[i], info.dueTimes[i] - info.serviceTimes[i]);
  }
  if (info.hasDepotDue) {
    double back = 0.0;
    for (std::uint32_t j = 0; j < n; ++j) {
      back = std::max(back, tableValue(info.toDepotTimes, j) + info.serviceTimes[j] + latest[j]);
    }
    latest[n] = info.hardDueTimes ? std::min(back, info.depotDueTime) : back;
  }
  return latest;
}

}  // namespace vorlan
